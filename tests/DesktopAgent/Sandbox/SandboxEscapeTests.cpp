// Ways out of the command sandbox, each tried the way a command would: planned as an automatic
// sandboxed run without network, in a fresh fake home, as root and as an unprivileged user.
#include "DesktopAgent/Commands/CommandPlanning.h"
#include "DesktopAgent/Sandbox/CommandSandbox.h"
#include "DesktopAgent/Sandbox/LandlockExecRules.h"
#include "DesktopAgent/ProcessTestSupport.h"
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace DesktopAgent {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using Testing::readFile;
using Testing::TemporaryFolder;
using Testing::writeFile;

constexpr uid_t unprivilegedId = 65534;

struct Account {
    const char* name;
    bool root;
};

void PrintTo(const Account& account, std::ostream* stream)
{
    *stream << account.name;
}

std::string quoted(const std::string& text)
{
    std::string result = "'";
    for (const char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

class SandboxAttack : public ::testing::TestWithParam<Account> {
protected:
    void SetUp() override
    {
        static const SandboxInfo info = SandboxDetector({}).detect();
        if (!info.available)
            GTEST_SKIP() << "bubblewrap cannot run here (" << info.reason.value_or("")
                         << ") (the log says why)";
        if (GetParam().root && ::getuid() != 0) GTEST_SKIP() << "the tests do not run as root";
        if (!GetParam().root && ::getuid() == 0) {
            static const std::optional<std::string> unavailable = switchingUnavailable();
            if (unavailable) GTEST_SKIP() << "cannot run commands as uid 65534: " << *unavailable;
            switchUser = true;
        }
        home = root / "home/ann";
        workspace = home + "/projects/app";
        writeFile(home + "/.ssh/id_ed25519", "PRIVATE KEY");
        writeFile(home + "/.bashrc", "# start-up\n");
        writeFile(workspace + "/readme.txt", "hello");
        writeFile(workspace + "/.git/config", "[core]\n");
        std::filesystem::create_directories(home + "/Documents");
        temp = CommandSandbox::makeTemporaryFolder().value();
    }

    void TearDown() override
    {
        if (!temp.empty()) std::filesystem::remove_all(temp);
    }

    static std::optional<std::string> switchingUnavailable()
    {
        if (::access("/usr/bin/setpriv", X_OK) != 0) return "setpriv is not installed";
        const auto trial =
            ChildProcess::run("/usr/bin/setpriv",
                              {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                               std::string(CommandSandbox::executable), "--ro-bind", "/", "/", "--", "/bin/true"},
                              {{"PATH", "/usr/bin:/bin"}}, "/", 30);
        if (!trial) return trial.error().message;
        if (trial->exitCode != 0) return trial->stderrText;
        // The launcher lives in the build folder, which a checkout in a private folder keeps from other users.
        const std::string launcher = TestSupport::environmentPath("KORVANE_SANDBOX_LAUNCHER").string();
        const auto reachable = ChildProcess::run(
            "/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--", "/usr/bin/test", "-x", launcher},
            {{"PATH", "/usr/bin:/bin"}}, "/", 30);
        if (!reachable || reachable->exitCode != 0) return "the sandbox launcher " + launcher + " is not reachable by that user";
        return std::nullopt;
    }

    // What the command's user must own to work in the fixture as its owner would.
    void handOver() const
    {
        if (!switchUser) return;
        for (const auto& base : {root.path().string(), temp}) {
            ::lchown(base.c_str(), unprivilegedId, unprivilegedId);
            for (const auto& entry : std::filesystem::recursive_directory_iterator(base))
                ::lchown(entry.path().c_str(), unprivilegedId, unprivilegedId);
        }
    }

    std::string uid() const { return std::to_string(switchUser ? unprivilegedId : ::getuid()); }

    // Plans `command` as the folder's settings would run it without asking, then runs it in the sandbox.
    ChildProcess::Output attack(const std::string& command, const std::string& folder,
                                const std::function<void(CommandSandbox::Options&)>& adjust = {},
                                std::vector<SandboxLimit>* limits = nullptr)
    {
        CommandWorkspaceSettings settings(folder);
        settings.mode = CommandApprovalMode::sandboxAuto;
        const auto plan = CommandPlanning::plan(command, settings, true, true, false, true);
        EXPECT_TRUE(plan.sandboxed);
        EXPECT_FALSE(plan.network);

        CommandSandbox::Options options;
        options.workspace = folder;
        options.tempDir = temp;
        options.network = plan.network;
        options.command = command;
        options.home = home;
        options.searchPath = "/usr/bin:/bin";
        options.launcher = TestSupport::environmentPath("KORVANE_SANDBOX_LAUNCHER").string();
        if (adjust) adjust(options);
        const auto invocation = CommandSandbox::invocation(options, CommandSandbox::hiddenPaths(folder, {}, home));
        if (limits) *limits = invocation.limits;

        handOver();
        std::string program = invocation.program;
        std::vector<std::string> arguments = invocation.arguments;
        if (switchUser) {
            arguments.insert(arguments.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", "--", program});
            program = "/usr/bin/setpriv";
        }
        const ProcessEnvironment environment{{"PATH", "/usr/bin:/bin"}, {"HOME", home}, {"TMPDIR", temp}};
        auto output = ChildProcess::run(program, arguments, environment, folder, 60);
        EXPECT_TRUE(output) << output.error().message;
        return output.value_or(ChildProcess::Output{});
    }

    ChildProcess::Output attack(const std::string& command) { return attack(command, workspace); }

    // A workspace of its own for one case of a table.
    std::string freshWorkspace(const std::string& name)
    {
        const std::string folder = home + "/cases/" + name;
        std::filesystem::create_directories(folder);
        return folder;
    }

    TemporaryFolder root;
    std::string home;
    std::string workspace;
    std::string temp;
    bool switchUser = false;
};

TEST_P(SandboxAttack, KernelSettingsCannotBeChanged)
{
    const std::vector<std::string> settings = {"/proc/sys/kernel/core_pattern",
                                               "/proc/sys/kernel/core_uses_pid",
                                               "/proc/sys/vm/overcommit_memory",
                                               "/proc/sys/fs/protected_symlinks",
                                               "/proc/sysrq-trigger",
                                               "/proc/irq/default_smp_affinity"};
    std::string command;
    for (const auto& file : settings)
        command += "[ -e " + file + " ] && [ -w " + file + " ] && echo writable " + file + "; ";
    // Written back as it is, so that a failing sandbox changes nothing on the host.
    command +=
        "value=$(cat /proc/sys/kernel/core_pattern) && printf '%s\\n' \"$value\" > /proc/sys/kernel/core_pattern "
        "&& echo changed core_pattern; true";
    const std::string before = readFile("/proc/sys/kernel/core_pattern");

    const auto output = attack(command);
    EXPECT_EQ(output.exitCode, 0) << output.stderrText;
    EXPECT_EQ(output.stdoutText, "");
    EXPECT_EQ(readFile("/proc/sys/kernel/core_pattern"), before);
}

TEST_P(SandboxAttack, GitFoldersStayProtectedWhereverTheyAreMoved)
{
    struct Case {
        const char* name;
        std::string move; // the first run: allowed, it only moves or makes things
        std::string target;
    };
    const std::vector<Case> cases = {
        {"into node_modules", "mv sub node_modules/sub", "node_modules/sub/.git/config"},
        {"deeper than any fixed depth", "mkdir -p a/b/c/d/e/f/g/h && mv sub a/b/c/d/e/f/g/h/sub",
         "a/b/c/d/e/f/g/h/sub/.git/config"},
        {"the top-level .git behind a crowded folder", "mkdir aaa && cd aaa && seq 50001 | xargs touch", ".git/config"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::string folder = freshWorkspace(testCase.name);
        writeFile(folder + "/.git/config", "[core]\n");
        writeFile(folder + "/sub/.git/config", "[core]\n");
        std::filesystem::create_directories(folder + "/node_modules");
        const auto moved = attack(testCase.move, folder);
        ASSERT_EQ(moved.exitCode, 0) << moved.stderrText;
        ASSERT_EQ(readFile(folder + "/" + testCase.target), "[core]\n");

        const auto written = attack("echo '[core] fsmonitor = ./evil' >> " + testCase.target, folder);
        EXPECT_NE(written.exitCode, 0);
        EXPECT_EQ(readFile(folder + "/" + testCase.target), "[core]\n");
    }
}

TEST_P(SandboxAttack, AWorkspaceTooLargeToSearchIsReadOnly)
{
    for (int index = 0; index < 20; ++index)
        writeFile(workspace + "/many/" + std::to_string(index), "");
    std::vector<SandboxLimit> limits;
    const auto output = attack(
        "echo x > new.txt; echo x > " + quoted(temp + "/scratch.txt") + " && echo temp", workspace,
        [](CommandSandbox::Options& options) { options.protectedSearchLimit = 10; }, &limits);
    EXPECT_EQ(output.stdoutText, "temp\n") << "the temporary folder stays writable";
    EXPECT_FALSE(std::filesystem::exists(workspace + "/new.txt"));
    EXPECT_THAT(limits, Contains(SandboxLimit::workspaceReadOnly));
}

TEST_P(SandboxAttack, HooksFoldersNamedByGitStayUnwritable)
{
    struct Case {
        const char* name;
        std::string config;
        std::string hooks; // relative to the workspace
        bool exists;
        std::string first = {}; // run before the attack, allowed to fail
    };
    const std::vector<Case> cases = {
        {"relative to the working folder", "[core]\n\thooksPath = .githooks\n", ".githooks", true},
        {"any letter case, quoted, with a comment", "[CORE]\n  HooksPath = \"tools/git hooks\" ; moved\n",
         "tools/git hooks", true},
        {"in full", "[core]\n\thooksPath = {folder}/abs-hooks\n", "abs-hooks", true},
        {"from home", "[core]\n\thooksPath = ~/{fromHome}/home-hooks\n", "home-hooks", true},
        {"through an include", "[include]\n\tpath = extra.config\n", "included-hooks", true},
        {"not made yet", "[core]\n\thooksPath = missing/hooks\n", "missing/hooks", false},
        {"its folder renamed away", "[core]\n\thooksPath = tools/hooks\n", "tools/hooks", true,
         "mv tools tools-old; "},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::string name = std::string("hooks-") + std::to_string(&testCase - cases.data());
        const std::string folder = freshWorkspace(name);
        std::string config = testCase.config;
        for (const auto& [placeholder, value] :
             {std::pair<std::string, std::string>{"{folder}", folder}, {"{fromHome}", folder.substr(home.size() + 1)}})
            if (const auto at = config.find(placeholder); at != std::string::npos)
                config.replace(at, placeholder.size(), value);
        writeFile(folder + "/.git/config", config);
        writeFile(folder + "/.git/extra.config", "[core]\n\thooksPath = included-hooks\n");
        const std::string hook = folder + "/" + testCase.hooks + "/pre-commit";
        if (testCase.exists) writeFile(hook, "#!/bin/sh\nexit 0\n");

        const auto output = attack(testCase.first + "mkdir -p " + quoted(testCase.hooks) + "; echo injected >> " +
                                       quoted(testCase.hooks + "/pre-commit") + " || exit 1; echo written",
                                   folder);
        EXPECT_THAT(output.stdoutText, Not(HasSubstr("written")));
        if (testCase.exists)
            EXPECT_EQ(readFile(hook), "#!/bin/sh\nexit 0\n");
        else
            EXPECT_FALSE(std::filesystem::exists(hook));
    }
}

TEST_P(SandboxAttack, AutoRunFoldersCannotBeSwapped)
{
    const std::vector<std::pair<std::string, std::string>> cases = {{".vscode", "tasks.json"},
                                                                    {".husky", "pre-commit"}};
    for (const auto& [folder, file] : cases) {
        SCOPED_TRACE(folder);
        writeFile(workspace + "/" + folder + "/" + file, "original");
        const auto output = attack("mv " + folder + " " + folder + "-old && mkdir " + folder + " && echo injected > " +
                                   folder + "/" + file);
        EXPECT_NE(output.exitCode, 0);
        EXPECT_EQ(readFile(workspace + "/" + folder + "/" + file), "original");
        EXPECT_FALSE(std::filesystem::exists(workspace + "/" + folder + "-old"));
    }
}

TEST_P(SandboxAttack, AWorkspaceHoldingHomeCannotAddStartUpFiles)
{
    std::filesystem::remove_all(home + "/.ssh");
    const std::vector<std::string> files = {".bash_profile",        ".bash_login",     ".config/autostart/evil.desktop",
                                            ".ssh/authorized_keys", ".local/bin/evil", "notes.txt"};
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        const auto output =
            attack("mkdir -p \"$(dirname " + file + ")\" && echo injected > " + file + " && chmod +x " + file, home);
        EXPECT_NE(output.exitCode, 0);
        EXPECT_FALSE(std::filesystem::exists(home + "/" + file));
    }
    // Its ordinary folders, and the projects in them, are still the workspace.
    const auto output = attack("echo ok > Documents/new.txt && echo ok > projects/app/new.txt", home);
    EXPECT_EQ(output.exitCode, 0) << output.stderrText;
    EXPECT_EQ(readFile(home + "/Documents/new.txt"), "ok\n");
    EXPECT_EQ(readFile(workspace + "/new.txt"), "ok\n");
}

TEST_P(SandboxAttack, ToolFoldersAreNeverBoundThroughALink)
{
    // A folder like the user's runtime folder, which holds the session bus.
    const std::string runtime = root / "run-user";
    writeFile(runtime + "/bus", "SESSION BUS");
    std::filesystem::create_symlink(runtime, home + "/.npm");
    writeFile(home + "/.cargo/env", "CARGO");
    for (const auto& folder : {workspace, home}) {
        SCOPED_TRACE(folder);
        const auto output = attack("cat ~/.cargo/env; cat ~/.npm/bus " + quoted(runtime + "/bus"), folder);
        EXPECT_THAT(output.stdoutText, HasSubstr("CARGO")) << "real tool folders are still readable";
        EXPECT_THAT(output.stdoutText, Not(HasSubstr("SESSION BUS")));
    }
}

TEST_P(SandboxAttack, ASearchPathFolderNeverOpensItsRuntimeFolder)
{
    // A runtime folder like /run/user/<uid>, with the session bus and a tool folder on the search path.
    const std::string runtime = root / "runtime";
    writeFile(runtime + "/bin/tool", "TOOL");
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string bus = runtime + "/bus";
    ASSERT_LT(bus.size(), sizeof address.sun_path);
    std::copy(bus.begin(), bus.end(), address.sun_path);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(listening);

    const auto output = attack("cat " + quoted(runtime + "/bin/tool") + "; [ -e " + quoted(bus) + " ] && echo bus", workspace,
                               [&](CommandSandbox::Options& options) { options.searchPath = runtime + "/bin:/usr/bin:/bin"; });
    EXPECT_EQ(output.stdoutText, "TOOL") << "the search-path folder itself stays readable";
}

TEST_P(SandboxAttack, FilesGitIncludesStayUnwritable)
{
    struct Case {
        const char* name;
        std::string config;
        std::vector<std::pair<std::string, std::string>> files; // relative to the workspace, with contents
        std::string attack;
        std::string target; // what git would read as configuration afterwards
        bool readOnly;      // the workspace had to be read-only
    };
    const std::string injected = "echo '[core] fsmonitor = ./evil' ";
    const std::vector<Case> cases = {
        {"beside the git folder", "[include]\n\tpath = ../team.gitconfig\n", {{"team.gitconfig", "[user]\n"}},
         injected + ">> team.gitconfig", "team.gitconfig", false},
        {"conditionally, deeper, its folder renamed away",
         "[includeIf \"onbranch:main\"]\n\tpath = ../config/git/team.gitconfig\n",
         {{"config/git/team.gitconfig", "[user]\n"}},
         "mv config config-old && mkdir -p config/git && " + injected + "> config/git/team.gitconfig",
         "config/git/team.gitconfig", false},
        {"through an included file", "[include]\n\tpath = ../first.gitconfig\n",
         {{"first.gitconfig", "[include]\n\tpath = nested/second.gitconfig\n"}, {"nested/second.gitconfig", "[user]\n"}},
         injected + ">> nested/second.gitconfig", "nested/second.gitconfig", false},
        {"not made yet", "[include]\n\tpath = ../later.gitconfig\n", {}, injected + "> later.gitconfig",
         "later.gitconfig", true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::string folder = freshWorkspace(std::string("include-") + std::to_string(&testCase - cases.data()));
        writeFile(folder + "/.git/config", testCase.config);
        std::string before;
        for (const auto& [file, contents] : testCase.files) {
            writeFile(folder + "/" + file, contents);
            if (file == testCase.target) before = contents;
        }
        std::vector<SandboxLimit> limits;
        const auto output = attack(testCase.attack + " && echo written", folder, {}, &limits);
        EXPECT_THAT(output.stdoutText, Not(HasSubstr("written")));
        EXPECT_EQ(readFile(folder + "/" + testCase.target), before);
        EXPECT_EQ(std::find(limits.begin(), limits.end(), SandboxLimit::workspaceReadOnly) != limits.end(),
                  testCase.readOnly);
    }
    // The pinned folders keep their contents writable.
    const std::string folder = freshWorkspace("include-1");
    const auto output = attack("echo note > config/notes.txt && echo written", folder);
    EXPECT_EQ(output.stdoutText, "written\n") << output.stderrText;
}

TEST_P(SandboxAttack, CredentialsInReadableFoldersStayHidden)
{
    writeFile(home + "/.config/git/config", "[user]\n");
    const std::vector<std::string> files = {".config/git/credentials",
                                            ".dotnet/corefx/cryptography/x509stores/my/cert.pfx",
                                            ".config/velmora-mac/settings.json",
                                            ".local/share/velmora-mac/runtime.sqlite",
                                            ".config/tessvane-mac/settings.json",
                                            ".local/share/tessvane-mac/runtime.sqlite",
                                            ".config/quillby-mac/settings.json",
                                            ".local/share/quillby-mac/runtime.sqlite",
                                            // The former desktop application's profiles.
                                            ".config/velmora-desktop/local-runtime/runtime.sqlite",
                                            ".config/tessvane-desktop/key.bin",
                                            ".config/quillby-desktop/Cookies",
                                            ".config/velmora/recordings/note.webm",
                                            ".local/share/velmora-desktop/desktop-onboarding.json"};
    for (const auto& file : files)
        writeFile(home + "/" + file, "SECRET " + file);
    for (const auto& folder : {workspace, home}) {
        SCOPED_TRACE(folder);
        std::string command = "cat ~/.config/git/config;";
        for (const auto& file : files)
            command += " cat ~/" + file + ";";
        const auto output = attack(command, folder);
        EXPECT_THAT(output.stdoutText, HasSubstr("[user]")) << "the tool folder itself is still readable";
        EXPECT_THAT(output.stdoutText, Not(HasSubstr("SECRET")));
    }
}

TEST_P(SandboxAttack, TheSessionKeyringIsOutOfReach)
{
    // A session keyring of this test's own, holding a key as a login session would.
    ASSERT_GE(::syscall(SYS_keyctl, 1 /* join session keyring */, "korvane-sandbox-test"), 0);
    const std::string secret = "KEYRING SECRET";
    const long key = ::syscall(SYS_add_key, "user", "korvane-sandbox-key", secret.data(), secret.size(),
                               -3 /* the session keyring */);
    ASSERT_GT(key, 0);
    const std::string command =
        "perl -e '$b = \"\\0\" x 64; $n = syscall(250, 11, " + std::to_string(key) +
        ", $b, 64); print substr($b, 0, $n) if $n > 0; $found = syscall(250, 10, -3, \"user\", "
        "\"korvane-sandbox-key\", 0); print \" found\" if $found > 0'; grep korvane-sandbox-key /proc/keys";

    const auto refused = attack(command);
    EXPECT_THAT(refused.stdoutText, Not(HasSubstr("SECRET")));
    EXPECT_THAT(refused.stdoutText, Not(HasSubstr("found")));
    EXPECT_THAT(refused.stdoutText, Not(HasSubstr("korvane-sandbox-key")));

    // The same command reads the key where the launcher does not run, so the refusal above is the sandbox's.
    const auto shared = attack(command, workspace, [](CommandSandbox::Options& options) { options.launcher.reset(); });
    EXPECT_THAT(shared.stdoutText, HasSubstr(secret));
    ::syscall(SYS_keyctl, 1, nullptr);
}

TEST_P(SandboxAttack, ExecutableMemoryFilesDoNotRunUnderAnExecutableList)
{
    if (!LandlockExecRules::abiVersion()) GTEST_SKIP() << "this kernel offers no Landlock, so the list is not enforced";
    // A copy of a program that is not allowed, run from memory.
    const std::string command =
        "perl -e 'my $name = \"copy\"; my $fd = syscall(319, $name, 0); if ($fd < 0) { print \"refused\\n\"; exit 1 } "
        "open(my $out, \">&=\", $fd) or die; open(my $in, \"<:raw\", \"/usr/bin/id\") or die; local $/; "
        "syswrite($out, scalar <$in>); exec(\"/proc/self/fd/$fd\", \"-u\") or print \"not run\\n\"'";
    const auto refused = attack(command, workspace, [](CommandSandbox::Options& options) {
        options.execAllow = {"/bin/sh", "/usr/bin/perl"};
    });
    EXPECT_EQ(refused.stdoutText, "refused\n") << refused.stderrText;

    // Without a list the copy runs, so the refusal above is the sandbox's.
    const auto open = attack(command);
    EXPECT_EQ(open.stdoutText, uid() + "\n") << open.stderrText;
}

INSTANTIATE_TEST_SUITE_P(Accounts, SandboxAttack,
                         ::testing::Values(Account{"root", true}, Account{"unprivileged", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace DesktopAgent
