/*
 * Pins down the stored forms of the records a run leaves behind: status texts, timeline steps,
 * images, plans, checkpoints and approvals. Most tests write a record, compare it with literal
 * JSON or a field map, and read it back, so a renamed key or changed text shows up as a failure.
 * Reading is tolerant for some step fields and strict elsewhere, and both sides are covered. The
 * last part checks that equality and hashing agree, so that records can serve as keys in unordered
 * containers.
 */
#include "DesktopAgent/Run/RunRecords.h"
#include "support/JSONParsing.h"

#include "DesktopAgent/Tools/ToolContract.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace DesktopAgent;
using DesktopCore::JSONValue;

using TestSupport::parsedJSON;

namespace {

using Step = AgentTimelineStep;

} // namespace

TEST(RunRecordsTests, RunStatusRawTexts)
{
    // The stored text can differ from the enumerator's name, so renaming an enumerator must not
    // change what is written.
    EXPECT_EQ(rawValue(RunStatus::waitingForApproval), "wacht_op_goedkeuring");
    EXPECT_EQ(rawValue(RunStatus::afgerond), "afgerond");
    EXPECT_EQ(runStatusFromRawValue("wacht_op_goedkeuring"), RunStatus::waitingForApproval);
    // Each status must survive the trip to text and back; a new status belongs in this list too,
    // since nothing here finds it by itself.
    for (auto status : {RunStatus::initialiseren, RunStatus::streaming, RunStatus::bezig, RunStatus::afgerond,
                        RunStatus::gestopt, RunStatus::error, RunStatus::waitingForApproval})
        EXPECT_EQ(runStatusFromRawValue(rawValue(status)), status);
    // Only the stored text is read: the enumerator's name is refused, and so is the right word
    // with a capital.
    EXPECT_FALSE(runStatusFromRawValue("waitingForApproval"));
    EXPECT_FALSE(runStatusFromRawValue("Afgerond"));
}

TEST(RunRecordsTests, StepJSON)
{
    const Step plain{"tool:c1", "read_file", Step::Status::running, Step::Kind::tool, std::nullopt, std::nullopt};
    // Unset detail and filePath have no key at all, not a null.
    EXPECT_EQ(plain.toJSON(), parsedJSON(R"({"id": "tool:c1", "label": "read_file", "status": "running", "kind": "tool"})"));
    const Step full{"note-1", "Gesprek samenvatten", Step::Status::error, Step::Kind::memory, "detail", "/tmp/a.docx"};
    EXPECT_EQ(full.toJSON(), parsedJSON(R"({"id": "note-1", "label": "Gesprek samenvatten", "status": "error", "kind": "memory",
                                       "detail": "detail", "filePath": "/tmp/a.docx"})"));
    EXPECT_EQ(Step::fromJSON(full.toJSON()), full);
}

// A stored step needs a text id; older or foreign writers' steps still read, with an empty label, a
// completed status and the tool kind where theirs are missing or unknown. A present label or optional
// text must still be a text.
TEST(RunRecordsTests, StoredStepsReadTolerantlyButNeedTheirId)
{
    // An empty read means that the step must be refused as a whole.
    struct Case {
        const char* json;
        std::optional<Step> read;
    };
    const Step plain{"s1", "read_file", Step::Status::completed, Step::Kind::tool, std::nullopt, std::nullopt};
    // Expected for an empty, a missing and a null label alike, so these three cannot be told apart
    // after reading.
    const Step unlabelledNote{"s1", "", Step::Status::running, Step::Kind::note, std::nullopt, std::nullopt};
    // A value of the wrong type is treated differently per field: a number as status or a list as
    // kind falls back to the default, while a number as label or detail refuses the step. Status
    // texts are case sensitive, so "Running" counts as unknown and becomes completed. Unknown keys
    // such as "extra" are ignored.
    const std::vector<Case> cases = {
        {R"({"id": "s1", "label": "read_file", "status": "completed", "kind": "tool"})", plain},
        {R"({"id": "s1", "label": "read_file", "status": "completed", "kind": "tool", "detail": null,
             "filePath": null, "extra": 1})", plain},
        {R"({"id": "s1", "label": "", "status": "running", "kind": "note"})", unlabelledNote},
        {R"({"id": "s1", "label": "read_file"})", plain},
        {R"({"id": "s1", "label": "read_file", "status": "pending", "kind": "tool"})", plain},
        {R"({"id": "s1", "label": "read_file", "status": "completed", "kind": "step"})", plain},
        {R"({"id": "s1", "label": "read_file", "status": 3, "kind": "tool"})", plain},
        {R"({"id": "s1", "label": "read_file", "status": null, "kind": null})", plain},
        {R"({"id": "s1", "label": "read_file", "status": "Running", "kind": ["note"]})", plain},
        {R"({"id": "s1", "status": "running", "kind": "note"})", unlabelledNote},
        {R"({"id": "s1", "label": null, "status": "running", "kind": "note"})", unlabelledNote},
        {R"({"id": "s1", "label": "read_file", "status": "error", "kind": "memory", "filePath": "/tmp/a"})",
         Step{"s1", "read_file", Step::Status::error, Step::Kind::memory, std::nullopt, "/tmp/a"}},
        {R"({"label": "read_file", "status": "completed", "kind": "tool"})", std::nullopt},
        {R"({"id": 7, "label": "read_file", "status": "completed", "kind": "tool"})", std::nullopt},
        {R"({"id": "s1", "label": 7, "status": "completed", "kind": "tool"})", std::nullopt},
        {R"({"id": "s1", "label": "read_file", "status": "completed", "kind": "tool", "detail": 3})", std::nullopt},
        {R"({"id": "s1", "label": "read_file", "status": "completed", "kind": "tool", "filePath": ["a"]})",
         std::nullopt},
        {R"(["s1"])", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = Step::fromJSON(parsedJSON(c.json));
        // Comparing the optional itself also fails when nothing was read, so no separate check is
        // needed before looking at the value.
        if (c.read) EXPECT_EQ(read, *c.read) << c.json;
        else EXPECT_FALSE(read) << c.json;
    }
}

// The maps a message document stores: optional texts are left out, never written as null.
TEST(RunRecordsTests, StoredFieldMapsLeaveOutUnsetTexts)
{
    using DesktopCore::AnyValue;
    const Step step{"tool:c1", "read_file", Step::Status::running, Step::Kind::tool, std::nullopt, "/tmp/a.txt"};
    // detail is unset here and must be missing from the map, while filePath is set and present.
    EXPECT_EQ(step.firestoreFields(), AnyValue::map({{"id", "tool:c1"}, {"label", "read_file"}, {"status", "running"},
                                                     {"kind", "tool"}, {"filePath", "/tmp/a.txt"}}));
    const AgentPlan plan{"Doel", {"een"}, {}, {"risico"}, "proposed"};
    // An empty list is still written as an empty array, unlike an unset text; the JSON reader
    // refuses a plan that lacks one of its lists.
    EXPECT_EQ(plan.firestoreFields(), AnyValue::map({{"goal", "Doel"}, {"steps", AnyValue::array({"een"})},
                                                     {"successCriteria", AnyValue::array({})},
                                                     {"risks", AnyValue::array({"risico"})}, {"status", "proposed"}}));
    // inputCheckpointId is never assigned, so the expected map has no entry for it.
    CheckpointMetadata checkpoint;
    checkpoint.threadId = "t";
    checkpoint.outputCheckpointId = "out";
    checkpoint.runId = "r";
    checkpoint.modelIdentifier = "m";
    checkpoint.agentRuntime = "deep-agent";
    checkpoint.status = "completed";
    EXPECT_EQ(checkpoint.firestoreFields(),
              AnyValue::map({{"threadId", "t"}, {"outputCheckpointId", "out"}, {"runId", "r"}, {"modelIdentifier", "m"},
                             {"agentRuntime", "deep-agent"}, {"status", "completed"}}));
}

TEST(RunRecordsTests, ToolDetailPreview)
{
    struct Case {
        const char* name;
        const char* tool;
        JSONValue arguments;
        std::optional<std::string> preview;
    };
    const std::string eighty(80, 'q');
    // Forty accented letters of two bytes each: 40 characters but 80 bytes, which separates a
    // limit in characters from one in bytes.
    std::string accents;
    for (int i = 0; i < 40; ++i) accents += "\xC3\xA9";
    // Each tool has its own argument to show, and paths are treated per tool: read_file shows only
    // the last component, ls the whole path. Runs of white space fold to one space and the ends
    // are trimmed; if nothing is left there is no preview. The ellipsis counts towards the limit
    // of 80, so 81 characters become 79 and the ellipsis.
    const std::vector<Case> cases = {
        {"file name of an absolute path", "read_file", JSONValue::object({{"file_path", "/Users/me/My  Report.docx"}}), "My Report.docx"},
        {"path ending in a slash", "read_file", JSONValue::object({{"file_path", "/a/dir/"}}), "dir"},
        {"single slash stays", "render_local_document", JSONValue::object({{"path", "/"}}), "/"},
        {"ls shows the whole path", "ls", JSONValue::object({{"path", "/a/b"}}), "/a/b"},
        {"pattern folded to one line", "grep", JSONValue::object({{"pattern", "  foo\n bar\t"}}), "foo bar"},
        {"pattern of white space only", "grep", JSONValue::object({{"pattern", " \n\t\xE2\x80\x83"}}), std::nullopt},
        {"exactly 80 characters", "search_documents", JSONValue::object({{"query", eighty}}), eighty},
        {"81 characters", "search_documents", JSONValue::object({{"query", eighty + "z"}}), std::string(79, 'q') + "\u2026"},
        // 80 characters of 120 bytes fit whole.
        {"characters, not bytes", "task", JSONValue::object({{"description", std::string(40, 'a') + accents}}),
         std::string(40, 'a') + accents},
        {"tool not in the table", "write_file", JSONValue::object({{"path", "/a"}}), std::nullopt},
        {"argument not a string", "ls", JSONValue::object({{"path", 3}}), std::nullopt},
        {"arguments no object", "glob", JSONValue("*.txt"), std::nullopt},
        {"argument missing", "glob", JSONValue::object({}), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Step::toolDetail(c.tool, c.arguments), c.preview) << c.name;
    // The overload for a whole tool call must give the same preview as passing its name and
    // arguments.
    EXPECT_EQ(Step::toolDetail(ToolCall{"c", "glob", JSONValue::object({{"pattern", "*.md"}})}), "*.md");
}

TEST(RunRecordsTests, RecordsJSON)
{
    const GeneratedImage image{"QUJD", "image/png", "a.png"};
    EXPECT_EQ(image.toJSON(), parsedJSON(R"({"base64": "QUJD", "mimeType": "image/png", "fileName": "a.png"})"));
    EXPECT_EQ(GeneratedImage::fromJSON(image.toJSON()), image);
    // A missing fileName refuses the image; no name is made up for it.
    EXPECT_FALSE(GeneratedImage::fromJSON(parsedJSON(R"({"base64": "QUJD", "mimeType": "image/png"})")));

    const AgentPlan plan{"Ship it", {"build", "test"}, {"green"}, {}, "proposed"};
    EXPECT_EQ(plan.toJSON(), parsedJSON(R"({"goal": "Ship it", "steps": ["build", "test"], "successCriteria": ["green"], "risks": [],
                                       "status": "proposed"})"));
    EXPECT_EQ(AgentPlan::fromJSON(plan.toJSON()), plan);
    // The risks key is missing here. An empty list would be accepted, as the plan above shows, but
    // an absent one is not.
    EXPECT_FALSE(AgentPlan::fromJSON(parsedJSON(R"({"goal": "g", "steps": [], "successCriteria": [], "status": "proposed"})")));
    // One entry that is not a text refuses the whole plan instead of being skipped.
    EXPECT_FALSE(AgentPlan::fromJSON(parsedJSON(R"({"goal": "g", "steps": [1], "successCriteria": [], "risks": [], "status": "p"})")));

    // The second and third values are the input and output checkpoint ids, both optional texts, so
    // swapping them still compiles; the expected JSON shows which one is set.
    const CheckpointMetadata metadata{"thread", std::nullopt, "out", "run", "model", "deep-agent", "bezig"};
    EXPECT_EQ(metadata.toJSON(), parsedJSON(R"({"threadId": "thread", "outputCheckpointId": "out", "runId": "run",
                                           "modelIdentifier": "model", "agentRuntime": "deep-agent", "status": "bezig"})"));
    EXPECT_EQ(CheckpointMetadata::fromJSON(metadata.toJSON()), metadata);
    // One id is null and the other absent, and both read as unset.
    const auto withoutIds = CheckpointMetadata::fromJSON(
        parsedJSON(R"({"threadId": "t", "runId": "r", "modelIdentifier": "m", "agentRuntime": "deep-agent", "status": "afgerond",
                  "inputCheckpointId": null})"));
    ASSERT_TRUE(withoutIds);
    EXPECT_FALSE(withoutIds->inputCheckpointId || withoutIds->outputCheckpointId);
    // Only the checkpoint ids are optional: without a runId nothing is read.
    EXPECT_FALSE(CheckpointMetadata::fromJSON(
        parsedJSON(R"({"threadId": "t", "modelIdentifier": "m", "agentRuntime": "deep-agent", "status": "afgerond"})")));

    const RecursionApproval approval{"cp", 400, 400, 1};
    EXPECT_EQ(approval.toJSON(), parsedJSON(R"({"checkpointId": "cp", "completedSteps": 400, "additionalSteps": 400, "approvalCount": 1})"));
    EXPECT_EQ(RecursionApproval::fromJSON(approval.toJSON()), approval);
    // A fractional count is refused, not rounded: 1.5 steps gives no approval.
    EXPECT_FALSE(RecursionApproval::fromJSON(parsedJSON(R"({"checkpointId": "cp", "completedSteps": 1.5, "additionalSteps": 400,
                                                       "approvalCount": 1})")));
    EXPECT_FALSE(RecursionApproval::fromJSON(parsedJSON(R"({"checkpointId": "cp", "completedSteps": 1, "additionalSteps": 400})")));
}

namespace DesktopAgent {
namespace {

// Equal records hash alike and any field tells records apart, so they can key sets and maps.
template <class T> void expectHashFollowsEquality(const T& base, const std::vector<T>& variants)
{
    // T is deduced from base alone, which lets callers pass the variants as a braced list.
    const std::hash<T> hash;
    // Hashing a fresh copy shows that the hash depends on the contents and not on the object's
    // address.
    EXPECT_EQ(hash(base), hash(T(base)));
    std::unordered_set<T> set{base};
    EXPECT_TRUE(set.contains(T(base)));
    for (const T& variant : variants) {
        // Stricter than a set needs, since unequal values may share a hash. It catches a field
        // left out of the hash, which the set lookup below would not reveal because equality still
        // tells the records apart.
        EXPECT_NE(hash(variant), hash(base));
        EXPECT_FALSE(set.contains(variant));
    }
}

TEST(RunRecordsTests, RecordsAreHashable)
{
    const AgentTimelineStep step{"tool:1", "Lezen", AgentTimelineStep::Status::running, AgentTimelineStep::Kind::tool,
                                 std::nullopt, std::nullopt};
    // Copies the base step and applies one change, so each variant differs in a single field.
    auto stepWith = [&](auto change) {
        AgentTimelineStep changed = step;
        change(changed);
        return changed;
    };
    // The second variant sets detail to an empty text where the base has none: unset and empty
    // must stay different.
    expectHashFollowsEquality(step, {stepWith([](auto& s) { s.status = AgentTimelineStep::Status::completed; }),
                                     stepWith([](auto& s) { s.detail = ""; }),
                                     stepWith([](auto& s) { s.filePath = "a.txt"; })});
    expectHashFollowsEquality(GeneratedImage{"AAAA", "image/png", "a.png"},
                              {GeneratedImage{"AAAA", "image/jpeg", "a.png"}});
    // Both variants hold the same letters in the same order, divided differently: "a", "b" against
    // "ab", and "b" moved from the steps to the success criteria. A hash over the joined texts
    // alone would not tell them apart.
    expectHashFollowsEquality(AgentPlan{"doel", {"a", "b"}, {}, {}, "proposed"},
                              {AgentPlan{"doel", {"ab"}, {}, {}, "proposed"}, AgentPlan{"doel", {"a"}, {"b"}, {}, "proposed"}});
    // The same id moves from output to input, so the hash must also reflect which of the two
    // optional fields is set.
    expectHashFollowsEquality(CheckpointMetadata{"t", std::nullopt, "c", "r", "m", "deep-agent", "voltooid"},
                              {CheckpointMetadata{"t", "c", std::nullopt, "r", "m", "deep-agent", "voltooid"}});
    expectHashFollowsEquality(RecursionApproval{"c", 25, 25, 1}, {RecursionApproval{"c", 25, 25, 2}});
    // The difference lies inside the nested JSON schema, so the hash has to reach into its values
    // and not stop at the name and description.
    expectHashFollowsEquality(ToolDefinition{"ls", "List", DesktopCore::JSONValue::object({{"type", "object"}})},
                              {ToolDefinition{"ls", "List", DesktopCore::JSONValue::object({{"type", "array"}})}});
}

} // namespace
} // namespace DesktopAgent
