// The coding API's rules as tables: which call a key action makes, the actor payload, the directory's
// joins, the users table's search, dollars to cents, the budget sheet's change record and alert texts,
// and the bulk results.

#include "Korvane/Admin/CodingApi/CodingApiRecords.h"
#include "Korvane/Admin/CodingApi/CodingApiService.h"
#include "Korvane/Admin/CodingApi/CodingUsersTable.h"
#include "Korvane/KorvaneTests.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Localisation/TranslationCatalogs.h"

#include "DesktopCore/UserDefaults.h"
#include "support/TemporaryFolder.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <set>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;
using M = CodingRecord;
using namespace std::chrono_literals;

// Passing no status leaves the "status" entry out of the record altogether. The cases below rely
// on that absence, because a key without a status counts as live.
M key(std::string actor, std::optional<std::string> status, std::string id = "k")
{
    M record{{"actorId", AnyValue(std::move(actor))}, {"id", AnyValue(std::move(id))}};
    if (status) record.insert_or_assign("status", AnyValue(*status));
    return record;
}

// The row starts without account, address or group, so a test that needs one of these sets it
// afterwards. The name is made from the id: "a" becomes "Naam a".
AdminCoderenUser user(std::string id, std::optional<M> key = std::nullopt)
{
    AdminCoderenUser row;
    row.id = std::move(id);
    row.type = "medewerker";
    row.name = "Naam " + row.id;
    row.schoolID = "hoofdlocatie";
    row.schoolName = "Hoofdlocatie";
    row.key = std::move(key);
    return row;
}

// One user with a live key gives an update, one user without a live key gives a create, and every
// other number of users, zero included, gives the bulk call. Live means that the status is not
// "revoked", so "paused" and a missing status both lead to an update.
TEST(CodingKeyCall, ChoosesTheCallByTheUsersAndTheirKeyState)
{
    // The tenantId "elsewhere" is a decoy: in an update it must give way to the "demoschool"
    // passed to planKeyCall.
    const M change{{"budgetCents", AnyValue(std::int64_t{1999})}, {"autoRenew", AnyValue(false)},
                   {"tenantId", AnyValue("elsewhere")}};
    struct Case {
        const char* name;
        std::vector<AdminCoderenUser> users;
        const char* function;
    };
    // This key has a status but no id. It still counts as live, so the choice between update and
    // create must not depend on the id being there.
    M noID{{"actorId", AnyValue("a")}, {"status", AnyValue("active")}};
    const std::vector<Case> cases{
        {"one live key", {user("a", key("a", "active", "k1"))}, "updateCoderenApiKeyBudget"},
        {"a status other than revoked is live", {user("a", key("a", "paused", "k1"))}, "updateCoderenApiKeyBudget"},
        {"a key without status is live", {user("a", key("a", std::nullopt, "k1"))}, "updateCoderenApiKeyBudget"},
        {"a live key without id", {user("a", noID)}, "updateCoderenApiKeyBudget"},
        {"a revoked key", {user("a", key("a", "revoked"))}, "createCoderenApiKey"},
        {"no key", {user("a")}, "createCoderenApiKey"},
        {"two users", {user("a", key("a", "active")), user("b")}, "bulkCreateCoderenApiKeys"},
        {"no users", {}, "bulkCreateCoderenApiKeys"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto call = planKeyCall("demoschool", entry.users, change);
        EXPECT_EQ(call.function, entry.function);
        if (call.function == "updateCoderenApiKeyBudget") {
            // The tenant and key id replace what the change record carried under those names.
            EXPECT_EQ(call.payload.at("tenantId"), AnyValue("demoschool"));
            // Both sides read the id through codingText, so the comparison also holds for the key
            // without an id. Taking front().key is sound here because the cases that expect an
            // update have exactly one user, and that user has a key.
            EXPECT_EQ(call.payload.at("sleutelId"), AnyValue(codingText(*entry.users.front().key, "id")));
            EXPECT_EQ(call.payload.at("budgetCents"), AnyValue(std::int64_t{1999}));
            // An update points at the key by its id and does not carry the person, unlike the
            // create payload below.
            EXPECT_FALSE(call.payload.contains("actorId"));
        } else if (call.function == "createCoderenApiKey") {
            EXPECT_EQ(call.payload.at("actorId"), AnyValue("a"));
            EXPECT_EQ(call.payload.at("budgetCents"), AnyValue(std::int64_t{1999}));
        } else {
            // The bulk payload has "keys" as its single entry, so the change's tenantId must not
            // end up beside it. The assertions stop the test before the loop indexes a list that
            // is missing or of another length.
            ASSERT_EQ(call.payload.size(), 1u);
            const auto* keys = call.payload.at("keys").arrayValue();
            ASSERT_NE(keys, nullptr);
            ASSERT_EQ(keys->size(), entry.users.size());
            // Entries follow the order of the users, and each carries its own copy of the change.
            // For the case without users the list is present but empty, and the loop does not run.
            for (std::size_t i = 0; i < keys->size(); ++i) {
                EXPECT_EQ(*(*keys)[i]["actorId"], AnyValue(entry.users[i].id));
                EXPECT_EQ(*(*keys)[i]["budgetCents"], AnyValue(std::int64_t{1999}));
            }
        }
    }
}

// Create takes users with an account and no live key, while revoke takes users with a live key,
// account or not. Edit budget is expected where the selection is a single user with a live key.
TEST(CodingKeyMenu, OffersEachItemForTheUsersItTakesInTheScreensOrder)
{
    // The row is taken by value, so the account is added to a copy and the result can go straight
    // into the list. The row with id "live" gets "account-live".
    const auto withAccount = [](AdminCoderenUser row) {
        row.accountID = "account-" + row.id;
        return row;
    };
    // In the screen's order: live key, revoked key, no key, no account without a key, no account with a live key.
    const std::vector<AdminCoderenUser> users{withAccount(user("live", key("live", "active"))), withAccount(user("revoked", key("revoked", "revoked"))),
                                        withAccount(user("none")), user("stranger"), user("orphan", key("orphan", "active"))};
    using Action = CodingKeyMenuItem::Action;
    struct Item {
        Action action;
        std::string label;
        std::vector<std::string> users;
    };
    // The selection is a sorted set, so it cannot supply the screen's order itself. In the last
    // case the set yields "none" before "revoked", yet the create item must list "revoked" first,
    // as the users vector does.
    struct Case {
        const char* name;
        std::set<std::string> ids;
        std::vector<Item> items;
    };
    // The label depends on how many users an item takes, not on how many are selected. With "none"
    // and "live" selected each item takes one user and keeps its single label; with everyone
    // selected each takes two and gets the BULK label.
    const std::vector<Case> cases{
        {"nobody with an account and no live key: nothing", {"stranger"}, {}},
        {"unknown ids are ignored", {"gone", "elsewhere"}, {}},
        {"one revoked key: create only", {"revoked"}, {{Action::create, "ADMIN.CODEREN.CREATE_KEY", {"revoked"}}}},
        {"one live key: budget and revoke",
         {"live"},
         {{Action::editBudget, "ADMIN.CODEREN.EDIT_BUDGET", {"live"}}, {Action::revoke, "ADMIN.CODEREN.REVOKE_KEY", {"live"}}}},
        {"a live key without an account can still be revoked",
         {"orphan"},
         {{Action::editBudget, "ADMIN.CODEREN.EDIT_BUDGET", {"orphan"}}, {Action::revoke, "ADMIN.CODEREN.REVOKE_KEY", {"orphan"}}}},
        {"one live, one without: one creatable, no budget, one revocable",
         {"none", "live"},
         {{Action::create, "ADMIN.CODEREN.CREATE_KEY", {"none"}}, {Action::revoke, "ADMIN.CODEREN.REVOKE_KEY", {"live"}}}},
        {"all: bulk items in the screen's order",
         {"orphan", "stranger", "none", "revoked", "live"},
         {{Action::create, "ADMIN.CODEREN.BULK_CREATE_KEYS", {"revoked", "none"}},
          {Action::revoke, "ADMIN.CODEREN.BULK_REVOKE_KEYS", {"live", "orphan"}}}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        std::vector<Item> made;
        // The menu items are reduced to action, label and user ids, so a mismatch reports ids
        // instead of whole rows.
        for (const auto& item : codingKeyMenu(users, entry.ids)) {
            std::vector<std::string> ids;
            for (const auto& taken : item.users) ids.push_back(taken.id);
            made.push_back({item.action, item.labelKey, ids});
        }
        // The sizes must agree before the loop, since it indexes both lists by the same counter.
        // For the cases that expect no menu this is the whole check.
        ASSERT_EQ(made.size(), entry.items.size());
        for (std::size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(made[i].action, entry.items[i].action) << i;
            EXPECT_EQ(made[i].label, entry.items[i].label) << i;
            EXPECT_EQ(made[i].users, entry.items[i].users) << i;
        }
    }
    // A double-click keeps live keys but never takes a user without an account.
    std::vector<std::string> budgeted;
    // This rule differs from the menu's edit item: "orphan" has a live key and gets that item
    // above, but is left out here for want of an account. "none" has an account and no key, and is
    // taken.
    for (const auto& taken : codingBudgetUsers(users, {"orphan", "stranger", "none", "live"})) budgeted.push_back(taken.id);
    EXPECT_EQ(budgeted, (std::vector<std::string>{"live", "none"}));
}

// The payload is built from the user first and the change is laid over it, so an entry in the
// change replaces one of the same name.
TEST(CodingActorPayload, HasEightKeysPlusAddressAndGroupWhenPresentAndTheChangeWins)
{
    auto plain = user("p");
    const auto bare = actorPayload("demoschool", plain, {});
    // The account id is among the eight even when the user has none, and is then sent as empty
    // text. The address and the group are left out entirely when absent.
    EXPECT_EQ(bare.size(), 8u);
    EXPECT_EQ(bare.at("accountId"), AnyValue(""));
    EXPECT_EQ(bare.at("env"), AnyValue("production"));
    EXPECT_FALSE(bare.contains("actorEmail"));
    EXPECT_FALSE(bare.contains("groepId"));

    auto pupil = user("l");
    pupil.type = "leerling";
    pupil.email = "l@school.test";
    pupil.accountID = "acc-l";
    pupil.groupID = "klas1a";
    const auto full = actorPayload("demoschool", pupil, {{"env", AnyValue("test")}, {"budgetCents", AnyValue(std::int64_t{5})}});
    // Eight basic entries, plus actorEmail, groepId and groepName, plus budgetCents from the
    // change make twelve. The change's "env" replaces "production" and so adds nothing to the
    // count.
    EXPECT_EQ(full.size(), 12u);
    EXPECT_EQ(full.at("actorEmail"), AnyValue("l@school.test"));
    EXPECT_EQ(full.at("accountId"), AnyValue("acc-l"));
    EXPECT_EQ(full.at("groepId"), AnyValue("klas1a"));
    // The group id alone brings both group entries in; a group whose name is unknown is sent with
    // an empty name.
    EXPECT_EQ(full.at("groepName"), AnyValue(""));
    EXPECT_EQ(full.at("env"), AnyValue("test"));
}

// A row holds one key at most: the first live one, or the first revoked one if none is live. Where
// a live key stands in the list does not matter, as the first case shows with the revoked key in
// front.
TEST(CodingDirectory, KeysOfUserAndTheKeyARowGets)
{
    struct Case {
        const char* name;
        std::vector<M> keys;
        std::optional<std::string> attached;
    };
    M foreign = key("x", "active", "foreign");
    // The actor id here is the number 7. It must not be turned into text and matched with a user,
    // so the record belongs to nobody.
    M numberActor{{"actorId", AnyValue(std::int64_t{7})}, {"id", AnyValue("number")}};
    const std::vector<Case> cases{
        {"revoked before live gets the live one", {key("a", "revoked", "r1"), key("a", "active", "l1")}, "l1"},
        {"two revoked: the first", {key("a", "revoked", "r1"), key("a", "revoked", "r2")}, "r1"},
        {"two live: the first", {key("a", "active", "l1"), key("a", std::nullopt, "l2")}, "l1"},
        {"someone else's key", {foreign}, std::nullopt},
        {"an actor id that is no text", {numberActor}, std::nullopt},
        {"no keys", {}, std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The second user, "x7", must stay without a key in every case. It would gain one if "x"
        // were matched as the start of an id.
        std::vector<AdminCoderenUser> users{user("a"), user("x7")};
        attachKeys(users, entry.keys);
        // Comparing presence first makes it sound to dereference the key below, as an expected id
        // then implies a key.
        ASSERT_EQ(users[0].key.has_value(), entry.attached.has_value());
        if (entry.attached) {
            EXPECT_EQ(codingText(*users[0].key, "id"), *entry.attached);
        }
        EXPECT_FALSE(users[1].key);
    }
    const std::vector<M> keys{key("a", "revoked", "r1"), key("b", "active", "b1"), key("a", "active", "l1")};
    // Unlike the key a row gets, this list also keeps the revoked keys, in the order they came. Of
    // r1, b1 and l1 it returns r1 and l1.
    const auto own = keysOfUser(keys, user("a"));
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(codingText(own[0], "id"), "r1");
    EXPECT_EQ(codingText(own[1], "id"), "l1");
}

// Three staff records and three pupils go in, and six rows come out, staff first and in input
// order within both groups. The indexes below depend on that order.
TEST(CodingDirectory, JoinsAccountsByAddressNamesGroupsAndKeepsStaffBeforePupils)
{
    CodingDirectoryInput input;
    input.schoolID = "hoofdlocatie";
    input.schoolName = "Hoofdlocatie";
    const auto account = [](std::string id, std::string email) {
        AdminAccount made;
        made.id = std::move(id);
        made.email = std::move(email);
        return made;
    };
    // The first two accounts have the same address apart from letter case. The earlier one must
    // win, so Dirk gets "first" and not "second".
    input.accounts = {account("first", "Docent@School.test"), account("second", "docent@school.test"), account("pupil", "lotte@school.test")};
    // Dirk's address has blanks, a line break and other capitals, so it finds its account only if
    // both are disregarded. The other two records have no "naam" entry, and their rows take the
    // record id as name.
    input.staff = {{"docent", {{"naam", AnyValue("Dirk")}, {"email", AnyValue("  DOCENT@school.TEST\n")}}}, {"nameless", {}}, {"named", {{"voornaam", AnyValue("Bas")}, {"achternaam", AnyValue("Beheerder")}}}};
    // A group counts only when stored as a document reference, and the last part of its path is
    // the group id: "groepen/klas1a" gives "klas1a". The second pupil holds the same path as plain
    // text, and the third refers to a group that is not in the input.
    input.pupils = {{"lotte", {{"naam", AnyValue("Lotte")}, {"email", AnyValue("lotte@school.test")},
                               {"stamgroep", AnyValue(DesktopCore::DocumentReference{.database = "demoschool", .path = "groepen/klas1a"})}}},
                    {"tekst", {{"stamgroep", AnyValue("groepen/klas1a")}}},
                    {"vreemd", {{"stamgroep", AnyValue(DesktopCore::DocumentReference{.database = "demoschool", .path = "groepen/weg"})}}}};
    AdminGroup group;
    group.id = "klas1a";
    group.name = "Klas 1A";
    input.groups = {group};
    // The key is joined on the record id "lotte". The account found for her has the id "pupil", so
    // a join on account ids would leave her without a key.
    const auto users = codingDirectory(input, {key("lotte", "active", "kl")});
    ASSERT_EQ(users.size(), 6u);
    EXPECT_EQ(users[0].type, "medewerker");
    EXPECT_EQ(users[0].accountID, std::optional<std::string>("first"));
    EXPECT_EQ(users[1].name, "nameless");
    EXPECT_FALSE(users[1].accountID);
    EXPECT_EQ(users[2].name, "named") << "first and last name do not name a row; only \"naam\" does";
    EXPECT_EQ(users[3].type, "leerling");
    EXPECT_EQ(users[3].groupName, std::optional<std::string>("Klas 1A"));
    EXPECT_EQ(users[3].accountID, std::optional<std::string>("pupil"));
    ASSERT_TRUE(users[3].key);
    // A path stored as text gives no group at all, while a reference to an unknown group keeps its
    // id "weg" and lacks just the name.
    EXPECT_FALSE(users[4].groupID);
    EXPECT_EQ(users[5].groupID, std::optional<std::string>("weg"));
    EXPECT_FALSE(users[5].groupName);

    // Without a school id the directory is empty, even though the staff and pupils are still in
    // the input.
    input.schoolID.clear();
    EXPECT_TRUE(codingDirectory(input, {}).empty());
}

// Equality looks at the id and at what the key shows, not at every field. A changed name leaves
// two rows equal; a changed spent amount does not.
TEST(CodingDirectory, RowsCompareByIdAndWhatTheKeyShows)
{
    auto a = user("a", M{{"status", AnyValue("active")}, {"spentCents", AnyValue(std::int64_t{10})}});
    auto renamed = a;
    renamed.name = "Anders";
    EXPECT_EQ(a, renamed);
    auto spent = a;
    // Copying a row copies its key record too, so changing the copy here leaves the row it is
    // compared with as it was.
    spent.key->insert_or_assign("spentCents", AnyValue(std::int64_t{11}));
    EXPECT_NE(a, spent);
    auto revoked = a;
    revoked.key->insert_or_assign("status", AnyValue("revoked"));
    revoked.key->insert_or_assign("keyPrefix", AnyValue("kvc-1"));
    EXPECT_NE(a, revoked);
    // The record does hold a prefix, but the key is revoked, so the row gives none to show.
    EXPECT_EQ(revoked.activeKeyPrefix(), "");
}

// 19.99 has no exact binary form, and times 100 it lands just below 1999, so cutting off the
// fraction would give 1998. 0.125 is exact and gives precisely 12.5, a true half, which goes to
// 13; its negative goes to -13.
TEST(CodingAmounts, DollarsToCentsRoundHalvesAwayFromZero)
{
    struct Case {
        double dollars;
        std::optional<std::int64_t> cents;
    };
    // The last three amounts have no cents value: 1e300 does not fit in 64 bits, and the other two
    // are not finite numbers. They must be caught before the conversion to an integer, which is
    // undefined for such values.
    const std::vector<Case> cases{{19.99, 1999}, {0.125, 13}, {-0.125, -13}, {0.0, 0}, {5.0, 500}, {1e300, std::nullopt},
                                  {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
                                  {std::numeric_limits<double>::infinity(), std::nullopt}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.dollars);
        EXPECT_EQ(dollarsToCents(entry.dollars), entry.cents);
    }
}

// A draft comes from the key record where its values can be read, and from fixed defaults
// elsewhere: 5 dollars of budget, 5 dollars of renewal, a limit of 0, and no window.
TEST(AdminCoderenBudgetSheet, StartsFromTheKeyRecord)
{
    const AdminDate now = std::chrono::sys_days{std::chrono::March / 8 / 2025} + 12h;
    const auto fresh = budgetDraft(std::nullopt, now);
    EXPECT_EQ(fresh.budget, 5.0);
    EXPECT_FALSE(fresh.autoRenew);
    EXPECT_EQ(fresh.renewAmount, 5.0);
    EXPECT_EQ(fresh.renewLimit, 0.0);
    EXPECT_FALSE(fresh.window);
    // Even with the window off the two dates are filled in, seven days apart: 7 times 86400
    // seconds is 604800.
    EXPECT_EQ(fresh.validUntil - fresh.validFrom, std::chrono::seconds(604800));

    // The key is revoked, yet its budget, renewal and window still fill the draft. The renewal
    // amounts are not in the record, so these fall back to 5 and 0.
    const auto stored = budgetDraft(M{{"budgetCents", AnyValue(std::int64_t{1999})}, {"autoRenew", AnyValue(true)},
                                      {"validFrom", AnyValue("2025-03-01T09:30:00Z")}, {"validUntil", AnyValue("2025-04-01T09:30:00Z")},
                                      {"status", AnyValue("revoked")}},
                                    now);
    EXPECT_DOUBLE_EQ(stored.budget, 19.99);
    EXPECT_TRUE(stored.autoRenew);
    EXPECT_EQ(stored.renewAmount, 5.0);
    EXPECT_EQ(stored.renewLimit, 0.0);
    EXPECT_TRUE(stored.window);
    EXPECT_EQ(codingTimestamp(stored.validFrom), "2025-03-01T09:30:00Z");

    // Both dates must be readable for a window to count. "soon" is no date, so the valid start is
    // dropped as well and the draft begins at now. The budget "12" is text, not a number, and
    // gives way to the default of 5.
    const auto halfWindow = budgetDraft(M{{"validFrom", AnyValue("2025-03-01T09:30:00Z")}, {"validUntil", AnyValue("soon")},
                                          {"budgetCents", AnyValue("12")}},
                                        now);
    EXPECT_FALSE(halfWindow.window);
    EXPECT_EQ(halfWindow.validFrom, now);
    EXPECT_EQ(halfWindow.budget, 5.0);
}

// Saving needs a budget of at least one cent after rounding and, with the window on, an end later
// than its start. 0.004 dollars is 0.4 cents, which rounds to 0 and is held back like zero.
TEST(AdminCoderenBudgetSheet, SaveIsHeldBackForAnEmptyBudgetOrAnEmptyWindow)
{
    const AdminDate now = std::chrono::sys_days{std::chrono::March / 8 / 2025};
    struct Case {
        const char* name;
        double budget;
        bool window;
        std::chrono::seconds length;
        bool allowed;
    };
    const std::vector<Case> cases{
        {"5 dollars", 5.0, false, 0s, true},       {"zero", 0.0, false, 0s, false},
        {"below zero", -1.0, false, 0s, false},    {"under half a cent", 0.004, false, 0s, false},
        {"equal times", 5.0, true, 0s, false},     {"ends before it starts", 5.0, true, -60s, false},
        {"a minute of window", 5.0, true, 60s, true}, {"equal times with the window off", 5.0, false, 0s, true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The length is added to a fixed start, so -60s puts the end a minute before it. Equal
        // times are refused with the window on and accepted with it off, because the dates do not
        // count then.
        BudgetDraft draft{.budget = entry.budget, .window = entry.window, .validFrom = now, .validUntil = now + entry.length};
        EXPECT_EQ(budgetSaveAllowed(draft), entry.allowed);
        // The change record is absent exactly when saving is not allowed, so a caller can rely on
        // either answer.
        EXPECT_EQ(budgetChange(draft).has_value(), entry.allowed);
    }
}

TEST(AdminCoderenBudgetSheet, ChangeRecordSendsCentsAndOnlyTheRenewalThatIsOn)
{
    // The extra half second must disappear: the timestamps expected below are in whole seconds.
    const AdminDate from = std::chrono::sys_days{std::chrono::March / 1 / 2025} + 9h + 30min + 500ms;
    // The draft carries a renewal amount and two dates although both switches are off. None of
    // these values may reach the change record.
    BudgetDraft off{.budget = 19.99, .autoRenew = false, .renewAmount = 3.0, .validFrom = from, .validUntil = from + 24h};
    const auto plain = budgetChange(off);
    ASSERT_TRUE(plain);
    // With the window off the two dates are still present as empty values, while the renewal
    // amounts are missing altogether. Comparing the whole record catches an entry too many as well
    // as a wrong one.
    EXPECT_EQ(*plain, (M{{"budgetCents", AnyValue(std::int64_t{1999})}, {"autoRenew", AnyValue(false)},
                         {"validFrom", AnyValue()}, {"validUntil", AnyValue()}}));

    BudgetDraft on{.budget = 10.0, .autoRenew = true, .renewAmount = 2.505, .renewLimit = 50.0, .window = true,
                   .validFrom = from, .validUntil = from + 24h};
    const auto renewing = budgetChange(on);
    ASSERT_TRUE(renewing);
    // Six entries: the budget, the renewal switch, its amount and limit, and the two dates.
    EXPECT_EQ(renewing->size(), 6u);
    // 2.505 dollars is 250.5 cents, and the half goes up to 251, as with the budget amounts.
    EXPECT_EQ(renewing->at("autoRenewAmountCents"), AnyValue(std::int64_t{251}));
    EXPECT_EQ(renewing->at("autoRenewLimitCents"), AnyValue(std::int64_t{5000}));
    EXPECT_EQ(renewing->at("validFrom"), AnyValue("2025-03-01T09:30:00Z"));
    EXPECT_EQ(renewing->at("validUntil"), AnyValue("2025-03-02T09:30:00Z"));
}

// The bounds 100, 80 and 50 belong to the higher text: 80 gives the 80 alert and 79 the 50 alert.
// Fractions count without rounding, so 99.9 stays below 100.
TEST(AdminCoderenBudgetSheet, AlertTextsFollowTheBackendsLevel)
{
    struct Case {
        std::optional<AnyValue> level;
        const char* key;
    };
    const std::vector<Case> cases{
        {AnyValue(std::int64_t{150}), "ADMIN.CODEREN.BUDGET_ALERT_100"}, {AnyValue(std::int64_t{100}), "ADMIN.CODEREN.BUDGET_ALERT_100"},
        {AnyValue(99.9), "ADMIN.CODEREN.BUDGET_ALERT_80"},               {AnyValue(std::int64_t{80}), "ADMIN.CODEREN.BUDGET_ALERT_80"},
        {AnyValue(std::int64_t{79}), "ADMIN.CODEREN.BUDGET_ALERT_50"},   {AnyValue(std::int64_t{50}), "ADMIN.CODEREN.BUDGET_ALERT_50"},
        {AnyValue(std::int64_t{49}), "ADMIN.CODEREN.BUDGET_OK"},         {AnyValue(std::int64_t{-5}), "ADMIN.CODEREN.BUDGET_OK"},
        {AnyValue("100"), "ADMIN.CODEREN.BUDGET_OK"},                    {std::nullopt, "ADMIN.CODEREN.BUDGET_OK"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.key);
        M record{{"status", AnyValue("active")}};
        // A missing level leaves the entry out. That, and a level given as the text "100", both
        // read as no alert.
        if (entry.level) record.insert_or_assign("budgetAlertLevel", *entry.level);
        EXPECT_EQ(budgetAlertKey(user("a", record)), entry.key);
    }
    EXPECT_EQ(budgetAlertKey(user("a")), "ADMIN.CODEREN.BUDGET_OK");
}

// Counting compares the status letter for letter, while the status text ignores capitals. The
// fourth result, "Created", is therefore counted under errors and still labelled as created.
TEST(CodingBulkResults, CountsStatusesExactlyAndCopiesTabSeparatedLines)
{
    const std::vector<M> results{
        {{"actorName", AnyValue("Dirk")}, {"actorEmail", AnyValue("d@s.test")}, {"status", AnyValue("created")}, {"apiKey", AnyValue("kvc-1")}},
        {{"actorName", AnyValue("Lotte")}, {"status", AnyValue("skipped")}, {"reason", AnyValue("has a key")}},
        {{"actorName", AnyValue("Mira")}, {"actorEmail", AnyValue("m@s.test")}},
        {{"actorName", AnyValue("Case")}, {"status", AnyValue("Created")}, {"apiKey", AnyValue(std::int64_t{5})}},
    };
    const auto counts = bulkCounts(results);
    EXPECT_EQ(counts.created, 1);
    EXPECT_EQ(counts.skipped, 1);
    // The two are the result without a status and the one spelled "Created"; a status that is
    // neither "created" nor "skipped" falls under errors.
    EXPECT_EQ(counts.errors, 2);
    EXPECT_EQ(bulkStatusKey(results[0]), "ADMIN.CODEREN.BULK_STATUS_CREATED");
    EXPECT_EQ(bulkStatusKey(results[2]), "ADMIN.CODEREN.BULK_STATUS_ERROR");
    EXPECT_EQ(bulkStatusKey(results[3]), "ADMIN.CODEREN.BULK_STATUS_CREATED");
    // The columns are name, address and key. A missing value leaves its column empty but keeps the
    // tab, so the columns stay aligned; the numeric key 5 is treated as missing. Lines are joined
    // by a line break, with none after the last.
    EXPECT_EQ(bulkResultLines(results), "Dirk\td@s.test\tkvc-1\nLotte\t\t\nMira\tm@s.test\t\nCase\t\t");
    EXPECT_EQ(bulkResultLines({}), "");
    EXPECT_EQ(bulkCounts({}).errors, 0);
}

// The text "true" and the number 1 do not switch the integration on, and neither does a missing
// record or entry.
TEST(CodingIntegration, OnlyTheBooleanTrueSwitchesOnAndTheEndpointFollowsTheBase)
{
    EXPECT_FALSE(recordEnabled(std::nullopt));
    EXPECT_FALSE(recordEnabled(M{}));
    EXPECT_FALSE(recordEnabled(M{{"enabled", AnyValue("true")}}));
    EXPECT_FALSE(recordEnabled(M{{"enabled", AnyValue(std::int64_t{1})}}));
    EXPECT_FALSE(recordEnabled(M{{"enabled", AnyValue(false)}}));
    EXPECT_TRUE(recordEnabled(M{{"enabled", AnyValue(true)}}));
    // The base ends in a slash and the path is joined with a single one, not two.
    EXPECT_EQ(codingEndpoint("https://europe-west1-x.example/"), "https://europe-west1-x.example/coderenOpenAiCompatibleApi/v1");
}

TEST(CodingAccess, TheSchoolEditionSpeaksOfSchoolsTheOthersOfLocations)
{
    struct Case {
        DesktopBrand edition;
        std::string title;
        std::string empty;
        std::string footer;
    };
    // The corporate and public editions share one set of texts; the school edition alone differs.
    const std::vector<Case> cases{
        {DesktopBrand::school, "ADMIN.CODEREN.SCHOOLS_TITLE", "ADMIN.CODEREN.NO_SCHOOLS", "ADMIN.CODEREN.SCHOOL_ACCESS_SUBTITLE_SCHOOL"},
        {DesktopBrand::corporate, "ADMIN.CODEREN.LOCATIONS_TITLE", "ADMIN.CODEREN.NO_LOCATIONS", "ADMIN.CODEREN.SCHOOL_ACCESS_SUBTITLE_ORGANIZATION"},
        {DesktopBrand::publicEdition, "ADMIN.CODEREN.LOCATIONS_TITLE", "ADMIN.CODEREN.NO_LOCATIONS", "ADMIN.CODEREN.SCHOOL_ACCESS_SUBTITLE_ORGANIZATION"},
    };
    for (const auto& entry : cases) {
        const auto texts = codingAccessTexts(entry.edition);
        EXPECT_EQ(texts.title, entry.title);
        EXPECT_EQ(texts.empty, entry.empty);
        EXPECT_EQ(texts.footer, entry.footer);
    }
}

// Pupils get a segment in the school edition alone, and "beheer" appears just for someone who
// manages. The two conditions are independent, so a manager in the corporate edition has "beheer"
// without "leerling".
TEST(CodingPanel, BenefitKeysAreJoinedPerEditionAndSegmentsFollowEditionAndRole)
{
    struct Case {
        DesktopBrand edition;
        bool manages;
        std::string management;
        std::vector<std::string> segments;
    };
    const std::vector<Case> cases{
        {DesktopBrand::school, true, "ADMIN.CODEREN.BENEFIT_MANAGEMENT_SCHOOL", {"medewerker", "leerling", "beheer", "rapportage"}},
        {DesktopBrand::school, false, "ADMIN.CODEREN.BENEFIT_MANAGEMENT_SCHOOL", {"medewerker", "leerling", "rapportage"}},
        {DesktopBrand::corporate, true, "ADMIN.CODEREN.BENEFIT_MANAGEMENT_ORGANIZATION", {"medewerker", "beheer", "rapportage"}},
        {DesktopBrand::publicEdition, false, "ADMIN.CODEREN.BENEFIT_MANAGEMENT_ORGANIZATION", {"medewerker", "rapportage"}},
    };
    for (const auto& entry : cases) {
        const auto benefits = codingBenefits(entry.edition);
        ASSERT_EQ(benefits.size(), 3u);
        EXPECT_EQ(benefits[0].titleKey, "ADMIN.CODEREN.BENEFIT_COSTS_TITLE");
        EXPECT_EQ(benefits[0].descriptionKey, "ADMIN.CODEREN.BENEFIT_COSTS");
        // The symbol is a C string, so it is compared by content; EXPECT_EQ would compare the
        // pointers.
        EXPECT_STREQ(benefits[0].symbol, "eurosign.circle");
        EXPECT_EQ(benefits[1].descriptionKey, "ADMIN.CODEREN.BENEFIT_CHATS");
        EXPECT_EQ(benefits[2].titleKey, "ADMIN.CODEREN.BENEFIT_MANAGEMENT_TITLE");
        EXPECT_EQ(benefits[2].descriptionKey, entry.management);
        std::vector<std::string> values;
        // The values are copied into strings, so the comparison is by text and also fixes the
        // order of the segments.
        for (const auto& segment : codingSegments(entry.edition, entry.manages)) values.emplace_back(segment.value);
        EXPECT_EQ(values, entry.segments);
    }
}

// The key cell asks for the account before it looks at the key, so a user without an account shows
// that state even with a live key.
TEST(CodingTable, KeyCellBudgetTintAndGroupSortValue)
{
    auto live = user("a", key("a", "active"));
    live.accountID = "acc";
    auto paused = user("b", key("b", std::nullopt));
    paused.accountID = "acc";
    auto revoked = user("c", key("c", "revoked"));
    revoked.accountID = "acc";
    auto noAccount = user("d", key("d", "active"));
    EXPECT_EQ(codingKeyCell(live), CodingKeyCell::live);
    EXPECT_EQ(codingKeyCell(paused), CodingKeyCell::live) << "a key without a status is live";
    EXPECT_EQ(codingKeyCell(revoked), CodingKeyCell::noKey);
    EXPECT_EQ(codingKeyCell(noAccount), CodingKeyCell::noAccount) << "no account wins over a live key";
    EXPECT_EQ(revoked.activeKeyPrefix(), "");

    struct Tint {
        std::int64_t spent;
        std::int64_t budget;
        BudgetTint tint;
    };
    // Spending is weighed against the budget: 400 of 500 is 80 percent and turns orange, 399 is
    // 79.8 percent and keeps the accent colour, and the full budget or more is red. A budget of
    // zero is red too, and has to be handled without dividing by it.
    for (const auto& entry : std::vector<Tint>{{0, 0, BudgetTint::red},
                                               {400, 500, BudgetTint::orange},
                                               {399, 500, BudgetTint::accent},
                                               {700, 500, BudgetTint::red},
                                               {500, 500, BudgetTint::red}})
        EXPECT_EQ(budgetTint(entry.spent, entry.budget), entry.tint) << entry.spent << "/" << entry.budget;

    auto pupil = user("p");
    pupil.type = "leerling";
    EXPECT_EQ(pupil.groupSortKey(), "") << "a pupil without a group sorts first";
    pupil.groupName = "3B";
    EXPECT_EQ(pupil.groupSortKey(), "3B");

    // Renewal follows the same strict reading as the integration switch: the boolean true counts,
    // the text "true" does not.
    auto renewing = user("r", M{{"autoRenew", AnyValue(true)}});
    auto textual = user("t", M{{"autoRenew", AnyValue("true")}});
    EXPECT_TRUE(codingAutoRenew(renewing));
    EXPECT_FALSE(codingAutoRenew(textual));
}

// The users table keeps the segment's people whose name, address or group holds the query trimmed of
// blanks, in the letter case of the user's locale: in Turkish "I" is the capital of a dotless "ı" and
// "İ" that of "i", elsewhere "I" pairs with "i". The school and the key are not searched. The cases
// change the locale over one list, as a change of language does under an open screen.
TEST(CodingTable, TheSearchLooksInNameAddressAndGroupByTheLocalesLetterCase)
{
    KorvaneTests::coreApplication();
    // A default-constructed QLocale is the current default. The default is shared by the whole
    // process, so it is kept here and put back at the end for the tests that follow.
    const QLocale before;
    // Declared before the defaults that keep their file in it, the folder is destroyed after them.
    TestSupport::TemporaryFolder folder;
    const auto defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    L10n l10n(std::make_shared<TranslationLanguage>(defaults, std::make_shared<CoreLanguagePlatform>(),
                                                    TranslationCatalogs::shared()));
    const auto person = [](std::string id, std::string type, std::string name, std::string email, std::string school,
                           std::optional<std::string> group = std::nullopt) {
        AdminCoderenUser row;
        row.id = std::move(id);
        row.type = std::move(type);
        row.name = std::move(name);
        row.email = std::move(email);
        row.schoolID = "school";
        row.schoolName = std::move(school);
        row.groupName = std::move(group);
        return row;
    };
    // The address mixes capitals and the key has a prefix, so this one row serves the tests of
    // letter case and the proof that the key is not searched.
    auto mira = person("mira", "medewerker", "Mira Jansen", "MIRA@School.Test", "Hoofdlocatie");
    mira.accountID = "account";
    mira.key = M{{"status", AnyValue("active")}, {"keyPrefix", AnyValue("kvc-7d2e")}};
    // One unchanging list is shared by all the cases, so a difference between two results comes
    // from the query, the tab or the locale.
    const auto rows = std::make_shared<const std::vector<AdminCoderenUser>>(std::vector<AdminCoderenUser>{
        person("ilker", "medewerker", "İlker Demir", "i.demir@okul.test", "Koleji Merkez"),
        person("zeynep", "medewerker", "Zeynep IŞIK", "z.kaya@okul.test", "Hoofdlocatie"),
        mira,
        person("lotte", "leerling", "Lotte de Vries", "lotte@school.test", "Hoofdlocatie", "Klas 1A"),
        person("noor", "leerling", "Noor", "noor@school.test", "De Klasse"),
    });
    const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    const QLocale dutch(QLocale::Dutch, QLocale::Netherlands);
    // Trimming takes spaces, tabs and the no-break space but not a line break, so "jansen\n" finds
    // nobody. In Turkish "ILKER" lowers to "ılker" and misses "İlker"; in Dutch "IŞIK" lowers to
    // "işik", so "ışık" misses it. Turkish comes back after Dutch, so lowered text kept from an
    // earlier locale would show up as a wrong result.
    const struct {
        const char* query;
        const char* tab;
        // This is a reference, so the two locales above have to outlive the table of cases.
        const QLocale& locale;
        std::set<std::string> shown;
    } cases[] = {
        {"", "medewerker", dutch, {"ilker", "zeynep", "mira"}},
        {" \t\u00A0 ", "medewerker", dutch, {"ilker", "zeynep", "mira"}},
        {"\tANSE ", "medewerker", dutch, {"mira"}},
        {"school.TEST", "medewerker", dutch, {"mira"}},
        {"jansen\n", "medewerker", dutch, {}},
        {"hoofdlocatie", "medewerker", dutch, {}},
        {"merkez", "medewerker", dutch, {}},
        {"KVC-7d2e", "medewerker", dutch, {}},
        {"ilker", "medewerker", turkish, {"ilker"}},
        {"İLKER", "medewerker", turkish, {"ilker"}},
        {"ışık", "medewerker", turkish, {"zeynep"}},
        {"ILKER", "medewerker", turkish, {}},
        {"ışık", "medewerker", dutch, {}},
        {"işik", "medewerker", dutch, {"zeynep"}},
        {"ışık", "medewerker", turkish, {"zeynep"}},
        {"", "leerling", dutch, {"lotte", "noor"}},
        {" klas 1A", "leerling", dutch, {"lotte"}},
        {"klasse", "leerling", dutch, {}},
        {"mira", "leerling", dutch, {}},
    };
    CodingUsersModel model(l10n);
    for (const auto& test : cases) {
        // The locale must be set before the rows are handed over, since the model gets no locale
        // argument and the search follows the default.
        QLocale::setDefault(test.locale);
        model.setRows(rows, QString::fromUtf8(test.query), test.tab);
        std::set<std::string> shown;
        for (const auto& user : model.filteredUsers())
            shown.insert(user.id);
        // An expectation, not an assertion: the loop goes on after a mismatch, and the locale is
        // still restored below.
        EXPECT_EQ(shown, test.shown) << "\"" << test.query << "\" among " << test.tab << " in "
                                     << test.locale.name().toStdString();
    }
    QLocale::setDefault(before);
}

// The rows are the catalogue and the allowed identifiers taken together. "gpt-b" is in both and
// appears once; "old-model" is just allowed and still gets a row.
TEST(CodingModels, CatalogueAndAllowedIdentifiersSortedWithPricesWhenBothAreNumbers)
{
    const auto model = [](std::string id, std::string label, const char* pricing) {
        DesktopModel entry;
        entry.identifier = std::move(id);
        entry.label = std::move(label);
        // The parse result is dereferenced unchecked, so the pricing text of a case must be valid
        // JSON.
        entry.raw = *DesktopCore::JSONValue::parse(pricing);
        return entry;
    };
    const std::vector<DesktopModel> catalogue{
        model("gpt-b", "GPT B", R"({"profile":{"tokenPricing":{"inputUsdPerMillion":2.5,"outputUsdPerMillion":10}}})"),
        model("Gpt-a", "GPT A", R"({"profile":{"tokenPricing":{"inputUsdPerMillion":"2.5","outputUsdPerMillion":10}}})"),
        model("gpt-c", "GPT C", R"({})"),
    };
    const auto rows = codingModelRows(catalogue, {"gpt-b", "old-model"});
    std::vector<std::string> order;
    for (const auto& row : rows) order.push_back(row.identifier);
    // Capitals come before small letters in character order, so "Gpt-a" leads although the
    // catalogue lists it second.
    EXPECT_EQ(order, (std::vector<std::string>{"Gpt-a", "gpt-b", "gpt-c", "old-model"})) << "plain character order, each once";
    // The output price of this model is a proper number, but one price that is text drops the
    // pair; there is no half price.
    EXPECT_FALSE(rows[0].price.has_value()) << "a price given as text";
    ASSERT_TRUE(rows[1].price.has_value());
    EXPECT_EQ(rows[1].price->first, "$2.50");
    EXPECT_EQ(rows[1].price->second, "$10.00");
    EXPECT_EQ(rows[1].label, "GPT B");
    EXPECT_EQ(rows[3].label, "old-model") << "an allowed model the catalogue lost is titled by its identifier";
    EXPECT_FALSE(rows[3].price.has_value());
}

// "actorName" goes before "naam", and the detail joins school and group with a middle dot only if
// both are there. With one of them it stands alone, without a separator.
TEST(CodingReport, ActorLabelFallsBackAndJoinsSchoolAndGroup)
{
    struct Case {
        M entry;
        std::string name;
        std::string detail;
    };
    const std::vector<Case> cases{
        {M{{"actorName", AnyValue("Dirk")}, {"naam", AnyValue("D.")}}, "Dirk", ""},
        {M{{"naam", AnyValue("Mira")}, {"schoolName", AnyValue("Noord")}}, "Mira", "Noord"},
        {M{{"actorName", AnyValue(std::int64_t{3})}, {"schoolName", AnyValue("Noord")}, {"groepName", AnyValue("3B")}}, "",
         "Noord \u00B7 3B"},
        {M{{"groepName", AnyValue("3B")}}, "", "3B"},
    };
    for (const auto& entry : cases) {
        const auto actor = reportActorLabel(entry.entry);
        EXPECT_EQ(actor.name, entry.name);
        EXPECT_EQ(actor.detail, entry.detail);
    }
}

// A week back from noon on 8 March 2025 starts on 1 March and ends at the moment asked; a list of
// texts with one other value in it reads as no list.
TEST(CodingReport, ThePeriodCountsDaysBackToNowAndListsOfTextsReadWhole)
{
    const auto now = std::chrono::sys_days(std::chrono::year(2025) / 3 / 8) + 12h;
    // Seven days before 8 March 12:00 is 1 March 12:00. The start keeps the time of day, and
    // codingReportDate shows just the date.
    const auto [from, to] = codingReportPeriod(7, now);
    EXPECT_EQ(to, now);
    EXPECT_EQ(codingReportDate(from), "2025-03-01");
    EXPECT_EQ(codingReportDate(to), "2025-03-08");

    struct Case {
        AnyValue value;
        std::optional<std::vector<std::string>> texts;
    };
    // An empty list is a valid answer and differs from no list. One number among the texts makes
    // the whole list unreadable, and a bare "a" is not taken as a list of one.
    const std::vector<Case> cases{
        {AnyValue(AnyValue::Array{AnyValue("a"), AnyValue("b")}), std::vector<std::string>{"a", "b"}},
        {AnyValue(AnyValue::Array{}), std::vector<std::string>{}},
        {AnyValue(AnyValue::Array{AnyValue("a"), AnyValue(std::int64_t{1})}), std::nullopt},
        {AnyValue("a"), std::nullopt},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(codingTexts(M{{"ids", entry.value}}, "ids"), entry.texts);
    // A missing entry reads as no list, not as an empty one.
    EXPECT_EQ(codingTexts(M{}, "ids"), std::nullopt);
}

} // namespace
} // namespace Korvane::Admin
