/*
 * Checks how a write target is judged: free, refused, or in need of approval for a stated reason.
 * classify works on names alone, comparing the components of target, root and home, so its tests
 * need no files. verdict adds a second look at the path with links resolved by resolveExisting,
 * and those tests build real folders and links. Together they show that a link's harmless name
 * does not hide where it leads.
 */
#include "DesktopAgent/Approvals/ProtectedPaths.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string_view>
#include <utility>

using namespace DesktopAgent;
using namespace DesktopAgent::ProtectedPaths;
namespace fs = std::filesystem;

namespace {

const Verdict freeWrite = Verdict::allowed();
const Verdict refused = Verdict::refusal();
const Verdict autoRun = Verdict::needsApproval(Reason::autoRun);
const Verdict homeStartup = Verdict::needsApproval(Reason::homeStartup);
const Verdict outsideHome = Verdict::needsApproval(Reason::outsideHome);

// Changes the case of the published names, to show that the rules ignore it. The cast is needed
// because toupper is undefined for negative char values.
std::string upper(std::string_view name)
{
    std::string out(name);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string describe(const Verdict& verdict)
{
    switch (verdict.kind) {
    case Verdict::Kind::free:
        return "free";
    case Verdict::Kind::refused:
        return "refused";
    case Verdict::Kind::approval:
        // A reason is present just for the approval kind, so it is dereferenced in this branch
        // alone.
        return std::string("approval(") + std::string(rawValue(*verdict.reason)) + ")";
    }
    return "?";
}

} // namespace

namespace DesktopAgent::ProtectedPaths {
// GoogleTest finds PrintTo by argument-dependent lookup, so it cannot live in the unnamed
// namespace above. With it, a failed comparison prints the verdict by name instead of as raw
// bytes.
void PrintTo(const Verdict& verdict, std::ostream* out)
{
    *out << describe(verdict);
}
} // namespace DesktopAgent::ProtectedPaths

TEST(ProtectedPathsTests, RulesOverPathComponents)
{
    // An empty home turns the home rules off, as the rows with \"\" show; the version-control rule
    // still holds there.
    struct Case {
        std::string target;
        std::string root;
        std::string home;
        Verdict expected;
    };
    const std::string ann = "/Users/ann";
    // Position matters as much as the name. A file named .envrc asks for approval, but a folder of
    // that name does not affect what is below it, and settings.json counts only inside .vscode.
    // With the root at or above home, a target elsewhere is outsideHome, and the first name below
    // home decides the rest: docs/../.zshrc is free because that name is docs, while ./x is judged
    // like a dot file because it is \".\". Library asks for approval except below Mobile Documents
    // and CloudStorage.
    const std::vector<Case> cases{
        // Version-control metadata, whatever the root, also behind invisible marks or in other case.
        {"/w/proj/.git/config", "/w/proj", ann, refused},
        {"/w/proj/.git", "/w/proj", "", refused},
        {"/w/proj/sub/.GIT/hooks/x", "/", ann, refused},
        {"/w/proj/.g\u200Dit/config", "/w/proj", ann, refused},
        {"/w/proj/\uFEFF.git", "/w/proj", ann, refused},
        {"/w/proj/.G\u202Eit/x", "/w/proj", ann, refused},
        {"/w/proj/.gIt", ann, ann, refused},
        {"/w/proj/.g\u200Bit", "/w/proj", ann, freeWrite}, // a zero-width space is kept, so no match
        // Files other programs run by themselves.
        {"/w/proj/.husky/pre-commit", "/w/proj", ann, autoRun},
        {"/w/proj/.envrc", "/w/proj", ann, autoRun},
        {"/w/proj/.ENVRC", "/w/proj", ann, autoRun},
        {"/w/proj/.envrc/x", "/w/proj", ann, freeWrite},
        {"/w/proj/.vscode/settings.json", "/w/proj", ann, autoRun},
        {"/w/proj/.vscode/launch.json", "/w/proj", ann, autoRun},
        {"/w/proj/.vscode/Tasks.JSON", "/w/proj", ann, autoRun},
        {"/w/proj/.vscode/extensions.json", "/w/proj", ann, freeWrite},
        {"/w/proj/settings.json", "/w/proj", ann, freeWrite},
        {"settings.json", "", ann, outsideHome}, // one component: not in .vscode; root "" is an ancestor of home
        // Home rules apply only when the root is home or above it.
        {"/Users/ann/Projects/app/.env", "/Users/ann/Projects/app", ann, freeWrite},
        {"/Users/ann/.zshrc", ann, ann, homeStartup},
        {"/Users/ann/.ssh/config", ann, ann, homeStartup},
        {"/Users/ann/Library", ann, ann, homeStartup},
        {"/Users/ann/Library/Preferences/x.plist", ann, ann, homeStartup},
        {"/Users/ann/Library/Mobile Documents/x", ann, ann, freeWrite},
        {"/Users/ann/Library/CloudStorage/x", ann, ann, freeWrite},
        {"/Users/ann/Documents/a.txt", ann, ann, freeWrite},
        {"/Users/ann", ann, ann, freeWrite},
        {"/Users/ann/", ann + "/", ann, freeWrite},
        {"/Users/bob/a.txt", "/Users", ann, outsideHome},
        {"/etc/hosts", "/", ann, outsideHome},
        {"/Users/ann/.bashrc", "/", ann, homeStartup},
        {"/Users/ann/LIBRARY/x", ann, ann, homeStartup},
        {"/Users/ANN/.profile", "/users/ANN", ann, homeStartup},
        {"/Users/ann/.zshrc", "/Users/ann", "", freeWrite},
        // "." and ".." are not interpreted: the rules see names only.
        {"/Users/ann/docs/../.zshrc", ann, ann, freeWrite},
        {"/Users/ann/./x", ann, ann, homeStartup},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target + " in " + c.root + ", home " + c.home);
        EXPECT_EQ(describe(classify(c.target, c.root, c.home)), describe(c.expected));
    }
}

TEST(ProtectedPathsTests, ComponentsAndReasons)
{
    EXPECT_TRUE(components("/").empty());
    EXPECT_TRUE(components("").empty());
    // Empty parts between slashes vanish and letters are lowered, but a trailing dot remains part
    // of the name.
    EXPECT_EQ(components("//A//b./"), (std::vector<std::string>{"a", "b."}));
    EXPECT_EQ(components("/./.."), (std::vector<std::string>{".", ".."}));
    // Composed and decomposed spellings compare equal.
    EXPECT_EQ(normalizedComponent("Re\u0301sume\u0301"), normalizedComponent("R\u00C9SUM\u00C9"));

    // The raw value travels in the approval request and must read back as the same reason; a near
    // miss names none.
    const std::pair<std::string_view, std::optional<Reason>> raw[] = {
        {"auto_run_file", Reason::autoRun},   {"home_startup_file", Reason::homeStartup},
        {"outside_home", Reason::outsideHome}, {"Auto_run_file", std::nullopt},
        {"auto_run_file ", std::nullopt},      {"autoRun", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, reason] : raw) {
        EXPECT_EQ(reasonFromRawValue(text), reason) << text;
        // Rows without a reason have no raw value to compare in the other direction.
        if (reason) {
            EXPECT_EQ(rawValue(*reason), text);
        }
    }
    // The published name sets are the ones the rules apply, whatever the case of the name on disk.
    for (const auto name : vscodeAutoRunFiles)
        EXPECT_EQ(classify("/w/proj/.vscode/" + upper(name), "/w/proj", "/Users/ann"), autoRun) << name;
    // The names are folders here, so a child is added below each one. Looping over the set itself
    // means that a new entry is tested without a change to this code.
    for (const auto name : libraryAllowed)
        EXPECT_EQ(classify("/Users/ann/Library/" + upper(name) + "/x", "/Users/ann", "/Users/ann"), freeWrite) << name;

    EXPECT_TRUE(homeDirectory().starts_with('/'));
}

namespace {

// GoogleTest builds a new fixture for each test, so the links made in one test do not exist in the
// next.
class ProtectedPathsFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        top = temporary.path();
        fs::create_directories(top / "proj" / ".git");
        fs::create_directories(top / "home" / ".config");
        // The unnamed stream closes at the end of the statement, so the file is on disk before a
        // test looks at it.
        std::ofstream(top / "proj" / ".git" / "config") << "[core]";
    }
    std::string at(const char* relative) const { return (top / relative).string(); }

    TestSupport::TemporaryFolder temporary{"protected-paths"};
    fs::path top;
};

} // namespace

TEST_F(ProtectedPathsFiles, ResolvesThroughExistingAncestors)
{
    // The part that does not exist yet is kept as written behind the deepest existing folder. The
    // expected text matches only while the temporary folder's own path holds no links.
    EXPECT_EQ(resolveExisting(at("proj/new/file.txt")), at("proj/new/file.txt"));
    fs::create_symlink(top / "proj", top / "proj-link");
    // The link is replaced by its target although new/file.txt does not exist, which is the normal
    // case for a file about to be created.
    EXPECT_EQ(resolveExisting(at("proj-link/new/file.txt")), at("proj/new/file.txt"));
    EXPECT_EQ(resolveExisting(at("proj-link")), at("proj"));
    EXPECT_EQ(resolveExisting("/"), "/");
    EXPECT_EQ(resolveExisting("/no-such-top-folder/x/y"), "/no-such-top-folder/x/y");
    EXPECT_EQ(resolveExisting("/etc/no-such-file"), "/etc/no-such-file");
}

TEST_F(ProtectedPathsFiles, TheResolvedPassCatchesLinks)
{
    // The root in these checks is not above this home, so the home rules stay out of the way and
    // leave the .git and auto-run rules to decide.
    const std::string home = "/nonexistent-home-for-tests";
    // A harmless-looking name that leads into .git.
    fs::create_symlink(top / "proj" / ".git", top / "proj" / "notes");
    fs::create_symlink(top / "proj" / ".git" / "config", top / "proj" / "config.txt");
    // The name alone shows no .git and passes. The hooks folder does not exist, so resolution
    // stops at notes, follows it, and gives proj/.git/hooks/pre-commit, which is refused.
    EXPECT_EQ(verdict(at("proj/notes/hooks/pre-commit"), at("proj"), home), refused);
    EXPECT_EQ(verdict(at("proj/config.txt"), at("proj"), home), refused);

    // First pass free, resolved pass asks: the resolved reason is used.
    std::ofstream(top / "proj" / ".envrc") << "export A=1";
    // A relative link target is read from the folder that holds the link, so this leads to
    // proj/.envrc.
    fs::create_symlink(".envrc", top / "proj" / "env");
    EXPECT_EQ(verdict(at("proj/env"), at("proj"), home), autoRun);

    // Both passes ask: the first pass's reason wins.
    fs::create_symlink(top / "home" / ".config", top / "elsewhere");
    // Here the root is the folder above home, so the home rules apply. As written,
    // elsewhere/app.conf lies beside home and is outsideHome; resolved, it is
    // home/.config/app.conf and would be homeStartup.
    const std::string realHome = at("home");
    EXPECT_EQ(classify(at("elsewhere/app.conf"), top.string(), realHome), outsideHome);
    EXPECT_EQ(classify(resolveExisting(at("elsewhere/app.conf")), top.string(), realHome), homeStartup);
    EXPECT_EQ(verdict(at("elsewhere/app.conf"), top.string(), realHome), outsideHome);

    // A root given through a link is resolved for the second pass.
    fs::create_symlink(top / "home", top / "home-link");
    // As written, home-link is neither home nor above it, so the first pass is free. Once the root
    // resolves to home, .bashrc is a startup file; resolving just the target would miss this.
    EXPECT_EQ(verdict(at("home/.bashrc"), at("home-link"), realHome), homeStartup);
    // The plain case: with no link and no special name, both passes are free and so is the result.
    EXPECT_EQ(verdict(at("proj/a.txt"), at("proj"), home), freeWrite);
}
