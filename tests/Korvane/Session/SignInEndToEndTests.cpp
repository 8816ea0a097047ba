// The sign-in flows against korvane-backend over the REST client, as the application runs them.

#include "CloudBackend/Rest/RestBackend.h"
#include "Korvane/Backend/FunctionGroupTenant.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Session/DesktopSession.h"
#include "Korvane/Session/StreamSockets.h"
#include "Korvane/Session/SessionFixture.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <cerrno>

namespace Korvane {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using Phase = DesktopSession::Phase;

// Written out here and not looked up through L10n, so a change in the shown wording makes these
// tests fail.
const std::string wrongCredentials = "Het e-mailadres of wachtwoord is onjuist.";
const std::string noConnection = "Geen verbinding. Controleer je internetverbinding en probeer opnieuw.";

// Gives each test its own backend, REST client, defaults file and started session. The test plays
// the browser: openBrowser launches nothing and records the URL in opened, from which
// returnFromBrowser takes the port, state and challenge of the latest attempt.
class SignInEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp and skips the test body, but TearDown still runs, with
        // session still null.
        ASSERT_TRUE(served.start());
        rest = served.restClient();
        auto services = served.sessionServices(rest, defaults.defaults());
        // The lambda writes into the fixture's opened, so the session that holds it must not
        // outlive that member. Returning true reports the page as opened.
        services.openBrowser = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        session = std::make_unique<DesktopSession>(std::move(services));
        // start is asynchronous. Waiting for its end gives the tests one common starting point,
        // signed out, and has it done before tenant() reads the session's list.
        ASSERT_TRUE(finish([this](auto done) { session->start(done); }));
        ASSERT_EQ(session->phase(), Phase::signedOut);
    }
    void TearDown() override
    {
        // Signs out while the server and the defaults file still exist. The check covers a SetUp
        // that stopped before the session was made.
        if (session) finish([this](auto done) { session->signOut(done); });
    }

    // Returns a copy, so a test may change the entry without touching the session's list;
    // IdentityBrokerTest does so with identityBroker. An unknown key fails the test without
    // stopping it and gives an empty tenant.
    LoginTenant tenant(std::string_view key) const
    {
        for (const auto& entry : session->tenants())
            if (entry.tenant == key) return entry;
        ADD_FAILURE() << "no tenant " << key;
        return {};
    }
    // Waits for the attempt to end, whether it succeeded or not; the caller judges the outcome by
    // phase() and errorMessage(). The ASSERT leaves just this helper, so the calling test runs on
    // after a timeout.
    void password(const std::string& email, const std::string& secret, const LoginTenant& chosen)
    {
        ASSERT_TRUE(finish([&](auto done) { session->signInWithPassword(email, secret, chosen, done); }));
    }
    // The browser's side: the web application mints a code for the user, bound to the challenge
    // of the page the desktop opened, and sends the browser to the loopback callback.
    std::string returnFromBrowser(const std::string& uid, const std::optional<std::string>& tenantID,
                                  std::optional<std::string> code = std::nullopt, std::optional<std::string> state = std::nullopt)
    {
        EXPECT_FALSE(opened.empty());
        // EXPECT does not stop the function, and back() on an empty vector is undefined, so the
        // empty case has to return here.
        if (opened.empty()) return {};
        const QUrlQuery query(opened.back());
        const auto port = static_cast<quint16>(query.queryItemValue("port").toUInt());
        // A code passed in skips the minting, and uid and tenantID then go unused. Tests use this
        // to return a malformed or unknown code.
        if (!code) {
            AnyValue::Map payload{{"challenge", AnyValue(query.queryItemValue("challenge").toStdString())},
                                  {"uid", AnyValue(uid)}};
            if (tenantID) payload.emplace("tenantId", AnyValue(*tenantID));
            const auto minted = rest->functions("europe-west1")->call("mintDesktopLoginCode", AnyValue(payload),
                                                                      std::chrono::seconds(10), {});
            EXPECT_TRUE(minted.has_value()) << (minted ? "" : minted.error().description());
            if (!minted) return {};
            code = *(*minted)["code"]->stringValue();
        }
        // Without an override the state of the opened page is echoed, which is what the desktop
        // accepts. A test passes its own to send a wrong one.
        const std::string returned = state.value_or(query.queryItemValue("state").toStdString());
        return browserRequest(port, "/callback?state=" + returned + "&code=" + *code);
    }

    // Members are destroyed in reverse order, so the session goes first, then the things it uses,
    // and the served backend last. Moving session up would let it outlive what its callbacks refer
    // to.
    ServedBackend served;
    std::shared_ptr<CloudBackend::RestBackend> rest;
    DefaultsFile defaults;
    std::vector<QUrl> opened;
    std::unique_ptr<DesktopSession> session;
};

TEST_F(SignInEndToEndTest, PasswordSignInReachesTheSignedInContext)
{
    const auto school = tenant("demoschool");
    // The leading blank and the trailing newline are deliberate input: the sign-in must still
    // succeed, and the context's address must come out without them.
    password(" docent@demoschool.test\n", "demo-docent-2024", school);
    ASSERT_EQ(session->phase(), Phase::signedIn) << session->errorMessage().value_or("");
    const auto& context = *session->context();
    EXPECT_EQ(context.uid, "demo-docent");
    EXPECT_EQ(context.tenant, school);
    EXPECT_EQ(context.roles(), (std::vector<std::string>{"medewerker"}));
    EXPECT_EQ(context.email, "docent@demoschool.test");
    EXPECT_EQ(context.displayName, "Dirk Docent");
    EXPECT_TRUE(context.identity.accountLoaded);
    EXPECT_EQ(context.session.schoolID, "hoofdlocatie");
    EXPECT_EQ(context.session.allSchoolIDs, (std::vector<std::string>{"hoofdlocatie", "bijlocatie"}));
    EXPECT_EQ(context.session.memberGroupIDs, (std::vector<std::string>{"klas-1a"}));
    // The function-group tenant and the current account are reached without the session object.
    // They are checked here as set, and after the sign-out as cleared, since a leftover would
    // carry over to whatever runs next in the process.
    EXPECT_EQ(FunctionGroupTenant::current(), "demoschool");
    EXPECT_EQ(defaults.defaults()->string("velmora:last-login-tenant"), "demoschool");
    EXPECT_FALSE(defaults.defaults()->value("native.identityProvider").has_value()) << "only the broker path records it";
    ASSERT_TRUE(CurrentAccount::get().has_value());
    EXPECT_EQ(CurrentAccount::get()->email, "docent@demoschool.test");
    // The desktop use is registered in a task of its own.
    EXPECT_TRUE(spinUntil([&] {
        // Reads the backend's own store and not the REST client, so this proves the write arrived
        // at the server. The sign-in's callback does not wait for that write, hence the spinning.
        const auto noted = served.local->firestore()->document("desktopGebruik/demo-docent").get();
        return noted && noted->exists();
    }));

    // Another location: the choice is stored and the context reloaded with it.
    ASSERT_TRUE(finish([&](auto done) { session->switchSchool("bijlocatie", done); }));
    EXPECT_EQ(session->context()->session.schoolID, "bijlocatie");
    EXPECT_EQ(defaults.defaults()->string("school-context:production:demoschool:docent"), "bijlocatie");
    EXPECT_EQ(session->phase(), Phase::signedIn);

    // Sign-out ends the usage session, which was written under the account.
    ASSERT_TRUE(session->sessions().lifecycle().entry.has_value());
    // Copied before the sign-out, because the path of the stored record is built from it
    // afterwards.
    const std::string usage = session->sessions().lifecycle().entry->id;
    ASSERT_TRUE(finish([&](auto done) { session->signOut(done); }));
    EXPECT_EQ(session->phase(), Phase::signedOut);
    EXPECT_FALSE(session->context().has_value());
    EXPECT_FALSE(rest->auth()->currentUser().has_value());
    EXPECT_FALSE(CurrentAccount::get().has_value());
    EXPECT_EQ(FunctionGroupTenant::current(), std::nullopt);
    const auto ended = served.local->firestore()->document("accounts/demo-docent/sessies/" + usage).get();
    ASSERT_TRUE(ended.has_value());
    // get gives null for a field that is absent, so this checks that an end was written, whatever
    // its value.
    EXPECT_NE(ended->get("einde"), nullptr);
    ASSERT_NE(ended->get("schoolId"), nullptr) << "the start record is written before the end";
    // The record carries the location chosen by switchSchool, "bijlocatie", and not
    // "hoofdlocatie", with which the sign-in began.
    EXPECT_EQ(*ended->get("schoolId")->stringValue(), "bijlocatie");
}

TEST_F(SignInEndToEndTest, ThePasswordSignInEndsWithTheSentenceOfItsError)
{
    // A wrong password, an unknown address and a right password at the wrong tenant share one
    // sentence, so the message does not tell which part was wrong. A malformed address gets its
    // own sentence.
    const struct {
        std::string email;
        std::string password;
        std::string tenant;
        std::string sentence;
    } cases[] = {
        {"docent@demoschool.test", "wrong", "demoschool", wrongCredentials},
        {"nobody@demoschool.test", "demo-docent-2024", "demoschool", wrongCredentials},
        // A user of the school does not exist in the administration environment.
        {"docent@demoschool.test", "demo-docent-2024", "default", wrongCredentials},
        {"not-an-address", "x", "demoschool", "Voer een geldig e-mailadres in."},
    };
    // All rows run on the same session, so this also shows that a failed attempt leaves it ready
    // for the next one.
    for (const auto& c : cases) {
        password(c.email, c.password, tenant(c.tenant));
        EXPECT_EQ(session->phase(), Phase::signedOut) << c.email;
        EXPECT_EQ(session->errorMessage(), c.sentence) << c.email;
        EXPECT_FALSE(session->context().has_value());
    }
    // The next attempt clears the message.
    password("beheer@korvane.test", "demo-beheer-2024", tenant("default"));
    EXPECT_EQ(session->phase(), Phase::signedIn);
    EXPECT_EQ(session->errorMessage(), std::nullopt);
    EXPECT_EQ(session->context()->roles(), (std::vector<std::string>{"admin", "badmin", "super"}));
}

TEST_F(SignInEndToEndTest, BrowserSignInRedeemsTheReturnedCode)
{
    const auto school = tenant("demoschool");
    // loginWithBrowser returns while the attempt is still open, and its callback sets this flag at
    // the end. The flag is captured by reference and must live until then.
    bool ended = false;
    session->loginWithBrowser(school, [&] { ended = true; });
    EXPECT_EQ(session->phase(), Phase::waitingForBrowser);
    // The page is opened within the call itself, without a turn of the event loop. The size is
    // asserted because front() follows.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front().path().toStdString(), "/desktop-koppelen");
    EXPECT_EQ(QUrlQuery(opened.front()).queryItemValue("tenant").toStdString(), "demoschool");

    // browserRequest runs the event loop while it waits, which lets the desktop's listener answer
    // from this same thread. Its reply does not mean the sign-in is over, so the test still waits
    // for ended.
    const auto reply = returnFromBrowser("demo-leerling", "demoschool-tenant");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 302 Found")) << reply;
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    ASSERT_EQ(session->phase(), Phase::signedIn) << session->errorMessage().value_or("");
    const auto& context = *session->context();
    EXPECT_EQ(context.uid, "demo-leerling");
    EXPECT_EQ(context.tenant, school);
    EXPECT_EQ(context.roles(), (std::vector<std::string>{"leerling"}));
    EXPECT_EQ(context.session.schoolID, "hoofdlocatie");
    EXPECT_EQ(context.session.lessonGroupIDs, (std::vector<std::string>{"1a-nederlands"}));
    // The auth client holds the identity tenant, "demoschool-tenant", which differs from the login
    // tenant's key, "demoschool".
    EXPECT_EQ(rest->auth()->tenantID(), "demoschool-tenant");
}

// The page korvane-backend serves where the web application would: the browser signs in there
// with e-mail and password and is sent to the desktop's loopback callback with a code.
TEST_F(SignInEndToEndTest, TheBackendsBrowserPageSignsTheDesktopIn)
{
    // Services are handed over at construction, so another web origin needs another session. The
    // fixture's origin is a fixed address on port 9; here it becomes the running backend, so the
    // opened page can really be fetched.
    auto services = served.sessionServices(rest, defaults.defaults());
    services.webOrigin = served.server->address();
    services.openBrowser = [this](const QUrl& url) {
        opened.push_back(url);
        return true;
    };
    // The new session shares the auth client and defaults file with the old one, so the old one is
    // signed out before it is replaced.
    finish([this](auto done) { session->signOut(done); });
    session = std::make_unique<DesktopSession>(std::move(services));
    ASSERT_TRUE(finish([this](auto done) { session->start(done); }));
    const auto backendPort = static_cast<quint16>(QUrl(QString::fromStdString(served.server->address())).port());
    // What the browser is sent on to: the Location header of a reply.
    const auto location = [](const std::string& reply) {
        const auto at = reply.find("\r\nLocation: ");
        if (at == std::string::npos) return std::string();
        // 12 is the length of the searched text: two characters for the line break, nine for
        // "Location:" and one blank. The value then runs to the next line break.
        const auto start = at + 12;
        return reply.substr(start, reply.find("\r\n", start) - start);
    };

    bool ended = false;
    session->loginWithBrowser(tenant("demoschool"), [&] { ended = true; });
    ASSERT_EQ(opened.size(), 1u);
    const auto page = opened.front();
    const QUrlQuery asked(page);
    ASSERT_EQ(static_cast<quint16>(page.port()), backendPort) << page.toString().toStdString();
    // The fully encoded form keeps the percent escapes, so the request line carries the URL as it
    // was opened.
    const auto target = page.path(QUrl::FullyEncoded).toStdString() + "?" + page.query(QUrl::FullyEncoded).toStdString();
    const auto shown = browserRequest(backendPort, target);
    EXPECT_TRUE(shown.starts_with("HTTP/1.1 200")) << shown;
    EXPECT_NE(shown.find("name=\"password\""), std::string::npos) << "a sign-in form";

    // Takes port, state, challenge and tenant unchanged from the opened page, so the two posts
    // below differ in nothing but the password.
    const auto form = [&](std::string_view password) {
        QUrlQuery fields;
        for (const auto* name : {"port", "state", "challenge", "tenant"})
            fields.addQueryItem(QString::fromLatin1(name), asked.queryItemValue(QString::fromLatin1(name)));
        fields.addQueryItem("email", "leerling@demoschool.test");
        fields.addQueryItem("password", QString::fromUtf8(password.data(), static_cast<qsizetype>(password.size())));
        return fields.query(QUrl::FullyEncoded).toStdString();
    };
    const auto refused = browserRequest(backendPort, "/desktop-koppelen", form("fout"));
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 401")) << refused;
    EXPECT_NE(refused.find("Het e-mailadres of wachtwoord is onjuist."), std::string::npos) << refused;
    EXPECT_EQ(location(refused), "");
    // The refusal carries no redirect, so nothing reached the loopback callback and the same state
    // and challenge still work for the next post.
    EXPECT_EQ(session->phase(), Phase::waitingForBrowser) << "a wrong password leaves the desktop waiting";

    const auto accepted = browserRequest(backendPort, "/desktop-koppelen", form("demo-leerling-2024"));
    ASSERT_TRUE(accepted.starts_with("HTTP/1.1 303")) << accepted;
    const QUrl callback(QString::fromStdString(location(accepted)));
    ASSERT_EQ(callback.host().toStdString(), "127.0.0.1");
    ASSERT_EQ(callback.port(), asked.queryItemValue("port").toInt());
    // browserRequest does not follow redirects, so the test takes each step itself: form to
    // callback here, and callback to closing page below.
    const auto returned = browserRequest(static_cast<quint16>(callback.port()),
                                         callback.path().toStdString() + "?" + callback.query(QUrl::FullyEncoded).toStdString());
    EXPECT_TRUE(returned.starts_with("HTTP/1.1 302 Found")) << returned;
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    ASSERT_EQ(session->phase(), Phase::signedIn) << session->errorMessage().value_or("");
    EXPECT_EQ(session->context()->uid, "demo-leerling");

    // The page the desktop sends the browser back to says how it ended.
    const QUrl back(QString::fromStdString(location(returned)));
    const auto done = browserRequest(backendPort, back.path().toStdString() + "?" + back.query(QUrl::FullyEncoded).toStdString());
    EXPECT_TRUE(done.starts_with("HTTP/1.1 200")) << done;
    EXPECT_NE(done.find("Je bent ingelogd"), std::string::npos) << done;
}

TEST_F(SignInEndToEndTest, TheBackendsBrowserPageTakesOnlyALoopbackPortAndTheDesktopsTokens)
{
    const auto backendPort = static_cast<quint16>(QUrl(QString::fromStdString(served.server->address())).port());
    // Has the 43 characters of a real token, so each case is refused for its named part alone:
    // 70000 lies above the highest port, 65535, "abc" is too short, and %3Cscript%3E decodes to a
    // script tag.
    const std::string token(43, 'a');
    struct Case {
        const char* name;
        std::string query;
    };
    for (const auto& test : {Case{"no port", "state=" + token + "&challenge=" + token},
                             Case{"a port out of range", "port=70000&state=" + token + "&challenge=" + token},
                             Case{"a short state", "port=4000&state=abc&challenge=" + token},
                             Case{"markup in the challenge", "port=4000&state=" + token + "&challenge=%3Cscript%3E"}}) {
        const auto reply = browserRequest(backendPort, "/desktop-koppelen?" + test.query);
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 400")) << test.name << ": " << reply;
        // A refused value must not come back in the page as live markup.
        EXPECT_EQ(reply.find("<script>"), std::string::npos) << test.name;
        // The post carries working credentials with the same bad fields. It must still end in 400
        // and without a Location, so no code is sent to an unchecked target.
        const auto posted = browserRequest(backendPort, "/desktop-koppelen", test.query + "&email=leerling%40demoschool.test&password=demo-leerling-2024");
        EXPECT_TRUE(posted.starts_with("HTTP/1.1 400")) << test.name << ": " << posted;
        EXPECT_EQ(posted.find("Location:"), std::string::npos) << test.name;
    }
}

TEST_F(SignInEndToEndTest, ABrowserReturnWithoutAGoodCodeEndsSignedOutOrExpired)
{
    const auto school = tenant("demoschool");

    // A wrong state is refused and the attempt keeps waiting for the right one.
    bool ended = false;
    // This attempt gets a properly minted code with a wrong state, so the state alone causes the
    // refusal.
    session->loginWithBrowser(school, [&] { ended = true; });
    EXPECT_TRUE(returnFromBrowser("demo-docent", "demoschool-tenant", std::nullopt, std::string(43, 'x'))
                    .starts_with("HTTP/1.1 400"));
    // Gives a wrongly queued end of the attempt the chance to run before the phase is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(session->phase(), Phase::waitingForBrowser);
    EXPECT_FALSE(ended);

    // A code of 42 characters ends the attempt as cancelled: signed out without a message.
    returnFromBrowser("demo-docent", "demoschool-tenant", std::string(42, 'a'));
    // The same attempt is still open after the refused state, so this return is the one that ends
    // it.
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    EXPECT_EQ(session->phase(), Phase::signedOut);
    EXPECT_EQ(session->errorMessage(), std::nullopt);

    // A well-formed code the backend does not know: the redeem fails with the expired message.
    ended = false;
    // A new attempt opens a new page, and returnFromBrowser uses the latest URL, so the state is
    // right here and the unknown code is what fails.
    session->loginWithBrowser(school, [&] { ended = true; });
    returnFromBrowser("demo-docent", "demoschool-tenant", std::string(43, 'a'));
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    EXPECT_EQ(session->phase(), Phase::signedOut);
    EXPECT_EQ(session->errorMessage(), L10n::shared().text("LOGIN.DESKTOP.ERRORS.EXPIRED"));
    EXPECT_FALSE(rest->auth()->currentUser().has_value());

    // No return within the attempt's time: the expired message.
    ended = false;
    // With 20 ms and no return from the browser, the limit itself ends the attempt.
    session->browser().setAttemptLimit(std::chrono::milliseconds(20));
    session->loginWithBrowser(school, [&] { ended = true; });
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    EXPECT_EQ(session->phase(), Phase::signedOut);
    EXPECT_EQ(session->errorMessage(), L10n::shared().text("LOGIN.DESKTOP.ERRORS.EXPIRED"));

    // No listener could be made: its error is passed on and gets the sign-in sentence, not the expired text.
    ended = false;
    // The factory reports failure as an errno value. It takes the place of the real listener, so
    // the test needs no port that is actually occupied.
    session->browser().setListenerFactory([] { return std::unexpected(EADDRINUSE); });
    session->loginWithBrowser(school, [&] { ended = true; });
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    EXPECT_EQ(session->phase(), Phase::signedOut);
    EXPECT_EQ(session->errorMessage(), "Inloggen is niet gelukt. Probeer opnieuw of neem contact op met je beheerder.");
}

TEST_F(SignInEndToEndTest, ACodeIsRedeemedOnceAndOnlyWithItsVerifier)
{
    // A code store made for this test, apart from the one the served backend holds, so mint and
    // redeem are called without HTTP in between.
    CloudBackend::DesktopLoginCodes codes(std::make_shared<DesktopCore::SystemClock>());
    const std::string verifier = BrowserLoginServer::randomToken();
    // The store receives the challenge at minting and the verifier at redeeming, so the verifier
    // never travels with the code request.
    const auto code = codes.mint(BrowserLoginServer::challenge(verifier), {"demo-docent", "demoschool-tenant"});
    EXPECT_EQ(code.size(), 43u);
    EXPECT_FALSE(codes.redeem(code, BrowserLoginServer::randomToken()).has_value()) << "another verifier";
    EXPECT_FALSE(codes.redeem(code, verifier).has_value()) << "a failed attempt used the code up";

    // A fresh code is needed because the failed redeem above spent the first. This one has no
    // tenant, and the grant must keep that as absent and not turn it into an empty text.
    const auto second = codes.mint(BrowserLoginServer::challenge(verifier), {"demo-docent", std::nullopt});
    const auto grant = codes.redeem(second, verifier);
    ASSERT_TRUE(grant.has_value());
    EXPECT_EQ(grant->uid, "demo-docent");
    EXPECT_EQ(grant->tenantID, std::nullopt);
    EXPECT_FALSE(codes.redeem(second, verifier).has_value()) << "single use";
}

// Adds a user who signs in through the identity broker: an identity in the school's tenant, an
// account document and an employee record, with a copy of the tenant entry marked for the broker.
class IdentityBrokerTest : public SignInEndToEndTest {
protected:
    void SetUp() override
    {
        SignInEndToEndTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone. Without this check
        // the lines below would go on to use a backend that may not have started.
        ASSERT_FALSE(HasFatalFailure());
        CloudBackend::NewUser user;
        user.tenantID = "demoschool-tenant";
        user.uid = "broker-docent";
        user.email = "broker@demoschool.test";
        user.password = "via-de-broker";
        user.customClaims = {{"medewerker", AnyValue(true)}};
        ASSERT_TRUE(served.local->identity().createUser(user).has_value());
        ASSERT_TRUE(served.local->firestore()->document("accounts/broker-docent").set({{"email", AnyValue("broker@demoschool.test")}}));
        ASSERT_TRUE(served.local->firestore("demoschool")
                        ->document("medewerkers/broker")
                        .set(*served.local->firestore("demoschool")->document("medewerkers/docent").get()->fields));
        // The record begins as a copy of docent's fields, which supply the school data the context
        // needs, and then gets this user's own address.
        ASSERT_TRUE(served.local->firestore("demoschool")->document("medewerkers/broker").set({{"email", AnyValue("broker@demoschool.test")}}, true));
        // The flag is set on the copy, so the session's own tenant list stays as served. Passing
        // the copy to password() is what selects the broker path.
        brokered = tenant("demoschool");
        brokered.identityBroker = true;
    }
    LoginTenant brokered;
};

TEST_F(IdentityBrokerTest, TheBrokerSignsInWithACustomTokenForTheTenant)
{
    password("broker@demoschool.test ", "via-de-broker", brokered);
    ASSERT_EQ(session->phase(), Phase::signedIn) << session->errorMessage().value_or("");
    EXPECT_EQ(session->context()->uid, "broker-docent");
    EXPECT_EQ(session->context()->session.schoolID, "hoofdlocatie");
    const auto provider = defaults.defaults()->value("native.identityProvider");
    ASSERT_TRUE(provider.has_value());
    // Compares the JSON text as a whole, so a further key or a different key order also fails the
    // test.
    EXPECT_EQ(provider->jsonString(), R"({"provider":"password","uid":"broker-docent"})");

    // Sign-out forgets the provider.
    ASSERT_TRUE(finish([&](auto done) { session->signOut(done); }));
    EXPECT_FALSE(defaults.defaults()->value("native.identityProvider").has_value());
}

TEST_F(IdentityBrokerTest, BrokerFailuresBecomeSentences)
{
    password("broker@demoschool.test", "wrong", brokered);
    EXPECT_EQ(session->errorMessage(), wrongCredentials) << "callable code 16";
    password("no-address", "x", brokered);
    EXPECT_EQ(session->errorMessage(), "Voer een geldig e-mailadres in.") << "callable code 3";

    // A reply that names another tenant is not used, although its token is valid.
    served.local->functionRegistry().replaceFunction(
        "signInWithIdentityPassword",
        [local = std::weak_ptr(served.local)](const AnyValue&, const CloudBackend::CallContext&,
                                              const CloudBackend::StreamMessageHandler&)
            -> std::expected<AnyValue, CloudBackend::BackendError> {
            // The token is good for the right user and tenant, and just the "tenantId" beside it,
            // "elders", is wrong. The backend is held weakly because its own registry keeps this
            // function; a shared pointer would form a cycle.
            const auto token = local.lock()->identity().createCustomToken("demoschool-tenant", "broker-docent");
            return AnyValue::map({{"customToken", AnyValue(*token)}, {"tenantId", AnyValue("elders")}});
        },
        true);
    password("broker@demoschool.test", "via-de-broker", brokered);
    EXPECT_EQ(session->phase(), Phase::signedOut);
    // The mismatch is shown as a connection problem and not as wrong credentials, and the valid
    // token leaves no user signed in.
    EXPECT_EQ(session->errorMessage(), noConnection);
    EXPECT_FALSE(rest->auth()->currentUser().has_value());
}

TEST_F(SignInEndToEndTest, PasswordResetIsConfirmedOrExplained)
{
    const auto school = tenant("demoschool");
    // Leaves a message standing on purpose, so the test can see that a confirmed reset does not
    // clear it.
    password("docent@demoschool.test", "wrong", school);
    ASSERT_EQ(session->errorMessage(), wrongCredentials);

    // An empty optional means no answer yet, which a plain bool could not tell apart from a
    // refusal.
    std::optional<bool> confirmed;
    session->sendPasswordReset(" docent@demoschool.test\n", school, [&](bool ok) { confirmed = ok; });
    ASSERT_TRUE(spinUntil([&] { return confirmed.has_value(); }));
    EXPECT_TRUE(*confirmed);
    EXPECT_EQ(session->errorMessage(), wrongCredentials) << "a confirmed request leaves the last message";

    // Without this the next wait would pass at once on the first request's answer.
    confirmed.reset();
    session->sendPasswordReset("geen adres", school, [&](bool ok) { confirmed = ok; });
    ASSERT_TRUE(spinUntil([&] { return confirmed.has_value(); }));
    EXPECT_FALSE(*confirmed);
    EXPECT_EQ(session->errorMessage(), "Voer een geldig e-mailadres in.");
}

TEST_F(SignInEndToEndTest, OverlappingAttemptsAreRefusedAndSignOutCancelsThem)
{
    const auto school = tenant("demoschool");
    bool first = false;
    // Called without waiting, so the attempt is still running when the second one is made.
    session->signInWithPassword("docent@demoschool.test", "demo-docent-2024", school, [&] { first = true; });
    EXPECT_EQ(session->phase(), Phase::signingIn);
    bool refused = false;
    session->loginWithBrowser(school, [&] { refused = true; });
    // Checked with no event loop turn in between: the refused attempt calls back from within
    // loginWithBrowser, and the phase stays that of the first attempt.
    EXPECT_TRUE(refused) << "a second attempt ends at once";
    EXPECT_TRUE(opened.empty()) << "and opens no browser";
    EXPECT_EQ(session->phase(), Phase::signingIn);

    // Sign-out while the first attempt runs: its result publishes nothing.
    ASSERT_TRUE(finish([&](auto done) { session->signOut(done); }));
    EXPECT_EQ(session->phase(), Phase::signedOut);
    // A cancelled attempt still calls back. Waiting for it also keeps the captured flag alive
    // until it has been written.
    ASSERT_TRUE(spinUntil([&] { return first; }));
    // Runs 50 rounds of about 10 ms at most, to let a late result arrive. The phase check after it
    // would otherwise pass simply because it came too early.
    for (int turn = 0; turn < 50; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(session->phase(), Phase::signedOut);
    EXPECT_FALSE(session->context().has_value());
    // The sign-in may succeed at the backend after the sign-out, so a user can be present for a
    // moment; the test waits for that user to be removed.
    EXPECT_TRUE(spinUntil([&] { return !rest->auth()->currentUser().has_value(); }))
        << "a sign-in that went through after the sign-out is undone";
}

} // namespace
} // namespace Korvane

// The tests have their own main because the sockets and event loop need a QCoreApplication that
// exists before the first test and lives until the last has ended.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
