// A prompt typed in the signed-in window runs and its answer streams into the open chat: signed in
// against korvane-backend with the demo user, the model behind "generateAIResponse" a fake Ollama
// server, the window grabbed to a picture under the offscreen platform.

#include "Korvane/Assistants/AssistantChatContext.h"
#include "Korvane/Browser/DesktopAgentHost.h"
#include "Korvane/Chat/ChatScreen.h"
#include "Korvane/Chat/ChatTimelineView.h"
#include "Korvane/Chat/MessageView.h"
#include "Korvane/Chat/RecoveryCard.h"
#include "Korvane/Chat/RunProgressLine.h"
#include "Korvane/Chat/StartView.h"
#include "Korvane/Chat/TimelineModel.h"
#include "Korvane/Chat/TimelineRow.h"
#include "Korvane/ChatData/ChatMessagesStore.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Composer/CloudFileRecord.h"
#include "Korvane/Composer/ComposerPanel.h"
#include "Korvane/Composer/ComposerTextView.h"
#include "Korvane/Workspace/FollowUpQueue.h"
#include "Korvane/Composer/FollowUpQueueView.h"
#include "Korvane/Composer/GoalRow.h"
#include "Korvane/Composer/ImageFileReader.h"
#include "Korvane/Composer/ModelPicker.h"
#include "Korvane/Composer/PromptCacheApproved.h"
#include "Korvane/Workspace/PromptCacheConsent.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Import/ElectronImportSheet.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Inspector/InspectorColumn.h"
#include "Korvane/Inspector/WorkspaceToolbar.h"
#include "Korvane/Review/ChangesModel.h"
#include "Korvane/Review/ChangesPanelHost.h"
#include "Korvane/Review/CommandApprovalCard.h"
#include "Korvane/Runs/ChatRunCoordinator.h"
#include "Korvane/Runs/RunDecisions.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Settings/SettingsModel.h"
#include "Korvane/Window/CoordinatorRunControl.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Widgets/NoticeBanner.h"
#include "Korvane/Window/WindowChatRuns.h"
#include "Korvane/Window/WindowInspector.h"
#include "Korvane/Workspace/ModelCatalog.h"
#include "Korvane/Workspace/ModelChoice.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "AgentToolbox/AgentToolbox.h"
#include "CloudBackend/Local/LocalBackend.h"
#include "DesktopAgent/Approvals/ApprovalCenter.h"
#include "DesktopAgent/Goals/ChatGoals.h"
#include "DesktopAgent/Store/OfflineChats.h"
#include "DesktopAgent/Store/ThreadStore.h"
#include "DesktopAgent/Ollama/OllamaChatModel.h"
#include "DesktopAgent/Prompt/RuntimeCatalog.h"
#include "DesktopAgent/Ollama/OllamaClient.h"
#include "DesktopCore/KeychainSecrets.h"
#include "DesktopCore/SQLiteDatabase.h"
#include "ToolsCommands/CommandManager.h"
#include "ToolsIntegrations/DynamicToolSelection.h"
#include "ToolsIntegrations/SharedToolDefinitions.h"
#include "ToolsIntegrations/WebSearchSession.h"

#include "support/FakeOllamaServer.h"
#include "support/SignedInWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QImage>
#include <QScrollBar>
#include <QImageWriter>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <QDialog>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace Korvane {
namespace {

using namespace SessionTesting;
using namespace std::chrono_literals;
using TestSupport::inkPixels;

// Builds one line of the fake model server's chat stream: a JSON object holding an assistant
// `message` and the `done` flag. A piece is streamLine("Toch ", false) and the line that ends a
// reply is streamLine("", true). The text passes through JSONValue, so a quote or line break
// inside a piece is escaped and the object stays on one line, which a reply made of lines depends
// on.
std::string streamLine(std::string_view content, bool done)
{
    return DesktopCore::JSONValue::object({{"message", DesktopCore::JSONValue::object({{"role", "assistant"}, {"content", content}})},
                                           {"done", done}})
        .jsonString();
}

// A streamed answer: a line a piece, then the line that ends it, each `lineDelay` after the last.
TestSupport::FakeOllamaReply streamed(const std::vector<std::string>& pieces, std::chrono::milliseconds lineDelay = 0ms)
{
    std::vector<std::string> lines;
    for (const auto& piece : pieces) lines.push_back(streamLine(piece, false));
    // The closing line has empty content, so three pieces give four lines and the answer is
    // exactly the pieces joined together. Without a line whose `done` is true the reply would
    // never say that it is complete.
    lines.push_back(streamLine("", true));
    auto reply = TestSupport::FakeOllamaReply::stream(std::move(lines));
    // Left at 0 the lines follow each other without a pause. Tests that have to catch a run
    // halfway pass 50 to 150 ms, so that twelve pieces at 100 ms keep a chat running for more than
    // a second.
    reply.lineDelay = lineDelay;
    return reply;
}

// A long answer's pieces: "word0 ", "word1 ", … up to `count`.
std::vector<std::string> numbered(const std::string& word, int count)
{
    std::vector<std::string> pieces;
    // `count` itself is not reached: numbered("woord", 60) runs from "woord0 " to "woord59 ". The
    // number tells a test how far an answer came, and the space at the end keeps the words apart
    // once the pieces are joined.
    for (int i = 0; i < count; ++i) pieces.push_back(word + std::to_string(i) + " ");
    return pieces;
}

// The request a new chat makes for its title, beside its run's own.
bool asksForTitle(const TestSupport::FakeOllamaRequest& request)
{
    // Title requests arrive on the same "api/chat" path as the turns of a run, so the wording in
    // the body is what tells them apart. A handler that counts rounds, or a check that the model
    // was never asked to answer, would otherwise take a title request for a turn.
    return request.body.find("Give a short title") != std::string::npos;
}

// Runs WindowChatRuns::runModel over a table of workspace models and compares each field of the
// result by itself, so a failing row names the field that differs. The three cloud models start
// from one another, and a row's difference therefore lies in the fields changed after the copy.
TEST(WindowChatRuns, AWorkspaceModelBecomesTheRunsModel)
{
    // The workspace names local models for people ("Ollama", " (geen tools)"); the run needs the
    // server's own name and the provider its local road is chosen by.
    DesktopAgent::OllamaModelInfo info;
    // The name carries a tag after the colon, and it has to come back unchanged as the run's
    // identifier and as its label. Any text the workspace adds for people would make the server
    // look for a model it does not have.
    info.name = "llama3.2:1b";
    info.contextLength = 4096;
    auto local = ModelChoice::localModel(info);
    DesktopModel cloud;
    cloud.identifier = "gpt-5";
    cloud.label = "GPT-5";
    cloud.provider = "OpenAI";
    // The catalogue's profile tells a cloud run its input limit and whether it sees pictures.
    DesktopModel profiled = cloud;
    profiled.identifier = "mistral-large";
    profiled.label = "Mistral";
    profiled.provider = "Mistral";
    // This profile gives an input limit and says nothing about pictures. The row still expects
    // acceptsImages to be false, whereas the cloud model without any profile is expected to accept
    // them.
    profiled.raw = DesktopCore::JSONValue::object({{"profile", DesktopCore::JSONValue::object({{"maxInputTokens", 128000}})}});
    DesktopModel blind = cloud;
    // The same model as `cloud`, now with a profile that denies pictures: the profile decides, and
    // acceptsImages turns from true to false. Its limit has a fraction on purpose: 32000.7 has to
    // become 32000, cut off and not rounded up to 32001.
    blind.raw = DesktopCore::JSONValue::object(
        {{"profile", DesktopCore::JSONValue::object({{"imageInputs", false}, {"maxInputTokens", 32000.7}})}});
    // `expected` is filled by position: identifier, label, provider, isLocal, acceptsImages and
    // maxInputTokens. A row that stops early leaves the remaining fields at the defaults of
    // ChatRunCoordinator::Model, so the local rows compare pictures and limit with those defaults.
    const struct {
        DesktopModel model;
        ChatRunCoordinator::Model expected;
    } cases[] = {
        {local, {"llama3.2:1b", "llama3.2:1b", "ollama", true}},
        {DesktopModel::local("qwen3:8b"), {"qwen3:8b", "qwen3:8b", "ollama", true}},
        {cloud, {"gpt-5", "GPT-5", "OpenAI", false, true}},
        {profiled, {"mistral-large", "Mistral", "Mistral", false, false, 128000}},
        {blind, {"gpt-5", "GPT-5", "OpenAI", false, false, 32000}},
    };
    for (const auto& [model, expected] : cases) {
        const auto run = WindowChatRuns::runModel(model);
        EXPECT_EQ(run.identifier, expected.identifier) << model.label;
        EXPECT_EQ(run.label, expected.label) << model.label;
        EXPECT_EQ(run.provider, expected.provider) << model.label;
        EXPECT_EQ(run.isLocal, expected.isLocal) << model.label;
        EXPECT_EQ(run.acceptsImages, expected.acceptsImages) << model.identifier;
        EXPECT_EQ(run.maxInputTokens, expected.maxInputTokens) << model.identifier;
    }
}

// Feeds modelConfiguration a tenant whose "aiModelConfig" is absent, a map, a text or null. Only
// the map may come back; the other three must all end as no configuration, so a malformed value
// leaves the catalogue as it is.
TEST(WindowChatRuns, OnlyATenantsModelMapNarrowsTheCatalogue)
{
    const auto config = DesktopCore::AnyValue::map({{"allowed", DesktopCore::AnyValue::array({"gpt-5"})}});
    const struct {
        const char* name;
        std::optional<DesktopCore::AnyValue> value;
        std::optional<std::string> expected;
    } cases[] = {
        {"no configuration", std::nullopt, std::nullopt},
        {"a map", config, R"({"allowed":["gpt-5"]})"},
        {"a text", DesktopCore::AnyValue("gpt-5"), std::nullopt},
        {"null", DesktopCore::AnyValue(nullptr), std::nullopt},
    };
    for (const auto& test : cases) {
        SignedInContext context;
        // The tenant has a field in every row, so the first row tests a tenant that lacks the
        // configuration and not one without any data.
        context.session.tenant.emplace("naam", "School");
        // A row without a value leaves the key out altogether. That differs from the "null" row,
        // where the key exists and holds null, and both have to give the same outcome.
        if (test.value) context.session.tenant.emplace("aiModelConfig", *test.value);
        const auto configuration = WindowChatRuns::modelConfiguration(context);
        // The configuration is compared as JSON text, wrapped in an optional again. One comparison
        // then covers both whether there is a configuration and what it holds, and a failure
        // prints readable text.
        EXPECT_EQ(configuration ? std::optional(configuration->jsonString()) : std::nullopt, test.expected) << test.name;
    }
}

// A chat started from a library item hears the item's prompt, also an empty one; only an
// assistant is named on the turn's message as its "assistentId".
TEST(WindowChatRuns, ALibraryItemsContextGivesItsPromptAndOnlyAnAssistantItsId)
{
    using Kind = AssistantItem::Kind;
    const struct {
        Kind kind;
        const char* prompt;
        const char* assistentId;
    } cases[] = {
        {Kind::assistant, "Je bent een scheikundedocent.", "r1"},
        {Kind::assistant, "", "r1"},
        {Kind::role, "Speel een koning.", ""},
        {Kind::lesson, "", ""},
        {Kind::workflow, "Volg de stappen.", ""},
    };
    // The environment comes from empty inputs, with no session and no runtime, and is made once
    // before the loop. Its assistantContext callback therefore has to look the chat up in the
    // shared registry at each call, since the contexts are registered only afterwards.
    const auto environment = WindowChatRuns::environment({});
    ASSERT_TRUE(environment.assistantContext);
    for (const auto& test : cases) {
        const std::string label = std::string(AssistantItem::rawValue(test.kind)) + " '" + test.prompt + "'";
        // Each row registers under the same chat id, so the later context has to replace the
        // earlier one. If the first were kept, the role in the third row would still report the
        // assistant's id "r1".
        AssistantChatContext::registerContext(
            "chat-item", AssistantChatContext::build(test.kind, "r1", {}, {{"systeemPrompt", DesktopCore::AnyValue(test.prompt)}}));
        const auto context = environment.assistantContext("chat-item");
        ASSERT_TRUE(context) << label;
        EXPECT_EQ(context->assistentId, test.assistentId) << label;
        // The lesson's prompt is empty and must come back as an optional holding "", not as an
        // empty optional: a prompt that is blank is still a prompt that was given.
        EXPECT_EQ(context->systemPrompt, std::optional<std::string>(test.prompt)) << label;
    }
    // The registry is static and lives as long as the process. Clearing it keeps "chat-item" from
    // giving its context to a later test that uses the same id.
    AssistantChatContext::clear();
}

// Applies a library item's context to one turn that overlaps with it: both name b.pdf. The two
// lists treat the overlap differently, as the expected values show: file names are joined without
// repeats, attachments are all kept.
TEST(WindowChatRuns, ALibraryItemsDocumentsAndImagesLeadEachTurn)
{
    const auto environment = WindowChatRuns::environment({});
    ASSERT_TRUE(environment.assistantContext);
    const DesktopCore::AnyValue::Map record{
        {"bestandsNamen", DesktopCore::AnyValue(DesktopCore::AnyValue::Array{DesktopCore::AnyValue("a.pdf"), DesktopCore::AnyValue("b.pdf")})},
        {"afbeeldingNamen", DesktopCore::AnyValue(DesktopCore::AnyValue::Array{DesktopCore::AnyValue("kaart.png")})}};
    AssistantChatContext::registerContext("chat-item", AssistantChatContext::build(AssistantItem::Kind::assistant, "r1", record, {}));
    const auto context = environment.assistantContext("chat-item");
    ASSERT_TRUE(context && context->apply);
    const auto turn = context->apply({.text = "Vraag",
                                      .attachments = {DesktopCore::AnyValue::Map{{"fileName", "b.pdf"}}},
                                      .fileNames = {"b.pdf", "c.pdf"}});
    // The item's a.pdf and b.pdf come first and the turn adds only c.pdf, because b.pdf is already
    // there. The item's picture kaart.png does not count as a file name.
    EXPECT_EQ(turn.fileNames, (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf"}));
    std::vector<std::string> attached;
    for (const auto& attachment : turn.attachments) {
        const auto* map = attachment.mapValue();
        ASSERT_TRUE(map);
        // Attachments the context adds carry a "type"; the one the turn brought has none and is
        // marked "own" here. The expected list thus shows order and origin together: b.pdf appears
        // twice, once from the item and once from the person, who comes last.
        const auto type = map->find("type");
        attached.push_back((type == map->end() ? std::string("own") : *type->second.stringValue()) + " " + *map->at("fileName").stringValue());
    }
    EXPECT_EQ(attached, (std::vector<std::string>{"file a.pdf", "file b.pdf", "image kaart.png", "own b.pdf"}));
    AssistantChatContext::clear();
}

// Copies a filled ChatSendRequest through WindowChatRuns::submission and compares field by field.
// Each compared field is given a value first, since two empty lists would be equal even if the
// field were never passed on. A field added to the request needs a value and a comparison here
// too.
TEST(WindowChatRuns, AChatPagesRequestReachesTheRunWhole)
{
    ChatSendRequest request;
    request.chatId = "c1";
    request.text = "Vergelijk";
    request.attachments = {DesktopCore::AnyValue::Map{{"fileName", "a.pdf"}}};
    request.fileNames = {"a.pdf"};
    // The annotation is filled by position, and the last text is the person's comment on the
    // passage. Whole values are compared below, so a member lost on the way shows up as a
    // difference.
    request.annotations = {ChatTextAnnotation{"m0", "response", "", {}, "passage", 0, "", "", "Waarom?"}};
    request.repeatDocuments = {"docs/a.pdf"};
    request.toolSettings = {{"web_search", "disabled"}};
    request.workflowResume = DesktopCore::AnyValue::Map{{"text", "ja"}};
    request.images = {{"kat.png", "data:image/png;base64,AA"}};
    request.videoStills = {{"les.mp4 0:01", "data:image/jpeg;base64,BB"}};
    const auto run = WindowChatRuns::submission(request);
    EXPECT_EQ(run.text, request.text);
    EXPECT_EQ(run.attachments, request.attachments);
    EXPECT_EQ(run.fileNames, request.fileNames);
    EXPECT_EQ(run.textAnnotations, request.annotations);
    EXPECT_EQ(run.repeatDocuments, request.repeatDocuments);
    EXPECT_EQ(run.toolSettings, request.toolSettings);
    EXPECT_EQ(run.workflowResume, request.workflowResume);
    EXPECT_EQ(run.images, request.images);
    EXPECT_EQ(run.videoStills, request.videoStills);
}

// A run control exists before it has a coordinator: openWithTools() makes one first and hands it
// the coordinator afterwards. In that state it has to call every chat free and let stop() pass
// without effect instead of following a null pointer.
TEST(WindowChatRuns, TheRunControlWithoutItsCoordinatorRefusesNothingAndStopsNothing)
{
    CoordinatorRunControl control;
    EXPECT_FALSE(control.isBusy("c1"));
    control.stop("c1");
    EXPECT_EQ(control.coordinator(), nullptr);
}

// Makes stand-alone tools that differ only in name and answer "ok" when called. Order and repeated
// names are kept as given, because the test of completeTools checks both the order of the joined
// list and what becomes of duplicates.
DesktopAgent::ToolList namedTools(const std::vector<std::string>& names)
{
    DesktopAgent::ToolList tools;
    for (const auto& name : names)
        tools.push_back(std::make_shared<DesktopAgent::FunctionTool>(
            DesktopAgent::ToolDefinition{name, "Does " + name + ".", DesktopCore::JSONValue::object({{"type", "object"}})},
            DesktopAgent::ToolKind::readOnly,
            [](const DesktopCore::JSONValue&, DesktopAgent::ToolContext&, const DesktopCore::CancellationToken&) -> DesktopAgent::ToolResult {
                return DesktopAgent::ToolOutput{DesktopCore::JSONValue("ok")};
            }));
    return tools;
}

// Reads the names back from the tools' definitions in list order, so comparing the result checks
// the order of the tools as well as which ones there are.
std::vector<std::string> namesOf(const DesktopAgent::ToolList& tools)
{
    std::vector<std::string> names;
    for (const auto& tool : tools) names.push_back(tool->definition().name);
    return names;
}

// Joins a toolbox list and a remote list with completeTools and checks all that follows from it:
// the order, the added search tool, the selector and the dynamicTools flag. The last four belong
// together; a run that got one without the others would either see too many tools or have no way
// to find the hidden ones.
TEST(WindowChatRuns, ARunsToolsGainTheServersAndRemoteToolsTheSelectionAndTheGuidanceTheyCallFor)
{
    using ToolsIntegrations::DynamicToolSelection;
    std::vector<std::string> many;
    // Twenty server tools, with write_todos before them and one remote tool after them, make 22.
    // The other rows hold at most three tools, so the table stays well on either side of the limit
    // without naming it.
    for (int i = 0; i < 20; ++i) many.push_back("files__tool" + std::to_string(i));
    std::vector<std::string> manyAfterTodos{"write_todos"};
    manyAfterTodos.insert(manyAfterTodos.end(), many.begin(), many.end());
    // The toolbox's list holds the local tool servers' tools among its families.
    const struct {
        std::string name;
        std::vector<std::string> toolbox, remote;
        bool selective;
    } cases[] = {
        {"plain tools", {"read_file"}, {}, false},
        {"to-dos and task boards", {"write_todos", "tasks"}, {}, false},
        {"a few server and remote tools", {"read_file", "files__list"}, {"drive__search"}, false},
        {"more server tools than a call may see", manyAfterTodos, {"drive__search"}, true},
    };
    for (const auto& test : cases) {
        RemoteToolLoader::Result remote;
        remote.tools = namedTools(test.remote);
        remote.unavailable = {"Agenda"};
        const auto run = WindowChatRuns::completeTools(namedTools(test.toolbox), std::move(remote));
        EXPECT_EQ(run.unavailable, std::vector<std::string>{"Agenda"}) << test.name << ": the run tells who is missing";
        // The order is part of the contract: the toolbox's tools, then the remote ones, then the
        // search tool at the very end, and that one only when the run selects its tools.
        auto expected = test.toolbox;
        expected.insert(expected.end(), test.remote.begin(), test.remote.end());
        if (test.selective) expected.push_back(std::string(DynamicToolSelection::searchToolName));
        EXPECT_EQ(namesOf(run.tools), expected) << test.name;
        // The run's own prompt explains the tools; the host adds nothing to it.
        EXPECT_EQ(run.promptAddition, "") << test.name;
        EXPECT_EQ(run.dynamicTools, test.selective) << test.name;
        // This one is an ASSERT, because the rows that select call the selector a few lines
        // further on and need it to be set.
        ASSERT_EQ(static_cast<bool>(run.selector), test.selective) << test.name;
        EXPECT_FALSE(run.finished) << test.name << ": no remote connection to close";
        if (!test.selective) continue;
        // The selector is asked with nothing to go on. Even then its view must be smaller than the
        // whole list of 23 tools and must still hold write_todos, which has no server's prefix in
        // its name.
        const auto offered = run.selector({});
        EXPECT_LT(offered.size(), run.tools.size()) << "a call sees a bounded view";
        EXPECT_TRUE(std::ranges::any_of(offered, [](const auto& tool) { return tool->definition().name == "write_todos"; }))
            << "tools of the program itself are always offered";
    }
    // A remote tool named like an earlier one is not offered; the toolbox's stays first.
    RemoteToolLoader::Result twice;
    // The remote list repeats two names of the toolbox and also one of its own. Of its four tools
    // only the first drive__search is left, while the toolbox's own double read_file stays: names
    // are checked as remote tools are added, and what the toolbox gave is not sifted.
    twice.tools = namedTools({"read_file", "files__list", "drive__search", "drive__search"});
    const auto joined = WindowChatRuns::completeTools(namedTools({"read_file", "read_file", "files__list"}), std::move(twice));
    EXPECT_EQ(namesOf(joined.tools), (std::vector<std::string>{"read_file", "read_file", "files__list", "drive__search"}));
}

// The fixture of the window tests that follow. It offers two ways to a window: open() leaves the
// coordinator to the window, reached through shown.coordinator(), while openWithTools() makes one
// here, with extra tools and a client for the fake model server. answerChats(), type() and send()
// then script the model and play the person. Answers arrive while events are processed, so tests
// wait with spinUntil() instead of sleeping.
class ChatRunWindow : public TestSupport::SignedInWindowTest {
protected:
    // googletest constructs the fixture before it calls SetUp(), so these settings are in place
    // when the base class prepares the session and the runtime.
    ChatRunWindow()
    {
        // Listener polls follow the stored messages closely, as the live stream would.
        settings.pollInterval = std::chrono::milliseconds(50);
        // Local runs ask the suite's model server, never whatever listens on the usual port.
        settings.runtime = Runtime::fakeOllama;
    }

    static void SetUpTestSuite()
    {
        // ASSERT_NO_FATAL_FAILURE leaves this function when the base class could not start its
        // servers, so chat runs are never served on a backend that is not there. This happens once
        // for the suite: the model server and its record of requests are shared, which is why
        // tests compare with a count taken beforehand and not with zero.
        ASSERT_NO_FATAL_FAILURE(SignedInWindowTest::SetUpTestSuite());
        serveChatRuns();
    }

    void SetUp() override
    {
        SignedInWindowTest::SetUp();
        // A fatal failure in the base's SetUp() ends only that function, not this one. Without
        // this check the next line would use a session that may not have been made.
        if (HasFatalFailure()) return;
        // The demo teacher answered the prompt-cache question before, so OpenAI's models run at once.
        ASSERT_TRUE(ComposerTesting::approvePromptCache(*backend().local, session->context()->uid));
    }
    void TearDown() override
    {
        // The window goes first, because its services and its run control hold plain pointers to
        // the coordinator. The coordinator follows before the base class clears up, as its
        // environment was given a plain pointer to the runtime.
        window.reset();
        coordinator.reset();
        SignedInWindowTest::TearDown();
    }

    WorkspaceWindow& open()
    {
        auto services = workspaceServices();
        // Null unless the test has set it, so a test that needs its own record must assign
        // importExamined before it calls open(); afterwards the services have already been handed
        // over.
        services.importExamined = importExamined;
        return openWindow(std::move(services));
    }

    // The window with a coordinator of its own: the window's run environment, runs on local models
    // answered by the fake Ollama server and, beside the runtime's tools, `tools`.
    WorkspaceWindow& openWithTools(DesktopAgent::ToolList tools)
    {
        WindowChatRuns::Inputs inputs;
        inputs.context = *session->context();
        // The callback keeps its own copy of the session's function and nothing of the fixture. It
        // turns the string view it gets into a string, because the session's function takes an
        // optional that owns its text.
        inputs.databases = [databases = session->services().databases](std::optional<std::string_view> name) {
            return databases(name ? std::optional<std::string>(*name) : std::nullopt);
        };
        inputs.functions = session->services().functions;
        inputs.runtime = runtime.get();
        // Texts are looked up through the fixture at the moment they are asked for, so this
        // environment must not outlive the fixture. TearDown() sees to that by resetting the
        // coordinator that owns it.
        inputs.text = [this](std::string_view key) { return l10n->text(key); };
        auto environment = WindowChatRuns::environment(inputs);
        const auto client = std::make_shared<DesktopAgent::OllamaClient>(ollama().baseURL());
        // Points the environment at the suite's model server instead of the client it came with.
        // This has to happen before the environment is moved into the coordinator below; a change
        // made after that would reach nobody.
        environment.ollama = client;
        // Adds to the toolbox without replacing what it already offers. The builder returns a copy
        // of the list each time it is asked, and since the list holds shared pointers, every run
        // works with the same tool objects and with whatever state a test lets them capture.
        environment.toolbox->addBuilder(
            [tools = std::move(tools)](DesktopAgent::ToolContext&, const AgentToolbox::ToolSelection&) { return tools; });
        coordinator = std::make_unique<ChatRunCoordinator>(std::move(environment));
        auto control = std::make_shared<CoordinatorRunControl>();
        // The control and the services are given the same coordinator. Were they to differ, the
        // window would ask one object whether a chat is busy while the run went on in the other.
        control->setCoordinator(coordinator.get());

        auto services = workspaceServices();
        services.runs = control;
        services.coordinator = coordinator.get();
        openWindow(std::move(services));
        // The new chat runs on a local model, whose tool calls the run carries out here.
        window->workspaceWindow()->workspace().setModelChoice(DesktopModel::local("qwen3:8b"), std::nullopt);
        return *window->workspaceWindow();
    }

    // Every chat request answered by the fake Ollama server: a new chat's title request with `title`,
    // the rest with `answer`, its pieces `lineDelay` apart.
    void answerChats(std::string title, std::vector<std::string> answer, std::chrono::milliseconds lineDelay = 0ms)
    {
        // The handler owns its title and pieces, since it goes on answering long after this method
        // has returned. The title is sent without a delay whatever `lineDelay` says, so a slow
        // answer does not make the title slow too. It stays in force until another handler for the
        // path replaces it.
        ollama().respond("api/chat", [title = std::move(title), answer = std::move(answer),
                                      lineDelay](const TestSupport::FakeOllamaRequest& request) {
            return asksForTitle(request) ? streamed({title}) : streamed(answer, lineDelay);
        });
    }

    // Types a prompt into the composer and sends it with Return; gives back the composer's editor.
    static ComposerTextView* type(WorkspaceWindow& shown, const char* prompt)
    {
        auto* editor = shown.composer()->view().editor();
        // Focus comes first, as it would for a person. Return then does what the state of the chat
        // makes of it: it sends a prompt when the chat is free and steers the run when one is
        // going on, so callers that want a new turn must wait until the composer has stopped
        // running.
        editor->setFocus();
        QTest::keyClicks(editor, prompt);
        QTest::keyClick(editor, Qt::Key_Return);
        return editor;
    }

    // Types a prompt into the start screen's composer and waits for the new chat's page.
    ChatScreen* send(WorkspaceWindow& shown, const char* prompt)
    {
        // Meant for the start screen: if a chat is already open, the wait is over at once and its
        // page is returned. It uses EXPECT because googletest's ASSERT works only in functions
        // that return nothing, so a timeout gives back null and callers have to check for it.
        type(shown, prompt);
        EXPECT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; }))
            << shown.workspace().notice().value_or("") << " / " << coordinator->lastError().value_or("");
        return shown.chatScreen();
    }

    // What a person sees: the frame after queued layouts and short timers have settled.
    static QImage grab(QWidget& shown, std::string_view name) { return TestSupport::grab(shown, name, 100ms); }

    // Filled by openWithTools() and owned here, while the window and its run control only point to
    // it.
    std::unique_ptr<ChatRunCoordinator> coordinator;
    // This test's record of the scopes whose former data was looked at; none: the process's.
    std::shared_ptr<ElectronImportExaminedScopes> importExamined;
};

// Follows one prompt all the way: typed, chat created, answer streaming into the timeline, answer
// stored, and finally painted. Each stage waits for the one before it, as the stored message and
// the live run are separate sources that the timeline shows one after the other.
TEST_F(ChatRunWindow, APromptTypedInANewChatStreamsItsAnswerIntoTheTimelineAndIsStored)
{
    // The answer arrives in pieces, slowly enough to be seen while it streams; title requests get a title.
    answerChats("Fotosynthese", {"Planten maken ", "suiker uit ", "licht en water."}, 150ms);
    auto& shown = open();
    ASSERT_EQ(shown.workspace().destination().kind, Destination::Kind::start);
    ASSERT_TRUE(shown.workspace().model(std::nullopt)) << "a new chat has a model to run on";

    auto* editor = shown.composer()->view().editor();
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    QTest::keyClicks(editor, "Hoe werkt fotosynthese?");
    QTest::keyClick(editor, Qt::Key_Return);

    // The new chat is made and opened.
    ASSERT_NE(shown.coordinator(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; }))
        << shown.workspace().notice().value_or("") << " / " << shown.coordinator()->lastError().value_or("")
        << " / " << editor->toPlainText().toStdString();
    auto* screen = shown.chatScreen();
    // Taken as a copy, to be compared near the end of the stream: the page that showed the live
    // answer must still be the page of this chat after the stored message has taken over.
    const auto chatId = screen->chatId();
    EXPECT_TRUE(shown.composer()->view().editor()->toPlainText().isEmpty()) << "the composer gave up the prompt";
    EXPECT_EQ(screen->composer(), shown.composer()) << "the chat page holds the composer";

    // While it streams, the timeline shows the part that came so far over the stored message.
    bool sawPartial = false;
    // A row counts only when it is marked as streaming, begins with the first piece and is not yet
    // the whole text. An answer that arrived in one go would never satisfy this. The flag stays
    // set once a row has matched, so it does not matter that the state is soon gone.
    ASSERT_TRUE(spinUntil([&] {
        auto& model = screen->timelineModel();
        for (int row = 0; row < model.rowCount(); ++row) {
            const auto& entry = model.row(row);
            if (entry.streaming && entry.message().response.starts_with("Planten maken") &&
                entry.message().response != "Planten maken suiker uit licht en water.")
                sawPartial = true;
        }
        return sawPartial;
    })) << "the live answer reaches the timeline before the run ends";
    EXPECT_TRUE(shown.composer()->view().running()) << "the composer offers stop while the chat runs";

    // Afterwards the stored message holds the whole answer, finished.
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        return !messages.empty() && messages.back().status == "afgerond";
    })) << "the answer is stored";
    const auto& stored = screen->store().messages().back();
    EXPECT_EQ(stored.prompt, "Hoe werkt fotosynthese?");
    EXPECT_EQ(stored.response, "Planten maken suiker uit licht en water.");
    ASSERT_TRUE(spinUntil([&] { return !shown.composer()->view().running(); }));
    screen->refreshNow();
    // Waits for the handover to be complete: one row, no longer streaming, with the stored text.
    // Were the live row and the stored message both kept, there would be two rows and this would
    // time out.
    ASSERT_TRUE(spinUntil([&] {
        auto& model = screen->timelineModel();
        return model.rowCount() == 1 && !model.row(0).streaming && model.row(0).message().response == stored.response;
    }));
    EXPECT_EQ(shown.chatScreen()->chatId(), chatId);

    // The picture: the row carries the prompt and, under it, the answer's text.
    QApplication::processEvents();
    auto* timeline = screen->timeline();
    ASSERT_GT(timeline->rowWidgetCount(), 0);
    auto* row = timeline->rowWidget(0);
    ASSERT_NE(row, nullptr);
    const auto image = TestSupport::grab(shown, "korvane-chat-run.png");
    // Positions are translated into the window's own coordinates, because the picture is of the
    // whole window and its pixels are looked up there. The check that the row lies inside the
    // picture comes before any pixel is read.
    const QRect rowRect(row->mapTo(&shown, QPoint()), row->size());
    ASSERT_TRUE(QRect(QPoint(), image.size()).contains(rowRect)) << "the answered turn is on screen";
    // Ink in the lower half of the row: the answer, below the prompt's bubble.
    EXPECT_GT(inkPixels(image, QRect(QPoint(rowRect.left(), rowRect.center().y()), rowRect.bottomRight())), 200)
        << "the answer's text is painted";

    // The prompt's bubble is painted whole: its tint spans the line of text and both paddings, and
    // the answer starts under it.
    auto* bubble = TestSupport::widgetWithText<QLabel>(*row, QString::fromStdString(stored.prompt));
    ASSERT_NE(bubble, nullptr);
    const QRect bubbleRect(bubble->mapTo(&shown, QPoint()), bubble->size());
    // Looks down one column, 8 pixels inside the bubble's left edge, and takes the colour 6 pixels
    // outside that edge as the background. Whatever differs from it counts as the bubble's tint.
    const int x = bubbleRect.left() + 8;
    const QRgb background = image.pixel(bubbleRect.left() - 6, bubbleRect.center().y());
    const auto tinted = [&](int y) { return image.pixel(x, y) != background; };
    ASSERT_TRUE(tinted(bubbleRect.center().y()));
    // Starting in the middle of the bubble, the two loops walk up and down until the tint stops.
    // `top` and `bottom` end on the last tinted rows, so the height is bottom - top + 1.
    int top = bubbleRect.center().y();
    int bottom = top;
    while (top > 0 && tinted(top - 1)) --top;
    while (bottom + 1 < image.height() && tinted(bottom + 1)) ++bottom;
    const int painted = bottom - top + 1;
    // One line of text and 20 pixels of padding, with 3 pixels of slack at the edges. A line
    // spacing of 17 therefore asks for at least 34 painted pixels; a bubble cut off at its padding
    // would stay below that.
    EXPECT_GE(painted, QFontMetrics(bubble->font()).lineSpacing() + 20 - 3) << "the bubble holds a line and its paddings";
    EXPECT_GE(painted, bubble->heightForWidth(bubble->width()) - 3) << "the bubble is as tall as its text asks";
    auto* message = qobject_cast<MessageView*>(row);
    ASSERT_NE(message, nullptr);
    EXPECT_GT(message->answerView()->mapTo(&shown, QPoint()).y(), bottom) << "the answer starts under the bubble";
}

// The personal prompt saved in Settings closes the prompt of the chat, of its message and of the
// run the model hears.
TEST_F(ChatRunWindow, ThePersonalPromptFromSettingsReachesTheNewChatItsMessageAndTheModel)
{
    answerChats("Titel", {"Goedemorgen."});
    const auto& context = *session->context();
    const std::string personal = "Antwoord altijd in rijm.";
    // The last argument merges the field into the account's record. A plain overwrite would also
    // drop the prompt-cache approval that SetUp() stored in the same document, and the run would
    // then wait for the window's question.
    ASSERT_TRUE(backend().local->firestore(CloudBackend::defaultDatabaseName)->collection("accounts").document(context.uid).set(
        {{"systeemPrompt", DesktopCore::AnyValue(personal)}}, true));
    auto& shown = open();
    auto& settings = SettingsModel::shared(context);
    // The prompt is sent only after the settings have read the account. Sent earlier, the chat
    // could be created before the personal prompt is known and be stored without it. The three
    // conditions cover a missing key, a value that is not text and a text that differs.
    ASSERT_TRUE(spinUntil([&] {
        const auto found = settings.account().find("systeemPrompt");
        return found != settings.account().end() && found->second.stringValue() && *found->second.stringValue() == personal;
    })) << "the settings hold the personal prompt";

    auto* screen = send(shown, "Zeg goedemorgen");
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        return !messages.empty() && messages.back().status == "afgerond";
    })) << shown.workspace().notice().value_or("") << " / " << shown.coordinator()->lastError().value_or("");

    FlamelinkStore records(context.uid, context.tenant.tenant, [databases = session->services().databases](std::optional<std::string_view> name) {
        return databases(name ? std::optional<std::string>(*name) : std::nullopt);
    });
    // Reads the prompt straight from the stored document. Each way of finding none gives back its
    // own words, and since none of these ends in the personal prompt, every one of them fails the
    // check below and tells in the message what was missing.
    const auto promptOf = [&](const std::string& collection, const std::string& id) {
        const auto database = records.database(collection);
        if (!database) return std::string("no database");
        const auto stored = (*database)->document(collection + "/" + id).get();
        if (!stored || !stored->exists()) return std::string("no document");
        const auto found = stored->data().find("systeemPrompt");
        if (found == stored->data().end()) return std::string("none");
        const auto* prompt = found->second.stringValue();
        return prompt ? *prompt : std::string("no text");
    };
    // The first pair is spelt out in full so that the compiler can deduce the type of the list;
    // the second may then be plain braces.
    for (const auto& [collection, id] : {std::pair<std::string, std::string>{"chats", screen->chatId()},
                                         {"chatberichten", screen->store().messages().back().id}}) {
        const auto prompt = promptOf(collection, id);
        // The personal prompt has to be the last thing, set apart by an empty line. What stands
        // before it is left open.
        EXPECT_TRUE(prompt.ends_with("\n\n" + personal)) << collection << ": " << prompt;
    }
    const auto asked = ollama().requests("api/chat");
    // Title requests are passed over: the prompt has to be in a request for the answer itself.
    EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [&](const auto& request) {
        return !asksForTitle(request) && request.body.find(personal) != std::string::npos;
    })) << "the model hears the personal prompt";
}

// A local model that cannot use tools, asked to make a file, is not run: the chat shows the
// runtime's sentence that such a model can only read and answer.
TEST_F(ChatRunWindow, ALocalModelWithoutToolsAskedToMakeAFileAnswersThatItCannot)
{
    // The model tells of "completion" only and does not list tools among its capabilities. That
    // reply is what makes the run refuse to start for a request that needs a file to be made.
    ollama().script("api/show", TestSupport::FakeOllamaReply::json(R"({"capabilities":["completion"]})"));
    answerChats("Notulen", {"Dit mag niet gebeuren."});
    // The model server is the suite's: only what this chat asks counts.
    const auto earlier = ollama().requests("api/chat").size();
    auto& shown = open();
    shown.workspace().setModelChoice(DesktopModel::local("qwen3:8b"), std::nullopt);
    auto* screen = send(shown, "Maak een Word-bestand met de notulen");
    ASSERT_NE(screen, nullptr);
    // The expected sentence is read from the runtime's catalogue and not copied here, so a change
    // of wording needs no change in the test. It must not be empty, or a chat without any answer
    // would match it.
    const auto sentence = DesktopAgent::RuntimeCatalog::shared().text("DESKTOP_PLAIN_MODEL_READ_ONLY", "nl");
    ASSERT_FALSE(sentence.empty());
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        return !messages.empty() && messages.back().status == "afgerond";
    })) << coordinator->lastError().value_or("");
    EXPECT_EQ(screen->store().messages().back().response, sentence);
    ASSERT_TRUE(spinUntil([&] { return !shown.composer()->view().running(); })) << "the chat is free again";
    const auto requests = ollama().requests("api/chat");
    // The smaller of the two numbers keeps the start within the list even if fewer requests are
    // recorded now than were counted before. From there on only title requests may be found; the
    // scripted answer "Dit mag niet gebeuren." is there to show up if the model is asked after
    // all.
    for (auto request = requests.begin() + static_cast<std::ptrdiff_t>(std::min(earlier, requests.size()));
         request != requests.end(); ++request)
        EXPECT_TRUE(asksForTitle(*request)) << "the model is never asked to answer";

    screen->refreshNow();
    // The page has to show the sentence as an ordinary finished answer, in the one row of the turn
    // and no longer streaming.
    ASSERT_TRUE(spinUntil([&] {
        auto& model = screen->timelineModel();
        return model.rowCount() == 1 && !model.row(0).streaming && model.row(0).message().response == sentence;
    }));
    QApplication::processEvents();
    auto* row = screen->timeline()->rowWidget(0);
    ASSERT_NE(row, nullptr);
    const auto image = grab(shown, "korvane-chat-plain-model.png");
    const QRect rowRect(row->mapTo(&shown, QPoint()), row->size());
    ASSERT_TRUE(QRect(QPoint(), image.size()).contains(rowRect));
    EXPECT_GT(inkPixels(image, QRect(QPoint(rowRect.left(), rowRect.center().y()), rowRect.bottomRight())), 200)
        << "the sentence is painted under the prompt";
}

// The reasoning menu comes and goes with the chat's model the moment it changes, with nothing typed
// in between: a cloud model with reasoning options offers it, a local model and a cloud model
// without options do not.
TEST_F(ChatRunWindow, TheReasoningMenuComesAndGoesWithTheChatsModel)
{
    auto& shown = open();
    ASSERT_NE(shown.startView(), nullptr);
    auto* composer = shown.composer();
    auto* reasoning = composer->findChild<QToolButton*>(QStringLiteral("reasoningButton"));
    ASSERT_NE(reasoning, nullptr);
    const auto models = ModelCatalog::shared().models(std::nullopt, DesktopCore::JSONValue::object({}));
    // Both models come from the catalogue itself, so their reasoning options are the real ones.
    // The two assertions that follow stop the test if either model is gone or if the first has
    // lost its options, in which case the table would no longer mean anything.
    const auto withOptions = ModelCatalog::model("o3", models);
    const auto withoutOptions = ModelCatalog::model("gpt-4.1", models);
    ASSERT_TRUE(withOptions && withoutOptions);
    ASSERT_FALSE(withOptions->reasoningOptions(ModelCatalog::shared()).empty());
    // The rows alternate between offered and not offered. Every step is therefore a change, and a
    // button that can only appear or only disappear fails on the second or the third row.
    const struct {
        const char* what;
        DesktopModel model;
        bool offered;
    } cases[] = {
        {"a cloud model with reasoning options", *withOptions, true},
        {"a local model", DesktopModel::local("qwen3:8b"), false},
        {"the cloud model again", *withOptions, true},
        {"a cloud model without options", *withoutOptions, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shown.workspace().setModelChoice(c.model, std::nullopt);
        // Asks whether the button would show if the composer did, so the outcome depends on the
        // button's own state and not on whether the window is on screen yet.
        EXPECT_EQ(reasoning->isVisibleTo(composer), c.offered);
    }
}

// Chooses a model twice, once on the start screen and once inside the chat that came of it, and
// checks that each choice reaches the stored message of its own turn. The same composer moves from
// the start screen to the chat page, so the picker found at the start is also the one that must be
// hidden later.
TEST_F(ChatRunWindow, TheStartScreensModelPickerChoosesTheModelOfTheNewChat)
{
    answerChats("Kies", {"Gekozen."});
    auto& shown = open();
    ASSERT_NE(shown.startView(), nullptr);
    auto* composer = shown.composer();
    EXPECT_TRUE(shown.startView()->isAncestorOf(composer)) << "the composer stands in the start screen";
    auto* picker = composer->modelPicker();
    ASSERT_NE(picker, nullptr);
    QApplication::processEvents();
    ASSERT_TRUE(picker->isVisible()) << "the start screen's composer offers the model";
    // Without a chat id the workspace gives the model of the chat that does not exist yet. It is
    // kept to be excluded twice further on, so that three different models take part.
    const auto before = shown.workspace().model(std::nullopt);
    ASSERT_TRUE(before);
    EXPECT_TRUE(picker->text().contains(QString::fromStdString(before->label))) << picker->text().toStdString();
    const auto image = TestSupport::grab(shown, "korvane-start-picker.png");
    EXPECT_GT(inkPixels(image, QRect(picker->mapTo(&shown, QPoint()), picker->size())), 40) << "the picker's label is painted";

    // Another cloud model from the menu: the new chat's run and its stored message use it.
    QAction* other = nullptr;
    // The loop does not stop at the first hit: the last entry that can be checked and is not the
    // present model wins. An action's data holds the model's id, while its text is the label shown
    // to people.
    for (auto* action : picker->modelMenu()->actions())
        if (action->isCheckable() && action->data().toString().toStdString() != before->id()) other = action;
    ASSERT_NE(other, nullptr);
    const auto chosenLabel = other->text();
    other->trigger();
    const auto chosen = shown.workspace().model(std::nullopt);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(QString::fromStdString(chosen->label), chosenLabel);
    EXPECT_TRUE(picker->text().contains(chosenLabel)) << "the button shows the choice";

    auto* editor = type(shown, "Welk model?");
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; })) << shown.workspace().notice().value_or("");
    EXPECT_FALSE(picker->isVisible()) << "in a chat the model is chosen elsewhere";
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = shown.chatScreen()->store().messages();
        return !messages.empty() && messages.back().status == "afgerond";
    }));
    // The message is checked by identifier as well as by label, since the first is what the run
    // used and the second is what the person reads.
    EXPECT_EQ(shown.chatScreen()->store().messages().back().modelIdentifier, chosen->identifier);
    EXPECT_EQ(QString::fromStdString(shown.chatScreen()->store().messages().back().label), chosenLabel);

    // In the chat the model is chosen in its settings, beside the composer; the next turn uses it.
    auto* settings = composer->settingsButton();
    ASSERT_TRUE(settings->isVisible()) << "a chat offers its settings";
    {
        // Beside the box, 8 from it, and level with its control row: 12 above the box's foot.
        const QRect box(composer->view().mapTo(composer, QPoint()), composer->view().size());
        const QRect button(settings->mapTo(composer, QPoint()), settings->size());
        // QRect's right() is the last pixel inside, hence the extra 1: a box 500 wide at 0 ends at
        // 499, and a button starting at 508 leaves 508 - 499 - 1 = 8. The two bottoms are both
        // last pixels, so their difference needs no such correction.
        EXPECT_EQ(button.left() - box.right() - 1, 8);
        EXPECT_EQ(box.bottom() - button.bottom(), 12);
        TestSupport::grab(*composer, "korvane-composer-settings.png");
    }
    QTest::mouseClick(settings, Qt::LeftButton);
    auto* popup = composer->settingsPopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->isVisible());
    auto* chatPicker = popup->findChild<ModelPicker*>();
    ASSERT_NE(chatPicker, nullptr) << "the settings hold the chat's model";
    EXPECT_TRUE(chatPicker->text().contains(chosenLabel));
    const auto panelImage = TestSupport::grab(*popup, "korvane-chat-settings.png");
    EXPECT_GT(inkPixels(panelImage, panelImage.rect()), 300) << "the panel's sections are painted";
    // The tool rows follow one another evenly.
    std::vector<QRect> toolRows;
    for (auto* row : popup->findChildren<QPushButton*>())
        if (row->objectName().startsWith(QStringLiteral("tool-")) && row->isVisible())
            toolRows.emplace_back(row->mapTo(popup, QPoint()), row->size());
    // Qt finds children in the order of the object tree, which need not be the order on screen, so
    // the rows are sorted by their top edge before neighbours are compared.
    std::ranges::sort(toolRows, {}, &QRect::top);
    // Several rows are needed for the loop to say anything: with two there would be only one gap,
    // compared with itself.
    ASSERT_GT(toolRows.size(), 3u);
    for (std::size_t i = 1; i < toolRows.size(); ++i)
    {
        EXPECT_EQ(toolRows[i].top() - toolRows[i - 1].bottom(), toolRows[1].top() - toolRows[0].bottom()) << "row " << i;
        EXPECT_EQ(toolRows[i].height(), toolRows[0].height()) << "row " << i;
    }
    QAction* third = nullptr;
    // Leaves out the model just used and the one the window started with. A second turn that kept
    // either of them would carry a label that differs from the third one.
    for (auto* action : chatPicker->modelMenu()->actions())
        if (action->isCheckable() && action->text() != chosenLabel && action->data().toString().toStdString() != before->id())
            third = action;
    ASSERT_NE(third, nullptr);
    const auto thirdLabel = third->text();
    third->trigger();
    popup->close();
    const auto chatId = shown.chatScreen()->chatId();
    // The choice made inside the chat belongs to that chat alone. The model for new chats, asked
    // for without an id, must still be the one chosen on the start screen.
    ASSERT_TRUE(shown.workspace().model(chatId));
    EXPECT_EQ(QString::fromStdString(shown.workspace().model(chatId)->label), thirdLabel);
    EXPECT_EQ(QString::fromStdString(shown.workspace().model(std::nullopt)->label), chosenLabel) << "the new chat's choice stays";
    QTest::keyClicks(editor, "En nu?");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = shown.chatScreen()->store().messages();
        return messages.size() == 2 && messages.back().status == "afgerond";
    }));
    EXPECT_EQ(QString::fromStdString(shown.chatScreen()->store().messages().back().label), thirdLabel);
}


// A complete reply in which the model says nothing and calls one tool; the single line is also the
// last. The name goes into the JSON as it is, so it must not contain quotes or backslashes. `n`
// lets two calls of the same tool differ in their arguments.
std::string toolCall(const std::string& name, int n)
{
    return R"({"message":{"role":"assistant","content":"","tool_calls":[{"function":{"name":")" + name +
           R"(","arguments":{"n":)" + std::to_string(n) + R"(}}}]},"done":true})";
}

// Shared by the tools that take no arguments. The `n` that toolCall() sends along is not declared
// here, and the tools below ignore their input.
const DesktopCore::JSONValue emptySchema =
    DesktopCore::JSONValue::object({{"type", "object"}, {"properties", DesktopCore::JSONValue::object({})}});

// Runs a tool that pauses halfway for a decision, so three parties have to work together: the tool
// waiting in the approval centre, the card on the chat page, and the coordinator that keeps the
// command's state.
TEST_F(ChatRunWindow, ACommandWaitingForApprovalShowsItsCardAndTheRunGoesOnWhenAllowed)
{
    // A tool that asks, through the window's approval centre, before it moves a file.
    const auto approvals = runtime->approvals();
    ASSERT_NE(approvals, nullptr);
    // The tool keeps its own shared pointer to the approval centre, the one of the window's
    // runtime. A centre made separately would never hear the decision the card hands in.
    auto check = std::make_shared<DesktopAgent::FunctionTool>(
        DesktopAgent::ToolDefinition{"move_report", "Moves the report.", emptySchema}, DesktopAgent::ToolKind::tracked,
        [approvals](const DesktopCore::JSONValue&, DesktopAgent::ToolContext& context,
                    const DesktopCore::CancellationToken& token) -> DesktopAgent::ToolResult {
            DesktopAgent::DesktopCommand command;
            command.id = "move-1";
            // Chat and message are taken from the run's context, which ties the command to the
            // chat that is open; the card can appear only on the page of that chat.
            command.chatId = context.scope().chatId;
            command.chatberichtId = context.chatberichtId();
            command.command = "mv verslag.txt archief/";
            command.purpose = "Het verslag archiveren";
            command.status = DesktopAgent::CommandStatus::approval;
            // The state goes out before the wait starts. The wait holds up the tool until someone
            // decides, so an event sent after it would bring up the card when there was nothing
            // left to decide.
            context.emit(DesktopAgent::AgentEvent::command(DesktopAgent::CommandEvent::state(command)));
            // Blocks the tool's own call until a decision for "move-1" arrives; the run's
            // cancellation token is passed along so that a stopped run can end the wait too.
            const auto decision = approvals->wait(command.id, token);
            command.status = decision.approved ? DesktopAgent::CommandStatus::completed : DesktopAgent::CommandStatus::denied;
            // A second event with the same id tells how it ended. It updates the command already
            // known instead of adding one, which is why exactly one command is expected at the
            // end, and it is what lets the card leave the bar.
            context.emit(DesktopAgent::AgentEvent::command(DesktopAgent::CommandEvent::state(command)));
            return DesktopAgent::ToolOutput{DesktopCore::JSONValue(decision.approved ? "moved" : "refused")};
        });
    ollama().respond("api/chat", [](const TestSupport::FakeOllamaRequest& request) {
        // The reply depends on what the request holds and not on a count: as long as no tool
        // result is in the conversation the model calls the tool, and once there is one it
        // answers. Repeated or additional requests do not upset this.
        if (request.body.find(R"("role":"tool")") == std::string::npos)
            return TestSupport::FakeOllamaReply::stream({toolCall("move_report", 1)});
        return TestSupport::FakeOllamaReply::stream({streamLine("Verslag ", false), streamLine("gearchiveerd.", false), streamLine("", true)});
    });
    auto& shown = openWithTools({check});
    auto* screen = send(shown, "Archiveer het verslag");
    ASSERT_NE(screen, nullptr);

    // The card stands in the chat's bottom bar, above the composer, and names the command.
    ASSERT_TRUE(spinUntil([&] { return screen->approvalCards().size() == 1; })) << coordinator->lastError().value_or("");
    auto* card = screen->approvalCards().front();
    QApplication::processEvents();
    ASSERT_TRUE(card->isVisible());
    ASSERT_NE(card->commandLabel(), nullptr);
    EXPECT_EQ(card->commandLabel()->text(), "mv verslag.txt archief/");
    const auto image = grab(shown, "korvane-chat-approval.png");
    const QRect cardRect(card->mapTo(&shown, QPoint()), card->size());
    EXPECT_TRUE(image.rect().contains(cardRect)) << "the card is on screen";
    // The card's last pixel row may at most touch the composer's top edge; anything lower would
    // mean that the two overlap.
    EXPECT_LE(cardRect.bottom(), shown.composer()->mapTo(&shown, QPoint()).y()) << "the card stands above the composer";
    EXPECT_GT(inkPixels(image, cardRect), 300) << "the card's texts are painted";
    EXPECT_TRUE(shown.composer()->view().running()) << "the run waits, still running";

    // Allowing it reaches the waiting tool; the run finishes its answer and the card goes.
    QTest::mouseClick(card->primaryButton(), Qt::LeftButton);
    // Storing the answer as finished is possible only after the tool has returned, so this also
    // shows that the click reached the waiting call.
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        return !messages.empty() && messages.back().status == "afgerond";
    })) << coordinator->lastError().value_or("");
    EXPECT_EQ(screen->store().messages().back().response, "Verslag gearchiveerd.");
    EXPECT_TRUE(spinUntil([&] { return screen->approvalCards().empty(); })) << "a decided command leaves the bar";
    const auto* commands = coordinator->commands(screen->chatId());
    ASSERT_NE(commands, nullptr);
    ASSERT_EQ(commands->commands().size(), 1u);
    EXPECT_EQ(commands->commands().front().status, DesktopAgent::CommandStatus::completed);
}

// The model calls a tool for as long as `mayFinish` is false, which drives the run into its step
// limit. The question must then survive every way of closing it, and only its Continue button may
// let the paused run go on.
TEST_F(ChatRunWindow, ARunAtItsStepLimitAsksForMoreStepsAndGoesOnWhenTheUserContinues)
{
    const auto tenant = session->context()->tenant.tenant;
    // A tenant policy of 25 steps is laid down to show that it has no effect on this run: the
    // question later has to speak of 400.
    ASSERT_TRUE(backend().local->firestore()->collection("tenants").document(tenant).set(
        {{"localGenerationPolicy", DesktopCore::AnyValue::map({{"recursionLimit", 25}})}}, true));
    auto look = std::make_shared<DesktopAgent::FunctionTool>(
        DesktopAgent::ToolDefinition{"look", "Looks once more.", emptySchema}, DesktopAgent::ToolKind::readOnly,
        [](const DesktopCore::JSONValue&, DesktopAgent::ToolContext&, const DesktopCore::CancellationToken&) -> DesktopAgent::ToolResult {
            return DesktopAgent::ToolOutput{DesktopCore::JSONValue("nothing new")};
        });
    // Both values are atomic because the handler that reads them need not run on the thread that
    // sets them. They are captured by reference, so the run has to be finished before the test
    // returns.
    std::atomic<bool> mayFinish{false};
    std::atomic<int> calls{0};
    ollama().respond("api/chat", [&](const TestSupport::FakeOllamaRequest&) {
        if (mayFinish) return TestSupport::FakeOllamaReply::stream({streamLine("Eindelijk klaar.", false), streamLine("", true)});
        // The number goes up with every call, so the arguments run n = 1, 2, 3 and no two calls
        // are the same. The model never gives an answer of its own accord here.
        return TestSupport::FakeOllamaReply::stream({toolCall("look", ++calls)});
    });
    auto& shown = openWithTools({look});
    auto* screen = send(shown, "Blijf zoeken");
    ASSERT_NE(screen, nullptr);

    // The question shows once the run pauses and names the steps taken.
    ASSERT_TRUE(spinUntil([&] { return screen->stepLimitAlert() && screen->stepLimitAlert()->isVisible(); }))
        << coordinator->lastError().value_or("");
    auto* alert = qobject_cast<QMessageBox*>(screen->stepLimitAlert());
    ASSERT_NE(alert, nullptr);
    // The run's own 400 steps: the organisation's policy has no say in them.
    EXPECT_NE(alert->informativeText().indexOf(QStringLiteral("400")), -1) << alert->informativeText().toStdString();
    const auto image = TestSupport::grab(*alert, "korvane-step-limit.png");
    EXPECT_GT(inkPixels(image, image.rect()), 300) << "the question is painted";
    EXPECT_NE(coordinator->stepLimitPause(screen->chatId()), nullptr);

    // Closing it from the title bar, or the dialog hiding itself, leaves the question standing.
    const std::vector<std::pair<const char*, std::function<void()>>> dismissals{
        {"title bar", [&] { QCloseEvent event; QCoreApplication::sendEvent(alert, &event); }},
        {"reject", [&] { alert->reject(); }},
        {"hide", [&] { alert->hide(); }},
    };
    for (const auto& [how, dismiss] : dismissals) {
        dismiss();
        // Gives a dialog that shows itself again through the event loop the chance to do so before
        // it is looked at. The pointer must stay the same as well, since a new dialog would mean
        // that the question was asked twice.
        QCoreApplication::processEvents();
        EXPECT_TRUE(alert->isVisible()) << how;
        EXPECT_EQ(screen->stepLimitAlert(), alert) << how;
        EXPECT_NE(coordinator->stepLimitPause(screen->chatId()), nullptr) << how << ": the run still waits";
    }
    const auto kept = TestSupport::grab(*alert, "korvane-step-limit-kept.png");
    EXPECT_GT(inkPixels(kept, kept.rect()), 300) << "the question is still painted";

    // Continue reaches the paused run, which goes on from its checkpoint to its answer.
    mayFinish = true;
    // `mayFinish` is set before the click. The other way round, the resumed run could ask the
    // model while it still answers with tool calls, and would go on working towards the next
    // limit.
    auto* proceed = alert->findChild<QPushButton*>(QStringLiteral("stepLimitContinue"));
    ASSERT_NE(proceed, nullptr);
    QTest::mouseClick(proceed, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        return !messages.empty() && messages.back().status == "afgerond";
    })) << coordinator->lastError().value_or("");
    EXPECT_EQ(screen->store().messages().back().response, "Eindelijk klaar.");
    EXPECT_TRUE(spinUntil([&] {
        // Objects given to deleteLater() are destroyed by a deferred-delete event, which is not
        // delivered in every nested round of event processing. Sending those events here lets the
        // dialog really go while the test waits.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return screen->stepLimitAlert() == nullptr;
    })) << "the question goes with the pause";
    EXPECT_EQ(coordinator->stepLimitPause(screen->chatId()), nullptr);
    // The tenant's record is in the backend the suite shares, so the policy is set to an empty map
    // again for the tests that follow.
    ASSERT_TRUE(backend().local->firestore()->collection("tenants").document(tenant).set(
        {{"localGenerationPolicy", DesktopCore::AnyValue::Map{}}}, true));
}

// Lets the model server fail after the first tool round, so the run ends in an error with work
// already done. Resuming has to go on in the same message: its id is unchanged and the chat still
// holds one turn.
TEST_F(ChatRunWindow, AnInterruptedRunOffersToResumeUnderItsMessageAndGoesOnFromItsCheckpoint)
{
    auto look = std::make_shared<DesktopAgent::FunctionTool>(
        DesktopAgent::ToolDefinition{"look", "Looks once more.", emptySchema}, DesktopAgent::ToolKind::readOnly,
        [](const DesktopCore::JSONValue&, DesktopAgent::ToolContext&, const DesktopCore::CancellationToken&) -> DesktopAgent::ToolResult {
            return DesktopAgent::ToolOutput{DesktopCore::JSONValue("found it")};
        });
    // The model server fails after the first tool round; later it answers.
    std::atomic<bool> failing{true};
    // Three stages follow from the request and the flag: without a tool result the model calls
    // `look`, with one it fails with status 500 while `failing` holds, and afterwards it answers.
    // Since the resumed run starts with the stored tool result, it goes straight to the answer.
    ollama().respond("api/chat", [&](const TestSupport::FakeOllamaRequest& request) {
        if (request.body.find(R"("role":"tool")") == std::string::npos)
            return TestSupport::FakeOllamaReply::stream({toolCall("look", 1)});
        if (failing) return TestSupport::FakeOllamaReply::json(R"({"error":"overloaded"})", 500);
        return TestSupport::FakeOllamaReply::stream({streamLine("Toch ", false), streamLine("gevonden.", false), streamLine("", true)});
    });
    auto& shown = openWithTools({look});
    auto* screen = send(shown, "Zoek het op");
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        // The error alone is not enough to go on: deepAgent() tells that the message carries a
        // checkpoint, and without one there would be nothing to resume from.
        return !messages.empty() && messages.back().status == "error" && messages.back().deepAgent();
    })) << "the run fails with its checkpoint stored; last status \""
        << (screen->store().messages().empty() ? std::string("none") : screen->store().messages().back().status)
        << "\", run error: " << coordinator->lastError().value_or("none");

    // The card stands under the failed answer of the last turn and offers to resume.
    RecoveryCard* card = nullptr;
    // Everything is looked up again on each try, because refreshing may replace the row and its
    // card. The card counts only when it is visible and in its resume state.
    ASSERT_TRUE(spinUntil([&] {
        screen->refreshNow();
        auto* row = qobject_cast<MessageView*>(screen->timeline()->rowWidget(screen->timelineModel().rowCount() - 1));
        card = row ? qobject_cast<RecoveryCard*>(row->recoveryCard()) : nullptr;
        return card && card->variant() == RecoveryCardModel::Variant::resume && card->isVisible();
    }));
    auto* resume = card->findChild<QPushButton*>(QStringLiteral("recoveryResume"));
    ASSERT_NE(resume, nullptr);
    QApplication::processEvents();
    const auto image = grab(shown, "korvane-chat-recovery.png");
    const QRect buttonRect(resume->mapTo(&shown, QPoint()), resume->size());
    EXPECT_TRUE(image.rect().contains(buttonRect)) << "the resume button is on screen";
    EXPECT_GT(inkPixels(image, buttonRect), 30) << "its label is painted";
    auto* row = qobject_cast<MessageView*>(screen->timeline()->rowWidget(screen->timelineModel().rowCount() - 1));
    EXPECT_GE(buttonRect.top(), row->answerView()->mapTo(&shown, QPoint()).y()) << "under the answer";
    EXPECT_LE(buttonRect.bottom(), row->mapTo(&shown, QPoint()).y() + row->height()) << "inside its row, not cut off";

    // Resuming continues the same message from its checkpoint; a second press starts nothing more.
    failing = false;
    // The id is copied before the click, to be compared with the message that ends up finished.
    const auto messageId = screen->store().messages().back().id;
    QTest::mouseClick(resume, Qt::LeftButton);
    // Checked right after the click, without processing any events in between. The chat has to
    // count as busy at once, for otherwise a quick second press could start another run.
    EXPECT_TRUE(coordinator->isBusy(screen->chatId())) << "the chat is busy at once";
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        return !messages.empty() && messages.back().status == "afgerond";
    })) << coordinator->lastError().value_or("");
    EXPECT_EQ(screen->store().messages().back().id, messageId);
    EXPECT_EQ(screen->store().messages().size(), 1u);
    // Only the presence of the last piece is asked for, so text that was already in the message
    // before the failure does not matter.
    EXPECT_NE(screen->store().messages().back().response.find("gevonden."), std::string::npos)
        << screen->store().messages().back().response;
    // The row may be rebuilt meanwhile, and the card found above with it: look at the row shown now.
    EXPECT_TRUE(spinUntil([&] {
        screen->refreshNow();
        auto* last = qobject_cast<MessageView*>(screen->timeline()->rowWidget(screen->timelineModel().rowCount() - 1));
        const auto* shownCard = last ? qobject_cast<RecoveryCard*>(last->recoveryCard()) : nullptr;
        return last && (!shownCard || shownCard->variant() == RecoveryCardModel::Variant::none);
    })) << "a finished answer has no card";
}

// The card offers what can be done now: it goes as soon as the chat has no model left to resume on,
// and comes back with one, without anything else on the page changing.
TEST_F(ChatRunWindow, TheRecoveryCardFollowsWhetherTheChatHasAModel)
{
    // Every chat request fails, so the message ends in an error and stays that way; nothing on the
    // page changes by itself afterwards. What the card does next can then come only from the
    // models.
    ollama().respond("api/chat", [](const TestSupport::FakeOllamaRequest&) {
        return TestSupport::FakeOllamaReply::json(R"({"error":"overloaded"})", 500);
    });
    ollama().script("api/version", TestSupport::FakeOllamaReply::json(R"({"version":"0.9.0"})"));
    auto& shown = openWithTools({});
    auto* screen = send(shown, "Vat het samen");
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        return !messages.empty() && messages.back().status == "error" && messages.back().deepAgent();
    })) << coordinator->lastError().value_or("none");
    // The page is watched through a QPointer, which turns null if the page is destroyed. The check
    // below then says no instead of reading a page that is gone.
    const QPointer<ChatScreen> page(screen);
    const auto chatId = screen->chatId();
    // The card of the last row as the page shows it, without asking the page to refresh.
    const auto shows = [&](RecoveryCardModel::Variant variant) {
        auto* row = page ? qobject_cast<MessageView*>(page->timeline()->rowWidget(page->timelineModel().rowCount() - 1))
                         : nullptr;
        const auto* card = row ? qobject_cast<RecoveryCard*>(row->recoveryCard()) : nullptr;
        // Variant and visibility have to agree: a card in the state `none` must be hidden, and one
        // that offers something must be shown.
        return card && card->variant() == variant && card->isVisible() == (variant != RecoveryCardModel::Variant::none);
    };
    ASSERT_TRUE(spinUntil([&] {
        screen->refreshNow();
        return shows(RecoveryCardModel::Variant::resume);
    }));
    // Scripts the server's list of models, asks the workspace to read it again and waits until it
    // reports back. The flag is held by a shared pointer, because the callback could still come
    // after the wait has given up and this function has returned.
    const auto listLocalModels = [&](const char* tags) {
        ollama().script("api/tags", TestSupport::FakeOllamaReply::json(tags));
        auto listed = std::make_shared<bool>(false);
        shown.workspace().refreshLocalModels([listed] { *listed = true; });
        return spinUntil([&] { return *listed; });
    };

    // Offline, with no local model, the chat has none to run on.
    shown.workspace().setOfflineMode(true);
    ASSERT_FALSE(shown.workspace().model(chatId));
    EXPECT_TRUE(spinUntil([&] { return shows(RecoveryCardModel::Variant::none); })) << "offline without a local model";
    ASSERT_TRUE(listLocalModels(R"({"models":[{"name":"qwen3:8b"}]})"));
    ASSERT_TRUE(shown.workspace().model(chatId));
    EXPECT_TRUE(spinUntil([&] { return shows(RecoveryCardModel::Variant::resume); })) << "a local model to resume on";
    ASSERT_TRUE(listLocalModels(R"({"models":[]})"));
    ASSERT_FALSE(shown.workspace().model(chatId));
    EXPECT_TRUE(spinUntil([&] { return shows(RecoveryCardModel::Variant::none); })) << "the server lists it no more";
    // Goes back online before the test ends, so the window is closed in the state in which it was
    // opened.
    shown.workspace().setOfflineMode(false);
}

// Sets a goal in two ways, with the button under the answer and with the "/goal" command, and
// reads it from the row above the composer. In between it compares the symbols of the answer's
// actions, since the report and the goal are meant to share one and all others must be told apart.
TEST_F(ChatRunWindow, SetAsGoalMakesThePromptTheChatsGoalAboveTheComposer)
{
    ollama().respond("api/chat", [](const TestSupport::FakeOllamaRequest&) {
        return TestSupport::FakeOllamaReply::stream({streamLine("Begin bij hoofdstuk een.", false), streamLine("", true)});
    });
    auto& shown = openWithTools({});
    auto* screen = send(shown, "Rond het verslag over fotosynthese af");
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->goalRow()->isVisible()) << "no goal yet";
    // The finished local turn carries its checkpoint, so its answer offers "set as goal".
    MessageView* row = nullptr;
    QToolButton* setAsGoal = nullptr;
    const auto goalText = QString::fromStdString(l10n->text("DESKTOP_PLAN_GOAL.SET_AS_GOAL"));
    // The button is recognised by its tooltip in the language of the window. It is cleared and
    // searched for on every try, because a refresh may rebuild the row and leave an earlier
    // pointer behind.
    ASSERT_TRUE(spinUntil([&] {
        screen->refreshNow();
        row = qobject_cast<MessageView*>(screen->timeline()->rowWidget(0));
        setAsGoal = nullptr;
        if (row)
            for (auto* button : row->findChildren<QToolButton*>())
                if (button->toolTip() == goalText && button->isVisible()) setAsGoal = button;
        return setAsGoal != nullptr;
    })) << "the entry is offered";
    // The report shows the goal's flag; no other two of the answer's actions show the same symbol.
    const auto reportText = QString::fromStdString(l10n->text("CHAT.REPORT_ACTION"));
    std::vector<std::pair<QString, QImage>> symbols;
    // The buttons next to each other have the same parent, so this gathers the visible actions of
    // this one answer. Icons are compared as pictures of 16 by 16 pixels, the way a person would
    // see them.
    for (auto* button : setAsGoal->parentWidget()->findChildren<QToolButton*>())
        if (button->isVisible()) symbols.emplace_back(button->toolTip(), button->icon().pixmap(QSize(16, 16)).toImage());
    EXPECT_TRUE(std::ranges::any_of(symbols, [&](const auto& symbol) { return symbol.first == reportText; })) << "the report is offered";
    const auto flagged = [&](const QString& tip) { return tip == reportText || tip == goalText; };
    // Goes through every pair once, as the second index always starts after the first; five
    // buttons give ten pairs. Only the pair of report and goal has to be equal, all others must
    // differ.
    for (std::size_t first = 0; first < symbols.size(); ++first)
        for (std::size_t second = first + 1; second < symbols.size(); ++second) {
            const auto& [firstTip, firstPicture] = symbols[first];
            const auto& [secondTip, secondPicture] = symbols[second];
            if (flagged(firstTip) && flagged(secondTip)) EXPECT_EQ(firstPicture, secondPicture) << "report and goal share the flag";
            else EXPECT_NE(firstPicture, secondPicture) << firstTip.toStdString() << " and " << secondTip.toStdString();
        }
    QTest::mouseClick(setAsGoal, Qt::LeftButton);
    // The notice is there directly after the click, so setting the goal does not wait for anything
    // to be fetched.
    EXPECT_EQ(shown.workspace().notice(), l10n->text("DESKTOP_PLAN_GOAL.GOAL_SET"));
    QApplication::processEvents();
    auto* goalRow = screen->goalRow();
    ASSERT_TRUE(goalRow->isVisible()) << "the goal shows above the composer";
    bool named = false;
    for (auto* label : goalRow->findChildren<QLabel*>())
        named = named || label->text().contains(QStringLiteral("Rond het verslag over fotosynthese af"));
    EXPECT_TRUE(named) << "the goal is the turn's prompt";
    const auto image = grab(shown, "korvane-chat-goal.png");
    const QRect goalRect(goalRow->mapTo(&shown, QPoint()), goalRow->size());
    EXPECT_LE(goalRect.bottom(), shown.composer()->mapTo(&shown, QPoint()).y());
    EXPECT_GT(inkPixels(image, goalRect), 100) << "the goal's text is painted";

    // "/goal" typed in the chat replaces it.
    type(shown, "/goal Lever het verslag vrijdag in");
    QApplication::processEvents();
    named = false;
    for (auto* label : goalRow->findChildren<QLabel*>()) named = named || label->text().contains(QStringLiteral("Lever het verslag vrijdag in"));
    EXPECT_TRUE(named) << "the typed goal is stored";
}

// While an answer streams in, each piece brings the end of the chat into view, also after reading above.
TEST_F(ChatRunWindow, AStreamingAnswerKeepsTheEndInViewWhileItGrows)
{
    std::vector<std::string> paragraphs;
    // Forty paragraphs at 100 ms each stream for about four seconds. That leaves time to fill the
    // view, scroll up and see the next piece arrive, all while the run is still going on.
    for (int i = 0; i < 40; ++i) paragraphs.push_back("Alinea " + std::to_string(i) + " van het lange antwoord.\n\n");
    answerChats("Lang antwoord", paragraphs, 100ms);
    auto& shown = open();
    type(shown, "Schrijf een lang antwoord");
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; }));
    auto* screen = shown.chatScreen();
    auto* timeline = screen->timeline();
    // The length of the live answer so far, or 0 when no run is going on. Inside this test the
    // name hides the helper function that builds a reply.
    const auto streamed = [&] {
        const auto* live = shown.coordinator()->liveRun(screen->chatId());
        return live ? live->turn.text.size() : std::size_t{0};
    };
    // The scroll range must exceed 200 pixels, or else the top and the end of the chat would
    // nearly coincide and the jump upwards would prove nothing.
    ASSERT_TRUE(spinUntil([&] { return timeline->verticalScrollBar()->maximum() > 200 && streamed() > 0; }))
        << "the answer grows taller than the view";
    // The reader goes up at once, as a scroll of their own does.
    timeline->scrollToTop(ChatTimelineView::Motion::instant);
    ASSERT_FALSE(timeline->atBottom());
    const auto before = streamed();
    // Both conditions are needed: the view is at the end and the text has grown since it was
    // scrolled up. Being at the end alone would not show that it was a new piece that brought it
    // there.
    ASSERT_TRUE(spinUntil([&] { return timeline->atBottom() && streamed() > before; })) << "the next piece scrolls to the end";
    grab(shown, "korvane-chat-streaming-end.png");
}

// Tracked changes on a chat's page ask each of its runs for the whole text; switched off, they do not.
TEST_F(ChatRunWindow, TrackedChangesOnAChatsPageAskItsRunsForTheWholeText)
{
    answerChats("Verslag", {"De tekst."});
    auto& shown = open();
    type(shown, "Schrijf een verslag");
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; }));
    auto* screen = shown.chatScreen();
    const auto chatId = screen->chatId();
    // Asks the coordinator as well as the composer, since they need not change at the same moment.
    // Return in a composer that still counts as running would steer the run instead of starting
    // the next turn.
    const auto idle = [&] { return !shown.coordinator()->isBusy(chatId) && !shown.composer()->view().running(); };
    ASSERT_TRUE(spinUntil([&] { return ollama().requests("api/chat").size() >= 1 && idle(); }));
    // The instruction's opening words, before any letter a request body escapes.
    auto instruction = l10n->text("TOURS.WIJZIGINGEN_BIJHOUDEN.EDIT_MODE_SYSTEM_PROMPT");
    // Skips the first character and takes the next 18. The assertion that follows pins the result,
    // so a changed text fails right here; without it the search in the requests would find nothing
    // and the row that expects nothing would still pass.
    instruction = instruction.substr(1, 18);
    ASSERT_EQ(instruction, "Deze chat werkt aa");
    const struct {
        bool on;
        const char* prompt;
    } cases[] = {{true, "Maak het korter"}, {false, "Maak het langer"}};
    // First switched on, then off in the same chat. The second row also shows that the instruction
    // of the turn before is not repeated to the model as part of the conversation.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.on);
        screen->page().setTrackedChanges(test.on);
        const auto before = ollama().requests("api/chat").size();
        type(shown, test.prompt);
        ASSERT_TRUE(spinUntil([&] { return ollama().requests("api/chat").size() > before && idle(); }))
            << shown.workspace().notice().value_or("") << " / " << shown.coordinator()->lastError().value_or("");
        const auto requests = ollama().requests("api/chat");
        bool asked = false;
        // Looks only at the requests that came after the count was taken. The order does not
        // matter, so a title request among them does no harm.
        for (auto request = requests.begin() + static_cast<std::ptrdiff_t>(before); request != requests.end(); ++request)
            asked = asked || request->body.find(instruction) != std::string::npos;
        EXPECT_EQ(asked, test.on);
    }
}

// A chat bound to a workflow runs its turns there: while the workflow runs, the page shows its
// progress line, but the composer offers neither stop nor steer.
TEST_F(ChatRunWindow, AWorkflowsRunShowsItsProgressButLeavesTheComposerSending)
{
    using DesktopCore::AnyValue;
    // The workflow's model step answers slowly, so the run is seen while it lasts.
    answerChats("Werkstroom", numbered("stap", 10), 150ms);
    // These two build the nodes and edges of a small workflow. An edge's id is made of its ends,
    // so the link from "s" to "l" is called "sl".
    const auto step = [](const char* id, const char* type, AnyValue::Map config = {}) {
        return AnyValue::map({{"id", id}, {"type", type}, {"label", std::string("Stap ") + id}, {"config", AnyValue(config)}});
    };
    const auto link = [](const char* from, const char* to) {
        return AnyValue::map({{"id", std::string(from) + to}, {"source", from}, {"target", to}, {"sourceHandle", "default"}});
    };
    // The smallest workflow that still asks the model: start, one model step, end. It is stored
    // before the chat is opened, since the chat names it by its id "wf-live".
    ASSERT_TRUE(backend().local->firestore(CloudBackend::defaultDatabaseName)->collection("workflows").document("wf-live").set(
        {{"nodes", AnyValue::array({step("s", "start"), step("l", "llm", {{"systemPrompt", "Vat samen."}}), step("e", "end")})},
         {"edges", AnyValue::array({link("s", "l"), link("l", "e")})}}));
    const auto& context = *session->context();
    FlamelinkStore records(context.uid, context.tenant.tenant, [databases = session->services().databases](std::optional<std::string_view> name) {
        return databases(name ? std::optional<std::string>(*name) : std::nullopt);
    });
    ASSERT_TRUE(records.createDocument("chats", "werkstroom-chat", {{"titel", AnyValue("Werkstroom")}, {"workflowId", AnyValue("wf-live")}}));
    auto& shown = open();
    shown.workspace().setDestination(Destination::chat("werkstroom-chat"));
    auto* screen = shown.chatScreen();
    ASSERT_NE(screen, nullptr);
    // Waits until the page has read the chat with its workflow. A prompt sent before that could go
    // out as an ordinary turn, because nothing on the page would yet tell that the chat belongs to
    // a workflow.
    ASSERT_TRUE(spinUntil([&] { return screen->store().loaded() && screen->store().chat().contains("workflowId"); }));
    ASSERT_TRUE(screen->bottomBar()->isVisible()) << "a chat bound to a workflow keeps its composer";

    type(shown, "Vat de les samen");
    const auto runningWorkflow = [&] {
        const auto* live = shown.coordinator()->liveRun("werkstroom-chat");
        // All three conditions matter: there is a live run, it is a workflow's, and it has not
        // finished. The checks that follow describe the page during the run and would say nothing
        // once it is over.
        return live && live->workflow && !live->finished;
    };
    ASSERT_TRUE(spinUntil(runningWorkflow)) << shown.coordinator()->lastError().value_or("");
    EXPECT_TRUE(screen->progressLine()->isVisibleTo(screen)) << "the run's progress is shown";
    EXPECT_FALSE(shown.composer()->view().running()) << "no stop or steer for a workflow's run";
    grab(shown, "korvane-chat-workflow-run.png");
    // The composer is looked at again after the run, so it has neither shown stop while the
    // workflow ran nor picked it up at the end.
    ASSERT_TRUE(spinUntil([&] { return !shown.coordinator()->isBusy("werkstroom-chat"); }));
    EXPECT_FALSE(shown.composer()->view().running());
}

// Stores a turn with one earlier answer, picks that answer from the menu and checks what becomes
// of both. The chosen answer takes over the message's response, model and label, and the answer it
// replaces has to be kept.
TEST_F(ChatRunWindow, AnEarlierVersionChosenFromItsAnswerBecomesTheAnswerAndKeepsTheReplacedOne)
{
    // A stored turn answered twice: the earlier answer is kept among its versions.
    const auto& context = *session->context();
    FlamelinkStore records(context.uid, context.tenant.tenant, [databases = session->services().databases](std::optional<std::string_view> name) {
        return databases(name ? std::optional<std::string>(*name) : std::nullopt);
    });
    ASSERT_TRUE(records.createDocument("chats", "versies-chat", {{"titel", DesktopCore::AnyValue("Versies")}}));
    // A message points to its chat by a document reference and not by the id as text, so the
    // reference is made from the same database the records are written to.
    const auto reference = (*records.database("chats"))->collection("chats").document("versies-chat").value();
    // The response has a line break on purpose: the menu must show it on one line, while the
    // message must get it back with the break.
    const auto earlier = DesktopCore::AnyValue::map({{"id", "v1765000000000"},
                                                     {"modelIdentifier", "gpt-4o"},
                                                     {"label", "GPT-4o"},
                                                     {"response", "Het eerdere antwoord\nover planten."},
                                                     {"status", "afgerond"}});
    ASSERT_TRUE(records.createDocument("chatberichten", "versies-m1",
                                       {{"chat", reference},
                                        {"prompt", DesktopCore::AnyValue("Hoe groeien planten?")},
                                        {"response", DesktopCore::AnyValue("Het nieuwe antwoord.")},
                                        {"modelIdentifier", DesktopCore::AnyValue("gpt-4.1")},
                                        {"label", DesktopCore::AnyValue("GPT-4.1")},
                                        {"status", DesktopCore::AnyValue("afgerond")},
                                        {"versies", DesktopCore::AnyValue(DesktopCore::AnyValue::Array{earlier})}}));
    auto& shown = open();
    shown.workspace().setDestination(Destination::chat("versies-chat"));
    auto* screen = shown.chatScreen();
    ASSERT_NE(screen, nullptr);
    const auto entryText = QString::fromStdString(l10n->text("NATIVE.CHAT.EARLIER_VERSIONS"));
    QToolButton* entry = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        screen->refreshNow();
        auto* row = qobject_cast<MessageView*>(screen->timeline()->rowWidget(0));
        entry = nullptr;
        if (row)
            for (auto* button : row->findChildren<QToolButton*>())
                if (button->toolTip() == entryText && button->isVisible()) entry = button;
        return entry != nullptr;
    })) << "the answer offers its earlier versions";
    // The entry is the menu itself; it opens under the button with what it lists then.
    auto* menu = entry->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(entry->popupMode(), QToolButton::InstantPopup);
    // The signal is sent by hand, because the menu fills itself when it is about to show. Really
    // opening it would bring up a popup, which the test does not need to read the entries.
    Q_EMIT menu->aboutToShow();
    // One section, headed with the menu's name, of one earlier answer.
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_TRUE(menu->actions().front()->isSeparator());
    EXPECT_EQ(menu->actions().front()->text(), entryText);
    const auto title = menu->actions().back()->text();
    // Only the beginning and the end of the title are compared; the part between the two marks is
    // left open. The end shows the line break turned into a space and the "…" that follows the
    // text.
    EXPECT_TRUE(title.startsWith(QStringLiteral("GPT-4o · "))) << title.toStdString();
    EXPECT_TRUE(title.endsWith(QStringLiteral(" — Het eerdere antwoord over planten.…"))) << title.toStdString();

    menu->actions().back()->trigger();
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        return !messages.empty() && messages.back().response == "Het eerdere antwoord\nover planten.";
    })) << shown.workspace().notice().value_or("");
    const auto& message = screen->store().messages().back();
    EXPECT_EQ(message.modelIdentifier, "gpt-4o");
    EXPECT_EQ(message.label, "GPT-4o");
    std::vector<std::string> kept;
    for (const auto& version : message.versions()) kept.push_back(version.response);
    // The chosen answer stays in the list of versions and the replaced one is added behind it, so
    // one version becomes two. Nothing is lost, and the person can go back again.
    EXPECT_EQ(kept, (std::vector<std::string>{"Het eerdere antwoord\nover planten.", "Het nieuwe antwoord."}))
        << "the replaced answer is kept after the versions there were";
}

// Taking a chat back to its second message: once confirmed, that message and the ones after it go,
// the banner counts them, and the message's prompt replaces a composer holding only blanks, which
// then takes the keyboard focus.
TEST_F(ChatRunWindow, ARestoredChatCountsWhatWentAndOffersThePromptAgain)
{
    const auto& context = *session->context();
    FlamelinkStore records(context.uid, context.tenant.tenant, [databases = session->services().databases](std::optional<std::string_view> name) {
        return databases(name ? std::optional<std::string>(*name) : std::nullopt);
    });
    ASSERT_TRUE(records.createDocument("chats", "terug-chat", {{"titel", DesktopCore::AnyValue("Terugzetten")}}));
    const auto reference = (*records.database("chats"))->collection("chats").document("terug-chat").value();
    const char* prompts[] = {"Eerste vraag", "Tweede vraag", "Derde vraag"};
    // Three finished turns of the same chat, created in the order in which they should appear, so
    // index 1 is the second question.
    for (int at = 0; at < 3; ++at)
        ASSERT_TRUE(records.createDocument("chatberichten", "terug-m" + std::to_string(at),
                                           {{"chat", reference},
                                            {"prompt", DesktopCore::AnyValue(prompts[at])},
                                            {"response", DesktopCore::AnyValue("Antwoord " + std::to_string(at))},
                                            {"status", DesktopCore::AnyValue("afgerond")}}));
    auto& shown = open();
    shown.workspace().setDestination(Destination::chat("terug-chat"));
    auto* screen = shown.chatScreen();
    ASSERT_NE(screen, nullptr);
    QToolButton* restore = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        screen->refreshNow();
        // All three messages have to be there and in the right order before the button is taken.
        // With fewer rows, row 1 could be another message, and the wrong part of the chat would be
        // removed.
        if (screen->store().messages().size() != 3) return false;
        auto* row = qobject_cast<MessageView*>(screen->timeline()->rowWidget(1));
        restore = row ? row->findChild<QToolButton*>(QStringLiteral("restoreButton")) : nullptr;
        return restore != nullptr && screen->store().messages()[1].prompt == "Tweede vraag";
    })) << "the second message offers to take the chat back";
    // Blanks and a line break only. The composer has to count this as empty and let the prompt
    // replace it.
    shown.composer()->model().setText("  \n ");
    // A counter and not a state, so the test can ask for exactly one more request for focus than
    // there was before.
    const auto focusBefore = shown.composer()->model().focusRequest();
    restore->click();
    // The question is there as soon as click() returns, and the click did not block, so its button
    // can be pressed from here.
    ASSERT_NE(screen->restoreAlert(), nullptr);
    auto* confirm = screen->restoreAlert()->findChild<QPushButton*>(QStringLiteral("restoreConfirm"));
    ASSERT_NE(confirm, nullptr);
    confirm->click();

    auto* banner = shown.findChild<NoticeBanner*>();
    ASSERT_NE(banner, nullptr);
    // The chosen message goes along with those after it: of the messages 0, 1 and 2 the last two
    // disappear, which makes the count 2 and leaves one.
    const auto counted = QString::fromStdString(l10n->text("MESSAGE.RESTORE_SUCCESS", {{"count", "2"}}));
    ASSERT_TRUE(spinUntil([&] { return banner->isVisible() && banner->text()->text() == counted; }))
        << banner->text()->text().toStdString();
    EXPECT_NE(counted.toStdString().find('2'), std::string::npos) << "the banner says how many went";
    EXPECT_EQ(shown.composer()->model().text(), "Tweede vraag") << "the restored message's prompt waits to be sent again";
    EXPECT_EQ(shown.composer()->model().focusRequest(), focusBefore + 1) << "the composer takes the keyboard focus";
    ASSERT_TRUE(spinUntil([&] { return screen->store().messages().size() == 1; }));
    EXPECT_EQ(screen->store().messages().front().prompt, "Eerste vraag");
    grab(shown, "korvane-chat-restored.png");
}

// A tool the organisation's closed mode denies shows as off in the chat's settings, with the
// policy's note, and cannot be tapped, whatever the chat's own map says.
TEST_F(ChatRunWindow, AToolTheClosedModeDeniesIsLockedInTheChatsSettings)
{
    const auto& context = *session->context();
    FlamelinkStore records(context.uid, context.tenant.tenant, [databases = session->services().databases](std::optional<std::string_view> name) {
        return databases(name ? std::optional<std::string>(*name) : std::nullopt);
    });
    // The chat's own map enables the tool explicitly. A denial that only filled in for a missing
    // choice would lose to this entry, and the row would not be locked.
    ASSERT_TRUE(records.createDocument("chats", "beleid-chat",
                                       {{"titel", DesktopCore::AnyValue("Beleid")},
                                        {"toolSettings", DesktopCore::AnyValue(DesktopCore::AnyValue::Map{{"internet_search", DesktopCore::AnyValue("enabled")}})}}));
    auto& shown = open();
    shown.workspace().setDestination(Destination::chat("beleid-chat"));
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; }));
    auto* settings = shown.composer()->settingsButton();
    ASSERT_TRUE(spinUntil([&] { return settings->isVisible(); }));
    // The organisation's own restrictions may still arrive and replace the denied tools set here:
    // the panel is opened again, with them set anew, until it shows the denial.
    QWidget* popup = nullptr;
    QPushButton* row = nullptr;
    // Each try does one step: without a panel it sets the denial and opens one, and with a panel
    // it inspects the row and closes it again if the denial is not shown. The next try then starts
    // afresh, so a denial overwritten in the meantime is simply set once more.
    ASSERT_TRUE(spinUntil([&] {
        popup = shown.composer()->settingsPopup();
        if (!popup) {
            shown.workspace().setDeniedTools({"internet_search"});
            QTest::mouseClick(settings, Qt::LeftButton);
            return false;
        }
        row = popup->findChild<QPushButton*>(QStringLiteral("tool-internet_search"));
        auto* state = row ? row->findChild<QLabel*>(QStringLiteral("toolState")) : nullptr;
        // The label and the note are both required. A tool that the person switched off would show
        // the same label, and it is the note that tells the organisation's denial from it.
        if (state && state->text().toStdString() == l10n->text("SHARED.SIDENAV.TOOL_STATE_DISABLED") &&
            row->findChild<QLabel*>(QStringLiteral("toolPolicyNote")))
            return true;
        popup->close();
        return false;
    })) << "the denied tool shows as off, with the policy's note, although the chat enabled it";
    EXPECT_NE(row->findChild<QLabel*>(QStringLiteral("toolPolicyNote")), nullptr);
    EXPECT_FALSE(row->isEnabled()) << "a denied tool cannot be tapped";
    auto* panel = popup->findChild<QWidget*>(QStringLiteral("chatSettingsPanel"));
    ASSERT_NE(panel, nullptr);
    // The limit is for the contents; the popup's frame adds its width above and below, hence
    // twice.
    EXPECT_LE(popup->height(), ComposerPanel::settingsHeightLimit + 2 * qobject_cast<QFrame*>(popup)->frameWidth())
        << "the panel is at most 560 high, however many tools it lists";
    TestSupport::grab(*popup, "korvane-chat-settings-denied.png");
    popup->close();
}

// The chat's settings panel and the per-file picker it opens stand open as the composer's flags
// say: opening either raises its flag, closing it lowers the flag, and a lowered flag closes it.
TEST_F(ChatRunWindow, TheSettingsPanelAndThePerFilePickerFollowTheComposersFlags)
{
    const auto& context = *session->context();
    FlamelinkStore records(context.uid, context.tenant.tenant, [databases = session->services().databases](std::optional<std::string_view> name) {
        return databases(name ? std::optional<std::string>(*name) : std::nullopt);
    });
    ASSERT_TRUE(records.createDocument("chats", "flag-chat", {{"titel", DesktopCore::AnyValue("Vlaggen")}}));
    auto& shown = open();
    shown.workspace().setDestination(Destination::chat("flag-chat"));
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; }));
    auto* composer = shown.composer();
    auto& model = composer->model();
    auto* settings = composer->settingsButton();
    ASSERT_TRUE(spinUntil([&] { return settings->isVisible(); }));
    EXPECT_FALSE(model.showsSettings());

    QTest::mouseClick(settings, Qt::LeftButton);
    // Held by a QPointer because closing the panel destroys it. The pointer then becomes null,
    // which is how the waits below see that it has gone.
    QPointer<QWidget> popup = composer->settingsPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(model.showsSettings()) << "the open panel is the composer's";
    // A send leaves the panel as it is; lowering the flag closes it, and the button opens it again.
    model.setText("Iets");
    // clear() is what empties the composer after a send. It must leave the flag for the settings
    // alone, or the panel would close each time a prompt goes out.
    model.clear();
    EXPECT_TRUE(model.showsSettings());
    EXPECT_TRUE(popup && popup->isVisible());
    // Here the flag leads and the panel follows, the reverse of the click above. The wait allows
    // for the panel being destroyed a little later than it is closed.
    model.setShowsSettings(false);
    ASSERT_TRUE(spinUntil([&] { return !popup; })) << "the panel closes with its flag";
    QTest::mouseClick(settings, Qt::LeftButton);
    popup = composer->settingsPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(model.showsSettings());

    auto* pick = popup->findChild<QPushButton*>(QStringLiteral("settingsPickRepeat"));
    ASSERT_NE(pick, nullptr);
    pick->click();
    EXPECT_TRUE(model.showsRepeatPicker());
    QPointer<QDialog> picker;
    // The dialog has no name to find it by, so it is picked among the window's visible dialogs by
    // its translated title.
    for (auto* dialog : shown.window()->findChildren<QDialog*>())
        if (dialog->isVisible() && dialog->windowTitle() == QString::fromStdString(l10n->text("CHAT.PROCESS_PER_FILE"))) picker = dialog;
    ASSERT_NE(picker, nullptr) << "the per-file picker is shown";
    TestSupport::grab(*picker, "korvane-per-file-picker.png");
    picker->reject();
    QApplication::processEvents();
    EXPECT_FALSE(model.showsRepeatPicker()) << "closing the picker lowers its flag";
    // The picker took the settings panel's place; a panel that closes by itself lowers its flag too.
    if (popup) popup->close();
    // Whether the panel was closed here or had gone before, both have to come out the same: no
    // panel and a lowered flag. A flag left up would claim that a panel is open when none is.
    ASSERT_TRUE(spinUntil([&] { return !popup && !model.showsSettings(); }));
}

// The open panel follows the organisation's restrictions: a denial that arrives while it shows
// locks the tool's row at once, and lifting it unlocks the row again, without opening it anew.
TEST_F(ChatRunWindow, TheOpenSettingsPanelFollowsADenialThatArrivesWhileItShows)
{
    const auto& context = *session->context();
    FlamelinkStore records(context.uid, context.tenant.tenant, [databases = session->services().databases](std::optional<std::string_view> name) {
        return databases(name ? std::optional<std::string>(*name) : std::nullopt);
    });
    ASSERT_TRUE(records.createDocument("chats", "open-chat",
                                       {{"titel", DesktopCore::AnyValue("Open")},
                                        {"toolSettings", DesktopCore::AnyValue(DesktopCore::AnyValue::Map{{"internet_search", DesktopCore::AnyValue("enabled")}})}}));
    auto& shown = open();
    shown.workspace().setDestination(Destination::chat("open-chat"));
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; }));
    auto* settings = shown.composer()->settingsButton();
    ASSERT_TRUE(spinUntil([&] { return settings->isVisible(); }));
    QTest::mouseClick(settings, Qt::LeftButton);
    QPointer<QWidget> popup = shown.composer()->settingsPopup();
    ASSERT_NE(popup, nullptr);
    // Locked means three things together: the row exists, it cannot be pressed, and it carries the
    // policy's note. With the panel gone the answer is no.
    const auto denied = [&] {
        auto* row = popup ? popup->findChild<QPushButton*>(QStringLiteral("tool-internet_search")) : nullptr;
        return row && !row->isEnabled() && row->findChild<QLabel*>(QStringLiteral("toolPolicyNote"));
    };
    ASSERT_TRUE(spinUntil([&] { return popup && popup->findChild<QPushButton*>(QStringLiteral("tool-internet_search")); }));
    // The organisation's own restrictions may arrive meanwhile and replace what is set here, so the
    // denial is set again until the open panel shows it.
    ASSERT_TRUE(spinUntil([&] {
        shown.workspace().setDeniedTools({"internet_search"});
        return denied();
    })) << "the open panel locks the denied tool";
    ASSERT_TRUE(popup);
    // The pointer is compared with the panel opened at the start. A panel that was closed and
    // opened again would look the same but would have lost the person's place in it.
    EXPECT_EQ(shown.composer()->settingsPopup(), popup.data()) << "the same panel, not one opened again";
    ASSERT_TRUE(spinUntil([&] {
        // Set again on each try for the same reason as the denial: an answer from the backend may
        // come in between and put other restrictions in its place.
        shown.workspace().setDeniedTools({});
        auto* row = popup ? popup->findChild<QPushButton*>(QStringLiteral("tool-internet_search")) : nullptr;
        return row && row->isEnabled();
    })) << "and unlocks it when the denial is lifted";
    popup->close();
}

// A chat whose document lost its workflow while its page was closed is no longer bound to it when
// the page opens again: its next prompt is an agent turn, not a run of the workflow.
TEST_F(ChatRunWindow, AChatThatLostItsWorkflowIsAnsweredByTheAgentAgain)
{
    answerChats("Titel", {"Gewoon antwoord."});
    const auto& context = *session->context();
    FlamelinkStore records(context.uid, context.tenant.tenant, [databases = session->services().databases](std::optional<std::string_view> name) {
        return databases(name ? std::optional<std::string>(*name) : std::nullopt);
    });
    ASSERT_TRUE(records.createDocument("chats", "werkstroom-chat", {{"titel", DesktopCore::AnyValue("Werkstroom")},
                                                                   {"workflowId", DesktopCore::AnyValue("wf-weg")}}));
    auto& shown = open();
    // Tells a missing or unreadable field, given back as "none", from one that is there but empty.
    // The second half of the test waits for the empty one and must not be satisfied by a chat that
    // has not been read yet.
    const auto workflowOf = [&](ChatScreen& screen) {
        const auto found = screen.store().chat().find("workflowId");
        return found == screen.store().chat().end() || !found->second.stringValue() ? std::string("none")
                                                                                     : *found->second.stringValue();
    };
    shown.workspace().setDestination(Destination::chat("werkstroom-chat"));
    ASSERT_NE(shown.chatScreen(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return workflowOf(*shown.chatScreen()) == "wf-weg"; })) << "the page binds the chat";

    shown.workspace().setDestination(Destination{});
    // The change has to happen while no page is watching the chat. Only then does the test show
    // that the page reads the chat anew when it opens and does not go by what it knew before.
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() == nullptr; }));
    // The field is emptied and not removed, so an empty workflow id has to count as no workflow.
    ASSERT_TRUE(records.updateDocument("chats", "werkstroom-chat", {{"workflowId", DesktopCore::AnyValue("")}}));
    shown.workspace().setDestination(Destination::chat("werkstroom-chat"));
    auto* screen = shown.chatScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return workflowOf(*screen) == ""; })) << "the page reads the chat without its workflow";

    type(shown, "Wat is fotosynthese?");
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        return !messages.empty() && messages.back().status == "afgerond";
    })) << shown.workspace().notice().value_or("") << " / " << shown.coordinator()->lastError().value_or("");
    EXPECT_EQ(screen->store().messages().back().response, "Gewoon antwoord.");
    const auto database = records.database("chatberichten");
    ASSERT_TRUE(database);
    // Read straight from the database and not from the page, because what matters is that the
    // field was never written, not even as an empty text.
    const auto stored = (*database)->document("chatberichten/" + screen->store().messages().back().id).get();
    ASSERT_TRUE(stored && stored->exists());
    EXPECT_FALSE(stored->data().contains("workflowId")) << "the message names no workflow";
    grab(shown, "korvane-chat-workflow-lost.png");
}

// Watches a queued prompt from the key press through the list above the composer to its own turn.
// The list is checked in the picture as well, between queueing and the end of the first run.
TEST_F(ChatRunWindow, APromptQueuedDuringARunWaitsAboveTheComposerAndIsSentWhenTheRunEnds)
{
    // Twelve pieces at 100 ms give the test more than a second to type, queue and take its picture
    // while the first turn is still running.
    answerChats("Wachtrij", numbered("stuk", 12), 100ms);
    auto& shown = open();
    auto* editor = type(shown, "Eerste vraag");
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr && shown.composer()->view().running(); }));
    auto* screen = shown.chatScreen();

    // Tab during the run queues the text; it waits in the list above the composer.
    QTest::keyClicks(editor, "Tweede vraag");
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_TRUE(editor->toPlainText().isEmpty()) << "the queue took the text";
    ASSERT_EQ(shown.workspace().followUps()->items(screen->chatId()).size(), 1u);
    auto* queue = screen->followUpView();
    ASSERT_NE(queue, nullptr);
    QApplication::processEvents();
    ASSERT_TRUE(queue->isVisible());
    // The row cuts its text at its own width, so the prompt reads whole once the row is laid out.
    const auto listed = [&] {
        const auto labels = queue->findChildren<QLabel*>();
        return std::ranges::any_of(labels, [](const QLabel* label) { return label->text().contains(QStringLiteral("Tweede vraag")); });
    };
    // Waits instead of looking once, since the label may hold a shortened text until the layout
    // has given the row its width.
    EXPECT_TRUE(spinUntil(listed)) << "the queued prompt is listed";
    const auto image = grab(shown, "korvane-chat-queue.png");
    const QRect queueRect(queue->mapTo(&shown, QPoint()), queue->size());
    EXPECT_LE(queueRect.bottom(), shown.composer()->mapTo(&shown, QPoint()).y()) << "above the composer";
    EXPECT_GT(inkPixels(image, queueRect), 100);

    // The run ends; the queued prompt becomes the chat's next turn and leaves the list.
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        // Two messages, the second one finished: the queued prompt was sent by itself, as nothing
        // was pressed after Tab.
        return messages.size() == 2 && messages.back().status == "afgerond";
    })) << screen->store().messages().size();
    EXPECT_EQ(screen->store().messages().back().prompt, "Tweede vraag");
    EXPECT_TRUE(shown.workspace().followUps()->items(screen->chatId()).empty());
}

// Stops a run in the middle of a tool call and resumes it from the card. Besides the message
// itself it follows the queue, which has to be held back by the stop and released when the resumed
// run is done.
TEST_F(ChatRunWindow, ARunStoppedDuringAToolCallOffersToResumeAndFinishesOnTheSameMessage)
{
    // The tool holds until the run is stopped.
    std::atomic<int> started{0};
    auto slow = std::make_shared<DesktopAgent::FunctionTool>(
        DesktopAgent::ToolDefinition{"write_notes", "Writes the notes.", emptySchema}, DesktopAgent::ToolKind::tracked,
        [&started](const DesktopCore::JSONValue&, DesktopAgent::ToolContext&, const DesktopCore::CancellationToken& token) -> DesktopAgent::ToolResult {
            // Counts the call first, so the test can tell that the tool is really at work, and
            // then waits for the cancellation. The tool returns normally after that; it is the
            // stop and not an error of the tool that ends the run.
            ++started;
            while (!token.isCancelled()) std::this_thread::sleep_for(10ms);
            return DesktopAgent::ToolOutput{DesktopCore::JSONValue("cancelled")};
        });
    std::atomic<bool> resumed{false};
    ollama().respond("api/chat", [&](const TestSupport::FakeOllamaRequest& request) {
        // The flag is asked before anything else. A resumed run might still come with a
        // conversation that holds no tool result, and it would then be sent into the waiting tool
        // again.
        if (resumed) return streamed({"Hervat en klaar."});
        if (request.body.find(R"("role":"tool")") == std::string::npos)
            return TestSupport::FakeOllamaReply::stream({toolCall("write_notes", 1)});
        return streamed({"Klaar."});
    });
    auto& shown = openWithTools({slow});
    auto* screen = send(shown, "Schrijf de aantekeningen");
    ASSERT_NE(screen, nullptr);
    // Stopped once the run's checkpoint is stored with its message (stopped earlier, nothing could resume).
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        return started > 0 && !messages.empty() && messages.back().deepAgent();
    })) << coordinator->lastError().value_or("");
    coordinator->stop(screen->chatId(), "user");
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        return !messages.empty() && messages.back().status == "gestopt";
    }));
    ASSERT_NE(shown.workspace().followUps(), nullptr);
    ASSERT_NE(shown.workspace().agentHost(), nullptr);
    EXPECT_EQ(shown.workspace().agentHost()->github(), shown.workspace().github()) << "the agent host is the one whose GitHub sign-in the workspace keeps";
    EXPECT_EQ(shown.workspace().coordinator(), coordinator.get()) << "the workspace reaches the window's one coordinator";
    ASSERT_NE(shown.workspace().toolbox(), nullptr);
    EXPECT_EQ(shown.workspace().toolbox(), coordinator->toolbox()) << "and the toolbox its runs draw on";
    EXPECT_TRUE(spinUntil([&] { return shown.workspace().followUps()->isPaused(screen->chatId()); }))
        << "the stopped run holds the chat's queued prompts back";
    // The message's id before resuming; the answer has to end up in this same message, so that the
    // chat keeps one turn.
    const auto messageId = screen->store().messages().back().id;
    // Refreshes the page and finds the last row's card anew each time. The pointer is good only
    // for the moment, because the next refresh may build the row again, which is why the click
    // below asks for the card once more.
    const auto lastCard = [&]() -> RecoveryCard* {
        screen->refreshNow();
        auto* row = qobject_cast<MessageView*>(screen->timeline()->rowWidget(screen->timelineModel().rowCount() - 1));
        return row ? qobject_cast<RecoveryCard*>(row->recoveryCard()) : nullptr;
    };
    ASSERT_TRUE(spinUntil([&] { return lastCard() && lastCard()->variant() == RecoveryCardModel::Variant::resume; }));
    // Resuming goes on from the stored checkpoint: the same message reaches its answer.
    resumed = true;
    QTest::mouseClick(lastCard()->findChild<QPushButton*>(QStringLiteral("recoveryResume")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        return !messages.empty() && messages.back().status == "afgerond";
    })) << coordinator->lastError().value_or("") << " / " << screen->store().messages().back().status;
    EXPECT_EQ(screen->store().messages().back().id, messageId);
    EXPECT_EQ(screen->store().messages().size(), 1u);
    EXPECT_TRUE(spinUntil([&] { return !shown.workspace().followUps()->isPaused(screen->chatId()); }))
        << "the resumed run's completion lets them go on";
    EXPECT_NE(screen->store().messages().back().response.find("Hervat en klaar."), std::string::npos)
        << screen->store().messages().back().response;
    EXPECT_TRUE(spinUntil([&] { return lastCard() && lastCard()->variant() == RecoveryCardModel::Variant::none; }));
}

// Plan mode switched on before the chat exists goes with the chat the prompt starts: its run plans
// first, and the switch then shows and changes that chat's plan mode.
TEST_F(ChatRunWindow, ThePlanSwitchOfTheStartScreenGoesWithTheChatItStarts)
{
    answerChats("Reisplan", {"Eerst een plan."});
    auto& shown = open();
    auto* plan = shown.composer()->findChild<QToolButton*>(QStringLiteral("planButton"));
    ASSERT_NE(plan, nullptr);
    ASSERT_TRUE(plan->isVisible()) << "the start screen offers plan mode";
    EXPECT_FALSE(plan->isChecked());
    QTest::mouseClick(plan, Qt::LeftButton);
    EXPECT_TRUE(plan->isChecked());
    QApplication::processEvents();
    const auto image = TestSupport::grab(shown, "korvane-plan-switch.png");
    const QRect planRect(plan->mapTo(&shown, QPoint()), plan->size());
    ASSERT_TRUE(QRect(QPoint(), image.size()).contains(planRect)) << "the switch is on screen";
    // Switched on, the switch's symbol and label take the accent colour: its pixels lean to blue.
    int accentPixels = 0;
    for (int x = planRect.left(); x <= planRect.right(); ++x)
        for (int y = planRect.top(); y <= planRect.bottom(); ++y) {
            const QColor pixel = image.pixelColor(x, y);
            // A pixel counts when blue stands clearly above red and green. A strong blue such as
            // (0, 122, 255) passes, as 255 is more than 60 and more than 152, while grey text has
            // three equal values and never does.
            if (pixel.blue() > pixel.red() + 60 && pixel.blue() > pixel.green() + 30) ++accentPixels;
        }
    EXPECT_GT(accentPixels, 20) << "the switch is shown switched on";

    // The index of the first request this prompt will cause. It is used below to look at exactly
    // that request, whatever earlier tests have asked.
    const auto before = ollama().requests("api/chat").size();
    type(shown, "Plan een reis naar Rome");
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; })) << shown.workspace().notice().value_or("");
    const auto chatId = shown.chatScreen()->chatId();
    // The chat did not exist when the switch was pressed, so the choice must have been carried
    // over to the new id.
    EXPECT_TRUE(shown.coordinator()->planMode(chatId));
    ASSERT_TRUE(spinUntil([&] { return !shown.coordinator()->isBusy(chatId); }));
    const auto requests = ollama().requests("api/chat");
    ASSERT_GT(requests.size(), before);
    EXPECT_NE(requests[before].body.find("propose_plan"), std::string::npos) << "the run plans before it acts";
    EXPECT_TRUE(plan->isChecked()) << "the switch shows the chat's plan mode";

    QTest::mouseClick(plan, Qt::LeftButton);
    // The same button now acts on the open chat: it ends that chat's plan mode, read here by its
    // id, and no longer a choice for a chat to come.
    EXPECT_FALSE(shown.coordinator()->planMode(chatId)) << "the switch leaves the chat's plan mode";
    EXPECT_FALSE(plan->isChecked());
}

// The window keeps the offline permission a policy reply tells in the runtime's store, where a chat
// kept on this computer finds it; the closed mode's denied tools reach each run as they are then.
TEST_F(ChatRunWindow, TheWindowsRunsKeepTheOfflinePermissionAndFollowTheClosedMode)
{
    auto& shown = open();
    // Builds an environment of its own beside the one the window uses. Both share the runtime and
    // the workspace, so what its callbacks store can be read back through either of them.
    WindowChatRuns::Inputs inputs;
    inputs.context = *session->context();
    inputs.runtime = runtime.get();
    inputs.workspace = &shown.workspace();
    inputs.functions = session->services().functions;
    const auto environment = WindowChatRuns::environment(inputs);
    ASSERT_TRUE(environment.offlineSession && environment.storeOfflineSession && environment.currentDeniedTools &&
                environment.cloudFiles);
    EXPECT_NE(environment.cloudFiles(), nullptr);

    // Stored and read back through the store and also seen at the workspace: the two must never
    // disagree on whether the person may work offline.
    environment.storeOfflineSession(true, {{"policyLimits", DesktopCore::AnyValue::map({{"outputLimit", 100}})}});
    auto stored = environment.offlineSession();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->offlineModeAllowed);
    ASSERT_TRUE(stored->policy.contains("policyLimits"));
    EXPECT_TRUE(shown.workspace().offlineModeAllowed());
    // The refusal comes with an empty policy and has to overwrite the earlier permission. If only
    // permissions were stored, a person would keep working offline after it had been withdrawn.
    environment.storeOfflineSession(false, {});
    stored = environment.offlineSession();
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->offlineModeAllowed) << "a later refusal replaces the permission";
    EXPECT_FALSE(shown.workspace().offlineModeAllowed());

    ASSERT_TRUE(environment.decideCommand);
    DesktopAgent::DesktopCommand unknown;
    unknown.id = "command-1";
    unknown.chatId = "c1";
    // The answer false is what allows a caller to offer the decision to someone else, as the
    // approval centre also holds actions the manager knows nothing about.
    EXPECT_FALSE(environment.decideCommand(unknown, true, std::nullopt)) << "a command the manager does not hold is not its to decide";

    EXPECT_TRUE(environment.currentDeniedTools().empty());
    shown.workspace().setDeniedTools({"shell", "web"});
    // The environment was built before these tools were denied and still reports them, because it
    // holds a function that asks the workspace and not a copy of the list.
    EXPECT_EQ(environment.currentDeniedTools(), (std::vector<std::string>{"shell", "web"}));
}

// The approval card's decision for a command of the runtime's command manager stays with the manager:
// one whose remembered choice cannot be carried out leaves the command waiting for another decision,
// while a built-in action another tool raised still hears it through the approval centre.
TEST_F(ChatRunWindow, ARefusedRememberedChoiceLeavesTheCommandWaiting)
{
    using DesktopAgent::CommandRemember;
    using DesktopAgent::CommandStatus;
    WindowChatRuns::Inputs inputs;
    inputs.context = *session->context();
    inputs.runtime = runtime.get();
    const auto environment = WindowChatRuns::environment(inputs);
    ASSERT_TRUE(environment.decideCommand && environment.decideApproval);
    auto& commands = *runtime->commands();
    const auto& approvals = runtime->approvals();
    const DesktopAgent::ChatScope scope{{session->context()->uid, session->context()->tenant.tenant, "production"}, "c1"};
    // The state of a command as the manager holds it now, or nothing when it does not know the id.
    // The optional keeps an unknown command from being taken for one in some first state.
    const auto status = [&](const std::string& id) {
        for (const auto& held : commands.commands())
            if (held.id == id) return std::optional(held.status);
        return std::optional<CommandStatus>();
    };

    // Three choices that cannot be carried out, each for another reason: storing the rule fails,
    // the kind of rule is not among those offered, and a denial asks to be remembered. In every
    // row the command has to stay undecided.
    const struct {
        const char* what;
        bool approved;
        CommandRemember remember;
        bool storeFails;
    } cases[] = {
        {"a rule the store cannot keep", true, CommandRemember::exact, true},
        {"a rule kind the card does not offer", true, CommandRemember::prefix, false},
        {"a denial that remembers", false, CommandRemember::exact, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ToolsCommands::CommandRequest request;
        request.scope = scope;
        request.chatberichtId = "m1";
        request.workspace = folder.folder("opdrachten");
        request.command = "echo hi";
        request.timeoutSeconds = 30;
        DesktopAgent::CommandRunPlan plan;
        // The plan offers one rule, of the kind `exact`. That makes `prefix` in the second row a
        // choice the command does not allow.
        plan.ruleOptions = std::vector<DesktopAgent::CommandRuleOption>{{DesktopAgent::CommandRuleKind::exact, {"echo", "hi"}}};
        // Counts how often a rule is to be stored. It is shared with the hook, which is copied
        // into the run, so both look at the same number.
        auto remembered = std::make_shared<std::atomic<int>>(0);
        ToolsCommands::CommandHooks hooks;
        hooks.remember = [remembered, fails = c.storeFails](const DesktopAgent::CommandChoice&)
            -> std::expected<void, DesktopAgent::ToolError> {
            ++*remembered;
            if (fails) return std::unexpected(DesktopAgent::ToolFailure{"Could not access command settings."});
            return {};
        };
        // run() does not return until the command is decided, so it needs a thread of its own
        // while the test makes the decision. Request and plan are only referred to and therefore
        // have to stay alive until ran.get() below has returned.
        auto ran = std::async(std::launch::async, [&, hooks] {
            return commands.run(request, plan, approvals, hooks, std::nullopt, false, DesktopCore::CancellationToken());
        });
        DesktopAgent::DesktopCommand waiting;
        ASSERT_TRUE(spinUntil([&] {
            const auto held = commands.commands();
            // Both sides have to be ready: the manager lists the command and the centre is waiting
            // for it. A decision delivered before the wait began might find nobody to take it.
            if (held.empty() || !approvals->isWaiting(held.front().id)) return false;
            waiting = held.front();
            return true;
        }));
        waiting.chatId = scope.chatId;

        // Tries the manager's road and the centre's together, as the card would. If the manager's
        // refusal were followed by a plain approval through the centre, the command would run
        // without the rule the person had asked for.
        RunDecisions::deliver(environment.decideCommand, environment.decideApproval, waiting, c.approved, c.remember);
        EXPECT_TRUE(approvals->isWaiting(waiting.id)) << "no decision reached the waiting command";
        EXPECT_EQ(status(waiting.id), CommandStatus::approval);

        // The same command, decided again without anything to remember, now goes through. So the
        // refused choice did not use up the wait.
        RunDecisions::deliver(environment.decideCommand, environment.decideApproval, waiting, true, std::nullopt);
        const auto result = ran.get();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, CommandStatus::completed) << "a later plain approval runs it";
        // Only the first row reached the store, once, and failed there. The other two were turned
        // down before anything was to be stored, and the later approval adds nothing, so the
        // counts are 1, 0 and 0.
        EXPECT_EQ(*remembered, c.storeFails ? 1 : 0) << "the refused choice was not tried again";
    }

    // A file write of another tool waits in the approval centre alone.
    auto written = std::async(std::launch::async, [&] { return approvals->wait("file-write-1", DesktopCore::CancellationToken()); });
    ASSERT_TRUE(spinUntil([&] { return approvals->isWaiting("file-write-1"); }));
    DesktopAgent::DesktopCommand fileWrite;
    fileWrite.id = "file-write-1";
    fileWrite.chatId = "c1";
    RunDecisions::deliver(environment.decideCommand, environment.decideApproval, fileWrite, true, std::nullopt);
    EXPECT_EQ(written.get(), (DesktopAgent::ApprovalCenter::Decision{true, std::nullopt}));
}

// Deleting a chat from the window's list while a run works on its thread only marks the thread
// expired; once no run holds it, the delete removes it.
TEST_F(ChatRunWindow, DeletingAChatWhoseThreadRunsOnlyMarksTheThread)
{
    auto& shown = open();
    auto& chats = shown.workspace().chats();
    const DesktopAgent::AccountScope account{session->context()->uid, session->context()->tenant.tenant, "production"};
    const DesktopAgent::OfflineChats offline(runtime->store());
    const DesktopAgent::ThreadStore threads(runtime->store());
    for (const std::string id : {"offline-running", "offline-idle"}) {
        // Two chats are made alike, each with one thread that is to be kept; the only difference
        // comes from the next step, where one thread is marked as running.
        ASSERT_TRUE(offline.saveLocalChat(account, id, {{"titel", DesktopCore::AnyValue(id)}}));
        ASSERT_TRUE(threads.touchThread("thread-" + id, {account, id}, DesktopAgent::ThreadExpiry::keep(), std::nullopt));
    }
    // Enters the thread in the runtime's list of active ones without really running anything. The
    // delete looks there to decide between removing a thread and only marking it.
    runtime->active()->begin("thread-offline-running");
    for (const std::string id : {"offline-running", "offline-idle"}) {
        ChatSummary chat;
        chat.id = id;
        chat.offline = true;
        bool removed = false;
        // The outcome is read directly after the call, so for these offline chats the callback has
        // to come before remove() returns.
        chats.remove(chat, [&](std::expected<void, std::string> result) { removed = result.has_value(); });
        // Both deletions succeed for the person who asked, also the one whose thread has to wait.
        // That is why the threads are looked at separately afterwards.
        EXPECT_TRUE(removed) << id;
    }
    EXPECT_EQ(threads.threadIDs({account, "offline-running"}).value(), std::vector<std::string>{"thread-offline-running"})
        << "the running thread stays until its run ends";
    EXPECT_TRUE(threads.threadIDs({account, "offline-idle"}).value().empty());
    // Takes the mark away again, as the thread would otherwise still count as running in this
    // runtime.
    runtime->active()->end("thread-offline-running");
}

// A prompt for an OpenAI model waits for the account's answer on prompt caching: the window asks,
// only its two buttons answer, the answer is stored with the account and the run goes on.
TEST_F(ChatRunWindow, AnOpenAIModelWaitsForThePromptCacheAnswerTheWindowAsks)
{
    answerChats("Gedicht", {"Rozen zijn rood."});
    const auto accounts = backend().local->firestore(CloudBackend::defaultDatabaseName)->collection("accounts");
    const auto uid = session->context()->uid;
    // No Flamelink meta yet, so the store that writes the answer gives it its own.
    ASSERT_TRUE(accounts.document(uid).set(
        {{"openAiPromptCache", DesktopCore::AnyValue("ja")}, {"_fl_meta_", CloudBackend::FieldValue::deleteField()}}, true))
        << "an answer that is no valid record counts as none";
    auto& shown = open();
    DesktopModel openAI;
    openAI.identifier = "gpt-4.1";
    openAI.label = "GPT-4.1";
    openAI.provider = "OpenAI";
    shown.workspace().setModelChoice(openAI, std::nullopt);
    type(shown, "Schrijf een gedicht");

    ASSERT_NE(shown.promptCache(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return shown.promptCache()->asking(); }));
    // Held by a QPointer, since the dialog may be destroyed after it is answered while the test
    // still has the pointer.
    QPointer<QMessageBox> question = TestSupport::widgetNamed<QMessageBox>(shown, QStringLiteral("promptCacheQuestion"));
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(spinUntil([&] { return question->isVisible(); }));
    EXPECT_EQ(question->windowTitle(), QString::fromStdString(l10n->text("OPENAI_PROMPT_CACHE.TITLE")));
    QStringList paragraphs;
    for (const auto* part : {"INTRO", "WHAT", "SCOPE", "DECLINE_EFFECT"})
        paragraphs << QString::fromStdString(l10n->text(std::string("OPENAI_PROMPT_CACHE.") + part));
    // The four paragraphs must stand in this order with an empty line between them. They are put
    // together from the translated texts, so only the order and the separation are fixed here.
    EXPECT_EQ(question->informativeText(), paragraphs.join(QStringLiteral("\n\n")));
    question->adjustSize();
    const auto picture = TestSupport::grab(*question, "korvane-prompt-cache-question.png");
    EXPECT_FALSE(picture.isNull());

    // Escape is the second button's cancel role; closing otherwise leaves the question up.
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    // Looks for a chat that is running and also for one that is already done, because a quick run
    // could start and finish between two looks.
    const auto runs = [&] {
        for (const auto& [chat, entry] : shown.workspace().tracker().entries())
            if (entry.state == RunTracker::State::running || entry.state == RunTracker::State::done) return true;
        return false;
    };
    EXPECT_FALSE(runs()) << "nothing runs before the answer";
    // Closing the dialog without choosing is no answer, so it must still be visible and the window
    // must still be asking. Escape afterwards counts as the refusing button.
    question->close();
    QApplication::processEvents();
    EXPECT_TRUE(shown.promptCache()->asking());
    EXPECT_TRUE(question->isVisible()) << "the question stays up until a button answers";
    QTest::keyClick(question, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(shown.promptCache()->asking()) << "Escape declines";

    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; }));
    auto* screen = shown.chatScreen();
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        return !messages.empty() && messages.back().status == "afgerond";
    })) << "the run went on after the answer";
    // The run goes on after a refusal too: the answer settles whether the provider's cache is
    // used, not whether the prompt may be sent.
    EXPECT_EQ(screen->store().messages().back().response, "Rozen zijn rood.");
    const auto stored = accounts.document(uid).get();
    ASSERT_TRUE(stored && stored->exists());
    const auto* record = stored->get("openAiPromptCache");
    ASSERT_TRUE(record && record->mapValue());
    EXPECT_EQ(record->mapValue()->at("status"), DesktopCore::AnyValue("declined"));
    EXPECT_EQ(record->mapValue()->at("app"), DesktopCore::AnyValue("macos"));
    EXPECT_EQ(record->mapValue()->at("version"), DesktopCore::AnyValue(std::int64_t{1}));
    // The stored record is passed through the same check that rejected "ja" at the start, so the
    // account will not be asked again.
    EXPECT_TRUE(PromptCacheConsent::isValid(DesktopCore::JSONValue::fromAny(*record))) << "the stored record reads back as valid";
    // Makes the next check meaningful: if the tenant were called "default", a record stored under
    // the tenant could not be told from one stored for the account.
    ASSERT_NE(session->context()->tenant.tenant, "default");
    const auto* locale = stored->get("_fl_meta_.locale");
    ASSERT_NE(locale, nullptr);
    EXPECT_EQ(*locale, DesktopCore::AnyValue("default")) << "the answer is the account's, stored under no tenant of its own";
}

// A prompt queued while the chat runs goes out as the next turn once the run has ended.
TEST_F(ChatRunWindow, APromptQueuedDuringARunIsSentWhenItEnds)
{
    ollama().respond("api/chat", [](const TestSupport::FakeOllamaRequest& request) {
        if (asksForTitle(request)) return streamed({"Breuken"});
        // The follow-up is recognised by its words in the request. Titles are sorted out one line
        // earlier, since a title request may well contain the prompt it is for.
        if (request.body.find("En nu decimalen?") != std::string::npos) return streamed({"Decimalen zijn breuken."}, 100ms);
        // Eight pieces at 100 ms keep the first turn running while the second prompt is typed and
        // queued.
        return streamed(std::vector<std::string>(8, "stuk "), 100ms);
    });
    auto& shown = open();
    auto* editor = type(shown, "Leg breuken uit");
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; }));
    const auto chatId = shown.chatScreen()->chatId();
    ASSERT_TRUE(spinUntil([&] { return shown.composer()->view().running(); }));

    QTest::keyClicks(editor, "En nu decimalen?");
    QTest::keyClick(editor, Qt::Key_Tab);
    ASSERT_NE(shown.workspace().followUps(), nullptr);
    ASSERT_EQ(shown.workspace().followUps()->items(chatId).size(), 1u) << "Tab during a run queues the prompt";
    EXPECT_TRUE(editor->toPlainText().isEmpty());

    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = shown.chatScreen()->store().messages();
        return messages.size() == 2 && messages.back().status == "afgerond";
    })) << "the queued prompt became the next turn";
    // Besides the order of the two prompts, the first message must be finished and not stopped: a
    // queued prompt waits for the run and does not cut it short.
    const auto& messages = shown.chatScreen()->store().messages();
    EXPECT_EQ(messages.front().prompt, "Leg breuken uit");
    EXPECT_EQ(messages.front().status, "afgerond") << "the first run finished before the next began";
    EXPECT_EQ(messages.back().prompt, "En nu decimalen?");
    EXPECT_EQ(messages.back().response, "Decimalen zijn breuken.");
    EXPECT_TRUE(shown.workspace().followUps()->items(chatId).empty());
}

// Once the chat's queue is full, Tab leaves the prompt in the composer and says why.
TEST_F(ChatRunWindow, APromptForAFullQueueStaysInTheComposerWithTheNotice)
{
    ollama().respond("api/chat", [](const TestSupport::FakeOllamaRequest& request) {
        if (asksForTitle(request)) return streamed({"Breuken"});
        // Forty pieces at 100 ms, about four seconds. The queue has to be filled and the key
        // pressed within one run, because a run that ended would start taking prompts out of the
        // queue.
        return streamed(std::vector<std::string>(40, "stuk "), 100ms);
    });
    auto& shown = open();
    auto* editor = type(shown, "Leg breuken uit");
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; }));
    const auto chatId = shown.chatScreen()->chatId();
    ASSERT_TRUE(spinUntil([&] { return shown.composer()->view().running(); }));
    ASSERT_NE(shown.workspace().followUps(), nullptr);
    // Adds prompts until enqueue() refuses one, so the test needs no number for the limit. The
    // count taken after it is the full queue, which Tab must leave unchanged.
    while (shown.workspace().followUps()->enqueue("Nog een vraag", chatId)) {}
    const auto queued = shown.workspace().followUps()->items(chatId).size();

    QTest::keyClicks(editor, "En nu decimalen?");
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(shown.workspace().followUps()->items(chatId).size(), queued);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("En nu decimalen?")) << "the prompt stays";
    EXPECT_EQ(shown.workspace().notice().value_or(""), l10n->text("FOLLOW_UP_QUEUE.FULL"));
}

// A prompt the backend will not store (larger than a document may be) comes back into the
// composer with the error, and no turn is added to the chat.
TEST_F(ChatRunWindow, APromptWhoseMessageCannotBeStoredComesBackIntoTheComposer)
{
    answerChats("Breuken", {"Een breuk is een deel."});
    auto& shown = open();
    auto* screen = send(shown, "Leg breuken uit");
    ASSERT_NE(screen, nullptr);
    auto* runs = shown.coordinator();
    ASSERT_NE(runs, nullptr);
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        return messages.size() == 1 && messages.back().status == "afgerond" && !shown.composer()->view().running();
    })) << runs->lastError().value_or("");

    // The prompt begins with 9 characters and grows by 100 at a time, a line break and 99 letters,
    // until it reaches 1,100,000. That takes 11,000 rounds and gives 1,100,009 characters, and the
    // breaks keep each line short enough to be laid out.
    std::string prompt = "Te groot:";
    while (prompt.size() < 1'100'000) prompt += "\n" + std::string(99, 'x');
    auto* editor = shown.composer()->view().editor();
    // Set through the composer's model and not typed, as a million key presses would take far too
    // long. Only the Return that sends it is a real key.
    shown.composer()->model().setText(prompt);
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] {
        const auto shownNotice = shown.workspace().notice();
        // The notice consists of a fixed part and the backend's own message. Filling in an empty
        // message gives the fixed part to compare with, so the wording of the backend's error is
        // left open.
        return shownNotice && shownNotice->starts_with(l10n->text("CHAT.CREATE_MESSAGE_ERROR", {{"message", ""}}));
    })) << shown.workspace().notice().value_or("");
    ASSERT_TRUE(spinUntil([&] { return shown.composer()->model().text() == prompt; })) << "the prompt is given back";
    // The prompt has only plain ASCII characters, so its length in bytes equals the editor's
    // length in characters and nothing was cut off on the way back.
    EXPECT_EQ(editor->toPlainText().size(), static_cast<qsizetype>(prompt.size()));
    EXPECT_EQ(screen->store().messages().size(), 1u);
    EXPECT_FALSE(runs->isBusy(screen->chatId()));
    (void)grab(shown, "korvane-chat-prompt-given-back.png");
}

// A send that starts no run leaves in the composer what the page says: "/plan" alone empties the
// text and keeps the files and comments; a refused prompt comes back without its command, with its
// comments but not its files.
TEST_F(ChatRunWindow, ASendThatStartsNoRunLeavesTheComposerWhatThePageGivesBack)
{
    answerChats("Breuken", {"Een breuk is een deel."});
    auto& shown = open();
    auto* screen = send(shown, "Leg breuken uit");
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        return messages.size() == 1 && messages.back().status == "afgerond" && !shown.composer()->view().running();
    }));
    const struct {
        const char* name;
        const char* typed;
        bool offline;
        const char* left;
        std::size_t files;
    } cases[] = {
        {"a plan command alone", "/plan", false, "", 1},
        {"a plan refused while offline", "/plan Vat de breuken samen", true, "Vat de breuken samen", 0},
    };
    auto& composer = shown.composer()->model();
    auto* editor = shown.composer()->view().editor();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from an empty composer. Without this the comment left by the first row
        // would be counted along in the second, and two would be found instead of one.
        composer.clear();
        CloudFileRecord report;
        report.id = "r1";
        report.file = "r1.pdf";
        report.name = "Verslag.pdf";
        report.folder = "files/";
        report.contentType = "application/pdf";
        composer.addCloudFiles({report});
        composer.addAnnotation(ChatTextAnnotation{"m0", "response", "", {}, "een deel", 0, "", "", "Klopt dit?"});
        // Set before the prompt is sent, as the second row's refusal comes from being offline. The
        // page must remain the same one, since the composer's contents belong to it.
        shown.workspace().setOfflineMode(c.offline);
        ASSERT_EQ(shown.chatScreen(), screen);
        composer.setText(c.typed);
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_Return);
        // Text and files are awaited together, because the composer may be emptied first and
        // filled again later; looking at one of them could catch the state in between.
        ASSERT_TRUE(spinUntil([&] { return composer.text() == c.left && composer.attachments().size() == c.files; }))
            << composer.text() << " / " << composer.attachments().size();
        EXPECT_EQ(editor->toPlainText().toStdString(), c.left);
        EXPECT_EQ(composer.annotations().size(), 1u) << "the comments stay or come back";
        // Plan mode is on after both rows: the command alone switches it on, and the refused
        // prompt that followed did not switch it off.
        EXPECT_TRUE(shown.coordinator()->planMode(screen->chatId()));
        EXPECT_EQ(screen->store().messages().size(), 1u) << "no run started";
        (void)grab(shown, c.offline ? "korvane-chat-refused-plan-given-back.png" : "korvane-chat-plan-alone.png");
        shown.workspace().setOfflineMode(false);
    }
}

// An answer given again when the chat's model went away meanwhile starts nothing, and the
// coordinator says why.
TEST_F(ChatRunWindow, RegeneratingWithoutAModelSaysTheModelIsMissing)
{
    answerChats("Breuken", {"Een breuk is een deel."});
    auto& shown = open();
    auto* screen = send(shown, "Leg breuken uit");
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        return messages.size() == 1 && messages.back().status == "afgerond" && !shown.composer()->view().running();
    }));
    // Offline, with a model of its own that no longer exists and no local model.
    shown.workspace().setChatModelIdentifier(screen->chatId(), "retired-model");
    shown.workspace().setOfflineMode(true);
    ASSERT_FALSE(shown.workspace().model(screen->chatId())) << "the chat has no model";
    ASSERT_EQ(shown.chatScreen(), screen);
    // Sends the signal the answer's button would send, with the finished message. The notice is
    // expected without any waiting, so the refusal has to come before any work is started.
    Q_EMIT screen->answerActionRequested(AnswerAction::regenerate, screen->store().messages().back());
    EXPECT_EQ(shown.workspace().notice(), l10n->text("CHAT.MODEL_MISSING"));
    EXPECT_EQ(shown.coordinator()->lastError(), std::nullopt) << "handed on, so the same error is heard again";
    EXPECT_EQ(screen->store().messages().size(), 1u) << "no run started";
    (void)grab(shown, "korvane-chat-regenerate-without-model.png");
    shown.workspace().setOfflineMode(false);
}

// The changes panel hears that its feedback was sent only once the feedback's message is stored:
// until then its comment stays, and when it hears, the backend holds the new turn.
TEST_F(ChatRunWindow, ChangesFeedbackIsTakenAsSentOnlyOnceItsMessageIsStored)
{
    answerChats("Breuken", {"Een breuk is een deel."});
    auto& shown = open();
    auto* screen = send(shown, "Leg breuken uit");
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        return messages.size() == 1 && messages.back().status == "afgerond" && !shown.composer()->view().running();
    }));
    QTest::mouseClick(shown.inspector().toolbar()->panelSwitch(InspectorPanel::changes), Qt::LeftButton);
    ChangesPanelHost* host = nullptr;
    // The panel is built after the switch is pressed and gets its model some time later, so both
    // are awaited before feedback can be given.
    ASSERT_TRUE(spinUntil([&] {
        host = shown.inspector().column()->findChild<ChangesPanelHost*>();
        return host && host->model();
    }));
    const auto& context = *session->context();
    FlamelinkStore records(context.uid, context.tenant.tenant, [databases = session->services().databases](std::optional<std::string_view> name) {
        return databases(name ? std::optional<std::string>(*name) : std::nullopt);
    });
    // Counts all stored messages, also those of other chats and tests, which is why only the
    // difference with the count taken beforehand is used. A database that cannot be read counts as
    // 0.
    const auto storedMessages = [&]() -> std::size_t {
        const auto database = records.database("chatberichten");
        if (!database) return 0;
        const auto all = (*database)->collection("chatberichten").get();
        return all ? all->size() : 0;
    };
    const auto before = storedMessages();
    auto* review = host->model();
    review->addComment({"/notities.txt", "L1", {"eerste regel"}, "Maak dit korter"});
    std::optional<std::size_t> storedWhenAnswered;
    // The callback takes its count at the very moment it is called. Counting after the wait would
    // only show that the message was stored in the end, not that it was there when the panel was
    // told.
    review->sendFeedback([&] { storedWhenAnswered = storedMessages(); });
    // Nothing has been processed since the call, so no answer may have come yet and the comment
    // must still be there. If storing failed, the person would otherwise have lost it.
    EXPECT_FALSE(storedWhenAnswered) << "no answer before the message is written";
    EXPECT_EQ(review->comments().size(), 1u);
    ASSERT_TRUE(spinUntil([&] { return storedWhenAnswered.has_value(); }));
    EXPECT_EQ(*storedWhenAnswered, before + 1) << "the feedback's turn was stored when the panel heard";
    EXPECT_TRUE(review->comments().empty());
    EXPECT_EQ(review->message(), l10n->text("DESKTOP_CHANGE_REVIEW.FEEDBACK_SENT"));
}

// Uses the composer during a run in its two other ways: Return to steer and the button to stop.
// The stopped answer has to be stored with the part that had come in by then.
TEST_F(ChatRunWindow, TheComposersSteerAndStopReachTheRunningChat)
{
    // A long answer, one piece at a time, that the person stops halfway.
    answerChats("Lang verhaal", numbered("woord", 60), 100ms);
    auto& shown = open();
    auto* editor = type(shown, "Vertel een lang verhaal");
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; }));
    const auto chatId = shown.chatScreen()->chatId();
    ASSERT_TRUE(spinUntil([&] {
        const auto* live = shown.coordinator()->liveRun(chatId);
        return live && !live->turn.text.empty() && shown.composer()->view().running();
    })) << "the answer starts streaming";

    // Typed while the chat runs, Return steers the run; the composer gives the text up when the run
    // takes it and keeps it when the run refuses.
    QTest::keyClicks(editor, "Korter graag");
    QTest::keyClick(editor, Qt::Key_Return);
    const auto notice = shown.workspace().notice().value_or("");
    // Either outcome is allowed, because the run may or may not be at a point where it takes an
    // instruction. What is fixed is that the notice and the composer agree: emptied when queued,
    // kept when refused.
    EXPECT_TRUE(notice == l10n->text("LOCAL.STEERING_QUEUED") || notice == l10n->text("LOCAL.STEERING_FAILED")) << notice;
    EXPECT_EQ(editor->toPlainText().isEmpty(), notice == l10n->text("LOCAL.STEERING_QUEUED")) << notice;
    // Clears what a refusal would have left behind, so the stop that follows starts from the same
    // state in both cases.
    shown.composer()->model().setText("");

    auto* stop = shown.composer()->findChild<QToolButton*>(QStringLiteral("stopButton"));
    ASSERT_NE(stop, nullptr);
    ASSERT_TRUE(stop->isVisible()) << "stop is offered while the chat runs";
    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = shown.chatScreen()->store().messages();
        return !messages.empty() && messages.back().status == "gestopt";
    })) << "the stopped answer is stored as stopped";
    EXPECT_TRUE(spinUntil([&] { return !shown.composer()->view().running(); })) << "the composer sends again";
    const auto& stored = shown.chatScreen()->store().messages().back();
    // The answer must begin with the first piece and lack "woord59", the last of the sixty. Where
    // exactly it ends depends on the moment of the stop.
    EXPECT_TRUE(stored.response.starts_with("woord0 ")) << stored.response;
    EXPECT_EQ(stored.response.find("woord59"), std::string::npos) << "the run ended before its last piece";
}

// Closes the window in the middle of a streaming answer and keeps the event loop going. There is
// nothing to compare at the end: the test passes when late events reach no object that has been
// destroyed.
TEST_F(ChatRunWindow, AWindowClosedWhileItsChatRunsLetsTheRunGoWithoutHarm)
{
    ollama().respond("api/chat", [](const TestSupport::FakeOllamaRequest&) { return streamed(numbered("stuk", 30), 50ms); });
    auto& shown = open();
    type(shown, "Blijf praten");
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; }));
    // Taken as a copy while the window is there. `shown` refers to the window itself and must not
    // be used after the reset below.
    const auto chatId = shown.chatScreen()->chatId();
    ASSERT_TRUE(spinUntil([&] {
        const auto* live = shown.coordinator()->liveRun(chatId);
        return live && !live->turn.text.empty();
    }));
    // The run's events and writes still arrive after the window, its coordinator and its workspace are gone.
    window.reset();
    // Thirty pieces at 50 ms need about 1.5 seconds. Processing events for 2.5 seconds covers the
    // rest of the stream and the writes that follow its end.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 2500) QApplication::processEvents(QEventLoop::AllEvents, 10);
    SUCCEED();
}


// The pictures a run's read_file hands a model, through the window's toolbox: every format
// re-encoded as a JPEG no longer than 1568 pixels on a side, turned upright, transparency on white.
TEST_F(ChatRunWindow, ReadFileShowsAModelEveryPictureUprightBoundedAndOnWhite)
{
    const auto root = folder.path() / "beelden";
    std::filesystem::create_directories(root);
    const auto at = [&](const char* name) { return QString::fromStdString((root / name).string()); };
    // Twice as wide as the limit allows: 3136 has to become 1568, and the height goes along from
    // 1000 to 500. The left half stays transparent and the right half is blue, so background and
    // contents can be checked separately.
    QImage wide(3136, 1000, QImage::Format_ARGB32);
    wide.fill(Qt::transparent);
    {
        QPainter painter(&wide);
        painter.fillRect(1568, 0, 1568, 1000, Qt::blue);
    }
    ASSERT_TRUE(wide.save(at("breed.png")));
    // Stored lying down; its orientation says to turn it a quarter.
    QImage lying(400, 200, QImage::Format_RGB32);
    lying.fill(Qt::red);
    QImageWriter writer(at("scan.jpg"), "jpeg");
    // The writer records the turn as the picture's orientation. The pixels themselves stay 400 by
    // 200, and only a reader that heeds the orientation gets the 200 by 400 the table expects.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(lying));
    // One pixel of 16-bit grey: a picture far below the limit must keep its size and not be
    // enlarged, and an uncommon pixel format must still end up as a JPEG.
    QImage tiny(1, 1, QImage::Format_Grayscale16);
    tiny.fill(Qt::gray);
    ASSERT_TRUE(tiny.save(at("klein.png")));
    ASSERT_TRUE(QImage(40, 30, QImage::Format_RGB32).save(at("kaart.bmp")));
    // The name promises a picture but the contents are plain text. It stands for the case in which
    // the tool has to refuse.
    std::ofstream(root / "kapot.png") << "geen afbeelding";

    WindowChatRuns::Inputs inputs;
    inputs.context = *session->context();
    inputs.runtime = runtime.get();
    inputs.text = [this](std::string_view key) { return l10n->text(key); };
    inputs.images = std::make_shared<ImageFileReader>();
    const auto environment = WindowChatRuns::environment(inputs);
    // The image reader handed to the inputs has to arrive among the toolbox's services, for that
    // is where the tool finds it. The context below is given the same services, since the tool is
    // called here without a run around it.
    ASSERT_TRUE(environment.toolbox && environment.toolbox->services.images);
    runtime->installRuntimeTools(*environment.toolbox, std::make_shared<const ToolsIntegrations::WebSearchSession>(),
                                 {});
    DesktopAgent::ToolContext context(DesktopAgent::ToolContext::Setup{
        .scope = {{"u1", "t1", "production"}, "c1"}, .workspace = std::make_shared<const DesktopAgent::Workspace>(root.string())});
    context.setServices(environment.toolbox->services);
    // States that there is a folder to work in; the context names which one.
    AgentToolbox::ToolSelection selection;
    selection.hasWorkspace = true;
    std::shared_ptr<const DesktopAgent::AgentTool> readFile;
    for (const auto& tool : environment.toolbox->tools(context, selection))
        if (tool->definition().name == "read_file") readFile = tool;
    ASSERT_NE(readFile, nullptr);

    const struct {
        const char* file;
        QSize size; // empty: refused
    } cases[] = {
        {"breed.png", {1568, 500}}, {"scan.jpg", {200, 400}}, {"klein.png", {1, 1}}, {"kaart.bmp", {40, 30}}, {"kapot.png", {}},
    };
    for (const auto& c : cases) {
        // The path starts at the workspace: "/breed.png" is the file in the folder above and not
        // one at the root of the disk.
        const auto result = readFile->call(DesktopCore::JSONValue::object({{"file_path", std::string("/") + c.file}}), context, {});
        ASSERT_TRUE(result) << c.file;
        if (c.size.isEmpty()) {
            // A refusal is a result marked as an error, with a sentence the model can read. The
            // call itself still succeeds, which is why the result was asserted first for every
            // file.
            EXPECT_TRUE(result->isError) << c.file;
            EXPECT_NE(result->content.jsonString().find("kan niet als afbeelding worden gelezen"), std::string::npos) << c.file;
            continue;
        }
        ASSERT_FALSE(result->isError) << c.file << ": " << result->content.jsonString();
        const auto* parts = result->content.arrayValue();
        ASSERT_TRUE(parts && parts->size() == 1) << c.file;
        // The content is a list with a single part, whose image_url object holds the picture as a
        // data URL. Everything after the prefix is the base64 text that is decoded next.
        const auto* url = (*(*parts)[0]["image_url"])["url"];
        ASSERT_TRUE(url && url->stringValue()) << c.file;
        const std::string prefix = "data:image/jpeg;base64,";
        ASSERT_TRUE(url->stringValue()->starts_with(prefix)) << c.file;
        const auto bytes = QByteArray::fromBase64(QByteArray::fromStdString(url->stringValue()->substr(prefix.size())));
        QImage seen;
        ASSERT_TRUE(seen.loadFromData(bytes, "JPEG")) << c.file;
        EXPECT_EQ(seen.size(), c.size) << c.file;
        if (std::string_view(c.file) == "breed.png") {
            // In the picture of 1568 by 500 the blue begins at x = 784, so 100 lies in the part
            // that was transparent and 1400 in the blue. JPEG changes colours a little, hence
            // limits and not exact values; transparency turned black would be near 0.
            EXPECT_GT(qGray(seen.pixel(100, 250)), 240) << "the transparent half is white";
            EXPECT_GT(qBlue(seen.pixel(1400, 250)), 200);
            seen.save(QString::fromStdString((std::filesystem::temp_directory_path() / "korvane-read-file-picture.png").string()));
        }
    }
}

// Like toolCall(), but for read_file with the path as its argument. The path is put into the JSON
// unchanged and therefore must not contain quotes or backslashes.
std::string readFileCall(const std::string& path)
{
    return R"({"message":{"role":"assistant","content":"","tool_calls":[{"function":{"name":"read_file","arguments":{"file_path":")" +
           path + R"("}}}]},"done":true})";
}

// A run in the user's approved folder reads a PDF and a picture there: the run's document reader
// gives the model their text.
TEST_F(ChatRunWindow, ARunReadsAPDFAndAPictureFromItsFolder)
{
    const auto root = folder.path() / "werk";
    std::filesystem::create_directories(root);
    {
        // The block ends the painter first and the PDF writer after it, in the reverse order of
        // their declaration. Only then is the file complete, so it must be closed before the run
        // reads it.
        QPdfWriter pdf(QString::fromStdString((root / "verslag.pdf").string()));
        QPainter painter(&pdf);
        QFont font("DejaVu Sans");
        font.setPointSize(20);
        painter.setFont(font);
        painter.drawText(QPointF(200, 800), QStringLiteral("Fotosynthese maakt suiker"));
    }
    {
        QImage picture(1400, 300, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        QFont font("DejaVu Sans");
        font.setPixelSize(120);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, 1400, 300), Qt::AlignCenter, QStringLiteral("ZONNEBLOEM"));
        // Ends the painting before the picture is saved, so that everything drawn is in it and no
        // painter is still at work on the image.
        painter.end();
        ASSERT_TRUE(picture.save(QString::fromStdString((root / "bord.png").string())));
    }
    // The run may read files only in a folder the person has approved, and that has to be settled
    // before the window opens and the prompt is sent.
    ASSERT_TRUE(runtime->approveFolder(root).has_value());

    std::atomic<int> round = 0;
    // The list of requests is filled by the model server's handler and read by the test, so every
    // access takes this lock.
    std::mutex lock;
    std::vector<std::string> bodies;
    ollama().respond("api/chat", [&](const TestSupport::FakeOllamaRequest& request) {
        if (asksForTitle(request)) return streamed({"Lezen"});
        {
            std::lock_guard guard(lock);
            // Title requests have returned before this point. They therefore neither appear in the
            // list nor use up a round, and the indexes below match the rounds of the run.
            bodies.push_back(request.body);
        }
        // Round 0 asks for the PDF, round 1 for the picture, and every later round ends the run.
        // Each request carries the results so far, so bodies[1] holds the PDF's text and bodies[2]
        // also the picture's.
        switch (round++) {
        case 0: return TestSupport::FakeOllamaReply::stream({readFileCall("/verslag.pdf")});
        case 1: return TestSupport::FakeOllamaReply::stream({readFileCall("/bord.png")});
        default: return streamed({"Gelezen."});
        }
    });
    auto& shown = openWithTools({});
    auto* screen = send(shown, "Lees het verslag en het bord");
    ASSERT_NE(screen, nullptr);
    // Recognising the picture's text takes a while: a longer wait than the usual ten seconds.
    QElapsedTimer waited;
    waited.start();
    const auto finished = [&] {
        const auto& messages = screen->store().messages();
        return !messages.empty() && messages.back().status == "afgerond";
    };
    while (!finished() && waited.elapsed() < 120000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(finished()) << coordinator->lastError().value_or("");
    std::lock_guard guard(lock);
    // An ASSERT, because the next lines read the second and the third request by index.
    ASSERT_GE(bodies.size(), 3u);
    EXPECT_NE(bodies[1].find("Fotosynthese maakt suiker"), std::string::npos) << "the PDF's text reaches the model";
    EXPECT_NE(bodies[2].find("ZONNEBLOEM"), std::string::npos) << "the picture is read as text for a local model";
    // The picture's text alone does not rule out that a refusal was sent along, so the sentence
    // for unreadable pictures must be absent too.
    EXPECT_EQ(bodies[2].find("kan niet als afbeelding"), std::string::npos);
    grab(shown, "korvane-run-reads-documents.png");
}


// Data of the former desktop application in the user's configuration folder brings up the
// question about it once the window shows; "not now" puts it off.
TEST_F(ChatRunWindow, AFormerDataFolderBringsUpTheImportQuestion)
{
    const auto config = folder.path() / "config";
    std::string name(DesktopBrand::current().productName());
    // The folder's name is the product name in lower case followed by "-desktop". tolower() is
    // defined only for values an unsigned char can hold, hence the parameter's type.
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto profile = config / (name + "-desktop");
    std::filesystem::create_directories(profile / "local-runtime");
    {
        // The database is made and closed within the block, so the window finds a finished file.
        // Its one row names this session's user and tenant, because data of somebody else would be
        // no reason to ask.
        auto database = DesktopCore::SQLiteDatabase::open((profile / "local-runtime" / "deep-agent-checkpoints.sqlite").string());
        ASSERT_TRUE(database.has_value());
        ASSERT_TRUE((*database)->exec("CREATE TABLE local_chats (id TEXT, uid TEXT, locale TEXT, environment TEXT)").has_value());
        ASSERT_TRUE((*database)
                        ->execute("INSERT INTO local_chats VALUES ('c1', ?, ?, 'production')",
                                  {DesktopCore::SQLValue(session->context()->uid), DesktopCore::SQLValue(session->context()->tenant.tenant)})
                        .has_value());
    }
    // A key file: the former data is protected, so the user is asked before it is read.
    std::ofstream(profile / "desktop-data-key") << "sealed";
    // A null value means that the variable was not set, which differs from set but empty. The
    // guard below uses this to decide between removing it and restoring it.
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.string()));
    // Used only as a guard that runs at the end of the test, also when an ASSERT leaves it early.
    // A unique_ptr calls its deleter only for a pointer that is not null, so it gets a dummy
    // address that is never read.
    const std::unique_ptr<void, std::function<void(void*)>> restore(reinterpret_cast<void*>(1), [previous](void*) {
        if (previous.isNull()) qunsetenv("XDG_CONFIG_HOME");
        else qputenv("XDG_CONFIG_HOME", previous);
    });

    // A fresh record, set before open() hands it to the window. With the record of the whole
    // process, a window of an earlier test could already have looked at this account, and the
    // question would not come.
    importExamined = std::make_shared<ElectronImportExaminedScopes>();
    auto& shown = open();
    ASSERT_NE(shown.importCoordinator(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return shown.importSheet() && shown.importSheet()->isVisible(); }))
        << "phase " << static_cast<int>(shown.importCoordinator()->phase());
    EXPECT_EQ(shown.importCoordinator()->phase(), ElectronImportCoordinator::Phase::asking);
    ASSERT_TRUE(shown.importCoordinator()->pending().has_value());
    EXPECT_EQ(shown.importCoordinator()->pending()->profile, profile);
    auto* sheet = shown.importSheet();
    EXPECT_EQ(sheet->width(), 480);
    // The title's mark is the import symbol, drawn.
    const auto* mark = sheet->findChild<QLabel*>(QStringLiteral("importSymbol"));
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->property("shownSymbol").toByteArray(), QByteArray("arrow.down.doc"));
    EXPECT_FALSE(mark->pixmap().isNull());
    QTest::qWait(100);
    sheet->grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "korvane-import-question.png").string()));
    ASSERT_NE(sheet->notNowButton(), nullptr);
    sheet->notNowButton()->click();
    // Putting it off ends the question for now: the coordinator goes back to idle without having
    // imported anything.
    EXPECT_TRUE(spinUntil([&] { return shown.importCoordinator()->phase() == ElectronImportCoordinator::Phase::idle; }));
}


// The start screen's prompt goes through its commands: "/plan" starts the new chat's run in plan
// mode and "/goal" gives the new chat its goal; the chat gets the text after the command.
TEST_F(ChatRunWindow, CommandsOnTheStartScreenStartAPlanRunOrAGoal)
{
    answerChats("Rome", {"Goed."});
    const struct {
        const char* typed;
        const char* prompt;
        bool plan;
        std::optional<std::string> goal;
    } cases[] = {
        {"/plan Plan een reis naar Rome", "Plan een reis naar Rome", true, std::nullopt},
        {"/goal Leer Rome kennen", "Leer Rome kennen", false, std::string("Leer Rome kennen")},
    };
    // Every row opens a window of its own, because each command has to be typed on a start screen
    // that no earlier chat has touched.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto& shown = open();
        std::vector<std::optional<std::string>> pendingGoals;
        // Records every change of the waiting goal and not just the last value, as the goal is
        // held only briefly and is gone again when the chat is there. The window is the
        // connection's context, so the connection ends with it.
        QObject::connect(&shown.workspace(), &WorkspaceModel::pendingGoalTextChanged, &shown,
                         [&] { pendingGoals.push_back(shown.workspace().pendingGoalText()); });
        const auto before = ollama().requests("api/chat").size();
        type(shown, c.typed);
        ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; })) << shown.workspace().notice().value_or("");
        const auto chatId = shown.chatScreen()->chatId();
        EXPECT_EQ(shown.coordinator()->planMode(chatId), c.plan);
        ASSERT_TRUE(spinUntil([&] {
            const auto& messages = shown.chatScreen()->store().messages();
            return !messages.empty() && messages.back().status == "afgerond";
        }));
        EXPECT_EQ(shown.chatScreen()->store().messages().front().prompt, c.prompt);
        const auto requests = ollama().requests("api/chat");
        ASSERT_GT(requests.size(), before);
        // The tool for proposing a plan has to be offered in the plan row and must be missing in
        // the goal row, since a goal alone does not make the run plan first.
        EXPECT_EQ(requests[before].body.find("propose_plan") != std::string::npos, c.plan);
        if (c.goal) {
            // Read from the runtime's store under the account and the new chat's id. The first
            // check covers a store that cannot be read as well as a chat without a goal.
            const auto goal = DesktopAgent::ChatGoals::loadGoal(*runtime->store(), {*runtime->account(), chatId});
            ASSERT_TRUE(goal && *goal) << "the goal waited for its chat";
            EXPECT_EQ((*goal)->text, *c.goal);
        }
        // For a goal two changes are expected, first the text and then nothing, which shows that
        // it was handed over once and taken away. A prompt with "/plan" must not touch it at all.
        const auto heldGoals = c.goal ? std::vector<std::optional<std::string>>{c.goal, std::nullopt}
                                      : std::vector<std::optional<std::string>>{};
        EXPECT_EQ(pendingGoals, heldGoals) << "the workspace holds the goal until its chat exists";
        if (c.plan) grab(shown, "korvane-start-plan-command.png");
        // Closes the window before the next row opens another. Everything from `shown` has to be
        // read by now.
        window.reset();
    }
}

// Files another screen hands over while the start screen shows come into its composer at once, and
// the workspace's list is empty afterwards.
TEST_F(ChatRunWindow, FilesHandedOverWhileTheStartScreenShowsAppearInItsComposer)
{
    auto& shown = open();
    ASSERT_NE(shown.startView(), nullptr);
    // The stored file is called s1.txt, while the name given along with it below is "rooster.txt".
    // The composer has to show the second one, the name the person knows.
    const CloudFileStore::Uploaded stored{"s1", "s1.txt", "uploads/", "text/plain", false, "s1.txt"};
    shown.workspace().setPendingChatFiles({{stored, "rooster.txt"}});
    TestSupport::settle();
    ASSERT_EQ(shown.composer()->model().attachments().size(), 1u);
    EXPECT_EQ(shown.composer()->model().attachments()[0]->name(), "rooster.txt");
    // The list must be empty once the files are taken, or else the next start screen would attach
    // them a second time.
    EXPECT_TRUE(shown.workspace().pendingChatFiles().empty());
    grab(shown, "korvane-start-files-handed-over.png");
}

// The start screen's lock and the prompt it gets back after a failed start are its own: a person who
// opens another chat, or a new start screen, while a new chat is still being made finds that
// composer free, and the refused prompt does not land in another chat's composer.
TEST_F(ChatRunWindow, AStartStillRunningWhenThePersonLeavesLocksAndRefillsOnlyItsOwnScreen)
{
    answerChats("Breuken", {"Een breuk is een deel."});
    const auto accounts = backend().local->firestore(CloudBackend::defaultDatabaseName)->collection("accounts");
    // No valid answer on record: an OpenAI model's start waits for the prompt-cache question.
    ASSERT_TRUE(accounts.document(session->context()->uid).set({{"openAiPromptCache", DesktopCore::AnyValue("ja")}}, true));
    auto& shown = open();
    // The earlier chat on a local model, which asks nothing.
    shown.workspace().setModelChoice(DesktopModel::local("qwen3:8b"), std::nullopt);
    type(shown, "Leg breuken uit");
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; })) << shown.coordinator()->lastError().value_or("");
    const auto earlier = shown.chatScreen()->chatId();
    // The first chat must be at rest before the second start begins. Whatever locks a composer
    // afterwards then comes from that start and not from this chat's run.
    ASSERT_TRUE(spinUntil([&] { return !shown.coordinator()->isBusy(earlier) && !shown.composer()->view().running(); }));

    shown.workspace().setDestination({Destination::Kind::start, {}});
    TestSupport::settle();
    DesktopModel openAI;
    openAI.identifier = "gpt-4.1";
    openAI.label = "GPT-4.1";
    openAI.provider = "OpenAI";
    shown.workspace().setModelChoice(openAI, std::nullopt);
    // Too large to be stored: the new chat cannot be made once the question is answered.
    std::string prompt = "Te groot:";
    while (prompt.size() < 1'100'000) prompt += "\n" + std::string(99, 'x');
    // The prompt is too large to be stored, so the start fails only after the question has been
    // answered. Until then it counts as going on, which is the time the checks below make use of.
    auto* editor = shown.composer()->view().editor();
    shown.composer()->model().setText(prompt);
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return shown.promptCache() && shown.promptCache()->asking(); })) << "the start waits for the question";
    QPointer<QMessageBox> question = TestSupport::widgetNamed<QMessageBox>(shown, QStringLiteral("promptCacheQuestion"));
    ASSERT_NE(question, nullptr);
    EXPECT_FALSE(shown.composer()->isEnabled()) << "the start screen's composer is locked while its chat is made";

    // Goes to the earlier chat and waits until its page is the one shown. It is used twice: once
    // to look at its composer, and once to be there when the start fails.
    const auto openEarlier = [&] {
        shown.workspace().setDestination(Destination::chat(earlier));
        return spinUntil([&] { return shown.chatScreen() && shown.chatScreen()->chatId() == earlier; });
    };
    ASSERT_TRUE(openEarlier());
    EXPECT_TRUE(shown.composer()->isEnabled()) << "another chat's composer is not held by the start";
    shown.workspace().setDestination({Destination::Kind::start, {}});
    TestSupport::settle();
    ASSERT_NE(shown.startView(), nullptr);
    // This start screen is a new one, opened after the first was left. The lock belongs to the
    // start and its screen, so it must not come along to this one.
    EXPECT_TRUE(shown.composer()->isEnabled()) << "a new start screen sends on its own";
    ASSERT_TRUE(openEarlier());

    QTest::keyClick(question, Qt::Key_Escape);
    // The question is answered while the earlier chat is open. The failure still has to be
    // reported in the window's notice, although the screen that asked for the chat is no longer
    // there to take the prompt back.
    ASSERT_TRUE(spinUntil([&] {
        const auto error = shown.workspace().notice();
        return error && error->starts_with(l10n->text("CHAT.CREATE_CHAT_ERROR", {{"message", ""}}));
    })) << shown.workspace().notice().value_or("");
    TestSupport::settle();
    // An empty composer here shows that the prompt was not put into whatever composer happened to
    // be open at that moment.
    EXPECT_TRUE(shown.composer()->model().text().empty()) << "the refused prompt is not written into another chat's composer";
    EXPECT_TRUE(shown.composer()->isEnabled());
    // The failed start must also leave no plan mode behind under the id that stands for a chat
    // still to be made, as the next new chat would inherit it.
    EXPECT_FALSE(shown.coordinator()->planMode(std::string(StartChatActions::newChatId)));
    grab(shown, "korvane-start-left-while-starting.png");
}

} // namespace
} // namespace Korvane
