/*
 * Checks the rules that decide what is shown with an answer in a chat: which actions it offers,
 * which earlier versions it lists, what its body shows, and how a report on it is limited and
 * confirmed. The rules are called directly on messages built in memory, with no window or backend.
 * Most checks are tables in which a case sets a few fields and names the full result, so a new
 * rule usually means a new row.
 */
#include "Korvane/Messages/AnswerActions.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using A = AnswerAction;

// The plain case the others depart from: a finished text answer. Tests change single fields of it,
// so a difference in the result comes from that change.
ChatMessage finished(std::string response = "An answer")
{
    ChatMessage m;
    m.id = "m1";
    m.prompt = "Question";
    m.response = std::move(response);
    m.status = "afgerond";
    m.type = "tekst";
    return m;
}

// Each case gets a fresh message and a copy of the context, then changes them. The lists are
// compared whole, so the order of the entries counts as well. Being busy or not the last message
// takes away regenerate alone, a response of only white space counts as no text, and an image
// answer keeps only report, even with reading aloud enabled.
TEST(AnswerActionsTest, OffersEntriesByTheirRules)
{
    AnswerActionContext last;
    last.isLastMessage = true;
    last.hasModel = true;

    struct Case {
        const char* name;
        std::function<void(ChatMessage&, AnswerActionContext&)> change;
        std::vector<A> expected;
    };
    const std::vector<Case> cases = {
        {"finished text answer", [](ChatMessage&, AnswerActionContext&) {},
         {A::copy, A::annotate, A::regenerate, A::exportAnswer, A::report}},
        {"not the last message", [](ChatMessage&, AnswerActionContext& c) { c.isLastMessage = false; },
         {A::copy, A::annotate, A::exportAnswer, A::report}},
        {"busy chat", [](ChatMessage&, AnswerActionContext& c) { c.busy = true; },
         {A::copy, A::annotate, A::exportAnswer, A::report}},
        {"stopped answer", [](ChatMessage& m, AnswerActionContext&) { m.status = "gestopt"; },
         {A::copy, A::regenerate, A::report}},
        {"error without text", [](ChatMessage& m, AnswerActionContext&) { m.status = "error"; m.response = " \n"; },
         {A::regenerate}},
        {"error with text", [](ChatMessage& m, AnswerActionContext&) { m.status = "error"; }, {A::regenerate, A::report}},
        // A failed workflow turn has not ended as an answer: neither regenerate nor report.
        {"failed turn with text", [](ChatMessage& m, AnswerActionContext&) { m.status = "fout"; }, {}},
        {"offline chat", [](ChatMessage&, AnswerActionContext& c) { c.offlineChat = true; },
         {A::copy, A::annotate, A::regenerate, A::exportAnswer}},
        {"image answer read aloud", [](ChatMessage& m, AnswerActionContext& c) { m.type = "beeld"; c.readAloudEnabled = true; },
         {A::report}},
        {"workflow answer", [](ChatMessage& m, AnswerActionContext&) { m.editWorkflowId() = "w"; },
         {A::copy, A::exportAnswer, A::report}},
        {"basic interface with sources", [](ChatMessage& m, AnswerActionContext& c) { c.basicInterface = true; m.editInternetURLs() = {"https://x.org"}; },
         {A::sources, A::copy, A::annotate, A::regenerate, A::report}},
        {"still streaming", [](ChatMessage& m, AnswerActionContext&) { m.status = "streaming"; }, {}},
        {"long answer", [](ChatMessage& m, AnswerActionContext&) { m.response = std::string(1501, 'a'); },
         {A::scrollToStart, A::copy, A::annotate, A::regenerate, A::exportAnswer, A::report}},
    };
    for (const Case& c : cases) {
        ChatMessage message = finished();
        AnswerActionContext context = last;
        c.change(message, context);
        EXPECT_EQ(AnswerActions::available(message, context), c.expected) << c.name;
    }
}

TEST(AnswerActionsTest, LongAnswersAndEarlierVersions)
{
    std::string thirty;
    for (int i = 0; i < 30; ++i)
        thirty += "line\n\n";
    // The 30 lines have blank ones between them, which do not count: 180 characters and 30 lines
    // with text are not long, and a 31st line makes them so. Length counts by itself too: 1500
    // characters are still short, while the 1501 of the case above are long.
    EXPECT_FALSE(AnswerActions::isLongResponse(thirty));
    EXPECT_TRUE(AnswerActions::isLongResponse(thirty + "one more"));
    EXPECT_FALSE(AnswerActions::isLongResponse(std::string(1500, 'a')));

    ChatMessage message = finished("same");
    message.modelIdentifier = "m-a";
    MessageVersion sameText{"v1", "m-a", "A", "same", std::nullopt, "afgerond", {}, std::nullopt};
    MessageVersion otherModel{"v2", "m-b", "B", "same", std::nullopt, "afgerond", {}, std::nullopt};
    MessageVersion failed{"v3", "m-a", "C", "other", std::nullopt, "error", {}, std::nullopt};
    MessageVersion otherText{"v4", "m-a", "D", std::string(60, 'x') + "\n", std::nullopt, "afgerond", {}, std::chrono::system_clock::time_point{}};
    // Against the current text "same" by model m-a, v1 repeats both and is dropped. v2 has the
    // same text but another model, so it stays. v3 differs in text but ended in an error, so it
    // goes, and v4 stays for its text. Those kept stay in their order.
    message.editVersions() = {sameText, otherModel, failed, otherText};
    const auto kept = AnswerActions::earlierVersions(message);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].id, "v2");
    EXPECT_EQ(kept[1].id, "v4");
    // v2 has no time of its own, so the "14:05" passed in is left out of its title. v4 has one,
    // and a default time point counts as set. Its text of 60 letters and a line break is cut to 48
    // letters, and the ellipsis follows even a short text such as "same".
    EXPECT_EQ(AnswerActions::versionRowTitle(kept[0], "14:05"), "B — same…");
    EXPECT_EQ(AnswerActions::versionRowTitle(kept[1], "14:05"), "D · 14:05 — " + QString(48, u'x') + "…");
}

} // namespace
} // namespace Korvane

#include "Korvane/Messages/AnswerContent.h"

namespace Korvane {
namespace {

// The status comes first: "error" and "fout" show the error even when there is text, as with "Geen
// modelserver". Otherwise text gives the answer in markdown, and without text only "streaming"
// shows that it is being generated. A stopped message adds a line of its own, whose key depends on
// the stop reason and can appear with no answer above it.
TEST(AnswerContentTest, ChoosesByStatusAndKind)
{
    using Main = AnswerContent::Main;
    struct Case {
        const char* name;
        std::string status;
        std::string response;
        std::optional<std::string> stopReason;
        // When set, the response is also stored as the quiz JSON. Text that is nothing but that
        // JSON is then not shown as an answer.
        bool quizJSONEqualsResponse;
        Main main;
        bool markdown;
        std::optional<std::string> stopKey;
    };
    const Case cases[] = {
        {"error without text", "error", "", std::nullopt, false, Main::error, false, std::nullopt},
        {"failed workflow turn", "fout", "", std::nullopt, false, Main::error, false, std::nullopt},
        {"failed workflow turn with the reason", "fout", "Geen modelserver", std::nullopt, false, Main::error, false, std::nullopt},
        {"streaming without text", "streaming", "", std::nullopt, false, Main::generating, false, std::nullopt},
        {"streaming with text", "streaming", "part", std::nullopt, false, Main::answer, true, std::nullopt},
        {"unknown status without text", "bezig", "", std::nullopt, false, Main::nothing, false, std::nullopt},
        {"quiz JSON only", "afgerond", "{\"pages\":[]}", std::nullopt, true, Main::nothing, false, std::nullopt},
        {"stopped at the tool limit", "gestopt", "half", "tool_call_limit", false, Main::answer, true, "MESSAGE.GENERATION_STOPPED"},
        {"stopped", "gestopt", "", std::nullopt, false, Main::nothing, false, "MESSAGE.GENERATION_STOPPED_STATUS"},
        {"goal paused", "gestopt", "x", "goal_paused", false, Main::answer, true, "DESKTOP_PARITY_POLISH.GOAL_PAUSED_MESSAGE"},
    };
    for (const Case& c : cases) {
        ChatMessage message;
        message.status = c.status;
        message.response = c.response;
        message.editStopReason() = c.stopReason;
        if (c.quizJSONEqualsResponse)
            message.editQuizJSON() = c.response;
        const AnswerContent content = AnswerContent::of(message);
        EXPECT_EQ(content.main, c.main) << c.name;
        EXPECT_EQ(content.showsMarkdown, c.markdown) << c.name;
        // The key is read only when there is one and is copied into a string, so the comparison is
        // by text and a missing key equals nullopt.
        EXPECT_EQ(content.stopLineKey ? std::optional<std::string>(*content.stopLineKey) : std::nullopt, c.stopKey) << c.name;
    }
}

} // namespace
} // namespace Korvane

#include "Korvane/Messages/MessageReport.h"

namespace Korvane {
namespace {

// An "e" with a combining accent is one character but two UTF-16 units. The 1001 pairs, 2002
// units, are cut to 1000 pairs, 2000 units; a limit in units would keep only 500. Exactly 1000
// characters pass unchanged.
TEST(MessageReportTest, LimitsTheExplanationByCharacters)
{
    const QString accented = QString("e\u0301").repeated(1001);
    EXPECT_EQ(MessageReport::limitedDetails(accented), QString("e\u0301").repeated(1000));
    EXPECT_EQ(MessageReport::limitedDetails(QString(1000, u'a')), QString(1000, u'a'));
    using DesktopCore::AnyValue;
    // Only a map whose "success" is the boolean true confirms a report. The string "true", a map
    // without the key and a bare true do not.
    const std::pair<AnyValue, bool> replies[] = {
        {AnyValue(AnyValue::Map{{"success", AnyValue(true)}}), true},
        {AnyValue(AnyValue::Map{{"success", AnyValue(false)}}), false},
        {AnyValue(AnyValue::Map{{"success", AnyValue("true")}}), false},
        {AnyValue(AnyValue::Map{}), false},
        {AnyValue(true), false},
    };
    for (const auto& [reply, confirmed] : replies)
        EXPECT_EQ(MessageReport::isConfirmed(reply), confirmed);
}

} // namespace
} // namespace Korvane
