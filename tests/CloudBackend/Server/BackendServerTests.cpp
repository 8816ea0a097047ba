#include "CloudBackend/Server/BackendServer.h"

#include "CloudBackend/Server/AssistantFileFunctions.h"
#include "CloudBackend/Server/BackendSeed.h"
#include "CloudBackend/Wire/CallableWire.h"
#include "CloudBackend/Wire/CommitWire.h"
#include "CloudBackend/Wire/DocumentWire.h"
#include "CloudBackend/Wire/ErrorWire.h"
#include "CloudBackend/Wire/IdentityWire.h"
#include "CloudBackend/Wire/QueryWire.h"
#include "CloudBackend/Wire/StorageWire.h"
#include "CloudBackend/Wire/TransactionWire.h"
#include "DesktopCore/Base64.h"
#include "DesktopCore/PercentEncoding.h"
#include "support/ManualClock.h"
#include "support/TemporaryFolder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;
using DesktopCore::JSONValue;
using DesktopCore::Timestamp;

constexpr const char* documentsRoot = "/v1/projects/demo/databases/(default)/documents";
constexpr const char* identityRoot = "/identitytoolkit.googleapis.com/v1/accounts:";
constexpr const char* password = "correct horse battery";

struct Reply {
    int status = 0;
    std::string body;
    std::string contentType;

    JSONValue json() const { return JSONValue::parse(body).value_or(JSONValue()); }
    BackendError error(Service service) const { return RestWire::decodeError(service, status, body); }
};

std::string documentPath(std::string_view path)
{
    return std::string(documentsRoot) + "/" + std::string(path);
}

class BackendServerTest : public ::testing::Test {
protected:
    void SetUp() override { startServer(BackendServerOptions{}); }

    void startServer(BackendServerOptions options)
    {
        LocalBackendOptions backendOptions;
        backendOptions.clock = clock;
        backendOptions.projectID = "demo";
        backendOptions.storageBucket = "demo.appspot.com";
        auto opened = LocalBackend::open(backendOptions);
        ASSERT_TRUE(opened) << opened.error().description();
        backend = *opened;
        NewUser ann;
        ann.uid = "ann";
        ann.email = "ann@example.com";
        ann.password = password;
        ann.displayName = "Ann";
        ASSERT_TRUE(backend->identity().createUser(ann));
        auto started = BackendServer::start(backend, std::move(options));
        ASSERT_TRUE(started) << started.error().description();
        server = std::move(*started);
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
    }

    Reply send(const std::string& method, const std::string& path, const std::string& body = {},
               const std::string& token = {}, httplib::Headers headers = {},
               const std::string& contentType = "application/json")
    {
        if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
        auto result = method == "GET"      ? client->Get(path, headers)
                      : method == "DELETE" ? client->Delete(path, headers)
                      : method == "PATCH"  ? client->Patch(path, headers, body, contentType)
                                           : client->Post(path, headers, body, contentType);
        EXPECT_TRUE(result) << method << " " << path.substr(0, 200) << ": " << httplib::to_string(result.error());
        if (!result) return {};
        return Reply{result->status, result->body, result->get_header_value("Content-Type")};
    }

    std::string signIn()
    {
        const auto reply = send("POST", std::string(identityRoot) + "signInWithPassword?key=any",
                                R"({"email":"ann@example.com","password":")" + std::string(password) +
                                    R"(","returnSecureToken":true})");
        EXPECT_EQ(reply.status, 200) << reply.body;
        const auto grant = RestWire::decodeSignInReply(reply.json());
        EXPECT_TRUE(grant);
        return grant ? grant->idToken : std::string();
    }

    // Commits writes over the wire and gives the commit time.
    Timestamp commit(const std::vector<Write>& writes, const std::string& token)
    {
        const auto body = RestWire::encodeCommitRequest({writes, std::nullopt}, "demo", "(default)");
        const auto reply = send("POST", std::string(documentsRoot) + ":commit", body.jsonString(), token);
        EXPECT_EQ(reply.status, 200) << reply.body;
        return RestWire::decodeCommitResponse(reply.json()).value_or(Timestamp{});
    }

    std::optional<DocumentSnapshot> get(std::string_view path, const std::string& token)
    {
        const auto reply = send("GET", documentPath(path), {}, token);
        if (reply.status == 404) return std::nullopt;
        EXPECT_EQ(reply.status, 200) << reply.body;
        auto document = RestWire::decodeDocument(reply.json(), "demo", "(default)");
        EXPECT_TRUE(document) << reply.body;
        return document ? std::optional(*document) : std::nullopt;
    }

    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
    std::shared_ptr<LocalBackend> backend;
    std::unique_ptr<BackendServer> server;
    std::unique_ptr<httplib::Client> client;
};

std::string md5(std::string_view data)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

Write setWrite(std::string path, DocumentData fields)
{
    Write write;
    write.path = std::move(path);
    write.fields = std::move(fields);
    return write;
}

// --- Identity ---

TEST_F(BackendServerTest, SignInRefreshLookupAndUnlinkOverTheIdentityProtocol)
{
    const auto signInReply = send("POST", std::string(identityRoot) + "signInWithPassword",
                                  R"({"email":"ann@example.com","password":")" + std::string(password) + R"("})");
    ASSERT_EQ(signInReply.status, 200) << signInReply.body;
    const auto grant = RestWire::decodeSignInReply(signInReply.json());
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->localID, "ann");
    EXPECT_EQ(grant->expiresIn, std::chrono::hours(1));
    EXPECT_TRUE(backend->identity().verifyIDToken(grant->idToken));

    // The token endpoint takes a form body, as the protocol has it.
    const auto refreshed =
        send("POST", "/securetoken.googleapis.com/v1/token?key=any",
             "grant_type=refresh_token&refresh_token=" + DesktopCore::percentEncode(grant->refreshToken), {}, {},
             "application/x-www-form-urlencoded");
    ASSERT_EQ(refreshed.status, 200) << refreshed.body;
    const auto tokens = RestWire::decodeRefreshReply(refreshed.json());
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->localID, "ann");
    EXPECT_TRUE(backend->identity().verifyIDToken(tokens->idToken));

    const auto lookup =
        send("POST", std::string(identityRoot) + "lookup", R"({"idToken":")" + tokens->idToken + R"("})");
    ASSERT_EQ(lookup.status, 200) << lookup.body;
    const auto user = RestWire::decodeLookupReply(lookup.json());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->email, "ann@example.com");
    EXPECT_EQ(user->displayName, "Ann");
    EXPECT_EQ(user->providerIDs, std::vector<std::string>{"password"});

    const auto customToken = backend->identity().createCustomToken(std::nullopt, "bot", {{"role", "robot"}});
    ASSERT_TRUE(customToken);
    const auto custom = send("POST", std::string(identityRoot) + "signInWithCustomToken",
                             R"({"token":")" + *customToken + R"(","returnSecureToken":true})");
    ASSERT_EQ(custom.status, 200) << custom.body;
    EXPECT_EQ(RestWire::decodeSignInReply(custom.json())->localID, "bot");

    const auto unlinked = send("POST", std::string(identityRoot) + "update",
                               R"({"idToken":")" + tokens->idToken + R"(","deleteProvider":["password"]})");
    ASSERT_EQ(unlinked.status, 200) << unlinked.body;
    EXPECT_TRUE(RestWire::decodeUserInfo(unlinked.json())->providerIDs.empty());
}

TEST_F(BackendServerTest, IdentityRefusalsCarryTheirReason)
{
    struct Case {
        std::string endpoint;
        std::string body;
        AuthReason reason;
    };
    const std::vector<Case> cases = {
        {"signInWithPassword", R"({"email":"ann@example.com","password":"hunter2-guess"})", AuthReason::wrongPassword},
        {"signInWithPassword", R"({"email":"nobody@example.com","password":"x"})", AuthReason::userNotFound},
        {"signInWithCustomToken", R"({"token":"not.a.token"})", AuthReason::invalidCustomToken},
        {"lookup", R"({"idToken":"forged"})", AuthReason::invalidIDToken},
    };
    for (const auto& testCase : cases) {
        const auto reply = send("POST", std::string(identityRoot) + testCase.endpoint, testCase.body);
        EXPECT_EQ(reply.status, 400) << testCase.body;
        EXPECT_EQ(reply.error(Service::auth).authReason, testCase.reason) << reply.body;
        // The password never comes back in the reply.
        EXPECT_EQ(reply.body.find("hunter2"), std::string::npos);
    }
    const auto badGrant = send("POST", "/securetoken.googleapis.com/v1/token", "grant_type=password&refresh_token=x",
                               {}, {}, "application/x-www-form-urlencoded");
    EXPECT_EQ(badGrant.status, 400);
    const auto badRefresh = send("POST", "/v1/token", "grant_type=refresh_token&refresh_token=forged", {}, {},
                                 "application/x-www-form-urlencoded");
    EXPECT_EQ(badRefresh.error(Service::auth).authReason, AuthReason::invalidRefreshToken) << badRefresh.body;
}

// --- Documents ---

TEST_F(BackendServerTest, ReadsAndWritesDocuments)
{
    const auto token = signIn();
    const auto created =
        send("PATCH", documentPath("users/ann"),
             R"({"fields":{"name":{"stringValue":"Ann"},"age":{"integerValue":"41"},)"
             R"("address":{"mapValue":{"fields":{"city":{"stringValue":"Utrecht"},"zip":{"stringValue":"3511"}}}}}})",
             token);
    ASSERT_EQ(created.status, 200) << created.body;
    auto document = get("users/ann", token);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->data(),
              (DocumentData{
                  {"name", "Ann"}, {"age", 41}, {"address", AnyValue::map({{"city", "Utrecht"}, {"zip", "3511"}})}}));

    // An update through commit: one nested field by mask, a server timestamp, and the existence
    // precondition.
    Write update;
    update.path = "users/ann";
    update.fields = DocumentData{{"address", AnyValue::map({{"city", "Delft"}})}};
    update.mask = std::vector<FieldPath>{*FieldPath::parse("address.city")};
    update.serverTimestamps = {*FieldPath::parse("seen")};
    update.exists = true;
    const auto commitTime = commit({update}, token);
    document = get("users/ann", token);
    ASSERT_TRUE(document);
    EXPECT_EQ(*document->get("address"), AnyValue::map({{"city", "Delft"}, {"zip", "3511"}}));
    EXPECT_EQ(*document->get("seen"), AnyValue(commitTime));
    EXPECT_EQ(document->updateTime, commitTime);

    // PATCH with a mask and the precondition as URL parameters.
    const auto patched =
        send("PATCH", documentPath("users/ann") + "?updateMask.fieldPaths=age&currentDocument.exists=true",
             R"({"fields":{"age":{"integerValue":"42"},"ignored":{"booleanValue":true}}})", token);
    ASSERT_EQ(patched.status, 200) << patched.body;
    EXPECT_EQ(*RestWire::decodeDocument(patched.json(), "demo", "(default)")->get("age"), AnyValue(42));
    EXPECT_EQ(RestWire::decodeDocument(patched.json(), "demo", "(default)")->get("ignored"), nullptr);

    const auto missingUpdate =
        send("PATCH", documentPath("users/nobody") + "?currentDocument.exists=true", R"({"fields":{}})", token);
    EXPECT_EQ(missingUpdate.error(Service::firestore).code, StatusCode::notFound) << missingUpdate.body;

    EXPECT_EQ(send("DELETE", documentPath("users/ann"), {}, token).status, 200);
    const auto gone = send("GET", documentPath("users/ann"), {}, token);
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.error(Service::firestore).code, StatusCode::notFound);

    // A document in a tenant's database is apart from the default one.
    const auto tenantWrite = send("PATCH", "/v1/projects/demo/databases/acme/documents/users/ann",
                                  R"({"fields":{"t":{"booleanValue":true}}})", token);
    ASSERT_EQ(tenantWrite.status, 200) << tenantWrite.body;
    EXPECT_FALSE(get("users/ann", token));
}

TEST_F(BackendServerTest, AnAccountDocumentAndItsSubcollectionsBelongToTheirUserAlone)
{
    const auto token = signIn();
    const auto fields = std::string(R"({"fields":{"languagePreference":{"stringValue":"de"}}})");
    ASSERT_TRUE(backend->firestore()->document("accounts/bob").set({{"secret", AnyValue("bob's")}}));

    // Ann's own document and what lies under it.
    EXPECT_EQ(send("PATCH", documentPath("accounts/ann"), fields, token).status, 200);
    EXPECT_EQ(send("PATCH", documentPath("accounts/ann/sessies/s1"), fields, token).status, 200);
    EXPECT_TRUE(get("accounts/ann", token));
    commit({setWrite("accounts/ann", {{"interfaceMode", "basic"}})}, token);

    const auto denied = [&](const Reply& reply, const char* what) {
        EXPECT_EQ(reply.status, 403) << what << ": " << reply.body;
        EXPECT_EQ(reply.error(Service::firestore).code, StatusCode::permissionDenied) << what;
    };
    denied(send("GET", documentPath("accounts/bob"), {}, token), "reading another's");
    denied(send("PATCH", documentPath("accounts/bob"), fields, token), "writing another's");
    denied(send("DELETE", documentPath("accounts/bob"), {}, token), "deleting another's");
    denied(send("GET", documentPath("accounts/bob/sessies/s1"), {}, token), "under another's");
    denied(send("GET", documentPath("accounts"), {}, token), "listing every account");
    denied(send("POST", std::string(documentsRoot) + ":commit",
                RestWire::encodeCommitRequest({{setWrite("accounts/ann", {}), setWrite("accounts/bob", {})}, std::nullopt},
                                              "demo", "(default)")
                    .jsonString(),
                token),
           "a commit that touches another's");
    denied(send("POST", std::string(documentsRoot) + ":batchGet",
                R"({"documents":["projects/demo/databases/(default)/documents/accounts/bob"]})", token),
           "a batch read of another's");
    denied(send("POST", std::string(documentsRoot) + ":runQuery",
                R"({"structuredQuery":{"from":[{"collectionId":"accounts"}]}})", token),
           "a query over every account");

    EXPECT_EQ(backend->firestore()->document("accounts/bob").get()->data(), (DocumentData{{"secret", "bob's"}}))
        << "nothing of another's was changed";
    EXPECT_EQ(backend->firestore()->document("accounts/ann").get()->data(), (DocumentData{{"interfaceMode", "basic"}}));
    // Only the default database holds accounts: a tenant's "accounts" collection is ordinary.
    EXPECT_EQ(send("GET", "/v1/projects/demo/databases/acme/documents/accounts", {}, token).status, 200);
}

TEST_F(BackendServerTest, RunsQueriesAndAggregations)
{
    const auto token = signIn();
    std::vector<Write> writes;
    for (int n = 1; n <= 5; ++n)
        writes.push_back(setWrite(fmt::format("scores/s{}", n), DocumentData{{"n", n}, {"even", n % 2 == 0}}));
    writes.push_back(setWrite("users/ann/sessions/a", DocumentData{{"n", 7}}));
    commit(writes, token);

    QuerySpec query;
    query.collectionPath = "scores";
    query.filters = {{*FieldPath::parse("n"), FilterOperator::greaterThanOrEqual, AnyValue(2)}};
    query.orderBy = {{*FieldPath::parse("n"), true}};
    query.limit = 2;
    const auto request = RestWire::encodeRunQueryRequest(query, "demo", "(default)");
    ASSERT_TRUE(request);
    const auto reply = send("POST", std::string(documentsRoot) + ":runQuery", request->body.jsonString(), token);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto documents = RestWire::decodeRunQueryResponse(reply.json(), "demo", "(default)");
    ASSERT_TRUE(documents);
    ASSERT_EQ(documents->size(), 2u);
    EXPECT_EQ((*documents)[0].path, "scores/s5");
    EXPECT_EQ((*documents)[1].path, "scores/s4");

    // A subcollection is queried under its parent document's name.
    QuerySpec sessions;
    sessions.collectionPath = "users/ann/sessions";
    const auto subRequest = RestWire::encodeRunQueryRequest(sessions, "demo", "(default)");
    const auto subReply =
        send("POST", documentPath(subRequest->parentPath) + ":runQuery", subRequest->body.jsonString(), token);
    ASSERT_EQ(subReply.status, 200) << subReply.body;
    EXPECT_EQ(RestWire::decodeRunQueryResponse(subReply.json(), "demo", "(default)")->size(), 1u);

    QuerySpec evens;
    evens.collectionPath = "scores";
    evens.filters = {{*FieldPath::parse("even"), FilterOperator::equal, AnyValue(true)}};
    const auto aggregation = RestWire::encodeAggregationRequest(
        evens,
        {{Aggregation::Kind::count, std::nullopt, "count"}, {Aggregation::Kind::sum, *FieldPath::parse("n"), "total"}},
        "demo", "(default)");
    const auto aggregated =
        send("POST", std::string(documentsRoot) + ":runAggregationQuery", aggregation->body.jsonString(), token);
    ASSERT_EQ(aggregated.status, 200) << aggregated.body;
    EXPECT_EQ(*RestWire::decodeAggregationResponse(aggregated.json(), "demo"),
              (DocumentData{{"count", 2}, {"total", 6}}));

    // A query the engine refuses comes back as the engine's error.
    QuerySpec invalid;
    invalid.collectionPath = "scores";
    invalid.filters = {{*FieldPath::parse("n"), FilterOperator::in, AnyValue(AnyValue::Array(31, AnyValue(1)))}};
    const auto refused = send("POST", std::string(documentsRoot) + ":runQuery",
                              RestWire::encodeRunQueryRequest(invalid, "demo", "(default)")->body.jsonString(), token);
    EXPECT_EQ(refused.status, 400) << refused.body;
}

TEST_F(BackendServerTest, TransactionsAndBatchGet)
{
    const auto token = signIn();
    commit({setWrite("counters/a", DocumentData{{"v", 1}})}, token);

    const auto begun = send("POST", std::string(documentsRoot) + ":beginTransaction", "{}", token);
    ASSERT_EQ(begun.status, 200) << begun.body;
    const auto transaction = RestWire::transactionWireID(begun.json());
    ASSERT_TRUE(transaction);
    const auto read =
        send("GET", documentPath("counters/a") + "?transaction=" + DesktopCore::percentEncode(*transaction), {}, token);
    ASSERT_EQ(read.status, 200) << read.body;

    // A write by someone else between the read and the commit aborts the transaction.
    commit({setWrite("counters/a", DocumentData{{"v", 5}})}, token);
    const auto body = RestWire::encodeCommitRequest({{setWrite("counters/a", DocumentData{{"v", 2}})}, *transaction},
                                                    "demo", "(default)");
    const auto aborted = send("POST", std::string(documentsRoot) + ":commit", body.jsonString(), token);
    EXPECT_EQ(aborted.status, 409) << aborted.body;
    EXPECT_EQ(aborted.error(Service::firestore).code, StatusCode::aborted);
    EXPECT_EQ(*get("counters/a", token)->get("v"), AnyValue(5));

    const auto batch =
        send("POST", std::string(documentsRoot) + ":batchGet",
             R"({"documents": ["projects/demo/databases/(default)/documents/counters/none",
                 "projects/demo/databases/(default)/documents/counters/a"]})",
             token);
    ASSERT_EQ(batch.status, 200) << batch.body;
    const auto entries = batch.json();
    ASSERT_TRUE(entries.arrayValue() && entries.arrayValue()->size() == 2u) << batch.body;
    const auto& missing = (*entries.arrayValue())[0];
    ASSERT_TRUE(missing["missing"]) << batch.body;
    EXPECT_EQ(*missing["missing"], JSONValue("projects/demo/databases/(default)/documents/counters/none"));
    const auto* found = (*entries.arrayValue())[1]["found"];
    ASSERT_TRUE(found) << batch.body;
    const auto document = RestWire::decodeDocument(*found, "demo", "(default)");
    ASSERT_TRUE(document);
    EXPECT_EQ(*document->get("v"), AnyValue(5));

    // A batch with one failing write commits nothing.
    Write failing = setWrite("counters/b", DocumentData{});
    failing.exists = true;
    const auto partial = RestWire::encodeCommitRequest(
        {{setWrite("counters/c", DocumentData{{"v", 1}}), failing}, std::nullopt}, "demo", "(default)");
    EXPECT_EQ(send("POST", std::string(documentsRoot) + ":commit", partial.jsonString(), token).status, 404);
    EXPECT_FALSE(get("counters/c", token));
}

// The JSON mapping refuses names it does not know: a misspelt member is a 400, never a write of
// nothing (or a removal of every masked field) reported as success.
TEST_F(BackendServerTest, RequestsWithUnknownMembersAreRefusedAndChangeNothing)
{
    const auto token = signIn();
    const DocumentData original{{"name", "Ann"}, {"age", 41}};
    commit({setWrite("users/ann", original)}, token);
    const std::string doc = R"("projects/demo/databases/(default)/documents/users/ann")";
    const std::string commitPath = std::string(documentsRoot) + ":commit";
    struct Case {
        std::string method;
        std::string target;
        std::string body;
        std::string fragment;
    };
    const std::vector<Case> cases = {
        {"PATCH", documentPath("users/ann"), R"({"field":{"age":{"integerValue":"1"}}})", "field"},
        {"PATCH", documentPath("users/ann") + "?updateMask.fieldPaths=age",
         R"({"field":{"age":{"integerValue":"1"}}})", "field"},
        {"PATCH", documentPath("users/ann"), R"({"fields":{},"extra":true})", "extra"},
        {"POST", std::string(documentsRoot) + "/users?documentId=bob", R"({"fieldz":{}})", "fieldz"},
        {"POST", commitPath, R"({"write":[{"delete":)" + doc + "}]}", "write"},
        {"POST", commitPath, R"({"writes":[{"update":{"name":)" + doc + R"(,"field":{}}}]})", "field"},
    };
    for (const auto& c : cases) {
        const auto reply = send(c.method, c.target, c.body, token);
        EXPECT_EQ(reply.status, 400) << c.method << " " << c.target << " " << c.body << " → " << reply.body;
        const auto error = reply.error(Service::firestore);
        EXPECT_EQ(error.code, StatusCode::invalidArgument) << reply.body;
        EXPECT_NE(error.message.find("unknown member \"" + c.fragment + "\""), std::string::npos) << error.message;
    }
    const auto document = get("users/ann", token);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->data(), original);
    EXPECT_FALSE(get("users/bob", token));
}

// What an official client's transaction commits: its writes guarded by the update time of what it
// read, and a verify for each document it read without writing.
TEST_F(BackendServerTest, CommitsCheckUpdateTimesAndVerifyWrites)
{
    const auto token = signIn();
    const auto created = commit({setWrite("ledgers/a", DocumentData{{"n", 1}}), setWrite("ledgers/b", {})}, token);
    const auto readTime = *get("ledgers/a", token)->updateTime;
    ASSERT_EQ(readTime, created);

    const auto guarded = [](std::string path, DocumentData fields, Timestamp time) {
        Write write = setWrite(std::move(path), std::move(fields));
        write.updateTime = time;
        return write;
    };
    const auto verify = [](std::string path, std::optional<bool> exists, std::optional<Timestamp> time) {
        Write write;
        write.operation = Write::Operation::verify;
        write.path = std::move(path);
        write.exists = exists;
        write.updateTime = time;
        return write;
    };
    clock->advance(std::chrono::seconds(1));
    const auto second = commit({guarded("ledgers/a", DocumentData{{"n", 2}}, readTime),
                                verify("ledgers/none", false, std::nullopt), verify("ledgers/b", std::nullopt, created)},
                               token);
    EXPECT_EQ(*get("ledgers/a", token)->get("n"), AnyValue(2));
    EXPECT_EQ(get("ledgers/b", token)->updateTime, created) << "a verify writes nothing";
    EXPECT_FALSE(get("ledgers/none", token));

    // Each failing check fails the whole commit: the other write in it is not applied.
    struct Case {
        std::string name;
        Write check;
        StatusCode code;
    };
    const std::vector<Case> cases = {
        {"stale update time", guarded("ledgers/a", DocumentData{{"n", 3}}, readTime), StatusCode::failedPrecondition},
        {"update time of a missing document", guarded("ledgers/none", {}, second), StatusCode::failedPrecondition},
        {"verify of a changed document", verify("ledgers/a", std::nullopt, readTime), StatusCode::failedPrecondition},
        {"verify that a present document is missing", verify("ledgers/b", false, std::nullopt),
         StatusCode::alreadyExists},
        {"verify that a missing document exists", verify("ledgers/none", true, std::nullopt), StatusCode::notFound},
    };
    for (const auto& c : cases) {
        const auto body = RestWire::encodeCommitRequest(
            {{setWrite("ledgers/c", DocumentData{{"x", 1}}), c.check}, std::nullopt}, "demo", "(default)");
        const auto reply = send("POST", std::string(documentsRoot) + ":commit", body.jsonString(), token);
        EXPECT_EQ(reply.error(Service::firestore).code, c.code) << c.name << ": " << reply.body;
        EXPECT_FALSE(get("ledgers/c", token)) << c.name;
    }
    EXPECT_EQ(*get("ledgers/a", token)->get("n"), AnyValue(2));
}

// The service keeps times to the microsecond, rounded down; commit replies carry the value each
// server timestamp received.
TEST_F(BackendServerTest, TimesAreKeptToTheMicrosecondAndTransformResultsReported)
{
    const auto token = signIn();
    const auto written = send("PATCH", documentPath("times/t"),
                              R"({"fields":{"at":{"timestampValue":"2024-05-06T07:08:09.123456789Z"},)"
                              R"("list":{"arrayValue":{"values":[{"timestampValue":"1969-12-31T23:59:59.999999999Z"}]}}}})",
                              token);
    ASSERT_EQ(written.status, 200) << written.body;
    const auto document = get("times/t", token);
    ASSERT_TRUE(document);
    EXPECT_EQ(*document->get("at"), AnyValue(Timestamp{1714979289, 123456000}));
    EXPECT_EQ(*document->get("list"), AnyValue::array({AnyValue(Timestamp{-1, 999999000})}));

    clock->advance(std::chrono::nanoseconds(1234567));
    Write stamped = setWrite("times/s", DocumentData{{"x", 1}});
    stamped.serverTimestamps = {*FieldPath::parse("at"), *FieldPath::parse("again")};
    const auto body = RestWire::encodeCommitRequest({{stamped}, std::nullopt}, "demo", "(default)");
    const auto reply = send("POST", std::string(documentsRoot) + ":commit", body.jsonString(), token);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto json = reply.json();
    const auto* results = json["writeResults"];
    ASSERT_TRUE(results && results->arrayValue() && results->arrayValue()->size() == 1) << reply.body;
    const auto* transforms = (*results->arrayValue())[0]["transformResults"];
    ASSERT_TRUE(transforms && transforms->arrayValue()) << reply.body;
    ASSERT_EQ(transforms->arrayValue()->size(), 2u);
    for (const auto& result : *transforms->arrayValue())
        EXPECT_EQ(result, JSONValue::object({{"timestampValue", *json["commitTime"]}}));
    EXPECT_EQ(*get("times/s", token)->get("at"), AnyValue(*RestWire::decodeCommitResponse(json)));
}

// --- Functions ---

class BackendServerFunctionsTest : public BackendServerTest {
protected:
    void SetUp() override
    {
        BackendServerTest::SetUp();
        backend->functionRegistry().registerFunction(
            "whoami",
            [](const AnyValue& payload, const CallContext& context,
               const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
                return AnyValue::map(
                    {{"uid", context.uid ? AnyValue(*context.uid) : AnyValue()},
                     {"echo", payload},
                     {"appCheck", context.appCheckToken ? AnyValue(*context.appCheckToken) : AnyValue()}});
            });
        backend->functionRegistry().registerFunction(
            "open",
            [](const AnyValue& payload, const CallContext&,
               const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> { return payload; },
            true);
        backend->functionRegistry().registerFunction("fails",
                                             [](const AnyValue&, const CallContext&,
                                                const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
                                                 BackendError error(Service::functions, StatusCode::failedPrecondition,
                                                                    "quota used up");
                                                 error.details = AnyValue::map({{"retryAfter", 30}});
                                                 return std::unexpected(error);
                                             });
        backend->functionRegistry().registerFunction("counter",
                                             [](const AnyValue&, const CallContext&, const StreamMessageHandler& emit)
                                                 -> std::expected<AnyValue, BackendError> {
                                                 for (int n = 1; n <= 3; ++n)
                                                     emit(AnyValue(fmt::format("chunk {}", n)));
                                                 return AnyValue("done");
                                             });
    }

    static std::string path(std::string_view name) { return fmt::format("/demo/europe-west1/{}", name); }
};

TEST_F(BackendServerFunctionsTest, CallsCarryTheCallerAndTheirResult)
{
    const auto token = signIn();
    const auto reply = send(
        "POST", path("whoami"),
        R"({"data":{"big":{"@type":"type.googleapis.com/google.protobuf.Int64Value","value":"9007199254740993"}}})",
        token, {{"X-Firebase-AppCheck", "debug-token"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto result = RestWire::decodeCallableResponse(reply.json());
    ASSERT_TRUE(result) << reply.body;
    EXPECT_EQ(*(*result)["uid"], AnyValue("ann"));
    EXPECT_EQ(*(*result)["echo"], AnyValue::map({{"big", AnyValue((std::int64_t{1} << 53) + 1)}}));
    EXPECT_EQ(*(*result)["appCheck"], AnyValue("debug-token"));

    // A public function needs no token.
    const auto open = send("POST", path("open"), R"({"data":[1,"two"]})");
    ASSERT_EQ(open.status, 200) << open.body;
    EXPECT_EQ(*RestWire::decodeCallableResponse(open.json()), AnyValue::array({1, "two"}));

    const auto failed = send("POST", path("fails"), R"({"data":null})", token);
    EXPECT_EQ(failed.status, 400);
    const auto error = RestWire::decodeCallableResponse(failed.json());
    ASSERT_FALSE(error);
    EXPECT_EQ(error.error().code, StatusCode::failedPrecondition);
    EXPECT_EQ(error.error().message, "quota used up");
    EXPECT_EQ(error.error().details, std::optional(AnyValue::map({{"retryAfter", 30}})));

    const auto unknown = send("POST", path("nothing"), R"({"data":null})", token);
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(RestWire::decodeCallableResponse(unknown.json()).error().code, StatusCode::notFound);
}

TEST_F(BackendServerFunctionsTest, StreamingCallSendsMessagesThenTheResult)
{
    const auto token = signIn();
    const auto reply = send("POST", path("counter"), R"({"data":{}})", token, {{"Accept", "text/event-stream"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_TRUE(reply.contentType.starts_with("text/event-stream"));
    std::vector<RestWire::StreamEvent> events;
    std::string_view rest = reply.body;
    while (!rest.empty()) {
        const auto end = rest.find("\n\n");
        ASSERT_NE(end, std::string_view::npos) << reply.body;
        auto line = rest.substr(0, end);
        rest.remove_prefix(end + 2);
        ASSERT_TRUE(line.starts_with("data: ")) << line;
        line.remove_prefix(6);
        auto event = RestWire::decodeStreamEvent(*JSONValue::parse(line));
        ASSERT_TRUE(event) << line;
        events.push_back(std::move(*event));
    }
    ASSERT_EQ(events.size(), 4u);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(events[n].kind, RestWire::StreamEvent::Kind::message);
        EXPECT_EQ(events[n].value, AnyValue(fmt::format("chunk {}", n + 1)));
    }
    EXPECT_EQ(events[3].kind, RestWire::StreamEvent::Kind::result);
    EXPECT_EQ(events[3].value, AnyValue("done"));
}

TEST_F(BackendServerFunctionsTest, PublicTenantListIsAPlainGet)
{
    registerPublicTenantList(backend->functionRegistry(), {AnyValue::map({{"tenantId", "default"}, {"titel", "Iedereen"}})});
    const auto reply = send("GET", path(publicTenantListFunction) + "?env=production");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, R"({"tenants":[{"tenantId":"default","titel":"Iedereen"}]})");
}

// Two users over the wire: a chat's files come only from what the chat's assistant holds, never from
// another user's files of the same name.
TEST_F(BackendServerFunctionsTest, AssistantFilesComeOnlyFromTheChatsAssistant)
{
    registerAssistantFileFunctions(*backend);
    NewUser bob;
    bob.uid = "bob";
    bob.email = "bob@example.com";
    bob.password = password;
    ASSERT_TRUE(backend->identity().createUser(bob));
    const auto by = [](const char* uid) { return AnyValue::map({{"createdBy", uid}}); };
    auto tenant = backend->firestore("school1");
    // Bob's assistant holds his report; Ann's own assistant names a file only Bob has.
    ASSERT_TRUE(tenant->collection("assistenten").document("b1").set(
        {{"bestandsNamen", AnyValue::array({"rapport.pdf"})}, {"_fl_meta_", by("bob")}}));
    ASSERT_TRUE(tenant->collection("assistenten").document("a1").set(
        {{"afbeeldingNamen", AnyValue::array({"notities.png"})}, {"_fl_meta_", by("ann")}}));
    ASSERT_TRUE(tenant->collection("chats").document("bobs").set({{"assistentId", AnyValue("b1")}, {"_fl_meta_", by("bob")}}));
    ASSERT_TRUE(tenant->collection("chats").document("anns").set({{"assistentId", AnyValue("a1")}, {"_fl_meta_", by("ann")}}));
    for (const std::string name : {"rapport.pdf", "notities.png"}) {
        ASSERT_TRUE(backend->firestore()->collection("bestanden").document("bob-" + name).set(
            {{"file", AnyValue(name)}, {"storagePath", AnyValue("tenantDocs/school1/userDocs/bob")}, {"ownerUid", AnyValue("bob")}}));
        ASSERT_TRUE(backend->storage()->upload("tenantDocs/school1/userDocs/bob/" + name, DesktopCore::bytesOf("BOB'S " + name),
                                               "text/plain", {}, {}));
    }
    const auto signInAs = [&](const std::string& email) {
        const auto reply = send("POST", std::string(identityRoot) + "signInWithPassword?key=any",
                                R"({"email":")" + email + R"(","password":")" + password + R"(","returnSecureToken":true})");
        const auto grant = RestWire::decodeSignInReply(reply.json());
        EXPECT_TRUE(grant) << reply.body;
        return grant ? grant->idToken : std::string();
    };
    const std::string annToken = signIn();
    const std::string bobToken = signInAs("bob@example.com");

    const struct {
        const char* name;
        const std::string& token;
        std::string chat, file;
        std::optional<StatusCode> refusal;
    } cases[] = {
        {"another user's file by name", annToken, "anns", "rapport.pdf", StatusCode::notFound},
        {"a name the assistant holds, only another user's file", annToken, "anns", "notities.png", StatusCode::notFound},
        {"another user's chat", annToken, "bobs", "rapport.pdf", StatusCode::permissionDenied},
        {"the assistant's own file", bobToken, "bobs", "rapport.pdf", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto payload = JSONValue::object({{"chatId", c.chat}, {"fileName", c.file}, {"kind", "file"},
                                                {"locale", "school1"}, {"env", "production"}});
        const auto reply = send("POST", path("getAssistantAttachmentDownloadUrl"),
                                JSONValue::object({{"data", payload}}).jsonString(), c.token);
        const auto result = RestWire::decodeCallableResponse(reply.json());
        ASSERT_EQ(result.has_value(), !c.refusal) << reply.body;
        if (c.refusal) {
            EXPECT_EQ(result.error().code, *c.refusal) << reply.body;
            continue;
        }
        const auto bytes = DesktopCore::base64Decode(*(*result)["dataBase64"]->stringValue());
        ASSERT_TRUE(bytes);
        EXPECT_EQ(DesktopCore::stringOf(*bytes), "BOB'S rapport.pdf");
    }
}

// --- Refusals ---

// Every protected endpoint refuses a request without a valid ID token alike: no token, a forged
// one, another scheme, and one that has expired.
TEST_F(BackendServerFunctionsTest, RefusesMissingAndInvalidTokens)
{
    const auto token = signIn();
    struct Endpoint {
        std::string method;
        std::string path;
        std::string body;
    };
    const std::vector<Endpoint> endpoints = {
        {"GET", documentPath("users/ann"), ""},
        {"PATCH", documentPath("users/ann"), R"({"fields":{}})"},
        {"DELETE", documentPath("users/ann"), ""},
        {"POST", std::string(documentsRoot) + ":commit", R"({"writes":[]})"},
        {"POST", std::string(documentsRoot) + ":runQuery", R"({"structuredQuery":{"from":[{"collectionId":"c"}]}})"},
        {"POST", std::string(documentsRoot) + ":beginTransaction", "{}"},
        {"POST", "/v0/b/demo.appspot.com/o?name=a.txt", "hello"},
        {"GET", "/v0/b/demo.appspot.com/o/a.txt", ""},
        {"POST", path("whoami"), R"({"data":null})"},
    };
    // Signed an hour and more ago: the engine's clock moves past the token's expiry.
    clock->advance(std::chrono::hours(2));
    const std::vector<std::pair<std::string, httplib::Headers>> credentials = {
        {"no header", {}},
        {"forged token", {{"Authorization", "Bearer eyJhbGciOiJIUzI1NiJ9.e30.c2lnbmF0dXJl"}}},
        {"empty bearer", {{"Authorization", "Bearer "}}},
        {"basic scheme", {{"Authorization", "Basic YW5uOnB3"}}},
        {"forged token, storage clients' scheme", {{"Authorization", "Firebase eyJhbGciOiJIUzI1NiJ9.e30.c2lnbmF0dXJl"}}},
        {"expired token, storage clients' scheme", {{"Authorization", "Firebase " + token}}},
        {"expired token", {{"Authorization", "Bearer " + token}}},
    };
    for (const auto& endpoint : endpoints) {
        for (const auto& [name, headers] : credentials) {
            const auto reply = send(endpoint.method, endpoint.path, endpoint.body, {}, headers);
            EXPECT_EQ(reply.status, 401) << name << ": " << endpoint.method << " " << endpoint.path << " → "
                                         << reply.body;
            EXPECT_EQ(reply.error(Service::firestore).code, StatusCode::unauthenticated) << reply.body;
        }
    }
    // A token sent to a public function must be valid too.
    EXPECT_EQ(send("POST", path("open"), R"({"data":1})", "forged").status, 401);
}

// Malformed requests are refused with 400 and a message saying what is wrong, and the server
// keeps serving.
TEST_F(BackendServerFunctionsTest, MalformedRequestsGetInvalidArgument)
{
    const auto token = signIn();
    const std::string commitPath = std::string(documentsRoot) + ":commit";
    const std::string queryPath = std::string(documentsRoot) + ":runQuery";
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {commitPath, "{", "not JSON"},
        {commitPath, "[]", "not a JSON object"},
        {commitPath, "\"\xff\"", "not JSON"},
        {commitPath, R"({"writes":{}})", "writes"},
        {commitPath,
         R"({"writes":[{"update":{"name":"projects/demo/databases/(default)/documents/a/b","fields":{"g":{"geoPointValue":{}}}}}]})",
         "unknown value type"},
        {commitPath, R"({"writes":[{"delete":"projects/other/databases/(default)/documents/a/b"}]})",
         "writes[0].delete"},
        {commitPath, R"({"writes":[],"transaction":"%%%"})", "transaction"},
        {queryPath, R"({"structuredQuery":{"from":[{"collectionId":"c"}],"where":{"fieldFilter":{"op":"EQUAL"}}}})",
         "field"},
        {queryPath, R"({"structuredQuery":{"from":[{"collectionId":"c"}],"limit":"many"}})", "limit"},
        {queryPath, R"({})", "structuredQuery"},
        {std::string(documentsRoot) + ":runAggregationQuery", R"({"structuredAggregationQuery":{}})",
         "structuredQuery"},
        {std::string(documentsRoot) + ":batchGet", R"({"documents":["nope"]})", "documents[0]"},
        {std::string(documentsRoot) + ":rollback", R"({})", "transaction"},
        {path("whoami"), R"({"payload":1})", "data"},
        {path("whoami"), "data=1", "not JSON"},
        {std::string(identityRoot) + "signInWithPassword", "nonsense", "not JSON"},
        {std::string(identityRoot) + "signInWithPassword", R"({"email":"ann@example.com"})", "MISSING_PASSWORD"},
        {std::string(identityRoot) + "update", R"({"idToken":"x","displayName":"Bob"})", "displayName"},
    };
    for (const auto& [target, body, fragment] : cases) {
        const auto reply = send("POST", target, body, token);
        EXPECT_EQ(reply.status, 400) << target << " " << body << " → " << reply.body;
        const auto error = reply.error(Service::firestore);
        EXPECT_EQ(error.code, StatusCode::invalidArgument) << reply.body;
        EXPECT_NE(error.message.find(fragment), std::string::npos) << body << " → " << error.message;
    }
    const std::vector<std::pair<std::string, int>> paths = {
        {std::string(documentsRoot) + "/users", 200},
        {std::string(documentsRoot) + "/a/b:bogus", 404},
        {std::string(documentsRoot) + "/a//b", 400},
        {std::string(documentsRoot) + "/a/../b", 400},
        {"/v1/projects/demo/databases/no%20such/documents/a/b", 400},
        {"/v1/projects/other/databases/(default)/documents/a/b", 404},
        {"/v1/projects/demo", 404},
        {"/nothing/here", 404},
        {documentPath(std::string(7000, 'x') + "/y"), 400},
    };
    for (const auto& [target, status] : paths)
        EXPECT_EQ(send("GET", target, {}, token).status, status) << target.substr(0, 100);
    EXPECT_TRUE(get("users/none", token) == std::nullopt);
}

// --- Storage ---

TEST_F(BackendServerTest, StoresObjectsWithDownloadTokens)
{
    const auto token = signIn();
    const auto uploaded = send("POST", "/v0/b/demo.appspot.com/o?uploadType=media&name=notes%2Fday%201.txt",
                               "hello there", token, {}, "text/plain");
    ASSERT_EQ(uploaded.status, 200) << uploaded.body;
    const auto object = RestWire::decodeStorageMetadata(uploaded.json());
    ASSERT_TRUE(object) << uploaded.body;
    EXPECT_EQ(object->metadata.path, "notes/day 1.txt");
    EXPECT_EQ(object->metadata.size, 11);
    EXPECT_EQ(object->metadata.contentType, "text/plain");
    ASSERT_EQ(object->downloadTokens.size(), 1u);

    const std::string objectPath = "/v0/b/demo.appspot.com/o/" + DesktopCore::percentEncode("notes/day 1.txt");
    const auto metadata = send("GET", objectPath, {}, token);
    ASSERT_EQ(metadata.status, 200) << metadata.body;
    // The official storage clients send the ID token under their own scheme.
    for (const std::string scheme : {"Firebase ", "firebase "}) {
        const auto reply = send("GET", objectPath, {}, {}, {{"Authorization", scheme + token}});
        EXPECT_EQ(reply.status, 200) << scheme << reply.body;
        EXPECT_EQ(reply.body, metadata.body);
    }
    EXPECT_EQ(RestWire::decodeStorageMetadata(metadata.json())->metadata, object->metadata);

    // The download address works without signing in, with the object's token only.
    const auto download = send("GET", objectPath + "?alt=media&token=" + object->downloadTokens[0]);
    ASSERT_EQ(download.status, 200) << download.body;
    EXPECT_EQ(download.body, "hello there");
    EXPECT_EQ(download.contentType, "text/plain");
    EXPECT_EQ(send("GET", objectPath + "?alt=media&token=0000").status, 401);
    EXPECT_EQ(send("GET", "/v0/b/demo.appspot.com/o/other.txt?alt=media&token=" + object->downloadTokens[0]).status,
              401);

    EXPECT_EQ(send("DELETE", objectPath, {}, token).status, 204);
    EXPECT_EQ(send("GET", objectPath, {}, token).status, 404);
    EXPECT_EQ(send("POST", "/v0/b/demo.appspot.com/o?name=..%2Fescape", "x", token).status, 400);
    EXPECT_EQ(send("POST", "/v0/b/other/o?name=a", "x", token).status, 404);
    EXPECT_EQ(send("POST", "/v0/b/demo.appspot.com/o?uploadType=resumable&name=a", "x", token).status, 400);
}

// The official clients' upload protocols: the object is the contents part alone, never the
// envelope; a resumable upload stores nothing until it is finalised whole.
TEST_F(BackendServerTest, MultipartAndResumableUploadsStoreTheContentsOnly)
{
    const auto token = signIn();
    const std::string objects = "/v0/b/demo.appspot.com/o";
    const auto contents = [&](const std::string& name) {
        return send("GET", objects + "/" + DesktopCore::percentEncode(name) + "?alt=media", {}, token);
    };
    const auto multipart = [](const std::string& metadata, const std::string& data, const std::string& boundary = "b0undary") {
        return "--" + boundary + "\r\nContent-Type: application/json; charset=utf-8\r\n\r\n" + metadata + "\r\n--" +
               boundary + "\r\nContent-Type: image/png\r\n\r\n" + data + "\r\n--" + boundary + "--";
    };
    const httplib::Headers multipartProtocol = {{"X-Goog-Upload-Protocol", "multipart"}};
    const std::string data = std::string("\x89PNG\r\n--b0und\0ary", 17) + std::string(3000, 'p');

    const auto stored = send("POST", objects + "?name=pics%2Fa.png",
                             multipart(R"({"name":"pics/a.png","contentType":"image/png","md5Hash":")" +
                                           DesktopCore::base64Encode(DesktopCore::bytesOf(md5(data))) + R"("})",
                                       data),
                             token, multipartProtocol, "multipart/related; boundary=b0undary");
    ASSERT_EQ(stored.status, 200) << stored.body;
    EXPECT_EQ(RestWire::decodeStorageMetadata(stored.json())->metadata.size, static_cast<std::int64_t>(data.size()));
    const auto read = contents("pics/a.png");
    EXPECT_EQ(read.body, data);
    EXPECT_EQ(read.contentType, "image/png");

    struct Refused {
        std::string name;
        std::string body;
        std::string contentType;
    };
    const std::vector<Refused> refused = {
        {"not multipart", "plain", "text/plain"},
        {"no boundary", multipart("{}", "x"), "multipart/related"},
        {"other boundary", multipart("{}", "x", "other"), "multipart/related; boundary=b0undary"},
        {"one part", "--b0undary\r\n\r\n{}\r\n--b0undary--", "multipart/related; boundary=b0undary"},
        {"unclosed", multipart("{}", "x").substr(0, 80), "multipart/related; boundary=b0undary"},
        {"metadata not JSON", multipart("{", "x"), "multipart/related; boundary=b0undary"},
        {"another name", multipart(R"({"name":"other.png"})", "x"), "multipart/related; boundary=b0undary"},
        {"custom metadata", multipart(R"({"metadata":{"k":"v"}})", "x"), "multipart/related; boundary=b0undary"},
        {"wrong digest", multipart(R"({"md5Hash":"AAAAAAAAAAAAAAAAAAAAAA=="})", "x"),
         "multipart/related; boundary=b0undary"},
    };
    for (const auto& c : refused) {
        const auto reply = send("POST", objects + "?name=pics%2Fb.png", c.body, token, multipartProtocol, c.contentType);
        EXPECT_EQ(reply.status, 400) << c.name << ": " << reply.body;
        EXPECT_EQ(reply.error(Service::storage).code, StatusCode::invalidArgument) << c.name;
    }
    EXPECT_EQ(contents("pics/b.png").status, 404) << "a refused upload stores nothing";

    // Resumable: start, two chunks, a query, then the last chunk with finalize.
    const auto start = client->Post(objects + "?name=big%2Fc.bin",
                                    {{"Authorization", "Firebase " + token},
                                     {"X-Goog-Upload-Protocol", "resumable"},
                                     {"X-Goog-Upload-Command", "start"},
                                     {"X-Goog-Upload-Header-Content-Length", "9"},
                                     {"X-Goog-Upload-Header-Content-Type", "application/x-test"}},
                                    R"({"name":"big/c.bin"})", "application/json; charset=utf-8");
    ASSERT_TRUE(start);
    ASSERT_EQ(start->status, 200) << start->body;
    EXPECT_EQ(start->get_header_value("X-Goog-Upload-Status"), "active");
    const auto address = start->get_header_value("X-Goog-Upload-URL");
    const std::string prefix = server->address();
    ASSERT_TRUE(address.starts_with(prefix + objects + "?")) << address;
    const auto target = address.substr(prefix.size());
    EXPECT_EQ(contents("big/c.bin").status, 404) << "nothing is stored before the upload is finalised";

    const auto chunk = [&](const std::string& command, const std::string& offset, const std::string& body) {
        httplib::Headers headers = {{"Authorization", "Bearer " + token}, {"X-Goog-Upload-Command", command}};
        if (!offset.empty()) headers.emplace("X-Goog-Upload-Offset", offset);
        auto reply = client->Post(target, headers, body, "application/octet-stream");
        EXPECT_TRUE(reply);
        return reply;
    };
    EXPECT_EQ(chunk("upload", "0", "abc")->get_header_value("X-Goog-Upload-Size-Received"), "3");
    EXPECT_EQ(chunk("upload", "0", "abc")->status, 400) << "an offset behind the bytes received";
    EXPECT_EQ(chunk("upload", "3", "def")->status, 200);
    const auto query = chunk("query", "", "");
    EXPECT_EQ(query->get_header_value("X-Goog-Upload-Status"), "active");
    EXPECT_EQ(query->get_header_value("X-Goog-Upload-Size-Received"), "6");
    EXPECT_EQ(chunk("finalize", "", "")->status, 400) << "finalised before all declared bytes arrived";
    EXPECT_EQ(chunk("upload, launch", "6", "ghi")->status, 400);
    const auto last = chunk("upload, finalize", "6", "ghi");
    ASSERT_EQ(last->status, 200) << last->body;
    EXPECT_EQ(last->get_header_value("X-Goog-Upload-Status"), "final");
    const auto read2 = contents("big/c.bin");
    EXPECT_EQ(read2.body, "abcdefghi");
    EXPECT_EQ(read2.contentType, "application/x-test");
    EXPECT_EQ(chunk("query", "", "")->status, 404) << "a finalised upload is gone";

    // Past the declared size, and an upload dropped by cancel, store nothing.
    for (const std::string ending : {"too long", "cancel"}) {
        const auto begun = client->Post(objects + "?name=big%2Fd.bin",
                                        {{"Authorization", "Bearer " + token},
                                         {"X-Goog-Upload-Protocol", "resumable"},
                                         {"X-Goog-Upload-Command", "start"},
                                         {"X-Goog-Upload-Header-Content-Length", "2"}},
                                        "", "application/json");
        ASSERT_TRUE(begun && begun->status == 200);
        const auto path = begun->get_header_value("X-Goog-Upload-URL").substr(prefix.size());
        const httplib::Headers headers = {{"Authorization", "Bearer " + token},
                                          {"X-Goog-Upload-Command", ending == "cancel" ? "cancel" : "upload, finalize"},
                                          {"X-Goog-Upload-Offset", "0"}};
        const auto reply = client->Post(path, headers, "xyz", "application/octet-stream");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, ending == "cancel" ? 200 : 413) << ending;
        EXPECT_EQ(contents("big/d.bin").status, 404) << ending;
    }
    // An address naming no upload in progress.
    EXPECT_EQ(send("POST", objects + "?name=x&upload_id=0123", "", token, {{"X-Goog-Upload-Command", "query"}}).status,
              404);
}

// --- Stopping ---

// A TCP socket closed with the test.
class Socket {
public:
    Socket() : descriptor_(::socket(AF_INET, SOCK_STREAM, 0)) {}
    explicit Socket(int descriptor) : descriptor_(descriptor) {}
    ~Socket()
    {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

sockaddr_in loopbackAddress(const char* host, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, host, &address.sin_addr);
    return address;
}

bool carriesAByte(const Socket& from, const Socket& to)
{
    char byte = 'x';
    if (::send(from.get(), &byte, 1, MSG_NOSIGNAL) != 1) return false;
    return ::recv(to.get(), &byte, 1, 0) == 1 && byte == 'x';
}

TEST_F(BackendServerTest, StopEndsOnlyTheConnectionsItAccepted)
{
    const int port = server->port();
    // Another listener of this process on another loopback address with the same port number, and
    // a connection through it: both ends have the server's port on one side.
    Socket listener;
    const auto otherAddress = loopbackAddress("127.0.0.2", port);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&otherAddress), sizeof otherAddress), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    Socket outgoing;
    ASSERT_EQ(::connect(outgoing.get(), reinterpret_cast<const sockaddr*>(&otherAddress), sizeof otherAddress), 0);
    Socket incoming(::accept(listener.get(), nullptr, nullptr));
    ASSERT_GE(incoming.get(), 0);

    // A kept-alive connection to the server itself, idle after its reply.
    Socket kept;
    const auto serverAddress = loopbackAddress("127.0.0.1", port);
    ASSERT_EQ(::connect(kept.get(), reinterpret_cast<const sockaddr*>(&serverAddress), sizeof serverAddress), 0);
    const std::string request = "GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::send(kept.get(), request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    char buffer[4096];
    ASSERT_GT(::recv(kept.get(), buffer, sizeof buffer, 0), 0);

    server->stop();

    EXPECT_TRUE(carriesAByte(outgoing, incoming)) << "the other listener's connection was shut down";
    EXPECT_TRUE(carriesAByte(incoming, outgoing)) << "the other listener's connection was shut down";
    ssize_t read = 0;
    while ((read = ::recv(kept.get(), buffer, sizeof buffer, 0)) > 0) {
    }
    EXPECT_EQ(read, 0) << "the server's own connection ends with it";
}

#ifdef __SANITIZE_THREAD__
constexpr bool underThreadSanitizer = true;
#else
constexpr bool underThreadSanitizer = false;
#endif

// Each thread of this process and its voluntary context switches so far: how often it slept and was woken.
std::map<std::string, long> wakeUpsByThread()
{
    std::map<std::string, long> counts;
    for (const auto& thread : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(thread.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with("voluntary_ctxt_switches:"))
                counts[thread.path().filename().string()] = std::stol(line.substr(line.find(':') + 1));
    }
    return counts;
}

// The most wake-ups since `before` of any one thread that was there then (a thread that had just
// started may still go to its first wait once).
long mostWakeUpsSince(const std::map<std::string, long>& before)
{
    long most = 0;
    for (const auto& [thread, count] : wakeUpsByThread())
        if (const auto found = before.find(thread); found != before.end()) most = std::max(most, count - found->second);
    return most;
}

TEST_F(BackendServerTest, AnIdleKeptAliveConnectionSleepsUntilItsNextRequest)
{
    Socket kept;
    const auto serverAddress = loopbackAddress("127.0.0.1", server->port());
    ASSERT_EQ(::connect(kept.get(), reinterpret_cast<const sockaddr*>(&serverAddress), sizeof serverAddress), 0);
    const std::string request = "GET /v1/projects/demo/databases/(default)/documents/a/b HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const auto exchange = [&] {
        if (::send(kept.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return std::string();
        // The whole reply: its head, then as many bytes as its Content-Length says.
        std::string reply;
        char buffer[4096];
        while (true) {
            const auto head = reply.find("\r\n\r\n");
            if (head != std::string::npos) {
                const auto field = reply.find("Content-Length: ");
                const auto length = field < head ? std::stoul(reply.substr(field + 16)) : 0;
                if (reply.size() >= head + 4 + length) return reply;
            }
            const auto read = ::recv(kept.get(), buffer, sizeof buffer, 0);
            if (read <= 0) return reply;
            reply.append(buffer, static_cast<std::size_t>(read));
        }
    };
    const auto first = exchange();
    ASSERT_TRUE(first.starts_with("HTTP/1.1 ")) << first;

    // Half a second idle within the keep-alive time-out: no thread is woken, the worker waiting on the
    // connection neither (a wait that polls in short steps wakes it dozens of times). Counted once the
    // first exchange's own ending has settled: on a loaded machine its last hand-offs fell in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto before = wakeUpsByThread();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // ThreadSanitizer's own thread in the process wakes every tenth of a second.
    if (!underThreadSanitizer) {
        EXPECT_LE(mostWakeUpsSince(before), 3);
    }

    // The same connection still serves, with the same reply.
    const auto second = exchange();
    EXPECT_EQ(second.substr(0, second.find("\r\n")), first.substr(0, first.find("\r\n"))) << second;
    ::shutdown(kept.get(), SHUT_WR);
    char byte = 0;
    EXPECT_EQ(::recv(kept.get(), &byte, 1, 0), 0) << "the server closes the connection its client ended";
}

class BackendServerLimitsTest : public BackendServerTest {
protected:
    void SetUp() override
    {
        BackendServerOptions options;
        options.maxRequestBytes = 1024;
        options.maxUploadBytes = 4096;
        options.apiKey = "the-key";
        startServer(std::move(options));
    }
};

TEST_F(BackendServerLimitsTest, RefusesOversizedBodiesAndKeepsServing)
{
    const auto signInBody = R"({"email":"ann@example.com","password":")" + std::string(password) + R"("})";
    EXPECT_EQ(send("POST", std::string(identityRoot) + "signInWithPassword?key=wrong", signInBody).status, 400);
    const auto signedIn = send("POST", std::string(identityRoot) + "signInWithPassword?key=the-key", signInBody);
    ASSERT_EQ(signedIn.status, 200) << signedIn.body;
    const auto token = RestWire::decodeSignInReply(signedIn.json())->idToken;

    // Over the JSON limit but within the upload limit: read, dropped, refused.
    const std::string bigCommit = R"({"writes":[],"padding":")" + std::string(2000, 'x') + R"("})";
    const auto commitReply = send("POST", std::string(documentsRoot) + ":commit", bigCommit, token);
    EXPECT_EQ(commitReply.status, 413) << commitReply.body;
    EXPECT_EQ(commitReply.error(Service::firestore).code, StatusCode::invalidArgument);

    // Over every limit: refused by the HTTP layer before reading, with the same error body.
    const auto bigUpload = send("POST", "/v0/b/demo.appspot.com/o?name=big.bin", std::string(5000, 'y'), token, {},
                                "application/octet-stream");
    EXPECT_EQ(bigUpload.status, 413) << bigUpload.body;
    EXPECT_EQ(bigUpload.error(Service::storage).code, StatusCode::invalidArgument) << bigUpload.body;

    const auto fits = send("POST", "/v0/b/demo.appspot.com/o?name=fits.bin", std::string(3000, 'z'), token, {},
                           "application/octet-stream");
    EXPECT_EQ(fits.status, 200) << fits.body;
    EXPECT_EQ(send("POST", std::string(documentsRoot) + ":commit", R"({"writes":[]})", token).status, 200);
}

// --- Seed ---

// Seeds the engine as korvane-backend does, from a seed file.
std::expected<SeedSummary, BackendError> seedFrom(LocalBackend& backend, std::string_view text)
{
    TestSupport::TemporaryFolder folder("korvane-seed");
    std::ofstream(folder / "seed.json") << text;
    return applySeedFile(backend, folder / "seed.json");
}

TEST(BackendSeedTest, SeedsTenantsUsersAndDocuments)
{
    LocalBackendOptions options;
    options.projectID = "demo";
    auto backend = *LocalBackend::open(options);
    const std::string_view seed = R"({
        "tenants": [{"tenantId": "default", "titel": "Iedereen"}, {"tenantId": "acme", "titel": "Acme", "emailWachtwoord": true}],
        "users": [{"email": "ann@example.com", "password": "pw-ann-123", "displayName": "Ann", "customClaims": {"role": "admin"}},
                  {"email": "bob@acme.example", "password": "pw-bob-123", "tenantId": "acme"}],
        "documents": [{"path": "settings/general", "data": {"motd": "hoi", "n": 3}},
                      {"path": "users/x", "database": "acme",
                       "fields": {"at": {"timestampValue": "2024-01-01T00:00:00Z"},
                                  "ref": {"referenceValue": "projects/demo/databases/acme/documents/users/y"}}}]
    })";
    const auto summary = seedFrom(*backend, seed);
    ASSERT_TRUE(summary) << summary.error().description();
    EXPECT_EQ(summary->tenants, 2u);
    EXPECT_EQ(summary->users, 2u);
    EXPECT_EQ(summary->documents, 2u);

    EXPECT_TRUE(backend->identity().signInWithPassword(std::nullopt, "ann@example.com", "pw-ann-123"));
    EXPECT_TRUE(backend->identity().signInWithPassword("acme", "bob@acme.example", "pw-bob-123"));
    EXPECT_EQ(*backend->firestore()->document("settings/general").get()->get("n"), AnyValue(3));
    const auto tenantDocument = backend->firestore("acme")->document("users/x").get();
    EXPECT_EQ(*tenantDocument->get("at"), AnyValue(Timestamp{1704067200, 0}));
    EXPECT_EQ(*tenantDocument->get("ref"), AnyValue(DesktopCore::DocumentReference{"acme", "users/y"}));
    const auto tenants =
        backend->functionRegistry().invoke(publicTenantListFunction, AnyValue(), {}, std::chrono::seconds(5), {}, {});
    ASSERT_TRUE(tenants);
    EXPECT_EQ((*(*tenants)["tenants"]).arrayValue()->size(), 2u);

    // Seeding again leaves existing users alone.
    const auto again = seedFrom(*backend, seed);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->existingUsers, 2u);

    for (const auto* text :
         {R"({"tenant": []})", R"({"users": [{"email": "a@b.c", "pasword": "x"}]})",
          R"({"documents": [{"path": "a/b"}]})", R"({"documents": [{"path": "a", "data": {}}]})", "[]"}) {
        const auto refused = seedFrom(*backend, text);
        ASSERT_FALSE(refused) << text;
        EXPECT_TRUE(refused.error().message.starts_with("seed: ")) << refused.error().message;
    }
}

} // namespace
} // namespace CloudBackend
