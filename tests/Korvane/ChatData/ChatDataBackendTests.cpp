/*
 * Runs the chat data classes against an embedded backend, from single document writes up to a
 * whole model turn. LocalChatData opens an engine and hands its databases to the stores;
 * TransportTest adds a scripted AI function; ChatRoadTest puts a server, a signed-in REST client
 * and a fake Ollama server around the engine. The offline tests use the agent's runtime store
 * instead. Stores that show messages do their work on listeners and pool threads and report
 * through Qt events, so these tests must process events before they judge a result, and main
 * creates the application object first.
 */
#include "Korvane/Backend/FunctionGroupFlagCache.h"
#include "Korvane/Backend/FunctionGroupRouter.h"
#include "Korvane/ChatData/CallableProviderTransport.h"
#include "Korvane/ChatData/ChatMessagesStore.h"
#include "Korvane/ChatData/CloudFileStore.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/ChatData/MessageVersionArchive.h"
#include "Korvane/ChatData/MessageVersionWriter.h"
#include "Korvane/Session/SignedInRestClient.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/BackendServer.h"
#include "CloudBackend/Server/ChatFunctions.h"
#include "DesktopAgent/Model/ProviderBridge.h"
#include "DesktopAgent/Store/OfflineChats.h"
#include "DesktopAgent/Store/RecoverableRuns.h"
#include "DesktopAgent/Store/ThreadStore.h"
#include "DesktopCore/Base64.h"
#include "DesktopCore/Clock.h"
#include "support/Eventually.h"
#include "support/EventuallyWithEvents.h"
#include "support/FakeOllamaServer.h"
#include "support/ManualClock.h"
#include "support/TemporaryFolder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>
#include <fstream>
#include <future>
#include <variant>

namespace Korvane {
namespace {

using CloudBackend::BackendError;
using TestSupport::eventuallyWithEvents;
using CloudBackend::StatusCode;
using DesktopAgent::AgentError;
using DesktopCore::AnyValue;
using DesktopCore::JSONValue;
using namespace std::chrono_literals;

// A flag cache whose loader succeeds with an empty map. That is a finished read without any
// groups, which differs from the nullopt or the error the loader's type also allows, so the router
// built on it has no group to act on.
std::shared_ptr<FunctionGroupFlagCache> noGroups()
{
    return std::make_shared<FunctionGroupFlagCache>(
        []() -> std::expected<std::optional<AnyValue::Map>, BackendError> { return AnyValue::Map{}; },
        DesktopCore::SystemClock::shared());
}

// The embedded engine with every database a store asks for.
class LocalChatData : public ::testing::Test {
protected:
    // Some tests call this again inside a loop to start a case on a newly opened engine. The
    // engine and the database provider are replaced together, so stores made afterwards see
    // nothing of the previous case; the clock is a separate member and keeps its time.
    void SetUp() override
    {
        auto opened = CloudBackend::LocalBackend::open();
        ASSERT_TRUE(opened);
        local = *opened;
        // The lambda holds its own share of the engine and not the fixture, so a store made from
        // it stays bound to the engine of that moment even when SetUp runs again. A call without a
        // name means the default database.
        databases = [local = local](std::optional<std::string_view> name) {
            return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
        };
    }

    // A store for user u1. The fixed calendar and time zone keep month arithmetic, and with it the
    // expiry dates, independent of the machine the tests run on.
    FlamelinkStore store(std::string tenant = "t1")
    {
        return FlamelinkStore("u1", std::move(tenant), databases, clock, UserCalendar{"gregorian", "UTC"});
    }

    std::shared_ptr<CloudBackend::LocalBackend> local;
    FlamelinkStore::DatabaseProvider databases;
    // Shared with the stores made by store(), so moving it changes the time that later writes see.
    // Time stands still unless a test moves it.
    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
};

// --- The CMS document store ---

TEST_F(LocalChatData, CreatedRecordsCarryTheTenMetaKeysAndTheirExpiry)
{
    clock->setWall(std::chrono::system_clock::time_point(1'706'659'200s)); // 2024-01-31 00:00 UTC
    // The retention rules live in the default database, even for a tenant with its own; the locale
    // in the meta map ties them to tenant t1. They are stored before the records below, because a
    // record gets its expiry when it is created.
    ASSERT_TRUE(local->firestore()->collection("dataRetentie").document("r").set({
        {"_fl_meta_", AnyValue::map({{"env", "production"}, {"status", "publish"}, {"locale", "t1"}, {"schema", "dataRetentie"}})},
        {"bewaartermijn", AnyValue::array({AnyValue::map({{"collectie", "chats"}, {"retentie", 1}}),
                                           AnyValue::map({{"collectie", "lessen"}, {"retentie", 1}})})},
    }));
    auto cms = store();
    // The content store's marker of a value that is not there.
    const auto none = AnyValue::map({{"__fl_none__", true}});
    // One record with every special value: a field that is the marker itself, a list that mixes
    // the marker with a real null, and a meta map of the caller's own. [1, marker, null] must
    // become [1, null].
    ASSERT_TRUE(cms.createDocument("chats", "c1", {{"titel", "x"}, {"leeg", none},
                                                   {"lijst", AnyValue::array({1, none, nullptr})},
                                                   {"_fl_meta_", AnyValue::map({{"createdBy", "someone"}})}}));
    ASSERT_TRUE(cms.createDocument("lessen", "l1", {}));
    // Read from the tenant's database directly, not through the store, so the checks see what was
    // really written.
    auto chat = local->firestore("t1")->document("chats/c1").get();
    ASSERT_TRUE(chat && chat->exists());
    const auto& data = chat->data();
    EXPECT_FALSE(data.contains("leeg"));
    EXPECT_EQ(data.at("lijst"), AnyValue::array({1, nullptr})) << "none elements go, the explicit null stays";
    // Added by the store for a new chat; the caller did not pass it.
    EXPECT_EQ(data.at("chatberichtAttachmentMigrationVersion"), AnyValue(1));
    EXPECT_EQ(data.at("id"), AnyValue("c1"));
    const auto& meta = *data.at("_fl_meta_").mapValue();
    // The exact count makes a meta key that is added or lost show up here, even when no line below
    // looks at it.
    EXPECT_EQ(meta.size(), 10u);
    EXPECT_EQ(meta.at("createdBy"), AnyValue("u1")) << "the caller's meta map is replaced whole";
    EXPECT_EQ(meta.at("locale"), AnyValue("t1"));
    EXPECT_EQ(meta.at("schemaType"), AnyValue("collection"));
    EXPECT_TRUE(meta.at("createdDate").timestampValue());
    // Stops the test before the next line dereferences the time.
    ASSERT_TRUE(data.at("vervaltOp").timestampValue()) << data.at("vervaltOp").describe();
    EXPECT_EQ(data.at("vervaltOp").timestampValue()->timePoint(),
              std::chrono::system_clock::time_point(1'709'164'800s))
        << "31 January plus a month is 29 February";
    // There is a retention rule for "lessen" as well, yet createDocument stores an explicit null
    // for it. The key must be present: at() throws when it is missing.
    EXPECT_TRUE(local->firestore("t1")->document("lessen/l1").get()->data().at("vervaltOp").isNull());

    auto query = cms.query("chats");
    ASSERT_TRUE(query);
    std::vector<std::string> filters;
    // Turns each filter into "path=value" text, joining the segments of the field's path with
    // dots, so that one comparison covers field, value and order.
    for (const auto& filter : query->spec().filters) {
        std::string path;
        for (const auto& segment : filter.field.segments()) path += (path.empty() ? "" : ".") + segment;
        filters.push_back(path + "=" + filter.value.describe());
    }
    EXPECT_EQ(filters, (std::vector<std::string>{"_fl_meta_.env=production", "_fl_meta_.status=publish",
                                                 "_fl_meta_.locale=t1", "_fl_meta_.schema=chats"}));
    // Ties both sides together: the meta keys createDocument writes have to satisfy the filters
    // query() sets, or new chats would not be listed.
    EXPECT_EQ(query->get()->size(), 1u);
}

TEST_F(LocalChatData, TheDefaultTenantAndOtherCollectionsUseTheDefaultDatabase)
{
    // The database depends on both tenant and collection. Tenant t1 keeps its chat messages in a
    // database called t1, while its folders stay in the default one; the tenant "default" uses the
    // default database for its messages too.
    EXPECT_EQ((*store("default").database("chatberichten"))->databaseName(), "(default)");
    EXPECT_EQ((*store().database("folders"))->databaseName(), "(default)");
    EXPECT_EQ((*store().database("chatberichten"))->databaseName(), "t1");
    EXPECT_FALSE(store("../x").database("chats")) << "a tenant key is never a path";
    // A slash in an identifier would address another path than a document directly in the
    // collection, so it is refused as an invalid argument.
    EXPECT_EQ(store().createDocument("chats", "a/b", {}).error().code, StatusCode::invalidArgument);
    EXPECT_EQ(store().createDocument("chats", "", {}).error().code, StatusCode::invalidArgument);

    // Before the backend is set up there is no database: every operation fails instead of crashing.
    const struct {
        const char* what;
        FlamelinkStore::DatabaseProvider databases;
    } unset[] = {{"no provider", {}}, {"a provider without a database", [](std::optional<std::string_view>) {
                                           // The second way to have no database: the provider can
                                           // be called but returns a null pointer. Both ways must
                                           // end in the same error code.
                                           return std::shared_ptr<CloudBackend::Firestore>();
                                       }}};
    for (const auto& source : unset) {
        // Both kinds of tenant are tried, since they ask for different databases and either lookup
        // may come back without one.
        for (const auto* tenant : {"t1", "default"}) {
            FlamelinkStore cms("u1", tenant, source.databases);
            EXPECT_EQ(cms.database("chats").error().code, StatusCode::unavailable) << source.what << " " << tenant;
            EXPECT_EQ(cms.query("chats").error().code, StatusCode::unavailable) << source.what;
            EXPECT_EQ(cms.createDocument("chats", "n1", {}).error().code, StatusCode::unavailable) << source.what;
            EXPECT_EQ(cms.updateDocument("chats", "n1", {}).error().code, StatusCode::unavailable) << source.what;
            EXPECT_EQ(cms.createDocumentAndUpdate("chats", "n1", {}, "n2", {}).error().code, StatusCode::unavailable)
                << source.what;
        }
    }
}

TEST_F(LocalChatData, UpdatesKeepStoredMetaAndFillWhatIsMissing)
{
    auto cms = store();
    // Nothing is stored under m1 yet, so the update itself creates the record. It gets meta keys,
    // but neither an id nor an expiry field: those belong to createDocument.
    ASSERT_TRUE(cms.updateDocument("chatberichten", "m1", {{"status", "streaming"}}));
    auto stored = local->firestore("t1")->document("chatberichten/m1").get();
    EXPECT_FALSE(stored->data().contains("id"));
    EXPECT_FALSE(stored->data().contains("vervaltOp"));
    ASSERT_NE(stored->get("_fl_meta_.createdBy"), nullptr);
    EXPECT_EQ(*stored->get("_fl_meta_.createdBy"), AnyValue("")) << "without a stored or given creator: empty";
    // The last argument is the status in the meta map, which is separate from the record's own
    // status field. After this call the first reads "review" and the second still "streaming".
    ASSERT_TRUE(cms.updateDocument("chatberichten", "m1", {{"response", "x"}}, "review"));
    stored = local->firestore("t1")->document("chatberichten/m1").get();
    EXPECT_EQ(*stored->get("_fl_meta_.status"), AnyValue("review"));
    EXPECT_EQ(*stored->get("status"), AnyValue("streaming"));
    // updateFields needs an existing record and reports notFound, where updateDocument would
    // create one.
    EXPECT_EQ(cms.updateFields("chatberichten", "missing", {{"status", "x"}}).error().code, StatusCode::notFound);
}

// A record made beside a sibling: no special case for "chats" or "lessen", the sibling's stored meta
// kept and filled without a creator, and both writes or neither; the quiz answers' name for the
// write does the same.
TEST_F(LocalChatData, ARecordMadeBesideASiblingChangesBothInOneStep)
{
    using Write = std::expected<void, CloudBackend::BackendError> (FlamelinkStore::*)(
        std::string_view, std::string_view, const FlamelinkStore::Fields&, std::string_view,
        const FlamelinkStore::Fields&);
    // Both names are held as pointers to members of one type, so a table row can choose which one
    // runs, and a signature that drifts from the other no longer compiles.
    const Write update = &FlamelinkStore::createDocumentAndUpdate;
    const Write merge = &FlamelinkStore::createDocumentAndMerge;
    clock->setWall(std::chrono::system_clock::time_point(1'706'659'200s)); // 2024-01-31 00:00 UTC
    ASSERT_TRUE(local->firestore()->collection("dataRetentie").document("r").set({
        {"_fl_meta_", AnyValue::map({{"env", "production"}, {"status", "publish"}, {"locale", "t1"}, {"schema", "dataRetentie"}})},
        {"bewaartermijn", AnyValue::array({AnyValue::map({{"collectie", "chats"}, {"retentie", 1}}),
                                           AnyValue::map({{"collectie", "lessen"}, {"retentie", 1}})})},
    }));
    const struct {
        const char* collection;
        bool siblingStored;
        Write write;
    } cases[] = {{"chats", true, update}, {"lessen", true, update}, {"chats", false, update}, {"lessen", false, merge}};
    auto cms = store();
    for (const auto& c : cases) {
        const std::string collection = c.collection;
        const std::string what = collection + (c.siblingStored ? ", stored sibling" : ", new sibling");
        // Each collection comes up twice on the same engine, so the two rounds use different
        // identifiers: n1 and s1 with a stored sibling, n2 and s2 with a new one.
        const std::string created = c.siblingStored ? "n1" : "n2";
        const std::string sibling = c.siblingStored ? "s1" : "s2";
        // Written straight to the engine with a partial meta map: "draft" has to be overwritten,
        // the unknown key "eigen" has to survive, and the absent creator has to stay absent.
        if (c.siblingStored) {
            ASSERT_TRUE(local->firestore("t1")->document(collection + "/s1").set(
                {{"titel", "oud"}, {"_fl_meta_", AnyValue::map({{"status", "draft"}, {"eigen", "blijft"}})}}));
        }
        ASSERT_TRUE((cms.*c.write)(collection, created, {{"titel", "nieuw"}}, sibling, {{"titel", "bijgewerkt"}}))
            << what;

        const auto made = local->firestore("t1")->document(collection + "/" + created).get();
        ASSERT_TRUE(made && made->exists()) << what;
        // This is where the method departs from createDocument: a chat made here gets no migration
        // version, and a "lessen" record does get an expiry date, where createDocument stores
        // null.
        EXPECT_FALSE(made->data().contains("chatberichtAttachmentMigrationVersion")) << what;
        EXPECT_EQ(made->data().at("id"), AnyValue(created)) << what;
        EXPECT_EQ(*made->get("_fl_meta_.createdBy"), AnyValue("u1")) << what;
        ASSERT_TRUE(made->data().at("vervaltOp").timestampValue()) << what << ": the tenant's expiry, whatever the collection";
        EXPECT_EQ(made->data().at("vervaltOp").timestampValue()->timePoint(), std::chrono::system_clock::time_point(1'709'164'800s))
            << what;

        const auto changed = local->firestore("t1")->document(collection + "/" + sibling).get();
        ASSERT_TRUE(changed && changed->exists()) << what;
        EXPECT_EQ(changed->data().at("titel"), AnyValue("bijgewerkt")) << what;
        // The sibling's meta is merged and not replaced. Status, schema and modification time are
        // set anew, and other stored keys remain.
        const auto& meta = *changed->data().at("_fl_meta_").mapValue();
        EXPECT_FALSE(meta.contains("createdBy")) << what << ": the sibling's creator is never filled in";
        EXPECT_EQ(meta.at("status"), AnyValue("publish")) << what;
        EXPECT_EQ(meta.at("schema"), AnyValue(collection)) << what;
        EXPECT_TRUE(meta.at("lastModifiedDate").timestampValue()) << what;
        if (c.siblingStored) {
            EXPECT_EQ(meta.at("eigen"), AnyValue("blijft")) << what;
        }
    }

    // The sibling can't be written: the new record isn't made either, and the error comes back.
    for (const Write write : {update, merge}) {
        // "a/b" is no valid identifier for the sibling. The new record n3 is valid in itself, so
        // its absence afterwards shows that the two writes go together.
        EXPECT_EQ((cms.*write)("chats", "n3", {}, "a/b", {}).error().code, StatusCode::invalidArgument);
        EXPECT_FALSE(local->firestore("t1")->document("chats/n3").get()->exists());
    }
}

TEST(FlamelinkExpiry, RetentionRulesGiveTheirDates)
{
    const UserCalendar utc{"gregorian", "UTC"};
    const auto at = [](std::int64_t seconds) { return std::chrono::system_clock::time_point(std::chrono::seconds(seconds)); };
    // The two days around the summer limit. With "summer" a record expires on the next 1 August:
    // from 31 July that is one day later, but on 1 August itself it is the one a year on,
    // 1'722'470'400 plus 365 days of 86'400 seconds, which is 1'754'006'400.
    const auto july31 = at(1'722'384'000);  // 2024-07-31
    const auto august1 = at(1'722'470'400); // 2024-08-01
    struct Case {
        const char* what;
        AnyValue retention;
        std::chrono::system_clock::time_point now;
        // Without a value the rule is unusable and the record has no expiry date.
        std::optional<std::chrono::system_clock::time_point> expiry;
    };
    // Any retention but "summer" is a whole number of months, given as a number or as plain digits
    // with an optional plus sign. Twelve months from 31 July is 31 July a year later, one day
    // (86'400 seconds) before 1'754'006'400, and zero months is the present moment. A leading
    // space, trailing letters, a fraction or a capital S make the rule unusable; nothing is
    // rounded or trimmed.
    const std::vector<Case> cases{
        {"summer on 31 July", "summer", july31, august1},
        {"summer on 1 August", "summer", august1, at(1'754'006'400)},
        {"12", 12, july31, at(1'754'006'400 - 86'400)},
        {"\"12\"", "12", july31, at(1'754'006'400 - 86'400)},
        {"\"+12\"", "+12", july31, at(1'754'006'400 - 86'400)},
        {"12.0", 12.0, july31, at(1'754'006'400 - 86'400)},
        {"0", 0, july31, july31},
        {"\" 12\"", " 12", july31, std::nullopt},
        {"\"12a\"", "12a", july31, std::nullopt},
        {"\"\"", "", july31, std::nullopt},
        {"1.5", 1.5, july31, std::nullopt},
        {"Summer", "Summer", july31, std::nullopt},
        {"a list", AnyValue::array({1}), july31, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FlamelinkStore::expiryDate(&c.retention, c.now, utc), c.expiry) << c.what;
}

// --- The callable provider transport ---

class TransportTest : public LocalChatData {
protected:
    // The base class has to run first, since it opens the engine whose function is replaced here.
    // The handler looks at the reply member when it is called, so a test can set its script at any
    // time after this.
    void SetUp() override
    {
        LocalChatData::SetUp();
        local->functionRegistry().replaceFunction(
            "generateAIResponse",
            [this](const AnyValue& payload, const CloudBackend::CallContext&,
                   const CloudBackend::StreamMessageHandler& emit) -> std::expected<AnyValue, BackendError> {
                // Counted before the reply is chosen, so a call that ends in an error counts as
                // well. Tests that expect nothing to be sent rely on this number.
                ++calls;
                // Without a script the function succeeds at once and emits no messages.
                if (reply) return reply(payload, emit);
                return AnyValue::map({{"success", true}});
            },
            true);
    }

    // Makes a new transport for each use. It receives the router as a plain pointer, so the
    // fixture has to keep the router alive for as long as the transport is used.
    CallableProviderTransport transport()
    {
        return CallableProviderTransport([local = local] { return local->functions(); }, router.get());
    }

    std::shared_ptr<FunctionGroupRouter> router = std::make_shared<FunctionGroupRouter>(noGroups());
    std::atomic<int> calls{0};
    std::function<std::expected<AnyValue, BackendError>(const AnyValue&, const CloudBackend::StreamMessageHandler&)> reply;
};

// A body whose compact JSON text has exactly `characters` user-perceived characters.
JSONValue bodyOfLength(std::size_t characters, std::string_view filler)
{
    // The frame {"a":""} takes 8 characters and the filler makes up the rest: for 12'000'000
    // characters the text gets 11'999'992 fillers. A filler must therefore be one character that
    // JSON writes without an escape. A length below 8 still gives the bare frame.
    constexpr std::size_t frame = std::string_view(R"({"a":""})").size();
    std::string text;
    for (std::size_t index = frame; index < characters; ++index) text += filler;
    return JSONValue::object({{"a", text}});
}

TEST_F(TransportTest, TheBodyLimitIsTwelveMillionUserPerceivedCharacters)
{
    // "é" as e + combining accent: two code points, three bytes, one character.
    for (std::string_view filler : {std::string_view("x"), std::string_view("e\u0301")}) {
        // Reset for each filler, because the last check of the round expects the one call of the
        // body that was within the limit.
        calls = 0;
        // With the accented filler this body is 35'999'984 bytes and 23'999'992 code points long,
        // yet exactly 12'000'000 characters. A limit that counted bytes or code points would
        // refuse it.
        auto atLimit = transport().request("model", bodyOfLength(12'000'000, filler));
        EXPECT_TRUE(atLimit) << "exactly the limit is sent";
        auto over = transport().request("model", bodyOfLength(12'000'001, filler));
        ASSERT_FALSE(over);
        const auto* provider = over.error().as<AgentError::Provider>();
        ASSERT_TRUE(provider);
        // One failure carries two codes: the provider detail has the style of a backend function's
        // error, while the error's own code is the agent's name for it.
        EXPECT_EQ(provider->code, "invalid-argument");
        EXPECT_EQ(provider->message, "Het AI-verzoek is te groot.");
        EXPECT_EQ(over.error().code(), "PAYLOAD_TOO_LARGE");
        EXPECT_EQ(calls, 1) << "nothing is sent for the body over the limit";
    }
}

TEST_F(TransportTest, RefusedRequestsSendNothing)
{
    // The first row has an unknown mode with a proper body, the second an accepted mode with a
    // list where an object is required. Both kinds of mistake end in the same error, before any
    // call is made.
    for (const auto& [mode, body] : std::vector<std::pair<std::string, JSONValue>>{
             {"chat", JSONValue::object({})}, {"model", JSONValue::array({})}, {"", JSONValue::object({})}}) {
        auto result = transport().request(mode, body);
        ASSERT_FALSE(result) << mode;
        EXPECT_EQ(result.error().message(), "Ongeldig AI-verzoek.");
        EXPECT_EQ(result.error().code(), "INVALID_REQUEST");
    }
    EXPECT_EQ(calls, 0);
}

TEST_F(TransportTest, MessagesReachTheHandlerInOrderAndTheResultComesBack)
{
    // Three numbered messages and then a result, so the test can tell a lost or reordered message
    // from a missing answer.
    reply = [](const AnyValue&, const CloudBackend::StreamMessageHandler& emit) -> std::expected<AnyValue, BackendError> {
        for (int index = 0; index < 3; ++index) emit(AnyValue::map({{"n", index}}));
        return AnyValue::map({{"success", true}, {"data", "klaar"}});
    };
    std::vector<JSONValue> seen;
    auto result = transport().stream("model", JSONValue::object({}), [&](const JSONValue& m) { seen.push_back(m); }, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(*(*result)["data"], JSONValue("klaar"));
    // Stops the test on a wrong count, because the next line reads the third message.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(*seen[2]["n"], JSONValue(2));
    // The same script through request(), which takes no message handler: the messages have nowhere
    // to go and the result still arrives.
    EXPECT_TRUE(transport().request("model", JSONValue::object({})));

    // The token is cancelled before the call begins, and the request has to end as aborted even
    // though the scripted function would have succeeded.
    DesktopCore::CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_EQ(transport().request("model", JSONValue::object({}), cancelled).error(), AgentError::aborted());

    // A run stopped while its messages arrive hears no more of them and ends as stopped.
    DesktopCore::CancellationToken stopping;
    // The handler cancels during the first of three messages. The count must stop at 1, so the
    // token is looked at again before each further message, and the result that follows is dropped
    // for the aborted error.
    int heard = 0;
    auto stopped = transport().stream("model", JSONValue::object({}), [&](const JSONValue&) {
        ++heard;
        stopping.cancel();
    }, stopping);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), AgentError::aborted());
    EXPECT_EQ(heard, 1);
}

TEST_F(TransportTest, AStreamWithoutAResultFailsAsAnInternalError)
{
    reply = [](const AnyValue&, const CloudBackend::StreamMessageHandler& emit) -> std::expected<AnyValue, BackendError> {
        // One message is delivered before the stream breaks off. It stays delivered: the failure
        // takes nothing back from the handler.
        emit(AnyValue::map({{"n", 1}}));
        return std::unexpected(CloudBackend::streamWithoutResult());
    };
    int seen = 0;
    auto result = transport().stream("model", JSONValue::object({}), [&](const JSONValue&) { ++seen; }, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(seen, 1);
    const auto* provider = result.error().as<AgentError::Provider>();
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->code, "internal");
    EXPECT_EQ(provider->message, "Het AI-verzoek is mislukt.");
    EXPECT_FALSE(provider->details.has_value());
}

TEST(TransportErrors, BackendFailuresMapToTheAgentsCodes)
{
    struct Case {
        BackendError error;
        std::string code;
    };
    // Makes an error of the functions service; the text "m" is there to be recognised again in the
    // mapped error.
    const auto functions = [](StatusCode code) { return BackendError(CloudBackend::Service::functions, code, "m"); };
    // A status of ok makes no sense on an error and maps to "unknown", and so does a number
    // without a name in the table. Failed connections have no status from the server, so their
    // kind decides: a timeout becomes "deadline-exceeded" and a refused connection "unavailable".
    const std::vector<Case> cases{
        {functions(StatusCode::ok), "unknown"},
        {functions(StatusCode::cancelled), "cancelled"},
        {functions(StatusCode::unknown), "unknown"},
        {functions(StatusCode::invalidArgument), "invalid-argument"},
        {functions(StatusCode::deadlineExceeded), "deadline-exceeded"},
        {functions(StatusCode::resourceExhausted), "resource-exhausted"},
        {functions(StatusCode::failedPrecondition), "failed-precondition"},
        {functions(StatusCode::unauthenticated), "unauthenticated"},
        {functions(static_cast<StatusCode>(17)), "unknown"},
        {BackendError::connectionFailed(CloudBackend::Service::functions, CloudBackend::ConnectionFailure::timedOut, "t"),
         "deadline-exceeded"},
        {BackendError::connectionFailed(CloudBackend::Service::functions, CloudBackend::ConnectionFailure::refused, "r"),
         "unavailable"},
    };
    for (const auto& c : cases) {
        // The mapping is a static function, so it can be checked without a transport or a backend.
        const auto error = CallableProviderTransport::providerError(c.error);
        ASSERT_TRUE(error.as<AgentError::Provider>());
        EXPECT_EQ(error.as<AgentError::Provider>()->code, c.code) << c.error.description();
        // The backend's or the connection's own words reach the user, never a text of ours.
        EXPECT_EQ(error.message(), c.error.message) << c.error.description();
    }
    // The helper sets no details, so they are added afterwards. A resource-exhausted error with
    // the code PROVIDER_BUSY in its details must be recognised by the agent as busy.
    auto detailed = functions(StatusCode::resourceExhausted);
    detailed.details = AnyValue::map({{"code", "PROVIDER_BUSY"}});
    EXPECT_TRUE(CallableProviderTransport::providerError(detailed).isOverflowOrBusy());
}

// --- Cloud files ---

TEST_F(LocalChatData, StoredPathsNeverLeaveTheirFolders)
{
    TestSupport::TemporaryFolder temporary;
    // Completes the identifiers made below with one digit, so it must stay under 10 for them to
    // keep their length of 36 characters.
    int ids = 0;
    CloudFileStore files("u1", "t1",
                         {local->storage(), databases, local->functions(), nullptr, temporary.path(),
                          [&] { return "00000000-0000-4000-8000-00000000000" + std::to_string(ids++); }});
    // The storage refuses a path whose last segment is "..", so no such object can exist for a
    // download to find.
    ASSERT_TRUE(local->storage()->upload("tenantDocs/t1/sharedDocs/files/x/..", DesktopCore::Bytes{'a'}, "text/plain", {}, {})
                    .error().code == StatusCode::invalidArgument);
    ASSERT_TRUE(local->storage()->upload("openbaar/legacy/x/rapport.pdf", DesktopCore::Bytes{'a'}, "text/plain", {}, {}));
    auto downloaded = files.downloadFile("openbaar/legacy/x/rapport.pdf");
    ASSERT_TRUE(downloaded);
    // The local copy keeps the object's name and lies in a subfolder of its own directly under the
    // download folder, which is what the two parent steps check.
    EXPECT_EQ(downloaded->filename(), "rapport.pdf");
    EXPECT_EQ(downloaded->parent_path().parent_path(), temporary.path());
    // Downloaded copies are the user's alone.
    EXPECT_EQ(std::filesystem::status(*downloaded).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::status(downloaded->parent_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    const auto readme = temporary.path() / "README";
    // The file exists, so the refusal below is about its name: without an extension no object name
    // can be formed.
    std::ofstream(readme) << "x";
    auto refused = files.uploadData(readme);
    ASSERT_FALSE(refused);
    EXPECT_EQ(std::get<FileFailure>(refused.error()), FileFailure::invalidName);

    // Here the file name is fine and the user's identifier is at fault: "../u1" as a path segment
    // would lead out of the user's folder.
    CloudFileStore stranger("../u1", "t1", {local->storage(), databases, local->functions(), nullptr, temporary.path(), {}});
    const auto report = temporary.path() / "Report.PDF";
    std::ofstream(report) << "x";
    auto bad = stranger.uploadData(report);
    ASSERT_FALSE(bad);
    EXPECT_EQ(std::get<FileFailure>(bad.error()), FileFailure::invalidName);
    // The extension is matched without regard to case, and a name without one gets the general
    // binary type.
    EXPECT_EQ(CloudFileStore::contentType("Report.PDF"), "application/pdf");
    EXPECT_EQ(CloudFileStore::contentType("README"), "application/octet-stream");

    // The payload joins folder and object name into one storage path, "f/" and "id.png" giving
    // "f/id.png". The folder therefore has to end in a slash.
    CloudFileStore::Uploaded upload{"id", "id.png", "f/", "image/png", true, "id.png"};
    EXPECT_FALSE(upload.attachmentPayload().contains("label"));
    upload.label = "foto.png";
    EXPECT_EQ(upload.attachmentPayload().at("label"), AnyValue("foto.png"));
    EXPECT_EQ(upload.attachmentPayload().at("storagePath"), AnyValue("f/id.png"));
}

// Answers "resolveLegacyMediaPaths" with one scripted reply and keeps what each call sent.
class LegacyMediaFunctions final : public CloudBackend::Functions {
public:
    explicit LegacyMediaFunctions(AnyValue reply) : reply_(std::move(reply)) {}

    std::string region() const override { return "europe-west1"; }
    std::expected<AnyValue, BackendError> call(std::string_view name, const AnyValue& payload, std::chrono::milliseconds,
                                               const DesktopCore::CancellationToken&) override
    {
        // Kept before the name is looked at, so a call to another function is recorded too and
        // shows up in the count.
        payloads.push_back(payload);
        if (name != "resolveLegacyMediaPaths") return std::unexpected(BackendError(CloudBackend::Service::functions, StatusCode::notFound, "x"));
        return reply_;
    }
    // Streaming goes the way of a plain call: the reply comes back and no message is emitted.
    std::expected<AnyValue, BackendError> stream(std::string_view name, const AnyValue& payload, std::chrono::milliseconds timeout,
                                                 const CloudBackend::StreamMessageHandler&, const DesktopCore::CancellationToken& token) override
    {
        return call(name, payload, timeout, token);
    }

    std::vector<AnyValue> payloads;

private:
    AnyValue reply_;
};

// A former media path is fetched where the backend now keeps the file, and from the former place
// when the object is not there or the answer names no allowed folder.
TEST_F(LocalChatData, AFormerMediaPathIsFetchedFromItsCurrentFolderOrElseFromItself)
{
    // Builds the reply's shape: a map of files, keyed by file name, with the folder that now holds
    // each of them.
    const auto answer = [](const char* folder) {
        return AnyValue::map({{"files", AnyValue::map({{"a.pdf", AnyValue::map({{"storagePath", folder}})}})}});
    };
    // The two copies have different contents, so the text that is read back tells which place was
    // used. storedThere says whether the new folder really holds the file. An answer counts only
    // if its folder ends in a slash and lies in an allowed place; in the last three rows the new
    // copy may exist and must still be passed over.
    const struct {
        const char* name;
        AnyValue reply;
        bool storedThere;
        std::string content;
    } cases[] = {
        {"mapped and present", answer("tenantDocs/t1/sharedDocs/files/x/"), true, "current"},
        {"mapped but missing", answer("tenantDocs/t1/sharedDocs/files/x/"), false, "former"},
        {"folder without its slash", answer("tenantDocs/t1/sharedDocs/files/x"), true, "former"},
        {"folder outside the allowed ones", answer("openbaar/x/"), true, "former"},
        {"no entry for the name", AnyValue::map({{"files", AnyValue::map({})}}), true, "former"},
    };
    for (const auto& c : cases) {
        // A new engine for each case, otherwise the copy stored by the first case would still be
        // there when the second expects it to be missing.
        SetUp();
        TestSupport::TemporaryFolder temporary;
        // The assertion returns from this lambda only; the case itself goes on and would then fail
        // on its content.
        const auto store = [&](const std::string& path, const std::string& text) {
            ASSERT_TRUE(local->storage()->upload(path, DesktopCore::Bytes(text.begin(), text.end()), "application/pdf", {}, {}))
                << c.name;
        };
        store("flamelink/media/a.pdf", "former");
        if (c.storedThere) store("tenantDocs/t1/sharedDocs/files/x/a.pdf", "current");
        auto functions = std::make_shared<LegacyMediaFunctions>(c.reply);
        CloudFileStore files("u1", "t1", {local->storage(), databases, functions, nullptr, temporary.path(), {}});
        auto downloaded = files.downloadFile("flamelink/media/a.pdf");
        ASSERT_TRUE(downloaded) << c.name;
        std::ifstream read(*downloaded);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(read), {}), c.content) << c.name;
        ASSERT_EQ(functions->payloads.size(), 1u) << c.name;
        // The backend is sent the bare file name and the tenant, not the former path, and is asked
        // exactly once for each download.
        EXPECT_EQ(functions->payloads[0], AnyValue::map({{"fileNames", AnyValue::array({"a.pdf"})}, {"locale", "t1"}})) << c.name;
    }

    // The tenant key the caller names is the one the backend is asked about.
    auto functions = std::make_shared<LegacyMediaFunctions>(answer("tenantDocs/t2/sharedDocs/files/y/"));
    CloudFileStore files("u1", "t1", {local->storage(), databases, functions, nullptr, {}, {}});
    // The tenant named in the call goes before the store's own t1. The result is the answered
    // folder followed by the file name.
    EXPECT_EQ(files.resolveMediaPath("flamelink/media/a.pdf", "t2"), "tenantDocs/t2/sharedDocs/files/y/a.pdf");
    EXPECT_EQ(functions->payloads.at(0), AnyValue::map({{"fileNames", AnyValue::array({"a.pdf"})}, {"locale", "t2"}}));
    // A path under tenantDocs is already in its current form and comes back unchanged, even though
    // it belongs to another tenant than the one named.
    EXPECT_EQ(files.resolveMediaPath("tenantDocs/t1/userDocs/u1/files/f/a.pdf", "t2"), "tenantDocs/t1/userDocs/u1/files/f/a.pdf");
    EXPECT_EQ(functions->payloads.size(), 1u) << "a current path asks nothing";
}

// Answers every backend function with one reply and keeps the name and payload of each call.
class RecordingFunctions final : public CloudBackend::Functions {
public:
    explicit RecordingFunctions(AnyValue reply) : reply_(std::move(reply)) {}

    std::string region() const override { return "europe-west1"; }
    std::expected<AnyValue, BackendError> call(std::string_view name, const AnyValue& payload, std::chrono::milliseconds,
                                               const DesktopCore::CancellationToken&) override
    {
        // Name and payload are kept together and in order, so a test can compare the whole list at
        // once, including the case of no calls at all.
        calls.emplace_back(std::string(name), payload);
        return reply_;
    }
    std::expected<AnyValue, BackendError> stream(std::string_view name, const AnyValue& payload, std::chrono::milliseconds timeout,
                                                 const CloudBackend::StreamMessageHandler&, const DesktopCore::CancellationToken& token) override
    {
        return call(name, payload, timeout, token);
    }

    std::vector<std::pair<std::string, AnyValue>> calls;

private:
    AnyValue reply_;
};

// A stored file's "bestanden" record holds exactly its fifteen fields, pointing to the user's folder.
void expectFileRecord(CloudBackend::LocalBackend& local, const std::string& id, const std::string& objectName,
                      const std::string& originalName, const std::string& contentType, bool image, bool generated,
                      const std::string& label)
{
    // File records are kept in the default database, also for a tenant that has its own for chats.
    auto stored = local.firestore()->document("bestanden/" + id).get();
    ASSERT_TRUE(stored && stored->exists()) << label;
    // A copy, so the entries taken out below leave the stored record as it is.
    auto data = stored->data();
    ASSERT_TRUE(data.contains("_fl_meta_")) << label;
    auto meta = *data.at("_fl_meta_").mapValue();
    ASSERT_TRUE(meta.contains("createdDate")) << label;
    EXPECT_TRUE(meta.at("createdDate").timestampValue()) << label;
    // The creation time is the one value that cannot be known beforehand. It is checked for its
    // type and taken out, so the rest of the meta map can be compared exactly.
    meta.erase("createdDate");
    EXPECT_EQ(meta, (AnyValue::Map{{"createdBy", "u1"}, {"docId", id}, {"locale", "t1"}})) << label;
    data.erase("_fl_meta_");
    const std::string folder = "tenantDocs/t1/userDocs/u1/files/" + id + "/";
    // Fourteen fields; with the meta map removed above they make the fifteen. The maps are
    // compared whole, so an extra field fails as surely as a missing one.
    const AnyValue::Map expected{
        {"id", id},
        {"contentType", contentType},
        {"isGegenereerd", generated},
        {"file", objectName},
        {"originalFileName", originalName},
        {"type", image ? "images" : "files"},
        {"status", "afgerond"},
        {"storagePath", folder},
        {"tenant", "t1"},
        {"ownerUid", "u1"},
        {"visibility", "owner"},
        {"isOpenbaar", false},
        {"folderId", DesktopCore::DocumentReference{local.firestore()->databaseName(), "folders/u1"}},
        {"vervaltOp", nullptr},
    };
    EXPECT_EQ(AnyValue(data), AnyValue(expected)) << label;
    // The record alone is not enough: the object has to be in storage at the place the record
    // points to, with the same content type.
    auto object = local.storage()->metadata(folder + objectName, {});
    ASSERT_TRUE(object) << label;
    EXPECT_EQ(object->contentType, contentType) << label;
}

// A user's file goes under its identifier and lower-cased extension; documents are sent for
// processing, images are not; folders are written only by the first upload.
TEST_F(LocalChatData, UploadedFilesAreStoredRecordedAndOnlyDocumentsProcessed)
{
    TestSupport::TemporaryFolder temporary;
    int ids = 0;
    // Records the calls instead of processing anything, so a test sees exactly which files were
    // sent on.
    auto functions = std::make_shared<RecordingFunctions>(AnyValue::map({{"success", true}}));
    CloudFileStore files("u1", "t1",
                         {local->storage(), databases, functions, nullptr, temporary.path(),
                          [&] { return "00000000-0000-4000-8000-00000000000" + std::to_string(ids++); }});
    // Both names have capitals in their extension. The object gets the lower-cased extension,
    // while the record keeps the name as the user wrote it.
    const struct {
        const char* name;
        const char* objectExtension;
        const char* contentType;
        bool image;
    } cases[] = {
        {"Report.PDF", ".pdf", "application/pdf", false},
        {"photo.JPG", ".jpg", "image/jpeg", true},
    };
    for (const auto& c : cases) {
        const auto file = temporary.path() / c.name;
        std::ofstream(file) << "x";
        // Emptied before each upload, so the comparison below covers the calls of this file alone.
        functions->calls.clear();
        // Worked out before the upload, because the generator raises the counter when it is asked:
        // the first file gets the identifier ending in 0, the second the one ending in 1.
        const std::string id = "00000000-0000-4000-8000-00000000000" + std::to_string(ids);
        auto uploaded = files.uploadData(file);
        ASSERT_TRUE(uploaded) << c.name << ": " << localizedDescription(uploaded.error());
        const std::string objectName = id + c.objectExtension;
        EXPECT_EQ(*uploaded, (CloudFileStore::Uploaded{id, objectName, "tenantDocs/t1/userDocs/u1/files/" + id + "/",
                                                       c.contentType, c.image, std::string(c.name)}))
            << c.name;
        expectFileRecord(*local, id, objectName, c.name, c.contentType, c.image, false, c.name);
        std::vector<std::pair<std::string, AnyValue>> processed;
        // A document is followed by one processing call with its identifier and tenant. For an
        // image the expected list stays empty, so a needless call fails the test.
        if (!c.image) processed.emplace_back("verwerkBestand", AnyValue::map({{"fileId", id}, {"locale", "t1"}}));
        EXPECT_EQ(functions->calls, processed) << c.name;

        // The folders the first upload wrote stay as they are: a marker put on them survives.
        for (const char* folder : {"folders/t1", "folders/u1"}) {
            auto written = local->firestore()->document(folder).get();
            ASSERT_TRUE(written && written->exists()) << c.name << " " << folder;
            ASSERT_TRUE(local->firestore()->document(folder).set({{"marker", c.name}})) << folder;
        }
    }
    for (const char* folder : {"folders/t1", "folders/u1"})
        EXPECT_EQ(local->firestore()->document(folder).get()->data(), (AnyValue::Map{{"marker", "photo.JPG"}}))
            << folder << " rewritten by the second upload";
}

// An agent's picture keeps its own name unless that is blank (horizontal white space as Unicode
// has it), and is sent for no processing; only standard, padded Base64 is accepted.
TEST_F(LocalChatData, AgentImagesAreStoredUnderTheirNameOrTheirIdentifier)
{
    const std::string id = "00000000-0000-4000-8000-0000000000a1";
    // The last two bytes are chosen for their encoding: they bring "/" into the Base64 text, a
    // character the URL alphabet writes differently. The refusal of "iVBOR_v_" below depends on
    // that.
    const DesktopCore::Bytes picture{0x89, 'P', 'N', 'G', 0xFB, 0xFF};
    const std::string encoded = DesktopCore::base64Encode(picture);
    ASSERT_EQ(encoded, "iVBOR/v/");
    // A name that is blank after trimming gives way to the identifier with ".png", whatever the
    // content type: the row with spaces and a tab stays image/jpeg under a .png name. Trimming
    // covers white space outside ASCII as well, such as no-break and ideographic spaces.
    const struct {
        const char* label;
        std::string fileName;
        std::string mimeType;
        std::string objectName;
        std::string contentType;
    } cases[] = {
        {"empty name and type", "", "", id + ".png", "image/png"},
        {"spaces and a tab", " \t", "image/jpeg", id + ".png", "image/jpeg"},
        {"no-break space", "\u00A0", "", id + ".png", "image/png"},
        {"ideographic and thin spaces", "\u3000\u2009\t", "", id + ".png", "image/png"},
        {"own name", "kaart.png", "image/jpeg", "kaart.png", "image/jpeg"},
        {"own name between spaces", " kaart.png\u00A0", "", "kaart.png", "image/png"},
    };
    for (const auto& c : cases) {
        // The identifier is the same in every case, so each one needs an engine on which it is not
        // yet taken.
        SetUp();
        auto functions = std::make_shared<RecordingFunctions>(AnyValue::map({{"success", true}}));
        CloudFileStore files("u1", "t1", {local->storage(), databases, functions, nullptr, {}, [&] { return id; }});
        auto stored = files.uploadImage({encoded, c.mimeType, c.fileName});
        ASSERT_TRUE(stored) << c.label << ": " << localizedDescription(stored.error());
        EXPECT_EQ(*stored, id) << c.label;
        // The record's original name is the given one, spaces included, although the object is
        // stored under the trimmed name: " kaart.png" with its spaces is recorded, "kaart.png" is
        // stored. A blank name is recorded as the object's name.
        const std::string original = c.objectName == id + ".png" ? c.objectName : c.fileName;
        expectFileRecord(*local, id, c.objectName, original, c.contentType, true, true, c.label);
        // Comparing the bytes shows that the text was decoded before it was stored.
        EXPECT_EQ(local->storage()->download("tenantDocs/t1/userDocs/u1/files/" + id + "/" + c.objectName, 1024, {}),
                  picture)
            << c.label;
        EXPECT_TRUE(functions->calls.empty()) << c.label;
    }

    // The first text has a character outside the alphabet. The second is the picture from above in
    // the URL alphabet. The third has six characters, where standard Base64 fills up to a multiple
    // of four with "==".
    const struct {
        const char* label;
        std::string base64;
    } refused[] = {
        {"not Base64", "kaart!"},
        {"url alphabet", "iVBOR_v_"},
        {"without its padding", "iVBORw"},
    };
    for (const auto& r : refused) {
        SetUp();
        CloudFileStore files("u1", "t1", {local->storage(), databases, local->functions(), nullptr, {}, [&] { return id; }});
        auto stored = files.uploadImage({r.base64, "image/png", "kaart.png"});
        ASSERT_FALSE(stored) << r.label;
        ASSERT_TRUE(std::holds_alternative<CloudFileError>(stored.error())) << r.label;
        EXPECT_EQ(std::get<CloudFileError>(stored.error()), CloudFileError::processing) << r.label;
        // Decoding fails before anything is recorded. The engine is renewed for each case, so a
        // record found here could only come from this one.
        EXPECT_FALSE(local->firestore()->document("bestanden/" + id).get()->exists()) << r.label;
    }
}

// Without a database (no backend configured) the folder and file records fail as unavailable.
TEST_F(LocalChatData, AStoreWithoutADatabaseFailsItsRecords)
{
    CloudFileStore files("u1", "t1",
                         {local->storage(), [](std::optional<std::string_view>) { return std::shared_ptr<CloudBackend::Firestore>(); },
                          local->functions(), nullptr, {}, {}});
    // Both results are made before the loop begins. The error type is a variant, and the backend's
    // own error has to come through in it, not one of the file errors.
    for (const auto& result : {files.ensureFolder(), files.createFileRecord("f1", "f1.pdf", "a.pdf", "tenantDocs/t1/userDocs/u1/files/f1/",
                                                                          "application/pdf", false, false)}) {
        ASSERT_FALSE(result);
        ASSERT_TRUE(std::holds_alternative<CloudBackend::BackendError>(result.error()));
        EXPECT_EQ(std::get<CloudBackend::BackendError>(result.error()).code, StatusCode::unavailable);
    }
}

// With no file storage at hand (no backend configured) transfers fail as unavailable and nothing
// crashes; a stored picture's reference is resolved through its file record in the default database.
// Holds back every delivery of an engine's listeners while it lives: what a store shows meanwhile
// came from anything but its listeners.
class HeldDeliveries {
public:
    // Listens to a document of its own, and the callback for its first snapshot waits on a shared
    // future. As long as that callback is blocked, the deliveries queued behind it cannot run. The
    // future is shared because a callback has to be copyable, which a plain future is not.
    explicit HeldDeliveries(const std::shared_ptr<CloudBackend::Firestore>& database)
        : registration_(database->document("held/first").addSnapshotListener(
              [held = release_.get_future().share()](const CloudBackend::DocumentSnapshot&) { held.wait(); },
              [](const BackendError&) {}))
    {
    }
    // Lets go even when a failed assertion leaves the test early; otherwise the waiting callback
    // would stay blocked.
    ~HeldDeliveries() { release(); }
    void release()
    {
        // A promise can be fulfilled once and throws the second time, and the destructor calls
        // this again after an explicit release.
        if (released_) return;
        released_ = true;
        // The waiting callback is let go before its listener is removed, so the removal does not
        // meet a callback that is still blocked.
        release_.set_value();
        registration_.remove();
    }

private:
    // Has to be declared before the registration: members are initialised in this order, and the
    // listener's callback takes its future from this promise.
    std::promise<void> release_;
    CloudBackend::ListenerRegistration registration_;
    bool released_ = false;
};

// The listener has no limit and nothing else is read: the first messages a reader sees are the
// whole chat, however long, and it stays whole as it grows.
TEST_F(LocalChatData, EverySnapshotCarriesTheWholeChat)
{
    // An empty chat, a modest one and a long one; the two lengths would show a page limit that
    // cuts the list short.
    for (const int turns : {0, 30, 120}) {
        SCOPED_TRACE(turns);
        SetUp();
        auto cms = store();
        ASSERT_TRUE(cms.createDocument("chats", "c1", {{"titel", "Lang"}}));
        const auto chat = (*cms.database("chats"))->document("chats/c1").value();
        std::vector<std::string> ids;
        const auto add = [&](int count) {
            for (int i = 0; i < count; ++i) {
                // Every third turn shares its creation time with the one before: the name decides.
                if (ids.size() % 3 != 2) clock->advance(1s);
                // Padded to three digits, so the names sort as texts in the order of creation; the
                // longest chat here has 175 messages. The clock stands still for the third name of
                // each group: m001 and m002 share their time and m003 gets a later one.
                ids.push_back(fmt::format("m{:03}", ids.size()));
                ASSERT_TRUE(cms.createDocument("chatberichten", ids.back(), {{"chat", chat}, {"prompt", "Vraag"}}));
            }
        };
        add(turns);
        // Another chat's messages and another user's never count.
        ASSERT_TRUE(cms.createDocument("chatberichten", "other", {{"chat", (*cms.database("chats"))->document("chats/c2").value()}}));
        clock->advance(1s);
        // This message points to the same chat but was created by u2, so the reference alone must
        // not be enough to include it.
        ASSERT_TRUE(FlamelinkStore("u2", "t1", databases, clock, UserCalendar{"gregorian", "UTC"})
                        .createDocument("chatberichten", "theirs", {{"chat", chat}}));
        ChatMessagesStore messages("c1", {"u1", "t1", databases, nullptr, {}, {}, {}});
        std::vector<std::size_t> published;
        // Notes the length of the list at each signal, so a partial list shown on the way to the
        // whole one would leave its trace.
        const auto watching = QObject::connect(&messages, &ChatMessagesStore::messagesChanged,
                                               [&] { published.push_back(messages.messages().size()); });
        // Made before the store starts, so that the store's own listener comes after the blocked
        // callback.
        HeldDeliveries held(*cms.database("chatberichten"));
        messages.start();
        // Gives any other source its chance: pool work is finished and its events are handled
        // several times over. If messages came from anything but the listener, they would show
        // now.
        QThreadPool::globalInstance()->waitForDone();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        EXPECT_FALSE(messages.loaded()) << "nothing is shown before the listener's first snapshot";
        EXPECT_TRUE(published.empty());
        held.release();
        EXPECT_TRUE(eventuallyWithEvents([&] { return messages.loaded(); }, "the first snapshot"));
        EXPECT_EQ(messages.messages().size(), ids.size());
        // A chat with 30 turns is published once, with all 30. An empty chat is loaded without any
        // signal, because its list does not change.
        EXPECT_EQ(published, turns > 0 ? std::vector{ids.size()} : std::vector<std::size_t>{});
        // The growth that follows may be published in any number of steps, so it is no longer
        // recorded.
        QObject::disconnect(watching);
        // Many turns join the open chat: all of them are shown, in order.
        add(55);
        EXPECT_TRUE(eventuallyWithEvents([&] { return messages.messages().size() == ids.size(); }, "the grown chat"));
        std::vector<std::string> shown;
        for (const auto& message : messages.messages()) shown.push_back(message.id);
        // Checks the order too, including the pairs with equal times, where the name has to
        // decide.
        EXPECT_EQ(shown, ids);
        messages.stop();
    }
}

TEST_F(LocalChatData, AStoreWithoutFileStorageFailsItsTransfersAndStillResolvesReferences)
{
    TestSupport::TemporaryFolder temporary;
    CloudFileStore files("u1", "t1", {nullptr, databases, local->functions(), nullptr, temporary.path(), {}});
    const auto file = temporary.path() / "kat.png";
    std::ofstream(file) << "x";
    // Both calls are expected to fail, as error() may be asked only of a failed result. The file
    // to upload does exist, so the missing storage is the cause.
    for (const auto& failure : {files.uploadData(file).error(), files.downloadFile("tenantDocs/t1/userDocs/u1/kat.png").error()}) {
        ASSERT_TRUE(std::holds_alternative<CloudBackend::BackendError>(failure));
        EXPECT_EQ(std::get<CloudBackend::BackendError>(failure).code, StatusCode::unavailable);
    }
    // The stored folder has no slash at its end here; the resolved path must still have one
    // between folder and file name.
    ASSERT_TRUE(databases(std::nullopt)->document("bestanden/gen1").set({{"storagePath", "tenantDocs/t1/userDocs/u1"}, {"file", "kat.png"}}));
    // A reference may be a record's path, its bare identifier or a storage path. The first two are
    // looked up and lead to the same file, the third comes back as it is. An unknown record or a
    // malformed identifier gives no path instead of an error.
    const struct {
        const char* reference;
        std::optional<std::string> path;
    } cases[] = {
        {"bestanden/gen1", "tenantDocs/t1/userDocs/u1/kat.png"},
        {"gen1", "tenantDocs/t1/userDocs/u1/kat.png"},
        {"tenantDocs/t1/userDocs/u1/eigen.png", "tenantDocs/t1/userDocs/u1/eigen.png"},
        {"bestanden/geen", std::nullopt},
        {"bestanden/a b", std::nullopt},
        {"bestanden/..", std::nullopt},
    };
    for (const auto& test : cases) EXPECT_EQ(files.storagePath(test.reference), test.path) << test.reference;
}

// --- End to end: korvane-backend over the REST client, the model from a fake Ollama server ---

class ChatRoadTest : public ::testing::Test {
protected:
    // Builds the road from the inside out: the engine, its chat functions pointed at the fake
    // model server, the server around the engine, and a client that talks to that server. The
    // sign-in comes last, because it needs both the client and the engine that keeps the users.
    void SetUp() override
    {
        auto opened = CloudBackend::LocalBackend::open();
        ASSERT_TRUE(opened);
        local = *opened;
        CloudBackend::registerChatFunctions(*local, {ollama.baseURL()});
        auto started = CloudBackend::BackendServer::start(local);
        ASSERT_TRUE(started);
        server = std::move(*started);
        rest = SessionTesting::restClientOf(*server, *local, 20ms);
        ASSERT_TRUE(SessionTesting::signInNewUser(*local, *rest, "alice", "alice@example.org", "correct horse"));
    }

    // Members are destroyed in reverse order, so the client goes before the server, the server's
    // own share before the engine's, and the fake model server last.
    TestSupport::FakeOllamaServer ollama;
    std::shared_ptr<CloudBackend::LocalBackend> local;
    std::unique_ptr<CloudBackend::BackendServer> server;
    std::shared_ptr<CloudBackend::RestBackend> rest;
    std::shared_ptr<FunctionGroupRouter> router = std::make_shared<FunctionGroupRouter>(noGroups());
};

TEST_F(ChatRoadTest, AModelTurnStreamsThroughTheBackendAndIsReadBackByTheMessageStore)
{
    // Two pieces of text and a closing message without content. The handler has to see the two
    // pieces only, while the final answer holds them joined.
    ollama.script("api/chat", TestSupport::FakeOllamaReply::stream({
                                  R"({"message":{"role":"assistant","content":"Hallo"},"done":false})",
                                  R"({"message":{"role":"assistant","content":" daar"},"done":false})",
                                  R"({"message":{"role":"assistant","content":""},"done":true})",
                              }));
    // The same kind of provider as in the local tests, but its databases are reached through the
    // REST client, so the stores below run unchanged over the network.
    const FlamelinkStore::DatabaseProvider databases = [rest = rest](std::optional<std::string_view> name) {
        return rest->firestore(name.value_or(CloudBackend::defaultDatabaseName));
    };
    FlamelinkStore cms("alice", "default", databases);
    ASSERT_TRUE(cms.createDocument("chats", "chat1", {{"titel", "Eerste"}}));
    const auto chatReference = rest->firestore()->document("chats/chat1").value();
    // The message exists before the store starts and is still streaming, as it would be while the
    // model is answering.
    ASSERT_TRUE(cms.createDocument("chatberichten", "m1",
                                   {{"chat", chatReference}, {"prompt", "Hoi"}, {"status", "streaming"}}));

    // Declared before the store, because the callback below writes to it for as long as the store
    // lives.
    std::vector<std::optional<ChatMessage>> published;
    ChatMessagesStore::Environment environment{"alice", "default", databases, nullptr, {}, {},
                                               [&](const std::string&, const std::optional<ChatMessage>& last) {
                                                   published.push_back(last);
                                               }};
    ChatMessagesStore store("chat1", environment);
    store.start();
    ASSERT_TRUE(eventuallyWithEvents([&] { return store.loaded() && store.messages().size() == 1; }, "the first message"));
    // The title comes from the chat document and not from the messages, so it may arrive later and
    // gets a wait of its own.
    EXPECT_TRUE(eventuallyWithEvents([&] { return store.title() == "Eerste"; }, "the chat document"));

    auto transport = std::make_shared<CallableProviderTransport>([rest = rest] { return rest->functions(); },
                                                                 router.get());
    DesktopAgent::ProviderBridge bridge{transport, {"chat1", "m1", "i1", "default", "production", "nl", false}};
    std::vector<std::string> chunks;
    auto answer = bridge.request(
        "model",
        JSONValue::Object{{"model", JSONValue::object({{"identifier", "llama3.2"}})},
                          {"messages", JSONValue::array({DesktopAgent::AgentMessage::human("Hoi", "h1").providerJSON()})}},
        [&](const JSONValue& message) {
            // The handler also gets messages of other kinds; those without a chunk are passed
            // over.
            if (const auto* chunk = message["chunk"]) chunks.push_back(*(*chunk)["content"]->stringValue());
        },
        {});
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(chunks, (std::vector<std::string>{"Hallo", " daar"}));
    // The answer stands on its own: it holds the complete text and does not need the chunks to be
    // put together.
    auto reply = DesktopAgent::AgentMessage::fromProviderJSON(*(*answer)["message"]);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text(), "Hallo daar");
    // Looks at what reached the model server. A human message has to arrive there under the role
    // "user".
    const auto sent = JSONValue::parse(ollama.requests("api/chat").at(0).body);
    ASSERT_TRUE(sent);
    const JSONValue* first = (*(*sent)["messages"])[std::ptrdiff_t{0}];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*(*first)["role"], JSONValue("user"));

    // The transport does not store the answer; the test writes it, as a separate step. The store
    // then has to notice the change through its listener, since nothing tells it directly.
    ASSERT_TRUE(cms.updateDocument("chatberichten", "m1", {{"response", reply->text()}, {"status", "afgerond"}}));
    ASSERT_TRUE(eventuallyWithEvents([&] { return store.messages().front().response == "Hallo daar"; }, "the stored answer"));
    EXPECT_EQ(store.messages().front().status, "afgerond");
    ASSERT_FALSE(published.empty());
    // The callback gets the chat's last message, which is an optional because a chat can be empty.
    EXPECT_EQ(published.back()->id, "m1");
    store.stop();
}

// A cloud turn through the backend may call tools: the offered functions reach the model server,
// its calls come back in the answer, and the calls and their results go along with the next turn.
TEST_F(ChatRoadTest, ToolsReachTheModelServerAndItsCallsComeBack)
{
    ollama.script("api/chat",
                  TestSupport::FakeOllamaReply::stream({TestSupport::toolCall(
                      "propose_plan", JSONValue::object({{"goal", "Een reis"}, {"steps", JSONValue::array({"Boeken"})}}))}));
    auto transport = std::make_shared<CallableProviderTransport>([rest = rest] { return rest->functions(); }, router.get());
    DesktopAgent::ProviderBridge bridge{transport, {"chat1", "m1", "i1", "default", "production", "nl", false}};
    const DesktopAgent::ToolDefinition plan{"propose_plan", "Proposes a plan.", JSONValue::object({{"type", "object"}})};
    // The history of a finished call: what the model asked for and what the tool returned, joined
    // by the identifier call_1. Both travel with the new question, so the model can build on the
    // result.
    const auto call =
        DesktopAgent::AgentMessage::ai("", {{"call_1", "get_weather", JSONValue::object({{"plaats", "Utrecht"}}), false}});
    const auto result = DesktopAgent::AgentMessage::tool("Zonnig", "call_1", "get_weather", false);
    const auto answer = bridge.request(
        "model",
        JSONValue::Object({{"model", JSONValue::object({{"identifier", "llama3.2"}})},
                           {"messages", JSONValue::array({DesktopAgent::AgentMessage::human("Plan een reis", "h1").providerJSON(),
                                                          call.providerJSON(), result.providerJSON()})},
                           {"tools", JSONValue::object({{"functions", JSONValue::array({plan.providerJSON()})},
                                                        {"native", JSONValue::array({})}})}}),
        [](const JSONValue&) {}, {});
    ASSERT_TRUE(answer) << answer.error().message();
    const auto reply = DesktopAgent::AgentMessage::fromProviderJSON(*(*answer)["message"]);
    ASSERT_TRUE(reply);
    // Stops the test on any other count, because the lines below read the first call.
    ASSERT_EQ(reply->toolCalls.size(), 1u) << "the model's call comes back";
    EXPECT_EQ(reply->toolCalls[0].name, "propose_plan");
    EXPECT_EQ(reply->toolCalls[0].args, JSONValue::object({{"goal", "Een reis"}, {"steps", JSONValue::array({"Boeken"})}}));
    // The result of a call refers back to it by identifier, as call_1 does above, so a call
    // without one could not be answered.
    EXPECT_FALSE(reply->toolCalls[0].id.empty());

    const auto sent = JSONValue::parse(ollama.requests("api/chat").at(0).body);
    ASSERT_TRUE(sent);
    // The server expects a flat list of tools. The "functions" list of the request becomes that
    // list, and the "native" part is not passed along.
    EXPECT_EQ(*(*sent)["tools"], JSONValue::array({plan.providerJSON()})) << "the offered function reaches the server";
    const auto& messages = *(*sent)["messages"]->arrayValue();
    ASSERT_EQ(messages.size(), 3u);
    // The whole entry is compared: the call reaches the server with its name and its arguments as
    // an object, without the identifier call_1. The tool's result is tied to it by tool_name
    // instead.
    EXPECT_EQ(*messages[1]["tool_calls"], JSONValue::array({JSONValue::object(
                                              {{"function", JSONValue::object({{"name", "get_weather"},
                                                                               {"arguments", JSONValue::object({{"plaats", "Utrecht"}})}})}})}));
    EXPECT_EQ(*messages[2]["role"], JSONValue("tool"));
    EXPECT_EQ(*messages[2]["content"], JSONValue("Zonnig"));
    EXPECT_EQ(*messages[2]["tool_name"], JSONValue("get_weather"));
}

TEST_F(ChatRoadTest, WithoutAModelServerTheTurnFailsAsUnavailable)
{
    // Registers the functions once more, now with an address that refuses connections. This
    // replaces the working address from SetUp, while the backend itself stays reachable.
    CloudBackend::registerChatFunctions(*local, {TestSupport::FakeOllamaServer::refusingBaseURL()});
    CallableProviderTransport transport([rest = rest] { return rest->functions(); }, router.get());
    auto result = transport.request("model", JSONValue::object({{"messages", JSONValue::array({})}}));
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().as<AgentError::Provider>());
    EXPECT_EQ(result.error().as<AgentError::Provider>()->code, "unavailable");
    // The message names the model server, so the user can tell this failure from an unreachable
    // backend, which has the same code.
    EXPECT_NE(result.error().message().find("modelserver"), std::string::npos) << result.error().message();
}

TEST_F(ChatRoadTest, ACatalogueModelTheServerLacksIsAnsweredByTheServersOwnModel)
{
    // The server knows only its own model, as Ollama answers for any other name.
    ollama.respond("api/chat", [](const TestSupport::FakeOllamaRequest& request) {
        // Searches the request's raw text, so it depends on the body being compact JSON without a
        // space after the colon.
        if (request.body.find(R"("model":"llama3.2:1b")") == std::string::npos)
            return TestSupport::FakeOllamaReply::json(R"({"error":"model \"gpt-4.1\" not found, try pulling it first"})", 404);
        return TestSupport::FakeOllamaReply::stream({R"({"message":{"role":"assistant","content":"Hallo"},"done":true})"});
    });
    // The list of models the server reports decides the outcome. With one at hand the turn is
    // repeated with the server's own model; with an empty list there is nothing to fall back on.
    const struct {
        const char* name;
        std::string tags;
        std::optional<std::string> answer;
    } cases[] = {
        {"the server lists a model", R"({"models":[{"name":"llama3.2:1b"},{"name":"qwen3:8b"}]})", "Hallo"},
        {"the server lists none", R"({"models":[]})", std::nullopt},
    };
    for (const auto& test : cases) {
        // Scripted anew for each case, since the same fake server is used for both.
        ollama.script("api/tags", TestSupport::FakeOllamaReply::json(test.tags));
        CallableProviderTransport transport([rest = rest] { return rest->functions(); }, router.get());
        auto result = transport.request(
            "model", JSONValue::object({{"model", JSONValue::object({{"identifier", "gpt-4.1"}})},
                                        {"messages", JSONValue::array({DesktopAgent::AgentMessage::human("Hoi", "h1").providerJSON()})}}));
        // Without another model the server's own 404 has to remain visible in the message, and is
        // not turned into a general text.
        if (!test.answer) {
            ASSERT_FALSE(result) << test.name;
            EXPECT_NE(result.error().message().find("404"), std::string::npos) << test.name << ": " << result.error().message();
            continue;
        }
        ASSERT_TRUE(result) << test.name << ": " << result.error().message();
        // The question was for a model the server does not have, so an answer with this text can
        // only come from the request that named llama3.2:1b.
        EXPECT_NE(result->jsonString().find(R"("content":")" + *test.answer + "\""), std::string::npos)
            << test.name << ": " << result->jsonString();
    }
}

// --- The recovery check, on offline chats in the agent's local store ---

TEST(ChatMessagesRecovery, OnlyADeadRunIsMarkedStopped)
{
    struct Case {
        const char* what;
        std::string status;
        bool busy;
        bool awaitingApproval;
        bool unfinishedRun;
        std::string expected;
        // The run's own end is stored after the list that showed it in progress was read.
        bool endsAfterTheList = false;
    };
    // A message becomes "gestopt" only when four things hold together: it is streaming, its chat
    // is not busy, it waits for no approval, and the store knows an unfinished run for it. The
    // other rows each break one of these or let the run end in the meantime, and the stored status
    // must then stand.
    const std::vector<Case> cases{
        {"an interrupted run", "streaming", false, false, true, "gestopt"},
        {"a run that ended after the list was read keeps its end", "streaming", false, false, true, "error", true},
        {"the coordinator runs the chat", "streaming", true, false, true, "streaming"},
        // A run paused at its step limit leaves "streaming" while it waits for the user.
        {"a run waiting for more steps", "streaming", false, true, true, "streaming"},
        {"no unfinished run", "streaming", false, false, false, "streaming"},
        {"awaiting approval is not in progress", "wacht_op_goedkeuring", false, false, true, "wacht_op_goedkeuring"},
    };
    const DesktopAgent::AccountScope scope{"u1", "t1", "production"};
    for (const auto& c : cases) {
        // A runtime store of its own for each case, so a run left unfinished by one cannot be
        // found by the next.
        auto runtime = DesktopAgent::RuntimeStore::open(std::nullopt, DesktopCore::DataProtection());
        ASSERT_TRUE(runtime);
        const DesktopAgent::OfflineChats offline(*runtime);
        ASSERT_TRUE(offline.saveLocalChat(scope, "offline-c1", {{"titel", "Lokaal"}}));
        ASSERT_TRUE(offline.saveLocalChatMessage(
            scope, "offline-c1", "m1",
            {{"status", c.status},
             {"deepAgent", AnyValue::map({{"threadId", "t"}, {"runId", "r"}, {"modelIdentifier", "m"},
                                          {"agentRuntime", "deep-agent"}, {"status", c.status}})}}));
        // The thread has to exist before a run can begin on it. The names "t" and "m1" are those
        // of the stored message, which is how the check finds the run that belongs to it.
        if (c.unfinishedRun) {
            ASSERT_TRUE(DesktopAgent::ThreadStore(*runtime).touchThread("t", {scope, "offline-c1"},
                                                                       DesktopAgent::ThreadExpiry::keep(), std::nullopt));
            ASSERT_TRUE(DesktopAgent::RecoverableRuns(*runtime)
                            .beginRecoverableRun("t", "m1", std::nullopt, false, false, {})
                            .has_value());
        }

        int busyAsked = 0;
        // No database provider is given: an offline chat is read from the runtime store alone.
        ChatMessagesStore::Environment environment{
            "u1", "t1", {}, *runtime,
            [&](const std::string&) {
                // The question whether the chat is busy comes after the list was read and before
                // anything is marked. That makes it the place to let the run end: the status on
                // disk becomes "error" while the store still holds "streaming".
                if (c.endsAfterTheList) {
                    EXPECT_TRUE(offline.updateLocalChatMessage(scope, "m1", {{"id", "m1"}, {"status", "error"}}));
                }
                // The comma operator counts the question first and then returns the case's answer.
                return ++busyAsked, c.busy;
            },
            [&](const std::string&) { return c.awaitingApproval; }, {}};
        ChatMessagesStore store("offline-c1", environment);
        bool marked = false;
        QObject::connect(&store, &ChatMessagesStore::recoveryMarked, [&] { marked = true; });
        store.start();
        ASSERT_TRUE(TestSupport::eventually(
            [&] {
                // The plain waiting helper is used here, so the condition has to process events
                // itself; results from the pool are delivered in no other way.
                QCoreApplication::processEvents();
                // A run that ended meanwhile is shown with its stored end once the list is read again.
                const bool shown = !c.endsAfterTheList || (store.messages().size() == 1u && store.messages().front().status == c.expected);
                // For an interrupted run it waits for the signal and for the new status in the
                // list, as the two need not arrive together. In the other cases a loaded list is
                // enough, because nothing further is expected.
                return store.loaded() && shown && (c.expected != "gestopt" || (marked && store.messages().front().status == "gestopt"));
            },
            c.what));
        // Let every queued step (check, write, reload) run before judging that nothing was written.
        for (int round = 0; round < 4; ++round) {
            // Work on the pool can post an event, and handling that event can start more work on
            // the pool, so the two have to take turns.
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(store.title(), "Lokaal") << c.what;
        if (c.endsAfterTheList) {
            // Nothing is marked: the stored end stands, and the list is read again to show it.
            const auto stored = offline.localChatMessages(scope, "offline-c1");
            ASSERT_TRUE(stored && stored->size() == 1u) << c.what;
            EXPECT_EQ(*stored->front().at("status").stringValue(), c.expected) << c.what;
            EXPECT_FALSE(marked) << c.what;
            ASSERT_EQ(store.messages().size(), 1u) << c.what;
            EXPECT_EQ(store.messages().front().status, c.expected) << c.what << ": the page shows the stored end";
            continue;
        }
        ASSERT_EQ(store.messages().size(), 1u) << c.what;
        EXPECT_EQ(store.messages().front().status, c.expected) << c.what;
        // At most once and not exactly once, since a message that is not in progress gives no
        // reason to ask.
        EXPECT_LE(busyAsked, 1) << c.what << ": the check runs once per store";
    }
}


// Reads of the local store run side by side and may end in any order: once a newer read was asked
// for, an older one changes nothing, so the page never goes back to a list older than the last
// read. One pool thread runs them in order, with the change stored between the two.
TEST(ChatMessagesLocalLoads, OnlyTheNewestReadIsShown)
{
    const DesktopAgent::AccountScope scope{"u1", "t1", "production"};
    auto runtime = DesktopAgent::RuntimeStore::open(std::nullopt, DesktopCore::DataProtection());
    ASSERT_TRUE(runtime);
    const DesktopAgent::OfflineChats offline(*runtime);
    ASSERT_TRUE(offline.saveLocalChat(scope, "offline-c1", {{"titel", "Oud"}}));
    ASSERT_TRUE(offline.saveLocalChatMessage(scope, "offline-c1", "m1", {{"status", "afgerond"}}));
    ChatMessagesStore store("offline-c1", {"u1", "t1", {}, *runtime, {}, {}, {}});
    std::vector<std::size_t> published;
    std::vector<std::optional<std::string>> titles;
    QObject::connect(&store, &ChatMessagesStore::messagesChanged, [&] { published.push_back(store.messages().size()); });
    QObject::connect(&store, &ChatMessagesStore::chatChanged, [&] { titles.push_back(store.title()); });

    auto* pool = QThreadPool::globalInstance();
    // Older work is finished first, so the single thread below takes up nothing but the three jobs
    // of this test.
    pool->waitForDone();
    // The pool is shared by the whole process, so its size is put back for the tests that follow.
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    // Queues the first read. With one thread the jobs run in the order they were queued: this read
    // finds one message, the next job adds another and renames the chat, and the read after that
    // finds two.
    store.start();
    pool->start([&] {
        EXPECT_TRUE(offline.saveLocalChat(scope, "offline-c1", {{"titel", "Nieuw"}}));
        EXPECT_TRUE(offline.saveLocalChatMessage(scope, "offline-c1", "m2", {{"status", "afgerond"}}));
    });
    // Asked for before any event is handled, so the first read is already out of date when its
    // result is delivered.
    store.loadLocalChat();
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();

    EXPECT_TRUE(store.loaded());
    // One publication, with both messages: a 1 before it would mean that the older read was shown
    // after all. The titles show the same, as "Oud" does not appear among them.
    EXPECT_EQ(published, std::vector<std::size_t>{2});
    EXPECT_EQ(titles, std::vector<std::optional<std::string>>{"Nieuw"});
}

// A local chat's answer replaced by an earlier version: the version's text (or its parts) becomes
// the answer and the answer it replaces joins the versions, once.
TEST(MessageVersionWriting, ALocalChatsVersionBecomesItsAnswerAndKeepsTheReplacedOne)
{
    const DesktopAgent::AccountScope scope{"u1", "t1", "production"};
    MessageVersion plain;
    plain.id = "v1765000000000";
    plain.modelIdentifier = "qwen3:8b";
    plain.label = "Qwen 3";
    plain.response = "Eerder antwoord";
    plain.status = "afgerond";
    plain.reasoningBlocks = {"eerst nadenken"};
    // The same version as it looks when its answer was stored in parts. The text is the parts
    // joined by an empty line, for showing; the parts themselves are kept beside it.
    MessageVersion parts = plain;
    parts.rawResponse = std::vector<std::string>{"Deel een", "Deel twee"};
    parts.response = "Deel een\n\nDeel twee";
    const struct {
        const char* what;
        MessageVersion version;
        AnyValue storedResponse;
    } cases[] = {
        {"a text answer", plain, AnyValue("Eerder antwoord")},
        {"an answer stored in parts", parts, AnyValue::array({"Deel een", "Deel twee"})},
    };
    for (const auto& c : cases) {
        auto runtime = DesktopAgent::RuntimeStore::open(std::nullopt, DesktopCore::DataProtection());
        ASSERT_TRUE(runtime);
        const DesktopAgent::OfflineChats offline(*runtime);
        ASSERT_TRUE(offline.saveLocalChat(scope, "offline-c1", {{"titel", "Lokaal"}}));
        // The answer that is about to be replaced, with traces of the run that produced it.
        ASSERT_TRUE(offline.saveLocalChatMessage(scope, "offline-c1", "m1",
                                                 {{"id", "m1"},
                                                  {"response", "Huidig antwoord"},
                                                  {"modelIdentifier", "llama3.2"},
                                                  {"label", "Llama"},
                                                  {"status", "afgerond"},
                                                  {"agentSteps", AnyValue::array({AnyValue::map({{"id", "s1"}})})}}));
        // What the page holds of the same message. It has to agree with the stored record, because
        // the archived version is made from it.
        ChatMessage message;
        message.id = "m1";
        message.response = "Huidig antwoord";
        message.modelIdentifier = "llama3.2";
        message.label = "Llama";
        message.status = "afgerond";
        // Without a database, as a local chat lives in the runtime store alone.
        const MessageVersionWriter::Target target{"offline-c1", scope, nullptr, *runtime};
        // Archiving has to come before the replacement, because apply() overwrites the stored
        // answer and the old one would be lost.
        ASSERT_EQ(MessageVersionArchive::archiveCurrentVersion(message, target, 1'766'000'000'000), MessageVersionArchive::Archived::kept)
            << c.what;
        ASSERT_TRUE(MessageVersionWriter::apply(c.version, message, target)) << c.what;

        const auto stored = offline.localChatMessages(scope, "offline-c1");
        ASSERT_TRUE(stored && stored->size() == 1) << c.what;
        const auto& record = stored->front();
        // An answer that had parts is stored as a list again, not as the joined text, so its
        // division survives the exchange.
        EXPECT_EQ(record.at("response"), c.storedResponse) << c.what;
        EXPECT_EQ(record.at("modelIdentifier"), AnyValue("qwen3:8b")) << c.what;
        EXPECT_EQ(record.at("label"), AnyValue("Qwen 3")) << c.what;
        EXPECT_EQ(record.at("status"), AnyValue("afgerond")) << c.what;
        EXPECT_EQ(record.at("reasoningBlocks"), AnyValue::array({"eerst nadenken"})) << c.what;
        // The field is set to an empty list and not removed, which also clears the steps in a
        // store that merges its updates.
        EXPECT_EQ(record.at("agentSteps"), AnyValue(AnyValue::Array{})) << c.what << ": the replaced run's traces go";
        const auto* versions = record.at("versies").arrayValue();
        ASSERT_TRUE(versions && versions->size() == 1) << c.what;
        // Looking up a key gives a pointer that may be null. An empty value then takes its place,
        // so a missing field fails the comparison instead of crashing the test.
        EXPECT_EQ(versions->front()["response"] ? *versions->front()["response"] : AnyValue(), AnyValue("Huidig antwoord")) << c.what;
        EXPECT_EQ(versions->front()["modelIdentifier"] ? *versions->front()["modelIdentifier"] : AnyValue(), AnyValue("llama3.2"))
            << c.what;
    }
}

} // namespace
} // namespace Korvane

int main(int argc, char** argv)
{
    // Has to exist before the first test runs, because processEvents and queued signals need an
    // application object. It lives until the tests are done.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Returns a value other than zero when a test failed, so the caller of the program can see it.
    return RUN_ALL_TESTS();
}
