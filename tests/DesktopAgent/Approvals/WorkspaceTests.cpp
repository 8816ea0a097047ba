/*
 * Checks how path text from a model becomes a real location inside a root folder or one of its
 * mounted project folders, and that nothing leads out of them. resolve gives either a refusal
 * message or a record with the location, its base folder and its virtual path; openBeneath later
 * takes that record and opens the file, and virtualPath goes the opposite way, from location to
 * virtual path. The fixture builds real folders, and the tests add real links, because the answers
 * depend on what is on disk. The last tests cover equality of workspaces and the choice of mount
 * names.
 */
#include "DesktopAgent/Approvals/Workspace.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>

#include <fcntl.h>
#include <unistd.h>

using namespace DesktopAgent;
namespace fs = std::filesystem;

namespace {

// A root with two mounted project folders and a folder outside all of them.
class WorkspaceTests : public ::testing::Test {
protected:
    // "outside" is a sibling of the root and the mounts, so only a link or a parent step can reach
    // it. secret.txt really exists, which lets one test link to a present target and another to a
    // missing one.
    void SetUp() override
    {
        top = temporary.path();
        for (const auto* folder : {"root/sub", "docs/a", "site", "outside"})
            fs::create_directories(top / folder);
        std::ofstream(top / "outside" / "secret.txt") << "secret";
    }
    // The mounts are given as name and folder; the name is what appears after /project-folders/ in
    // virtual paths.
    Workspace workspace() const
    {
        return Workspace((top / "root").string(),
                         {{"docs", (top / "docs").string()}, {"site", (top / "site").string()}});
    }
    std::string root() const { return (top / "root").string(); }

    TestSupport::TemporaryFolder temporary{"workspace-tests"};
    fs::path top;
};

// Mount names are matched exactly, so "Docs" gets this refusal just as "nope" does.
const std::string unknownMount = "Unknown project folder. Available: /project-folders/docs/, /project-folders/site/.";

} // namespace

TEST_F(WorkspaceTests, ResolvesTheModelsPaths)
{
    struct Case {
        std::string path;
        // Expected: a refusal message, or the location below `top`, the virtual path and isMount.
        std::string refusal;
        // Left empty in the refusal cases, where the loop moves on before reading it.
        std::string location = {};
        std::string virtualPath = {};
        bool isMount = false;
    };
    // The local name hides the fixture's root(), hence the explicit this->.
    const std::string root = this->root();
    // The limit counts user-perceived characters: "e" with a combining accent is one.
    std::string accented;
    // 1023 of these plus the leading slash make 1024 characters, which is accepted; one more is
    // refused. In UTF-8 an "e" with its accent takes 3 bytes, so the accepted name has 3069 bytes
    // and a limit counted in bytes would fail this case.
    for (int index = 0; index < 1023; ++index)
        accented += "e\u0301";
    // Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) on `"literal" + std::string`.
    const auto join = [](std::initializer_list<std::string_view> pieces) {
        std::string text;
        for (const auto piece : pieces)
            text.append(piece);
        return text;
    };
    // The same limit in plain letters: "/" and 1023 letters make 1024 and pass, "/x" and 1023 make
    // 1025 and fail.
    const std::string longest(1023, 'x');
    // White space around the path is trimmed first, so "\t\n" is as invalid as "". The text with a
    // NUL needs its length of 3 spelled out, or the string would end after "a". The real root is
    // recognised only as a whole folder: root + "/src/app.js" is a file inside it, while root +
    // "2/x" merely starts with the same letters and is therefore treated as a virtual path below
    // the root. "/project-folders" itself counts as a mount although its location is the root.
    const std::vector<Case> cases{
        {join({"/", accented}), "", join({"root/", accented}), join({"/", accented})},
        {join({"/", accented, "e\u0301"}), std::string(Workspace::invalidPathMessage)},
        {"  /notes.txt\n", "", "root/notes.txt", "/notes.txt"},
        {"notes.txt", "", "root/notes.txt", "/notes.txt"},
        {"\t\n", std::string(Workspace::invalidPathMessage)},
        {"", std::string(Workspace::invalidPathMessage)},
        {std::string("a\0b", 3), std::string(Workspace::invalidPathMessage)},
        {join({"/", longest}), "", join({"root/", longest}), join({"/", longest})},
        {join({"/x", longest}), std::string(Workspace::invalidPathMessage)},
        // Windows-style paths become plain components below the root.
        {"C:\\docs\\a.txt", "", "root/C:/docs/a.txt", "/C:/docs/a.txt"},
        {"sub\\b.txt", "", "root/sub/b.txt", "/sub/b.txt"},
        {"/a/./b//c/", "", "root/a/b/c", "/a/b/c"},
        // ".." is refused wherever it stands, even when it would stay inside.
        {"/a/../b", std::string(Workspace::parentPathMessage)},
        {"../x", std::string(Workspace::parentPathMessage)},
        {"C:\\..\\x", std::string(Workspace::parentPathMessage)},
        {"~/notes.txt", std::string(Workspace::homePathMessage)},
        {"~", std::string(Workspace::homePathMessage)},
        {"/home/~x", "", "root/home/~x", "/home/~x"},
        // Other absolute paths are virtual paths below the root.
        {"/etc/hosts", "", "root/etc/hosts", "/etc/hosts"},
        // The root's own real path, and real paths inside it.
        {root, "", "root", "/"},
        {join({root, "/src/app.js"}), "", "root/src/app.js", "/src/app.js"},
        {join({root, "2/x"}), "", join({"root", root, "2/x"}), join({root, "2/x"})},
        {"/", "", "root", "/"},
        {"/project-folders", "", "root", "/project-folders", true},
        {"/project-folders/docs", "", "docs", "/project-folders/docs", true},
        {"/project-folders/docs/a/b.txt", "", "docs/a/b.txt", "/project-folders/docs/a/b.txt", true},
        {"project-folders/site/", "", "site", "/project-folders/site", true},
        {"/project-folders/Docs/x", unknownMount},
        {"/project-folders/nope", unknownMount},
        {"/Project-Folders/x", "", "root/Project-Folders/x", "/Project-Folders/x"},
    };
    const Workspace workspace = this->workspace();
    for (const auto& c : cases) {
        // Keeps the cases with over a thousand characters from flooding the failure output.
        SCOPED_TRACE(c.path.size() > 80 ? c.path.substr(0, 80) + "..." : c.path);
        const auto resolved = workspace.resolve(c.path);
        if (!c.refusal.empty()) {
            ASSERT_FALSE(resolved);
            EXPECT_EQ(resolved.error().message, c.refusal);
            continue;
        }
        ASSERT_TRUE(resolved) << resolved.error().message;
        // Locations in the table have no leading slash, because fs::path drops `top` when an
        // absolute path is appended to it.
        EXPECT_EQ(resolved->url, (top / c.location).lexically_normal().string());
        EXPECT_EQ(resolved->virtualPath, c.virtualPath);
        EXPECT_EQ(resolved->isMount, c.isMount);
        // The mount folders "docs" and "site" both have four letters, so "docs/a/b.txt" is cut to
        // "docs". A mount with a longer or shorter name would need another way to find its base.
        // The bare "/project-folders" keeps the root as its base.
        EXPECT_EQ(resolved->base, c.isMount && c.location != "root" ? (top / c.location.substr(0, 4)).string() : root);
    }
}

TEST_F(WorkspaceTests, UnknownProjectFolderListsNoneWithoutMounts)
{
    // Without a second argument there are no mounts, and the list in the message is empty.
    const Workspace alone(root());
    const auto resolved = alone.resolve("/project-folders/docs/x");
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().message, "Unknown project folder. Available: .");
}

// Links are judged by where they lead; one that dangles is refused, since a write through it would
// create its target wherever it points.
TEST_F(WorkspaceTests, RefusesLinksThatLeadOutOrDangle)
{
    fs::create_symlink(top / "outside", top / "root" / "out");
    fs::create_symlink(top / "outside" / "secret.txt", top / "root" / "secret-link.txt");
    fs::create_symlink(top / "outside" / "new.txt", top / "root" / "dangling-out.txt");
    // The target would lie inside the root but does not exist, and that alone is enough for a
    // refusal.
    fs::create_symlink(top / "root" / "not-yet.txt", top / "root" / "dangling-in.txt");
    fs::create_symlink(top / "nowhere", top / "root" / "dangling-dir");
    // The two links name each other with relative targets, which are read from the folder that
    // holds the link, so following them never ends.
    fs::create_symlink("loop-b", top / "root" / "loop-a");
    fs::create_symlink("loop-a", top / "root" / "loop-b");
    fs::create_symlink(top / "root" / "sub", top / "root" / "inner");

    struct Case {
        std::string path;
        bool accepted;
    };
    // A path need not exist: "/sub/new/deeper.txt" passes because its existing part, sub, is a
    // real folder inside the root. "/out/new/deeper.txt" fails although its end is missing too,
    // since the existing part already leads outside.
    const std::vector<Case> cases{
        {"/out", false},
        {"/out/file.txt", false},
        {"/out/secret.txt", false},
        {"/out/new/deeper.txt", false},
        {"/secret-link.txt", false},
        {"/dangling-out.txt", false},
        {"/dangling-in.txt", false},
        {"/dangling-dir/x.txt", false},
        {"/loop-a", false},
        {"/inner/a.txt", true},
        {"/inner", true},
        {"/sub/new/deeper.txt", true},
    };
    const Workspace workspace = this->workspace();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto resolved = workspace.resolve(c.path);
        EXPECT_EQ(resolved.has_value(), c.accepted);
        // EXPECT_EQ does not stop the test, so a path wrongly accepted must not be asked for its
        // error.
        if (!c.accepted && !resolved) {
            EXPECT_EQ(resolved.error().message, Workspace::outsideMessage);
        }
    }

    // A mount's own links are judged against the mount.
    fs::create_symlink(top / "root", top / "docs" / "to-root");
    // The root is allowed when entered as the root, but this path came in through docs, and from
    // there the link leads out.
    EXPECT_FALSE(workspace.resolve("/project-folders/docs/to-root/x.txt"));
}

TEST_F(WorkspaceTests, AMissingRootRefusesEverything)
{
    // Construction accepts a folder that is not there; the refusal comes when a path is resolved,
    // even for "/".
    const Workspace workspace((top / "gone").string());
    for (const auto* path : {"/a.txt", "/", "/deep/er.txt"}) {
        const auto resolved = workspace.resolve(path);
        ASSERT_FALSE(resolved) << path;
        EXPECT_EQ(resolved.error().message, Workspace::outsideMessage);
    }
}

// Between the check and the write a link can be swapped in; the open itself must not follow it out.
TEST_F(WorkspaceTests, OpenBeneathDoesNotFollowASwappedLink)
{
    const Workspace workspace = this->workspace();
    const auto resolved = workspace.resolve("/later.txt");
    ASSERT_TRUE(resolved);
    // From here on `resolved` is out of date: it was checked when later.txt did not exist. The
    // link's target is missing as well, so an open that followed the link with O_CREAT would
    // create planted.txt outside.
    fs::create_symlink(top / "outside" / "planted.txt", top / "root" / "later.txt");

    const auto opened = Workspace::openBeneath(*resolved, O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_FALSE(opened);
    // The error is an errno value. On Linux EXDEV is reported when a lookup confined to a folder
    // would leave it, and ELOOP when an open that refuses links meets one; either counts as a
    // refusal.
    EXPECT_TRUE(opened.error() == EXDEV || opened.error() == ELOOP) << opened.error();
    EXPECT_FALSE(fs::exists(top / "outside" / "planted.txt"));

    // The swap can also happen higher up, at a folder on the way.
    const auto deeper = workspace.resolve("/sub/x.txt");
    ASSERT_TRUE(deeper);
    // The last name, x.txt, is no link this time. Guarding only the final component would miss
    // this and create outside/x.txt.
    fs::rename(top / "root" / "sub", top / "root" / "sub-moved");
    fs::create_symlink(top / "outside", top / "root" / "sub");
    EXPECT_FALSE(Workspace::openBeneath(*deeper, O_WRONLY | O_CREAT));
    EXPECT_FALSE(fs::exists(top / "outside" / "x.txt"));

    // Ordinary files, and links that stay inside, open normally.
    const auto plain = workspace.resolve("/project-folders/docs/a/new.txt");
    ASSERT_TRUE(plain);
    // O_EXCL makes the open fail if the file is already there, so success shows that this call
    // created it. The result holds a plain descriptor, which the caller has to close.
    const auto created = Workspace::openBeneath(*plain, O_WRONLY | O_CREAT | O_EXCL);
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(::write(*created, "hi", 2), 2);
    ::close(*created);
    // Points at sub-moved because "sub" is by now a link that leads out.
    fs::create_symlink(top / "root" / "sub-moved", top / "root" / "inside-link");
    const auto viaLink = workspace.resolve("/inside-link/b.txt");
    ASSERT_TRUE(viaLink);
    const auto linked = Workspace::openBeneath(*viaLink, O_WRONLY | O_CREAT);
    ASSERT_TRUE(linked) << linked.error();
    ::close(*linked);
    EXPECT_TRUE(fs::exists(top / "root" / "sub-moved" / "b.txt"));
}

TEST_F(WorkspaceTests, VirtualPathOfARealLocation)
{
    const Workspace workspace = this->workspace();
    fs::create_symlink(top / "docs", top / "docs-link");
    struct Case {
        fs::path location;
        std::optional<std::string> expected;
    };
    // Locations are compared after links and ".." are worked out: docs-link lies outside the
    // workspace, yet what it leads to is the docs mount. "rootish" shares its first letters with
    // the root but is another folder, so it has no virtual path. The files named here need not
    // exist.
    const std::vector<Case> cases{
        {top / "root", "/"},
        {top / "root" / "sub" / "x.txt", "/sub/x.txt"},
        {top / "root" / "sub" / ".." / "y.txt", "/y.txt"},
        {top / "docs", "/project-folders/docs"},
        {top / "docs" / "a" / "b.txt", "/project-folders/docs/a/b.txt"},
        {top / "docs-link" / "a", "/project-folders/docs/a"},
        {top / "outside" / "secret.txt", std::nullopt},
        {top / "rootish", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(workspace.virtualPath(c.location.string()), c.expected) << c.location;
}

TEST_F(WorkspaceTests, CanonicalFoldersMakeEqualWorkspaces)
{
    fs::create_symlink(top / "root", top / "root-link");
    // The root is reached through a link here and with a trailing slash below, and the mount
    // through "a/..". Both must come down to the same stored folders.
    const Workspace viaLink((top / "root-link").string(), {{"docs", (top / "docs" / "a" / "..").string()}});
    const Workspace direct(root() + "/", {{"docs", (top / "docs").string()}});
    EXPECT_EQ(viaLink.root(), root());
    EXPECT_EQ(viaLink, direct);
    EXPECT_EQ(std::hash<Workspace>{}(viaLink), std::hash<Workspace>{}(direct));
    // The mount's name is part of the identity: the same docs folder mounted as "site" makes
    // another workspace.
    EXPECT_NE(direct, Workspace(root(), {{"site", (top / "docs").string()}}));

    // A folder that does not exist is only standardised.
    EXPECT_EQ(Workspace::canonicalURL("/no/such/./folder/../place/"), "/no/such/place");
    const std::unordered_set<Workspace> set{viaLink, direct};
    // The set merges the two only if hash and equality agree.
    EXPECT_EQ(set.size(), 1u);
}

TEST(WorkspaceMountNames, AreShortUniqueAndReadable)
{
    struct Case {
        std::vector<std::string> folders;
        std::vector<std::string> names; // in the folders' order
    };
    // 60 characters: 47 + 2 + 11. Its name is cut to 48, that is the 47 letters and the dash made
    // from the space. That dash stays, although dashes at the ends of other names are stripped.
    const std::string sixty = std::string(47, 'a') + " b" + std::string(11, 'c');
    // Accents are split from their letters and, like other characters that do not fit, become a
    // dash; a run gives one dash, so the last accent and the space of the first case yield a
    // single one. The "fi" ligature unfolds to two letters. When nothing remains the name is
    // "folder". Clashes ignore case and are numbered in the folders' order: in the last case but
    // one "a" is taken and "a-2" is too, so the third folder becomes "a-3".
    const std::vector<Case> cases{
        {{"/x/Résumé Drafts"}, {"Re-sume-Drafts"}},
        {{"/x/Notes", "/y/notes", "/z/NOTES"}, {"Notes", "notes-2", "NOTES-3"}},
        {{"/x/...", "/y/---"}, {"folder", "folder-2"}},
        {{"/x/app/", "/y/app"}, {"app", "app-2"}},
        {{"/x/" + sixty}, {std::string(47, 'a') + "-"}},
        {{"/x/.hidden.", "/x/日本"}, {"hidden", "folder"}},
        {{"/x/a-2", "/y/a", "/z/a"}, {"a-2", "a", "a-3"}},
        {{"/x/ﬁle"}, {"file"}},
    };
    for (const auto& c : cases) {
        const auto names = Workspace::mountNames(c.folders);
        // The result is keyed by name, so an equal size also shows that no two folders ended up
        // sharing one.
        ASSERT_EQ(names.size(), c.names.size());
        for (std::size_t index = 0; index < c.names.size(); ++index) {
            ASSERT_TRUE(names.contains(c.names[index])) << c.names[index];
            EXPECT_EQ(names.at(c.names[index]), c.folders[index]);
        }
    }
}
