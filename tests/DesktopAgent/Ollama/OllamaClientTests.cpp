/*
 * Tests the HTTP client for Ollama against a fake server: single JSON requests, listing and
 * inspecting models, streamed chats and pulls, and how each of these ends on a failure. A test
 * scripts the reply for a path, calls the client, and compares what comes back and often also the
 * requests the server recorded. Most tests use a manual clock, so the age of the cache and the
 * deadline of a listing are reached by moving it and not by waiting. A chat can be read as whole
 * values by chatStream or line by line by chatLines, which may also hand over runs of lines, and
 * several tests hold these readings against each other.
 */
#include "DesktopAgent/Ollama/OllamaClient.h"

#include "support/FakeOllamaServer.h"

#include "support/JSONParsing.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <tuple>
#include <unordered_set>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

using namespace DesktopAgent;
using DesktopCore::JSONValue;
using TestSupport::FakeOllamaReply;
using TestSupport::FakeOllamaRequest;
using TestSupport::FakeOllamaServer;
using namespace std::chrono_literals;

using TestSupport::parsedJSON;

namespace {

// Gives the text of a model error for comparison with an exact string. For another kind of error
// the result holds that error's message, so a failed comparison also shows what came instead.
std::string errorText(const AgentError& error)
{
    const auto* model = error.as<AgentError::Model>();
    return model ? model->text : "(not a model error: " + error.message() + ")";
}

// Cancels a token after a while, so that a client that keeps reading a silent stream fails the test
// instead of hanging it.
class Watchdog {
public:
    // The token is kept as a copy; copies share their state, so cancelling this one stops the
    // client that was given another.
    explicit Watchdog(DesktopCore::CancellationToken token, std::chrono::seconds limit = 20s)
        : thread_([token, limit, this](std::stop_token stop) {
              std::unique_lock lock(mutex_);
              // The predicate is false every time, so a stray wake does not end the wait. What
              // ends it is the limit, or the stop request that the jthread sends when it is
              // destroyed. Waiting with a stop token is what condition_variable_any is needed for.
              changed_.wait_for(lock, stop, limit, [] { return false; });
              // A requested stop means that the test was done in time and the watchdog is going
              // away; the token must then be left alone.
              if (!stop.stop_requested()) token.cancel();
          })
    {
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    // Declared last for two reasons: the mutex and the condition exist before the thread starts to
    // use them, and the thread is stopped and joined before they are destroyed.
    std::jthread thread_;
};

class OllamaClientTest : public testing::Test {
protected:
    // Test and client share one clock, so moving it here changes the time the client reads. The
    // client is built from the clock and the server and has to be declared after both.
    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
    FakeOllamaServer server;
    OllamaClient client{server.baseURL(), clock};
};

// The host is compared as a whole and without regard to case. A name that merely begins with
// localhost is therefore not local, and a user name in front of the host makes no difference. An
// address without a scheme or without a host counts as not local.
TEST(OllamaClientStatic, LocalAddressesAreLoopbackHostsCompared)
{
    struct Case {
        std::string url;
        bool local;
    };
    const std::vector<Case> cases{
        {"http://localhost:11434", true},
        {"http://LOCALHOST:11434/", true},
        {"http://127.0.0.1:11434", true},
        {"http://[::1]:11434", true},
        {"http://user@localhost:11434/api", true},
        {"http://192.168.1.20:11434", false},
        {"http://localhost.example.com:11434", false},
        {"http://gpu-box:11434", false},
        {"file:///tmp/ollama", false},
        {"localhost:11434", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OllamaClient::isLocalURL(c.url), c.local) << c.url;
        // The member judges the address the client was made with and has to agree with the static
        // function.
        EXPECT_EQ(OllamaClient(c.url).isLocal(), c.local) << c.url;
    }
    EXPECT_TRUE(OllamaClient().isLocal());
    EXPECT_EQ(OllamaClient::defaultBaseURL(), "http://localhost:11434");
}

// The context length stands in model_info under a key whose first part differs by model, such as
// llama or gemma3. It has to be a number: 8192.7 is cut to 8192, while the string "40960" gives no
// length. Members of an unexpected shape, such as a string for capabilities or a list for
// model_info, count as absent and cause no error.
TEST(OllamaClientStatic, ShowAnswerCapabilitiesAndContextLength)
{
    struct Case {
        std::string name;
        std::string answer;
        bool tools, vision, thinking;
        std::optional<std::int64_t> contextLength;
        bool remote;
    };
    // A remote_host or remote_model marks a model as remote by being there, even when it is null.
    // Without either, the name decides: soundcloud is not remote and gpt-oss:120b-cloud is.
    const std::vector<Case> cases{
        // Only exact strings count: a number and a capitalised name are not capabilities.
        {"m", R"({"capabilities":["completion","tools",3,"Vision"]})", true, false, false, std::nullopt, false},
        {"m", R"({"capabilities":["vision","thinking"],"model_info":{"llama.context_length":131072.0}})", false,
         true, true, 131072, false},
        {"m", R"({"model_info":{"qwen3.context_length":"40960"}})", false, false, false, std::nullopt, false},
        {"m", R"({"model_info":{"general.architecture":"x","gemma3.context_length":8192.7}})", false, false, false,
         8192, false},
        {"m", R"({"capabilities":"tools","model_info":[1]})", false, false, false, std::nullopt, false},
        {"soundcloud", R"({"remote_host":"https://x"})", false, false, false, std::nullopt, true},
        {"soundcloud", R"({"remote_model":null})", false, false, false, std::nullopt, true},
        {"soundcloud", R"({})", false, false, false, std::nullopt, false},
        {"gpt-oss:120b-cloud", R"({})", false, false, false, std::nullopt, true},
    };
    for (const auto& c : cases) {
        const OllamaModelInfo info = OllamaClient::infoFromShowAnswer(c.name, parsedJSON(c.answer));
        EXPECT_EQ(info.name, c.name);
        EXPECT_EQ(info.supportsTools, c.tools) << c.answer;
        EXPECT_EQ(info.supportsVision, c.vision) << c.answer;
        EXPECT_EQ(info.supportsThinking, c.thinking) << c.answer;
        EXPECT_EQ(info.contextLength, c.contextLength) << c.answer;
        EXPECT_EQ(info.remote, c.remote) << c.name << " " << c.answer;
        // Size and date come from the listing of models and not from this answer, so they stay
        // unset here.
        EXPECT_FALSE(info.size);
        EXPECT_FALSE(info.modifiedAt);
    }
}

// Fields without a value are left out of the JSON rather than written as null, as the text of bare
// shows, and reading the JSON back has to give an equal record.
TEST(OllamaClientStatic, RecordsRoundTripThroughJSON)
{
    OllamaModelInfo info{"llava:7b", 4'700'000'000, "2024-05-01T10:00:00Z", true, true, false, 4096, false};
    EXPECT_EQ(OllamaModelInfo::fromJSON(info.toJSON()), info);
    const OllamaModelInfo bare{"x", std::nullopt, std::nullopt, false, false, false, std::nullopt, true};
    EXPECT_EQ(bare.toJSON().jsonString(),
              R"({"name":"x","remote":true,"supportsThinking":false,"supportsTools":false,"supportsVision":false})");
    // Reading is strict about the flags: a record that names only one of them gives no value,
    // instead of taking the others as false.
    EXPECT_FALSE(OllamaModelInfo::fromJSON(parsedJSON(R"({"name":"x","supportsTools":true})")));

    const OllamaStatus status{true, "0.5.1", std::nullopt};
    EXPECT_EQ(status.toJSON().jsonString(), R"({"connected":true,"version":"0.5.1"})");
    EXPECT_EQ(OllamaStatus::fromJSON(status.toJSON()), status);
    EXPECT_FALSE(OllamaStatus::fromJSON(parsedJSON(R"({"version":"1"})")));
}

// Both records hash over every field: equal records hash alike, and records that differ in any one
// field land apart in a set.
TEST(OllamaClientStatic, RecordsHashOverEveryField)
{
    const OllamaModelInfo base{"llava:7b", 4'700'000'000, "2024-05-01T10:00:00Z", true, true, false, 4096, false};
    std::vector<OllamaModelInfo> models{base};
    // Each round changes one field in a fresh copy, so the set has to hold nine records: base and
    // eight variants. A new field in the record needs a case of its own and a higher bound here,
    // or it goes untested.
    for (int field = 0; field < 8; ++field) {
        auto changed = base;
        switch (field) {
        case 0:
            changed.name = "llava:13b";
            break;
        case 1:
            changed.size = std::nullopt;
            break;
        case 2:
            changed.modifiedAt = "2024-05-02T10:00:00Z";
            break;
        case 3:
            changed.supportsTools = false;
            break;
        case 4:
            changed.supportsVision = false;
            break;
        case 5:
            changed.supportsThinking = true;
            break;
        case 6:
            changed.contextLength = 8192;
            break;
        case 7:
            changed.remote = true;
            break;
        }
        models.push_back(changed);
    }
    const std::unordered_set<OllamaModelInfo> modelSet(models.begin(), models.end());
    EXPECT_EQ(modelSet.size(), models.size());
    EXPECT_EQ(std::hash<OllamaModelInfo>{}(base), std::hash<OllamaModelInfo>{}(OllamaModelInfo(base)));

    // The first status is the base and each of the others differs from it in one field. A version
    // that is not set has to differ from a version that is.
    const std::vector<OllamaStatus> statuses{{true, "0.5.1", std::nullopt},
                                             {false, "0.5.1", std::nullopt},
                                             {true, "0.5.2", std::nullopt},
                                             {true, std::nullopt, std::nullopt},
                                             {true, "0.5.1", "refused"}};
    const std::unordered_set<OllamaStatus> statusSet(statuses.begin(), statuses.end());
    EXPECT_EQ(statusSet.size(), statuses.size());
    EXPECT_TRUE(statusSet.contains(OllamaStatus{true, "0.5.1", std::nullopt}));
}

// status hands a failure back inside the record and not as an error: a refused connection gives
// connected as false, no version, and a text that says something.
TEST_F(OllamaClientTest, StatusReportsVersionOrTheFailure)
{
    server.script("api/version", FakeOllamaReply::json(R"({"version":"0.6.2"})"));
    EXPECT_EQ(client.status(), (OllamaStatus{true, "0.6.2", std::nullopt}));

    const OllamaStatus stopped = OllamaClient(FakeOllamaServer::refusingBaseURL(), clock).status();
    EXPECT_FALSE(stopped.connected);
    EXPECT_FALSE(stopped.version);
    ASSERT_TRUE(stopped.error);
    EXPECT_FALSE(stopped.error->empty());
}

// When the member error is a string, its text is used. Otherwise the body itself is shown, as with
// {"error":42}, and a body that is not valid UTF-8 gives an empty text.
TEST_F(OllamaClientTest, RequestErrorsCarryTheServersText)
{
    struct Case {
        FakeOllamaReply reply;
        std::string expected;
    };
    const std::vector<Case> cases{
        {FakeOllamaReply::json(R"({"error":"model 'x' not found"})", 404), "Ollama error: model 'x' not found"},
        {FakeOllamaReply::json("upstream exploded", 502), "Ollama error: upstream exploded"},
        {FakeOllamaReply::json(R"({"error":42})", 500), R"(Ollama error: {"error":42})"},
        {FakeOllamaReply::json("", 500), "Ollama error: "},
        {FakeOllamaReply::json("\xff\xfe", 500), "Ollama error: "},
    };
    for (const auto& c : cases) {
        server.script("api/tags", c.reply);
        const auto result = client.requestJSON("api/tags", std::nullopt, 10s);
        ASSERT_FALSE(result) << c.expected;
        EXPECT_EQ(errorText(result.error()), c.expected);
    }

    // A good status with a body that cannot be read is a failure too, but not a Model error, which
    // is the kind that carries the server's own text.
    server.script("api/tags", FakeOllamaReply::json("not json"));
    const auto undecodable = client.requestJSON("api/tags", std::nullopt, 10s);
    ASSERT_FALSE(undecodable);
    EXPECT_FALSE(undecodable.error().is<AgentError::Model>());

    // The code unavailable lets a caller tell a server that cannot be reached from one that
    // answered with an error.
    const auto refused = OllamaClient(FakeOllamaServer::refusingBaseURL(), clock).models();
    ASSERT_FALSE(refused);
    ASSERT_TRUE(refused.error().as<AgentError::Provider>());
    EXPECT_EQ(refused.error().as<AgentError::Provider>()->code, "unavailable");
}

// Both spellings share one entry in the cache, because the prefix is cut off before the name is
// looked up and sent. The second call, with the bare name, thus causes no second request.
TEST_F(OllamaClientTest, ModelInfoAsksOnceUnderTheBareNameForFiveMinutes)
{
    server.script("api/show", FakeOllamaReply::json(R"({"capabilities":["tools"]})"));

    const OllamaModelInfo first = client.modelInfo("ollama:qwen3:8b");
    EXPECT_EQ(first.name, "qwen3:8b");
    EXPECT_TRUE(first.supportsTools);
    EXPECT_EQ(client.modelInfo("qwen3:8b"), first);
    ASSERT_EQ(server.requests("api/show").size(), 1u);
    const FakeOllamaRequest request = server.requests("api/show").at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.contentType, "application/json");
    EXPECT_EQ(request.body, R"({"name":"qwen3:8b"})");

    // At 299 seconds the entry still serves. One second more makes 300 and the server is asked
    // again, so an entry counts while it is younger than five minutes and no longer at exactly
    // that age.
    clock->advance(299s);
    client.modelInfo("qwen3:8b");
    EXPECT_EQ(server.requests("api/show").size(), 1u);
    clock->advance(1s);
    client.modelInfo("ollama:qwen3:8b");
    EXPECT_EQ(server.requests("api/show").size(), 2u);
}

// modelInfo reports no failure; it gives a record with the name and no capabilities. If that
// record were cached, a short fault would hide what the model can do for the next five minutes, so
// both attempts have to reach the server. The remote mark is still set, as it follows from the
// name.
TEST_F(OllamaClientTest, FailedInspectionIsNotCachedAndKeepsTheCloudMark)
{
    server.script("api/show", FakeOllamaReply::json(R"({"error":"boom"})", 500));
    for (int attempt = 0; attempt < 2; ++attempt) {
        const OllamaModelInfo info = client.modelInfo("deepseek-v3.1:671b-cloud");
        EXPECT_EQ(info, (OllamaModelInfo{"deepseek-v3.1:671b-cloud", std::nullopt, std::nullopt, false, false, false,
                                         std::nullopt, true}));
    }
    EXPECT_EQ(server.requests("api/show").size(), 2u);
    EXPECT_FALSE(client.capabilityCache().lookup("deepseek-v3.1:671b-cloud"));
}

// The connection is refused, which leaves the name as the one thing to judge by. It has to be
// cloud, or end in cloud behind a hyphen or a colon, in upper or lower case. soundcloud has no
// such mark in front, llama3_cloud has an underscore, and my-cloud-model does not end in it.
TEST(OllamaClientCloudNames, CloudModelsAreKnownWithoutTheServer)
{
    const OllamaClient client(FakeOllamaServer::refusingBaseURL());
    struct Case {
        std::string name;
        bool remote;
    };
    const std::vector<Case> cases{
        {"gpt-oss:120b-cloud", true}, {"kimi:cloud", true},        {"cloud", true},       {"CLOUD", true},
        {"ollama:Cloud", true},       {"qwen3-Cloud", true},       {"soundcloud", false}, {"cloudy-7b", false},
        {"my-cloud-model", false},    {"llama3_cloud", false},
    };
    for (const auto& c : cases) EXPECT_EQ(client.modelInfo(c.name).remote, c.remote) << c.name;
}

TEST_F(OllamaClientTest, ModelsKeepTheServersOrderAndReadTheListedFields)
{
    // Sizes are read as whole numbers: 1234.9 becomes 1234, and 1.5e30 does not fit in 64 bits and
    // gives no size. The same goes for a size in a string and for a date that is a number: the
    // field stays unset and the model stays in the list.
    server.script("api/tags", FakeOllamaReply::json(R"({"models":[
        {"name":"zeta","size":1234.9,"modified_at":"2024-01-01T00:00:00Z"},
        {"name":"alpha","size":1.5e30,"modified_at":7},
        {"size":"12"}]})"));
    // The reply depends on the name in the request, so an inspection that ended up with the wrong
    // model would show: only alpha may have vision.
    server.respond("api/show", [](const FakeOllamaRequest& request) {
        return FakeOllamaReply::json(request.body == R"({"name":"alpha"})" ? R"({"capabilities":["vision"]})" : "{}");
    });

    const auto models = client.models();
    ASSERT_TRUE(models);
    ASSERT_EQ(models->size(), 3u);
    EXPECT_EQ((*models)[0],
              (OllamaModelInfo{"zeta", 1234, "2024-01-01T00:00:00Z", false, false, false, std::nullopt, false}));
    EXPECT_EQ((*models)[1], (OllamaModelInfo{"alpha", std::nullopt, std::nullopt, false, true, false, std::nullopt, false}));
    // An entry without a name is inspected under the empty name.
    EXPECT_EQ((*models)[2].name, "");
    EXPECT_EQ(server.requests("api/show").size(), 3u);

    // An answer without the list models counts as a server with no models, not as a failure.
    server.script("api/tags", FakeOllamaReply::json(R"({"other":[]})"));
    const auto none = client.models();
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST_F(OllamaClientTest, ModelsInspectAtMostFourAtOnce)
{
    std::string list = R"({"models":[)";
    for (int i = 0; i < 12; ++i) list += (i ? "," : "") + std::string(R"({"name":"m)") + std::to_string(i) + R"("})";
    server.script("api/tags", FakeOllamaReply::json(list + "]}"));
    FakeOllamaReply slow = FakeOllamaReply::json(R"({"capabilities":["tools"]})");
    // Long enough for the four workers to overlap.
    slow.delay = 60ms;
    server.script("api/show", slow);

    const auto models = client.models();
    ASSERT_TRUE(models);
    ASSERT_EQ(models->size(), 12u);
    // The inspections may end in another order than they began, yet the result has to follow the
    // listing from m0 to m11.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ((*models)[std::size_t(i)].name, "m" + std::to_string(i));
        EXPECT_TRUE((*models)[std::size_t(i)].supportsTools);
    }
    EXPECT_EQ(server.requests("api/show").size(), 12u);
    // Exactly four, so this also fails for a client that asks one at a time. Twelve inspections of
    // 60 ms over four workers take about three rounds, which gives them time to overlap.
    EXPECT_EQ(server.maximumConcurrentShows(), 4u);
}

// Four of the six models can be under inspection when the clock jumps past the deadline. The
// remaining two are no longer inspected, but they stay in the list with what the listing said
// about them.
TEST_F(OllamaClientTest, ModelsPastTheDeadlineAreListedWithoutCapabilities)
{
    std::string list = R"({"models":[)";
    for (int i = 0; i < 5; ++i) list += (i ? "," : "") + std::string(R"({"name":"m)") + std::to_string(i) + R"("})";
    server.script("api/tags", FakeOllamaReply::json(list + R"(,{"name":"late-cloud","size":5}]})"));
    // Atomic because inspections run side by side and the handler can be entered by several at
    // once. exchange lets just one of them see true and move the clock.
    std::atomic<bool> armed = false;
    server.respond("api/show", [&](const FakeOllamaRequest&) {
        // The first inspection of the listing takes longer than the deadline.
        if (armed.exchange(false)) clock->advance(13s);
        return FakeOllamaReply::json(R"({"capabilities":["tools"]})");
    });
    // Cached and fresh, yet past the deadline it is not looked at.
    ASSERT_TRUE(client.modelInfo("late-cloud").supportsTools);
    // Set only now, so that the inspection of late-cloud above leaves the clock alone and the jump
    // falls within the listing.
    armed = true;

    const auto models = client.models();
    ASSERT_TRUE(models);
    ASSERT_EQ(models->size(), 6u);
    // Only the first four can have started before the clock moved.
    EXPECT_EQ((*models)[4], (OllamaModelInfo{"m4", std::nullopt, std::nullopt, false, false, false, std::nullopt, false}));
    // The size of 5 comes from the listing. remote is false although the name ends in -cloud: past
    // the deadline the name is not judged, unlike after an inspection that failed.
    EXPECT_EQ((*models)[5], (OllamaModelInfo{"late-cloud", 5, std::nullopt, false, false, false, std::nullopt, false}));
    // An inspection that began before the deadline still counts, even when the deadline passes
    // while it is under way.
    EXPECT_TRUE((*models)[0].supportsTools);
}

// MARK: - Chat stream

struct ChatRun {
    // Keeps the values that came before an error too, so a test can check both how far a chat got
    // and how it ended.
    std::vector<JSONValue> values;
    std::expected<void, AgentError> result;
};

// Watchdog and client get the same token. A chat that would go on waiting is thus cancelled after
// 20 seconds and comes back as an error the test can report.
ChatRun runChat(const OllamaClient& client, const DesktopCore::CancellationToken& token = {})
{
    ChatRun run;
    const Watchdog watchdog(token);
    run.result = client.chatStream(JSONValue::object({{"model", "m"}}),
                                   [&](JSONValue value) { run.values.push_back(std::move(value)); }, token);
    return run;
}

// Of the five lines two are delivered: the empty one and the one that is not JSON are skipped, and
// the done line is itself handed over as a value. The error line behind it must stay unread, or
// the chat would end in a failure.
TEST_F(OllamaClientTest, ChatDeliversEachValueAndReadsNothingAfterDone)
{
    FakeOllamaReply reply = FakeOllamaReply::stream({
        R"({"message":{"content":"Hel"}})",
        "",
        "plain text that is not JSON",
        R"({"message":{"content":"lo"},"done":true})",
        R"({"error":"read past the end"})",
    });
    reply.lineDelay = 2ms;
    // A client that kept reading would wait here until the watchdog stops it.
    reply.hangAtEnd = true;
    server.script("api/chat", reply);

    const ChatRun run = runChat(client);
    ASSERT_TRUE(run.result) << run.result.error().message();
    ASSERT_EQ(run.values.size(), 2u);
    EXPECT_EQ(run.values[0], parsedJSON(R"({"message":{"content":"Hel"}})"));
    EXPECT_EQ(run.values[1], parsedJSON(R"({"message":{"content":"lo"},"done":true})"));

    const auto requests = server.requests("api/chat");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].contentType, "application/json");
    EXPECT_EQ(requests[0].body, R"({"model":"m"})");
}

// An error line ends the chat at once: the value before it stays delivered and the one behind it
// is not read. With an error status the body is parsed as a whole, also when its JSON runs over
// two lines. If that gives no error text, the status code is named instead, where requestJSON
// would show the body.
TEST_F(OllamaClientTest, ChatEndsWithTheServersErrorText)
{
    struct Case {
        std::string what;
        FakeOllamaReply reply;
        std::string expected;
        std::size_t valuesBefore;
    };
    const std::vector<Case> cases{
        {"error line", FakeOllamaReply::stream({R"({"message":{"content":"a"}})", R"({"error":"out of memory"})",
                                                R"({"message":{"content":"b"}})"}),
         "Ollama error: out of memory", 1},
        {"error status with JSON", FakeOllamaReply::json("{\"error\":\n\"model not found\"}\n", 500),
         "Ollama error: model not found", 0},
        {"error status, empty body", FakeOllamaReply::json("", 404), "Ollama error: HTTP 404", 0},
        {"error status, text body", FakeOllamaReply::json("bad gateway", 502), "Ollama error: HTTP 502", 0},
    };
    for (const auto& c : cases) {
        server.script("api/chat", c.reply);
        const ChatRun run = runChat(client);
        ASSERT_FALSE(run.result) << c.what;
        EXPECT_EQ(errorText(run.result.error()), c.expected) << c.what;
        EXPECT_EQ(run.values.size(), c.valuesBefore) << c.what;
    }
}

TEST_F(OllamaClientTest, ChatEndsNormallyWhenItsLinesRunOutAndWithTheTransportsFailureWhenBroken)
{
    // Lines that run out end the answer normally, with or without a done line, terminated or not;
    // both readings of the lines hand over the same values.
    const std::vector<std::pair<std::string, FakeOllamaReply>> ended{
        {"done line, unterminated", FakeOllamaReply::json("{\"a\":1}\n{\"done\":true}")},
        {"clean end without done", FakeOllamaReply::stream({R"({"a":1})", R"({"b":2})"})},
        {"clean end, unterminated", FakeOllamaReply::json("{\"a\":1}\n{\"b\":2}")},
    };
    for (const auto& [what, reply] : ended) {
        SCOPED_TRACE(what);
        server.script("api/chat", reply);
        const ChatRun run = runChat(client);
        ASSERT_TRUE(run.result) << run.result.error().message();
        EXPECT_EQ(run.values.size(), 2u);

        int lines = 0;
        // Asks the same path a second time without a new script, as the scripted reply stays in
        // force for later requests.
        const auto quick = client.chatLines(JSONValue::object({}), [&](OllamaClient::ChatLine&) { ++lines; });
        ASSERT_TRUE(quick) << quick.error().message();
        EXPECT_EQ(lines, 2);
    }

    // A connection that breaks after some lines ends with the transport's own failure, not a
    // message wrapped around it, in both readings.
    FakeOllamaReply broken = FakeOllamaReply::stream({R"({"a":1})", R"({"b":2})", R"({"done":true})"});
    // The connection is closed after two of the three lines, so the done line does not arrive. The
    // two lines are still handed over; the broken connection is what sets this apart from a clean
    // end without a done line, which is a success.
    broken.closeAfterLines = 2;
    const std::string transportFailure = "De verbinding met Ollama is mislukt (";
    server.script("api/chat", broken);
    ChatRun run = runChat(client);
    ASSERT_FALSE(run.result);
    const auto* provider = run.result.error().as<AgentError::Provider>();
    ASSERT_TRUE(provider) << run.result.error().message();
    EXPECT_EQ(provider->code, "unknown");
    EXPECT_TRUE(run.result.error().message().starts_with(transportFailure)) << run.result.error().message();
    EXPECT_EQ(run.values.size(), 2u);
    int lines = 0;
    const auto quick = client.chatLines(JSONValue::object({}), [&](OllamaClient::ChatLine&) { ++lines; });
    ASSERT_FALSE(quick);
    EXPECT_TRUE(quick.error().message().starts_with(transportFailure)) << quick.error().message();
    EXPECT_EQ(lines, 2);

    // A server that cannot be reached is not one that stopped answering.
    run = runChat(OllamaClient(FakeOllamaServer::refusingBaseURL(), clock));
    ASSERT_FALSE(run.result);
    ASSERT_TRUE(run.result.error().as<AgentError::Provider>());
    EXPECT_EQ(run.result.error().as<AgentError::Provider>()->code, "unavailable");
    EXPECT_FALSE(run.result.error().message().starts_with(transportFailure));
}

TEST_F(OllamaClientTest, CancelledChatEndsAsAborted)
{
    FakeOllamaReply reply = FakeOllamaReply::stream({R"({"message":{"content":"a"}})"});
    reply.hangAtEnd = true;
    server.script("api/chat", reply);

    const DesktopCore::CancellationToken token;
    // Makes the cancelling thread wait for the first value, so that the cancel falls in a chat
    // that is under way and not before its start.
    std::promise<void> firstValue;
    // Declared after the token and the promise, so it is joined before either of them is
    // destroyed.
    std::jthread canceller([&] {
        firstValue.get_future().wait();
        token.cancel();
    });
    std::vector<JSONValue> values;
    const auto result = client.chatStream(
        JSONValue::object({}),
        [&](JSONValue value) {
            // A promise can be set once and throws the second time. The check has to come before
            // push_back, while values is still empty for the first value.
            if (values.empty()) firstValue.set_value();
            values.push_back(std::move(value));
        },
        token);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<AgentError::Aborted>());
    EXPECT_EQ(values.size(), 1u);
}

// What a chat takes from one line: text, reasoning, done, and whether tool calls came along.
struct ChatFields {
    std::string content;
    std::string thinking;
    bool done = false;
    bool toolCalls = false;
    // Read from a whole JSONValue rather than by the quick reading.
    bool whole = false;

    friend bool operator==(const ChatFields&, const ChatFields&) = default;
};

// Reads the fields from a parsed value and so gives the measure for the quick reading. A member of
// another type leaves the field at its default: a content of 5 gives an empty text. whole is set
// every time here, and a test that expects the quick reading has to set it back.
ChatFields fieldsOf(const JSONValue& value)
{
    ChatFields fields;
    fields.whole = true;
    // A done that is not a boolean compares unequal to true and counts as not done.
    if (const JSONValue* done = value["done"]) fields.done = done->boolValue() == true;
    const JSONValue* message = value["message"];
    if (!message) return fields;
    if (const JSONValue* content = (*message)["content"]; content && content->stringValue())
        fields.content = *content->stringValue();
    if (const JSONValue* thinking = (*message)["thinking"]; thinking && thinking->stringValue())
        fields.thinking = *thinking->stringValue();
    fields.toolCalls = (*message)["tool_calls"] != nullptr;
    return fields;
}

TEST_F(OllamaClientTest, ChatLinesReadWhatTheFullParseReads)
{
    struct Case {
        std::string line;
        // Expected to need the whole value (tool calls, shapes the quick reading declines).
        bool whole;
    };
    std::string deep = R"({"message":{"content":"deep"},"x":)";
    // Two hundred nested lists under a key that the chat does not use. The quick reading does not
    // take such a line apart and hands it over as a whole value, and its text still has to come
    // through.
    for (int i = 0; i < 200; ++i) deep += "[";
    for (int i = 0; i < 200; ++i) deep += "]";
    deep += "}";
    const std::vector<Case> cases{
        {R"({"model":"m","message":{"role":"assistant","content":"Hel"},"done":false})", false},
        {R"({"message":{"thinking":"hmm","content":""}})", false},
        {R"({"message":{"content":"a\"b\\n\u00e9\ud83d\ude00"}})", false},
        // A later duplicate wins, as in JSONValue.
        {R"({"message":{"content":"first","content":"second"}})", false},
        {R"({"message":{"content":"lost"},"message":{"thinking":"kept"}})", false},
        {R"({"done":true,"done":false,"message":{"content":5}})", false},
        {R"({"message":"not an object","eval_count":12})", false},
        {R"({"message":{"content":"","tool_calls":[{"function":{"name":"f","arguments":{}}}]}})", true},
        {"[1,2]", true},
        {deep, true},
        // Not values: skipped by both.
        {"garbage", false},
        {R"({"message":{"content":"x"}} trailing)", false},
        {"{\"message\":{\"content\":\"\xff\"}}", false},
        {R"({"message":{"content":"x"})", false},
        {R"({"message":{"content":"end"},"done":true})", false},
    };
    std::vector<std::string> lines;
    for (const auto& c : cases) lines.push_back(c.line);
    server.script("api/chat", FakeOllamaReply::stream(lines));

    std::vector<ChatFields> full;
    ASSERT_TRUE(client.chatStream(JSONValue::object({}), [&](JSONValue value) { full.push_back(fieldsOf(value)); }));
    std::vector<ChatFields> quick;
    ASSERT_TRUE(client.chatLines(JSONValue::object({}), [&](OllamaClient::ChatLine& line) {
        // A value is set when the quick reading declined the line; the fields are then taken from
        // that value instead of from the line itself.
        if (line.value) {
            quick.push_back(fieldsOf(*line.value));
            return;
        }
        // Text and reasoning are copied into strings at once, so nothing kept here depends on the
        // line after the handler has returned.
        quick.push_back({std::string(line.content), std::string(line.thinking), line.done, false, false});
    }));

    std::vector<ChatFields> expected;
    std::vector<std::string> values;
    for (const auto& c : cases) {
        const auto value = JSONValue::parse(c.line);
        // What does not parse on its own has to be skipped by both readings and so gets no place
        // among the expected lines.
        if (!value) continue;
        ChatFields fields = fieldsOf(*value);
        // whole tells by which way a line came and not what it says, so it is taken from the
        // table; fieldsOf would set it for all of them.
        fields.whole = c.whole;
        expected.push_back(fields);
        values.push_back(c.line);
    }
    // Fifteen lines less the four that are not JSON. The fixed number keeps the test from passing
    // on an expected list that has quietly become shorter.
    ASSERT_EQ(expected.size(), 11u);
    EXPECT_EQ(quick, expected);
    ASSERT_EQ(full.size(), expected.size());
    for (std::size_t i = 0; i < full.size(); ++i) {
        ChatFields fields = full[i];
        // chatStream gives whole values for every line, so this mark is made equal before the
        // fields are compared.
        fields.whole = expected[i].whole;
        EXPECT_EQ(fields, expected[i]) << values[i];
    }
    EXPECT_TRUE(expected.back().done);
}

// Lines that arrive together in one piece are read as a stream of documents; each must still
// read as it would alone, also right after a line that throws such a stream off (an unclosed string
// flips what counts as inside a string for the rest of the piece).
TEST_F(OllamaClientTest, ChatLinesInOnePieceReadAsEachWouldAlone)
{
    const std::vector<std::string> odd{
        R"({"message":{"content":"x})",
        "{\"message\":{\"content\":\"\xff\"}}",
        R"({"message":{"content":"a"}}{"message":{"content":"b"}})",
        R"({"message":{"content":"x"}} trailing)",
        R"(  {"message":{"content":"indented"}})",
        R"({"message":{"content":"spaced"}}   )",
        "{\"message\":{\"content\":\"crlf\"}}\r",
        "",
        "5",
        R"("just a string")",
        "[1,2]",
        R"({"message":{"content":"","tool_calls":[{"function":{"name":"f","arguments":{}}}]}})",
        R"({"message":{"content":"]}\"{"}})",
        "{",
        "}",
    };
    // Each odd line gets three plain lines before it, three after it and a done line. The ones
    // behind it show whether the odd line upset the reading of what follows.
    for (const auto& line : odd) {
        std::string answer;
        std::vector<ChatFields> expected;
        for (int i = 0; i < 3; ++i) {
            const std::string before = R"({"message":{"content":"before )" + std::to_string(i) + R"("}})";
            answer += before + "\n";
            expected.push_back({"before " + std::to_string(i), "", false, false, false});
        }
        answer += line + "\n";
        // A carriage return belongs to the line's ending, so it is cut off before the line is
        // parsed for the expectation.
        std::string trimmed = line;
        if (trimmed.ends_with('\r')) trimmed.pop_back();
        // A line that parses is expected even when it is not an object: 5 and [1,2] come as whole
        // values with empty fields. A lone brace, or two objects side by side on one line, is not
        // one value and gives nothing.
        if (const auto value = JSONValue::parse(trimmed)) {
            ChatFields fields = fieldsOf(*value);
            // Only what the quick reading declines comes as a whole value.
            fields.whole = fields.toolCalls || !value->objectValue();
            expected.push_back(fields);
        }
        for (int i = 0; i < 3; ++i) {
            answer += R"({"message":{"content":"after )" + std::to_string(i) + R"("}})" + "\n";
            expected.push_back({"after " + std::to_string(i), "", false, false, false});
        }
        answer += R"({"message":{"content":"end"},"done":true})" "\n";
        expected.push_back({"end", "", true, false, false});

        FakeOllamaReply reply;
        // rawStream takes the answer as one text with its line ends already in it, where stream
        // takes a list of lines.
        reply.rawStream = std::make_shared<const std::string>(answer);
        server.script("api/chat", reply);
        std::vector<ChatFields> quick;
        const auto result = client.chatLines(JSONValue::object({}), [&](OllamaClient::ChatLine& line) {
            if (line.value) {
                quick.push_back(fieldsOf(*line.value));
                return;
            }
            quick.push_back({std::string(line.content), std::string(line.thinking), line.done, false, false});
        });
        ASSERT_TRUE(result) << line;
        EXPECT_EQ(quick, expected) << line;
    }
}

// An answer that arrives fast is read ahead on helper threads: its lines must come one at a time,
// in order and judged as each would be alone, and the answer must end as one read line by line does
// (at its done line, at an error line, or cut off), whatever the pieces it arrived in.
TEST_F(OllamaClientTest, AFastAnswerReadsAsItWouldLineByLine)
{
    const std::vector<std::string> odd{
        R"({"message":{"content":"x})",
        "{\"message\":{\"content\":\"\xff\"}}",
        R"({"message":{"content":"a"}}{"message":{"content":"b"}})",
        "{\"message\":{\"content\":\"crlf\"}}\r",
        "",
        "[1,2]",
        R"({"message":{"content":"","tool_calls":[{"function":{"name":"f","arguments":{}}}]}})",
        R"({"message":{"thinking":"hmm","content":"t\u00e9"}})",
        "{",
    };
    // Several megabytes: far past what starts the reading ahead, in many pieces.
    std::string body;
    std::vector<ChatFields> lines;
    for (int i = 0; body.size() < (6 << 20); ++i) {
        std::string line = i % 97 == 0 ? odd[static_cast<std::size_t>(i / 97) % odd.size()]
                                       : R"({"model":"m","message":{"role":"assistant","content":")" +
                                             std::string(static_cast<std::size_t>(i % 300), 'a' + i % 26) +
                                             std::to_string(i) + R"("},"done":false})";
        body += line + "\n";
        if (line.ends_with('\r')) line.pop_back();
        // Collects what a reader of single lines would deliver, in order. Odd lines that do not
        // parse leave no entry.
        if (const auto value = JSONValue::parse(line)) {
            ChatFields fields = fieldsOf(*value);
            fields.whole = fields.toolCalls || !value->objectValue();
            lines.push_back(fields);
        }
    }
    const std::string done = R"({"message":{"content":"end"},"done":true})";
    struct Case {
        std::string what;
        std::string answer;
        std::size_t expectedLines;
        // Empty: the answer ends well.
        std::string error;
    };
    // The done line is handed over and counts as one more line; the error line is not and does
    // not. In the first and third case another whole body follows the end. It may have been read
    // ahead by then, but none of it may be delivered.
    const std::vector<Case> cases{
        {"ends at its done line", body + done + "\n" + R"({"message":{"content":"after"}})" + "\n" + body,
         lines.size() + 1, ""},
        {"the done line unterminated", body + done, lines.size() + 1, ""},
        {"an error line", body + R"({"error":"out of memory"})" + "\n" + body + done + "\n", lines.size(),
         "Ollama error: out of memory"},
        {"lines run out without a done line", body, lines.size(), ""},
    };
    // Each case line by line, then with a handler of runs, which must receive the same lines.
    for (const auto& c : cases)
        for (const bool byRuns : {false, true}) {
            SCOPED_TRACE(c.what + (byRuns ? ", by runs" : ""));
            FakeOllamaReply reply;
            reply.rawStream = std::make_shared<const std::string>(c.answer);
            server.script("api/chat", reply);
            std::vector<ChatFields> read;
            // Zero while no handler runs. A fetch_add that returns something else means that two
            // handler calls overlapped, which the promise of one line at a time rules out.
            std::atomic<int> inside{0};
            bool overlapped = false;
            std::size_t runs = 0;
            // A run hands over several plain lines at once. texts holds them back to back, for
            // each line first its text and then its reasoning, and lines holds just the lengths.
            // With lengths of 3 and 0 and then 0 and 2, the second line starts at 3 and the run
            // ends at 5.
            const OllamaClient::ChatRunHandler onRun = [&](const OllamaClient::ChatRun& run) {
                overlapped |= inside.fetch_add(1) != 0;
                ++runs;
                std::size_t at = 0;
                std::size_t thinking = 0;
                for (const auto& line : run.lines) {
                    read.push_back({std::string(run.texts.substr(at, line.text)),
                                    std::string(run.texts.substr(at + line.text, line.reasoning)), false, false,
                                    false});
                    at += line.text + line.reasoning;
                    thinking += line.reasoning;
                }
                // The lengths have to use up texts exactly, with nothing left over, and
                // thinkingBytes has to be the sum of the reasoning lengths.
                EXPECT_EQ(at, run.texts.size());
                EXPECT_EQ(thinking, run.thinkingBytes);
                inside.fetch_sub(1);
            };
            // The line handler is needed with runs too. A run has no place for a done mark or a
            // whole value, so such lines come through here. Both handlers add to the same list,
            // which also checks the order between runs and single lines.
            const auto result = client.chatLines(
                JSONValue::object({}),
                [&](OllamaClient::ChatLine& line) {
                    overlapped |= inside.fetch_add(1) != 0;
                    if (line.value) {
                        read.push_back(fieldsOf(*line.value));
                    } else {
                        read.push_back(
                            {std::string(line.content), std::string(line.thinking), line.done, false, false});
                    }
                    inside.fetch_sub(1);
                },
                {}, {}, byRuns ? onRun : OllamaClient::ChatRunHandler());
            EXPECT_FALSE(overlapped);
            if (byRuns) {
                EXPECT_GT(runs, 0u);
            }
            // Ends the test on a wrong count, because std::equal below reads as many entries from
            // read as lines has, and back() needs at least one.
            ASSERT_EQ(read.size(), c.expectedLines);
            EXPECT_TRUE(std::equal(lines.begin(), lines.end(), read.begin()));
            if (c.error.empty()) {
                ASSERT_TRUE(result) << result.error().message();
                // True for the cases that have a done line; with the last case there is no such
                // line to compare.
                if (c.expectedLines > lines.size()) {
                    EXPECT_EQ(read.back(), (ChatFields{"end", "", true, false, false}));
                }
            } else {
                ASSERT_FALSE(result);
                EXPECT_EQ(errorText(result.error()), c.error);
            }
        }

    // Cancelled while reading ahead, from the handler itself: the answer stops as aborted, even with
    // a server that would keep the connection open.
    FakeOllamaReply hanging;
    hanging.rawStream = std::make_shared<const std::string>(body);
    hanging.hangAtEnd = true;
    server.script("api/chat", hanging);
    const DesktopCore::CancellationToken token;
    const Watchdog watchdog(token);
    std::size_t count = 0;
    const auto result = client.chatLines(
        JSONValue::object({}),
        [&](OllamaClient::ChatLine&) {
            // Equal for one line only, so the cancel comes once, about halfway and from within the
            // handler.
            if (++count == lines.size() / 2) token.cancel();
        },
        token);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<AgentError::Aborted>());
    // How many lines still come after the cancel is left open; it just may not be all of them.
    EXPECT_LT(count, lines.size());
}

// Whether an answer is fast enough to read ahead is judged on the client's clock, not the machine's:
// on a clock that stands still every answer is fast, on one where each reading is a second on, none is,
// however fast the bytes come.
TEST(OllamaClientPace, ReadingAheadFollowsTheClientsClock)
{
    // Each reading a second after the one before.
    class CrawlingClock final : public DesktopCore::Clock {
    public:
        // Both kinds of time draw on one count, so a look at either moves the other a second on as
        // well.
        WallTime wallNow() const override { return WallTime(std::chrono::seconds(++readings_)); }
        MonotonicTime monotonicNow() const override { return MonotonicTime(std::chrono::seconds(++readings_)); }
        // Returns at once without waiting or moving the clock. The result is true unless the token
        // was cancelled.
        bool sleepUntil(MonotonicTime, const DesktopCore::CancellationToken& token) const override
        {
            return !token.isCancelled();
        }

    private:
        // mutable because the methods that count are const in Clock, and atomic so that several
        // threads may read the time at once.
        mutable std::atomic<long> readings_{0};
    };
    std::string body;
    // About 4 MiB of plain lines and a done line, the same for both clocks, so that time is the
    // one thing in which the cases differ.
    for (int i = 0; body.size() < (4 << 20); ++i)
        body += R"({"message":{"content":")" + std::string(200, 'a' + i % 26) + R"("},"done":false})" "\n";
    body += R"({"message":{"content":"end"},"done":true})" "\n";
    struct Case {
        const char* clock;
        std::shared_ptr<const DesktopCore::Clock> time;
        bool readsAhead;
    };
    // The manual clock is not moved in this test, so the whole answer seems to take no time. On
    // the crawling one each look at the time adds a second.
    const std::vector<Case> cases{{"standing still", std::make_shared<DesktopCore::ManualClock>(), true},
                                  {"crawling", std::make_shared<CrawlingClock>(), false}};
    for (const auto& c : cases) {
        FakeOllamaServer server;
        FakeOllamaReply reply;
        reply.rawStream = std::make_shared<const std::string>(body);
        server.script("api/chat", reply);
        const OllamaClient client(server.baseURL(), c.time);
        std::size_t runs = 0;
        std::size_t lines = 0;
        const auto result = client.chatLines(
            JSONValue::object({}), [&](OllamaClient::ChatLine&) { ++lines; }, {}, {},
            [&](const OllamaClient::ChatRun& run) {
                ++runs;
                lines += run.lines.size();
            });
        ASSERT_TRUE(result) << c.clock << ": " << result.error().message();
        // Runs are the sign by which the test knows that reading ahead took place, since the run
        // handler is called for nothing else here.
        EXPECT_EQ(runs > 0, c.readsAhead) << c.clock;
        // The way of reading may not change what is delivered. Each line of the body ends in a
        // line feed, the done line too, so their number is the number of lines expected from the
        // two handlers together.
        EXPECT_EQ(lines, static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n'))) << c.clock;
    }
}

// The quick reading has to end at an error line as chatStream does: a is delivered, while the
// error line itself and b do not reach the handler.
TEST_F(OllamaClientTest, ChatLinesEndWithTheServersErrorLine)
{
    server.script("api/chat", FakeOllamaReply::stream({R"({"message":{"content":"a"}})", R"({"error":"out of memory"})",
                                                       R"({"message":{"content":"b"}})"}));
    std::vector<std::string> texts;
    const auto result = client.chatLines(JSONValue::object({}), [&](OllamaClient::ChatLine& line) {
        texts.emplace_back(line.content);
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(errorText(result.error()), "Ollama error: out of memory");
    EXPECT_EQ(texts, std::vector<std::string>{"a"});
}

// Two of the five lines become reports: the one that is not JSON is skipped, the error line ends
// the pull, and the line behind it stays unread. Numbers are read as for a listing: 10.7 becomes
// 10, and 1e30 is too large for 64 bits and gives no total.
TEST_F(OllamaClientTest, PullReportsProgressUntilAnErrorLine)
{
    server.script("api/pull", FakeOllamaReply::stream({
                                  R"({"status":"pulling manifest"})",
                                  "garbage",
                                  R"({"status":"downloading","completed":10.7,"total":1e30})",
                                  R"({"error":"disk full"})",
                                  R"({"status":"never read"})",
                              }));
    using Progress = std::tuple<std::optional<std::string>, std::optional<std::int64_t>, std::optional<std::int64_t>>;
    std::vector<Progress> progress;
    const auto result = client.pull("llama3", [&](auto status, auto completed, auto total) {
        progress.emplace_back(status, completed, total);
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(errorText(result.error()), "Ollama error: disk full");
    EXPECT_EQ(progress, (std::vector<Progress>{{"pulling manifest", std::nullopt, std::nullopt},
                                               {"downloading", 10, std::nullopt}}));
    EXPECT_EQ(server.requests("api/pull").at(0).body, R"({"name":"llama3"})");

    // A pull needs no done line. When its lines run out without an error, it has succeeded.
    server.script("api/pull", FakeOllamaReply::stream({R"({"status":"success"})"}));
    progress.clear();
    EXPECT_TRUE(client.pull("llama3", [&](auto status, auto completed, auto total) {
        progress.emplace_back(status, completed, total);
    }));
    EXPECT_EQ(progress.size(), 1u);
}

} // namespace
