/*
 * Checks what ProviderBridge sends, how it reads an answer and when it tries a failed call again.
 * Each test gives the bridge a scripted transport, calls request() and then inspects the calls the
 * transport recorded. Answers and failures are queued before the request starts, and the attempts
 * take them in that order. Waits run on a clock that returns at once or on one moved by hand, so
 * the back-off can be checked to the millisecond without real waiting.
 */
#include "DesktopAgent/Model/ProviderBridge.h"

#include "support/ManualClock.h"
#include "support/ScriptedProviderTransport.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

using namespace DesktopAgent;
using namespace std::chrono_literals;
using DesktopCore::CancellationToken;
using DesktopCore::JSONValue;
using KorvaneTest::ScriptedProviderTransport;

namespace {

// A clock whose sleeps return at once and are written down, so a table of retries runs without
// waiting and still shows every wait.
class RecordingClock final : public DesktopCore::Clock {
public:
    // Wall time stands still. Only the monotonic time moves, and only through sleepUntil().
    WallTime wallNow() const override { return WallTime(); }
    MonotonicTime monotonicNow() const override { return now_; }
    // Behaves like a sleep that ran its full length: it notes the wait and moves the time to the
    // deadline, so that the next wait is measured from there. The result is false if the token is
    // cancelled, which is how the caller learns that it should not go on.
    bool sleepUntil(MonotonicTime deadline, const CancellationToken& token) const override
    {
        waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now_));
        now_ = deadline;
        return !token.isCancelled();
    }

    // Mutable, like the time below, because sleepUntil() is const in the interface but has to
    // record here. Tests read the list after the request has returned.
    mutable std::vector<std::chrono::milliseconds> waits;

private:
    mutable MonotonicTime now_{};
};

// The values are given by position. The first test shows where they end up in a request: "tenant"
// is sent as the locale, "production" as the env and "nl" as the language, while the three ids are
// grouped under "turn".
ProviderTurn turn(bool offline = false)
{
    return ProviderTurn{"chat-1", "bericht-1", "interaction-1", "tenant", "production", "nl", offline};
}

// Error details with a code, which can decide whether a transient failure is retried.
JSONValue details(const char* code) { return JSONValue::object({{"code", code}}); }

// A message for an attempt to stream before it ends. What matters to the tests is that one
// arrived, not its content.
JSONValue modelChunk() { return JSONValue::object({{"type", "model_chunk"}, {"chunk", JSONValue::object({{"content", "x"}})}}); }

} // namespace

TEST(ProviderBridgeTests, StampsTheTurnAndAFreshRequestId)
{
    auto transport = std::make_shared<ScriptedProviderTransport>();
    transport->addAnswer(JSONValue::object({{"data", JSONValue::object({{"ok", true}})}}));
    int issued = 0;
    // The counter replaces the default id source so that the id can be foretold: the first request
    // gets "request-1". The lambda holds a reference to the counter, which is therefore declared
    // before the bridge and outlives it.
    const ProviderBridge bridge{transport, turn(), std::make_shared<RecordingClock>(),
                                [&] { return "request-" + std::to_string(++issued); }};

    // The caller's own "mode" and "locale" are wrong on purpose: the bridge's values must replace
    // them, while "prompt" passes through unchanged.
    const auto answer = bridge.request("image", JSONValue::Object{{"prompt", "cat"}, {"mode", "wrong"}, {"locale", "x"}}, nullptr,
                                       CancellationToken());
    // The answer was wrapped in "data", and the caller gets only what is inside.
    EXPECT_EQ(answer, JSONValue::object({{"ok", true}}));
    const auto calls = transport->calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto& call = calls[0];
    EXPECT_EQ(call.mode, "image");
    // The whole body is compared, so a field newly added by the bridge has to be added here as
    // well.
    EXPECT_EQ(call.body, JSONValue::object({
                             {"prompt", "cat"},
                             {"mode", "image"},
                             {"locale", "tenant"},
                             {"env", "production"},
                             {"language", "nl"},
                             {"turn", JSONValue::object({{"chatId", "chat-1"}, {"chatberichtId", "bericht-1"},
                                                         {"interactionId", "interaction-1"}})},
                             {"requestId", "request-1"},
                         }));
}

TEST(ProviderBridgeTests, OfflineNeverReachesTheTransport)
{
    auto transport = std::make_shared<ScriptedProviderTransport>();
    const ProviderBridge bridge{transport, turn(true)};
    // Nothing is scripted, as the error has to come from the bridge itself through the turn's
    // offline flag.
    EXPECT_EQ(bridge.request("model", {}, nullptr, CancellationToken()), std::unexpected(AgentError::offline()));
    EXPECT_TRUE(transport->calls().empty());
}

TEST(ProviderBridgeTests, ReadsTheAnswer)
{
    struct Case {
        const char* name;
        JSONValue answer;
        std::expected<JSONValue, AgentError> result;
    };
    // Holds a "message" of its own, to show that data is handed over as it is and not read as an
    // error text.
    const auto data = JSONValue::object({{"message", "inside"}});
    // Only the Boolean false is a refusal: the string "no" is ignored and the data is returned. A
    // refusal becomes a provider error with the code "failed-precondition", the answer's message
    // or else a fixed Dutch text, and the answer's data as details.
    const std::vector<Case> cases = {
        {"data is given", JSONValue::object({{"success", true}, {"data", data}}), data},
        {"no data: the whole answer", JSONValue::object({{"message", "top"}}), JSONValue::object({{"message", "top"}})},
        {"success that is no Boolean", JSONValue::object({{"success", "no"}, {"data", data}}), data},
        {"success false without message",
         JSONValue::object({{"success", false}}),
         std::unexpected(AgentError::provider("failed-precondition", "Het AI-verzoek is mislukt."))},
        {"success false with message and data",
         JSONValue::object({{"success", false}, {"message", "Quota op."}, {"data", details("QUOTA")}}),
         std::unexpected(AgentError::provider("failed-precondition", "Quota op.", details("QUOTA")))},
    };
    for (const auto& c : cases) {
        auto transport = std::make_shared<ScriptedProviderTransport>();
        transport->addAnswer(c.answer);
        // A second answer lies ready, so that an unwanted retry would succeed and show up in the
        // number of calls.
        transport->addAnswer(JSONValue::object({{"retried", true}}));
        const ProviderBridge bridge{transport, turn(), std::make_shared<RecordingClock>()};
        EXPECT_EQ(bridge.request("model", {}, nullptr, CancellationToken()), c.result) << c.name;
        // A refusal is final: never retried.
        EXPECT_EQ(transport->calls().size(), 1u) << c.name;
    }
}

TEST(ProviderBridgeTests, RetriesTransientFailuresBeforeTheFirstChunk)
{
    struct Attempt {
        std::optional<AgentError> failure; // none: the call succeeds
        // Once a chunk has reached the caller, a new attempt could deliver the same text twice, so
        // a failure after it is final.
        bool streamsFirst = false;
    };
    struct Case {
        const char* name;
        std::vector<Attempt> attempts;
        // The number of attempts expected. There is one wait between two attempts, so each row has
        // one wait fewer than calls.
        std::size_t calls;
        std::vector<std::chrono::milliseconds> waits;
        bool succeeds;
    };
    // The number in the message tells the failures apart, so the test can see which one was
    // reported.
    const auto unavailable = [](int n) { return AgentError::provider("unavailable", "down " + std::to_string(n)); };
    // The retried codes are "unavailable", "deadline-exceeded" and "internal", compared with
    // letter case. Two codes in the details rule a retry out even then:
    // CONNECTION_LOST_AFTER_SLEEP and MODEL_STEP_TIMEOUT. The waits double from 500 ms to 1000 ms.
    // In the first row a success is queued fourth, and it stays unused because three attempts are
    // the limit.
    const std::vector<Case> cases = {
        {"three failures: three attempts, the last reported",
         {{unavailable(1)}, {unavailable(2)}, {unavailable(3)}, {std::nullopt}}, 3, {500ms, 1000ms}, false},
        {"deadline exceeded, then success", {{AgentError::provider("deadline-exceeded", "slow")}, {std::nullopt}}, 2, {500ms}, true},
        {"internal twice, then success",
         {{AgentError::provider("internal", "a")}, {AgentError::provider("internal", "b")}, {std::nullopt}}, 3, {500ms, 1000ms}, true},
        {"details without a code do not prevent the retry",
         {{AgentError::provider("unavailable", "m", JSONValue::object({{"x", 1}}))}, {std::nullopt}}, 2, {500ms}, true},
        {"details of another condition do not prevent it",
         {{AgentError::provider("unavailable", "m", details("PROVIDER_BUSY"))}, {std::nullopt}}, 2, {500ms}, true},
        {"connection lost after sleep", {{AgentError::provider("unavailable", "m", details("CONNECTION_LOST_AFTER_SLEEP"))}, {std::nullopt}},
         1, {}, false},
        {"model step time-out", {{AgentError::provider("deadline-exceeded", "m", details("MODEL_STEP_TIMEOUT"))}, {std::nullopt}}, 1, {},
         false},
        {"not a transient code", {{AgentError::provider("invalid-argument", "m")}, {std::nullopt}}, 1, {}, false},
        {"code in other letter case", {{AgentError::provider("Unavailable", "m")}, {std::nullopt}}, 1, {}, false},
        {"not a provider error", {{AgentError::model("m")}, {std::nullopt}}, 1, {}, false},
        {"a cancellation", {{AgentError::cancelled()}, {std::nullopt}}, 1, {}, false},
        {"after a streamed message", {{unavailable(1), true}, {std::nullopt}}, 1, {}, false},
        {"a message streamed by an earlier attempt counts too",
         {{AgentError::provider("internal", "a")}, {unavailable(2), true}, {std::nullopt}}, 2, {500ms}, false},
    };
    for (const auto& c : cases) {
        auto transport = std::make_shared<ScriptedProviderTransport>();
        std::optional<AgentError> lastFailure;
        for (const auto& attempt : c.attempts) {
            std::vector<JSONValue> chunks;
            if (attempt.streamsFirst) chunks.push_back(modelChunk());
            if (attempt.failure)
                transport->addFailure(*attempt.failure, chunks);
            else
                transport->addAnswer(JSONValue::object({{"data", "ok"}}), chunks);
        }
        // Kept in a variable of its own because the waits are read from it after the request.
        auto clock = std::make_shared<RecordingClock>();
        const ProviderBridge bridge{transport, turn(), clock};
        int streamed = 0;
        const auto result = bridge.request("model", {}, [&](const JSONValue&) { ++streamed; }, CancellationToken());

        const auto calls = transport->calls();
        EXPECT_EQ(calls.size(), c.calls) << c.name;
        EXPECT_EQ(clock->waits, c.waits) << c.name;
        EXPECT_EQ(result.has_value(), c.succeeds) << c.name;
        // Reading error() from a result that holds a value is undefined behaviour. A wrong outcome
        // has already been reported by the line above.
        if (!c.succeeds && !result) {
            // The error must be that of the last attempt made: with 3 calls this is attempts[2],
            // "down 3", and not the first failure.
            EXPECT_EQ(result.error(), *c.attempts[c.calls - 1].failure) << c.name;
        }
        // A set drops duplicates, so equal sizes mean that no two attempts shared an id.
        std::set<std::string> requestIds;
        for (const auto& call : calls) requestIds.insert(*call.body["requestId"]->stringValue());
        EXPECT_EQ(requestIds.size(), calls.size()) << c.name << ": each attempt has its own request id";
    }
}

TEST(ProviderBridgeTests, WaitsOnTheClockAndStopsWhenCancelled)
{
    auto transport = std::make_shared<ScriptedProviderTransport>();
    // The third failure stays unused, since the cancellation comes before a third attempt.
    for (int i = 0; i < 3; ++i) transport->addFailure(AgentError::provider("unavailable", "down"));
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    const ProviderBridge bridge{transport, turn(), clock};
    CancellationToken token;

    // The request blocks in its waits until the clock is moved, so it needs a thread of its own
    // while this one moves the clock.
    auto pending = std::async(std::launch::async, [&] { return bridge.request("model", {}, nullptr, token); });
    // Time may be moved only once the request is asleep. Moved earlier, it would pass before the
    // deadline was set, and the wait would end later than the steps below assume.
    ASSERT_TRUE(clock->waitForSleepers(1));
    EXPECT_EQ(transport->calls().size(), 1u);
    clock->advance(499ms);
    EXPECT_EQ(clock->sleeperCount(), 1u) << "the first wait is 0.5 s";
    // Completes the 500 ms, which lets the second attempt run. It fails too and leads to the next
    // wait.
    clock->advance(1ms);
    ASSERT_TRUE(clock->waitForSleepers(1));
    EXPECT_EQ(transport->calls().size(), 2u);
    clock->advance(999ms);
    EXPECT_EQ(clock->sleeperCount(), 1u) << "the second wait is 1.0 s";

    // A stop during the wait ends it at once; no further attempt is made.
    token.cancel();
    // The clock stands at 1499 ms and the wait ends at 1500 ms, so only the cancellation can have
    // ended it. get() returns after the request has finished, which makes the count on the next
    // line final.
    EXPECT_EQ(pending.get(), std::unexpected(AgentError::cancelled()));
    EXPECT_EQ(transport->calls().size(), 2u);

    // A token cancelled beforehand is noticed before the first attempt, not only during a wait.
    CancellationToken stopped;
    stopped.cancel();
    EXPECT_EQ(bridge.request("model", {}, nullptr, stopped), std::unexpected(AgentError::cancelled()));
    EXPECT_EQ(transport->calls().size(), 2u) << "a cancelled caller sends nothing";
}
