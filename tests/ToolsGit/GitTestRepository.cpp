/*
 * Arranges real git repositories on disk for the git tests by running shell scripts through
 * /bin/sh with a fixed environment. The constructor makes the support folder first, because both
 * the runner and the scripts' HOME and global config point into it. The repository helpers then
 * build on sh(), and the file helpers let a test change and check the same folders.
 */
#include "GitTestRepository.h"

#include "DesktopAgent/Processes/ChildProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

GitTestWorkspace::GitTestWorkspace()
{
    auto made = ToolsGit::GitSupportFolder::create(folder.folder("support"));
    EXPECT_TRUE(made.has_value());
    // EXPECT does not leave the constructor, so support and the git path below each need a
    // fallback for an empty result.
    support = made ? *made : nullptr;
    const auto git = ToolsGit::GitInstallation::detected();
    EXPECT_TRUE(git.has_value()) << "git is not installed";
    runner = ToolsGit::GitRunner{git.value_or(ToolsGit::GitInstallation{"/usr/bin/git"}), support, workspace, true};
}

std::string GitTestWorkspace::sh(const std::string& directory, const std::string& script) const
{
    // Neither the system's nor the developer's own git config counts here, and the ceiling keeps
    // git from looking for a repository above the temporary folder.
    const DesktopAgent::ProcessEnvironment environment = {
        {"PATH", "/usr/bin:/bin"},
        {"HOME", folder / "support"},
        {"GIT_CONFIG_NOSYSTEM", "1"},
        {"GIT_CONFIG_GLOBAL", folder / "support/gitconfig"},
        {"GIT_AUTHOR_NAME", "Setup"},
        {"GIT_AUTHOR_EMAIL", "setup@example.org"},
        {"GIT_COMMITTER_NAME", "Setup"},
        {"GIT_COMMITTER_EMAIL", "setup@example.org"},
        {"GIT_CEILING_DIRECTORIES", folder.path().string()},
    };
    auto output = DesktopAgent::ChildProcess::run("/bin/sh", {"-c", script}, environment, directory, 60);
    EXPECT_TRUE(output.has_value());
    if (!output) return {};
    EXPECT_EQ(output->exitCode, 0) << script << "\n" << output->stderrText;
    return output->stdoutText;
}

ToolsGit::GitRepository GitTestWorkspace::repository(const std::string& name, const std::string& file) const
{
    // An empty name makes the workspace folder itself the repository.
    const std::string path = name.empty() ? workspace : workspace + "/" + name;
    std::filesystem::create_directories(path);
    sh(path, "git init -q --initial-branch=main .");
    if (!file.empty()) {
        write(path + "/" + file, "first\n");
        sh(path, "git add -A && git commit -qm first");
    }
    // Symlinks are resolved, so the root is the real path even when the temporary folder lies
    // behind a link.
    return ToolsGit::GitRepository{runner, std::filesystem::canonical(path).string()};
}

std::string GitTestWorkspace::bareRemote(const std::string& name) const
{
    const std::string path = outside + "/" + name + ".git";
    sh(outside, "git init -q --bare --initial-branch=main " + name + ".git");
    return path;
}

void GitTestWorkspace::write(const std::string& path, const std::string& contents) const
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

std::string GitTestWorkspace::read(const std::string& path) const
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream buffer;
    buffer << file.rdbuf();
    return buffer.str();
}
