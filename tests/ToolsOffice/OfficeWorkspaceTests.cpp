/*
 * Runs OfficeWorkspace against real folders on disk and compares results and Dutch refusal texts
 * literally, so rewording a message breaks tests here. Model paths such as /map/verslag.docx are
 * first turned into real paths by the URL methods, and the writing methods then take those real
 * paths and check them again. A replacement goes through a fixed order: new bytes in a hidden
 * sibling, old version to the trash, sibling renamed onto the name. Several tests break one of
 * those steps and check what is left on disk. Which chat made a file is remembered in a store that
 * the fixture's workspaces share.
 */
#include "ToolsOffice/OfficeWorkspace.h"

#include "ToolsOffice/OfficeDocumentEditor.h"

#include "support/TemporaryFolder.h"

#include "DesktopAgent/Approvals/ProtectedPaths.h"
#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopCore/DataProtection.h"
#include "ToolsFiles/DurableFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <regex>
#include <sstream>

#include <sys/stat.h>

using namespace ToolsOffice;
using namespace DesktopAgent;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Includes hidden names and subfolders but does not descend into them. Directory iteration has no
// defined order, so the names are sorted before tests compare them with a fixed list or index into
// them.
std::vector<std::string> listing(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The writing methods fail with a ToolError, whose text comes from description(); the URL methods
// fail with a value whose message field is read directly.
std::string message(const ToolError& error) { return error.description(); }

// A work folder beside a folder outside it, one shared local store, and contexts per chat; the trash
// is a recording stand-in so no test touches the user's trash.
struct OfficeWorkspaceTest : ::testing::Test {
    TestSupport::TemporaryFolder temporary{"office-workspace"};
    // Made canonical because the workspace answers with link-free paths and the tests compare
    // strings; a temporary root that lies behind a link would otherwise never match.
    std::string work = fs::canonical(temporary.folder("work")).string();
    // Doubles as the destination of the trash callback, so a test that expects this folder to be
    // empty also shows that nothing was trashed.
    std::string outside = fs::canonical(temporary.folder("outside")).string();
    // GoogleTest builds a new fixture for each test, so no ownership rows carry over, while chats
    // within one test share this store and differ only by their id.
    std::shared_ptr<RuntimeStore> store = *RuntimeStore::open(std::nullopt, DesktopCore::DataProtection());
    // Read when office() builds its Workspace, so a test has to fill this before calling office().
    std::map<std::string, std::string> mounts;
    // Keeps each context alive until the fixture ends, since make() receives a reference to it.
    // Holding shared pointers means that growth of the vector does not move a context an earlier
    // workspace was built with.
    std::vector<std::shared_ptr<ToolContext>> contexts;
    std::vector<std::string> trashed;
    std::vector<std::string> besideAtTrash; // the folder's names when the old version goes
    // When set, the trash callback fails with this text before it records or moves anything.
    std::optional<std::string> trashFailure;
    // One token serves every call in a test; after cancel() the later calls see it cancelled too.
    DesktopCore::CancellationToken token;

    // Every call adds a new context on the same folder and store. Two calls with different chat
    // ids therefore act as two conversations over the same files.
    OfficeWorkspace office(const std::string& chat = "c1")
    {
        contexts.push_back(std::make_shared<ToolContext>(ToolContext::Setup{
            .scope = ChatScope{AccountScope{"u1", "nl", "production"}, chat},
            .workspace = std::make_shared<const Workspace>(work, mounts),
            .store = store}));
        // The callback captures the fixture by pointer, so the returned workspace must not be used
        // after the test ends.
        return *OfficeWorkspace::make(*contexts.back(), [this](const std::string& path) -> std::expected<void, ToolFailure> {
            if (trashFailure) return std::unexpected(ToolFailure{*trashFailure});
            trashed.push_back(path);
            // Taken before the move below, so it holds both the old file and whatever the
            // replacement has placed next to it.
            besideAtTrash = listing(fs::path(path).parent_path().string());
            // The path was already added to the list, so numbering starts at one: the first
            // trashed file becomes trashed-1.
            fs::rename(path, outside + "/trashed-" + std::to_string(trashed.size()));
            return {};
        });
    }

    // Takes the place of the document check and accepts any bytes, which lets tests save plain
    // text as a docx. Its "S" reappears in the result between the size and the note.
    static std::expected<std::string, ToolsOfficeError> summaryS(std::string_view, OfficeFileKind) { return std::string("S"); }
};

} // namespace

TEST(OfficeFileKindText, EachKindIsItsLowerCaseNameAndNothingElseNamesOne)
{
    // The round trip covers the four kinds, so a name that is written one way and read another
    // fails here.
    for (const auto kind : {OfficeFileKind::docx, OfficeFileKind::pptx, OfficeFileKind::pdf, OfficeFileKind::xlsx})
        EXPECT_EQ(officeFileKindFromText(officeFileKindText(kind)), kind);
    EXPECT_EQ(officeFileKindText(OfficeFileKind::pdf), "pdf");
    // Matching is exact: capitals, a leading dot, a trailing space or a related extension all give
    // nullopt instead of the nearest kind.
    for (const std::string_view other : {"", "DOCX", "doc", ".pptx", "pdf ", "xlsm"})
        EXPECT_EQ(officeFileKindFromText(other), std::nullopt) << other;
}

TEST_F(OfficeWorkspaceTest, NoWorkFolderIsRefused)
{
    // Leaves the workspace out of the setup, and make() has to turn that into a refusal rather
    // than an object without a folder.
    ToolContext context(ToolContext::Setup{.scope = ChatScope{AccountScope{"u1", "nl", "production"}, "c1"}});
    auto made = OfficeWorkspace::make(context);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message, "Er is geen actieve werkmap; kies eerst een map voor dit gesprek.");
}

// Resolution works on the text of the path: /a/./b.docx resolves although no folder named a
// exists, so existence is left to the other URL methods.
TEST_F(OfficeWorkspaceTest, ResolvingModelPaths)
{
    fs::create_directories(work + "/map");
    const auto workspace = office();
    const std::string notAbsolute = "Gebruik een absoluut werkmappad, bijvoorbeeld /voorstel.docx.";
    const std::string inside = "Het pad moet binnen de actieve werkmap blijven.";
    struct Case {
        std::string path;
        std::string expected; // a path below the work folder, or the refusal
        // Decides how expected is read: as the complete refusal text, or as a suffix that is
        // appended to the work folder.
        bool refused;
    };
    // Backslashes count as separators before the checks, so \..\b.docx is refused like its slash
    // form. Only a whole component of .. or ~ is refused, which is why /..notes.docx passes, while
    // /a/../b.docx is refused even though it would end up inside. The explicit length 9 keeps the
    // zero byte in the string; without it the text would stop at /a.
    const std::vector<Case> cases = {
        {"voorstel.docx", notAbsolute, true},
        {"", notAbsolute, true},
        {std::string("/a\0b.docx", 9), notAbsolute, true},
        {"\\map\\verslag.docx", "/map/verslag.docx", false},
        {"/a/../b.docx", inside, true},
        {"/~/b.docx", inside, true},
        {"\\..\\b.docx", inside, true},
        {"/a/./b.docx", "/a/b.docx", false},
        {"/..notes.docx", "/..notes.docx", false},
        {"/~notes.docx", "/~notes.docx", false},
        {"//map///b.docx", "/map/b.docx", false},
        {"/.git/config", std::string(ProtectedPaths::gitRefusal), true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.path);
        auto url = workspace.resolvedURL(each.path);
        if (each.refused) {
            ASSERT_FALSE(url);
            EXPECT_EQ(url.error().message, each.expected);
        } else {
            ASSERT_TRUE(url) << url.error().message;
            // Repeated slashes and single dots are gone from the result: //map///b.docx gives the
            // work folder plus /map/b.docx.
            EXPECT_EQ(*url, work + each.expected);
        }
    }
}

// Containment is judged on the place a link leads to, not on where the link itself lies.
TEST_F(OfficeWorkspaceTest, ExistingFilesStayInsideThroughLinks)
{
    std::ofstream(work + "/rapport.docx") << "x";
    std::ofstream(outside + "/geheim.docx") << "x";
    fs::create_directories(work + "/map");
    fs::create_symlink(outside + "/geheim.docx", work + "/koppeling.docx");
    // A link to a whole folder: the last component of /uitweg/geheim.docx is an ordinary file, so
    // checking only that component for a link would miss the way out.
    fs::create_symlink(outside, work + "/uitweg");
    // A link that stays inside is allowed, and the answer is the real path of its target,
    // rapport.docx, not the link's own path.
    fs::create_symlink(work + "/rapport.docx", work + "/binnen.docx");
    const auto workspace = office();
    const std::string out = "Bestandspad valt buiten de expliciet toegestane mappen.";
    // A folder gives the same "niet gevonden" text as a missing name, because only a regular file
    // counts as found here.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/rapport.docx", work + "/rapport.docx"},
        {"/binnen.docx", work + "/rapport.docx"},
        {"/koppeling.docx", out},
        {"/uitweg/geheim.docx", out},
        {"/ontbreekt.docx", "Bestand niet gevonden: /ontbreekt.docx"},
        {"/map", "Bestand niet gevonden: /map"},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        auto url = workspace.existingFileURL(path);
        // Folds success and failure into one string; a path can never equal a refusal text, so one
        // table can hold both outcomes.
        EXPECT_EQ(url ? *url : url.error().message, expected);
    }
}

TEST_F(OfficeWorkspaceTest, NewFileRefusals)
{
    std::ofstream(work + "/bestaat.docx") << "x";
    // A dangling link: an existence test that follows links would call this name free, yet it is
    // taken and has to be refused.
    fs::create_symlink(work + "/nergens.docx", work + "/hangend.docx");
    fs::create_symlink(outside, work + "/uitweg");
    const auto workspace = office();
    // The folder must already exist as a folder. In /bestaat.docx/nieuw.docx the parent is a file,
    // which gets the same answer as a missing one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/nieuw.docx", work + "/nieuw.docx"},
        {"/ontbreekt/nieuw.docx", "De map voor /ontbreekt/nieuw.docx bestaat niet; maak die eerst of kies een bestaande map."},
        {"/bestaat.docx/nieuw.docx", "De map voor /bestaat.docx/nieuw.docx bestaat niet; maak die eerst of kies een bestaande map."},
        {"/bestaat.docx", "Er bestaat al een bestand /bestaat.docx; de app overschrijft geen bestanden. Kies een nieuwe naam."},
        {"/hangend.docx", "Er bestaat al een bestand /hangend.docx; de app overschrijft geen bestanden. Kies een nieuwe naam."},
        {"/uitweg/nieuw.docx", "Bestandspad valt buiten de expliciet toegestane mappen."},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        auto url = workspace.newFileURL(path);
        EXPECT_EQ(url ? *url : url.error().message, expected);
    }
    // Asking for a path must not create the missing parent folder as a side effect.
    EXPECT_FALSE(fs::exists(work + "/ontbreekt"));
}

TEST_F(OfficeWorkspaceTest, WritingNewFilesIsExclusiveAndStaysInside)
{
    fs::create_directories(work + "/map");
    const auto workspace = office();
    // Takes the real path, not the model path, which is why the refusal further down names just
    // nieuw.docx without a leading slash.
    ASSERT_TRUE(workspace.writeNewFile(work + "/nieuw.docx", "inhoud"));
    EXPECT_EQ(readFile(work + "/nieuw.docx"), "inhoud");
    struct stat status {};
    ::stat((work + "/nieuw.docx").c_str(), &status);
    // The mask drops the file type bits and keeps the permissions: a new file is readable for all
    // and writable for its owner.
    EXPECT_EQ(status.st_mode & 0777, 0644U);

    // A file or a link that appears after the checks is never overwritten or followed.
    auto again = workspace.writeNewFile(work + "/nieuw.docx", "anders");
    ASSERT_FALSE(again);
    EXPECT_EQ(message(again.error()), "Er bestaat al een bestand nieuw.docx; de app overschrijft geen bestanden. Kies een nieuwe naam.");
    EXPECT_EQ(readFile(work + "/nieuw.docx"), "inhoud");
    // The target of this link does not exist yet, so a create that followed the link would succeed
    // and leave doel.docx outside.
    fs::create_symlink(outside + "/doel.docx", work + "/link.docx");
    EXPECT_FALSE(workspace.writeNewFile(work + "/link.docx", "x"));
    EXPECT_FALSE(fs::exists(outside + "/doel.docx"));

    // A real path outside every approved folder is never written, whoever passes it.
    auto elsewhere = workspace.writeNewFile(outside + "/los.docx", "x");
    ASSERT_FALSE(elsewhere);
    EXPECT_EQ(message(elsewhere.error()), "Bestandspad valt buiten de expliciet toegestane mappen.");
    EXPECT_FALSE(workspace.replaceDocument(outside + "/los.docx", "x", "/los.docx", "S", OfficeFileKind::docx, token));
    // Covers both calls above: no file was written here, and the replacement did not reach the
    // trash, which also moves files to this folder.
    EXPECT_TRUE(listing(outside).empty());

    // A checked folder swapped for a link that leads out makes the create fail.
    auto target = workspace.newFileURL("/map/verslag.docx");
    ASSERT_TRUE(target);
    // Works because the folder is still empty; newFileURL only answered with a path. The string in
    // target stays the same, but its parent now leads outside, so the check has to be repeated at
    // the moment of writing.
    fs::remove(work + "/map");
    fs::create_symlink(outside, work + "/map");
    auto swapped = workspace.writeNewFile(*target, "x");
    ASSERT_FALSE(swapped);
    EXPECT_EQ(message(swapped.error()), "Bestandspad valt buiten de expliciet toegestane mappen.");
    EXPECT_TRUE(listing(outside).empty());
}

TEST_F(OfficeWorkspaceTest, SavingANewDocument)
{
    const auto workspace = office();
    // A five-digit size shows that the count in the message is plain digits, 12345, without a
    // thousands separator.
    const std::string bytes(12'345, 'x');
    auto saved = workspace.saveNewDocument("/verslag.docx", bytes, OfficeFileKind::docx, token, summaryS);
    ASSERT_TRUE(saved) << message(saved.error());
    EXPECT_EQ(*saved, "Opgeslagen in de lokale werkmap: /verslag.docx (12345 bytes). S De visuele pagina-/dia-opmaak is nog "
                      "niet bekeken; doe dat met render_local_document.");
    EXPECT_EQ(readFile(work + "/verslag.docx"), bytes);
    // Ownership is looked up by real path, and saving is what records it; replaceableFileURL
    // depends on that record.
    EXPECT_TRUE(workspace.wasCreatedInChat(work + "/verslag.docx"));

    // Only the hash of the path is stored.
    auto rows = store->db().query("SELECT path_hash FROM created_files");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1U);
    EXPECT_EQ(OfficeWorkspace::pathHash(work + "/verslag.docx").size(), 64U);
}

TEST_F(OfficeWorkspaceTest, TheDocumentCheckRefusesBeforeAnythingIsWritten)
{
    const auto workspace = office();
    const struct {
        OfficeFileKind kind;
        const char* path;
        const char* expected;
    } cases[] = {
        {OfficeFileKind::docx, "/kapot.docx", "Ongeldige Office-documentstructuur."},
        {OfficeFileKind::xlsx, "/kapot.xlsx", "Geen geldig ZIP-bestand."},
        {OfficeFileKind::pdf, "/kapot.pdf", "PDF kan niet worden geopend."},
    };
    for (const auto& [kind, path, expected] : cases) {
        // Passes the real check where other tests pass summaryS. The same bytes fail with a
        // different text per kind, so the kind selects the check that runs.
        auto saved = workspace.saveNewDocument(path, "geen document", kind, token, OfficeDocumentEditor::checkDocument);
        ASSERT_FALSE(saved);
        EXPECT_EQ(message(saved.error()), expected);
    }
    // An empty folder also rules out a leftover temporary file, as listing() includes hidden
    // names.
    EXPECT_TRUE(listing(work).empty());
}

// replaceableFileURL has three outcomes, each met below: a path when this chat made the file, an
// empty optional when the name is free, and a failure when the file belongs to something else.
TEST_F(OfficeWorkspaceTest, AChatMayReplaceOnlyItsOwnFiles)
{
    const auto first = office("c1");
    ASSERT_TRUE(first.saveNewDocument("/plan.docx", "een", OfficeFileKind::docx, token, summaryS));
    auto replaceable = first.replaceableFileURL("/plan.docx");
    ASSERT_TRUE(replaceable);
    ASSERT_EQ(*replaceable, std::optional<std::string>(work + "/plan.docx"));
    // The pdf kind is deliberate for a docx name: a saved pdf and a replaced pdf have different
    // notes, so the text below shows that the replacement note is used.
    auto replaced = first.replaceDocument(**replaceable, "twee", "/plan.docx", "S", OfficeFileKind::pdf, token);
    ASSERT_TRUE(replaced) << message(replaced.error());
    EXPECT_EQ(*replaced, "Bijgewerkt: /plan.docx (4 bytes); de vorige versie staat in de prullenbak. S De visuele "
                         "pagina-/dia-opmaak is nog niet bekeken; doe dat met render_local_document.");
    EXPECT_EQ(readFile(work + "/plan.docx"), "twee");
    EXPECT_EQ(trashed, std::vector<std::string>{work + "/plan.docx"});
    EXPECT_EQ(readFile(outside + "/trashed-1"), "een");
    // The hidden sibling became plan.docx by the rename, so one name remains.
    EXPECT_EQ(listing(work), std::vector<std::string>{"plan.docx"});
    // The new version waited beside it as ".plan.docx." + a whole lower-case UUID + ".tmp".
    ASSERT_EQ(besideAtTrash.size(), 2u);
    // Index 0 is the hidden sibling, because a dot sorts before the letter p; index 1 is the old
    // plan.docx, not yet moved.
    EXPECT_TRUE(std::regex_match(besideAtTrash[0], std::regex(R"(\.plan\.docx\.[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\.tmp)")))
        << besideAtTrash[0];

    // Same folder, same store and same file; only the chat id differs, so the refusal can come
    // from nothing but the ownership record.
    auto other = office("c2").replaceableFileURL("/plan.docx");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message, "Er bestaat al een bestand /plan.docx; de app overschrijft geen bestanden. Kies een nieuwe naam.");

    // Deleted since: the name is simply free again.
    fs::remove(work + "/plan.docx");
    auto free = first.replaceableFileURL("/plan.docx");
    ASSERT_TRUE(free);
    // The outer result is a success and the inner optional is empty, even though this chat once
    // created a file of that name.
    EXPECT_FALSE(*free);
}

TEST_F(OfficeWorkspaceTest, AFailedTrashLeavesTheTargetAndNoTemporaryFile)
{
    const auto workspace = office();
    ASSERT_TRUE(workspace.saveNewDocument("/plan.docx", "een", OfficeFileKind::docx, token, summaryS));
    // Set after the first save, so there is an existing version that the failure could damage.
    trashFailure = "prullenbak vol";
    auto replaced = workspace.replaceDocument(work + "/plan.docx", "twee", "/plan.docx", "S", OfficeFileKind::docx, token);
    ASSERT_FALSE(replaced);
    // The text of the trash callback reaches the caller unchanged.
    EXPECT_EQ(message(replaced.error()), "prullenbak vol");
    EXPECT_EQ(readFile(work + "/plan.docx"), "een");
    // The sibling was already written when the trash refused, so it has to be removed on this way
    // out as well.
    EXPECT_EQ(listing(work), std::vector<std::string>{"plan.docx"});
}

TEST_F(OfficeWorkspaceTest, ACancelledRunWritesNothing)
{
    const auto workspace = office();
    // Saved before the cancel, to give the replacement below a file that must survive.
    ASSERT_TRUE(workspace.saveNewDocument("/plan.docx", "een", OfficeFileKind::docx, token, summaryS));
    token.cancel();
    EXPECT_FALSE(workspace.saveNewDocument("/nieuw.docx", "x", OfficeFileKind::docx, token, summaryS));
    EXPECT_FALSE(workspace.replaceDocument(work + "/plan.docx", "twee", "/plan.docx", "S", OfficeFileKind::docx, token));
    EXPECT_EQ(listing(work), std::vector<std::string>{"plan.docx"});
    EXPECT_EQ(readFile(work + "/plan.docx"), "een");
    // Cancellation is noticed before the trash step; otherwise the old version would be gone with
    // nothing in its place.
    EXPECT_TRUE(trashed.empty());
}

TEST_F(OfficeWorkspaceTest, NotesPerKind)
{
    const std::string visual = "De visuele pagina-/dia-opmaak is nog niet bekeken; doe dat met render_local_document.";
    const std::string formulas = "Formuleresultaten zijn ingevuld waar mogelijk; Excel rekent alle formules opnieuw bij het openen.";
    // Each row holds the kind, the note after a save and the note after a replacement. Only pdf
    // has two different ones.
    const std::vector<std::tuple<OfficeFileKind, std::string, std::string>> cases = {
        {OfficeFileKind::docx, visual, visual},
        {OfficeFileKind::pptx, visual, visual},
        {OfficeFileKind::xlsx, formulas, formulas},
        {OfficeFileKind::pdf, "Gerenderd met Electron.", visual},
    };
    for (const auto& [kind, saved, replaced] : cases) {
        EXPECT_EQ(OfficeWorkspace::savedNote(kind), saved);
        EXPECT_EQ(OfficeWorkspace::replacedNote(kind), replaced);
    }
}

TEST_F(OfficeWorkspaceTest, AFailedRenameSaysThePreviousVersionIsInTheTrash)
{
    const auto workspace = office();
    ASSERT_TRUE(workspace.saveNewDocument("/plan.docx", "een", OfficeFileKind::docx, token, summaryS));
    // Something takes the freed name between the trash and the rename.
    ToolsFiles::DurableFile::setRenameHookForTesting([this] {
        // Creates plan.docx as a folder with a subfolder in it. Renaming a file onto a folder
        // fails with EISDIR, which gives the test a predictable error.
        fs::create_directories(work + "/plan.docx/bezet");
    });
    auto replaced = workspace.replaceDocument(work + "/plan.docx", "twee", "/plan.docx", "S", OfficeFileKind::docx, token);
    // The hook outlives the fixture and captures it, so it is cleared before the first ASSERT; a
    // failing ASSERT returns at once and would leave the hook to later tests.
    ToolsFiles::DurableFile::setRenameHookForTesting({});
    ASSERT_FALSE(replaced);
    EXPECT_EQ(message(replaced.error()), "Het bijgewerkte bestand kon niet worden geplaatst (" + std::string(std::strerror(EISDIR)) +
                                             "); de vorige versie staat in de prullenbak.");
    // The old version is not moved back after a failed rename, which is why the message has to say
    // where it is.
    EXPECT_EQ(readFile(outside + "/trashed-1"), "een");
    // The remaining name is the folder made by the hook; the sibling with the new bytes has been
    // removed.
    EXPECT_EQ(listing(work), std::vector<std::string>{"plan.docx"});
    // The new version waited beside it as ".plan.docx." + a whole lower-case UUID + ".tmp".
    ASSERT_EQ(besideAtTrash.size(), 2u);
    EXPECT_TRUE(std::regex_match(besideAtTrash[0], std::regex(R"(\.plan\.docx\.[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\.tmp)")))
        << besideAtTrash[0];
    EXPECT_TRUE(fs::is_directory(work + "/plan.docx"));
}

// Each step of a replacement fails in its own words: a temporary copy that cannot be made says so
// and leaves the file, a folder that cannot be synced after the rename is no failure, as the new
// version is in place; and a private file stays private.
TEST_F(OfficeWorkspaceTest, AReplacementReportsOnlyTheStepThatFailed)
{
    const auto workspace = office();
    // The hidden sibling adds 42 characters to the name, past what the file system takes.
    const std::string longName = std::string(220, 'n') + ".docx";
    ASSERT_TRUE(workspace.saveNewDocument("/" + longName, "een", OfficeFileKind::docx, token, summaryS));
    auto refused = workspace.replaceDocument(work + "/" + longName, "twee", "/" + longName, "S", OfficeFileKind::docx, token);
    ASSERT_FALSE(refused);
    EXPECT_EQ(message(refused.error()), "Het bestand kon niet worden aangemaakt (" + std::string(std::strerror(ENAMETOOLONG)) + ").");
    EXPECT_EQ(readFile(work + "/" + longName), "een");
    EXPECT_TRUE(trashed.empty()) << "nothing reached the trash";

    ASSERT_TRUE(workspace.saveNewDocument("/plan.docx", "een", OfficeFileKind::docx, token, summaryS));
    // New files get 0644, so finding 0600 after the replacement shows that the mode was taken over
    // from the old file.
    ASSERT_EQ(::chmod((work + "/plan.docx").c_str(), 0600), 0);
    ToolsFiles::DurableFile::setFolderSyncFailureForTesting(EIO);
    auto replaced = workspace.replaceDocument(work + "/plan.docx", "twee", "/plan.docx", "S", OfficeFileKind::docx, token);
    // Reset before the assertions for the same reason as the rename hook: the setting is not part
    // of the fixture.
    ToolsFiles::DurableFile::setFolderSyncFailureForTesting(0);
    ASSERT_TRUE(replaced) << message(replaced.error());
    // Searching backwards from position 0 can only match at the start, so this is a prefix test
    // that leaves the note out.
    EXPECT_EQ(replaced->rfind("Bijgewerkt: /plan.docx (4 bytes); de vorige versie staat in de prullenbak. S ", 0), 0u) << *replaced;
    EXPECT_EQ(readFile(work + "/plan.docx"), "twee");
    struct stat status {};
    ASSERT_EQ(::stat((work + "/plan.docx").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U) << "the replaced file keeps its owner-only mode";
}

TEST_F(OfficeWorkspaceTest, MountedProjectFoldersCountAsInside)
{
    const std::string project = fs::canonical(temporary.folder("project")).string();
    // Has to come before office(), which copies the mounts into the Workspace it builds.
    mounts = {{"project", project}};
    std::ofstream(project + "/bron.docx") << "x";
    const auto workspace = office();
    // The part after /project-folders/ picks the mount by name, and the rest is looked up in that
    // folder, which lies outside the work folder.
    EXPECT_EQ(workspace.existingFileURL("/project-folders/project/bron.docx"), project + "/bron.docx");
    EXPECT_EQ(workspace.newFileURL("/project-folders/project/nieuw.docx"), project + "/nieuw.docx");
    auto saved = workspace.saveNewDocument("/project-folders/project/nieuw.docx", "x", OfficeFileKind::docx, token, summaryS);
    ASSERT_TRUE(saved) << message(saved.error());
    EXPECT_EQ(readFile(project + "/nieuw.docx"), "x");
    // A name that is not in the mounts is refused even though the file name exists in a mounted
    // project.
    EXPECT_FALSE(workspace.existingFileURL("/project-folders/onbekend/bron.docx"));
}
