/*
 * Checks how a conversation is kept within a model's input limit. Large messages are moved into
 * the state's files with a note left in their place, tool calls without an answer get a cancelled
 * one, and older messages are replaced by a summary that a model writes. The helpers make messages
 * of an exact estimated size, so a test can sit right at a limit and one token above it. The
 * summary tests use a model that gives a fixed answer and remembers its requests, and a fixture
 * that collects the events sent along the way.
 */
#include "DesktopAgent/Run/ContextCompaction.h"

#include "DesktopAgent/Model/ModelStream.h"
#include "DesktopAgent/Tools/TokenEstimate.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

using namespace DesktopAgent;
using namespace DesktopAgent::ContextCompaction;
using DesktopCore::CancellationToken;
using DesktopCore::JSONValue;

namespace {

// Answers every request with a fixed text (or error) and remembers the requests.
class SummaryModel final : public ChatModel {
public:
    SummaryModel(std::optional<std::int64_t> limit, std::expected<std::string, AgentError> answer)
        : limit_(limit), answer_(std::move(answer))
    {
    }
    std::string identifier() const override { return "summary"; }
    std::string provider() const override { return "test"; }
    bool isLocal() const override { return false; }
    std::optional<std::int64_t> maxInputTokens() const override { return limit_; }
    std::expected<void, AgentError> stream(const ModelRequest& request, const ModelEventHandler& onEvent,
                                           const CancellationToken&) const override
    {
        // Recorded before the error is returned, so a failing request is remembered too.
        requests.push_back(request);
        if (!answer_) return std::unexpected(answer_.error());
        // The answer comes as one final event, without partial text before it.
        onEvent(ModelEvent::final(AgentMessage::ai(*answer_)));
        return {};
    }
    // Mutable because stream is const.
    mutable std::vector<ModelRequest> requests;

private:
    std::optional<std::int64_t> limit_;
    std::expected<std::string, AgentError> answer_;
};

IdentifierSource fixedIdentifiers()
{
    // Two results derive from this value: the path of an evicted message takes its first twelve
    // digits without the dash, abcdef123456, and the step id takes the first eight in capitals,
    // ABCDEF12.
    return [] { return std::string("abcdef12-3456-4789-8abc-def012345678"); };
}

// A text of exactly `tokens` estimated tokens (digits count one each).
std::string tokens(std::int64_t count) { return std::string(static_cast<std::size_t>(count), '7'); }

// Built as a human message and then given another role, so a tool message made here has no call id
// and an AI message has no calls. That suffices where only size and role matter.
AgentMessage withTokens(AgentMessage::Role role, std::int64_t count, std::string id)
{
    AgentMessage message = AgentMessage::human(tokens(count), std::move(id));
    message.role = role;
    return message;
}

JSONValue imagePart(std::string url)
{
    return JSONValue::object({{"type", "image_url"}, {"image_url", JSONValue::object({{"url", JSONValue(url)}})}});
}

TEST(ContextCompactionTests, ImagesCountAFlatWeightAndArgumentsCount)
{
    AgentMessage message = AgentMessage::human("", "m");
    const std::string url = "data:image/png;base64," + std::string(90000, 'A');
    message.content = JSONValue(JSONValue::Array{JSONValue::object({{"type", "text"}, {"text", "123"}}), imagePart(url)});
    const auto json = message.content.jsonString();
    // The message counts as its JSON text, but the image's URL is taken out and replaced by a flat
    // 1500. Otherwise 90000 characters of image data would swamp the estimate.
    EXPECT_EQ(messageTokens(message), TokenEstimate::count(json) - TokenEstimate::count(url) + 1500);
    AgentMessage call = AgentMessage::ai("12", {{"c", "ls", JSONValue::object({{"n", 12345}})}});
    // Two digits of text plus the arguments as compact JSON; the call's name and id add nothing.
    EXPECT_EQ(messageTokens(call), 2 + TokenEstimate::count(R"({"n":12345})"));
    EXPECT_EQ(estimateTokens({call, call}), 2 * messageTokens(call));
}

TEST(ContextCompactionTests, ThresholdsFollowTheModelsInputLimit)
{
    struct Case {
        std::optional<std::int64_t> limit;
        SummaryThresholds expected;
    };
    // Three quarters of the limit triggers a summary, up to 250000, and a tenth is kept. For
    // 400000 that would be 300000, so the cap applies; 1001 gives 750 and 100, rounded down.
    // Without a limit, fixed values hold.
    const std::vector<Case> cases{{std::nullopt, {150000, 30000}}, {200000, {150000, 20000}},
                                  {400000, {250000, 40000}},       {1001, {750, 100}}};
    for (const auto& c : cases) EXPECT_EQ(summaryThresholds(c.limit), c.expected);
}

TEST(ContextCompactionTests, EvictionLimitIsAQuarterOfTheInputLimitAtMostFiftyThousand)
{
    struct Case {
        std::optional<std::int64_t> limit;
        std::int64_t size;
        bool enabled;
        bool evicted;
    };
    // A message of exactly the limit stays; one token more is evicted. A quarter of 400000 would
    // be 100000, so the cap of 50000 decides there, and it also serves when the model has no
    // limit. With eviction switched off, size does not matter.
    const std::vector<Case> cases{{100000, 25000, true, false}, {100000, 25001, true, true},
                                  {400000, 50000, true, false}, {400000, 50001, true, true},
                                  {std::nullopt, 50001, true, true}, {std::nullopt, 50000, true, false},
                                  {std::nullopt, 90000, false, false}};
    for (const auto& c : cases) {
        ThreadState state;
        state.messages = {AgentMessage::human(tokens(c.size), "u"), AgentMessage::ai("ok")};
        evictLargeMessages(state, c.limit, c.enabled, fixedIdentifiers());
        EXPECT_EQ(state.files.size(), c.evicted ? 1u : 0u) << c.size;
    }
}

TEST(ContextCompactionTests, EvictedMessageKeepsANoteWithPreviewAndItsImages)
{
    ThreadState state;
    const std::string text = std::string(2000, 'h') + std::string(50000, 'm') + std::string(1000, 't');
    AgentMessage message = AgentMessage::human("", "u");
    message.content = JSONValue(JSONValue::Array{JSONValue::object({{"type", "text"}, {"text", JSONValue(text)}}),
                                                 imagePart("desktop-image:1"), imagePart("desktop-image:2")});
    // The existing entry must survive when the path of the saved text is added beside it.
    message.additionalKwargs = JSONValue::object({{"keep", 1}});
    state.messages = {message};
    // About 16600 tokens: above the 10000 of a 40000-token model.
    evictLargeMessages(state, 40000, true, fixedIdentifiers());
    const std::string path = "/conversation_history/abcdef123456";
    ASSERT_EQ(state.files.count(path), 1u);
    EXPECT_EQ(state.files[path], text);
    const auto& evicted = state.messages[0];
    const auto* parts = evicted.content.arrayValue();
    // The text part becomes the note, and both images stay in the message behind it.
    ASSERT_TRUE(parts && parts->size() == 3);
    EXPECT_EQ((*parts)[1], imagePart("desktop-image:1"));
    // The preview takes the first 2000 and the last 1000 characters, with an ellipsis for the
    // middle. The full text is found only in the file.
    EXPECT_EQ(evicted.text(), "Message content too large and was saved to the filesystem at: " + path +
                                  "\n\nYou can read the full content using the read_file tool with pagination "
                                  "(offset and limit parameters).\n\nHere is a preview showing the head and tail of "
                                  "the content:\n\n" +
                                  std::string(2000, 'h') + "\n\xE2\x80\xA6\n" + std::string(1000, 't'));
    EXPECT_EQ(*evicted.additionalKwargs, JSONValue::object({{"keep", 1}, {"lc_evicted_to", JSONValue(path)}}));
    // Evicted once only, whatever its size.
    const auto before = state;
    // A limit of 10 puts the threshold at 2 tokens, far below the note's own size, so by size
    // alone the note would be evicted again.
    evictLargeMessages(state, 10, true, fixedIdentifiers());
    EXPECT_EQ(state, before);
}

TEST(ContextCompactionTests, PreviewTailStartsAtThreeThousandAndOneCharacters)
{
    // With 3000 characters, a head of 2000 and a tail of 1000 meet and nothing is left out. One
    // more character leaves a gap, which the ellipsis marks.
    for (std::size_t length : {3000u, 3001u}) {
        ThreadState state;
        // Every other character is non-ASCII, so the text is large in tokens though short in characters.
        std::string text;
        // 3000 characters are 4500 bytes here, so counting bytes would wrongly put an ellipsis in
        // the shorter text.
        for (std::size_t i = 0; i < length; ++i) text += i % 2 ? "\xC3\xA9" : "x";
        state.messages = {AgentMessage::human(text, "u")};
        evictLargeMessages(state, 4000, true, fixedIdentifiers());
        ASSERT_EQ(state.files.size(), 1u);
        // Content that was a plain string stays one; it is not turned into a list of parts.
        const auto* note = state.messages[0].content.stringValue();
        ASSERT_TRUE(note);
        EXPECT_EQ(note->find("\xE2\x80\xA6") != std::string::npos, length == 3001) << length;
    }
}

TEST(ContextCompactionTests, RequestOnlyMessagesAreNeverEvicted)
{
    ThreadState state;
    AgentMessage reminder = AgentMessage::human(tokens(60000), "r");
    // The reminder is above the 50000 that applies without a limit, so only this flag keeps it in
    // place.
    reminder.requestOnly = true;
    state.messages = {AgentMessage::human("short", "u"), reminder};
    evictLargeMessages(state, std::nullopt, true, fixedIdentifiers());
    EXPECT_TRUE(state.files.empty());
}

TEST(ContextCompactionTests, UnansweredCallsGetCancelledAnswersRightAfterTheirMessage)
{
    const AgentMessage calls = AgentMessage::ai("", {{"A", "read_file", JSONValue::object({})}, {"B", "ls", JSONValue::object({})}});
    const AgentMessage answerB = AgentMessage::tool("ok", "B", "ls", false);
    const AgentMessage user = AgentMessage::human("next", "u");
    const AgentMessage lateA = AgentMessage::tool("late", "A", "read_file", false);
    // The answer to "A" comes only after another user message, so it does not count and a
    // cancelled one is put in. It goes directly behind the calls, ahead of the real answer to "B",
    // and the late answer stays: four messages become five.
    const auto closed = closeCancelledToolCalls({calls, answerB, user, lateA}, fixedIdentifiers());
    ASSERT_EQ(closed.size(), 5u);
    EXPECT_EQ(closed[1].toolCallID, "A");
    EXPECT_EQ(closed[1].status, "error");
    EXPECT_EQ(closed[1].name, "read_file");
    EXPECT_EQ(closed[1].text(),
              "Tool call read_file with id A was cancelled - another message came in before it could be completed.");
    EXPECT_EQ(closed[2], answerB);
    EXPECT_EQ(closed[3], user);

    // Calls at the very end of the history are closed as well, in the order in which they were
    // made.
    const auto trailing = closeCancelledToolCalls({user, calls});
    ASSERT_EQ(trailing.size(), 4u);
    EXPECT_EQ(trailing[2].toolCallID, "A");
    EXPECT_EQ(trailing[3].toolCallID, "B");
    // Both calls are answered before anything else comes in, in whatever order, so nothing is
    // added.
    EXPECT_EQ(closeCancelledToolCalls({calls, answerB, lateA}).size(), 3u);
}

TEST(ContextCompactionTests, TranscriptLinesNameTheRoleAndTheCalls)
{
    AgentMessage tool = AgentMessage::tool("done", "c", "x", false);
    // Without a name the line still has its role and colon, with just a space between them.
    tool.name.reset();
    EXPECT_EQ(renderTranscript(tool), "Tool : done");
    // The text is cut at 4000 characters, but the calls follow after the cut and are not lost with
    // it.
    EXPECT_EQ(renderTranscript(AgentMessage::ai(std::string(5000, 'a'), {{"c", "ls", JSONValue::object({{"p", "/x"}})}})),
              "Assistant: " + std::string(4000, 'a') + "\n\xE2\x86\x92 ls({\"p\":\"/x\"})");
}

// Collects the events of a summary and reads the step statuses from them.
class SummaryTest : public testing::Test {
protected:
    std::vector<AgentEvent> events;
    AgentEventHandler emit = [this](AgentEvent event) { events.push_back(std::move(event)); };
    CancellationToken token;

    // Also checks label and id of each step. The id comes from the identifier source, so a test
    // that calls this must pass fixedIdentifiers to the summary whose steps it reads.
    std::vector<AgentTimelineStep::Status> stepStatuses() const
    {
        std::vector<AgentTimelineStep::Status> statuses;
        for (const auto& event : events)
            if (const auto* step = std::get_if<AgentEvent::Step>(&event.value)) {
                EXPECT_EQ(step->step.label, "Gesprek samenvatten");
                EXPECT_EQ(step->step.id, "memory-ABCDEF12");
                statuses.push_back(step->step.status);
            }
        return statuses;
    }
};

TEST_F(SummaryTest, SummarisesOnlyAboveTheTriggerAndKeepsFromAUserMessage)
{
    // Limit 1000: trigger 750, keep 100.
    ThreadState state;
    state.summary = "older";
    state.summarizedCount = 3;
    state.messages = {withTokens(AgentMessage::Role::human, 300, "h1"), withTokens(AgentMessage::Role::ai, 300, "a1"),
                      withTokens(AgentMessage::Role::human, 50, "h2"), withTokens(AgentMessage::Role::ai, 60, "a2"),
                      withTokens(AgentMessage::Role::tool, 40, "t2")};
    const SummaryModel model(1000, std::string("the summary"));
    // 750 exactly: not above the trigger.
    EXPECT_EQ(summarizeConversation(state, model, emit, false, token), false);
    EXPECT_TRUE(model.requests.empty());
    // One token more makes 751, which is above the trigger.
    state.messages[4] = withTokens(AgentMessage::Role::tool, 41, "t2");
    ASSERT_EQ(summarizeConversation(state, model, emit, false, token, fixedIdentifiers()), true);
    // From the end: 41, 101 (ai), 151 at h2 (a human message past the budget).
    ASSERT_EQ(state.messages.size(), 3u);
    // The AI message already passes the budget of 100 at 101, but without force the cut waits for
    // a user message.
    EXPECT_EQ(state.messages[0].id, "h2");
    EXPECT_EQ(state.summary, "the summary");
    // Counts on from earlier summaries: 3 before plus the 2 messages replaced now.
    EXPECT_EQ(state.summarizedCount, 5);
    ASSERT_EQ(model.requests.size(), 1u);
    const auto& request = model.requests[0];
    EXPECT_EQ(request.role, ModelRequest::Role::auxiliary);
    ASSERT_EQ(request.messages.size(), 1u);
    const std::string prompt = request.messages[0].text();
    // The earlier summary goes into the prompt, so its content can carry over when the new one
    // takes its place.
    EXPECT_NE(prompt.find("\nEarlier summary:\nolder\n\n<conversation>\nUser: " + tokens(300) + "\n\nAssistant: "),
              std::string::npos);
    // The conversation ends with the second message; what is kept is not sent for summarising.
    EXPECT_TRUE(prompt.ends_with(tokens(300) + "\n</conversation>"));
    EXPECT_EQ(stepStatuses(),
              (std::vector{AgentTimelineStep::Status::running, AgentTimelineStep::Status::completed}));
}

TEST_F(SummaryTest, TheKeptPartMustExceedTheKeepBudgetBeforeTheCut)
{
    // Limit 1000: keep 100. From the end: 50, then 100 at h2 (not above the budget), then 350 at h1.
    ThreadState state;
    state.messages = {withTokens(AgentMessage::Role::human, 301, "h0"), withTokens(AgentMessage::Role::ai, 100, "a0"),
                      withTokens(AgentMessage::Role::human, 250, "h1"), withTokens(AgentMessage::Role::human, 50, "h2"),
                      withTokens(AgentMessage::Role::ai, 50, "a2")};
    const SummaryModel model(1000, std::string("s"));
    // The total is 751, just above the trigger of 750. At h2 the kept part is exactly 100, which
    // is not enough, so the cut moves back to h1 and the two messages before it are summarised.
    ASSERT_EQ(summarizeConversation(state, model, emit, false, token), true);
    ASSERT_EQ(state.messages.size(), 3u);
    EXPECT_EQ(state.messages[0].id, "h1");
    EXPECT_EQ(state.summarizedCount, 2);
}

TEST_F(SummaryTest, ForcedSummaryUsesAQuarterOfTheEstimateAndMayCutAtAnAIMessage)
{
    // No limit: keep 30000; the estimate is 40000, so forced keeps at most 10000.
    ThreadState state;
    state.messages = {withTokens(AgentMessage::Role::human, 15000, "h1"), withTokens(AgentMessage::Role::ai, 14000, "a1"),
                      withTokens(AgentMessage::Role::ai, 6000, "a2"), withTokens(AgentMessage::Role::tool, 5000, "t")};
    const SummaryModel model(std::nullopt, std::string("s"));
    ThreadState unforced = state;
    // Without force, 40000 stays far below the trigger of 150000, so nothing happens.
    EXPECT_EQ(summarizeConversation(unforced, model, emit, false, token), false);
    // From the end, 5000 is within the budget and 11000 at a2 is above it. Forced, the cut may
    // fall there, although a2 is no user message.
    ASSERT_EQ(summarizeConversation(state, model, emit, true, token, fixedIdentifiers()), true);
    ASSERT_EQ(state.messages.size(), 2u);
    EXPECT_EQ(state.messages[0].id, "a2");
}

TEST_F(SummaryTest, ShortHistoriesCutsTooEarlyAndEmptyAnswersChangeNothing)
{
    const SummaryModel model(1000, std::string("s"));
    ThreadState one;
    one.messages = {withTokens(AgentMessage::Role::human, 5000, "h")};
    // Even when forced, a single message leaves nothing to summarise.
    EXPECT_EQ(summarizeConversation(one, model, emit, true, token), false);

    // The only user message past the budget sits at index 1: fewer than two would be summarised.
    ThreadState early;
    early.messages = {withTokens(AgentMessage::Role::ai, 500, "a0"), withTokens(AgentMessage::Role::human, 500, "h1"),
                      withTokens(AgentMessage::Role::tool, 500, "t")};
    EXPECT_EQ(summarizeConversation(early, model, emit, false, token), false);
    // Both cases are turned down before any step is announced, so the user sees no summary
    // starting.
    EXPECT_TRUE(events.empty());

    ThreadState state;
    state.messages = {withTokens(AgentMessage::Role::human, 500, "h1"), withTokens(AgentMessage::Role::ai, 500, "a1"),
                      withTokens(AgentMessage::Role::human, 500, "h2")};
    const ThreadState before = state;
    const SummaryModel silent(1000, std::string(""));
    // An empty answer is no error for the caller: the result is false, the state is untouched, and
    // the step ends as failed. Storing it would have replaced two messages with nothing.
    EXPECT_EQ(summarizeConversation(state, silent, emit, false, token, fixedIdentifiers()), false);
    EXPECT_EQ(state, before);
    EXPECT_EQ(stepStatuses(), (std::vector{AgentTimelineStep::Status::running, AgentTimelineStep::Status::error}));

    // Clears the earlier steps, so the next check sees only those of the failing model.
    events.clear();
    const SummaryModel failing(1000, std::unexpected(AgentError::provider("unavailable", "down")));
    const auto result = summarizeConversation(state, failing, emit, false, token, fixedIdentifiers());
    // A model's error, by contrast, goes back to the caller unchanged, again with the state as it
    // was.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AgentError::provider("unavailable", "down"));
    EXPECT_EQ(stepStatuses(), (std::vector{AgentTimelineStep::Status::running}));
    EXPECT_EQ(state, before);

    const SummaryModel blank(1000, std::string("  "));
    // Two spaces do not count as an empty answer, so they are stored as the summary as they are.
    EXPECT_EQ(summarizeConversation(state, blank, emit, false, token), true);
    EXPECT_EQ(state.summary, "  ");
}

} // namespace
