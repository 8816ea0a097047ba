// The organisation editor's rules as tables: the texts it opens with, which texts keep Save
// disabled, what a save sends, the new school's identifier, the search and the school capacity.

#include "Korvane/Admin/Organisation/OrganisationRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;

// The label, the flag after required and the last member are the same for every field, so two
// fields differ only in key, kind and whether they must be filled. The key and kind come in by
// value and are moved into the result.
TenantFormField field(std::string key, std::string kind, bool required = false)
{
    return {std::move(key), "LABEL", std::move(kind), required, false, {}};
}

// A school form with one field or more of each kind the tests need. Only naam and brinNummer are
// required, so a new record becomes valid once those two are filled; fontSize is a number with a
// range of its own on top of the whole-number rule.
TenantFormSchema schoolsForm()
{
    TenantFormSchema form;
    // The id decides the title of a new record: scholen gives FORMS.NEW_SCHOOL at the end of the
    // save test, while a form with the id vakken gives ADMIN.VAKKEN.NEW_VAK.
    form.id = "scholen";
    form.fields = {field("naam", "text", true), field("brinNummer", "text", true), field("email", "email"),
                   field("website", "url"), field("afdelingen", "list"), field("adres.plaats", "text"),
                   field("leerjaren", "number"), field("fontSize", "number")};
    return form;
}

TEST(OrganisationEditor, OpensWithTheStoredValuesAsTexts)
{
    // The stored types are a text, an array, a nested map, a fraction and a number under an e-mail
    // field. brinNummer, website and fontSize are absent, so what they start with comes from the
    // field and not from the record.
    const AdminManagedRecord stored{
        "s1",
        {{"naam", AnyValue("Noord")},
         {"afdelingen", AnyValue::array({AnyValue("a"), AnyValue("b")})},
         {"adres", AnyValue::map({{"plaats", AnyValue("Zwolle")}})},
         {"leerjaren", AnyValue(12.5)},
         {"email", AnyValue(7)}}};
    const auto values = editorStartValues(schoolsForm(), stored);
    EXPECT_EQ(values.at("naam"), "Noord");
    EXPECT_EQ(values.at("afdelingen"), "a, b");
    EXPECT_EQ(values.at("adres.plaats"), "Zwolle") << "a dotted key reads the nested map";
    EXPECT_EQ(values.at("leerjaren"), "12.5");
    EXPECT_EQ(values.at("fontSize"), "11") << "a missing font size starts at 11";
    EXPECT_EQ(values.at("email"), "") << "a number where a text belongs shows nothing";
    EXPECT_EQ(values.at("brinNummer"), "");

    // One number among the texts empties the whole list text, so the result is an empty text and
    // not "a". This record has no leerjaren either, and that number starts at 0 where the font
    // size starts at 11.
    const auto mixed = editorStartValues(schoolsForm(), {"s2", {{"afdelingen", AnyValue::array({AnyValue("a"), AnyValue(1)})}}});
    EXPECT_EQ(mixed.at("afdelingen"), "") << "a list holding other than texts";
    EXPECT_EQ(mixed.at("leerjaren"), "0");
}

TEST(OrganisationEditor, InvalidTextsKeepSaveDisabled)
{
    // One text written into one field of an otherwise valid new record; valid is the answer
    // editorCanSave has to give for it.
    struct Case {
        const char* name;
        std::string key;
        std::string text;
        bool valid;
    };
    // 9223372036854775808 is 2 to the power 63, one above the largest signed 64-bit number, while
    // the same digits with a minus are exactly the smallest, so only the second is accepted. 12.5
    // is refused as input although a stored 12.5 opens as that very text, and 14 is a whole number
    // that still fails the font size's range.
    const std::vector<Case> cases{
        {"empty name", "naam", "", false},
        {"blank name", "naam", " \n\t", false},
        {"name", "naam", "Zuid", true},
        {"bad e-mail", "email", "info@school", false},
        {"e-mail with a blank", "email", "in fo@school.nl", false},
        {"e-mail", "email", "info@school.nl", true},
        {"no e-mail", "email", "", true},
        {"decimal number", "leerjaren", "12.5", false},
        {"empty number", "leerjaren", "", false},
        {"signed number", "leerjaren", "-3", true},
        {"number with blank", "leerjaren", " 3", false},
        {"number beyond 64 bits", "leerjaren", "9223372036854775808", false},
        {"smallest number", "leerjaren", "-9223372036854775808", true},
        {"font size out of range", "fontSize", "14", false},
        {"web address without scheme", "website", "school.nl", false},
        {"web address", "website", "https://school.nl", true},
    };
    const auto form = schoolsForm();
    for (const auto& c : cases) {
        // The map is made afresh in each round, so the bad text of one case cannot spoil the next.
        // The case's text goes in last, after the two required fields, and so replaces "Noord" in
        // the rows about naam.
        auto values = editorStartValues(form, {"", {}});
        values["naam"] = "Noord";
        values["brinNummer"] = "12AB";
        values[c.key] = c.text;
        EXPECT_EQ(editorCanSave(form, values, {c.key}, true), c.valid) << c.name;
    }
}

TEST(OrganisationEditor, AStoredRecordSavesOnlyWhatWasWrittenTo)
{
    const auto form = schoolsForm();
    // The stored web address is invalid from the start, which makes it possible to tell a field
    // that was written to from one that merely holds a bad value.
    const AdminManagedRecord stored{"s1",
                                    {{"naam", AnyValue("Noord")}, {"brinNummer", AnyValue("12AB")}, {"website", AnyValue("bad")}}};
    auto values = editorStartValues(form, stored);
    // The third argument is the set of keys written to, and the last says whether the record is
    // new. For a stored record that set decides both whether there is anything to save and which
    // fields are checked: with the same values, no key gives false, naam gives true, and naam with
    // website gives false.
    EXPECT_FALSE(editorCanSave(form, values, {}, false)) << "nothing written yet";
    EXPECT_TRUE(editorCanSave(form, values, {"naam"}, false)) << "the same text written back still counts, and the "
                                                                  "untouched invalid web address does not block";
    EXPECT_FALSE(editorCanSave(form, values, {"naam", "website"}, false)) << "once written to, it must be valid";

    // The payload trims the blanks and the line break around a text. The list text below splits at
    // its commas into a, A, an empty part, b and a; the empty part is dropped and the later A and
    // a count as repeats of the first a whatever their case, which leaves a and b.
    values["naam"] = "  Noord-West \n";
    values["afdelingen"] = "a, A, , b,a ";
    const auto payload = editorPayload(form, values, {"naam", "afdelingen"}, false);
    EXPECT_EQ(payload, (Record{{"naam", AnyValue("Noord-West")}, {"afdelingen", AnyValue::array({AnyValue("a"), AnyValue("b")})}}));

    // A new record sends every field; a number that spells none is left out.
    values["leerjaren"] = "x";
    const auto created = editorPayload(form, values, {}, true);
    // The form has eight fields and leerjaren now holds "x", so seven are sent although the set of
    // written keys is empty.
    EXPECT_EQ(created.size(), form.fields.size() - 1);
    EXPECT_FALSE(created.contains("leerjaren"));
    // The editor keeps its values as texts, yet a number field is sent as a 64-bit integer: the
    // start text "11" arrives as 11.
    EXPECT_EQ(created.at("fontSize"), AnyValue(std::int64_t{11}));
    EXPECT_EQ(created.at("adres.plaats"), AnyValue("")) << "dotted keys stay dotted paths";

    // Without fields no key can be written to, so the rule that a stored record needs a written
    // field must not hold back a new one.
    TenantFormSchema empty;
    empty.id = "vakken";
    EXPECT_TRUE(editorCanSave(empty, {}, {}, true)) << "a form without fields saves a new record";
    EXPECT_TRUE(editorPayload(empty, {}, {}, true).empty());
    EXPECT_EQ(newRecordTitleKey(empty), "ADMIN.VAKKEN.NEW_VAK");
    EXPECT_EQ(newRecordTitleKey(form), "FORMS.NEW_SCHOOL");
}

TEST(OrganisationRecords, NewSchoolIdentifiersSearchAndCapacity)
{
    // uuid.uuid5(UUID("21fe33fc-85a5-4b1d-8c06-aaf19009b041"), "12ABdemoschool")
    EXPECT_EQ(newSchoolID("12AB", "demoschool"), "eb87bc44-fb92-5677-a108-b4e5f39e29d5");
    // The identifier is computed from both texts instead of drawn at random, so the same pair
    // gives the same one on each run, and changing the second text alone changes it.
    EXPECT_NE(newSchoolID("12AB", "lyceum"), newSchoolID("12AB", "demoschool"));

    // The record has no naam, so the matches below can come only from its id and its two short
    // codes.
    const AdminManagedRecord school{"id-7", {{"brinNummer", AnyValue("12AB")}, {"afkorting", AnyValue("NRD")}}};
    for (const auto& [query, matches] : std::vector<std::pair<std::string, bool>>{
             {"", true}, {"  ", true}, {"id-7", true}, {"12ab", true}, {"nrd", true}, {"zuid", false}})
        EXPECT_EQ(organisationRecordMatches(school, query), matches) << query;
    // The flag chooses which code stands as the caption: the register number when true, the
    // abbreviation when false.
    EXPECT_EQ(organisationRecordCaption(school, true), "12AB");
    EXPECT_EQ(organisationRecordCaption(school, false), "NRD");

    // No usage and no maximum both give no value, which keeps "unknown" apart from "none left".
    // With a maximum the result is a plain subtraction that may go below zero: 5 less 3 is 2, and
    // 5 less 6 is -1.
    EXPECT_EQ(remainingSchoolCapacity(std::nullopt), std::nullopt);
    EXPECT_EQ(remainingSchoolCapacity(NativeSeatUsage{3, {std::nullopt, NativeSeatSource::none}}), std::nullopt);
    EXPECT_EQ(remainingSchoolCapacity(NativeSeatUsage{3, {5, NativeSeatSource::crm}}), 2);
    EXPECT_EQ(remainingSchoolCapacity(NativeSeatUsage{6, {5, NativeSeatSource::fallback}}), -1);
}

TEST(OrganisationRecords, TheSeatLineNamesTheSourceAndCountsReachingTheMaximumAsFull)
{
    // The key and its values shown as text, so the test sees which key got which values.
    const AdminTranslate translate = [](std::string_view key, const TranslationParameters& values) {
        // The parameters are appended in the order the container yields them, which is why the
        // expected titles read total before used.
        std::string shown(key);
        for (const auto& [name, value] : values) shown += " " + name + "=" + value;
        return shown;
    };
    // Full means used has reached the maximum, so 0 of 0 is full too; without a maximum the total
    // is shown as a dash and the line is not full. The source follows after a middle dot for crm
    // and fallback, and is left out for none even when a maximum of 9 is known.
    const struct {
        const char* what;
        NativeSeatUsage usage;
        std::string title;
        bool full;
    } cases[] = {
        {"equal is full", {5, {5, NativeSeatSource::crm}}, "ADMIN.SEATS_IN_USE total=5 used=5 \u00b7 ADMIN.SEAT_SOURCE.CRM", true},
        {"one below", {4, {5, NativeSeatSource::crm}}, "ADMIN.SEATS_IN_USE total=5 used=4 \u00b7 ADMIN.SEAT_SOURCE.CRM", false},
        {"nothing of nothing", {0, {0, NativeSeatSource::fallback}}, "ADMIN.SEATS_IN_USE total=0 used=0 \u00b7 ADMIN.SEAT_SOURCE.VANGNET", true},
        {"over the maximum", {7, {5, NativeSeatSource::fallback}}, "ADMIN.SEATS_IN_USE total=5 used=7 \u00b7 ADMIN.SEAT_SOURCE.VANGNET", true},
        {"no maximum", {3, {std::nullopt, NativeSeatSource::none}}, "ADMIN.SEATS_IN_USE total=- used=3", false},
        {"a maximum without a source", {3, {9, NativeSeatSource::none}}, "ADMIN.SEATS_IN_USE total=9 used=3", false},
    };
    for (const auto& c : cases) {
        const auto line = seatUsageLine(c.usage, translate);
        EXPECT_EQ(line.title, c.title) << c.what;
        EXPECT_EQ(line.full, c.full) << c.what;
    }
}

TEST(OrganisationRecords, TheEntreeLinkNeedsATextEntreeId)
{
    using DesktopCore::AnyValue;
    // A link needs a sign-in address and a text id that is not empty; the other rows expect no
    // value. Both parameters are percent-encoded: the blank in "demo school" becomes %20, and the
    // & and = in an id become %26 and %3D, since left as they are they would read as a further
    // parameter.
    const struct {
        const char* what;
        Record data;
        const char* signIn;
        std::optional<std::string> expected;
    } cases[] = {
        {"a text id",
         {{"entreeId", AnyValue("99DS")}},
         "https://app.example/login",
         "https://app.example/login?tenant=demo%20school&entree=99DS"},
        {"an id needing escapes",
         {{"entreeId", AnyValue("a&b=c")}},
         "https://app.example/login",
         "https://app.example/login?tenant=demo%20school&entree=a%26b%3Dc"},
        {"an empty id", {{"entreeId", AnyValue("")}}, "https://app.example/login", std::nullopt},
        {"a number", {{"entreeId", AnyValue(99)}}, "https://app.example/login", std::nullopt},
        {"none", {}, "https://app.example/login", std::nullopt},
        {"no web application", {{"entreeId", AnyValue("99DS")}}, "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(entreeLoginURL(c.signIn, "demo school", c.data), c.expected) << c.what;
}

TEST(OrganisationRecords, TheBusinessSeatCheckRefusesOnlyANewSeatWhenNoneIsLeft)
{
    // The first address lies outside operator.test, the second inside it, and the third record is
    // the first person again, already carrying the publish status in its _fl_meta_.
    const Record person{{"email", AnyValue("nieuw@bedrijf.nl")}};
    const Record staff{{"email", AnyValue("iemand@operator.test")}};
    const Record published{{"email", AnyValue("nieuw@bedrijf.nl")},
                           {"_fl_meta_", AnyValue::map({{"status", AnyValue("publish")}})}};
    // Five of five seats taken, against four of five: the two differ by exactly the one seat a new
    // person needs.
    const NativeSeatUsage full{5, {5, NativeSeatSource::crm}};
    const NativeSeatUsage room{4, {5, NativeSeatSource::crm}};
    // The arguments are the usage, the record as stored (null for a new person), the record to
    // save, the status it gets and the operator's domain. Only a full usage, a new person from
    // outside and "publish" together are refused; each call that passes changes one of those, such
    // as the draft, which takes no seat.
    EXPECT_TRUE(corporateSeatsAllow(std::nullopt, nullptr, person, "publish", "operator.test")) << "no usage known";
    EXPECT_TRUE(corporateSeatsAllow(NativeSeatUsage{9, {}}, nullptr, person, "publish", "operator.test")) << "no maximum";
    EXPECT_TRUE(corporateSeatsAllow(room, nullptr, person, "publish", "operator.test"));
    EXPECT_FALSE(corporateSeatsAllow(full, nullptr, person, "publish", "operator.test"));
    EXPECT_TRUE(corporateSeatsAllow(full, nullptr, staff, "publish", "operator.test")) << "the operator's staff take none";
    EXPECT_TRUE(corporateSeatsAllow(full, &published, published, "publish", "operator.test")) << "already seated";
    EXPECT_TRUE(corporateSeatsAllow(full, nullptr, person, "draft", "operator.test"));
}

} // namespace
} // namespace Korvane::Admin
