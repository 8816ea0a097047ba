/*
 * Covers the records that a login works with: the tenant as it is read from and written to JSON,
 * the address and name taken from several sources, and the record of the current account. Tenant
 * decoding is strict about types, while the identity helpers skip unusable values and move on to
 * the next source. The current account is shared static state, so a test that sets it also clears
 * it before it ends.
 */
#include "Korvane/Session/LoginRecords.h"

#include "support/JSONParsing.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

// An optional switch can be true, false or without a value, and decoding must keep these apart. A
// key that the tenant does not know is ignored, but a known key with a wrong type fails the whole
// record.
TEST(LoginTenantTest, DecodingKeepsThreeStatesAndFailsOnWrongTypes)
{
    const auto ok = LoginTenant::fromJSON(TestSupport::parsedJSON(R"({"tenant":"t","tenantId":"id","titel":"T","emailWachtwoord":null,
        "identityBroker":false,"anoniemeInlog":true,"unknown":1})"));
    ASSERT_TRUE(ok.has_value()) << ok.error();
    // A JSON null counts as no value, not as false.
    EXPECT_FALSE(ok->emailWachtwoord.has_value());
    // The comparison is with an optional, so it would fail if false had been read as no value.
    EXPECT_EQ(ok->identityBroker, false);
    EXPECT_EQ(ok->anoniemeInlog, true);

    // In turn: no titel, a number as titel, the text "true" where a Boolean belongs, and a list of
    // methods with a number in it. None of these is converted or dropped quietly.
    for (const char* bad : {R"({"tenant":"t","tenantId":"id"})", R"({"tenant":"t","tenantId":"id","titel":3})",
                            R"({"tenant":"t","tenantId":"id","titel":"T","emailWachtwoord":"true"})",
                            R"({"tenant":"t","tenantId":"id","titel":"T","inlogMethodes":["a",1]})"}) {
        EXPECT_FALSE(LoginTenant::fromJSON(TestSupport::parsedJSON(bad)).has_value()) << bad;
    }
    // One bad entry fails the whole list.
    EXPECT_FALSE(LoginTenant::listFromJSON(TestSupport::parsedJSON(R"([{"tenant":"a","tenantId":"a","titel":"A"},{"tenant":"b"}])")));
}

TEST(LoginTenantTest, EncodingWritesOnlyPresentFieldsSoAListRoundTrips)
{
    const auto bare = LoginTenant::fromJSON(TestSupport::parsedJSON(R"({"tenant":"t","tenantId":"id","titel":"T"})"));
    ASSERT_TRUE(bare.has_value());
    // Fields without a value must be left out altogether; writing them as null would make the two
    // objects differ.
    EXPECT_EQ(bare->toJSON(), TestSupport::parsedJSON(R"({"tenant":"t","tenantId":"id","titel":"T"})"));

    // The switches are a mix of true and false on purpose: an encoder that left out false would
    // lose entreeFederatie and anoniemeInlog, and the comparison below would fail.
    const auto list = LoginTenant::listFromJSON(TestSupport::parsedJSON(R"([{"tenant":"a","tenantId":"a1","titel":"A",
        "inlogMethodes":["email","microsoft"],"microsoftId":"m","emailWachtwoord":true,"entreeFederatie":false,
        "intuneAppBescherming":true,"identityBroker":true,"anoniemeInlog":false}])"));
    ASSERT_TRUE(list.has_value());
    const auto again = LoginTenant::listFromJSON(LoginTenant::listToJSON(*list));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *list);
}

// One sign is enough: the tenant's name, its id or its title.
TEST(LoginTenantTest, AdminEnvironment)
{
    struct Case {
        const char* tenant;
        const char* tenantId;
        const char* titel;
        bool expected;
    };
    // The name must be exactly "default", so "Default" does not count. In a title, case is ignored
    // and a run of underscores, tabs and spaces separates words, so "admin_\t omgeving" matches.
    // "administratie" only begins like a match and is refused.
    const Case cases[] = {
        {"default", "x", "School", true},
        {"abc", "x", "Admin Omgeving", true},
        {"abc", "admin-omgeving", "School", true},
        {"abc", "x", "ADMIN", true},
        {"abc", "x", "admin_\t omgeving", true},
        {"Default", "schoolbestuur", "Het Lyceum", false},
        {"abc", "x", "administratie", false},
    };
    for (const Case& c : cases) {
        LoginTenant tenant;
        tenant.tenant = c.tenant;
        tenant.tenantId = c.tenantId;
        tenant.titel = c.titel;
        EXPECT_EQ(tenant.isAdminEnvironment(), c.expected) << c.tenant << " / " << c.tenantId << " / " << c.titel;
    }
}

// Both helpers go through the claims first, then the account, then the fallback, and return the
// first text that is not blank once trimmed.
TEST(LoginIdentityTest, EmailAndNameTakeTheFirstTrimmedText)
{
    const AnyValue::Map claims{{"adres", AnyValue("   ")}, {"email", AnyValue(" ann@school.nl ")},
                               {"naam", AnyValue(42)}, {"name", AnyValue("\n")}};
    const AnyValue::Map account{{"email", AnyValue("acc@school.nl")}, {"displayName", AnyValue(" Ann  ")}};
    // "adres" holds only spaces, so the search goes on to "email" within the claims, before the
    // account's own address is considered.
    EXPECT_EQ(resolveLoginEmail(claims, &account, "auth@x"), "ann@school.nl");
    // A number under "naam" is skipped, not converted; a blank "name" too.
    EXPECT_EQ(resolveLoginName(claims, &account, "Auth"), "Ann");
    // The account may be null and the fallback may have no value; the result is then an empty
    // string.
    EXPECT_EQ(resolveLoginName({}, nullptr, std::nullopt), "");
    EXPECT_EQ(resolveLoginName({}, nullptr, " Fallback "), "Fallback");
}

TEST(CurrentAccountTest, ClearingLeavesNoRecord)
{
    // An empty address does not keep the record from being stored.
    CurrentAccount::set({"u1", "", "Ann"});
    ASSERT_TRUE(CurrentAccount::get().has_value());
    EXPECT_EQ(CurrentAccount::get()->displayName, "Ann");
    CurrentAccount::clear();
    EXPECT_FALSE(CurrentAccount::get().has_value());
}

// The stored texts are used only when the given uid equals the record's uid exactly. In every
// other case, and for an empty stored field, the fallback is returned, or an empty string if there
// is none.
TEST(CurrentAccountTest, TheRecordAnswersOnlyForItsOwnUserAndOnlyWithText)
{
    struct Case {
        std::string_view name;
        std::optional<CurrentAccountRecord> record;
        std::optional<std::string> uid;
        std::optional<std::string> fallback;
        std::string email;
        std::string displayName;
    };
    const std::vector<Case> cases{
        {"the same user", CurrentAccountRecord{"u1", "ann@school.nl", "Ann"}, "u1", "auth", "ann@school.nl", "Ann"},
        {"another user", CurrentAccountRecord{"u1", "ann@school.nl", "Ann"}, "u2", "auth", "auth", "auth"},
        {"a uid differing in case", CurrentAccountRecord{"u1", "ann@school.nl", "Ann"}, "U1", "auth", "auth", "auth"},
        {"no uid given", CurrentAccountRecord{"u1", "ann@school.nl", "Ann"}, std::nullopt, "auth", "auth", "auth"},
        {"empty stored fields", CurrentAccountRecord{"u1", "", ""}, "u1", "auth", "auth", "auth"},
        {"no record, no fallback", std::nullopt, "u1", std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        // Each round sets or clears the shared record itself, or the last case would still see the
        // one from the case before.
        if (c.record) CurrentAccount::set(*c.record);
        else CurrentAccount::clear();
        EXPECT_EQ(currentAccountEmail(c.uid, c.fallback), c.email) << c.name;
        EXPECT_EQ(currentAccountName(c.uid, c.fallback), c.displayName) << c.name;
    }
    // The record is static and would otherwise remain for tests that run later in the same
    // process.
    CurrentAccount::clear();
}

} // namespace
} // namespace Korvane
