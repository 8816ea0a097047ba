/*
 * Drives the GitHub sign-in, the stored credential and repository creation against a fake HTTPS
 * server, an in-memory secret store and a clock that is moved by hand. FlowFixture ties these
 * together: a test queues the server's replies, calls connect, lets each wait of the background
 * poller pass with elapse, and calls waitForCompletion before it reads the outcome. That order
 * matters, because polling runs beside the test and its callbacks write into the fixture.
 * Repository creation needs no polling and goes through a GitSession whose host lends an account.
 * The last test leaves the fake out and sends to a plain local HTTP server.
 */
#include "ToolsGit/GitHubCredentialStore.h"
#include "ToolsGit/GitHubDeviceFlow.h"
#include "ToolsGit/GitHubHTTP.h"
#include "ToolsGit/GitToolSet.h"

#include "LendingHost.h"

#include "support/FakeGitHubServer.h"
#include "support/InMemorySecretStore.h"
#include "support/ManualClock.h"
#include "support/ServingThread.h"
#include "support/TemporaryFolder.h"

#include "DesktopAgent/Approvals/ApprovalCenter.h"
#include "DesktopCore/HttpClient.h"
#include "DesktopCore/JSONValue.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>

using namespace ToolsGit;
using TestSupport::FakeGitHubServer;

namespace {

// Sends through libcurl, trusting only the test authority: certificates are checked as always.
GitHubSend trusting(const std::string& authorityFile)
{
    // Held by shared pointer so that the returned function can outlive this call and its copies go
    // on using one client.
    auto client = std::make_shared<DesktopCore::HttpClient>();
    return [client, authorityFile](const DesktopCore::HttpRequest& request, const DesktopCore::CancellationToken& token) {
        // The request arrives as const, so the authority file is set on a copy. This field is the
        // sole change; all else goes out as the caller built it.
        DesktopCore::HttpRequest copy = request;
        copy.certificateAuthorities = authorityFile;
        return client->send(copy, token);
    };
}

// One sign-in with all it depends on. Member order is part of the design: the server is built from
// a path inside the folder, and the flow comes last so that it is destroyed first, while the lock,
// the lists and the server that its callbacks and requests use still exist. The callbacks capture
// this, so a fixture has to stay where it was made.
struct FlowFixture {
    TestSupport::TemporaryFolder folder{"korvane-github"};
    FakeGitHubServer server{folder / "authority.pem"};
    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
    std::shared_ptr<DesktopCore::InMemorySecretStore> secrets = std::make_shared<DesktopCore::InMemorySecretStore>();
    // Held by both callbacks while they append, since a state can be published from the poller
    // while the test itself is running.
    std::mutex lock;
    std::vector<GitHubAuthState> published;
    std::vector<std::string> opened;
    std::unique_ptr<GitHubDeviceFlow> flow;

    explicit FlowFixture(std::string clientID = "Iv1.testclient")
    {
        // Both base addresses lead to the fake server, so the device code, token and user requests
        // all arrive there. The host stays github.com because the verification addresses in the
        // replies are checked against it, not against the fake's address.
        GitHubEndpoints endpoints{server.base(), server.base(), "github.com"};
        flow = GitHubDeviceFlow::make(
            std::move(clientID), "app.korvane.github", DesktopAgent::AccountScope{"uid-1", "nl", ""}, secrets,
            [this](const std::string& address) {
                std::lock_guard guard(lock);
                opened.push_back(address);
            },
            [this](const GitHubAuthState& state) {
                std::lock_guard guard(lock);
                published.push_back(state);
            },
            trusting(server.authorityFile()), clock, endpoints);
    }

    // Lets the poller's next wait of `seconds` pass.
    void elapse(int seconds)
    {
        // Advancing before the poller sleeps would move the clock too early: the wait would then
        // start from the later time and nothing would end it. The assertion returns from this
        // helper alone, so on a failure the calling test still runs on.
        ASSERT_TRUE(clock->waitForSleepers(1));
        clock->advance(std::chrono::seconds(seconds));
    }

    std::vector<GitHubAuthState> states()
    {
        // Returns a copy made under the lock, so the caller can look through it while the poller
        // may still publish.
        std::lock_guard guard(lock);
        return published;
    }
};

// Wraps a token endpoint answer. The status is 200 for refusals too, so the flow has to tell
// authorization_pending or access_denied from a token by the body.
FakeGitHubServer::Reply token(const std::string& body)
{
    return {200, body, {}};
}

} // namespace

TEST(GitHubDeviceFlow, ConnectsAfterPendingAndSlowDownAndKeepsTheCredentialPerAccount)
{
    FlowFixture test;
    // Queued before connect because the poller takes the replies in this order, one for each
    // request: pending, slow down, token.
    test.server.queueTokenReply(token(R"({"error":"authorization_pending"})"));
    test.server.queueTokenReply(token(R"({"error":"slow_down","interval":15})"));
    test.server.queueTokenReply(token(R"({"access_token":"gho_secret","scope":"repo","token_type":"bearer"})"));
    const auto pending = test.flow->connect();
    ASSERT_TRUE(pending);
    // Stops the test here if the state is another one, as the next line dereferences the result.
    ASSERT_TRUE(pending->as<GitHubAuthState::Pending>());
    EXPECT_EQ(pending->as<GitHubAuthState::Pending>()->userCode, "ABCD-1234");
    EXPECT_EQ(test.opened, (std::vector<std::string>{"https://github.com/login/device"}));
    // A second connect while pending sends nothing.
    EXPECT_EQ(test.flow->connect(), pending);
    // One device code request in total shows that the second connect returned the pending state it
    // already had instead of starting another sign-in.
    EXPECT_EQ(test.server.requests("/login/device/code").size(), 1u);

    // Each call releases one wait and so one token request. The first two use the 5 second
    // interval; the slow_down reply then sets it to 15, so a third step of 5 would leave the
    // poller asleep.
    test.elapse(5);
    test.elapse(5);
    test.elapse(15); // slowed down
    test.flow->waitForCompletion();

    // The token reply names no user. The login octo and the id 42 come from the /user request that
    // follows it, sent with the new token.
    EXPECT_EQ(test.flow->state(), (GitHubAuthState{GitHubAuthState::Connected{"octo"}}));
    EXPECT_EQ(test.flow->account(), (GitHubAccount{"gho_secret", "octo", 42}));
    const auto tokenRequests = test.server.requests("/login/oauth/access_token");
    ASSERT_EQ(tokenRequests.size(), 3u);
    // Compared as a whole, so field order and escaping both count: the colons of the grant type
    // have to appear as %3A.
    EXPECT_EQ(tokenRequests[0].body,
              "client_id=Iv1.testclient&device_code=dev-1&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code");
    EXPECT_EQ(test.server.requests("/user").at(0).headers.at("Authorization"), "Bearer gho_secret");
    const auto states = test.states();
    // Two states for three polls: neither the pending nor the slow_down reply publishes anything,
    // and nor does the repeated connect.
    ASSERT_EQ(states.size(), 2u);
    EXPECT_TRUE(states[0].as<GitHubAuthState::Pending>());
    EXPECT_TRUE(states[1].as<GitHubAuthState::Connected>());

    const std::string account = KeychainGitHubCredentialStore::accountName({"uid-1", "nl", ""});
    // An empty third part of the scope and "production" give the same item name, so a credential
    // saved under one is found under the other.
    EXPECT_EQ(account, KeychainGitHubCredentialStore::accountName({"uid-1", "nl", "production"}));
    const auto stored = DesktopCore::KeychainSecrets::read(*test.secrets, "app.korvane.github", account);
    ASSERT_TRUE(stored);
    // The exact text is compared, with its keys in alphabetical order and the version included. A
    // change to this form affects whether records already stored can be read.
    EXPECT_EQ(DesktopCore::stringOf(*stored), R"({"id":42,"login":"octo","scopes":"repo","token":"gho_secret","version":1})");

    // Disconnecting has to clear two places: the item in the secret store and the account held by
    // the flow.
    EXPECT_EQ(test.flow->disconnect(), (GitHubAuthState{GitHubAuthState::Disconnected{}}));
    EXPECT_FALSE(DesktopCore::KeychainSecrets::read(*test.secrets, "app.korvane.github", account));
    EXPECT_FALSE(test.flow->account());
}

TEST(GitHubDeviceFlow, RefusalExpiryAndRepeatedFailuresEndDisconnected)
{
    // One way for polling to end without an account. Every entry in waits releases one wait of the
    // poller, so the list must be as long as the number of waits the replies lead to: too few
    // leave waitForCompletion blocked, too many make elapse wait for a sleeper that never comes.
    struct Case {
        std::vector<FakeGitHubServer::Reply> replies;
        std::vector<int> waits;
        GitHubAuthError error;
        bool writeRefused = false;
    };
    const Case cases[] = {
        // GitHub issued the token, but the Secret Service refuses to keep it: nothing is cached.
        {{token(R"({"access_token":"gho_unkept","scope":"repo"})")}, {5}, GitHubAuthError::storageUnavailable, true},
        {{token(R"({"error":"access_denied"})")}, {5}, GitHubAuthError::denied},
        {{token(R"({"error":"expired_token"})")}, {5}, GitHubAuthError::expired},
        {{token(R"({"error":"unsupported_grant_type"})")}, {5}, GitHubAuthError::failed},
        {{token(R"({"token_type":"bearer"})")}, {5}, GitHubAuthError::failed},
        // Five failed requests in a row are retried; the sixth ends the sign-in.
        {std::vector<FakeGitHubServer::Reply>(6, FakeGitHubServer::Reply{500, "oops", {}}), {5, 5, 5, 5, 5, 5}, GitHubAuthError::failed},
        // The code's own lifetime (raised to 60 s) ends during a wait: no further request.
        {{}, {5, 60}, GitHubAuthError::expired},
    };
    for (const auto& c : cases) {
        FlowFixture test;
        // The reply asks for a lifetime of 30 seconds, which the flow raises to 60. The case of
        // six failures depends on that: its six waits of 5 seconds add up to 30, so it ends by the
        // count of failures, as failed, and not as expired. In the last case 5 + 60 = 65 seconds
        // do pass the lifetime.
        test.server.setDeviceCodeReply({200, R"({"device_code":"d","user_code":"U","verification_uri":"https://github.com/x",)"
                                             R"("expires_in":30,"interval":3})", {}});
        for (const auto& reply : c.replies) test.server.queueTokenReply(reply);
        // Armed after the fixture has made the flow and before connect, so the write that fails is
        // the one that would keep the new token.
        if (c.writeRefused) test.secrets->failNextWrite(DesktopCore::KeychainStatus::failed);
        ASSERT_TRUE(test.flow->connect());
        for (int seconds : c.waits) test.elapse(seconds);
        test.flow->waitForCompletion();
        // The reason travels inside the Disconnected state, so this comparison checks the error as
        // well as the kind of state.
        EXPECT_EQ(test.flow->state(), (GitHubAuthState{GitHubAuthState::Disconnected{c.error}})) << code(c.error);
        EXPECT_FALSE(test.flow->account());
    }
}

// Covers sign-ins that stop inside connect, before any polling, and one cancelled during its first
// wait.
TEST(GitHubDeviceFlow, UnusableAnswersAndCancellation)
{
    struct Case {
        std::string body;
        GitHubAuthError error;
    };
    // The first three replies are complete but their verification address is refused: plain http,
    // a host other than github.com, and a user name in front of the host. The last is an error
    // reply, and its code maps to notConfigured instead of the general failed.
    const Case cases[] = {
        {R"({"device_code":"d","user_code":"U","verification_uri":"http://github.com/login/device"})", GitHubAuthError::failed},
        {R"({"device_code":"d","user_code":"U","verification_uri":"https://evil.example/login/device"})", GitHubAuthError::failed},
        {R"({"device_code":"d","user_code":"U","verification_uri":"https://me@github.com/login/device"})", GitHubAuthError::failed},
        {R"({"error":"device_flow_disabled"})", GitHubAuthError::notConfigured},
    };
    for (const auto& c : cases) {
        FlowFixture test;
        test.server.setDeviceCodeReply({400, c.body, {}});
        // Replaces the reply set just above. Bodies that carry a device code are sent with 200, so
        // that the address is what gets refused and not the status; the error body keeps its 400.
        if (c.body.starts_with(R"({"device_code")")) test.server.setDeviceCodeReply({200, c.body, {}});
        const auto connected = test.flow->connect();
        ASSERT_FALSE(connected) << c.body;
        EXPECT_EQ(connected.error(), c.error) << c.body;
        // The address is checked before it is handed on, so a refused one never reaches the
        // callback that opens it.
        EXPECT_TRUE(test.opened.empty());
    }

    // An identifier that does not pass the resolver leaves the flow unconfigured from the start.
    // connect then fails with notConfigured, and the state is NotConfigured, not Disconnected with
    // an error.
    FlowFixture unconfigured(GitHubDeviceFlow::resolveClientID("short", {}, true));
    EXPECT_EQ(unconfigured.flow->connect().error(), GitHubAuthError::notConfigured);
    EXPECT_EQ(unconfigured.flow->state(), (GitHubAuthState{GitHubAuthState::NotConfigured{}}));

    // A cancelled sign-in stores nothing, even when GitHub issued a token meanwhile.
    FlowFixture test;
    test.server.queueTokenReply(token(R"({"access_token":"gho_late","scope":"repo"})"));
    ASSERT_TRUE(test.flow->connect());
    // Makes sure the poller is already in its first wait, so the cancellation interrupts a sleep.
    // The clock is never advanced, which is why the queued token is never asked for.
    ASSERT_TRUE(test.clock->waitForSleepers(1));
    // A cancellation by the user is no failure: the state carries no error, unlike a denied or
    // expired sign-in.
    EXPECT_EQ(test.flow->cancel(), (GitHubAuthState{GitHubAuthState::Disconnected{}}));
    // Waits for the poller to end before the checks below, so that a state it published late would
    // be counted too.
    test.flow->waitForCompletion();
    EXPECT_FALSE(test.flow->account());
    EXPECT_TRUE(test.server.requests("/login/oauth/access_token").empty());
    EXPECT_EQ(test.states().size(), 2u) << "pending, then only the cancelling call publishes";
}

TEST(GitHubDeviceFlow, FormBodiesKeepLettersAndDigitsOfEveryScript)
{
    FlowFixture test;
    // A device code of letters of other scripts, an Arabic-Indic digit, a space and a tilde.
    test.server.setDeviceCodeReply({200,
                                    R"({"device_code":"c\u00f6d\u00e9 \u0434\u0663~","user_code":"ABCD-1234",)"
                                    R"("verification_uri":"https://github.com/login/device","interval":5})",
                                    {}});
    // A refusal ends the flow after a single poll, which leaves exactly one request body to look
    // at.
    test.server.queueTokenReply(token(R"({"error":"access_denied"})"));
    ASSERT_TRUE(test.flow->connect());
    test.elapse(5);
    test.flow->waitForCompletion();
    const auto tokenRequests = test.server.requests("/login/oauth/access_token");
    ASSERT_EQ(tokenRequests.size(), 1u);
    // Letters and digits outside ASCII go out as their plain UTF-8 bytes, for example \xd9\xa3 for
    // the Arabic-Indic three, while the space becomes %20 and the tilde %7E. The literal is split
    // before the d because a hex escape takes in every hex digit after it, so \xb6d would be read
    // as one escape.
    EXPECT_EQ(tokenRequests[0].body, "client_id=Iv1.testclient&device_code=c\xc3\xb6" "d\xc3\xa9%20\xd0\xb4\xd9\xa3%7E"
                                     "&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code");
}

TEST(GitHubDeviceFlow, ClientIdentifierAndStateForms)
{
    // The flag at the end decides whether the environment counts. With true its entry is ignored
    // and the built-in identifier is used when none is given.
    EXPECT_EQ(GitHubDeviceFlow::resolveClientID(std::nullopt, {{"VELMORA_GITHUB_CLIENT_ID", "Iv1.fromenv"}}, true),
              std::string(GitHubDeviceFlow::builtInClientID));
    // With false the environment wins over the given identifier. Without an entry there, the given
    // one is used, with the space and tab around it removed.
    EXPECT_EQ(GitHubDeviceFlow::resolveClientID(" Iv1.given\t", {{"VELMORA_GITHUB_CLIENT_ID", "Iv1.fromenv"}}, false), "Iv1.fromenv");
    EXPECT_EQ(GitHubDeviceFlow::resolveClientID(" Iv1.given\t", {}, false), "Iv1.given");
    // A given identifier with characters that are not allowed resolves to an empty string.
    EXPECT_EQ(GitHubDeviceFlow::resolveClientID("bad id!", {}, true), "");

    EXPECT_NE((GitHubAuthState{GitHubAuthState::Disconnected{}}), (GitHubAuthState{GitHubAuthState::Disconnected{GitHubAuthError::failed}}));
}

TEST(GitHubAuthState, CodesAndJSONForms)
{
    // Every error listed has to survive the way to its code and back, so code and
    // gitHubAuthErrorFromCode must be changed together.
    for (const auto error : {GitHubAuthError::notConfigured, GitHubAuthError::storageUnavailable, GitHubAuthError::expired,
                             GitHubAuthError::denied, GitHubAuthError::failed})
        EXPECT_EQ(gitHubAuthErrorFromCode(code(error)), error) << code(error);
    // The codes are matched exactly: another letter case, a trailing space or a hyphen in place of
    // the underscore gives no error value at all.
    for (const auto* text : {"Denied", "", "denied ", "storage-unavailable"}) EXPECT_FALSE(gitHubAuthErrorFromCode(text)) << text;

    using namespace std::chrono;
    // Lies on half a millisecond on purpose: 1700000000123.5 ms has to appear as 1700000000124 in
    // the JSON below, where cutting off the fraction would give 123. The cast fits the value to
    // whatever tick the system clock has.
    const auto at = system_clock::time_point(duration_cast<system_clock::duration>(microseconds(1'700'000'000'123'500)));
    const GitHubAuthState pending{GitHubAuthState::Pending{"ABCD-1234", "https://github.com/login/device", at}};
    // Differs from pending by one millisecond of expiry and nothing else, so the inequality shows
    // that the expiry takes part in the comparison.
    const GitHubAuthState later{GitHubAuthState::Pending{"ABCD-1234", "https://github.com/login/device", at + milliseconds(1)}};
    EXPECT_NE(pending, later);
    // The JSON text is compared as it stands, with sorted keys. A Disconnected state without an
    // error leaves the error key out instead of writing null.
    const struct {
        GitHubAuthState state;
        const char* json;
    } cases[] = {
        {{GitHubAuthState::Connected{"octo"}}, R"({"login":"octo","state":"connected"})"},
        {pending, R"({"expiresAt":1700000000124,"state":"pending","userCode":"ABCD-1234","verificationUri":"https://github.com/login/device"})"},
        {{GitHubAuthState::Disconnected{}}, R"({"state":"disconnected"})"},
        {{GitHubAuthState::Disconnected{GitHubAuthError::failed}}, R"({"error":"failed","state":"disconnected"})"},
        {{GitHubAuthState::NotConfigured{}}, R"({"state":"not_configured"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(json(c.state).jsonString(), c.json);
}

TEST(GitHubCredentialStore, RecordsAndLegacyItem)
{
    struct Case {
        std::string text;
        bool usable;
    };
    // Fills the token so that the whole record is exactly 16384 bytes, the largest size accepted.
    // The second case adds one x, makes 16385 and is refused.
    const std::string padding(16384 - std::string(R"({"login":"o","scopes":"","token":"","version":1})").size(), 't');
    // Besides the size, these fix what a record needs: version 1, a login that is not empty, and a
    // scopes field. Scopes may be empty but not absent.
    const Case cases[] = {
        {R"({"login":"o","scopes":"","token":")" + padding + R"(","version":1})", true},
        {R"({"login":"o","scopes":"","token":")" + padding + R"(x","version":1})", false},
        {R"({"login":"o","scopes":"repo","token":"t","version":2})", false},
        {R"({"login":"","scopes":"repo","token":"t","version":1})", false},
        {R"({"login":"o","token":"t","version":1})", false},
        {R"({"login":"o","scopes":"","token":"t","version":1})", true},
        {"not json", false},
    };
    for (const auto& c : cases) EXPECT_EQ(GitHubDeviceFlow::Stored::decode(DesktopCore::bytesOf(c.text)).has_value(), c.usable) << c.text.substr(0, 60);

    // The move happens when the account's flow is made, even when nothing ever uses the flow.
    struct Move {
        std::optional<std::string> own; // the account's item before its flow is made
        std::string kept;               // the account's item afterwards
    };
    // An account without an item takes over the legacy one; an account that has its own keeps it.
    // The legacy item is gone afterwards in both cases.
    const Move moves[] = {{std::nullopt, "legacy"}, {"own", "own"}};
    for (const auto& move : moves) {
        auto secrets = std::make_shared<DesktopCore::InMemorySecretStore>();
        const std::string first = KeychainGitHubCredentialStore::accountName({"a", "nl", "production"});
        const std::string second = KeychainGitHubCredentialStore::accountName({"b", "nl", "production"});
        EXPECT_NE(first, second);
        // The legacy item has one fixed name with no account in it, so it can pass to one account
        // only.
        DesktopCore::KeychainSecrets::save(*secrets, DesktopCore::bytesOf("legacy"), "svc", "github-auth", {});
        if (move.own) DesktopCore::KeychainSecrets::save(*secrets, DesktopCore::bytesOf(*move.own), "svc", first, {});
        // The order counts: the flow for account a is made first and settles what happens to the
        // legacy item, so b finds nothing left to take over.
        for (const DesktopAgent::AccountScope& scope : {DesktopAgent::AccountScope{"a", "nl", "production"},
                                                        DesktopAgent::AccountScope{"b", "nl", "production"}})
            GitHubDeviceFlow::make("Iv1.testclient", "svc", scope, secrets, {}, {}, {}, std::make_shared<DesktopCore::ManualClock>())
                .reset(); // made and dropped unused
        EXPECT_EQ(DesktopCore::KeychainSecrets::read(*secrets, "svc", first), DesktopCore::bytesOf(move.kept));
        EXPECT_FALSE(DesktopCore::KeychainSecrets::read(*secrets, "svc", second)) << "a later account starts without one";
        EXPECT_FALSE(DesktopCore::KeychainSecrets::read(*secrets, "svc", "github-auth"));
    }
}

// Repository creation over HTTPS against the fake, through a tool session.
TEST(GitHubRepositoryCreation, AnswersBecomeRecordsOrTexts)
{
    TestSupport::TemporaryFolder folder{"korvane-github"};
    FakeGitHubServer server{folder / "authority.pem"};
    auto workspace = std::make_shared<const DesktopAgent::Workspace>(folder.folder("workspace"));
    DesktopAgent::ToolContext::Setup setup;
    setup.workspace = workspace;
    // The session gets its GitHub account from the host. The token given here is the one expected
    // in the Authorization header further down.
    setup.host = std::make_shared<TestSupport::LendingHost>(GitHubAccount{"gho_token", "octo", 42});
    DesktopAgent::ToolContext context(std::move(setup));
    // The base address ends in a slash here, and the requests are still expected at /user/repos
    // without a doubled one.
    GitToolOptions options(server.base() + "/", trusting(server.authorityFile()));
    const auto session = GitSession::open(context, options, {});
    ASSERT_TRUE(session);

    struct Case {
        std::string name;
        FakeGitHubServer::Reply reply;
        std::string outcome; // the full name, or the refusal
    };
    const std::string good = R"({"full_name":"octo/quiz","html_url":"https://github.com/octo/quiz","clone_url":"https://github.com/octo/quiz.git","private":true})";
    // The second reply has no full_name, so the requested name stands in for it. Clone addresses
    // must be on github.com without user details, and a redirect is reported by its status instead
    // of being followed. The last three names are refused although the reply is good: two dots
    // alone, a space, and 101 characters.
    const Case cases[] = {
        {"quiz", {201, good, {}}, "octo/quiz"},
        {"quiz", {201, R"({"html_url":"https://github.com/octo/quiz","clone_url":"https://github.com/octo/quiz.git"})", {}}, "quiz"},
        {"quiz", {422, "{}", {}}, "A repository named \"quiz\" already exists on this GitHub account. Choose another name."},
        {"quiz", {401, "{}", {}}, "GitHub refused to create the repository. Connect GitHub again in the desktop settings."},
        {"quiz", {301, "", {{"Location", "https://evil.example/"}}}, "GitHub could not create the repository (301)."},
        {"quiz", {201, "not json", {}}, "GitHub could not create the repository (201)."},
        {"quiz", {201, R"({"html_url":"h","clone_url":"https://gitlab.com/octo/quiz.git"})", {}}, "GitHub returned an unexpected repository address."},
        {"quiz", {201, R"({"html_url":"h","clone_url":"https://x:y@github.com/octo/quiz.git"})", {}}, "GitHub returned an unexpected repository address."},
        {"..", {201, good, {}}, "Use a repository name with letters, digits, -, _ or . (for example \"rekenquiz\")."},
        {"a b", {201, good, {}}, "Use a repository name with letters, digits, -, _ or . (for example \"rekenquiz\")."},
        {std::string(101, 'a'), {201, good, {}}, "Use a repository name with letters, digits, -, _ or . (for example \"rekenquiz\")."},
    };
    for (const auto& c : cases) {
        server.setCreateRepositoryReply(c.reply);
        // The description is one character over the limit: of 351 letters, 350 are expected in the
        // request body below.
        const auto created = GitToolSet::createRepository(*session, c.name, true, std::string(351, 'd'), {});
        EXPECT_EQ(created ? created->fullName : created.error().description(), c.outcome) << c.reply.body;
        // The reply without full_name also lacks the private field, so the flag is checked for the
        // complete reply alone.
        if (created && c.reply.body == good) {
            EXPECT_TRUE(created->isPrivate);
        }
    }
    const auto requests = server.requests("/user/repos");
    // Eleven cases less the three refused names leave eight requests, so a name is checked before
    // anything is sent.
    ASSERT_EQ(requests.size(), 8u) << "refused names send nothing";
    EXPECT_EQ(requests[0].headers.at("Authorization"), "Bearer gho_token");
    EXPECT_EQ(requests[0].headers.at("X-GitHub-Api-Version"), "2022-11-28");
    EXPECT_EQ(requests[0].body, R"({"name":"quiz","private":true,"description":")" + std::string(350, 'd') + R"("})");
    server.setCreateRepositoryReply({201, good, {}});
    EXPECT_TRUE(GitToolSet::createRepository(*session, "quiz", false, std::string(), {}));
    // An empty description is left out of the body altogether, while private is written even when
    // it is false.
    EXPECT_EQ(server.requests("/user/repos").back().body, R"({"name":"quiz","private":false})");

    // A failure of the transport itself reaches the caller in the transport's own words.
    GitToolOptions unreachable(
        server.base() + "/",
        [](const DesktopCore::HttpRequest&,
           const DesktopCore::CancellationToken&) -> std::expected<DesktopCore::HttpResponse, DesktopCore::HttpError> {
            return std::unexpected(
                DesktopCore::HttpError{DesktopCore::HttpFailure::refused, "the connection was refused"});
        });
    // A second session on the same context. What sets it apart is its options, whose sender always
    // fails.
    const auto closed = GitSession::open(context, unreachable, {});
    ASSERT_TRUE(closed);
    // The name is a valid one, so the call gets past the name check and reaches the failing
    // sender.
    const auto failed = GitToolSet::createRepository(*closed, "quiz", true, std::nullopt, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description(), "the connection was refused");

    // Without the test authority the certificate is not trusted: checks stay on.
    DesktopCore::HttpClient plain;
    DesktopCore::HttpRequest request;
    request.url = server.base() + "/user";
    // Same kind of client and same server as in trusting, but with no authority file set. The tls
    // failure therefore comes from the certificate and not from an unreachable server.
    const auto untrusted = plain.send(request);
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().failure, DesktopCore::HttpFailure::tls);
}

// The sender of the running application hands a redirect back as the reply, never following it.
TEST(GitHubHTTP, SendAnswersARedirectWithItsOwnReply)
{
    httplib::Server server;
    // The sender's client keeps its connection; the server lets it go soon when it stops.
    server.set_keep_alive_timeout(1);
    // The redirect points at port 1 of this machine, where no server of the test listens. A sender
    // that followed it would not come back with this 301 and its Location header.
    server.Post("/user/repos", [](const httplib::Request&, httplib::Response& response) {
        response.status = 301;
        response.set_header("Location", "http://127.0.0.1:1/elsewhere");
    });
    // Declared after the server it runs, so it is destroyed first and the server outlives the
    // serving.
    TestSupport::ServingThread serving(server);
    // Checked before the port is put into the address below, since a server that is not listening
    // has no usable port.
    ASSERT_TRUE(serving.listening());
    DesktopCore::HttpRequest request;
    request.method = "POST";
    request.url = "http://127.0.0.1:" + std::to_string(serving.port()) + "/user/repos";
    // Uses the application's default sender instead of trusting, because its own handling of
    // redirects is what is tested here.
    const auto reply = GitTools::defaultSend(request, {});
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->status, 301);
    EXPECT_EQ(reply->header("Location"), "http://127.0.0.1:1/elsewhere");
    // Compares addresses, not contents: both calls have to return the very same object.
    EXPECT_EQ(&GitHubHTTP::sharedSession(), &GitHubHTTP::sharedSession()) << "one client for the whole process";
}
