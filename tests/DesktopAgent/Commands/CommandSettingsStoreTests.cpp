/*
 * Exercises the stored command settings of a folder: approval mode, switches, saved rules and the
 * last known tenant policy, through a real database that the tests also inspect and damage
 * directly. The store and the test body share one runtime, so rows written with SQL are what the
 * next load sees. Settings and rules are found by a key made from the account and the folder path,
 * which is why many tests repeat a call under another account or path. Writes go through save,
 * addRule or remember, and load combines the settings row with the readable rules. The last tests
 * need no database and cover scope limits, the JSON form of patches, and hashing.
 */
#include "DesktopAgent/Commands/CommandSettingsStore.h"

#include "DesktopAgent/StoreTestSupport.h"

#include "DesktopCore/Digest.h"
#include "support/JSONParsing.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

using namespace DesktopAgent;
using StoreTestSupport::StoreTest;
using Mode = CommandApprovalMode;
using Tokens = std::vector<std::string>;

namespace {

// Unwraps a result for use inside an expression. The check is not fatal, so on failure the test
// continues with a default T; returning that instead of dereferencing the result avoids undefined
// behaviour, but later checks then compare against defaults and may fail as well.
template <class T> T value(CommandSettingsStoreResult<T> result)
{
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().description());
    return result ? std::move(*result) : T{};
}

// The same check for operations that return no value, where there is nothing to unwrap.
void ok(CommandSettingsStoreResult<void> result)
{
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().description());
}

// The base class supplies the store opening, the row counting and the clock that the tests move by
// hand.
class CommandSettingsStoreTest : public StoreTest {
protected:
    void SetUp() override
    {
        runtime = openStore();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // runtime and store without checking them.
        ASSERT_TRUE(runtime);
        store = std::make_unique<CommandSettingsStore>(runtime);
    }

    std::shared_ptr<RuntimeStore> runtime;
    std::unique_ptr<CommandSettingsStore> store;
    // The three parts are uid, locale and env, in that order, so "tenant-a" sits in locale.
    AccountScope scope{"user-1", "tenant-a", "production"};
    // Only the text is used, as part of the key; the tests do not create this folder.
    std::string path = "/home/u/project";
};

TEST_F(CommandSettingsStoreTest, ANewFolderLoadsTheDefaultsWithoutWriting)
{
    EXPECT_EQ(value(store->load(scope, path)), CommandWorkspaceSettings(path));
    // A read that created rows would still return equal defaults, so the counts are what prove
    // that loading does not write.
    EXPECT_EQ(count(*runtime, "command_workspace_settings"), 0);
    EXPECT_EQ(count(*runtime, "command_rules"), 0);
}

TEST_F(CommandSettingsStoreTest, FolderKeysSeparateAccountsAndTreatEmptyEnvAsProduction)
{
    // The key depends on the exact JSON text, including the absence of spaces and the unescaped
    // slashes. Any change in that spelling gives another hash, and settings and rules already
    // stored would no longer be found.
    EXPECT_EQ(CommandSettingsStore::workspaceKey(scope, path),
              "scoped:" + DesktopCore::sha256Hex(R"(["user-1","tenant-a","production","/home/u/project"])"));
    EXPECT_EQ(CommandSettingsStore::stringListJSON({"a/b", "c \"d\""}), R"(["a/b","c \"d\""])");
    EXPECT_EQ(CommandSettingsStore::stringListJSON({}), "[]");
    // Saved with env "production"; the cases below look for this row under nearly the same
    // account.
    value(store->save(scope, path, {.mode = Mode::trusted}));

    // ask is the default mode, so seeing it means that no row was found. Only the account with an
    // empty env reaches the saved row, because empty is mapped to production before the key is
    // made.
    const std::vector<std::pair<AccountScope, Mode>> cases{
        {{"user-1", "tenant-a", ""}, Mode::trusted},
        {{"user-2", "tenant-a", "production"}, Mode::ask},
        {{"user-1", "tenant-b", "production"}, Mode::ask},
        {{"user-1", "tenant-a", "staging"}, Mode::ask},
    };
    for (const auto& [other, mode] : cases)
        EXPECT_EQ(value(store->load(other, path)).mode, mode) << other.uid << other.locale << other.env;
}

TEST_F(CommandSettingsStoreTest, SaveMergesThePatchAndReadsBack)
{
    // An empty patch changes nothing but still writes a row, unlike a load.
    auto saved = value(store->save(scope, path, {}));
    EXPECT_EQ(saved, CommandWorkspaceSettings(path));
    EXPECT_EQ(count(*runtime, "command_workspace_settings"), 1);

    // The last argument sets trustAsked, which is not a field of the patch. useSandbox was not
    // mentioned and keeps its default of true, and the mode stays ask, so the patch is merged and
    // does not replace the row.
    saved = value(store->save(scope, path, {.allowNetwork = true}, true));
    EXPECT_TRUE(saved.allowNetwork && saved.trustAsked && saved.useSandbox);
    EXPECT_EQ(saved.mode, Mode::ask);

    // A mode text this build does not know reads as ask.
    ASSERT_TRUE(runtime->db().execute("UPDATE command_workspace_settings SET mode = 'auto'"));
    EXPECT_EQ(value(store->load(scope, path)).mode, Mode::ask);
}

TEST_F(CommandSettingsStoreTest, RulesAreDeduplicatedOrderedAndCapped)
{
    const auto first = value(store->addRule(scope, path, CommandRuleKind::exact, {"npm", "test"}));
    // The later time puts the prefix rule after the first one on loading. Without it both would
    // share a millisecond and their ids would decide the order.
    clock->advance(std::chrono::milliseconds(5));
    const auto again = value(store->addRule(scope, path, CommandRuleKind::exact, {"npm", "test"}));
    // Adding the same rule again returns the stored one, even though the clock has moved on since.
    EXPECT_EQ(again, first);
    // The kind is part of a rule's identity, so the same words as a prefix make a second rule.
    const auto prefix = value(store->addRule(scope, path, CommandRuleKind::prefix, {"npm", "test"}));
    EXPECT_NE(prefix.id, first.id);
    EXPECT_EQ(count(*runtime, "command_rules"), 2);
    EXPECT_EQ(value(store->load(scope, path)).rules, (std::vector<CommandRule>{first, prefix}));

    EXPECT_EQ(store->addRule(scope, path, CommandRuleKind::prefix, {"git", "log"}).error(),
              CommandSettingsError::invalidRule("This command cannot be saved as a rule."));

    // Fill up to 200; the 201st is refused, while an existing one still comes back.
    for (int i = 2; i < 200; ++i)
        value(store->addRule(scope, path, CommandRuleKind::exact, {"echo", std::to_string(i)}));
    // Two rules existed and i runs from 2 to 199, which adds 198 and makes 200. The refused git
    // rule was not stored and does not count.
    EXPECT_EQ(store->addRule(scope, path, CommandRuleKind::exact, {"echo", "x"}).error(),
              CommandSettingsError::invalidRule("Too many saved command rules for this folder."));
    // The search for an existing rule must come before the cap check, otherwise repeating a saved
    // rule in a full folder would fail.
    EXPECT_EQ(value(store->addRule(scope, path, CommandRuleKind::exact, {"npm", "test"})), first);

    EXPECT_TRUE(value(store->deleteRule(scope, path, first.id)));
    // Deleting a rule that is already gone is not an error; the result only tells whether a row
    // was removed.
    EXPECT_FALSE(value(store->deleteRule(scope, path, first.id)));
    // The id exists, but under another account's key. Deletion must match the folder key as well
    // as the id, or one account could remove the rules of another.
    EXPECT_FALSE(value(store->deleteRule({"other", "tenant-a", ""}, path, prefix.id)));
}

TEST_F(CommandSettingsStoreTest, RulesOfTheSameMillisecondLoadInIdOrder)
{
    // The clock is not advanced in this test, so the four rules carry the same creation time and
    // only the id can order them. Sorting the returned ids therefore gives the expected order
    // whatever ids were generated.
    std::vector<std::string> ids;
    for (const auto* word : {"a", "b", "c", "d"})
        ids.push_back(value(store->addRule(scope, path, CommandRuleKind::exact, {"echo", word})).id);
    std::sort(ids.begin(), ids.end());
    std::vector<std::string> loaded;
    for (const auto& rule : value(store->load(scope, path)).rules)
        loaded.push_back(rule.id);
    EXPECT_EQ(loaded, ids);
}

TEST_F(CommandSettingsStoreTest, UnreadableRuleRowsAreLeftOutAndKept)
{
    // One good rule shows that bad rows beside it do not make the whole load fail.
    value(store->addRule(scope, path, CommandRuleKind::exact, {"ls"}));
    const auto key = CommandSettingsStore::workspaceKey(scope, path);
    // Sealed under another key; a stored prefix rule that is not valid; a list of numbers.
    auto other = RuntimeStore::open(std::nullopt, StoreTestSupport::testProtection(99), clock);
    ASSERT_TRUE(other);
    // Encoded by a store with different protection, so the runtime under test cannot open these
    // bytes although the row itself is well formed.
    const auto foreign = (*other)->encodeRecord(Coding::stringList({"cat", "x"}));
    ASSERT_TRUE(foreign);
    // Opens normally and holds a list of strings, but git is a launcher word, so the rule check
    // refuses it as a prefix.
    const auto invalid = runtime->encodeRecord(Coding::stringList({"git", "log"}));
    const auto numbers = runtime->encodeRecord(DesktopCore::JSONValue::array({1, 2}));
    ASSERT_TRUE(invalid && numbers);
    // One damaged row; its kind is plain text so that a value outside the two known kinds, such as
    // "glob", can be stored.
    struct Row {
        const char* id;
        const char* kind;
        DesktopCore::Bytes tokens;
    };
    const std::vector<Row> rows{{"bad-0", "exact", *foreign},
                                {"bad-1", "prefix", *invalid},
                                {"bad-2", "exact", *numbers},
                                {"bad-3", "glob", *invalid}};
    for (const auto& row : rows) {
        // Written with SQL because addRule would refuse such rules. The id also serves as
        // tokens_hash, which gives the rows different values there.
        ASSERT_TRUE(
            runtime->db().execute("INSERT INTO command_rules (id, workspace, kind, tokens, tokens_hash, created_at) "
                                  "VALUES (?, ?, ?, ?, ?, 0)",
                                  {row.id, key, row.kind, DesktopCore::SQLValue::blob(row.tokens), row.id}));
    }
    const auto rules = value(store->load(scope, path)).rules;
    // Fatal, because front() on an empty list would be undefined.
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules.front().tokens, Tokens{"ls"});
    // The good rule and the four damaged ones: loading skips what it cannot read but does not
    // delete it.
    EXPECT_EQ(count(*runtime, "command_rules"), 5);
}

TEST_F(CommandSettingsStoreTest, RememberedChoicesAndTheTrustOffer)
{
    const CommandAdminPolicy policy;
    SandboxInfo sandbox;
    sandbox.available = true;
    // The folder is new, so the user has not been asked yet and the offer is made.
    auto plan = value(store->plan("npm test", scope, path, policy, sandbox, "tenant", false));
    EXPECT_EQ(plan.trustOffer, DesktopCommand::TrustOffer::available);
    // The device's managed value decides which refusal the card names.
    const CommandAdminPolicy noAutoRun(true, false);
    EXPECT_EQ(value(store->plan("npm test", scope, path, noAutoRun, sandbox, "ask", false)).trustOffer,
              DesktopCommand::TrustOffer::deviceDisabled);

    // Trusting the project sets several fields in one step, yet leaves the network off: that
    // permission has to be given separately.
    ok(store->remember(scope, path, {CommandChoice::TrustProject{}}));
    auto settings = value(store->load(scope, path));
    EXPECT_EQ(settings.mode, Mode::sandboxAuto);
    EXPECT_TRUE(settings.useSandbox && settings.allowPackageInstalls && settings.trustAsked);
    EXPECT_FALSE(settings.allowNetwork);

    const std::string other = "/home/u/other";
    // A second folder starts with its own defaults, untouched by the choice above. Remembering
    // only that the question was asked makes the next plan carry no offer.
    ok(store->remember(scope, other, {CommandChoice::TrustAsked{}}));
    EXPECT_FALSE(value(store->plan("npm test", scope, other, policy, sandbox, "tenant", false)).trustOffer);
    ok(store->remember(scope, other, {CommandChoice::SandboxAuto{}}));
    settings = value(store->load(scope, other));
    EXPECT_EQ(settings.mode, Mode::sandboxAuto);
    // Set by the earlier choice: choosing the automatic mode must not reset it, or the offer would
    // come back.
    EXPECT_TRUE(settings.trustAsked);

    ok(store->remember(scope, other, {CommandRuleOption{CommandRuleKind::prefix, {"cargo", "build"}}}));
    EXPECT_EQ(value(store->load(scope, other)).rules.size(), 1u);
    // A remembered rule passes the same validity check as one added directly; sh is refused as the
    // start of a prefix.
    EXPECT_FALSE(store->remember(scope, other, {CommandRuleOption{CommandRuleKind::prefix, {"sh", "x"}}}));
}

// The steps build on one remembered value and must stay in this order: nothing known, then a ban,
// then its removal. The same failed read gives a different answer after each step.
TEST_F(CommandSettingsStoreTest, AFailedPolicyReadKeepsTheLastKnownBan)
{
    // Nothing known yet: a failed read keeps everything off.
    EXPECT_EQ(value(store->tenantPolicy(scope, TenantLimits::readFailed())), CommandAdminPolicy::lockedDown());

    // A document that was read successfully is both applied and stored, which the next call relies
    // on.
    const auto banned = value(store->tenantPolicy(scope, TenantLimits::document(*DesktopCore::JSONValue::parse(
                                                             R"({"lokaleCommandosAutomatischToegestaan": false})"))));
    EXPECT_FALSE(banned.autoRunAllowed);
    EXPECT_EQ(value(store->tenantPolicy(scope, TenantLimits::readFailed())), banned);
    // Another account knows nothing of it.
    EXPECT_EQ(value(store->tenantPolicy({"user-2", "tenant-a", "production"}, TenantLimits::readFailed())),
              CommandAdminPolicy::lockedDown());
    // The remembered policy is sealed: its text is not in the database.
    const auto row = runtime->db().queryFirst("SELECT value FROM settings WHERE key LIKE 'command_admin_policy.%'");
    // The outer check is for the query, the inner one for a row being found; both are needed
    // before reading the column.
    ASSERT_TRUE(row && *row);
    const auto bytes = (*row)->data("value");
    ASSERT_TRUE(bytes);
    // autoRunAllowed is a field name of the policy, so finding it in the raw bytes would mean that
    // the value was stored as readable text.
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()).find("autoRunAllowed"), std::string::npos);

    // No document lifts the ban for good and is remembered as such.
    EXPECT_EQ(value(store->tenantPolicy(scope, TenantLimits::noDocument())), CommandAdminPolicy());
    EXPECT_EQ(value(store->tenantPolicy(scope, TenantLimits::readFailed())), CommandAdminPolicy());
}

TEST_F(CommandSettingsStoreTest, DatabaseErrorsPassThroughUnchanged)
{
    // Only a successful read has something to store, so a document is needed here to make the
    // policy operation reach the dropped settings table.
    const TenantLimits banned = TenantLimits::document(
        *DesktopCore::JSONValue::parse(R"({"lokaleCommandosAutomatischToegestaan": false})"));
    // Pairs an operation with the table it cannot do without. The operation takes the store as an
    // argument because the loop opens a separate one for each case.
    struct Case {
        const char* name;
        // Takes away what the operation needs.
        const char* sql;
        std::function<std::optional<CommandSettingsStoreError>(const CommandSettingsStore&)> operation;
    };
    // The operations return results with different value types. This generic lambda reduces them
    // to the error alone, or to nothing on success, so that they fit in one table.
    const auto failure = [](auto result) -> std::optional<CommandSettingsStoreError> {
        if (result) return std::nullopt;
        return result.error();
    };
    const std::vector<Case> cases{
        {"load", "DROP TABLE command_rules", [&](const CommandSettingsStore& s) { return failure(s.load(scope, path)); }},
        {"save", "DROP TABLE command_workspace_settings", [&](const CommandSettingsStore& s) { return failure(s.save(scope, path, {})); }},
        {"add a rule", "DROP TABLE command_rules",
         [&](const CommandSettingsStore& s) { return failure(s.addRule(scope, path, CommandRuleKind::exact, {"ls"})); }},
        {"delete a rule", "DROP TABLE command_rules", [&](const CommandSettingsStore& s) { return failure(s.deleteRule(scope, path, "r")); }},
        {"remember", "DROP TABLE command_workspace_settings",
         [&](const CommandSettingsStore& s) { return failure(s.remember(scope, path, {CommandChoice::TrustAsked{}})); }},
        {"plan", "DROP TABLE command_rules",
         [&](const CommandSettingsStore& s) {
             // Planning loads the folder's rules even for a plain ls, so a lost rules table
             // surfaces here instead of being taken as "no rules".
             return failure(s.plan("ls", scope, path, CommandAdminPolicy(), SandboxInfo{}, "", false));
         }},
        {"tenant policy", "DROP TABLE settings", [&](const CommandSettingsStore& s) { return failure(s.tenantPolicy(scope, banned)); }},
    };
    for (const auto& c : cases) {
        // A separate database per case: several cases drop the same table, which would fail the
        // second time in a shared one.
        auto broken = RuntimeStore::open(std::nullopt, StoreTestSupport::testProtection(), clock);
        ASSERT_TRUE(broken && (*broken)->db().exec(c.sql)) << c.name;
        const auto error = c.operation(CommandSettingsStore(*broken));
        ASSERT_TRUE(error) << c.name;
        ASSERT_TRUE(error->storeError()) << c.name << ": " << error->description();
        const auto* database = error->storeError()->as<DesktopCore::SQLiteError>();
        ASSERT_TRUE(database) << c.name;
        // This is SQLite's own wording. Finding it in the outer description shows that the message
        // was passed on and not replaced by a general one.
        EXPECT_NE(error->description().find("no such table"), std::string::npos) << c.name << ": " << error->description();
        // The folder-settings operations still report it as storage, with the database's error as the cause.
        const CommandSettingsError reported = error->settingsError();
        EXPECT_EQ(reported.kind, CommandSettingsError::Case::storage) << c.name;
        ASSERT_TRUE(reported.cause) << c.name;
        EXPECT_EQ(reported.cause->description(), database->description()) << c.name;
    }
}

// Limits are checked on both sides: 512 characters pass and 513 do not, and for env 128 pass and
// 129 do not. An empty env is accepted because it stands for production, but an empty uid is
// refused.
TEST(CommandSettingsRecords, ScopePatchAndErrors)
{
    EXPECT_TRUE(CommandSettingsStore::validScope({"u", "l", ""}));
    EXPECT_FALSE(CommandSettingsStore::validScope({"", "l", ""}));
    EXPECT_FALSE(CommandSettingsStore::validScope({"u", std::string(513, 'l'), ""}));
    EXPECT_TRUE(CommandSettingsStore::validScope({std::string(512, 'u'), "l", std::string(128, 'e')}));
    EXPECT_FALSE(CommandSettingsStore::validScope({"u", "l", std::string(129, 'e')}));

    EXPECT_EQ(CommandSettingsError::of(CommandSettingsError::Case::noSandbox).description(),
              "No sandbox is available on this computer.");
    // Equality includes the message and not only the kind, so the comparisons with invalidRule in
    // the store tests also check the text.
    EXPECT_NE(CommandSettingsError::invalidRule("a"), CommandSettingsError::invalidRule("b"));
}

// A patch writes only the fields it has and reads missing or null keys as unchanged; a value of the
// wrong type or a mode that is no wire string fails, and other keys are ignored.
TEST(CommandSettingsRecords, PatchJSONCarriesOnlyThePresentFields)
{
    // allowNetwork is present with the value false, which is different from absent: it must be
    // written out, or a patch could never switch the network off.
    const CommandSettingsPatch patch{.mode = Mode::sandboxAuto, .allowNetwork = false};
    EXPECT_EQ(patch.toJSON(), TestSupport::parsedJSON(R"({"mode": "sandbox_auto", "allowNetwork": false})"));
    EXPECT_EQ(CommandSettingsPatch{}.toJSON(), TestSupport::parsedJSON("{}"));

    // An empty optional means that decoding must fail, whereas an empty patch is a successful
    // result.
    struct Case {
        const char* json;
        std::optional<CommandSettingsPatch> decoded;
    };
    const std::vector<Case> cases{
        {"{}", CommandSettingsPatch{}},
        {R"({"mode": "sandbox_auto", "allowNetwork": false})", patch},
        {R"({"mode": "trusted", "useSandbox": true, "allowNetwork": true, "allowPackageInstalls": true})",
         CommandSettingsPatch{Mode::trusted, true, true, true}},
        {R"({"mode": null, "useSandbox": false, "trustAsked": true})", CommandSettingsPatch{.useSandbox = false}},
        {R"({"mode": "trust_project"})", std::nullopt},
        {R"({"mode": "Ask"})", std::nullopt},
        {R"({"useSandbox": 1})", std::nullopt},
        {R"(["mode"])", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto decoded = CommandSettingsPatch::fromJSON(TestSupport::parsedJSON(c.json));
        // The kind of decoding error is dropped here; the table only states that decoding fails.
        EXPECT_EQ(decoded ? std::optional(*decoded) : std::nullopt, c.decoded) << c.json;
    }
}

// Patches and remembered choices hash alike when equal and apart when any part differs.
TEST(CommandSettingsRecords, PatchesAndChoicesHashByEveryField)
{
    // Besides an empty patch and two modes, three patches hold the same false in different fields,
    // so the hash has to depend on which field is set. The last two differ only in false against
    // true.
    const std::vector<CommandSettingsPatch> patches{{},
                                                    {.mode = Mode::ask},
                                                    {.mode = Mode::trusted},
                                                    {.useSandbox = false},
                                                    {.allowNetwork = false},
                                                    {.allowPackageInstalls = false},
                                                    {.allowPackageInstalls = true}};
    std::set<std::size_t> patchHashes;
    for (const auto& patch : patches) {
        EXPECT_EQ(std::hash<CommandSettingsPatch>{}(patch), std::hash<CommandSettingsPatch>{}(CommandSettingsPatch(patch)));
        patchHashes.insert(std::hash<CommandSettingsPatch>{}(patch));
    }
    // Equal sizes mean that no two of these patches share a hash. Hashing does not promise that in
    // general, so after a change to the hash function a failure here may also be a chance
    // collision.
    EXPECT_EQ(patchHashes.size(), patches.size());

    // The first two differ only in kind, the first and third only in tokens. The last three carry
    // no data, so their hash must come from which alternative is held.
    const std::vector<CommandChoice> choices{{CommandRuleOption{CommandRuleKind::exact, {"npm", "test"}}},
                                             {CommandRuleOption{CommandRuleKind::prefix, {"npm", "test"}}},
                                             {CommandRuleOption{CommandRuleKind::exact, {"npm"}}},
                                             {CommandChoice::SandboxAuto{}},
                                             {CommandChoice::TrustProject{}},
                                             {CommandChoice::TrustAsked{}}};
    std::set<std::size_t> choiceHashes;
    for (const auto& choice : choices) choiceHashes.insert(std::hash<CommandChoice>{}(choice));
    EXPECT_EQ(choiceHashes.size(), choices.size());
    // The set uses equality as well as the hash, so this also fails if two different choices
    // compare equal.
    EXPECT_EQ(std::unordered_set<CommandChoice>(choices.begin(), choices.end()).size(), choices.size());
}

} // namespace
