/*
 * Drives the loop guard with scripted conversations and checks when it warns the model, when it
 * stops the run and what the stop text says. Conversation appends AI messages with their tool
 * results; LoopGuard::scan turns that history into counters, and correctionNotice and evaluate
 * decide from the same history. Nothing is carried between calls, so a test can grow one
 * conversation and ask again after each step. The stop text comes from testCatalogue, whose marker
 * words show which heading and suggestion were picked.
 */
#include "DesktopAgent/Run/LoopGuard.h"

#include <gtest/gtest.h>

#include <string>

using namespace DesktopAgent;
using DesktopCore::JSONValue;

namespace {

// Joins the pieces by appending (GCC 12 at -O3 misreads "literal" + std::string as an overlapping copy).
template <class... T> std::string join(const T&... pieces)
{
    std::string text;
    (text.append(pieces), ...);
    return text;
}

// Built once at namespace scope because each guard keeps a pointer to it. If the JSON did not
// parse, the catalogue would be built from a default JSONValue and the exact stop texts below
// would not match.
const RuntimeCatalog testCatalogue = [] {
    auto parsed = JSONValue::parse(R"({"stopTexts": {"en": {
        "stoppedFailing": "HEAD-FAIL", "stoppedRepeating": "HEAD-REPEAT", "worked": "Worked:", "nothing": "Nothing.",
        "failed": "Failed {action}: {error}", "suggestOffline": "OFFLINE", "suggestLocal": "LOCAL", "suggestCloud": "CLOUD",
        "actions": {"read": "reading", "query": "querying", "write": "writing", "other": "other"}}}})");
    return RuntimeCatalog(parsed ? *parsed : JSONValue());
}();

// A conversation built step by step: each step is an AI message with calls and their results.
class Conversation {
public:
    // The opening user message starts the window of steps that the guard looks at.
    Conversation() { messages.push_back(AgentMessage::human("please do it", "user")); }

    struct Call {
        std::string name;
        JSONValue args;
        std::string result;
        // Marks a result as failed apart from its text, so a harmless looking text can still count
        // as a failure.
        bool errorStatus = false;
    };

    Conversation& step(std::vector<Call> calls, std::string reply = "")
    {
        std::vector<ToolCall> toolCalls;
        // Ids run on across steps (c0, c1, c2 and so on), so a result can match only one call in
        // the whole conversation.
        for (auto& call : calls) toolCalls.push_back({join("c", std::to_string(next_++)), call.name, call.args});
        // The calls are passed as a copy because the loop below still reads their ids to tie
        // result i to call i.
        messages.push_back(AgentMessage::ai(std::move(reply), toolCalls));
        for (std::size_t i = 0; i < calls.size(); ++i)
            messages.push_back(AgentMessage::tool(calls[i].result, toolCalls[i].id, calls[i].name, calls[i].errorStatus));
        return *this;
    }

    std::vector<AgentMessage> messages;

private:
    int next_ = 0;
};

LoopGuard guard(bool local = false, bool offline = false)
{
    // The guard takes offline before local, the reverse of this helper's parameters; swapping them
    // would silently change the suggestion and the text check.
    return LoopGuard{"en", offline, local, &testCatalogue};
}

TEST(LoopGuardTests, TheSameFailureNotifiesAtTheThirdAndStopsAtTheFourth)
{
    Conversation conversation;
    const auto g = guard();
    for (int i = 1; i <= 4; ++i) {
        // Cell and row change each round (B1 and 7, then B2 and 14), yet the errors count as the
        // same one because quoted parts and numbers are normalised first.
        const std::string error = join("Error: cell 'B", std::to_string(i), "' out of range at row ", std::to_string(i * 7));
        conversation.step({{"edit_local_spreadsheet", JSONValue::object({{"row", i}}), error}});
        const auto state = LoopGuard::scan(conversation.messages);
        EXPECT_EQ(state.failures, i);
        const auto notice = g.correctionNotice(conversation.messages);
        const auto stop = g.evaluate(conversation.messages);
        EXPECT_EQ(notice.has_value(), i >= 3) << i;
        EXPECT_EQ(stop.has_value(), i >= 4) << i;
        if (i == 3) {
            EXPECT_TRUE(notice->starts_with("The tool edit_local_spreadsheet has now failed 3 times in a row with the "
                                            "same error:\nError: cell 'B3' out of range at row 21\nDo not send"))
                << *notice;
        }
    }
    // The stop quotes the latest error, not the normalised one, and drops its "Error:" prefix.
    // This tool has no action label here, so its own name appears; with neither local nor offline
    // set the suggestion is the cloud one.
    EXPECT_EQ(*g.evaluate(conversation.messages),
              "HEAD-FAIL\n\nNothing.\n\nFailed edit_local_spreadsheet: cell 'B4' out of range at row 28\n\nCLOUD");
}

TEST(LoopGuardTests, ProgressResetsTheFailuresButARepeatedResultDoesNot)
{
    const Conversation::Call failing{"read_file", JSONValue::object({{"path", "a"}}), "Error: not found"};
    Conversation reset;
    // A success with a result not seen before is progress and sets the two failures back to 0.
    reset.step({failing}).step({failing}).step({{"read_file", JSONValue::object({{"path", "b"}}), "content"}});
    EXPECT_EQ(LoopGuard::scan(reset.messages).failures, 0);

    Conversation repeated;
    const Conversation::Call same{"read_file", JSONValue::object({{"path", "b"}}), "content"};
    // The last call returns what the first already returned, so it brings nothing new and the two
    // failures between them stand.
    repeated.step({same}).step({failing}).step({failing}).step({same});
    EXPECT_EQ(LoopGuard::scan(repeated.messages).failures, 2);
}

TEST(LoopGuardTests, OnlyTheFirstFailingCallOfAStepCounts)
{
    Conversation conversation;
    for (int i = 0; i < 4; ++i)
        conversation.step({{"write_file", JSONValue::object({{"n", i}}), "Error: disk full"},
                           {"read_file", JSONValue::object({{"n", i}}), join("Fout: iets anders ", std::to_string(i))}});
    const auto state = LoopGuard::scan(conversation.messages);
    // Both calls fail in each of the four steps, but the count is 4 and not 8, and the tool named
    // is the one that failed first in the step.
    EXPECT_EQ(state.failures, 4);
    EXPECT_EQ(state.failingTool, "write_file");
}

TEST(LoopGuardTests, RepeatingTheSameSuccessfulCallStopsAfterFourRepeats)
{
    Conversation conversation;
    const auto g = guard();
    const Conversation::Call call{"grep", JSONValue::object({{"pattern", "x"}}), "match at line 3"};
    for (int i = 1; i <= 5; ++i) {
        conversation.step({call});
        // The first call is not a repeat, so repeats runs one behind the number of calls: the
        // notice comes at 3 repeats (call 4) and the stop at 4 (call 5).
        EXPECT_EQ(LoopGuard::scan(conversation.messages).repeats, i - 1);
        EXPECT_EQ(g.correctionNotice(conversation.messages).has_value(), i >= 4) << i;
        EXPECT_EQ(g.evaluate(conversation.messages).has_value(), i >= 5) << i;
    }
    EXPECT_EQ(*g.evaluate(conversation.messages), "HEAD-REPEAT\n\nWorked: reading\n\nCLOUD");
}

TEST(LoopGuardTests, SimilarRepliesCountOnlyForLocalModels)
{
    Conversation conversation;
    for (int i = 0; i < 4; ++i)
        conversation.step({{"read_file", JSONValue::object({{"path", join("p", std::to_string(i))}}), join("Error: denied ", std::to_string(i * 1000), " here")}},
                          "Ik probeer het bestand opnieuw te lezen via het pad.");
    // Failures differ only by numbers, so they also count; use the repeated text alone below.
    const auto state = LoopGuard::scan(conversation.messages);
    // Unlike repeats, this counter includes the first reply, so four equal replies give 4. scan()
    // counts them without knowing the kind of model; the guard decides whether they matter.
    EXPECT_EQ(state.repeatedText, 4);

    Conversation shortReplies;
    for (int i = 0; i < 4; ++i)
        shortReplies.step({{"ls", JSONValue::object({{"i", i}}), "Error: nope"}}, "Short reply.");
    // The reply has too few words to compare, so even four identical ones count for nothing.
    EXPECT_EQ(LoopGuard::scan(shortReplies.messages).repeatedText, 0);

    EXPECT_TRUE(LoopGuard::similar("Café résumé naïve words here", "cafe resume naive words here"));
    // Four shared words out of six different ones is too little overlap to be similar.
    EXPECT_FALSE(LoopGuard::similar("one two three four five", "one two three four six"));
    // Equal texts are still not similar when all their words are too short to enter the word set.
    EXPECT_FALSE(LoopGuard::similar("a b", "a b"));
}

TEST(LoopGuardTests, RepeatedTextStopsOnlyALocalGuard)
{
    Conversation conversation;
    for (int i = 0; i < 4; ++i)
        conversation.step({{"ls", JSONValue::object({{"i", i}}), join("Error: step ", std::string(1, static_cast<char>('a' + i)))}},
                          "I will now list the folder contents again to find it.");
    // Each failure text differs in a letter, so failures restart every step.
    EXPECT_EQ(LoopGuard::scan(conversation.messages).failures, 1);
    EXPECT_FALSE(guard(false).evaluate(conversation.messages));
    const auto stop = guard(true).evaluate(conversation.messages);
    ASSERT_TRUE(stop);
    // Every call failed, yet the stop is for repetition, so the text has no "Failed" line.
    EXPECT_EQ(*stop, "HEAD-REPEAT\n\nNothing.\n\nLOCAL");
}

TEST(LoopGuardTests, StepsFailuresAndTheWindowFollowTheRules)
{
    // Unanswered calls and final answers are not steps; a user message as last message empties the window.
    Conversation conversation;
    conversation.messages.push_back(AgentMessage::ai("no result", {{"x1", "ls", JSONValue::object({})}}));
    conversation.messages.push_back(AgentMessage::ai("final"));
    EXPECT_EQ(LoopGuard::scan(conversation.messages), LoopGuard::State{});
    for (int i = 0; i < 4; ++i) conversation.step({{"ls", JSONValue::object({}), "Error: x"}});
    // The four equal failures are enough to stop, which shows that the unanswered call and the
    // final answer before them do no harm.
    EXPECT_TRUE(guard().evaluate(conversation.messages));
    conversation.messages.push_back(AgentMessage::human("again", "u2"));
    EXPECT_FALSE(guard().evaluate(conversation.messages));
    // A request-only human message does not open a new window.
    conversation.messages.pop_back();
    auto notice = AgentMessage::human("reminder", "r");
    // With this flag the message leaves the four failures in view, whereas the ordinary user
    // message above hid them.
    notice.requestOnly = true;
    conversation.messages.push_back(notice);
    EXPECT_TRUE(guard().evaluate(conversation.messages));

    struct Case {
        const char* text;
        bool errorStatus;
        bool failed;
    };
    // The error word is matched at the start, ignoring case and leading spaces, and must be a
    // whole word: "ERROR" alone fails, "Errors: 0" and "Foutje" do not. The status flag makes any
    // text a failure.
    const std::vector<Case> cases{{"Fout: mislukt", false, true},  {"  error invoking tool", false, true},
                                  {"ERROR", false, true},          {"Errors: 0", false, false},
                                  {"all fine", true, true},        {"Foutje", false, false}};
    for (const auto& c : cases) {
        Conversation one;
        one.step({{"ls", JSONValue::object({}), c.text, c.errorStatus}});
        EXPECT_EQ(LoopGuard::scan(one.messages).failures, c.failed ? 1 : 0) << c.text;
    }
}

TEST(LoopGuardTests, StopMessageListsWorkQueriesAndTheFailure)
{
    Conversation conversation;
    conversation.step({{"read_file", JSONValue::object({{"p", 1}}), "a"}})
        .step({{"grep", JSONValue::object({{"p", 2}}), "b"}})
        .step({{"query_spreadsheet", JSONValue::object({{"q", 1}}), "sum=1"}})
        .step({{"query_spreadsheet", JSONValue::object({{"q", 2}}), "sum=2"}})
        .step({{"query_spreadsheet", JSONValue::object({{"q", 3}}), "sum=3"}});
    for (int i = 0; i < 4; ++i)
        conversation.step({{"write_file", JSONValue::object({{"i", i}}), "error:  \"out.xlsx\" is locked\nsecond line"}});
    // read_file and grep share the label "reading", which is listed once. Of the three query
    // results only the last two are quoted, and the error is cut to its first line.
    EXPECT_EQ(*guard(false, true).evaluate(conversation.messages),
              "HEAD-FAIL\n\nWorked: reading, querying\n\nsum=2\n\nsum=3\n\nFailed writing: \"out.xlsx\" is locked\n\nOFFLINE");
}

TEST(LoopGuardTests, ErrorsNormaliseNumbersQuotesAndArguments)
{
    // The argument dump goes, including its nested braces and line break; 12.5 becomes a single #,
    // and both quoting styles become the same quoted ellipsis, so the 1 inside the sheet name
    // leaves no # of its own.
    EXPECT_EQ(LoopGuard::normalizedError("  Error invoking tool with kwargs {'a': 1,\n 'b': {}} with error:  Row 12.5 of "
                                         "`Sheet 1`  missing 'x'\n"),
              "error invoking tool with error: row # of \"\xE2\x80\xA6\" missing \"\xE2\x80\xA6\"");
    // Long errors are cut to 160 characters, so texts that differ only after that point count as
    // equal.
    EXPECT_EQ(LoopGuard::normalizedError(std::string(200, 'A')), std::string(160, 'a'));
    // The ß is not folded to ss but splits its word into "stra" and "e", and pieces shorter than
    // three letters are dropped. "abc" and "ABC" become one entry.
    EXPECT_EQ(LoopGuard::wordSet("Über-Straße 42 ab abc ABC"), (std::set<std::string>{"uber", "stra", "abc"}));
}

} // namespace
