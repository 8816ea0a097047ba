// An agent run on a local model (a fake Ollama server) whose model asks for a workbook: the
// runtime's Office family offers the tools, the call's odd argument shape is repaired, the file
// lands in the approved folder and opens in openpyxl and LibreOffice.

#include "AgentToolbox/OfficeToolFamily.h"

#include "DesktopAgent/Ollama/OllamaChatModel.h"
#include "DesktopAgent/Ollama/OllamaClient.h"
#include "DesktopAgent/Run/AgentRunner.h"
#include "DesktopAgent/Store/ApprovedFolders.h"
#include "DesktopAgent/Store/ThreadStore.h"
#include "DesktopAgent/StoreTestSupport.h"
#include "support/FakeOllamaServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace AgentToolbox {
namespace {

using namespace DesktopAgent;
using DesktopCore::JSONValue;
namespace fs = std::filesystem;

// Reads the bytes unchanged, so the comparisons are exact. A file that can't be opened gives an
// empty string, which then fails the caller's comparison.
std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds one chunk of the chat stream as Ollama sends it: a JSON object with the message and a
// done flag that is true on the last chunk.
std::string line(const JSONValue& message, bool done)
{
    return JSONValue::object({{"message", message}, {"done", done}}).jsonString();
}

// Holds what one run needs. Approvals, threads and the runner share the same store, so a folder
// approved in a test body is known to the run that follows.
class OfficeRun : public StoreTestSupport::StoreTest {
protected:
    // Folders are approved for this scope's account and the run uses the same scope; a different
    // account in either place would separate the approval from the run.
    const ChatScope chat{AccountScope{"u1", "tenant", "production"}, "c1"};
    std::shared_ptr<RuntimeStore> store = openStore();
    TestSupport::TemporaryFolder work;
    // Scripts, converter output and the LibreOffice profile go here, so that the work folder holds
    // only what the tools write.
    TestSupport::TemporaryFolder scratch;
    TestSupport::FakeOllamaServer ollama;

    // Runs one agent turn against the fake model with the Office tools on the approved work folder.
    AgentRunResult runWithOfficeTools(const char* messageID, const char* prompt, const char* threadID)
    {
        OllamaChatModel model("ollama:m", std::make_shared<OllamaClient>(ollama.baseURL()), 8192, false);
        Toolbox toolbox;
        toolbox.addBuilder(officeFamily());
        ToolSelection selection;
        // Without this flag the Office family offers nothing, as the table test below shows, and
        // the scripted tool calls would have no tool to reach.
        selection.hasWorkspace = true;
        ToolContext context(ToolContext::Setup{.scope = chat,
                                               .chatberichtId = messageID,
                                               .workspace = std::make_shared<const Workspace>(work.path().string()),
                                               .store = store,
                                               .commandPolicy = std::make_shared<const CommandAdminPolicy>()});
        // The tools are chosen with the same context that the run gets, so the offer and the
        // execution see one workspace and one store.
        AgentRunRequest request(chat, messageID, prompt, "system", toolbox.tools(context, selection), threadID);
        AgentRunner runner(store, std::make_shared<ActiveRuns>());
        return runner.run(request, model, context, DesktopCore::CancellationToken());
    }
};

// An assistant message that asks for one tool call.
JSONValue toolCall(const char* name, JSONValue arguments)
{
    // The arguments go in as they are given. A JSON string stays a string and an object stays an
    // object, which lets the tests send both shapes.
    return JSONValue::object(
        {{"role", "assistant"},
         {"content", ""},
         {"tool_calls", JSONValue::array({JSONValue::object({{"function", JSONValue::object({{"name", name}, {"arguments", std::move(arguments)}})}})})}});
}

// Walks a table of selections through one toolbox that holds only the Office family, so an empty
// tool list means that the family itself declined.
TEST(OfficeToolFamily, OfferedOnlyWithAFolderOutsidePlanModeAndWithSettingsOn)
{
    // The last two rows show how settings count: "disabled" with "hidden" switches the family off,
    // while a single "enabled" entry is enough to keep it, even with "files" disabled.
    const struct {
        bool hasWorkspace;
        bool planMode;
        const char* settings;
        bool offered;
    } cases[] = {
        {true, false, "{}", true},
        {false, false, "{}", false},
        {true, true, "{}", false},
        {true, false, R"({"files":"disabled","web":"hidden"})", false},
        {true, false, R"({"files":"disabled","web":"enabled"})", true},
    };
    Toolbox toolbox;
    ToolsOffice::OfficeToolOptions base;
    // Answers that no interpreter is ready, which keeps the count of seven independent of the
    // Python installed on the machine.
    base.pythonInterpreter = [] { return std::optional<std::string>(); };
    toolbox.addBuilder(officeFamily(base));
    ToolContext context(ToolContext::Setup{});
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.settings);
        ToolSelection selection;
        selection.hasWorkspace = entry.hasWorkspace;
        selection.planMode = entry.planMode;
        selection.toolSettings = *JSONValue::parse(entry.settings);
        const auto tools = toolbox.tools(context, selection);
        EXPECT_EQ(!tools.empty(), entry.offered);
        if (entry.offered) {
            EXPECT_EQ(tools.front()->name(), "create_local_document");
            EXPECT_EQ(tools.size(), 7u) << "no ready interpreter: no run_office_python";
        }
    }
}

TEST_F(OfficeRun, TheSelectionDecidesPagesAndTheImagesThatCanBeSaved)
{
    // The thread's stored images come first, then this turn's.
    ThreadStore threads(store);
    // The image is saved under the thread ID that the selection carries later; that ID is the link
    // between the stored images and the options.
    ASSERT_TRUE(threads.touchThread("t9", chat, ThreadExpiry::keep(), std::nullopt));
    const auto saved = threads.saveChatImage("t9", "data:image/png;base64,BBBB");
    ASSERT_TRUE(saved);
    const auto stored = threads.restoredImages("t9");
    ASSERT_TRUE(stored);
    ToolSelection selection;
    // One flag decides two options: a model that sees images gets rendered image blocks and no
    // page descriptions. The default selection at the end gives the descriptions instead.
    selection.modelSeesImages = true;
    selection.threadID = "t9";
    selection.turnImages = {{"foto.png", "data:image/png;base64,AAAA"}};
    const auto options = officeToolOptions({}, selection);
    EXPECT_TRUE(options.renderImageBlocks);
    EXPECT_FALSE(options.describePages);
    EXPECT_TRUE(options.pdfViaHost);
    // LibreOffice and the image download are left to their defaults, which answer.
    EXPECT_TRUE(options.soffice);
    EXPECT_TRUE(options.fetchImage);
    ToolContext context(ToolContext::Setup{.scope = chat, .store = store});
    // Built from what the store gives back instead of from literals, so the test doesn't depend on
    // the name a stored image receives.
    std::vector<ToolsOffice::ChatImage> expected;
    for (const auto& image : *stored) expected.push_back({image.name, image.dataURI});
    expected.push_back({"foto.png", "data:image/png;base64,AAAA"});
    // chatImages is a function that takes the context when it is called, so the same options give
    // two images here and one for the context without a store.
    EXPECT_EQ(options.chatImages(context), expected);
    EXPECT_EQ(expected.size(), stored->size() + 1);
    // Without a store only the turn's images.
    ToolContext bare(ToolContext::Setup{.scope = chat});
    EXPECT_EQ(options.chatImages(bare), (std::vector<ToolsOffice::ChatImage>{{"foto.png", "data:image/png;base64,AAAA"}}));
    ToolSelection blind;
    EXPECT_TRUE(officeToolOptions({}, blind).describePages);
}

// Follows one call from the model's arguments to the file, then reads the file with two
// independent programs where they are installed.
TEST_F(OfficeRun, TheModelsWorkbookLandsInTheApprovedFolderAndOpensElsewhere)
{
    const std::string root = work.path().string();
    ASSERT_TRUE(ApprovedFolders(store).approveRoot(root, chat.account));

    // First turn: the model sends the arguments as JSON text, with "file_path" and records.
    const auto arguments = JSONValue::object({
        {"file_path", "cijfers"},
        {"rows", JSONValue::array({JSONValue::object({{"Leerling", "An"}, {"Rekenen", 7.5}, {"Taal", 6}}),
                                   JSONValue::object({{"Leerling", "Bo"}, {"Rekenen", 5}, {"Taal", 8.5}})})},
    });
    // The tool must cope with more than the text form: "cijfers" becomes cijfers.xlsx, and the
    // keys of the records become the header row Leerling, Rekenen, Taal above the two data rows.
    const auto call = toolCall("create_local_spreadsheet", arguments.jsonString());
    int turn = 0;
    // The first request gets the tool call and later ones get the closing text, which ends the
    // run. The counter is captured by reference, so it has to outlive the run.
    ollama.respond("api/chat", [&](const TestSupport::FakeOllamaRequest&) {
        if (turn++ == 0) return TestSupport::FakeOllamaReply::stream({line(call, true)});
        return TestSupport::FakeOllamaReply::stream(
            {line(JSONValue::object({{"role", "assistant"}, {"content", "De werkmap staat klaar."}}), true)});
    });
    const auto result = runWithOfficeTools("m1", "Zet de cijfers in een Excel-bestand", "t1");

    ASSERT_TRUE(result.success) << result.message;
    EXPECT_EQ(result.response, "De werkmap staat klaar.");
    EXPECT_EQ(result.toolUse, (std::vector<std::string>{"create_local_spreadsheet"}));
    // The model was offered the tool, and read the confirmation back.
    const auto requests = ollama.requests("api/chat");
    // Two requests: the question, and the one that carries the tool's result. The check is fatal
    // because the next lines index both.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].body.find("\"create_local_spreadsheet\""), std::string::npos);
    // The model is shown the path relative to the work folder, with a leading slash, and not the
    // real location on disk.
    EXPECT_NE(requests[1].body.find("Opgeslagen in de lokale werkmap: /cijfers.xlsx"), std::string::npos);

    const std::string file = root + "/cijfers.xlsx";
    ASSERT_TRUE(fs::is_regular_file(file));

    // An exit status of zero means that the import worked. Without openpyxl this block is passed
    // over and the test goes on.
    if (std::system("/usr/bin/python3 -c 'import openpyxl' > /dev/null 2>&1") == 0) {
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before Python starts.
        std::ofstream(scratch / "read.py") << "import openpyxl,sys\n"
                                              "ws=openpyxl.load_workbook(sys.argv[1]).active\n"
                                              "print([[c.value for c in r] for r in ws.iter_rows()])\n";
        const auto command = "/usr/bin/python3 '" + (scratch / "read.py") + "' '" + file + "' > '" + (scratch / "read.out") + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        // Unquoted 7.5 and 6 show that the cells hold numbers; text cells would print with quotes,
        // as the names do.
        EXPECT_EQ(contents(scratch / "read.out"), "[['Leerling', 'Rekenen', 'Taal'], ['An', 7.5, 6], ['Bo', 5, 8.5]]\n");
    }
    const char* office = std::system("command -v soffice > /dev/null 2>&1") == 0 ? "soffice" : nullptr;
    // Skipping returns from the test, so this has to come after the checks that don't need
    // LibreOffice.
    if (!office) GTEST_SKIP() << "LibreOffice is not installed";
    // A profile of its own keeps the conversion apart from a LibreOffice that is already running,
    // which would otherwise take over the command.
    const auto profile = "file://" + (scratch / "profile");
    const auto convert = std::string(office) + " -env:UserInstallation=" + profile + " --headless --convert-to csv --outdir '" +
                         scratch.path().string() + "' '" + file + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(convert.c_str()), 0);
    EXPECT_EQ(contents(scratch / "cijfers.csv"), "Leerling,Rekenen,Taal\nAn,7.5,6\nBo,5,8.5\n");
}

// A report in one run: the model writes a workbook, asks the query tool for the averages, writes a
// Word report with them in a table, fixes a word in it and renders it; every answer reaches the model.
TEST_F(OfficeRun, AReportIsWrittenQueriedEditedAndRenderedInOneRun)
{
    const std::string root = work.path().string();
    ASSERT_TRUE(ApprovedFolders(store).approveRoot(root, chat.account));
    // One entry answers one request, in order. The query should find 6.25 for class A, from (7.5 +
    // 5) / 2, and 6 for class B, which has a single row.
    const std::vector<JSONValue> turns = {
        toolCall("create_local_spreadsheet", *JSONValue::parse(R"({"path":"/klas.xlsx","sheets":[{"name":"Cijfers","rows":[["Leerling","Klas","Rekenen"],
            ["An","A",7.5],["Bo","A",5],["Cor","B",6]]}]})")),
        toolCall("query_spreadsheet", *JSONValue::parse(R"({"path":"/klas.xlsx","groupBy":"Klas","aggregate":{"fn":"gemiddelde","columns":"Rekenen"}})")),
        toolCall("create_local_document", *JSONValue::parse(R"({"path":"/verslag","content":"# Verslag\n\n| Klas | Gemiddelde |\n|---|---|\n| A | 6,25 |\n| B | 6 |\n\nKlas A deed het bêst."})")),
        toolCall("edit_local_document", *JSONValue::parse(R"({"source":"/verslag.docx","replacements":[{"oldText":"bêst","newText":"best","expectedCount":1}]})")),
        toolCall("render_local_document", *JSONValue::parse(R"({"path":"/verslag.docx"})")),
        JSONValue::object({{"role", "assistant"}, {"content", "Het verslag staat klaar."}}),
    };
    std::size_t turn = 0;
    ollama.respond("api/chat", [&](const TestSupport::FakeOllamaRequest&) {
        // Past the end of the script the index stays on the last entry, so an extra request gets
        // the closing text and shows up in the request count instead of throwing from at().
        return TestSupport::FakeOllamaReply::stream({line(turns.at(std::min(turn++, turns.size() - 1)), true)});
    });
    const auto result = runWithOfficeTools("m2", "Maak een verslag van de cijfers", "t2");

    ASSERT_TRUE(result.success) << result.message;
    EXPECT_EQ(result.toolUse, (std::vector<std::string>{"create_local_spreadsheet", "query_spreadsheet", "create_local_document",
                                                        "edit_local_document", "render_local_document"}));
    const auto requests = ollama.requests("api/chat");
    // Five tool calls and the closing text make six requests.
    ASSERT_EQ(requests.size(), turns.size());
    // Pairs a request's index with text its last message must contain. Request 0 has no result
    // yet; request 2 carries the answer of the second call, the query.
    const std::vector<std::pair<std::size_t, std::string>> answers = {
        {1, "Opgeslagen in de lokale werkmap: /klas.xlsx"},
        {2, "| A | 6.25 |"},
        {3, "Opgeslagen in de lokale werkmap: /verslag.docx"},
        {4, "Bijgewerkt: /verslag.docx"},
        {5, "Gerenderd: /verslag.docx"},
    };
    for (const auto& [index, text] : answers) {
        const auto body = JSONValue::parse(requests[index].body);
        ASSERT_TRUE(body);
        const auto& messages = *(*body)["messages"]->arrayValue();
        const auto* content = messages.back()["content"];
        // Missing or non-text content is turned into npos too, so it fails with the message
        // printed instead of dereferencing a null pointer.
        EXPECT_NE(content && content->stringValue() ? content->stringValue()->find(text) : std::string::npos, std::string::npos)
            << "turn " << index << ": " << messages.back().jsonString();
    }
    EXPECT_TRUE(fs::is_regular_file(root + "/verslag.docx"));
    // Rendering leaves its output in a .render folder inside the work folder.
    EXPECT_TRUE(fs::is_directory(root + "/.render"));
}

} // namespace
} // namespace AgentToolbox
