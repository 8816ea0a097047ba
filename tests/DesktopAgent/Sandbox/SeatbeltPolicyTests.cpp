#include "DesktopAgent/Sandbox/SeatbeltPolicy.h"

#include "DesktopAgent/ProcessTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace DesktopAgent {
namespace {

using namespace SeatbeltPolicy;
using Testing::TemporaryFolder;
using Testing::writeFile;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

bool holds(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(SeatbeltPolicy, NormalizesByTextAlone)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a/./b/../c", "/a/c"}, {"../x", "/x"}, {"", "/"}, {"//usr//bin/", "/usr/bin"}, {"/a/b/../../..", "/"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(normalize(path), expected) << path;
}

TEST(SeatbeltPolicy, WithinComparesWholeComponents)
{
    struct Case {
        const char* path;
        const char* root;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"/home/ann", "/home/ann", true},      {"/home/ann/x", "/home/ann", true}, {"/home/annex", "/home/ann", false},
        {"/home/ann/x", "/home/ann/", true},   {"/anything", "/", true},           {"/home", "/home/ann", false},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(within(testCase.path, testCase.root), testCase.expected) << testCase.path << " in " << testCase.root;
}

TEST(SeatbeltPolicy, UsableRootsAreSpecific)
{
    struct Case {
        const char* path;
        const char* other;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"/srv/data", "/home/ann", true},
        {"relative/path", "/home/ann", false},
        {"/srv", "/home/ann", false},            // one piece only
        {"/home/ann", "/home/ann", false},       // the other itself
        {"/home/ann", "/home/ann/work", false},  // holds the other
        {"/var/tmp", "/home/ann", false},        // broad and shared
        {"/home/ann/work", "/home/ann", true},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(isUsableRoot(testCase.path, testCase.other), testCase.expected) << testCase.path;
}

TEST(SeatbeltPolicy, HiddenPathsFollowTheWorkspace)
{
    TemporaryFolder home;
    std::filesystem::create_directories(home.path() / ".ssh/project");
    std::filesystem::create_directories(home.path() / "real-aws");
    std::filesystem::create_symlink(home.path() / "real-aws", home.path() / ".aws");
    const std::string ssh = home / ".ssh";

    const auto atHome = hiddenPaths(home.path().string(), {home / "work/token"}, home.path().string());
    EXPECT_THAT(atHome, Contains(ssh));
    EXPECT_THAT(atHome, Contains(home / "real-aws")) << "a linked credential folder is hidden by its real path";
    EXPECT_THAT(atHome, Not(Contains(home / ".aws")));
    EXPECT_THAT(atHome, Contains(home / "work/token")) << "entries inside the workspace stay hidden";
    EXPECT_THAT(atHome, Contains(home / ".velmora"));

    // A workspace chosen inside ".ssh" may use it.
    const auto insideSsh = hiddenPaths(home / ".ssh/project", {}, home.path().string());
    EXPECT_THAT(insideSsh, Not(Contains(ssh)));
    EXPECT_THAT(insideSsh, Contains(home / ".gnupg"));

    registerHidden({"/srv/registered-secret", "/srv/registered-secret"});
    const auto registered = hiddenPaths("/work", {"/srv/registered-secret"}, home.path().string());
    EXPECT_EQ(std::count(registered.begin(), registered.end(), "/srv/registered-secret"), 1);
}

TEST(SeatbeltPolicy, SearchPathFoldersAndTheirParents)
{
    TemporaryFolder home;
    const std::string h = home.path().string();
    // A runtime folder outside /run/user: its socket makes it no parent to grant.
    std::filesystem::create_directories(h + "/runtime/bin");
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = h + "/runtime/bus";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(listening);
    struct Case {
        std::string searchPath;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"/usr/local/bin", {"/usr/local/bin", "/usr/local"}},
        {h + "/.cargo/bin", {h + "/.cargo/bin", h + "/.cargo"}},
        {h + "/.local/bin", {h + "/.local/bin"}}, // ".local" is shared by many tools
        {h + "/tools/node/bin", {h + "/tools/node/bin", h + "/tools/node"}},
        {h + ":relative/bin:/var/tmp", {}},       // home itself, relative and broad folders are not taken
        {"/usr/bin", {"/usr/bin"}},               // "/usr" is too broad to grant whole
        // A user's runtime folder holds the session bus: never granted, not even as a parent.
        {"/run/user/1000/bin", {"/run/user/1000/bin"}},
        {"/run/user/1000", {}},
        {h + "/runtime/bin", {h + "/runtime/bin"}},
        {h + "/runtime", {}},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(searchPathFolders(testCase.searchPath, h), testCase.expected) << testCase.searchPath;
}

TEST(SeatbeltPolicy, ReadRootsListLinksBothWaysAndOnlyExistingToolFolders)
{
    TemporaryFolder root;
    const std::string home = root / "home";
    std::filesystem::create_directories(home + "/.cargo");
    writeFile(home + "/.gitconfig", "[user]\n");
    std::filesystem::create_directories(root / "data");
    std::filesystem::create_symlink(root / "data", root / "data-link");

    const auto roots = readRoots(root / "ws", root / "tmp", std::nullopt, {root / "data-link"}, std::nullopt, home);
    EXPECT_EQ(roots.folders, (std::vector<std::string>{root / "ws", root / "tmp", root / "data-link", root / "data",
                                                       home + "/.cargo"}));
    EXPECT_EQ(roots.files, (std::vector<std::string>{home + "/.gitconfig"}));
}

TEST(SeatbeltPolicy, ProtectsFilesThatRunOutsideTheSandbox)
{
    TemporaryFolder root;
    const std::string ws = root / "ws";
    for (const char* file : {".git/config", "sub/.GIT/HEAD", ".husky/pre-commit", ".envrc", ".vscode/tasks.json",
                             ".vscode/settings.json", ".vscode/extensions.json", "node_modules/pkg/.git/config",
                             "src/main.c"})
        writeFile(ws + "/" + file, "x");
    // Folders whole, so that they cannot be swapped for new ones; node_modules is searched too, since a
    // command can move a repository there.
    const auto search = protectedPaths(ws, root / "elsewhere");
    EXPECT_TRUE(search.complete);
    EXPECT_THAT(search.paths, ElementsAre(ws + "/.envrc", ws + "/.git", ws + "/.husky", ws + "/.vscode",
                                          ws + "/node_modules/pkg/.git", ws + "/sub/.GIT"));

    // A workspace that holds home also protects home's start-up files.
    const std::string home = ws + "/home";
    writeFile(home + "/.bashrc", "x");
    writeFile(home + "/.config/autostart/x.desktop", "x");
    writeFile(home + "/notes.txt", "x");
    const auto withHome = protectedPaths(ws, home).paths;
    EXPECT_TRUE(holds(withHome, home + "/.bashrc"));
    EXPECT_TRUE(holds(withHome, home + "/.config/autostart"));
    EXPECT_FALSE(holds(withHome, home + "/notes.txt"));
}

TEST(SeatbeltPolicy, RendersAPlanAsBubblewrapArguments)
{
    Plan plan;
    plan.system = {{"/usr", std::nullopt}, {"/bin", "usr/bin"}};
    plan.home = "/home/ann";
    plan.readOnly = {"/home/ann/.cargo"};
    plan.writable = {"/home/ann/ws", "/tmp/velmora-command-1"};
    plan.links = {{"/data/ws", "/home/ann/ws-link"}};
    plan.writeProtected = {"/home/ann/ws/.git"};
    plan.masks = {{"/home/ann/ws/secret", true}, {"/home/ann/ws/token", false}};
    plan.workingDirectory = "/home/ann/ws";

    const std::vector<std::string> isolated = {
        "--die-with-parent", "--new-session", "--unshare-pid", "--unshare-ipc", "--unshare-uts",
        "--unshare-cgroup-try", "--cap-drop", "ALL", "--unshare-net",
        "--ro-bind", "/usr", "/usr", "--symlink", "usr/bin", "/bin", "--dev", "/dev", "--proc", "/proc",
        "--tmpfs", "/home/ann", "--ro-bind-try", "/home/ann/.cargo", "/home/ann/.cargo",
        "--bind", "/home/ann/ws", "/home/ann/ws", "--bind", "/tmp/velmora-command-1", "/tmp/velmora-command-1",
        "--symlink", "/data/ws", "/home/ann/ws-link",
        "--ro-bind", "/home/ann/ws/.git", "/home/ann/ws/.git",
        "--tmpfs", "/home/ann/ws/secret", "--remount-ro", "/home/ann/ws/secret",
        "--ro-bind", "/dev/null", "/home/ann/ws/token",
        "--remount-ro", "/home/ann", "--remount-ro", "/", "--chdir", "/home/ann/ws"};
    EXPECT_EQ(bubblewrapArguments(plan), isolated);
    // A relayed local server has the same network of its own, and no name resolution.
    plan.network = Network::relayed;
    EXPECT_EQ(bubblewrapArguments(plan), isolated);

    // The shared network; and home stays writable when the workspace holds it.
    plan.network = Network::sharedUnenforced;
    plan.writable = {"/home/ann"};
    const auto shared = bubblewrapArguments(plan);
    EXPECT_THAT(shared, Not(Contains("--unshare-net")));
    EXPECT_THAT(shared, Contains("/run/systemd/resolve"));
    EXPECT_EQ(std::count(shared.begin(), shared.end(), "--remount-ro"), 2) << "the masked folder and the root only";
}

TEST(SeatbeltPolicy, OfficeRunsGetAPrivateTmpBeforeTheirBinds)
{
    // LibreOffice needs a writable /tmp for its pipe; the run folder inside it must still be the real one.
    Plan plan;
    plan.system = {{"/usr", std::nullopt}};
    plan.home = "/home/ann";
    plan.writable = {"/tmp/velmora-office-1"};
    plan.workingDirectory = "/tmp/velmora-office-1";
    EXPECT_THAT(bubblewrapArguments(plan), Not(Contains("/tmp")));
    plan.privateTmp = true;
    const auto arguments = bubblewrapArguments(plan);
    const auto tmpfs = std::find(arguments.begin(), arguments.end(), "/tmp");
    const auto bind = std::find(arguments.begin(), arguments.end(), "/tmp/velmora-office-1");
    ASSERT_NE(tmpfs, arguments.end());
    EXPECT_EQ(*(tmpfs - 1), "--tmpfs");
    EXPECT_LT(tmpfs, bind);

    TemporaryFolder workspace;
    TemporaryFolder home;
    Request request;
    request.workspace = workspace.path().string();
    request.home = home.path().string();
    request.office = true;
    EXPECT_TRUE(SeatbeltPolicy::plan(request).privateTmp);
    request.office = false;
    EXPECT_FALSE(SeatbeltPolicy::plan(request).privateTmp);
}

TEST(SeatbeltPolicy, ProfileIsThePlanRenderedWithTheLauncherReadable)
{
    TemporaryFolder root;
    const std::string launcher = root / "app/korvane-sandbox-launch";
    writeFile(launcher, "x");
    std::filesystem::create_directories(root / "ws");
    Request request;
    request.workspace = root / "ws";
    request.temp = root / "tmp";
    request.home = root / "home";
    EXPECT_THAT(profile(request), Not(Contains(launcher)));

    request.launcher = launcher;
    Plan decided;
    const auto arguments = profile(request, &decided);
    EXPECT_EQ(decided, plan(request));
    EXPECT_EQ(arguments, bubblewrapArguments(decided));
    const auto bind = std::find(arguments.begin(), arguments.end(), launcher);
    ASSERT_NE(bind, arguments.end());
    EXPECT_EQ(*(bind - 1), "--ro-bind-try");
    EXPECT_EQ(*(bind + 1), launcher);
}

} // namespace
} // namespace DesktopAgent
