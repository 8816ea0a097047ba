// The desktop session's own rules over the embedded engine, with the engine's clock in the test's hand.

#include "Korvane/Backend/FunctionGroupTenant.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Session/DesktopSession.h"
#include "Korvane/Session/SessionFixture.h"

#include "support/ManualClock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using namespace SessionTesting;
using CloudBackend::Service;
using DesktopCore::AnyValue;
using Phase = DesktopSession::Phase;
using RoleView = SignedInContext::RoleView;

// Calls the static failureMessage() without a session. Each row pairs a failure with a message the
// caller may have been given, and the rows show when that message wins: callable(5) returns
// "gegeven" as it is, while a browser failure or auth(17009) returns its own sentence with the
// same message given.
TEST(FailureMessageTest, TheFirstMatchingRowChoosesTheSentence)
{
    // Read from the catalogue, so a new wording there does not break the rows that use it. The
    // sentences written out in the table do pin the Dutch text.
    const std::string expired = L10n::shared().text("LOGIN.DESKTOP.ERRORS.EXPIRED");
    const std::string secondFactor = L10n::shared().text("NATIVE.LOGIN.SECOND_FACTOR_BROWSER");
    // The two helpers differ in their domain alone. Their own text "x" must not reach the user:
    // callable(13) with no given message has to give the expired sentence, not "x".
    const auto callable = [](std::int64_t code) { return ErrorInfo{std::string(ErrorDomain::functions), code, "x"}; };
    const auto auth = [](std::int64_t code) { return ErrorInfo{std::string(ErrorDomain::auth), code, "x"}; };
    const struct {
        const char* what;
        DesktopSession::Failure error;
        std::optional<std::string> given;
        NativeBrand edition;
        std::string expected;
    } cases[] = {
        {"a browser failure ignores the given message", BrowserLoginServer::Failure::invalidOrigin, "gegeven",
         NativeBrand::school, "Ongeldig webadres voor inloggen via de browser."},
        {"a browser that cannot be opened ends the attempt as expired", BrowserLoginServer::Failure::browserFailed, std::nullopt,
         NativeBrand::school, expired},
        {"the listener failure is the expired text", BrowserLoginServer::Failure::listenerFailed, std::nullopt,
         NativeBrand::school, expired},
        {"a callable error shows the given message", callable(5), "gegeven", NativeBrand::school, "gegeven"},
        {"a callable error without one: expired", callable(13), std::nullopt, NativeBrand::school, expired},
        {"another authentication code ignores the given message", auth(17009), "gegeven", NativeBrand::school,
         "Het e-mailadres of wachtwoord is onjuist."},
        {"an unlisted authentication code", auth(17007), std::nullopt, NativeBrand::school,
         "Inloggen is niet gelukt. Probeer opnieuw of neem contact op met je beheerder."},
        {"no connection", ErrorInfo{std::string(ErrorDomain::network), 17004, ""}, std::nullopt, NativeBrand::school,
         "Geen verbinding. Controleer je internetverbinding en probeer opnieuw."},
        {"a missing profile outside the education edition", AccountLoadFailure::profileMissing, "gegeven",
         NativeBrand::corporate, "Je organisatiegegevens konden niet worden geladen. Neem contact op met je beheerder."},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports all the failing rows; c.what
    // tells them apart.
    for (const auto& c : cases)
        EXPECT_EQ(DesktopSession::failureMessage(c.error, c.given, c.edition), c.expected) << c.what;

    // The second factor names the browser button in its sentence.
    const auto message = DesktopSession::failureMessage(auth(17078), "gegeven", NativeBrand::school);
    // These three checks belong together: the button's label is in the sentence, the placeholder
    // is gone, and the catalogue's own text still has the placeholder. Without the last, the
    // second would also pass for a text that had nothing to replace.
    EXPECT_NE(message.find(L10n::shared().text("LOGIN.DESKTOP.LOGIN_WITH_BROWSER")), std::string::npos) << message;
    EXPECT_EQ(message.find("{{button}}"), std::string::npos) << message;
    EXPECT_NE(secondFactor.find("{{button}}"), std::string::npos) << "the catalogue's text has the placeholder";
}

// The embedded engine seeded with the demo seed, its tenant list served over HTTP, and a session
// on the engine's own client.
class DesktopSessionTest : public ::testing::Test {
protected:
    // The order matters: the options take the clock before the engine opens, the seed and the
    // sign-in functions go in before the server starts, and the list's URL can be built only from
    // the base of a running server. A failed ASSERT here skips the test body, but TearDown still
    // runs.
    void SetUp() override
    {
        CloudBackend::LocalBackendOptions options;
        // The engine, the login codes and the session share this one clock, so a single advance()
        // ages a token equally for the side that issued it and the side that judges it.
        options.clock = clock;
        auto opened = CloudBackend::LocalBackend::open(options);
        ASSERT_TRUE(opened.has_value());
        local = *opened;
        ASSERT_TRUE(CloudBackend::applySeedFile(*local, demoSeed()).has_value());
        CloudBackend::registerSignInFunctions(local, std::make_shared<CloudBackend::DesktopLoginCodes>(clock), false);
        auto started = CloudBackend::BackendServer::start(local);
        ASSERT_TRUE(started.has_value());
        server = std::move(*started);
        tenantListURL = server->functionsBase() + "/korvane-local/europe-west1/listPublicLoginTenants?env=production";
    }
    void TearDown() override
    {
        // Null when SetUp failed or the test made no session. The sign-out has to end while the
        // engine and the server still exist, and before the session is destroyed.
        if (session) finish([this](auto done) { session->signOut(done); });
        session.reset();
        // The current account is static state that outlives the fixture; left set, it would show
        // up in the next test.
        CurrentAccount::clear();
    }

    // Replaces the fixture's session, so a reference returned by an earlier call is invalid
    // afterwards. The new session is not started: the caller calls start(), or loadTenants() when
    // the list is all it needs. `listURL` takes the place of the served list, for instance to
    // point at a port where nothing answers.
    DesktopSession& makeSession(std::optional<std::string> listURL = std::nullopt)
    {
        DesktopSession::Services services;
        services.auth = local->auth();
        // Keeps its own shared pointer to the engine instead of the fixture's `this`. A call
        // without a name gives the default database.
        services.databases = [local = local](std::optional<std::string> name) {
            return name ? local->firestore(*name) : local->firestore();
        };
        services.functions = local->functions("europe-west1");
        services.http = std::make_shared<DesktopCore::HttpClient>();
        services.defaults = defaults.defaults();
        services.clock = clock;
        // Reports success without opening a browser on the machine that runs the tests.
        services.openBrowser = [](const QUrl&) { return true; };
        services.tenantListURL = listURL.value_or(tenantListURL);
        services.webOrigin = "https://korvane-local.web.app";
        services.edition = NativeBrand::school;
        // Signs the earlier session out at the shared authentication service, which also drops the
        // user a new session would restore. A test that wants that user kept resets `session`
        // itself before calling this; a test that signs a user in by hand does so after this call,
        // or while there is no session yet.
        if (session) finish([this](auto done) { session->signOut(done); });
        session = std::make_unique<DesktopSession>(std::move(services));
        return *session;
    }
    // A failed ASSERT in a helper returns from the helper, not from the test, so the tests check
    // the phase themselves after this. The same holds for password().
    void start() { ASSERT_TRUE(finish([this](auto done) { session->start(done); })); }
    // Looks the tenant up in the session's loaded list, so the tenants must have been loaded
    // first. Waits for the sign-in to end, not for it to succeed: a refused account also
    // completes, and the caller reads the outcome from phase().
    void password(const std::string& email, const std::string& secret, const std::string& tenantKey)
    {
        LoginTenant chosen;
        for (const auto& entry : session->tenants())
            if (entry.tenant == tenantKey) chosen = entry;
        // A key that is not in the list leaves `chosen` empty; stopping here names the key rather
        // than signing in to a blank tenant.
        ASSERT_FALSE(chosen.tenant.empty()) << tenantKey;
        ASSERT_TRUE(finish([&](auto done) { session->signInWithPassword(email, secret, chosen, done); }));
    }
    // The address and the password both follow from the uid, so a test can rebuild them at
    // sign-in. The address has the demo school's domain even for a user of another tenant or of
    // none; `tenantID` alone decides where the user belongs.
    void addUser(const std::string& uid, std::optional<std::string> tenantID, Record claims)
    {
        CloudBackend::NewUser user;
        user.uid = uid;
        user.tenantID = std::move(tenantID);
        user.email = uid + "@demoschool.test";
        user.password = "geheim-" + uid;
        user.customClaims = std::move(claims);
        ASSERT_TRUE(local->identity().createUser(user).has_value());
    }
    // Puts these entries, in this order, in place of the seed's list. Call it before the session
    // loads its tenants.
    void publishTenants(DesktopCore::AnyValue::Array entries)
    {
        CloudBackend::registerPublicTenantList(local->functionRegistry(), std::move(entries));
    }
    static AnyValue entry(std::string tenant, std::string tenantID, std::string titel)
    {
        return AnyValue::map({{"tenant", AnyValue(std::move(tenant))}, {"tenantId", AnyValue(std::move(tenantID))},
                              {"titel", AnyValue(std::move(titel))}});
    }
    // Seconds, from the token's "iat" claim. Needs a context, so assert the signed-in phase first.
    std::int64_t issuedAt() const { return *session->context()->claims.at("iat").intValue(); }

    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
    std::shared_ptr<CloudBackend::LocalBackend> local;
    // Declared after `local`, so it is destroyed before the fixture lets go of the engine it
    // serves.
    std::unique_ptr<CloudBackend::BackendServer> server;
    std::string tenantListURL;
    // Shared by the sessions a test makes one after another: what one stores, the next one finds.
    // That is how a later session comes to have the stored tenant list.
    DefaultsFile defaults;
    std::unique_ptr<DesktopSession> session;
};

// The three stages share one defaults file and depend on their order: the first needs it empty,
// the second fills it, and the third reads what the second stored.
TEST_F(DesktopSessionTest, TheTenantListFallsBackToItsStoredCopy)
{
    // First run without a network: nothing stored, nothing known.
    auto& offline = makeSession("http://127.0.0.1:1/listPublicLoginTenants?env=production");
    // The load fails, yet the callback still comes; tenantsFailed() carries the outcome.
    ASSERT_TRUE(finish([&](auto done) { offline.loadTenants(done); }));
    EXPECT_TRUE(offline.tenants().empty());
    EXPECT_TRUE(offline.tenantsFailed());

    // Online: the backend's order, stored for later; a second equal load notifies nobody.
    auto& online = makeSession();
    // Attached before the first load, so that load's change is the one counted; the second load
    // brings the same entries and adds nothing.
    QSignalSpy changes(&online, &DesktopSession::tenantsChanged);
    ASSERT_TRUE(finish([&](auto done) { online.loadTenants(done); }));
    ASSERT_TRUE(finish([&](auto done) { online.loadTenants(done); }));
    EXPECT_EQ(changes.count(), 1);
    ASSERT_EQ(online.tenants().size(), 2u);
    EXPECT_EQ(online.tenants()[0].tenant, "demoschool");
    EXPECT_FALSE(online.tenantsFailed());
    EXPECT_TRUE(defaults.defaults()->string("native.loginTenants").has_value());

    // A later run without a network, and an answer without "tenants": the stored copy.
    for (const auto& url : {std::string("http://127.0.0.1:1/x"),
                            server->functionsBase() + "/korvane-local/europe-west1/notTheList"}) {
        // Answers successfully but with {"other": 1}, so the second URL tests a reachable server
        // whose answer is no list, next to the first URL's refused connection. It is registered in
        // both rounds, though the first does not call it.
        local->functionRegistry().registerFunction(
            "notTheList",
            [](const AnyValue&, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
                -> std::expected<AnyValue, CloudBackend::BackendError> { return AnyValue::map({{"other", AnyValue(1)}}); },
            true);
        auto& later = makeSession(url);
        ASSERT_TRUE(finish([&](auto done) { later.loadTenants(done); }));
        EXPECT_EQ(later.tenants().size(), 2u) << url;
        // The same unreachable server set tenantsFailed() in the first stage. The difference is
        // the stored copy: a load that can fall back on it does not count as failed.
        EXPECT_FALSE(later.tenantsFailed()) << url;
    }
}

TEST_F(DesktopSessionTest, TheTenantChoiceLeavesOutTheAdministrationAndOrdersTitlesNaturally)
{
    // Five entries, deliberately out of order. "admin" and "default" drop out, and three titles
    // remain. Comparing plain characters would put "School 10" before "school 2", as a capital
    // sorts before a small letter and 1 before 2; the expected order ignores case and reads the
    // digits as numbers.
    publishTenants({entry("b10", "t-b10", "School 10"), entry("admin", "t-admin", "Admin Omgeving"),
                    entry("b2", "t-b2", "school 2"), entry("default", "default", "Beheer"),
                    entry("a", "t-a", "Atheneum")});
    auto& chooser = makeSession();
    ASSERT_TRUE(finish([&](auto done) { chooser.loadTenants(done); }));
    std::vector<std::string> titles;
    for (const auto& tenant : chooser.loginTenants()) titles.push_back(tenant.titel);
    EXPECT_EQ(titles, (std::vector<std::string>{"Atheneum", "school 2", "School 10"}));
    ASSERT_TRUE(chooser.adminTenant().has_value());
    // Both "admin" and "default" are left out of the choice, and "admin" comes earlier in the
    // published list.
    EXPECT_EQ(chooser.adminTenant()->tenant, "admin") << "the first in the backend's order";
}

TEST_F(DesktopSessionTest, ARestoredTokenIsRefreshedOnlyWhenOlderThanTenMinutes)
{
    // Signs in at the authentication service directly, before there is a session, so that start()
    // finds a user to restore. The tenant has to be set before the sign-in.
    const auto auth = local->auth();
    auth->setTenantID("demoschool-tenant");
    ASSERT_TRUE(auth->signInWithPassword("docent@demoschool.test", "demo-docent-2024").has_value());
    const auto original = std::chrono::duration_cast<std::chrono::seconds>(auth->idToken()->issuedAt.time_since_epoch()).count();

    // Tests the limit from both sides. With a token issued at T, the first start comes at T+600
    // and keeps it; the next comes at T+601, where the age exceeds 600 seconds, and the new token
    // carries T+601.
    clock->advance(std::chrono::seconds(600));
    makeSession();
    start();
    ASSERT_EQ(session->phase(), Phase::signedIn) << session->errorMessage().value_or("");
    EXPECT_EQ(issuedAt(), original) << "exactly 600 seconds: the token as it is";

    clock->advance(std::chrono::seconds(1));
    // Dropped without a sign-out on purpose: makeSession() would sign an existing session out, and
    // the second start would have no user to restore.
    session.reset();
    makeSession();
    start();
    ASSERT_EQ(session->phase(), Phase::signedIn);
    EXPECT_EQ(issuedAt(), original + 601) << "601 seconds: a refreshed token";
}

TEST_F(DesktopSessionTest, ARestoredUserWithoutTenantBelongsToTheDefaultEntry)
{
    // No tenant is set on the service before this sign-in, so the restored user has none and the
    // session must choose the "default" entry itself.
    ASSERT_TRUE(local->auth()->signInWithPassword("beheer@korvane.test", "demo-beheer-2024").has_value());
    makeSession();
    start();
    ASSERT_EQ(session->phase(), Phase::signedIn) << session->errorMessage().value_or("");
    EXPECT_EQ(session->context()->tenant.tenant, "default");
    EXPECT_EQ(FunctionGroupTenant::current(), "default");
}

TEST_F(DesktopSessionTest, AccountLookupOutcomesDecideThePhase)
{
    // Each of the four users lacks one thing: a role claim, an account document, a person behind
    // the account's address, or a tenant that is in the list. The lookup so stops at a different
    // step for each.
    addUser("zonder-rollen", "demoschool-tenant", {});
    addUser("zonder-account", "demoschool-tenant", {{"medewerker", AnyValue(true)}});
    addUser("zonder-persoon", "demoschool-tenant", {{"medewerker", AnyValue(true)}});
    ASSERT_TRUE(local->firestore()->document("accounts/zonder-persoon").set({{"email", AnyValue("niemand@demoschool.test")}}));
    addUser("elders", "onbekende-tenant", {{"medewerker", AnyValue(true)}});
    makeSession();
    start();

    // No role: the account check, with a context, but no usage session and no registration.
    password("zonder-rollen@demoschool.test", "geheim-zonder-rollen", "demoschool");
    ASSERT_EQ(session->phase(), Phase::accountCheck) << session->errorMessage().value_or("");
    ASSERT_TRUE(session->context().has_value());
    EXPECT_TRUE(session->context()->identity.requiresAccountCheck);
    EXPECT_FALSE(session->sessions().lifecycle().entry.has_value());
    // Gives queued work 20 turns of the event loop, of at most 5 ms each, before the check that no
    // usage document exists. Without them the check could pass merely because a write was still
    // waiting.
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(local->firestore()->document("desktopGebruik/zonder-rollen").get()->exists());
    ASSERT_TRUE(finish([&](auto done) { session->signOut(done); }));

    // Missing data signs the user out of the authentication service and says what is missing.
    const struct {
        std::string uid;
        std::string sentence;
    } missing[] = {
        {"zonder-account", "Er is geen account gevonden. Neem contact op met je beheerder."},
        {"zonder-persoon", "Je schoolgegevens konden niet worden geladen. Neem contact op met je beheerder."},
    };
    for (const auto& c : missing) {
        password(c.uid + "@demoschool.test", "geheim-" + c.uid, "demoschool");
        EXPECT_EQ(session->phase(), Phase::signedOut) << c.uid;
        EXPECT_EQ(session->errorMessage(), c.sentence) << c.uid;
        // Here the session also signs the user out of the service; fail() called on its own leaves
        // that user signed in, as the last test shows.
        EXPECT_FALSE(local->auth()->currentUser().has_value()) << c.uid;
        EXPECT_FALSE(CurrentAccount::get().has_value()) << c.uid;
    }

    // A restored user whose tenant is in no list, even after loading it again.
    makeSession();
    // Has to come after makeSession(), whose sign-out of the previous session clears both the user
    // and the tenant at the service, and before start(), which restores this user.
    local->auth()->setTenantID("onbekende-tenant");
    ASSERT_TRUE(local->auth()->signInWithPassword("elders@demoschool.test", "geheim-elders").has_value());
    start();
    EXPECT_EQ(session->phase(), Phase::signedOut);
    EXPECT_EQ(session->errorMessage(), "Je omgeving is niet beschikbaar. Neem contact op met je beheerder.");
    EXPECT_FALSE(local->auth()->currentUser().has_value());
}

TEST_F(DesktopSessionTest, TheRoleViewTogglesAndRespectsTheRealClaims)
{
    // Holds the admin claim alone. The account document lets the sign-in succeed, so the refusal
    // further on comes from the claims and not from missing data.
    addUser("alleen-admin", std::nullopt, {{"admin", AnyValue(true)}});
    ASSERT_TRUE(local->firestore()->document("accounts/alleen-admin").set({{"email", AnyValue("a@b.nl")}}));
    makeSession();
    start();
    password("beheer@korvane.test", "demo-beheer-2024", "default");
    ASSERT_EQ(session->phase(), Phase::signedIn) << session->errorMessage().value_or("");
    // Attached after the sign-in, so the counts cover the role view alone: on, off and on again
    // make three context changes, and the phase stays as it was.
    QSignalSpy contexts(session.get(), &DesktopSession::contextChanged);
    QSignalSpy phases(session.get(), &DesktopSession::phaseChanged);

    session->setViewAs(RoleView::medewerker);
    EXPECT_EQ(session->context()->viewAs, RoleView::medewerker);
    // While a view is active, roles() gives the viewed role in place of the account's own.
    EXPECT_EQ(session->context()->roles(), (std::vector<std::string>{"medewerker"}));
    session->setViewAs(RoleView::medewerker);
    EXPECT_EQ(session->context()->viewAs, RoleView::none) << "choosing the active view again switches it off";
    session->setViewAs(RoleView::schoolAdmin);
    EXPECT_EQ(session->context()->viewAs, RoleView::schoolAdmin);
    EXPECT_EQ(contexts.count(), 3) << "every write of the context notifies";
    EXPECT_EQ(phases.count(), 0);
    EXPECT_EQ(FunctionGroupTenant::current(), "default");

    ASSERT_TRUE(finish([&](auto done) { session->signOut(done); }));
    password("alleen-admin@demoschool.test", "geheim-alleen-admin", "default");
    ASSERT_EQ(session->phase(), Phase::signedIn) << session->errorMessage().value_or("");
    // A refused view raises no error; the view simply stays at none.
    session->setViewAs(RoleView::schoolAdmin);
    EXPECT_EQ(session->context()->viewAs, RoleView::none) << "admin alone may not view as school administrator";
}

TEST_F(DesktopSessionTest, ASchoolSwitchNeedsAnotherKnownSchoolAndAPerson)
{
    makeSession();
    start();
    password("docent@demoschool.test", "demo-docent-2024", "demoschool");
    ASSERT_EQ(session->phase(), Phase::signedIn) << session->errorMessage().value_or("");
    const std::string key = "school-context:production:demoschool:docent";
    // Set after the sign-in as a tripwire: if a refused switch wrote to this key, the marker would
    // be gone.
    ASSERT_TRUE(defaults.defaults()->set(key, DesktopCore::JSONValue("marker")));
    QSignalSpy contexts(session.get(), &DesktopSession::contextChanged);
    for (const std::string school : {"hoofdlocatie", "elders"}) {
        // A refused switch still calls back, so finish() succeeds here too; the marker and the
        // contexts count show that nothing happened.
        ASSERT_TRUE(finish([&](auto done) { session->switchSchool(school, done); }));
        EXPECT_EQ(defaults.defaults()->string(key), "marker") << school;
    }
    // Checked before the accepted switch below, which does change the context.
    EXPECT_EQ(contexts.count(), 0);
    ASSERT_TRUE(finish([&](auto done) { session->switchSchool("bijlocatie", done); }));
    EXPECT_EQ(session->context()->session.schoolID, "bijlocatie");
    EXPECT_EQ(session->context()->viewAs, RoleView::none);
}

// The reset mail is asked for in the interface's language as decided at start: a stored code the
// interface does not speak sends Dutch, not the stored text.
TEST_F(DesktopSessionTest, APasswordResetAsksForTheInterfacesLanguage)
{
    // The registered function holds a reference to this local list, so a reset must be answered
    // before the test ends; the wait after each request sees to that.
    std::vector<std::string> sent;
    local->functionRegistry().registerFunction(
        "sendPasswordReset",
        [&sent](const AnyValue& payload, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
            -> std::expected<AnyValue, CloudBackend::BackendError> {
            const auto* language = payload["language"];
            // A missing language is recorded as an empty text, which then fails the comparison
            // instead of dereferencing null.
            sent.push_back(language && language->stringValue() ? *language->stringValue() : "");
            return AnyValue::map({{"success", AnyValue(true)}});
        },
        true);
    // Filled in by hand, because this session is not started and has no tenant list to choose
    // from.
    LoginTenant school;
    school.tenant = "demoschool";
    school.tenantId = "tid-demoschool";
    school.titel = "Demoschool";
    const struct {
        const char* stored;
        const char* language;
    } cases[] = {{"de", "de"}, {"EN", "nl"}, {"xx", "nl"}};
    // "de" is used as stored. "EN" gives "nl", as codes are compared with their case, and so does
    // the unknown "xx".
    for (const auto& test : cases) {
        SCOPED_TRACE(test.stored);
        // Stored before makeSession(), since the session settles its language when it is made and
        // start() is not called here.
        ASSERT_TRUE(defaults.defaults()->set("native.language", DesktopCore::JSONValue(test.stored)));
        makeSession();
        std::optional<bool> confirmed;
        session->sendPasswordReset("docent@demoschool.test", school, [&](bool ok) { confirmed = ok; });
        // The optional keeps "no answer yet" apart from an answer of false.
        ASSERT_TRUE(spinUntil([&] { return confirmed.has_value(); }));
        EXPECT_TRUE(*confirmed);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), test.language);
    }
}

// The address is trimmed of every white space and line break at its ends before the sign-in and the reset:
// a no-break space copied from a page, an ideographic space of an input method, a line separator.
TEST_F(DesktopSessionTest, TheAddressLosesItsWhiteSpaceAtBothEndsBeforeEveryUse)
{
    // The no-break space stands outermost at the front, so a trim that knows ASCII white space
    // alone would stop there at once and leave the tab and the space behind it as well.
    const std::string padded = "\u00a0\t docent@demoschool.test\u3000\u2028\n";
    std::vector<std::string> sent;
    local->functionRegistry().registerFunction(
        "sendPasswordReset",
        [&sent](const AnyValue& payload, const CloudBackend::CallContext&,
                const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
            const auto* email = payload["email"];
            sent.push_back(email && email->stringValue() ? *email->stringValue() : "");
            return AnyValue::map({{"success", AnyValue(true)}});
        },
        true);
    makeSession();
    start();
    password(padded, "demo-docent-2024", "demoschool");
    ASSERT_EQ(session->phase(), Phase::signedIn) << session->errorMessage().value_or("");
    EXPECT_EQ(session->context()->email, "docent@demoschool.test");

    LoginTenant school;
    school.tenant = "demoschool";
    school.tenantId = "tid-demoschool";
    std::optional<bool> confirmed;
    session->sendPasswordReset(padded, school, [&](bool ok) { confirmed = ok; });
    ASSERT_TRUE(spinUntil([&] { return confirmed.has_value(); }));
    // Compares the whole list, so it also shows that the request was sent exactly once.
    EXPECT_EQ(sent, (std::vector<std::string>{"docent@demoschool.test"}));
}

TEST_F(DesktopSessionTest, FailAndSignOutClearWhatTheyOwn)
{
    makeSession();
    start();
    QSignalSpy phases(session.get(), &DesktopSession::phaseChanged);
    // Already signed out: only the message changes.
    session->fail(ErrorInfo{std::string(ErrorDomain::auth), 17005, ""});
    EXPECT_EQ(session->errorMessage(), "Dit account is uitgeschakeld. Neem contact op met je beheerder.");
    // The phase was signed out already, so fail() has no change of phase to report.
    EXPECT_EQ(phases.count(), 0);

    // Signed in: fail clears the context and the current account but keeps the user signed in
    // at the authentication service.
    password("docent@demoschool.test", "demo-docent-2024", "demoschool");
    ASSERT_EQ(session->phase(), Phase::signedIn);
    // A successful sign-in clears the message the earlier failure left.
    EXPECT_EQ(session->errorMessage(), std::nullopt);
    // This failure maps to the expired sentence, which is the message the sign-out below must
    // leave in place.
    session->fail(BrowserLoginServer::Failure::browserFailed);
    EXPECT_EQ(session->phase(), Phase::signedOut);
    EXPECT_FALSE(session->context().has_value());
    EXPECT_FALSE(CurrentAccount::get().has_value());
    EXPECT_EQ(FunctionGroupTenant::current(), std::nullopt);
    EXPECT_TRUE(local->auth()->currentUser().has_value());

    // Sign-out without a usage session ends at once and keeps the message.
    ASSERT_TRUE(finish([&](auto done) { session->signOut(done); }));
    // The phase is signed out already, but signOut() must still drop the user that fail() left at
    // the service, and the tenant with it. Otherwise the next start would restore that user.
    EXPECT_FALSE(local->auth()->currentUser().has_value());
    EXPECT_EQ(local->auth()->tenantID(), std::nullopt);
    EXPECT_EQ(session->errorMessage(), L10n::shared().text("LOGIN.DESKTOP.ERRORS.EXPIRED"));
}

} // namespace
} // namespace Korvane
