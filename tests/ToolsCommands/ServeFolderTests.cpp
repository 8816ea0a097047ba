#include "ToolsCommands/CommandTools.h"
#include "ToolsCommands/LocalURL.h"

#include "CommandToolTestSupport.h"
#include "HttpTestClient.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace ToolsCommands::Testing {
namespace {

namespace fs = std::filesystem;
using DesktopCore::JSONValue;

TEST(ServeFolder, ServesTheFolderUntilItIsStopped)
{
    ToolHarness harness;
    fs::create_directories(harness.root() + "/quiz");
    std::ofstream(harness.root() + "/quiz/index.html") << "<body>quiz</body>";
    const auto served = harness.result("serve_folder", JSONValue::object({{"folder", "quiz/"}, {"liveReload", false}}));
    ASSERT_EQ(member(served, "status"), "running") << served.jsonString();
    EXPECT_EQ(member(served, "instruction"),
              "The folder is served until it is stopped. Show it with open_in_browser and fix the errors it reports; "
              "open pages reload when files change.");
    const auto url = member(served, "url");
    EXPECT_EQ(member(served, "output"), "Serving /quiz at " + url + "\n");
    EXPECT_EQ(harness.log.lastState()->command, "serve_folder /quiz");
    const int port = *LocalURL::port(url);
    EXPECT_EQ(bodyOf(get(port, "/")), "<body>quiz</body>");

    // Now an own server page: open_in_browser shows it.
    const auto opened = harness.result("open_in_browser", JSONValue::object({{"url", "  HTTP://127.0.0.1:" + std::to_string(port)}}));
    EXPECT_EQ(member(opened, "opened"), "http://127.0.0.1:" + std::to_string(port) + "/");
    {
        const std::lock_guard guard(harness.lock);
        EXPECT_EQ(harness.browserURLs, std::vector<std::string>{member(opened, "opened")});
    }

    const std::string id = member(served, "id");
    EXPECT_EQ(harness.result("stop_local_server", JSONValue::object({{"id", id}})).jsonString(), R"({"stopped":true})");
    ASSERT_TRUE(harness.log.waitFor([&](const EventLog&) {
        return member(harness.result("check_local_server", JSONValue::object({{"id", id}})), "status") == "cancelled";
    }));
    EXPECT_EQ(get(port, "/"), "");
}

TEST(ServeFolder, RefusesFoldersOutsideTheWorkspace)
{
    ToolHarness harness;
    TestSupport::TemporaryFolder elsewhere;
    fs::create_directories(harness.root() + "/quiz");
    std::ofstream(harness.root() + "/file.txt") << "x";
    fs::create_directory_symlink(elsewhere.path(), harness.root() + "/out");

    EXPECT_EQ(member(harness.result("serve_folder", JSONValue::object({{"folder", "/quiz/../.."}})), "thrown"),
              "The folder must be inside the workspace, e.g. / or /quiz.");
    EXPECT_EQ(member(harness.result("serve_folder", JSONValue::object({{"folder", std::string(1001, 'a')}})), "thrown"),
              "'folder' must be 0 to 1000 characters long.");
    for (const auto& [folder, shown] : std::vector<std::pair<std::string, std::string>>{
             {"file.txt", "/file.txt"}, {"missing", "/missing"}, {"out", "/out"}}) {
        SCOPED_TRACE(folder);
        const auto result = harness.result("serve_folder", JSONValue::object({{"folder", folder}}));
        EXPECT_EQ(member(result, "status"), "failed") << result.jsonString();
        EXPECT_NE(member(result, "output").find("The folder " + shown + " does not exist in the workspace."),
                  std::string::npos)
            << result.jsonString();
        EXPECT_EQ(member(result, "instruction"), "The folder could not be served; read the output.");
    }
}

// The folder served is the root joined with the workspace path as the model wrote it: no blanks
// trimmed, and "/project-folders" is a folder of the workspace like any other.
TEST(ServeFolder, ServesTheWorkspacePathAsWritten)
{
    ToolHarness harness;
    fs::create_directories(harness.root() + "/project-folders/site");
    std::ofstream(harness.root() + "/project-folders/site/index.html") << "<body>site</body>";
    fs::create_directories(harness.root() + "/quiz");

    const auto served =
        harness.result("serve_folder", JSONValue::object({{"folder", "/project-folders/site"}, {"liveReload", false}}));
    ASSERT_EQ(member(served, "status"), "running") << served.jsonString();
    EXPECT_EQ(bodyOf(get(*LocalURL::port(member(served, "url")), "/")), "<body>site</body>");

    const auto blank = harness.result("serve_folder", JSONValue::object({{"folder", "quiz "}}));
    EXPECT_EQ(member(blank, "status"), "failed") << blank.jsonString();
    EXPECT_NE(member(blank, "output").find("The folder /quiz  does not exist in the workspace."), std::string::npos)
        << blank.jsonString();
}

TEST(ServeFolder, AFifthServerIsRefusedBeforeItIsShown)
{
    ToolHarness harness;
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(member(harness.result("serve_folder", JSONValue::object({})), "status"), "running");
    EXPECT_EQ(member(harness.result("serve_folder", JSONValue::object({})), "thrown"),
              "At most 4 local servers can run at once. Stop one first.");
}

} // namespace
} // namespace ToolsCommands::Testing
