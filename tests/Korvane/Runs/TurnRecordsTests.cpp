/*
 * Checks the records a new turn stores and the request a workflow run sends. TurnRecords makes a
 * job from a submission, after allowed has dropped what the user may not upload, and turns that
 * job into a message document and a chat document. WorkflowRuns keeps the workflow bound to each
 * chat, picks the one a turn runs with and builds its request from the same job. Several optional
 * parts are left out altogether when a turn lacks them, so the tests look for absent keys as well
 * as for values.
 */
#include "Korvane/Runs/TurnRecords.h"
#include "Korvane/Runs/WorkflowRuns.h"

#include "DesktopCore/JSONValue.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

// Gives the value as JSON text, so expected strings carry their quotes and a number or a list is
// compared in the same way. An absent key gives nullopt, which a stored null does not.
std::optional<std::string> field(const AnyValue::Map& fields, const std::string& key)
{
    const auto found = fields.find(key);
    if (found == fields.end()) return std::nullopt;
    return DesktopCore::JSONValue::fromAny(found->second).jsonString();
}

// The two lists have different effects: fileNames only names the files, while a filled
// repeatDocuments makes the turn a repeater.
ComposerSubmission submission(std::string text, std::vector<std::string> fileNames = {},
                              std::vector<std::string> repeated = {})
{
    ComposerSubmission made{.text = std::move(text), .fileNames = std::move(fileNames)};
    made.repeatDocuments = std::move(repeated);
    return made;
}

// A workflow step's answer.
ComposerSubmission answer()
{
    auto made = submission("Ja");
    made.workflowResume = AnyValue::Map{{"stap", "s1"}};
    return made;
}

// A turn in chat c1 with a fixed model and no folder. Each call makes a new message id, even for
// an equal submission, so a test that needs the id has to keep the job it got.
TurnRecords::Job turn(ComposerSubmission submission)
{
    return TurnRecords::job("c1", false, std::move(submission), {"gpt", "GPT", "openai"}, std::nullopt);
}

TEST(TurnRecords, AMessageDocumentSaysWhatKindOfTurnItIs)
{
    // The context gives the assistant, the system prompt and, where bound, the workflow with its
    // version. A repeater starts with an empty list as its response, a plain turn with an empty
    // string. The last two rows use the same submission: its resume data is written only when the
    // context names a workflow.
    const struct {
        const char* what;
        ComposerSubmission submission;
        TurnRecords::MessageContext context;
        std::string key;
        std::optional<std::string> expected;
    } cases[] = {
        {"a plain turn", submission("Vraag"), {"", "Wees kort"}, "type", R"("tekst")"},
        {"a plain turn's answer is text", submission("Vraag"), {"", ""}, "response", R"("")"},
        {"the system prompt it ran under", submission("Vraag"), {"", "Wees kort"}, "systeemPrompt", R"("Wees kort")"},
        {"the assistant it ran for", submission("Vraag"), {"a1", ""}, "assistentId", R"("a1")"},
        {"repeated documents make a repeater", submission("Vat samen", {}, {"a.pdf", "b.pdf"}), {"", ""}, "type",
         R"("herhaler")"},
        {"a repeater answers per document", submission("Vat samen", {}, {"a.pdf"}), {"", ""}, "response", "[]"},
        {"a repeater names its documents", submission("Vat samen", {}, {"a.pdf"}), {"", ""}, "herhalingsDocumenten",
         R"(["a.pdf"])"},
        {"no files, no file names", submission("Vraag"), {"", ""}, "bestandsNamen", std::nullopt},
        {"file names", submission("Vraag", {"les.pdf"}), {"", ""}, "bestandsNamen", R"(["les.pdf"])"},
        {"a bound workflow", submission("Vraag"), {"", "", "wf1", 3}, "workflowVersion", "3"},
        {"a workflow answer goes with the bound workflow", answer(), {"", "", "wf1"}, "workflowResume",
         R"({"stap":"s1"})"},
        {"a workflow answer without a bound workflow is not written", answer(), {"", ""}, "workflowResume",
         std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(field(TurnRecords::messageDocument(turn(c.submission), c.context), c.key), c.expected) << c.what;
}

TEST(TurnRecords, ANewChatRecordKeepsItsFolderAndOnlyARealSchool)
{
    auto job = turn(submission("Vraag"));
    // The school is passed as an empty string and not as nullopt: a value is there, but it must
    // still count as no school and leave the key out.
    auto chat = TurnRecords::chatDocument(job, "Nieuwe chat", "Wees kort", std::string());
    EXPECT_EQ(field(chat, "workingDirectory"), std::nullopt);
    EXPECT_EQ(field(chat, "schoolId"), std::nullopt) << "an empty school is no school";
    EXPECT_EQ(field(chat, "heeftTitel"), "false") << "named by its first answer";
    job.folder = "/home/u/werk";
    chat = TurnRecords::chatDocument(job, "Nieuwe chat", "Wees kort", "s1");
    EXPECT_EQ(field(chat, "workingDirectory"), R"("/home/u/werk")");
    EXPECT_EQ(field(chat, "schoolId"), R"("s1")");
}

TEST(TurnRecords, WithoutUploadPermissionATurnKeepsOnlyItsText)
{
    // Fills every list that the closed case checks, so one that allowed forgets to clear is
    // noticed.
    auto full = submission("Vergelijk", {"a.pdf"}, {"b.pdf"});
    full.attachments = AnyValue::Array{AnyValue::Map{{"fileName", "a.pdf"}}};
    full.images.push_back({"foto.png", "data:image/png;base64,AA=="});
    const auto closed = TurnRecords::allowed(full, false);
    EXPECT_EQ(closed.text, "Vergelijk");
    EXPECT_TRUE(closed.attachments.empty());
    EXPECT_TRUE(closed.fileNames.empty());
    EXPECT_TRUE(closed.repeatDocuments.empty());
    EXPECT_TRUE(closed.images.empty());
    const auto open = TurnRecords::allowed(full, true);
    EXPECT_EQ(open.fileNames, full.fileNames);
    EXPECT_EQ(open.images.size(), 1u);

    const auto job = turn(full);
    EXPECT_EQ(job.prompt, ChatRunCoordinator::perDocumentPrompt(full)) << "the prompt covers the repeated documents";
    EXPECT_NE(job.messageId, turn(full).messageId) << "every turn is a new message";
}

TEST(WorkflowRuns, ABoundWorkflowRunsOnlyForACloudChat)
{
    WorkflowRuns workflows;
    workflows.bind("c1", {"bound", 2});
    // The item brings a workflow of its own. For c1 the bound one goes before it; c2 has nothing
    // bound and falls back to it.
    const ChatRunCoordinator::AssistantContext item{.assistentId = "a1", .workflowId = "item", .workflowVersion = 5};
    // The local row passes no assistant, so it shows only that the binding is skipped there, not
    // what a local chat would do with a library item's workflow.
    const struct {
        const char* what;
        std::string chatId;
        bool offline;
        std::optional<ChatRunCoordinator::AssistantContext> assistant;
        std::optional<std::string> expected;
    } cases[] = {
        {"the bound one", "c1", false, item, "bound"},
        {"a local chat never runs the bound one", "c1", true, std::nullopt, std::nullopt},
        {"the library item's", "c2", false, item, "item"},
        {"a plain chat runs none", "c2", false, ChatRunCoordinator::AssistantContext{.assistentId = "a2"}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto workflow = workflows.forTurn(c.chatId, c.offline, c.assistant);
        EXPECT_EQ(workflow ? std::optional(workflow->id) : std::nullopt, c.expected) << c.what;
    }
    // The version travels with the id: 5 belongs to the item, while the one bound to c1 has
    // version 2.
    EXPECT_EQ(workflows.forTurn("c2", false, item)->version, 5);

    // A chat whose workflow id became empty runs none of its own any more.
    workflows.bind("c1", {"", std::nullopt});
    // bound gives null and not a workflow with an empty id, and the item's workflow, outranked
    // until now, is used for c1.
    EXPECT_EQ(workflows.bound("c1"), nullptr);
    EXPECT_EQ(workflows.forTurn("c1", false, item)->id, "item");
}

TEST(WorkflowRuns, ARequestCarriesOnlyWhatTheTurnHas)
{
    const auto plain = turn(submission("Vraag"));
    // This turn has no version, no resume data and an empty school, so it shows which keys are
    // left out. "es" is replaced by "nl"; the request further down uses "en".
    auto request = WorkflowRuns::request(plain, {"wf1", std::nullopt}, "es", "t1", std::string());
    EXPECT_EQ(field(request, "language"), R"("nl")") << "a language the backend does not know is asked in Dutch";
    EXPECT_EQ(field(request, "persistNativeChat"), "true");
    for (const char* key : {"workflowVersion", "resume", "textAnnotations", "schoolId"})
        EXPECT_EQ(field(request, key), std::nullopt) << key;

    const auto answered = turn(answer());
    request = WorkflowRuns::request(answered, {"wf1", 4}, "en", "t1", "s1");
    EXPECT_EQ(field(request, "workflowVersion"), "4");
    EXPECT_EQ(field(request, "resume"), R"({"stap":"s1"})");
    EXPECT_EQ(field(request, "schoolId"), R"("s1")");
    // The id is made anew for each job, so the expected text is built from the job itself, with
    // the quotes JSON puts around a string.
    EXPECT_EQ(field(request, "chatberichtId"), "\"" + answered.messageId + "\"");
}

} // namespace
} // namespace Korvane
