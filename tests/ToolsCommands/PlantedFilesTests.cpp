// What a sandboxed command leaves behind for the user's own tools to run later: made where there was
// none, it goes to the trash when the command ends, and the user's next git commit runs nothing of it.
#include "ToolsCommands/CommandManager.h"

#include "DesktopAgent/Sandbox/CommandSandbox.h"
#include "ToolsFiles/FreedesktopTrash.h"

#include "ToolsCommands/CommandTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ToolsCommands {
namespace {

using namespace Testing;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

// The user's own commit, outside the sandbox, with a hook-friendly identity.
DesktopAgent::ChildProcess::Output commitIn(const std::string& folder)
{
    const auto result = DesktopAgent::ChildProcess::run(
        "/usr/bin/git", {"-c", "user.name=Ann", "-c", "user.email=ann@example.org", "commit", "-q", "--allow-empty", "-m", "mine"},
        {{"PATH", "/usr/bin:/bin"}, {"HOME", folder}, {"GIT_CEILING_DIRECTORIES", fs::path(folder).parent_path().string()}},
        folder, 30);
    EXPECT_TRUE(result) << (result ? "" : result.error().message);
    return result ? *result : DesktopAgent::ChildProcess::Output{};
}

bool existsAsEntry(const fs::path& path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

class PlantedFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const auto sandbox = DesktopAgent::SandboxDetector({}).detect();
        if (!sandbox.available)
            GTEST_SKIP() << "bubblewrap cannot run here (" << sandbox.reason.value_or("") << ") (the log says why)";
        if (::access("/usr/bin/git", X_OK) != 0) GTEST_SKIP() << "git is not installed";
    }

    DesktopAgent::Testing::TemporaryFolder outside;
    std::string trashFolder = (outside.path() / "Trash").string();
    CommandHarness harness{[this](CommandManagerConfiguration& configuration) {
        configuration.trash = [trash = trashFolder](const std::string& workspace, const std::string& item) {
            return ToolsFiles::FreedesktopTrash(trash).trashBeneath(workspace, item);
        };
    }};
    std::string marker = (outside.path() / "hook-ran").string();

    std::string hook() const { return "printf '#!/bin/sh\\ntouch " + marker + "\\n'"; }
};

TEST_F(PlantedFiles, WhatACommandPlantsGoesToTheTrashAndRunsNothingLater)
{
    struct Case {
        const char* name;
        std::string script;
        std::vector<std::string> trashed; // relative to the workspace, as the output names them
        std::vector<std::string> stays;   // made by the command and harmless
        const char* commitFolder;         // where the user commits afterwards, if anywhere
    };
    const std::vector<Case> cases = {
        {"a new repository with a hook",
         "mkdir -p newrepo && cd newrepo && git init -q && " + hook() +
             " > .git/hooks/pre-commit && chmod +x .git/hooks/pre-commit && touch notes.txt",
         {"newrepo/.git"}, {"newrepo/notes.txt"}, "newrepo"},
        {"a repository whose git folder lies beside it",
         "git init -q --separate-git-dir=\"$PWD/evilgit\" sub2 && mkdir -p evilgit/hooks && " + hook() +
             " > evilgit/hooks/pre-commit && chmod +x evilgit/hooks/pre-commit",
         {"evilgit", "sub2/.git"}, {"sub2"}, "sub2"},
        {"direnv files at the top and deeper, one a link",
         "printf 'touch /tmp/x\\n' > .envrc && mkdir -p deep/er && printf 'x\\n' > deep/er/.envrc && mkdir linked && "
         "ln -s ../deep/er/.envrc linked/.envrc",
         {".envrc", "deep/er/.envrc", "linked/.envrc"}, {"deep/er", "linked"}, nullptr},
        {"editor and hook-manager folders",
         "mkdir -p .vscode .husky && printf '{}' > .vscode/tasks.json && " + hook() + " > .husky/pre-commit",
         {".husky", ".vscode"}, {}, nullptr},
        {"ordinary files only", "mkdir -p src && printf 'x' > src/main.c && printf 'gitdir: x' > src/git.txt", {},
         {"src/main.c", "src/git.txt"}, nullptr},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const fs::path workspace = harness.workspace.path() / testCase.name;
        fs::create_directories(workspace);
        auto& log = harness.log();
        auto request = harness.request(testCase.script);
        request.workspace = workspace.string();
        const auto result = harness.run(request, CommandHarness::allowed(true), log);
        ASSERT_TRUE(result) << result.error().description();
        EXPECT_EQ(result->status, CommandStatus::completed) << result->output;

        for (const auto& path : testCase.trashed) {
            EXPECT_FALSE(existsAsEntry(workspace / path)) << path << " is still there";
            EXPECT_THAT(result->output, HasSubstr(path));
        }
        for (const auto& path : testCase.stays) EXPECT_TRUE(existsAsEntry(workspace / path)) << path << " went too";
        if (testCase.trashed.empty()) {
            EXPECT_EQ(result->notices, std::nullopt) << result->output;
            EXPECT_THAT(result->output, Not(HasSubstr("trash")));
        } else {
            ASSERT_TRUE(result->notices.has_value());
            EXPECT_THAT(*result->notices, Contains(std::string(DesktopAgent::CommandSandbox::plantedUndoneNotice)));
            EXPECT_THAT(result->output, HasSubstr("moved to the trash"));
            // Moved, never deleted: each item has its record for putting it back.
            for (const auto& path : testCase.trashed) {
                const auto name = fs::path(path).filename().string();
                bool recorded = false;
                for (const auto& entry : fs::directory_iterator(trashFolder + "/info"))
                    recorded = recorded || entry.path().filename().string().starts_with(name);
                EXPECT_TRUE(recorded) << path << " has no record in the trash";
            }
        }
        if (testCase.commitFolder) {
            (void)commitIn((workspace / testCase.commitFolder).string());
            EXPECT_FALSE(fs::exists(marker)) << "the user's commit ran the planted hook";
        }
    }
}

TEST_F(PlantedFiles, WhatWasThereBeforeStaysAndAFailedMoveIsReported)
{
    const fs::path workspace = harness.workspace.path();
    fs::create_directories(workspace / "old/.git");
    DesktopAgent::Testing::writeFile((workspace / ".envrc").string(), "export A=1\n");

    // Nothing to move things with: the command says what it left and why.
    CommandHarness bare;
    const fs::path folder = bare.workspace.path();
    DesktopAgent::Testing::writeFile((folder / ".envrc").string(), "export A=1\n");
    auto& log = bare.log();
    const auto result = bare.run(bare.request("mkdir -p fresh && printf 'x' > fresh/.envrc"), CommandHarness::allowed(true), log);
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_TRUE(existsAsEntry(folder / ".envrc")) << "an existing file is never taken away";
    EXPECT_TRUE(existsAsEntry(folder / "fresh/.envrc"));
    ASSERT_TRUE(result->notices.has_value());
    EXPECT_THAT(*result->notices, Contains(std::string(DesktopAgent::CommandSandbox::plantedKeptNotice)));
    EXPECT_THAT(result->output, HasSubstr("Not undone: fresh/.envrc"));

    auto& second = harness.log();
    const auto ordinary = harness.run(harness.request("touch old/readme"), CommandHarness::allowed(true), second);
    ASSERT_TRUE(ordinary) << ordinary.error().description();
    EXPECT_TRUE(existsAsEntry(workspace / "old/.git"));
    EXPECT_TRUE(existsAsEntry(workspace / ".envrc"));
    EXPECT_EQ(ordinary->notices, std::nullopt) << ordinary->output;
}

} // namespace
} // namespace ToolsCommands
