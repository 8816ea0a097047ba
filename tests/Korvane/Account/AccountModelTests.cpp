// The account page's model: its rules as tables, its actions against the embedded engine with
// answers a test chooses, and the whole page's reads and writes against korvane-backend over the
// REST client as the demo teacher.

#include "Korvane/Account/AccountModel.h"
#include "Korvane/Session/DemoSchoolSessions.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/AccountFunctions.h"
#include "DesktopCore/JSONValue.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace Korvane {
namespace {

using namespace SessionTesting;
using CloudBackend::Source;
using DesktopCore::AnyValue;
using DesktopCore::JSONValue;
using Providers = std::set<std::string>;

// The model's texts are their keys, so a test reads which text was chosen.
std::string keyText(std::string_view key) { return std::string(key); }
// The identity check's failure has no words of its own: userMessage gives the general failure
// sentence, never a text of the check's own.
const std::string identityChangedText = "ERRORS.GENERIC";

// Runs one action and waits for its callback. False stands both for an action that was refused or
// failed and for a callback that did not come in time, so a test expecting false also reads
// error() to tell the two apart.
bool settle(AccountModel&, const std::function<void(AccountModel::Done)>& action)
{
    // Empty until the callback comes, which may be during the call itself or later, while
    // spinUntil waits. A plain bool could not tell "not answered yet" from "answered false".
    std::optional<bool> outcome;
    action([&outcome](bool succeeded) { outcome = succeeded; });
    if (!spinUntil([&] { return outcome.has_value(); })) return false;
    return *outcome;
}

// Loads the page's model and waits for it. The callback of load carries no result, so a load that
// ended in an error passes here too, and the test has to look at error() itself. A failed
// assertion only leaves this helper; the calling test goes on.
void loaded(AccountModel& model)
{
    ASSERT_TRUE(finish([&](auto done) { model.load(done); }));
}

// --- Rules ---

TEST(AccountRules, OnlyAMethodBesideAnotherOutsideABrokerTenantMayBeRemoved)
{
    struct Case {
        const char* provider;
        Providers providers;
        bool broker;
        bool removable;
    };
    // A removable method has to be linked, has to have another beside it, and may not be the
    // password. So Google goes beside a password (two methods), the password stays although Google
    // is there, and Microsoft is refused where only Google is linked. Under a broker the first
    // row's answer turns to false with the same two methods.
    const std::vector<Case> cases{
        {"google.com", {"password", "google.com"}, false, true},
        {"password", {"password", "google.com"}, false, false},
        // The last method, whatever it is, stays.
        {"google.com", {"google.com"}, false, false},
        {"google.com", {"google.com", "microsoft.com"}, false, true},
        {"microsoft.com", {"google.com"}, false, false},
        // A provider without a row still keeps Google from being the last one.
        {"google.com", {"google.com", "oidc.school"}, false, true},
        {"google.com", {"password", "google.com"}, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccountModel::canUnlink(c.provider, c.providers, c.broker), c.removable)
            << c.provider << " broker " << c.broker << " of " << c.providers.size();
}

TEST(AccountRules, RoleLabelsFollowTheRolesInAFixedOrderAndThePupilOnlyInSchools)
{
    struct Case {
        std::vector<std::string> roles;
        bool docent;
        DesktopBrand edition;
        std::vector<std::string> keys;
    };
    // The teacher label comes from the separate flag, not from a role, and takes the place of the
    // employee's: "medewerker" with the flag set gives DOCENT alone, without it MEDEWERKER. The
    // second row lists its roles in reverse to show that the order of the labels does not follow
    // the input. A role without a label, as "super", adds nothing.
    const std::vector<Case> cases{
        {{"medewerker", "badmin"}, true, DesktopBrand::school, {"SHARED.ACCOUNT.ROLES.DOCENT", "SHARED.ACCOUNT.ROLES.BESTUUR_ADMIN"}},
        {{"badmin", "admin", "medewerker"}, false, DesktopBrand::school,
         {"SHARED.ACCOUNT.ROLES.MEDEWERKER", "SHARED.ACCOUNT.ROLES.ADMIN", "SHARED.ACCOUNT.ROLES.BESTUUR_ADMIN"}},
        {{"leerling"}, false, DesktopBrand::school, {"SHARED.ACCOUNT.ROLES.LEERLING"}},
        {{"leerling"}, false, DesktopBrand::corporate, {}},
        {{"super"}, false, DesktopBrand::school, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(AccountModel::roleLabelKeys(c.roles, c.docent, c.edition), c.keys);
}

TEST(AccountRules, TheRememberedMethodBelongsToItsOwnUserOnly)
{
    // The process number in the name keeps test runs at the same time from sharing a file. It is
    // removed first as well, since a broken-off run with the same number may have left one behind.
    const auto file = std::filesystem::temp_directory_path() / ("account-defaults-" + std::to_string(::getpid()) + ".json");
    std::filesystem::remove(file);
    DesktopCore::UserDefaults defaults(file);
    struct Case {
        std::optional<JSONValue> stored;
        Providers providers;
    };
    // Takes both fields as JSON values and not as texts, so that the table can also store a number
    // as user or a boolean as provider.
    const auto record = [](JSONValue uid, JSONValue provider) {
        return JSONValue::object({{"uid", std::move(uid)}, {"provider", std::move(provider)}});
    };
    // The stored short name is translated to the provider's identifier: "google" becomes
    // "google.com", "microsoft" becomes "microsoft.com" and "password" stays as it is. An unknown
    // name, another user, a field of the wrong type, a value that is no map and a missing value
    // all give the empty set, not an error.
    const std::vector<Case> cases{
        {record(JSONValue("u1"), JSONValue("google")), {"google.com"}},
        {record(JSONValue("u1"), JSONValue("microsoft")), {"microsoft.com"}},
        {record(JSONValue("u1"), JSONValue("password")), {"password"}},
        {record(JSONValue("u1"), JSONValue("saml")), {}},
        // Another user's sign-in says nothing of this one.
        {record(JSONValue("u2"), JSONValue("google")), {}},
        {record(JSONValue(7), JSONValue("google")), {}},
        {record(JSONValue("u1"), JSONValue(true)), {}},
        {JSONValue("google"), {}},
        {std::nullopt, {}},
    };
    // The cases share one store, so the case without a value has to remove the key. Otherwise it
    // would read what the case before it wrote.
    for (const auto& c : cases) {
        if (c.stored) ASSERT_TRUE(defaults.set(AccountModel::identityProviderKey, *c.stored));
        else (void)defaults.remove(AccountModel::identityProviderKey);
        EXPECT_EQ(AccountModel::rememberedProviders(defaults, "u1"), c.providers) << (c.stored ? c.stored->anyValue().describe() : "none");
    }
    std::filesystem::remove(file);
}

TEST(AccountRules, OnlySourcesOfAKnownPlatformAreOffered)
{
    // Takes the parse result without a check, so each reply in the table has to be valid JSON.
    // Only its shape may be wrong.
    const auto parsed = [](std::string_view text) { return JSONValue::parse(text)->anyValue(); };
    struct Case {
        const char* reply;
        std::vector<std::string> tenants;
    };
    // In the first reply "demo" and "tovin" are kept in the order given, "elders" falls out as an
    // unknown platform and the third entry because it has no "tenant". One bad entry does not
    // spoil the list: in the mixed one "marlisk" still comes through after four unusable
    // neighbours.
    const std::vector<Case> cases{
        {R"({"bronnen": [{"tenant": "demo", "aantalChats": 12}, {"tenant": "elders"}, {"email": "a@b.c"}, {"tenant": "tovin"}]})",
         {"demo", "tovin"}},
        {R"({"bronnen": []})", {}},
        // What is not a list of maps with a text "tenant" offers nothing, and breaks nothing.
        {R"({"bronnen": "demo"})", {}},
        {R"({"bronnen": {"tenant": "demo"}})", {}},
        {R"({"bronnen": [1, "demo", null, {"tenant": 5}, {"tenant": "marlisk"}]})", {"marlisk"}},
        {R"({})", {}},
        {R"([])", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> tenants;
        // Reads "tenant" without a check. That holds only because offeredSources lets through
        // entries whose tenant is a text; were that to change, this line would fail before the
        // comparison.
        for (const auto& source : AccountModel::offeredSources(parsed(c.reply))) tenants.push_back(*source.at("tenant").stringValue());
        EXPECT_EQ(tenants, c.tenants) << c.reply;
    }
}

TEST(AccountRules, LocationsAreTitledByNameAndTownAndSortedAsAFileBrowserWould)
{
    // Builds a location from a document as the database would give it. The identifier is the last
    // part of the path, and it is also what the title falls back on.
    const auto document = [](std::string id, AnyValue::Map fields) {
        CloudBackend::DocumentSnapshot snapshot;
        snapshot.path = "scholen/" + id;
        snapshot.fields = std::move(fields);
        return AccountModel::School(snapshot);
    };
    // Name and town are joined by " - " only when both are there, so neither a missing town nor an
    // empty name leaves a loose dash. Fields that are not texts count as absent: with a number as
    // name and a list as town nothing is left, and the title is the identifier "d".
    EXPECT_EQ(document("a", {{"naam", "Noord"}, {"plaatsnaam", "Zwolle"}}).title, "Noord - Zwolle");
    EXPECT_EQ(document("b", {{"naam", "Noord"}}).title, "Noord");
    EXPECT_EQ(document("c", {{"naam", ""}, {"plaatsnaam", "Zwolle"}}).title, "Zwolle");
    EXPECT_EQ(document("d", {{"naam", 4}, {"plaatsnaam", AnyValue::array({})}}).title, "d");

    // A plain comparison of characters would put "Locatie 10" before "Locatie 9", because '1'
    // sorts before '9', and "locatie 9" behind both, because small letters follow capitals.
    // Identifiers 2 and 4 differ only in case, so they also show whether the sort is stable.
    std::vector<AccountModel::School> schools{{"1", "Locatie 10"}, {"2", "locatie 9"}, {"3", "Atrium"}, {"4", "Locatie 9"}};
    AccountModel::sortSchools(schools);
    std::vector<std::string> order;
    for (const auto& school : schools) order.push_back(school.id);
    // Numbers by value, letters without case; equal titles keep the order they came in.
    EXPECT_EQ(order, (std::vector<std::string>{"3", "2", "4", "1"}));
}

TEST(AccountRules, SchoolsAreEqualAndHashedByBothFields)
{
    // Four locations go into the set and three remain. The third differs from the first only in
    // title and the fourth only in identifier, so leaving either field out of the comparison would
    // merge one pair too many.
    const std::vector<AccountModel::School> schools{{"1", "Noord"}, {"1", "Noord"}, {"1", "Zuid"}, {"2", "Noord"}};
    const std::unordered_set<AccountModel::School> distinct(schools.begin(), schools.end());
    EXPECT_EQ(distinct.size(), 3u) << "only the two with the same identifier and title are one";
    // Equal values must have equal hashes, or the set would not find its duplicates. The reverse
    // is not asked for unequal values, since two of them may share a hash by chance.
    EXPECT_EQ(std::hash<AccountModel::School>{}(schools[0]), std::hash<AccountModel::School>{}(schools[1]));
    EXPECT_NE(schools[0], schools[2]);
    EXPECT_NE(schools[0], schools[3]);
}

// --- Actions against the embedded engine ---

class AccountActions : public ::testing::Test {
protected:
    // Gives every test a user with just a password. A test that needs other methods calls signIn
    // again, which puts a new engine in place of this one. Functions registered before that call
    // are gone with the old engine, so answer() and model() have to come after it.
    void SetUp() override { signIn({"password"}); }

    // A fresh engine whose user "u1" has these sign-in methods, signed in.
    void signIn(const Providers& linked)
    {
        CloudBackend::LocalBackendOptions options;
        options.passwordIterations = 1000;
        local = *CloudBackend::LocalBackend::open(options);
        CloudBackend::NewUser user;
        user.uid = "u1";
        user.email = "Docent@School.test";
        // A password is not listed among the provider identifiers: having one is what makes
        // "password" a method. For {"google.com"} the user therefore gets one provider and no
        // password, for {"password"} the reverse.
        if (linked.contains("password")) user.password = "secret-1";
        for (const auto& provider : linked)
            if (provider != "password") user.providerIDs.push_back(provider);
        ASSERT_TRUE(local->identity().createUser(user));
        // Signing in by token works for every set of methods, also for a user without a password.
        // The tests thus share one way in, whatever is linked.
        const auto token = local->identity().createCustomToken(std::nullopt, "u1");
        ASSERT_TRUE(token);
        ASSERT_TRUE(local->auth()->signInWithCustomToken(*token));
    }

    // Builds the page's model for "u1" on the current engine. It has no stored defaults and no
    // broker; the test of the broker tenant fills in an environment of its own for that reason.
    std::unique_ptr<AccountModel> model(std::string tenantMigrationSource = "demo")
    {
        AccountModel::Environment environment;
        environment.context.uid = "u1";
        environment.context.email = "Docent@School.test";
        environment.context.tenant.tenant = "school";
        environment.context.tenant.tenantId = "school-tenant";
        environment.context.session.tenant = {{"gebruikerMigratieBron", tenantMigrationSource}};
        environment.auth = local->auth();
        // The closure holds its own share of the engine, so a model goes on working with the
        // engine it was made for even when signIn replaces the fixture's. No name means the
        // default database.
        environment.databases = [local = local](std::optional<std::string_view> name) {
            return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
        };
        environment.functions = local->functions();
        environment.edition = DesktopBrand::school;
        environment.webAppURL = "https://school.example";
        // Different from the "nl" of the end-to-end tests, and expected back in the payload of the
        // mails, so a language fixed in the model would be noticed.
        environment.language = [] { return std::string("de"); };
        environment.text = keyText;
        return std::make_unique<AccountModel>(std::move(environment));
    }
    // The backend function answers `reply` and notes each payload.
    void answer(const std::string& name, AnyValue reply)
    {
        // The tables call this again under the same name for each case and count on the new reply
        // replacing the old one. The handler writes to the fixture's payloads, so it must not run
        // after the fixture is gone.
        local->functionRegistry().registerFunction(
            name, [this, reply](const AnyValue& payload, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&) {
                payloads.push_back(payload);
                return std::expected<AnyValue, CloudBackend::BackendError>(reply);
            });
    }

    // Shared with the models and with the closures that they hold.
    std::shared_ptr<CloudBackend::LocalBackend> local;
    // What the answered functions were called with, in the order of the calls. It is kept across
    // cases and across signIn: a test reads the last entry, or clears the list first when it
    // counts calls.
    std::vector<AnyValue> payloads;
};

TEST_F(AccountActions, AStartIsCompletedStartedOrAFailureThatKeepsTheSheetOpen)
{
    // What the page shows after one reply. `closes` is the bool given to the callback: true closes
    // the sheet, false leaves it open with the error.
    struct Case {
        AnyValue reply;
        bool closes;
        std::string status;
        std::optional<std::string> success;
        std::optional<std::string> error;
        bool migrated;
    };
    // Only "completed" marks the source as migrated. A status that is missing or not a text is
    // read as empty and still counts as started, because the call itself succeeded. Only "failed"
    // keeps the sheet open, and then the server's own message goes before the general text.
    const std::vector<Case> cases{
        {AnyValue::map({{"status", "completed"}}), true, "completed", "SHARED.ACCOUNT.MIGRATION_COMPLETED", std::nullopt, true},
        {AnyValue::map({{"status", "processing"}}), true, "processing", "SHARED.ACCOUNT.MIGRATION_STARTED", std::nullopt, false},
        {AnyValue::map({}), true, "", "SHARED.ACCOUNT.MIGRATION_STARTED", std::nullopt, false},
        {AnyValue::map({{"status", 3}}), true, "", "SHARED.ACCOUNT.MIGRATION_STARTED", std::nullopt, false},
        // A failed start is never told as started.
        {AnyValue::map({{"status", "failed"}}), false, "failed", std::nullopt, "SHARED.ACCOUNT.MIGRATION_FAILED", false},
        {AnyValue::map({{"status", "failed"}, {"message", "Bron niet bereikbaar"}}), false, "failed", std::nullopt,
         "Bron niet bereikbaar", false},
    };
    for (const auto& c : cases) {
        answer("startGebruikerMigratie", c.reply);
        // A fresh model for each case, so that no status, text or migrated source of the case
        // before can make this one pass.
        auto account = model();
        const bool closes = settle(*account, [&](auto done) {
            account->startMigration("demo", {{"profiel", true}, {"chats", false}, {"bestanden", true}, {"assistenten", true}}, done);
        });
        EXPECT_EQ(closes, c.closes) << c.reply.describe();
        EXPECT_EQ(account->migrationStatus(), c.status) << c.reply.describe();
        EXPECT_EQ(account->success(), c.success) << c.reply.describe();
        EXPECT_EQ(account->error(), c.error) << c.reply.describe();
        EXPECT_EQ(account->migratedSources().contains("demo"), c.migrated) << c.reply.describe();
        EXPECT_FALSE(account->busy());
    }
    // Looks at the last call only, as each case sends the same choices. The choice that was turned
    // off is sent as false and not left out, so the server does not have to guess at it.
    ASSERT_FALSE(payloads.empty());
    EXPECT_EQ(payloads.back(), AnyValue::map({{"sourceTenant", "demo"},
                                              {"keuzes", AnyValue::map({{"profiel", true},
                                                                        {"chats", false},
                                                                        {"bestanden", true},
                                                                        {"assistenten", true}})}}));
}

TEST_F(AccountActions, TheMigrationStatusSetsTheStatusAndACompletedJobsSource)
{
    // A job marks its source only when its status is "completed" and its source is a text. The
    // third row therefore keeps the status but no source, and the fourth loses both, since the
    // number 3 is no status. A job that is not a map is treated like no job.
    const struct {
        AnyValue reply;
        std::string status;
        bool migrated;
    } cases[] = {
        {AnyValue::map({{"job", AnyValue::map({{"status", "completed"}, {"sourceTenant", "demo"}})}}), "completed", true},
        {AnyValue::map({{"job", AnyValue::map({{"status", "processing"}, {"sourceTenant", "demo"}})}}), "processing", false},
        {AnyValue::map({{"job", AnyValue::map({{"status", "completed"}, {"sourceTenant", 4}})}}), "completed", false},
        {AnyValue::map({{"job", AnyValue::map({{"status", 3}, {"sourceTenant", "demo"}})}}), "", false},
        {AnyValue::map({{"job", "completed"}}), "", false},
        {AnyValue::map({}), "", false},
    };
    for (const auto& c : cases) {
        answer("getGebruikerMigratieStatus", c.reply);
        auto account = model();
        // The read is apart from its effect: the call returns a function that is applied to a
        // model afterwards. Odd replies are no failure of the read, so this must succeed in each
        // row. The function may be empty, hence the check before it is called.
        auto refreshed = AccountModel::refreshMigrationStatus(local->functions());
        ASSERT_TRUE(refreshed) << c.reply.describe();
        if (*refreshed) (*refreshed)(*account);
        EXPECT_EQ(account->migrationStatus(), c.status) << c.reply.describe();
        EXPECT_EQ(account->migratedSources().contains("demo"), c.migrated) << c.reply.describe();
    }
    EXPECT_EQ(payloads.back(), AnyValue::map({})) << "asked with an empty payload";
    EXPECT_FALSE(AccountModel::refreshMigrationStatus(nullptr)) << "a call that cannot be made fails the read";
}

TEST_F(AccountActions, EveryCmsReadKeepsOnlyPublishedProductionEntriesOfItsSchemaAndLocale)
{
    auto database = local->firestore("school");
    // The marks that each content document carries. The query filters on these four, so a document
    // that lacks one of them would not test the filter it was meant for.
    const auto meta = [](std::string locale, std::string env, std::string schema, std::string status) {
        return AnyValue::Map{{"_fl_meta_", AnyValue::map({{"locale", std::move(locale)},
                                                          {"env", std::move(env)},
                                                          {"schema", std::move(schema)},
                                                          {"status", std::move(status)}})}};
    };
    // Every document but "kept" differs from it in exactly one mark. Each filter thus has one
    // document that only it can keep out; if a filter is dropped, the identifier in the result
    // names it.
    const std::pair<std::string, AnyValue::Map> documents[] = {
        {"kept", meta("school", "production", "scholen", "publish")},
        {"otherLocale", meta("elders", "production", "scholen", "publish")},
        {"staging", meta("school", "staging", "scholen", "publish")},
        {"otherSchema", meta("school", "production", "medewerkers", "publish")},
        {"draft", meta("school", "production", "scholen", "draft")},
    };
    for (const auto& [id, fields] : documents) ASSERT_TRUE(database->document("scholen/" + id).set(fields));
    // The one name "scholen" serves as collection and as schema, and "school" is the locale. That
    // is why "otherSchema" is left out although it lies in the same collection.
    const auto found = AccountModel::cmsQuery(database, "scholen", "school").get();
    ASSERT_TRUE(found);
    std::vector<std::string> ids;
    for (const auto& document : found->documents) ids.emplace_back(document.id());
    EXPECT_EQ(ids, std::vector<std::string>{"kept"});
}

TEST_F(AccountActions, PasswordMailsSendTheAddressAsWrittenAndReadTheReplyStrictly)
{
    struct Case {
        bool signInLink;
        Providers linked;
        AnyValue reply;
        std::optional<std::string> success;
        std::optional<std::string> error;
        bool sent;
    };
    // Only the boolean true counts as success; the text "true" does not. On failure a message in
    // the reply is shown as it is, even an empty one, and "COMMON.ERROR" appears only when there
    // is none. The last row expects no call at all, although the reply it has ready would be a
    // success.
    const std::vector<Case> cases{
        {false, {"password"}, AnyValue::map({{"success", true}}), "SHARED.ACCOUNT.PASSWORD_RESET_SENT", std::nullopt, true},
        {true, {"google.com"}, AnyValue::map({{"success", true}}), "SHARED.ACCOUNT.EMAIL_LINK_SENT", std::nullopt, true},
        {false, {"password"}, AnyValue::map({{"success", false}}), std::nullopt, "COMMON.ERROR", true},
        {false, {"password"}, AnyValue::map({{"success", "true"}, {"message", ""}}), std::nullopt, "", true},
        {false, {"password"}, AnyValue::map({{"message", "Te vaak gevraagd"}}), std::nullopt, "Te vaak gevraagd", true},
        // An account with a password needs no link: nothing is sent or said.
        {true, {"password"}, AnyValue::map({{"success", true}}), std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        payloads.clear();
        // This has to come before the answers and the model, since it replaces the engine they are
        // bound to.
        signIn(c.linked);
        answer("sendPasswordReset", c.reply);
        // Both functions get the same reply, so it is the payload, with or without the return
        // address, that shows which kind of mail was asked for.
        answer("sendSignInLink", c.reply);
        auto account = model();
        // The model has to know the linked methods before it can decide whether a link is needed,
        // and they come with the load. The assertion below makes sure that they did.
        loaded(*account);
        ASSERT_EQ(account->providers().contains("password"), c.linked.contains("password"));
        settle(*account, [&](auto done) { account->sendPasswordEmail(c.signInLink, done); });
        EXPECT_EQ(account->success(), c.success) << c.reply.describe();
        EXPECT_EQ(account->error(), c.error) << c.reply.describe();
        ASSERT_EQ(payloads.size(), c.sent ? 1U : 0U);
        if (!c.sent) continue;
        // The address keeps its capitals, and the tenant is given by its identifier
        // "school-tenant", not by its name "school". The return address belongs to the link alone
        // and is made from the web application's address.
        auto expected = AnyValue::map({{"email", "Docent@School.test"}, {"tenantId", "school-tenant"}, {"language", "de"}});
        if (c.signInLink) expected.mapValue()->emplace("returnUrl", "https://school.example/login?linkEmail=true");
        EXPECT_EQ(payloads.front(), expected);
    }
}

TEST_F(AccountActions, ASecondActionWhileOneRunsIsDroppedAndAnotherUserStopsEveryAction)
{
    answer("checkBeschikbareGebruikerMigratieBronnen", AnyValue::map({{"bronnen", AnyValue::array({})}}));
    auto account = model();
    // The second call comes before anything could run in between, so the first is still busy. It
    // is answered with false during the call itself, which is why its result is checked without
    // waiting.
    std::optional<bool> first;
    std::optional<bool> second;
    account->checkMigrationSources([&](bool ran) { first = ran; });
    account->checkMigrationSources([&](bool ran) { second = ran; });
    EXPECT_EQ(second, std::optional<bool>(false));
    ASSERT_TRUE(spinUntil([&] { return first.has_value(); }));
    EXPECT_TRUE(*first);
    // Asked with no result is not the same as not asked yet: the list is empty in both cases, and
    // only this flag tells them apart.
    EXPECT_TRUE(account->checkedSources());
    EXPECT_TRUE(account->sources().empty());

    // A load while an action runs changes nothing.
    account->checkMigrationSources();
    // The callback of a dropped load comes at once as well. Without it, a page waiting for the
    // load would wait forever.
    bool loadReturned = false;
    account->load([&] { loadReturned = true; });
    EXPECT_TRUE(loadReturned);
    EXPECT_FALSE(account->loading());
    // The running action has to end first. Otherwise the next one would be dropped for being
    // second, and the identity check would not be reached.
    ASSERT_TRUE(spinUntil([&] { return !account->busy(); }));

    // The model still holds "u1" in its context while nobody is signed in any more. Each action
    // compares the two, and so does load, which ends with the same error and still calls back.
    local->auth()->signOut();
    EXPECT_FALSE(settle(*account, [&](auto done) { account->checkMigrationSources(done); }));
    EXPECT_EQ(account->error(), std::optional<std::string>(identityChangedText));
    loaded(*account);
    EXPECT_EQ(account->error(), std::optional<std::string>(identityChangedText));
}

TEST_F(AccountActions, ABrokerTenantShowsOnlyTheMethodRememberedForThisUserAndOffersNoRemoval)
{
    // The account has both methods in the engine, so a result of only Google, or of nothing, shows
    // that the list was not taken from there.
    signIn({"password", "google.com"});
    const auto file = std::filesystem::temp_directory_path() / ("account-broker-" + std::to_string(::getpid()) + ".json");
    std::filesystem::remove(file);
    auto defaults = std::make_shared<DesktopCore::UserDefaults>(file);
    struct Case {
        const char* uid;
        Providers providers;
    };
    // The signed-in user is "u1" both times; only the owner of the stored record changes. A record
    // of "u2" gives no methods at all rather than the account's own two.
    for (const auto& c : std::vector<Case>{{"u1", {"google.com"}}, {"u2", {}}}) {
        ASSERT_TRUE(defaults->set(AccountModel::identityProviderKey,
                                  JSONValue::object({{"uid", JSONValue(c.uid)}, {"provider", JSONValue("google")}})));
        // Databases and functions are left unset here, and the load has to finish without them.
        AccountModel::Environment environment;
        environment.context.uid = "u1";
        environment.context.email = "Docent@School.test";
        environment.context.tenant.tenant = "school";
        environment.context.tenant.tenantId = "school-tenant";
        environment.context.tenant.identityBroker = true;
        environment.auth = local->auth();
        environment.defaults = defaults;
        environment.text = keyText;
        AccountModel account(std::move(environment));
        loaded(account);
        EXPECT_EQ(account.providers(), c.providers) << c.uid;
        EXPECT_FALSE(account.canUnlink("google.com"));
        // Nor may a broker account ask for a mail of its own: its methods live with the broker.
        EXPECT_FALSE(settle(account, [&](auto done) { account.sendPasswordEmail(false, done); }));
        EXPECT_EQ(account.error(), std::optional<std::string>(identityChangedText));
    }
    std::filesystem::remove(file);
}

// --- The page's reads and writes against korvane-backend, as the demo teacher ---

class AccountEndToEnd : public ::testing::Test {
protected:
    // The order is fixed: the server has to run before a client can be made for it, and the
    // session needs that client for its services before it can sign in.
    void SetUp() override
    {
        ASSERT_TRUE(served.start());
        rest = served.restClient();
        session = std::make_unique<DesktopSession>(served.sessionServices(rest, defaults.defaults()));
        ASSERT_TRUE(signInToDemoSchool(*session, "docent@demoschool.test", "demo-docent-2024"));
    }
    // When SetUp stops early there is no session yet, hence the check. A test may have signed the
    // session out already, so signing out twice has to be possible.
    void TearDown() override
    {
        if (session) finish([this](auto done) { session->signOut(done); });
    }

    // Takes the context of the session that is really signed in, so it may only be called after
    // SetUp and before a sign-out. Each call gives a model that knows nothing of the earlier ones,
    // as if the page were opened anew.
    std::unique_ptr<AccountModel> model() const
    {
        AccountModel::Environment environment;
        environment.context = *session->context();
        environment.auth = rest->auth();
        environment.databases = [rest = rest](std::optional<std::string_view> name) {
            return name ? rest->firestore(*name) : rest->firestore();
        };
        environment.functions = rest->functions("europe-west1");
        environment.defaults = defaults.defaults();
        environment.edition = DesktopBrand::school;
        environment.language = [] { return std::string("nl"); };
        environment.text = keyText;
        return std::make_unique<AccountModel>(std::move(environment));
    }
    // Reads the teacher's record from the server's own engine and not through the client under
    // test. It shows what was really stored, not what the client believes it wrote.
    CloudBackend::DocumentSnapshot profile() const
    {
        return *served.local->firestore("demoschool")->document("medewerkers/docent").get(Source::server);
    }

    // Members are destroyed from the last to the first: the session goes before the defaults and
    // the client it uses, and the server goes last. Keep this order when adding a member.
    ServedBackend served;
    std::shared_ptr<CloudBackend::RestBackend> rest;
    DefaultsFile defaults;
    std::unique_ptr<DesktopSession> session;
};

TEST_F(AccountEndToEnd, TheTeacherChoosesTheSecondLocationAndOnlyItAndOneMetaEntryAreStored)
{
    auto account = model();
    loaded(*account);
    ASSERT_EQ(account->error(), std::nullopt);
    // Sorted by title, which puts the second location first. The saved choice is thus not the
    // first entry, and a model that simply took the first would fail below.
    EXPECT_EQ(account->schools(), (std::vector<AccountModel::School>{{"bijlocatie", "Demoschool Bijlocatie - Amersfoort"},
                                                                     {"hoofdlocatie", "Demoschool Hoofdlocatie - Utrecht"}}));
    EXPECT_EQ(account->savedSchoolID(), "hoofdlocatie");
    EXPECT_EQ(account->schoolID(), "hoofdlocatie");
    // Kept to compare with after the save, so that the test does not depend on what the demo data
    // holds in the other fields.
    const auto before = profile();

    // The stored choice again sends nothing.
    ASSERT_TRUE(finish([&](auto done) { account->saveMainLocation(done); }));
    EXPECT_EQ(account->success(), std::nullopt);

    account->setSchoolID("bijlocatie");
    ASSERT_TRUE(finish([&](auto done) { account->saveMainLocation(done); }));
    EXPECT_EQ(account->error(), std::nullopt);
    EXPECT_EQ(account->success(), std::optional<std::string>("APP_MESSAGES.M_F16D47AEA4AE"));
    EXPECT_EQ(account->savedSchoolID(), "bijlocatie");

    const auto after = profile();
    const auto* stored = after.get("hoofdvestiging");
    ASSERT_TRUE(stored && stored->referenceValue());
    // The choice is stored as a reference, with database and path, and not as a text with the
    // identifier.
    EXPECT_EQ(*stored->referenceValue(), (DesktopCore::DocumentReference{"demoschool", "scholen/bijlocatie"}));
    // Everything else of the record and of its meta map is as it was.
    for (const auto* field : {"email", "alleVestigingen", "isDocent", "_fl_meta_.env", "_fl_meta_.schema", "_fl_meta_.status", "_fl_meta_.locale"})
        EXPECT_EQ(*after.get(field), *before.get(field)) << field;
    // The date is the one entry of the meta map that a save may write. Replacing the map as a
    // whole would lose the four entries compared above.
    ASSERT_NE(after.get("_fl_meta_.lastModifiedDate"), nullptr);
    EXPECT_TRUE(after.get("_fl_meta_.lastModifiedDate")->timestampValue());

    // A location outside the list is no choice: nothing is sent.
    account->setSchoolID("elders");
    ASSERT_TRUE(finish([&](auto done) { account->saveMainLocation(done); }));
    // Still the location of the save before: the unknown choice has neither replaced nor removed
    // it.
    EXPECT_EQ(profile().get("hoofdvestiging")->referenceValue()->path, "scholen/bijlocatie");
}

TEST_F(AccountEndToEnd, TheServerRefusesALocationOutsideTheListAndAnotherPersonsRecord)
{
    // The document belongs to the client and not to a user. The same object is used through the
    // whole test, and each update counts for whoever is signed in at that moment.
    const auto record = rest->firestore("demoschool")->document("medewerkers/docent");
    const auto location = [&](std::string id) {
        return AnyValue(rest->firestore("demoschool")->document("scholen/" + id).value());
    };
    // Goes to the server directly, past the model, which would not send this choice. So it is the
    // server's own refusal that is tested here.
    const auto outside = record.update({{"hoofdvestiging", location("elders")}});
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().code, CloudBackend::StatusCode::permissionDenied);
    EXPECT_TRUE(record.update({{"hoofdvestiging", location("bijlocatie")}}));
    // Other fields stay open as they were.
    EXPECT_TRUE(record.update({{"isDocent", AnyValue(true)}}));

    // A board administrator of another tenant may not either; one of this tenant may choose any location.
    ASSERT_TRUE(finish([this](auto done) { session->signOut(done); }));
    // The tenant decides in which group of accounts an address is looked up. This administrator
    // belongs to none, so the tenant has to be cleared before the sign-in and set again for the
    // accounts of the school.
    rest->auth()->setTenantID(std::nullopt);
    ASSERT_TRUE(rest->auth()->signInWithPassword("beheer@korvane.test", "demo-beheer-2024"));
    const auto elsewhere = record.update({{"hoofdvestiging", location("elders")}});
    ASSERT_FALSE(elsewhere);
    EXPECT_EQ(elsewhere.error().code, CloudBackend::StatusCode::permissionDenied);
    // Made in the engine behind the server, since no client may give itself a claim. The claim and
    // the tenant together give the right; the administrator above fails on the tenant.
    CloudBackend::NewUser board;
    board.tenantID = "demoschool-tenant";
    board.email = "tweede-bestuur@demoschool.test";
    board.password = "bestuur-2024";
    board.customClaims = {{"badmin", true}};
    ASSERT_TRUE(served.local->identity().createUser(board));
    rest->auth()->signOut();
    rest->auth()->setTenantID("demoschool-tenant");
    ASSERT_TRUE(rest->auth()->signInWithPassword("tweede-bestuur@demoschool.test", "bestuur-2024"));
    EXPECT_TRUE(record.update({{"hoofdvestiging", location("hoofdlocatie")}}));
    // The order of these two writes matters: it leaves the second location stored. The pupil then
    // tries the first one, so a write that slipped through would show in the last line of the
    // test.
    EXPECT_TRUE(record.update({{"hoofdvestiging", location("bijlocatie")}}));
    rest->auth()->signOut();

    // The pupil may not move the teacher.
    rest->auth()->setTenantID("demoschool-tenant");
    ASSERT_TRUE(rest->auth()->signInWithPassword("leerling@demoschool.test", "demo-leerling-2024"));
    const auto foreign = record.update({{"hoofdvestiging", location("hoofdlocatie")}});
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().code, CloudBackend::StatusCode::permissionDenied);
    EXPECT_EQ(profile().get("hoofdvestiging")->referenceValue()->path, "scholen/bijlocatie");
}

TEST_F(AccountEndToEnd, UnlinkingGoogleLeavesThePasswordWhichCannotBeRemoved)
{
    auto account = model();
    loaded(*account);
    EXPECT_EQ(account->providers(), (Providers{"google.com", "password"}));
    EXPECT_TRUE(account->canUnlink("google.com"));
    EXPECT_FALSE(account->canUnlink("password"));
    EXPECT_TRUE(settle(*account, [&](auto done) { account->unlink("google.com", done); }));
    EXPECT_EQ(account->error(), std::nullopt);
    // The list follows the removal at once, without a new load. With one method left, the rule of
    // the last method applies to what remains.
    EXPECT_EQ(account->providers(), (Providers{"password"}));
    EXPECT_FALSE(account->canUnlink("google.com"));
    EXPECT_FALSE(account->canUnlink("password"));
    // Asked anyway, the password is refused before anything is sent.
    EXPECT_FALSE(settle(*account, [&](auto done) { account->unlink("password", done); }));
    EXPECT_EQ(account->error(), std::optional<std::string>(identityChangedText));
    // Asks the server again, so the refused removal is checked in the account itself and not only
    // in the model.
    EXPECT_EQ(rest->auth()->reload()->providerIDs, std::vector<std::string>{"password"});
}

TEST_F(AccountEndToEnd, TheResetMailIsRecordedAndTheLinkIsNotSentToAnAccountWithAPassword)
{
    auto account = model();
    loaded(*account);
    EXPECT_TRUE(settle(*account, [&](auto done) { account->sendPasswordEmail(false, done); }));
    EXPECT_EQ(account->success(), std::optional<std::string>("SHARED.ACCOUNT.PASSWORD_RESET_SENT"));
    // The link that is not needed counts as done, not as failed: the callback gets true. The text
    // of the first mail is cleared all the same, so it cannot be taken for a word about the link.
    EXPECT_TRUE(settle(*account, [&](auto done) { account->sendPasswordEmail(true, done); }));
    EXPECT_EQ(account->success(), std::nullopt);

    const auto mails = served.local->firestore()->collection(CloudBackend::mailRequestsCollection).get();
    ASSERT_TRUE(mails);
    // One request for two actions: the second has left nothing behind.
    ASSERT_EQ(mails->size(), 1U);
    const auto& mail = mails->documents.front();
    EXPECT_EQ(*mail.get("soort")->stringValue(), "passwordReset");
    EXPECT_EQ(*mail.get("email")->stringValue(), "docent@demoschool.test");
    EXPECT_EQ(*mail.get("tenantId")->stringValue(), "demoschool-tenant");
    EXPECT_EQ(*mail.get("language")->stringValue(), "nl");
}

TEST_F(AccountEndToEnd, TheDemoMigrationCopiesChatsFilesAndTheAssistantAndIsRememberedAsDone)
{
    auto account = model();
    loaded(*account);
    ASSERT_TRUE(account->showsMigration());
    EXPECT_TRUE(account->migratedSources().empty());
    EXPECT_TRUE(settle(*account, [&](auto done) { account->checkMigrationSources(done); }));
    ASSERT_EQ(account->sources().size(), 1U);
    // Wrapped as a value so that its fields can be read by name with the index operator.
    const AnyValue source(account->sources().front());
    EXPECT_EQ(*source["tenant"]->stringValue(), "demo");
    // These counts are what the page promises before the start. The copy is held to them below:
    // three chats, two files and one assistant.
    EXPECT_EQ(source["aantalChats"]->intValue(), 3);
    EXPECT_EQ(source["aantalBestanden"]->intValue(), 2);
    EXPECT_EQ(source["aantalAssistenten"]->intValue(), 1);

    // The seed gives the teacher records of their own: what the migration adds is counted.
    const auto school = served.local->firestore("demoschool");
    // Counts the teacher's own records in the school's database by their maker. The files are kept
    // in the default database and found by their owner, so they need a query of their own.
    const auto mine = [&](std::string_view collection) {
        return school->collection(collection).where("_fl_meta_.createdBy", CloudBackend::FilterOperator::equal, "demo-docent").get()->size();
    };
    const auto ownFiles = [&] {
        return served.local->firestore()->collection("bestanden").where("ownerUid", CloudBackend::FilterOperator::equal, "demo-docent").get();
    };
    const auto chatsBefore = mine("chats"), messagesBefore = mine("chatberichten"), assistantsBefore = mine("assistenten");
    std::set<std::string> filesBefore;
    // The result gets a name before the loop over its documents. Looping over a member of the
    // temporary result could leave the loop with a list that is already gone.
    const auto before = ownFiles();
    // Identifiers and not a count, because the new files themselves are needed afterwards to look
    // for their contents.
    for (const auto& file : before->documents) filesBefore.insert(std::string(file.id()));

    std::map<std::string, bool> everything{{"profiel", true}, {"chats", true}, {"bestanden", true}, {"assistenten", true}};
    EXPECT_TRUE(settle(*account, [&](auto done) { account->startMigration("demo", everything, done); }));
    EXPECT_EQ(account->error(), std::nullopt);
    EXPECT_EQ(account->success(), std::optional<std::string>("SHARED.ACCOUNT.MIGRATION_COMPLETED"));
    EXPECT_EQ(account->migrationStatus(), "completed");

    EXPECT_EQ(mine("chats") - chatsBefore, 3U);
    EXPECT_EQ(mine("chatberichten") - messagesBefore, 4U);
    EXPECT_EQ(mine("assistenten") - assistantsBefore, 1U);
    std::vector<CloudBackend::DocumentSnapshot> files;
    const auto after = ownFiles();
    for (const auto& file : after->documents)
        if (!filesBefore.contains(std::string(file.id()))) files.push_back(file);
    ASSERT_EQ(files.size(), 2U);
    for (const auto& file : files) {
        // Folder and file name are stored apart and joined with nothing between them. The result
        // has to lie in the teacher's own folder of this school, and the download shows that the
        // contents were copied along with the record.
        const auto object = *file.get("storagePath")->stringValue() + *file.get("file")->stringValue();
        EXPECT_TRUE(object.starts_with("tenantDocs/demoschool/userDocs/demo-docent/files/")) << object;
        const auto bytes = served.local->storage()->download(object, 1 << 20, {});
        ASSERT_TRUE(bytes) << object;
        EXPECT_FALSE(bytes->empty());
    }
    const auto stored = served.local->firestore()->document("accounts/demo-docent").get();
    const auto* sources = stored->get("migratieBronnen");
    // The size is checked before the first entry is read, and it also shows that one migration is
    // noted once.
    ASSERT_TRUE(sources && sources->arrayValue() && sources->arrayValue()->size() == 1);
    EXPECT_EQ(*(*sources->arrayValue())[0]["sourceTenant"]->stringValue(), "demo");
    EXPECT_EQ(*stored->get("functie")->stringValue(), "Docent aardrijkskunde");

    // A later page reads both the account's list and the job.
    auto later = model();
    loaded(*later);
    EXPECT_EQ(later->migratedSources(), (std::set<std::string>{"demo"}));
    EXPECT_EQ(later->migrationStatus(), "completed");
}

TEST_F(AccountEndToEnd, AStartOfASourceTheUserDoesNotHaveShowsTheServersError)
{
    auto account = model();
    loaded(*account);
    // "tovin" is a platform that the model knows, but the check in the test before finds only
    // "demo" for this teacher. The start is therefore sent, and it is the server that refuses.
    EXPECT_FALSE(settle(*account, [&](auto done) {
        account->startMigration("tovin", {{"profiel", true}, {"chats", true}, {"bestanden", true}, {"assistenten", true}}, done);
    }));
    // The server's sentence reaches the page as it is. Other texts in these tests are keys, so
    // this one cannot come from the model's own table.
    EXPECT_EQ(account->error(), std::optional<std::string>("no account of this platform holds your e-mail address"));
    EXPECT_EQ(account->success(), std::nullopt);
    EXPECT_TRUE(account->migratedSources().empty());
}

TEST_F(AccountEndToEnd, AProfileWithoutAMainLocationOffersAnEmptyChoiceAndWritesNothing)
{
    // A location list that also names documents of other collections offers only the schools.
    const auto school = served.local->firestore("demoschool");
    // Four entries go into the list: two schools, a reference to a pupil and a plain text with the
    // path of a school. Only the references into "scholen" count, so two remain. The main location
    // is deleted, not emptied, so the field is truly absent.
    ASSERT_TRUE(school->document("medewerkers/docent").update(
        {{"hoofdvestiging", CloudBackend::FieldValue::deleteField()},
         {"alleVestigingen", AnyValue::array({AnyValue(school->document("scholen/hoofdlocatie").value()),
                                              AnyValue(school->document("scholen/bijlocatie").value()),
                                              AnyValue(school->document("leerlingen/leerling").value()), AnyValue("scholen/elders")})}}));
    auto account = model();
    loaded(*account);
    EXPECT_EQ(account->error(), std::nullopt);
    EXPECT_EQ(account->schoolID(), "");
    EXPECT_EQ(account->savedSchoolID(), "");
    EXPECT_EQ(account->schools().size(), 2U);
    // The empty choice equals the empty saved one, so there is nothing to save. The field must
    // still be missing afterwards, and not be there with an empty value.
    ASSERT_TRUE(finish([&](auto done) { account->saveMainLocation(done); }));
    EXPECT_EQ(profile().get("hoofdvestiging"), nullptr);
    EXPECT_EQ(account->success(), std::nullopt);
}

} // namespace
} // namespace Korvane

int main(int argc, char** argv)
{
    // The application object has to exist before the first test and until the last one ends, since
    // the waiting for callbacks needs Qt's event loop.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
