/*
 * Runs one whole agent turn in a temporary folder, with a scripted model but real tools, a real
 * sandboxed command and a real local server. The script has the agent list, search, edit, build
 * and serve the folder, in that order, so the build result proves the edit came first. The run
 * blocks the test's thread while a command waits for approval, so a second thread plays the user.
 * The two share the command cards under a lock and a flag that ends the user's loop. Afterwards
 * the test checks the files, what the model read back and the served page.
 */
#include "AgentToolbox/AgentToolbox.h"

#include "ToolsCommands/CommandManager.h"
#include "ToolsCommands/LocalURL.h"

#include "DesktopAgent/Run/AgentRunner.h"
#include "DesktopAgent/Sandbox/CommandSandbox.h"
#include "DesktopAgent/Store/ApprovedFolders.h"
#include "DesktopAgent/StoreTestSupport.h"
#include "support/ScriptedChatModel.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <set>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace AgentToolbox {
namespace {

using namespace DesktopAgent;
using DesktopCore::JSONValue;

// A file that cannot be opened gives an empty string, so a missing build result shows up as a
// failed comparison.
std::string contents(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One model turn that calls a single tool. The call's id is derived from the message's, "a1"
// giving "a1-call", so it must be built before the id is moved into the message.
AgentMessage calling(std::string id, std::string tool, JSONValue arguments)
{
    auto message = AgentMessage::ai("", {ToolCall{id + "-call", std::move(tool), std::move(arguments)}});
    message.id = std::move(id);
    return message;
}

// What the model read back for each tool call, by tool name.
std::map<std::string, std::string> toolAnswers(const std::vector<ModelRequest>& requests)
{
    std::map<std::string, std::string> answers;
    if (requests.empty()) return answers;
    // The last request is read because it carries the conversation so far. A tool called twice
    // would leave only its later answer, so the script calls each tool once.
    for (const auto& message : requests.back().messages)
        if (message.role == AgentMessage::Role::tool && message.name) answers[*message.name] = message.text();
    return answers;
}

class AgentRunInFolder : public StoreTestSupport::StoreTest {
protected:
    const ChatScope chat{AccountScope{"u1", "tenant", "production"}, "c1"};
    std::shared_ptr<RuntimeStore> store = openStore();
    TestSupport::TemporaryFolder work;
    TestSupport::TemporaryFolder home;
    std::shared_ptr<ApprovalCenter> approvals = std::make_shared<ApprovalCenter>(clock);
    std::shared_ptr<ToolsCommands::CommandManager> commands;

    void SetUp() override
    {
        ToolsCommands::CommandManagerConfiguration configuration;
        // A fixed PATH and an empty temporary HOME keep the developer's own tools and settings out
        // of the commands.
        configuration.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", home.path().string()}};
        configuration.readLoginShellPath = false;
        commands = std::make_shared<ToolsCommands::CommandManager>(std::move(configuration), clock);
    }

    // The folder server is still running when the test body ends, so the manager is shut down
    // here.
    void TearDown() override { commands->shutdown(); }
};

TEST_F(AgentRunInFolder, ListsSearchesEditsBuildsInTheSandboxAndServesTheFolder)
{
    // Without a working sandbox or make the build cannot run, so the test is skipped rather than
    // failed.
    const auto sandbox = commands->sandboxInfo();
    if (!sandbox.available)
        GTEST_SKIP() << "bubblewrap cannot run here (" << sandbox.reason.value_or("") << ") (the log says why)";
    if (!std::filesystem::exists("/usr/bin/make")) GTEST_SKIP() << "make is not installed";

    const std::string root = work.path().string();
    std::ofstream(root + "/version.h") << "#define VERSION 1\n";
    std::ofstream(root + "/index.html") << "<body>site</body>";
    // out.txt does not exist yet, so make has to run the recipe, which copies the matching line of
    // version.h. The tab before grep is required by make.
    std::ofstream(root + "/Makefile") << "out.txt: version.h\n\tgrep VERSION version.h > out.txt\n";
    ASSERT_TRUE(ApprovedFolders(store).approveRoot(root, chat.account));

    // The answers are given in the order they are queued, one for each request the runner makes.
    KorvaneTest::ScriptedChatModel model;
    model.answer(calling("a1", "ls", JSONValue::object({})));
    model.answer(calling("a2", "grep", JSONValue::object({{"pattern", "VERSION"}})));
    // Tool paths start at the workspace root, so "/version.h" is the file written above and not
    // one at the root of the disk.
    model.answer(calling("a3", "edit_file", JSONValue::object({{"file_path", "/version.h"},
                                                                {"old_string", "VERSION 1"},
                                                                {"new_string", "VERSION 2"}})));
    model.answer(calling("a4", "run_local_command", JSONValue::object({{"command", "make"}, {"purpose", "Het project bouwen"}})));
    model.answer(calling("a5", "serve_folder", JSONValue::object({{"liveReload", false}})));
    // A message without tool calls ends the run, and its text becomes the response.
    auto done = AgentMessage::ai("Klaar.");
    done.id = "a6";
    model.answer(done);

    // The user approves the command on its card.
    std::atomic<bool> running = true;
    // Guards cards, which the emit callback fills while the user's thread reads them.
    std::mutex lock;
    std::vector<DesktopCommand> cards;
    ToolContext context(ToolContext::Setup{
        .scope = chat,
        .chatberichtId = "m1",
        .workspace = std::make_shared<const Workspace>(root),
        .store = store,
        .commandPolicy = std::make_shared<const CommandAdminPolicy>(),
        .approvals = approvals,
        .emit = [&](AgentEvent event) {
            // Other kinds of event leave these pointers null and are ignored.
            const auto* command = event.as<AgentEvent::Command>();
            const auto* state = command ? std::get_if<CommandEvent::State>(&command->event.value) : nullptr;
            if (state) {
                const std::lock_guard guard(lock);
                // Each state is added, not replaced, so one command appears several times with
                // different statuses. The check for the approval card below relies on that
                // history.
                cards.push_back(state->command);
            }
        }});
    std::thread user([&] {
        std::set<std::string> decided;
        while (running) {
            std::vector<DesktopCommand> seen;
            {
                // Copies the cards and lets go of the lock before deciding: if a decision emits a
                // state on this thread, the callback takes the same lock, which is not recursive.
                const std::lock_guard guard(lock);
                seen = cards;
            }
            for (const auto& card : seen) {
                // The approval card stays in the list after it is decided, so the set of ids keeps
                // the next pass, 5 ms later, from deciding it again.
                if (card.status == CommandStatus::approval && decided.insert(card.id).second) {
                    EXPECT_TRUE(commands->decide(card.id, chat, true, std::nullopt));
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    Toolbox toolbox;
    toolbox.addBuilder(fileFamily());
    toolbox.addBuilder(commandFamily(commands));
    toolbox.addBuilder(browserFamily(commands));
    ToolSelection selection;
    selection.hasWorkspace = true;
    selection.commandsEnabled = true;
    AgentRunRequest request(chat, "m1", "Bouw het project en laat het zien", "system", toolbox.tools(context, selection), "t1");
    AgentRunner runner(store, std::make_shared<ActiveRuns>());
    DesktopCore::CancellationToken token;
    const auto result = runner.run(request, model, context, token);
    // Must be cleared before the join, as the user's loop has no other end.
    running = false;
    user.join();

    EXPECT_TRUE(result.success) << result.message;
    EXPECT_EQ(result.response, "Klaar.");
    EXPECT_EQ(result.toolUse,
              (std::vector<std::string>{"ls", "grep", "edit_file", "run_local_command", "serve_folder"}));
    // The file held VERSION 1 at the start, so a 2 here means the edit reached the disk before
    // make read it.
    EXPECT_EQ(contents(root + "/out.txt"), "#define VERSION 2\n") << "make ran on the edited file";

    const auto answers = toolAnswers(model.requests());
    // A tool that never answered gives an empty string, so the checks below fail with a message
    // instead of reading past the map's end.
    const auto answer = [&](const std::string& tool) {
        const auto found = answers.find(tool);
        return found == answers.end() ? std::string() : found->second;
    };
    EXPECT_NE(answer("ls").find("/Makefile"), std::string::npos) << answer("ls");
    EXPECT_NE(answer("grep").find("/version.h"), std::string::npos) << answer("grep");
    const auto built = JSONValue::parse(answer("run_local_command"));
    ASSERT_TRUE(built) << answer("run_local_command");
    EXPECT_EQ(*(*built)["status"]->stringValue(), "completed") << answer("run_local_command");
    // Looks for the exact compact JSON, which says the command ran sandboxed without network.
    EXPECT_EQ(built->jsonString().find("\"sandbox\":{\"network\":false}") != std::string::npos, true);
    {
        const std::lock_guard guard(lock);
        const auto asked = std::ranges::find_if(cards, [](const DesktopCommand& card) {
            return card.command == "make" && card.status == CommandStatus::approval;
        });
        EXPECT_NE(asked, cards.end()) << "the user was asked";
    }

    const auto served = JSONValue::parse(answer("serve_folder"));
    ASSERT_TRUE(served);
    const std::string url = *(*served)["url"]->stringValue();
    // The port is taken from the address the tool returned, as the test does not choose one.
    httplib::Client client("127.0.0.1", *ToolsCommands::LocalURL::port(url));
    const auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // The body must equal index.html exactly, with nothing added to it; the tool was called with
    // liveReload false.
    EXPECT_EQ(page->body, "<body>site</body>");
}

} // namespace
} // namespace AgentToolbox
