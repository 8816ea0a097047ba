/*
 * Drives a RestBackend over real HTTP on the loopback address against a FakeBackend, which records
 * each request and answers through a responder the running test swaps in. The fixture joins the
 * two with one ManualClock, so token expiry, retry pauses and polling wait for the test to advance
 * it. A test typically sets a responder, calls the client, then compares the recorded requests or
 * the returned error. Responders run on the server's threads, so the values they share with a test
 * are locked, atomic, or read once the call that caused them has ended.
 */
#include "CloudBackend/Rest/RestBackend.h"

#include "CloudBackend/SignedToken.h"
#include "DesktopCore/Digest.h"
#include "DesktopCore/JSONValue.h"
#include "DesktopCore/Log.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include "support/ManualClock.h"
#include "support/ServingThread.h"
#include "support/LogCapture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// What the contract suite cannot see, since the local server shares the client's wire codec: the
// requests against the protocols' published shapes, replies the local server never sends
// (malformed, oversized, transient failures), token refresh, retries and polling on a manual clock.

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;
using DesktopCore::JSONValue;
using Map = AnyValue::Map;
using namespace std::chrono_literals;

// A distinctive text, because the tests search errors and log output for it to prove that the key
// does not leak.
constexpr std::string_view apiKey = "key-123-secret";
constexpr std::string_view appCheckToken = "app-check-debug";

// A copy of what a test may want to inspect, since httplib's own request lives only while its
// handler runs.
struct RecordedRequest {
    std::string method;
    std::string path;
    httplib::Params params;
    httplib::Headers headers;
    std::string body;

    // An absent header and an empty one both read as "", so a test that must tell them apart has
    // to look in headers itself. httplib compares header names without regard to case.
    std::string header(const std::string& name) const
    {
        const auto found = headers.find(name);
        return found == headers.end() ? "" : found->second;
    }
    std::string param(const std::string& name) const
    {
        const auto found = params.find(name);
        return found == params.end() ? "" : found->second;
    }
    // A body that is not JSON becomes a default value, so a comparison fails in the test instead
    // of throwing.
    JSONValue json() const { return JSONValue::parse(body).value_or(JSONValue()); }
};

// A stand-in for the backend's services that records every request and answers as the test says.
class FakeBackend {
public:
    using Responder = std::function<void(const RecordedRequest&, httplib::Response&)>;

    FakeBackend()
    {
        const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            // Recorded before the responder runs, so a request shows up in requests() even while
            // its answer is held back.
            RecordedRequest recorded{request.method, request.path, request.params, request.headers, request.body};
            Responder responder;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(recorded);
                // The responder is copied under the lock and called outside it. Called inside, one
                // that waits in hold() would block requests(), respond() and every other handler.
                responder = responder_;
            }
            if (responder) responder(recorded, response);
        };
        // One pattern for all paths: choosing an answer by path is left to the responder.
        server_.Get(".*", handler);
        server_.Post(".*", handler);
        server_.Patch(".*", handler);
        server_.Delete(".*", handler);
        // Serving starts only once the routes are registered.
        serving_.emplace(server_);
    }

    ~FakeBackend()
    {
        // Waiting handlers are let go first, since a handler stuck in hold() could not finish
        // while the server stops.
        release();
        serving_.reset();
    }

    std::string address() const { return "http://127.0.0.1:" + std::to_string(serving_->port()); }
    // Takes effect from the next request on. A request already being answered keeps the responder
    // it copied.
    void respond(Responder responder)
    {
        std::lock_guard lock(mutex_);
        responder_ = std::move(responder);
    }
    // Returns a copy, so a test can go through it without holding the lock while more requests
    // arrive.
    std::vector<RecordedRequest> requests()
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Lets a test count only the requests that follow, for example after signing in.
    void clearRequests()
    {
        std::lock_guard lock(mutex_);
        requests_.clear();
    }

    // For responders that keep a request waiting until the test ends.
    void hold()
    {
        std::unique_lock lock(holdMutex_);
        // The condition is checked before waiting, so a request that arrives after release()
        // passes straight through.
        released_.wait(lock, [this] { return isReleased_; });
    }
    // One-way: nothing sets the flag back, so hold() no longer waits for the rest of this object's
    // life.
    void release()
    {
        std::lock_guard lock(holdMutex_);
        isReleased_ = true;
        released_.notify_all();
    }

private:
    httplib::Server server_;
    std::mutex mutex_;
    Responder responder_;
    std::vector<RecordedRequest> requests_;
    std::mutex holdMutex_;
    std::condition_variable released_;
    bool isReleased_ = false;
    // Last: stopped before anything its handlers use goes away.
    std::optional<TestSupport::ServingThread> serving_;
};

void replyJSON(httplib::Response& response, const JSONValue& json, int status = 200)
{
    response.status = status;
    response.set_content(json.write().value(), "application/json");
}

// Builds the error envelope the client parses. For example, 404 with "no document" and "NOT_FOUND"
// gives an error object with code 404, that message and that status. Without a status name the
// member is left out, and the client has to judge by the HTTP status and the message.
void replyError(httplib::Response& response, int status, std::string_view message, std::string_view statusName = "")
{
    auto error = JSONValue::Object{{"code", status}, {"message", message}};
    if (!statusName.empty()) error.insertOrAssign("status", statusName);
    replyJSON(response, JSONValue::object({{"error", JSONValue(error)}}), status);
}

class RestBackendTest : public ::testing::Test {
protected:
    // The client is made in the constructor body, when the fake server is already serving and the
    // clock exists, because the settings need the address of the one and a pointer to the other.
    RestBackendTest() { rest = RestBackend::create(fakeSettings()); }

    // The client's settings for the fake server.
    RestSettings fakeSettings() const
    {
        auto settings = RestSettings::forLocalServer(fake.address(), "proj", "bucket", std::string(apiKey));
        settings.appCheckDebugToken = std::string(appCheckToken);
        // The listener test advances the clock by this same interval for each poll, so the two
        // must change together.
        settings.pollInterval = 10s;
        // Client and test share this clock. With a real one, the retry and expiry tests would have
        // to wait in real time.
        settings.clock = clock;
        return settings;
    }

    // Token times are taken from the manual clock, so they agree with what the client takes for
    // the present.
    std::int64_t nowSeconds() const
    {
        return std::chrono::duration_cast<std::chrono::seconds>(clock->wallNow().time_since_epoch()).count();
    }
    // A token shaped as the identity service issues them (the client reads, never verifies, it).
    std::string idToken(const std::string& uid, std::int64_t issuedAt) const
    {
        const DesktopCore::Bytes key(32, 7);
        // The token lives 3600 seconds, matching the "expiresIn" of the replies. Tokens issued at
        // different times differ in their claims, which is how a test recognises a refreshed one.
        return signToken({{"sub", uid}, {"iat", issuedAt}, {"exp", issuedAt + 3600},
                          {"firebase", Map{{"sign_in_provider", "password"}}}},
                         key);
    }

    // Answers sign-in, lookup and refresh as the identity services do; everything else with `other`.
    void respondAsIdentity(FakeBackend::Responder other = {})
    {
        // The fallback is captured by value because the responder stays installed after this
        // function returns.
        fake.respond([this, other](const RecordedRequest& request, httplib::Response& response) {
            // Paths are matched by their ending, because for a local server the client puts the
            // service's host name in front as the first segment.
            if (request.path.ends_with("accounts:signInWithPassword")) {
                // This refresh token is "r1" and the one in the refresh reply is "r2", so a
                // recorded request shows which of them the client sent.
                replyJSON(response, JSONValue::object({{"idToken", idToken("u1", nowSeconds())}, {"refreshToken", "r1"},
                                                       {"expiresIn", "3600"}, {"localId", "u1"}, {"email", "a@b.c"}}));
            } else if (request.path.ends_with("accounts:lookup")) {
                // The lookup has to name the same user as the token. The custom token test shows
                // that sign-in fails when they differ.
                const auto user = JSONValue::object({{"localId", "u1"}, {"email", "a@b.c"}, {"displayName", "A"},
                                                     {"providerUserInfo", JSONValue::array({JSONValue::object(
                                                                              {{"providerId", "password"}})})}});
                replyJSON(response, JSONValue::object({{"users", JSONValue::array({user})}}));
            } else if (request.path.ends_with("/v1/token")) {
                replyJSON(response, JSONValue::object({{"id_token", idToken("u1", nowSeconds())}, {"refresh_token", "r2"},
                                                       {"expires_in", "3600"}, {"user_id", "u1"}}));
            } else if (other) {
                other(request, response);
            } else {
                // A path the test did not plan for gets a plain 404 instead of an empty success.
                response.status = 404;
            }
        });
    }

    void signIn()
    {
        const auto user = rest->auth()->signInWithPassword("a@b.c", "hunter2-password");
        // ASSERT leaves only this helper, so after a failed sign-in the test body still goes on,
        // with the failure recorded.
        ASSERT_TRUE(user) << user.error().description();
    }

    // The order matters: the client needs the server and the clock when it is made, and members
    // are destroyed from the last to the first, so the client's pointer goes before the server
    // stops.
    FakeBackend fake;
    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
    std::shared_ptr<RestBackend> rest;
};

// Each operation is checked against the published request shape: method, path, parameters,
// headers and the body members that carry meaning.
TEST_F(RestBackendTest, RequestsHaveTheProtocolsShapes)
{
    rest->auth()->setTenantID("tenant-a");
    // Builds one row of a query reply. On the wire a 64-bit integer travels as a string inside
    // "integerValue".
    const auto document = [](const std::string& name, std::int64_t n) {
        return JSONValue::object({{"document", JSONValue::object({
                                                   {"name", "projects/proj/databases/(default)/documents/users/alice/posts/" + name},
                                                   {"fields", JSONValue::object({{"n", JSONValue::object({{"integerValue", std::to_string(n)}})}})},
                                                   {"createTime", "2024-01-01T00:00:00Z"},
                                                   {"updateTime", "2024-01-01T00:00:00Z"},
                                               })}});
    };
    respondAsIdentity([&](const RecordedRequest& request, httplib::Response& response) {
        // The rows come in descending order, b with 2 before a with 1, as a server would answer
        // the reversed query that limitToLast turns into.
        if (request.path.ends_with(":runQuery"))
            replyJSON(response, JSONValue::array({document("b", 2), document("a", 1)}));
        else if (request.path.ends_with(":commit"))
            replyJSON(response, JSONValue::object({{"commitTime", "2024-01-01T00:00:01Z"},
                                                   {"writeResults", JSONValue::array({JSONValue(JSONValue::Object())})}}));
        else if (request.path.starts_with("/proj/"))
            replyJSON(response, JSONValue::object({{"result", "hi"}}));
        else if (request.path.starts_with("/v0/"))
            replyJSON(response, JSONValue::object({{"name", "files/a b.txt"}, {"size", "3"}, {"contentType", "text/plain"}}));
        else
            replyError(response, 404, "no document", "NOT_FOUND");
    });
    signIn();
    // Read before the records are cleared, so that nothing this call might send is counted against
    // the first case.
    const auto token = rest->auth()->idToken().value().token;
    fake.clearRequests();

    // The operation sends the request and says whether the client accepted the reply; check then
    // looks at what was sent.
    struct Case {
        std::string name;
        std::function<bool()> operation;
        std::string method;
        std::string path;
        std::function<void(const RecordedRequest&)> check;
    };
    const auto db = rest->firestore();
    // The get case is answered with 404 and must still succeed: a missing document is a result,
    // not an error. The recorded path is already percent-decoded, so it shows a plain space.
    const std::vector<Case> cases = {
        {"get", [&] { return db->document("users/alice smith").get().has_value(); }, "GET",
         "/v1/projects/proj/databases/(default)/documents/users/alice smith",
         [&](const RecordedRequest& request) {
             EXPECT_EQ(request.header("Authorization"), "Bearer " + token);
             EXPECT_EQ(request.header("X-Firebase-AppCheck"), appCheckToken);
         }},
        {"set", [&] { return db->document("users/alice").set({{"n", 42}, {"at", FieldValue::serverTimestamp()}}).has_value(); },
         "POST", "/v1/projects/proj/databases/(default)/documents:commit",
         [&](const RecordedRequest& request) {
             // The object is copied out, because the parsed JSON is a temporary that is gone at
             // the end of this statement.
             const auto write = *request.json()["writes"]->arrayValue()->at(0).objectValue();
             EXPECT_EQ(*(*write.find("update"))["name"]->stringValue(), "projects/proj/databases/(default)/documents/users/alice");
             EXPECT_EQ(*(*(*write.find("update"))["fields"])["n"], JSONValue::object({{"integerValue", "42"}}));
             // The server timestamp travels as a transform beside the update rather than as a
             // value the client made up.
             EXPECT_EQ(*write.find("updateTransforms"),
                       JSONValue::array({JSONValue::object({{"fieldPath", "at"}, {"setToServerValue", "REQUEST_TIME"}})}));
         }},
        {"limitToLast", [&] {
             const auto result = db->collection("users/alice/posts").orderBy("n").limitToLast(2).get();
             // The wire has only "limit": the client asked in reverse and turns the answer round.
             return result && result->documents.size() == 2 && result->documents[0].id() == "a";
         },
         "POST", "/v1/projects/proj/databases/(default)/documents/users/alice:runQuery",
         [&](const RecordedRequest& request) {
             // The parsed body needs a name here, since the query and ordering below point into
             // it.
             const auto body = request.json();
             const auto& query = *body["structuredQuery"];
             EXPECT_EQ(*query["from"], JSONValue::array({JSONValue::object({{"collectionId", "posts"}})}));
             // The index is given its type because a bare 0 is also a null pointer constant and
             // could be taken for a string key.
             const auto* ordering = (*query["orderBy"])[std::ptrdiff_t(0)];
             ASSERT_TRUE(ordering);
             EXPECT_EQ(*(*ordering)["direction"], JSONValue("DESCENDING"));
             EXPECT_EQ(query["limit"]->doubleValue(), 2);
         }},
        {"call", [&] { return rest->functions()->callable("hello").call(Map{{"x", 1}}).has_value(); }, "POST",
         "/proj/europe-west1/hello",
         [&](const RecordedRequest& request) {
             // A callable's argument is plain JSON under "data", without the typed wrappers that
             // documents use.
             EXPECT_EQ(request.json(), JSONValue::object({{"data", JSONValue::object({{"x", 1}})}}));
             EXPECT_EQ(request.header("Authorization"), "Bearer " + token);
             EXPECT_EQ(request.header("X-Firebase-AppCheck"), appCheckToken);
         }},
        {"upload", [&] {
             return rest->storage()->upload("files/a b.txt", {'a', 'b', 'c'}, "text/plain", {}, {}).has_value();
         },
         "POST", "/v0/b/bucket/o",
         [&](const RecordedRequest& request) {
             // The object's name goes in a parameter and the contents are the whole body, with no
             // multipart wrapping.
             EXPECT_EQ(request.param("name"), "files/a b.txt");
             EXPECT_EQ(request.param("uploadType"), "media");
             EXPECT_EQ(request.header("Content-Type"), "text/plain");
             EXPECT_EQ(request.body, "abc");
         }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        fake.clearRequests();
        EXPECT_TRUE(testCase.operation());
        const auto requests = fake.requests();
        // Exactly one request: an extra lookup or token refresh would show up here. It is fatal
        // because the next lines read the first entry.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, testCase.method);
        EXPECT_EQ(requests[0].path, testCase.path);
        testCase.check(requests[0]);
    }
}

TEST_F(RestBackendTest, SignInSendsTheTenantAndKeyAndRefreshesBeforeExpiry)
{
    respondAsIdentity();
    rest->auth()->setTenantID("tenant-a");
    signIn();
    auto requests = fake.requests();
    // Signing in takes two requests, the password check and then the lookup that fills in the
    // user.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].param("key"), apiKey);
    EXPECT_EQ(requests[0].json(), JSONValue::object({{"email", "a@b.c"}, {"password", "hunter2-password"},
                                                     {"returnSecureToken", true}, {"tenantId", "tenant-a"}}));
    // The provider list comes from the lookup reply, as the sign-in reply does not contain it.
    EXPECT_EQ(rest->auth()->currentUser()->providerIDs, std::vector<std::string>{"password"});

    const auto first = rest->auth()->idToken();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->claims.at("sub"), AnyValue("u1"));
    EXPECT_EQ(fake.requests().size(), 2u) << "a fresh token is used as it is";

    // Within five minutes of expiry the token is refreshed first.
    clock->advance(56min);
    fake.clearRequests();
    // The token lives 60 minutes and 56 have passed, so 4 are left, inside the five-minute margin.
    const auto refreshed = rest->auth()->idToken();
    ASSERT_TRUE(refreshed) << refreshed.error().description();
    requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The refresh goes to another service than sign-in, and its host name becomes the first path
    // segment on a local server.
    EXPECT_EQ(requests[0].path, "/securetoken.googleapis.com/v1/token");
    EXPECT_EQ(requests[0].param("key"), apiKey);
    // This request is form-encoded, not JSON, and carries the refresh token from the sign-in
    // reply.
    EXPECT_EQ(requests[0].body, "grant_type=refresh_token&refresh_token=r1");
    EXPECT_NE(refreshed->token, first->token);
    // The new token was issued at the advanced time and lasts 60 minutes from there, which clears
    // the 55 checked here. The old one had only 4 left.
    EXPECT_GT(refreshed->expiresAt, clock->wallNow() + 55min);
}

// The identity service's reply to a custom-token sign-in carries no "localId": the user is the
// one the ID token names ("user_id", else "sub"), and must be the one the lookup returns.
TEST_F(RestBackendTest, CustomTokenSignInTakesTheUserFromTheTokenClaims)
{
    // The claims vary the user the token names, while the lookup always answers with "u1".
    struct Case {
        std::string name;
        Map claims;
        bool signsIn;
    };
    const std::vector<Case> cases = {
        {"sub", Map{{"sub", "u1"}}, true},
        {"user_id beside sub", Map{{"sub", "u1"}, {"user_id", "u1"}}, true},
        {"another user than the lookup", Map{{"sub", "u2"}}, false},
        {"no user at all", Map{}, false},
    };
    for (const auto& c : cases) {
        respondAsIdentity([&](const RecordedRequest& request, httplib::Response& response) {
            if (!request.path.ends_with("accounts:signInWithCustomToken")) {
                response.status = 404;
                return;
            }
            // A copy, since the cases are constant. The issue and expiry times are added here
            // because they depend on the clock.
            Map claims = c.claims;
            claims.insert_or_assign("iat", nowSeconds());
            claims.insert_or_assign("exp", nowSeconds() + 3600);
            replyJSON(response, JSONValue::object({{"idToken", signToken(claims, DesktopCore::Bytes(32, 7))},
                                                   {"refreshToken", "r1"},
                                                   {"expiresIn", "3600"},
                                                   {"isNewUser", false}}));
        });
        const auto user = rest->auth()->signInWithCustomToken("custom");
        EXPECT_EQ(user.has_value(), c.signsIn) << c.name << ": " << (user ? "" : user.error().description());
        if (user) {
            EXPECT_EQ(user->uid, "u1") << c.name;
        } else {
            // A sign-in that fails at the lookup must not leave the user from the token behind.
            EXPECT_FALSE(rest->auth()->currentUser()) << c.name;
        }
        // Each case starts signed out. Otherwise the user from a case that succeeded would still
        // be there when a failing one checks for none.
        rest->auth()->signOut();
    }
}

// The service reports no SHA-256: the client computes it from contents it sends or receives, and
// never takes it from custom metadata, which anyone may set.
TEST_F(RestBackendTest, StorageDigestsComeFromTheContentsThatPassedThrough)
{
    const std::string contents = "contents that pass through the client";
    respondAsIdentity([&](const RecordedRequest& request, httplib::Response& response) {
        // The "alt" parameter set to "media" asks for the contents. Uploads and metadata requests
        // get the description below instead.
        if (request.param("alt") == "media") {
            response.set_content(contents, "application/octet-stream");
            return;
        }
        // The custom metadata claims a digest of its own, which must not turn up in any result.
        replyJSON(response, JSONValue::object({{"name", "f/a.bin"},
                                               {"size", std::to_string(contents.size())},
                                               {"contentType", "application/octet-stream"},
                                               {"metadata", JSONValue::object({{"sha256", "claimed-by-someone"}})}}));
    });
    signIn();
    const auto expected = DesktopCore::sha256Hex(contents);
    // The process ID keeps test processes running at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("rest-digest-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the upload reads it.
        std::ofstream(folder / "source.bin", std::ios::binary) << contents;
    }
    auto storage = rest->storage();
    const auto uploaded = storage->upload("f/a.bin", DesktopCore::bytesOf(contents), "application/octet-stream", {}, {});
    const auto uploadedFile = storage->uploadFile("f/a.bin", folder / "source.bin", "application/octet-stream", {}, {});
    const auto downloaded = storage->downloadToFile("f/a.bin", folder / "copy.bin", {}, {});
    const auto described = storage->metadata("f/a.bin", {});
    // Removed before the assertions, so a failed check does not leave the folder behind.
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(uploaded && uploadedFile && downloaded && described);
    EXPECT_EQ(uploaded->sha256, expected);
    EXPECT_EQ(uploadedFile->sha256, expected);
    EXPECT_EQ(downloaded->sha256, expected);
    EXPECT_EQ(described->sha256, "") << "the contents did not pass through";
}

TEST_F(RestBackendTest, ARefusedRefreshOfADisabledAccountSignsOut)
{
    respondAsIdentity();
    signIn();
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<User>> states;
    // The listener is told the current state first, so the signed-in user is states[0] and the
    // sign-out is states[1].
    auto registration = rest->auth()->addStateListener([&](const std::optional<User>& user) {
        std::lock_guard lock(mutex);
        states.push_back(user);
        changed.notify_all();
    });
    // From here on each request is refused, including the refresh that follows.
    fake.respond([](const RecordedRequest&, httplib::Response& response) { replyError(response, 400, "USER_DISABLED"); });
    // The argument forces a refresh; without it the token, still fresh, would be returned with no
    // request.
    const auto refreshed = rest->auth()->idToken(true);
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(refreshed.error().authReason, AuthReason::userDisabled);
    EXPECT_FALSE(rest->auth()->currentUser());
    // Taken only after the refresh has returned, because the listener needs this mutex to record
    // the sign-out.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return states.size() >= 2; }));
    EXPECT_TRUE(states[0].has_value());
    EXPECT_FALSE(states[1].has_value());
}

// Replies the local server never sends must give an error value, never a crash or a wrong result.
TEST_F(RestBackendTest, MalformedRepliesGiveClearErrors)
{
    // A case pairs a reply with the operation that has to read it and the error code that must
    // come out.
    struct Case {
        std::string name;
        int status;
        std::string body;
        std::function<std::optional<BackendError>()> operation;
        StatusCode expected;
    };
    // This and the lambdas below turn a result round: nullopt means the operation succeeded, which
    // fails the case, and otherwise the error is handed out.
    const auto getDocument = [this]() -> std::optional<BackendError> {
        const auto result = rest->firestore()->document("users/alice").get();
        return result ? std::nullopt : std::optional(result.error());
    };
    const auto runQuery = [this]() -> std::optional<BackendError> {
        const auto result = rest->firestore()->collection("users").get();
        return result ? std::nullopt : std::optional(result.error());
    };
    const auto call = [this]() -> std::optional<BackendError> {
        const auto result = rest->functions()->callable("f").call(Map{});
        return result ? std::nullopt : std::optional(result.error());
    };
    const auto stream = [this]() -> std::optional<BackendError> {
        const auto result = rest->functions()->callable("f").stream(Map{}, {});
        return result ? std::nullopt : std::optional(result.error());
    };
    const auto metadata = [this]() -> std::optional<BackendError> {
        const auto result = rest->storage()->metadata("a.txt", {});
        return result ? std::nullopt : std::optional(result.error());
    };
    const auto signIn = [this]() -> std::optional<BackendError> {
        const auto result = rest->auth()->signInWithPassword("a@b.c", "pw");
        return result ? std::nullopt : std::optional(result.error());
    };
    // The name is the one the request asks for, so in the cases that use it only the field's value
    // is wrong.
    const std::string name = R"("name": "projects/proj/databases/(default)/documents/users/alice")";
    // Two cases show where the code comes from. A 503 with an empty body is judged by its status
    // alone and gives unavailable, while a 400 that names FAILED_PRECONDITION gives the named
    // code.
    const std::vector<Case> cases = {
        {"document not JSON", 200, "<html>", getDocument, StatusCode::internal},
        {"document of an unknown value type", 200, "{" + name + R"(, "fields": {"a": {"geoPointValue": {}}}})", getDocument,
         StatusCode::internal},
        {"integerValue not a number", 200, "{" + name + R"(, "fields": {"a": {"integerValue": "4x2"}}})", getDocument,
         StatusCode::internal},
        {"another document than asked for", 200,
         R"({"name": "projects/proj/databases/(default)/documents/users/bob", "fields": {}})", getDocument,
         StatusCode::internal},
        {"document of another project", 200, R"({"name": "projects/other/databases/(default)/documents/users/alice"})",
         getDocument, StatusCode::internal},
        {"query result not an array", 200, R"({"document": {}})", runQuery, StatusCode::internal},
        {"oversized reply", 200, "[" + std::string(4096, ' ') + "]", runQuery, StatusCode::resourceExhausted},
        {"error reply without a body", 503, "", runQuery, StatusCode::unavailable},
        {"callable reply without result", 200, R"({"answer": 1})", call, StatusCode::internal},
        {"callable reply not JSON", 200, "{", call, StatusCode::internal},
        {"callable error with a status name", 400, R"({"error": {"status": "FAILED_PRECONDITION", "message": "m"}})", call,
         StatusCode::failedPrecondition},
        {"stream event not JSON", 200, "data: {nope\n\n", stream, StatusCode::internal},
        {"stream without a result", 200, "data: {\"message\": 1}\n\n", stream, StatusCode::internal},
        {"storage metadata without a size", 200, R"({"name": "a.txt"})", metadata, StatusCode::internal},
        {"sign-in reply without a token", 200, R"({"localId": "u1"})", signIn, StatusCode::internal},
        {"sign-in token not a JWT", 200, R"({"idToken": "x", "refreshToken": "r", "expiresIn": "3600", "localId": "u1"})",
         signIn, StatusCode::internal},
    };
    // The limit makes "oversized" cheap to reach.
    auto settings = fakeSettings();
    // The oversized case sends 4098 bytes, an array holding only blanks. It is valid JSON, so
    // nothing but its size can make it fail.
    settings.maxResponseBytes = 1024;
    rest = RestBackend::create(settings);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        fake.respond([&](const RecordedRequest&, httplib::Response& response) {
            response.status = testCase.status;
            // Event streams are recognised by their "data:" prefix, which saves each case from
            // naming a content type.
            response.set_content(testCase.body, testCase.body.starts_with("data:") ? "text/event-stream" : "application/json");
        });
        const auto error = testCase.operation();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, testCase.expected) << error->description();
        // The server did answer, so even an unreadable reply or a 503 is not a failure of the
        // connection.
        EXPECT_FALSE(error->isConnectionFailure());
    }
}

// Messages reach the handler in order; the last result is the answer, and only an end without
// one fails. Every result is also handed over where it came between the messages.
TEST_F(RestBackendTest, AStreamAnswersWithItsLastResult)
{
    // A missing result means the stream must fail; elements lists messages and results in the
    // order they were sent.
    struct Case {
        std::string name;
        std::string body;
        std::optional<std::int64_t> result;
        int messages;
        std::vector<std::string> elements;
    };
    // In the second case results 1 and 2 surround message 2. The answer is 2, one message is
    // counted, and all three elements arrive in that order.
    const std::vector<Case> cases{
        {"one result", "data: {\"message\": 1}\n\ndata: {\"result\": 7}\n\n", 7, 1, {"message 1", "result 7"}},
        {"two results",
         "data: {\"result\": 1}\n\ndata: {\"message\": 2}\n\ndata: {\"result\": 2}\n\n",
         2,
         1,
         {"result 1", "message 2", "result 2"}},
        {"messages only",
         "data: {\"message\": 1}\n\ndata: {\"message\": 2}\n\n",
         std::nullopt,
         2,
         {"message 1", "message 2"}},
    };
    const auto named = [](std::string kind, const AnyValue& value) {
        // A value that is not an integer shows as -1, which no case uses.
        return kind + " " + std::to_string(value.intValue().value_or(-1));
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        fake.respond([&](const RecordedRequest&, httplib::Response& response) {
            response.set_content(testCase.body, "text/event-stream");
        });
        int messages = 0;
        // The same body is served twice. The plain stream counts messages only, then the variant
        // with a result handler records the full sequence, and both must agree on success or
        // failure.
        const auto result = rest->functions()->callable("f").stream(Map{}, [&](const AnyValue&) { ++messages; });
        EXPECT_EQ(messages, testCase.messages);
        std::vector<std::string> elements;
        const auto again = rest->functions()->callable("f").streamWithResults(
            Map{}, [&](const AnyValue& message) { elements.push_back(named("message", message)); },
            [&](const AnyValue& value) { elements.push_back(named("result", value)); });
        EXPECT_EQ(elements, testCase.elements);
        EXPECT_EQ(again.has_value(), result.has_value());
        if (testCase.result) {
            ASSERT_TRUE(result) << result.error().description();
            EXPECT_EQ(*result, AnyValue(*testCase.result));
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), streamWithoutResult());
        }
    }
}

// Storage retry limits are process-wide: a test that sets them puts them back.
class RetryLimitsTest : public RestBackendTest {
protected:
    // Restored in the destructor, which also runs when a failed ASSERT leaves the test early.
    ~RetryLimitsTest() override { setStorageRetryLimits(saved); }
    // Read while the fixture is being built, before the test body can change the limits.
    StorageRetryLimits saved = storageRetryLimits();
};

TEST_F(RetryLimitsTest, ConnectionFailuresAreToldApartFromBackendErrorsAndHoldNoSecrets)
{
    // Starts before the first request, so the searches at the end cover everything the test logs.
    TestSupport::LogCapture capture;
    // Storage would retry the refused connection for a minute.
    setStorageRetryLimits({0s, 0s});
    // A port that was free a moment ago.
    const int socketFD = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the system picks a free one. It is read back below and the
    // socket closed, which leaves nobody listening there.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(socketFD, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Holds the buffer's size when getsockname is called and the address's size afterwards.
    socklen_t length = sizeof address;
    ::getsockname(socketFD, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socketFD);
    auto settings = RestSettings::forLocalServer("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "proj",
                                                 "bucket", std::string(apiKey));
    const auto unreachable = RestBackend::create(settings);

    // One call through each service, since each must recognise the refused connection and keep
    // secrets out of its message.
    std::vector<BackendError> errors;
    errors.push_back(unreachable->auth()->signInWithPassword("a@b.c", "hunter2-password").error());
    errors.push_back(unreachable->firestore()->document("a/b").get().error());
    errors.push_back(unreachable->functions()->callable("f").call(Map{}).error());
    errors.push_back(unreachable->storage()->remove("a.txt", {}).error());
    for (const auto& error : errors) {
        SCOPED_TRACE(error.description());
        EXPECT_TRUE(error.isConnectionFailure());
        EXPECT_EQ(error.connection, ConnectionFailure::refused);
        EXPECT_EQ(error.code, StatusCode::unavailable);
        EXPECT_EQ(error.description().find(apiKey), std::string::npos);
        EXPECT_EQ(error.description().find("hunter2"), std::string::npos);
    }

    // A function that answers too late is the backend's failure, not the connection's.
    respondAsIdentity([&](const RecordedRequest&, httplib::Response&) { fake.hold(); });
    // Signing in still works, because the identity paths are answered before the fallback that
    // holds requests.
    signIn();
    // The call gives up after 200 ms. Its handler goes on waiting until the fake server releases
    // it at the end of the test.
    const auto late = rest->functions()->callable("slow", 200ms).call(Map{});
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().code, StatusCode::deadlineExceeded);
    EXPECT_FALSE(late.error().isConnectionFailure());

    // The held request keeps its copy of the earlier responder, so this one can be installed and
    // used beside it.
    fake.respond([](const RecordedRequest&, httplib::Response& response) { replyError(response, 400, "INVALID_PASSWORD"); });
    const auto refused = rest->auth()->signInWithPassword("a@b.c", "hunter2-password");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().authReason, AuthReason::wrongPassword);
    EXPECT_FALSE(refused.error().isConnectionFailure());
    EXPECT_EQ(refused.error().description().find("hunter2"), std::string::npos);
    // The log is searched last, so it covers the unreachable backend, the late function and the
    // refused password.
    EXPECT_EQ(capture.text().find(apiKey), std::string::npos);
    EXPECT_EQ(capture.text().find("hunter2"), std::string::npos);
}

// Transient failures are retried with growing pauses on the injected clock until the limit is spent.
TEST_F(RetryLimitsTest, TransientFailuresAreRetriedWithinTheLimit)
{
    setStorageRetryLimits({10s, 10s});
    int attempts = 0;
    fake.respond([&](const RecordedRequest&, httplib::Response& response) {
        // The first two attempts fail and the third succeeds.
        if (++attempts < 3) return replyError(response, 503, "busy");
        replyJSON(response, JSONValue::object({{"name", "a.txt"}, {"size", "1"}}));
    });
    std::expected<StorageMetadata, BackendError> uploaded;
    // The upload runs on a thread of its own because its pauses sleep on the manual clock, which
    // this thread has to advance.
    std::thread uploader([&] { uploaded = rest->storage()->upload("a.txt", {'x'}, "text/plain", {}, {}); });
    for (const auto pause : {1s, 2s}) {
        // The clock moves only once the client is asleep. Advanced earlier, the time would be
        // spent before the pause began and the upload would wait for ever.
        ASSERT_TRUE(clock->waitForSleepers(1));
        clock->advance(pause);
    }
    // Joining comes before reading the result and the attempt count, both written on other
    // threads.
    uploader.join();
    ASSERT_TRUE(uploaded) << uploaded.error().description();
    EXPECT_EQ(attempts, 3);

    // The next pause (1 s, then 2 s) would pass the 2 s limit after the second failure.
    setStorageRetryLimits({2s, 2s});
    // Far enough below 3 that each attempt in this part fails.
    attempts = -100;
    fake.clearRequests();
    std::expected<DesktopCore::Bytes, BackendError> downloaded;
    std::thread downloader([&] { downloaded = rest->storage()->download("a.txt", 100, {}); });
    ASSERT_TRUE(clock->waitForSleepers(1));
    // This first pause uses 1 of the 2 seconds. Another 2 would make 3, so the client gives up
    // after its second request.
    clock->advance(1s);
    downloader.join();
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error().code, StatusCode::unavailable);
    EXPECT_EQ(fake.requests().size(), 2u);

    // An error that another attempt cannot mend is not retried.
    fake.clearRequests();
    fake.respond([](const RecordedRequest&, httplib::Response& response) { replyError(response, 403, "no", "PERMISSION_DENIED"); });
    // Called on this thread, since no pause is expected: a retry would sleep on a clock nobody
    // advances.
    const auto refused = rest->storage()->download("a.txt", 100, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, StatusCode::permissionDenied);
    EXPECT_EQ(fake.requests().size(), 1u);
}

// A listener polls on the injected clock: transient failures are passed over, an unchanged update
// time is not reported, and a lasting failure is reported once and ends the polling.
TEST_F(RestBackendTest, DocumentListenerPollsThroughTransientFailures)
{
    struct Poll {
        int status;
        std::string updateTime;
    };
    // The first poll reports a snapshot, the second is passed over, the third has the same update
    // time and stays silent, the fourth reports again and the fifth ends the listener.
    const std::vector<Poll> polls = {{200, "2024-01-01T00:00:01Z"}, {503, ""}, {200, "2024-01-01T00:00:01Z"},
                                     {200, "2024-01-01T00:00:02Z"}, {403, ""}};
    TestSupport::LogCapture capture;
    std::atomic<std::size_t> served = 0;
    fake.respond([&](const RecordedRequest&, httplib::Response& response) {
        // Polls beyond the list get its last entry again instead of throwing on a server thread;
        // the count checked at the end would reveal them.
        const auto& poll = polls.at(std::min(served++, polls.size() - 1));
        if (poll.status != 200) return replyError(response, poll.status, "failure");
        replyJSON(response, JSONValue::object({{"name", "projects/proj/databases/(default)/documents/a/b"},
                                               {"fields", JSONValue(JSONValue::Object())},
                                               {"createTime", "2024-01-01T00:00:01Z"},
                                               {"updateTime", poll.updateTime}}));
    });
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<DocumentSnapshot> snapshots;
    std::vector<BackendError> errors;
    auto registration = rest->firestore()->document("a/b").addSnapshotListener(
        [&](const DocumentSnapshot& snapshot) {
            // Callbacks may come on the polling thread, so the vectors are guarded.
            std::lock_guard lock(mutex);
            snapshots.push_back(snapshot);
        },
        [&](const BackendError& error) {
            std::lock_guard lock(mutex);
            errors.push_back(error);
            changed.notify_all();
        });
    // Starts at 1 because the first poll happens without any wait. Four steps of one poll interval
    // bring the other four, each taken only once the poller sleeps again.
    for (std::size_t poll = 1; poll < polls.size(); ++poll) {
        ASSERT_TRUE(clock->waitForSleepers(1));
        clock->advance(10s);
    }
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return !errors.empty(); }));
    ASSERT_EQ(snapshots.size(), 2u);
    // 2024-01-01T00:00:02Z in seconds since 1970, the update time of the fourth poll.
    EXPECT_EQ(snapshots[1].updateTime, (DesktopCore::Timestamp{1704067202, 0}));
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, StatusCode::permissionDenied);
    // Released before the registration is removed, so a callback still waiting for the mutex could
    // not block the removal.
    lock.unlock();
    registration.remove();
    // Exactly five requests: the lasting failure was the last poll.
    EXPECT_EQ(served.load(), polls.size());
    // The failure passed over is not lost from sight.
    const auto records = capture.records();
    const auto passedOver = std::ranges::count_if(records, [](const DesktopCore::LogRecord& record) {
        return record.subsystem == "CloudBackend" && record.category == "Rest" &&
               record.message.find("poll failed") != std::string::npos;
    });
    // Only the 503 is logged as a failed poll. The 403 goes to the error handler instead.
    EXPECT_EQ(passedOver, 1) << capture.text();
}

} // namespace
} // namespace CloudBackend
