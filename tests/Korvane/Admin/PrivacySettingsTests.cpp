// The inspection permissions and personal-data settings: how a reply and a stored record are read,
// and what a save sends.

#include "Korvane/Admin/Policy/PrivacySettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;
using M = AnyValue::Map;

// Builds a complete reply of four texts, lays `extra` over it and then takes out `drop`, so a key
// named in both ends up absent.
AnyValue reply(M extra = {}, std::vector<std::string> drop = {})
{
    M map{{"leerlingen", AnyValue("docenten")}, {"medewerkers", AnyValue("bestuur")},
          {"bestandenLeerlingen", AnyValue("eigenaar")}, {"bestandenMedewerkers", AnyValue("beheerders")}};
    // Assigning replaces a baseline text under the same key, where a plain insert would keep it:
    // the row with the number 3 depends on this.
    for (auto& [key, value] : extra) map.insert_or_assign(key, value);
    for (const auto& key : drop) map.erase(key);
    return AnyValue(std::move(map));
}

TEST(InspectionPolicy, ARepliesFourTextsAreRequiredAndItsExceptionsOptional)
{
    struct Case {
        const char* name;
        AnyValue data;
        bool accepted;
        std::size_t exceptions;
    };
    const auto list = [](std::vector<AnyValue> items) { return AnyValue(AnyValue::Array(std::move(items))); };
    // The four texts decide whether the reply is accepted. Malformed exceptions cost only the
    // exceptions: a bare text, a list holding the number 1 and a list in place of the map are each
    // accepted with none.
    const std::vector<Case> cases{
        {"complete", reply(), true, 0},
        {"a setting missing", reply({}, {"bestandenMedewerkers"}), false, 0},
        {"a number for a setting", reply({{"bestandenMedewerkers", AnyValue(3)}}), false, 0},
        {"not a map", AnyValue("leerlingen"), false, 0},
        {"exceptions as lists of texts", reply({{"afwijkingen", AnyValue(M{{"medewerkers", list({AnyValue("badmin")})}})}}), true, 1},
        {"exceptions of another form", reply({{"afwijkingen", AnyValue(M{{"medewerkers", AnyValue("badmin")}})}}), true, 0},
        {"an exception that is no text", reply({{"afwijkingen", AnyValue(M{{"medewerkers", list({AnyValue(1)})}})}}), true, 0},
        {"exceptions as a list", reply({{"afwijkingen", list({})}}), true, 0},
    };
    for (const auto& test : cases) {
        const auto policy = inspectionPolicyFromReply(test.data);
        EXPECT_EQ(policy.has_value(), test.accepted) << test.name;
        if (policy) {
            // Reached only for an accepted reply, so the count given in a refused row is not
            // compared.
            EXPECT_EQ(policy->exceptions.size(), test.exceptions) << test.name;
            EXPECT_EQ(policy->values.at("leerlingen"), "docenten") << test.name;
        }
    }
}

// Either `badmin` or `super` is enough, but only when its value is true: a false `badmin` beside a
// true `super` passes on the second. `admin` gives no right, and the tenant "default" refuses even
// an audience with both claims.
TEST(InspectionPolicy, TheBoardOrASuperAdministratorEditsOutsideTheDefaultTenant)
{
    struct Case {
        std::map<std::string, bool, std::less<>> claims;
        const char* tenant;
        bool allowed;
    };
    for (const auto& test : std::vector<Case>{{{{"badmin", true}}, "demoschool", true},
                                              {{{"badmin", false}}, "demoschool", false},
                                              {{{"badmin", false}, {"super", true}}, "demoschool", true},
                                              {{{"admin", true}}, "demoschool", false},
                                              {{{"super", true}, {"badmin", true}}, "default", false}}) {
        AdminAudience audience;
        audience.claims = test.claims;
        EXPECT_EQ(inspectionEditAllowed(audience, test.tenant), test.allowed) << test.tenant << " " << test.claims.size();
    }
}

// Nests the settings under the key that piiSettingsFields writes, so hand-made records and saved
// ones are read the same way.
Record stored(AnyValue settings) { return {{"ppiInstellingen", std::move(settings)}}; }
// The action is passed as a value rather than a text, so a test can store one of the wrong type,
// such as the number 1 for "url".
AnyValue entry(const char* key, AnyValue action) { return AnyValue(M{{"sleutel", AnyValue(key)}, {"actie", std::move(action)}}); }

TEST(PiiSettings, AStoredRecordIsReadByEachRule)
{
    // A null pointer stands for no record at all and gives the defaults, with protection on.
    const auto defaults = readPiiSettings(nullptr);
    EXPECT_TRUE(defaults.active);
    EXPECT_EQ(defaults.actions.size(), 12U);
    EXPECT_EQ(defaults.actions.at("email"), "niets");
    EXPECT_EQ(defaults.actions.at("medisch"), "anonimiseren");
    EXPECT_EQ(defaults.actions.at("mac_adres"), "maskeren");
    // Here the record exists but holds only another field, which must read the same as no record.
    const Record without{{"aantalChatberichten", AnyValue(30)}};
    EXPECT_EQ(readPiiSettings(&without).actions, defaults.actions) << "no settings: the defaults";

    const auto onlyEmail = stored(AnyValue(M{{"categorieen", AnyValue(AnyValue::Array{entry("email", AnyValue("blokkeren"))})}}));
    const auto read = readPiiSettings(&onlyEmail);
    EXPECT_EQ(read.actions.at("email"), "blokkeren");
    // Once a list is stored, the defaults no longer fill its gaps: "medisch" is "anonimiseren"
    // without a record but "niets" here.
    for (const auto& [key, action] : read.actions)
        if (key != "email") {
            EXPECT_EQ(action, "niets") << key << ": a listed record leaves the rest at nothing, not the default";
        }

    const auto textFlag = stored(AnyValue(M{{"actief", AnyValue("false")}}));
    EXPECT_TRUE(readPiiSettings(&textFlag).active) << "only a Boolean switches protection off";
    const auto off = stored(AnyValue(M{{"actief", AnyValue(false)}}));
    EXPECT_FALSE(readPiiSettings(&off).active);

    // One list with a case per entry: a key that is a number is passed over, "bsn" occurs twice,
    // "iban" has an action outside the usual ones, the action of "url" is no text and falls to
    // "niets", and "onbekend" is not a category.
    const auto doubled = stored(AnyValue(M{{"categorieen", AnyValue(AnyValue::Array{
        AnyValue(M{{"sleutel", AnyValue(5)}, {"actie", AnyValue("blokkeren")}}), entry("bsn", AnyValue("niets")),
        entry("bsn", AnyValue("blokkeren")), entry("iban", AnyValue("versleutelen")), entry("url", AnyValue(1)),
        entry("onbekend", AnyValue("blokkeren"))})}}));
    const auto first = readPiiSettings(&doubled);
    EXPECT_EQ(first.actions.at("bsn"), "niets") << "the first entry counts";
    EXPECT_EQ(first.actions.at("iban"), "versleutelen") << "an unknown action is kept as stored";
    EXPECT_EQ(first.actions.at("url"), "niets");
    EXPECT_FALSE(first.actions.contains("onbekend"));
    // Since an unknown action is kept, it still needs a symbol to show.
    EXPECT_EQ(piiActionSymbol("versleutelen"), "eye");
    EXPECT_EQ(piiActionSymbol("blokkeren"), "nosign");
}

TEST(PiiSettings, ASaveWritesAllTwelveCategoriesInOrder)
{
    auto settings = readPiiSettings(nullptr);
    settings.active = false;
    // An unusual action and a missing category, to see that the writer keeps the first and fills
    // in the second.
    settings.actions["iban"] = "versleutelen";
    settings.actions.erase("url");
    const auto fields = piiSettingsFields(settings);
    // A single field goes out, so a save carries nothing of the other fields in the same record.
    ASSERT_EQ(fields.size(), 1U);
    const AnyValue written(fields.at("ppiInstellingen"));
    EXPECT_EQ(*written["actief"], AnyValue(false));
    const auto* list = written["categorieen"]->arrayValue();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 12U);
    std::vector<std::string> order;
    for (const auto& item : *list) order.push_back(*item["sleutel"]->stringValue());
    EXPECT_EQ(order, (std::vector<std::string>{"email", "voornaam", "achternaam", "creditcard", "bsn", "telefoonnummer", "iban",
                                               "ip_adres", "paspoort_id", "medisch", "url", "mac_adres"}));
    // Positions 6 and 10 are "iban" and "url" in the order checked above, counted from 0. The
    // erased "url" is written as "niets".
    EXPECT_EQ(*(*list)[6]["actie"], AnyValue("versleutelen")) << "written back unchanged";
    EXPECT_EQ(*(*list)[10]["actie"], AnyValue("niets"));
    // The input has 11 actions after the erase and the record read back has 12, so the expectation
    // needs "url" restored before the two maps can be equal.
    auto expected = settings.actions;
    expected["url"] = "niets";
    EXPECT_EQ(readPiiSettings(&fields).actions, expected) << "what a save writes reads back the same";
    EXPECT_FALSE(readPiiSettings(&fields).active);
}

} // namespace
} // namespace Korvane::Admin
