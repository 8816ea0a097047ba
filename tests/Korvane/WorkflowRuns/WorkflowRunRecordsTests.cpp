// How a run's chat document and its messages are read: the run statuses and what they show, the
// produced files, the offered choices, readable step names, the bounded output text and the
// records of a step's trace.

#include "Korvane/ChatData/ChatMessage.h"
#include "Korvane/ChatData/NativeChatMessage.h"
#include "Korvane/WorkflowRuns/WorkflowRunRecords.h"

#include "DesktopCore/JSONValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

// Takes valid JSON only: the parse result is dereferenced without a check, so a typing error in a
// test's literal is not reported as a failed expectation.
AnyValue parsed(std::string_view json)
{
    return JSONValue::parse(json)->anyValue();
}

TEST(WorkflowRunRecords, StatusDecidesWhetherThereIsARunWhatItWaitsForAndItsTitle)
{
    struct Case {
        const char* map;
        std::optional<bool> waiting; // none: no run
        const char* key;
    };
    // Statuses match exactly and with their case, so complete and Completed give no run. Only
    // starting, resuming and running wait, and a completion callback of boolean false turns that
    // off; the text "no" or a list in place of the callbacks map changes nothing.
    const std::vector<Case> cases{
        {R"({})", std::nullopt, ""},
        {R"({"status": 3})", std::nullopt, ""},
        {R"({"status": "complete"})", std::nullopt, ""},
        {R"({"status": "Completed"})", std::nullopt, ""},
        {R"({"status": "completed"})", false, "ADMIN.SCHOOL_DOCUMENT.COMPLETED"},
        {R"({"status": "failed"})", false, "ADMIN.SCHOOL_DOCUMENT.FAILED"},
        {R"({"status": "rejected"})", false, "ADMIN.SCHOOL_DOCUMENT.REJECTED"},
        {R"({"status": "started"})", false, "ADMIN.SCHOOL_DOCUMENT.STARTED"},
        {R"({"status": "unknown"})", false, "NATIVE.N8N.START_UNCONFIRMED"},
        {R"({"status": "waiting_for_approval"})", false, "ADMIN.SCHOOL_DOCUMENT.APPROVAL_REQUIRED"},
        {R"({"status": "starting"})", true, "ADMIN.SCHOOL_DOCUMENT.PROGRESS"},
        {R"({"status": "resuming"})", true, "ADMIN.SCHOOL_DOCUMENT.PROGRESS"},
        {R"({"status": "running"})", true, "ADMIN.SCHOOL_DOCUMENT.PROGRESS"},
        {R"({"status": "running", "callbacks": {"completion": false}})", false, "ADMIN.SCHOOL_DOCUMENT.PROGRESS"},
        {R"({"status": "running", "callbacks": {"completion": true}})", true, "ADMIN.SCHOOL_DOCUMENT.PROGRESS"},
        {R"({"status": "running", "callbacks": {"completion": "no"}})", true, "ADMIN.SCHOOL_DOCUMENT.PROGRESS"},
        {R"({"status": "running", "callbacks": [false]})", true, "ADMIN.SCHOOL_DOCUMENT.PROGRESS"},
    };
    for (const auto& c : cases) {
        const auto run = NativeN8nRun::decode(parsed(c.map));
        // Has to stop the test on a mismatch: below, both the run and the expected waiting value
        // are dereferenced, which needs them to be present together.
        ASSERT_EQ(run.has_value(), c.waiting.has_value()) << c.map;
        if (!run) continue;
        EXPECT_EQ(run->waiting, *c.waiting) << c.map;
        EXPECT_EQ(run->statusKey(), c.key) << c.map;
    }
}

TEST(WorkflowRunRecords, StepLabelWinsOverTheStepIdentifierEvenWhenEmpty)
{
    struct Case {
        const char* map;
        const char* step;
    };
    // The type of currentStepLabel decides, not its content. A text label is used as it stands,
    // even when empty; the number 4 is no label, so currentStep is used and made readable. With
    // neither field the step is empty.
    const std::vector<Case> cases{
        {R"({"status": "running", "currentStepLabel": "", "currentStep": "review_draft"})", ""},
        {R"({"status": "running", "currentStepLabel": "Nakijken", "currentStep": "x"})", "Nakijken"},
        {R"({"status": "running", "currentStepLabel": 4, "currentStep": "review_draft"})", "Review draft"},
        {R"({"status": "running"})", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(NativeN8nRun::decode(parsed(c.map))->step, c.step) << c.map;
}

TEST(WorkflowRunRecords, HumanizedIdentifiers)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // Each run of underscores, hyphens or whitespace becomes one space, a lowercase letter
    // followed by a capital is split, the ends are trimmed and the first letter is capitalised,
    // also outside ASCII. An input with nothing but separators comes back unchanged rather than
    // empty, and ABC has no lowercase letter to split after.
    const std::vector<Case> cases{
        {"review_draft", "Review draft"},
        {"review--draft__now", "Review draft now"},
        {"reviewDraftNow", "Review Draft Now"},
        {"_leading-and-trailing_", "Leading and trailing"},
        {"already Spaced\tand\nwrapped", "Already Spaced and wrapped"},
        {"   ", "   "},
        {"", ""},
        {"___", "___"},
        {"éénStap", "Één Stap"},
        {"stapÉén", "StapÉén"}, // only an ASCII letter pair splits
        {"ABC", "ABC"},
    };
    for (const auto& c : cases) EXPECT_EQ(humanizedIdentifier(c.in), c.out) << c.in;
}

TEST(WorkflowRunRecords, OutputFilesNeedASegmentIdAndATextName)
{
    // The two lengths sit on either side of the limit: an id of 128 characters is accepted, one of
    // 129 is not.
    const std::string long128(128, 'a');
    const std::string long129(129, 'a');
    // The raw string is closed and reopened around the two long ids to splice them in. Each entry
    // is judged by itself here: a dot or slash in the id, a missing name or a numeric id drops
    // that entry and leaves the others.
    const auto run = NativeN8nRun::decode(parsed(R"({"status": "completed", "output": {"files": [
        {"id": "ok-1", "name": "verslag.md"},
        {"id": "has.dot", "name": "x"},
        {"id": "has/slash", "name": "x"},
        {"id": ")" + long129 + R"(", "name": "x"},
        {"id": ")" + long128 + R"(", "name": ""},
        {"id": "no-name"},
        {"id": 7, "name": "x"}
    ]}})"));
    ASSERT_TRUE(run.has_value());
    // The survivors keep their order, and an empty name is still a text name, so the entry with
    // the long id stays.
    const std::vector<NativeN8nRun::Output> expected{{"ok-1", "verslag.md"}, {long128, ""}};
    EXPECT_EQ(run->outputs, expected);
    EXPECT_FALSE(run->details.empty());

    // An empty output map counts as no output, so the details stay empty instead of showing a pair
    // of braces.
    const auto empty = NativeN8nRun::decode(parsed(R"({"status": "completed", "output": {}})"));
    EXPECT_TRUE(empty->details.empty());
    EXPECT_TRUE(empty->outputs.empty());
    const auto wrongKind = NativeN8nRun::decode(parsed(R"({"status": "completed", "output": "klaar"})"));
    EXPECT_TRUE(wrongKind->details.empty());
    // Unlike a map with a bad id, which is dropped alone, one element that is not a map voids the
    // whole list: the valid entry a is lost too.
    const auto mixed = NativeN8nRun::decode(parsed(R"({"status": "completed", "output": {"files": [{"id": "a", "name": "b"}, 1]}})"));
    EXPECT_TRUE(mixed->outputs.empty()) << "a list that is not all maps is no file list";
    // An output without files still has its details, written as JSON with the keys in sorted
    // order.
    const auto noFiles = NativeN8nRun::decode(parsed(R"({"status": "completed", "output": {"b": 1, "a": true}})"));
    EXPECT_EQ(noFiles->details, R"({"a":true,"b":1})");
    EXPECT_TRUE(noFiles->outputs.empty());
}

TEST(WorkflowRunRecords, DetailTextOverTheUnitLimitKeepsItsFirstCharacters)
{
    // A JSON string of n characters is n + 2 units long with its quotes.
    const auto ofLength = [](std::size_t units) { return AnyValue(std::string(units - 2, 'x')); };
    // The limit is inclusive: 8190 letters and two quotes make 8192 units, and the text comes back
    // whole.
    EXPECT_EQ(jsonDetailText(ofLength(8192)), "\"" + std::string(8190, 'x') + "\"");
    // A cut text is no longer valid JSON by itself, so it is wrapped as a JSON string of its own.
    // Parsing that gives back the shortened text.
    const auto cut = JSONValue::parse(jsonDetailText(ofLength(8193)));
    ASSERT_TRUE(cut.has_value());
    ASSERT_TRUE(cut->stringValue());
    // What is kept is 8192 characters of the JSON text: the opening quote and 8191 letters. The
    // closing quote falls off and the ellipsis comes on top of the count.
    EXPECT_EQ(*cut->stringValue(), "\"" + std::string(8191, 'x') + "\u2026");

    // The limit counts UTF-16 units, the cut whole characters: an emoji is two units but one
    // character, and so is a letter followed by its accent.
    const auto times = [](std::size_t count, std::string_view unit) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out += unit;
        return out;
    };
    const std::string smiley = "\U0001F600", accented = "e\u0301";
    struct Case {
        std::string text;
        std::string shown; // before the ellipsis
    };
    // First case: 8190 letters, an emoji and two quotes are 8194 units, and the first 8192
    // characters end with the whole emoji. Second: 9000 accented letters are cut after the quote
    // and 8191 of them, accents included. Third: 4100 emoji make 8202 units but only 4102
    // characters, so nothing is cut off, yet the ellipsis is still added.
    for (const auto& [text, shown] : {
             Case{std::string(8190, 'x') + smiley, "\"" + std::string(8190, 'x') + smiley},
             Case{times(9000, accented), "\"" + times(8191, accented)},
             Case{times(4100, smiley), "\"" + times(4100, smiley) + "\""},
         }) {
        const auto bounded = JSONValue::parse(jsonDetailText(AnyValue(text)));
        ASSERT_TRUE(bounded.has_value());
        ASSERT_TRUE(bounded->stringValue());
        EXPECT_EQ(*bounded->stringValue(), shown + "\u2026") << shown.size();
    }

    // A missing value reads as JSON null, not as an empty text.
    EXPECT_EQ(jsonDetailText(std::nullopt), "null");
    EXPECT_EQ(jsonDetailText(AnyValue(true)), "true");
}

// A step's trace: its memory, tools and branches are text records, equal only when every field
// is, and a step's lists compare element by element in order.
TEST(WorkflowRunRecords, TraceRecordsCompareEveryFieldAndTheirListsInOrder)
{
    NativeWorkflowStep step;
    step.id = "s1";
    step.label = "Beoordelen";
    step.message = "Klaar";
    step.thoughts = "Eerst de rubric";
    step.question = "Akkoord?";
    step.context = "Hoofdstuk 4";
    step.choices = {{"ja", "Ja"}, {"nee", "Nee"}};
    // valueJSON holds JSON text, so the string 2B carries its own quotes while the number 7.5 has
    // none.
    step.memory = {{"m1", "cijfer", "7.5"}, {"m2", "klas", R"("2B")"}};
    step.tools = {{"t1", "zoek", R"({"q":"rubric"})", "3 treffers"}};
    // chosen is text as well, "true" or "false", not a boolean. The lists that are swapped below
    // have two different elements, since swapping equal ones would change nothing.
    step.branches = {{"b1", "Voldoende", "cijfer >= 5.5", "true", "7.5"}, {"b2", "Onvoldoende", "cijfer < 5.5", "false", ""}};
    const NativeWorkflowStep copy = step;
    EXPECT_EQ(copy, step);
    struct Case {
        const char* field;
        std::function<void(NativeWorkflowStep&)> change;
    };
    // Each case changes one field or one order, so a field left out of the comparison fails under
    // its own name.
    for (const auto& [field, change] : std::vector<Case>{
             {"label", [](auto& s) { s.label.clear(); }},
             {"context", [](auto& s) { s.context += "."; }},
             {"choices order", [](auto& s) { std::swap(s.choices[0], s.choices[1]); }},
             {"memory id", [](auto& s) { s.memory[0].id = "m3"; }},
             {"memory key", [](auto& s) { s.memory[0].key = "punt"; }},
             {"memory valueJSON", [](auto& s) { s.memory[1].valueJSON = "\"2C\""; }},
             {"memory order", [](auto& s) { std::swap(s.memory[0], s.memory[1]); }},
             {"tool id", [](auto& s) { s.tools[0].id = "t2"; }},
             {"tool name", [](auto& s) { s.tools[0].name = "lees"; }},
             {"tool args", [](auto& s) { s.tools[0].args = "{}"; }},
             {"tool result", [](auto& s) { s.tools[0].result.clear(); }},
             {"branch id", [](auto& s) { s.branches[1].id = "b3"; }},
             {"branch label", [](auto& s) { s.branches[0].label = "Goed"; }},
             {"branch condition", [](auto& s) { s.branches[0].condition = "cijfer > 5.5"; }},
             {"branch chosen", [](auto& s) { s.branches[1].chosen = "true"; }},
             {"branch reason", [](auto& s) { s.branches[1].reason = "4.0"; }},
             {"branch order", [](auto& s) { std::swap(s.branches[0], s.branches[1]); }},
         }) {
        // A fresh copy for each case; with changes piling up, an earlier difference would hide a
        // field that is not compared.
        NativeWorkflowStep changed = step;
        change(changed);
        EXPECT_NE(changed, step) << field;
    }
}

TEST(WorkflowRunRecords, RecoveryOnlyForARunThatNeverReachedTheService)
{
    struct Case {
        const char* workflow;
        const char* dispatch;
        const char* status;
        bool recover;
    };
    // All three conditions must hold: a usable workflow id, which rules out the dot in wf.1 and
    // the empty id; a dispatch state of prepared or sending; and a status such as starting or
    // running. A run that waits for approval or is completed stays as it is, even when the
    // dispatch state alone would allow recovery.
    const std::vector<Case> cases{
        {"wf-1", "prepared", "starting", true},   {"wf-1", "sending", "running", true},
        {"wf-1", "prepared", "waiting_for_approval", false}, {"wf-1", "sent", "running", false},
        {"wf.1", "sending", "running", false},    {"", "prepared", "starting", false},
        {"wf-1", "", "starting", false},          {"wf-1", "sending", "completed", false},
    };
    for (const auto& c : cases) {
        // The fields are set directly instead of decoded, so a failure here points to canRecover
        // and not to the reading of the document.
        NativeN8nRun run;
        run.workflowID = c.workflow;
        run.dispatchState = c.dispatch;
        run.status = c.status;
        EXPECT_EQ(run.canRecover(), c.recover) << c.workflow << " " << c.dispatch << " " << c.status;
    }
}

TEST(WorkflowRunRecords, ChoicesKeepTheirOrderAndDropUnusableOnesInEveryReader)
{
    // A choice needs a value without spaces and a label that is not empty. The second, third and
    // fifth entries fail on one of these and are skipped; the first and fourth stay in document
    // order.
    const auto message = parsed(R"({"n8nApprovalChoices": [
        {"value": "approve", "label": "Goedkeuren"},
        {"value": "with space", "label": "x"},
        {"value": "empty-label", "label": ""},
        {"value": "reject", "label": "Afwijzen"},
        {"label": "no value"}
    ]})");
    const std::vector<NativeWorkflowChoice> expected{{"approve", "Goedkeuren"}, {"reject", "Afwijzen"}};
    EXPECT_EQ(NativeWorkflowChoice::decodeList(message), expected);
    // The message reader must give the same list as decodeList, or a choice on offer could differ
    // with the way the document was read.
    EXPECT_EQ(ChatMessage::fromDocument("m1", *message.mapValue()).n8nChoices(), expected);
    // A single map in place of the list is not taken as one choice, although its value and label
    // would be usable.
    EXPECT_TRUE(NativeWorkflowChoice::decodeList(parsed(R"({"n8nApprovalChoices": {"value": "a", "label": "b"}})")).empty());
}

} // namespace
} // namespace Korvane
