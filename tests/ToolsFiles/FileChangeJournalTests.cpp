/*
 * Tests the journal that keeps a row for each change a file tool makes. Some tests run the tools
 * through a context, others call record or the begin and finish of an Entry directly, and the
 * fixture's rows() then reads the result back from the store. A row is inserted before the change
 * is made and completed afterwards with a status and the text the file then holds. The remaining
 * tests cover the limits on captured text, the encryption seen on disk, and how a tool path maps
 * to a workspace folder.
 */
#include "JournalFixture.h"

#include <filesystem>

#include <unistd.h>

using namespace JournalTesting;

namespace {

class FileChangeJournalTest : public JournalFixture {};

TEST_F(FileChangeJournalTest, EachFileToolJournalsItsChange)
{
    auto context = contextFor("m1");
    EXPECT_EQ(call(*context, "write_file", JSONValue::object({{"file_path", "/a.txt"}, {"content", "one\n"}})),
              "Successfully wrote to '/a.txt'");
    EXPECT_TRUE(call(*context, "edit_file",
                     JSONValue::object({{"file_path", "/a.txt"}, {"old_string", "one"}, {"new_string", "two"}}))
                    .starts_with("Successfully replaced"));
    put("/b.txt", "bee\n");
    const auto moved = call(*context, "move_files",
                            JSONValue::object({{"moves", JSONValue::array({JSONValue::object(
                                                             {{"source", "/b.txt"}, {"target", "/c.txt"}})})}}));
    EXPECT_NE(moved.find(R"("status":"moved")"), std::string::npos) << moved;
    // Two rows so far, from the write and the edit; counting before the trash below shows that the
    // move added none.
    EXPECT_EQ(rows().size(), 2u) << "a move is not a journalled change";
    EXPECT_TRUE(call(*context, "trash_file", JSONValue::object({{"path", "/a.txt"}})).starts_with("Moved /a.txt"));

    const auto journal = rows();
    // The loop below indexes by the expected table, so the count has to stop the test when it
    // differs.
    ASSERT_EQ(journal.size(), 3u);
    struct Expected {
        std::string path;
        std::string operation;
        std::optional<std::string> before;
        std::optional<std::string> after;
    };
    // The rows form a chain: what one change leaves as its after text is the next one's before
    // text. A new file has no before and a trashed one has no after.
    const std::vector<Expected> expected = {
        {"/a.txt", "write", std::nullopt, "one\n"},
        {"/a.txt", "edit", "one\n", "two\n"},
        {"/a.txt", "trash", "two\n", std::nullopt},
    };
    for (std::size_t at = 0; at < expected.size(); ++at) {
        SCOPED_TRACE(at);
        EXPECT_EQ(journal[at].path, expected[at].path);
        EXPECT_EQ(journal[at].operation, expected[at].operation);
        EXPECT_EQ(journal[at].status, "applied");
        EXPECT_EQ(journal[at].before, expected[at].before);
        EXPECT_EQ(journal[at].after, expected[at].after);
        EXPECT_FALSE(journal[at].previewUnavailable);
        EXPECT_EQ(journal[at].threadID, thread);
        EXPECT_EQ(journal[at].messageID, "m1");
        EXPECT_EQ(journal[at].workspace, work);
        // Source ids belong to revert entries; a change made by a tool carries none.
        EXPECT_FALSE(journal[at].sourceIDs);
        // 36 is the length of a UUID written with its hyphens.
        EXPECT_EQ(journal[at].id.size(), 36u);
    }
}

TEST_F(FileChangeJournalTest, TextsAreSealedInTheStoreOnDisk)
{
    auto context = contextFor("m1");
    call(*context, "write_file", JSONValue::object({{"file_path", "/secret.txt"}, {"content", "TOP-SECRET-CONTENT\n"}}));
    // Without a row in the store the search for the text below would succeed for no reason.
    ASSERT_EQ(rows().size(), 1u);
    (void)store->db().exec("PRAGMA wal_checkpoint(TRUNCATE)");
    // The checkpoint above moves the write-ahead log into the main database file and empties it.
    // Every file in the folder is then searched, so plain text in either would be found.
    for (const auto& entry : std::filesystem::directory_iterator(storeFolder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find("TOP-SECRET-CONTENT"), std::string::npos) << entry.path();
    }
}

TEST_F(FileChangeJournalTest, CapturesOnlyShortUTF8Text)
{
    const auto policy = *RootPolicy::make(work);
    struct Case {
        const char* name;
        std::string bytes;
        CapturedText expected;
    };
    // The limit of 65536 bytes is inclusive. An empty file gives an empty text, not a missing one,
    // while a file that is too long or is not plain UTF-8 gives no text and sets the flag for an
    // unavailable preview.
    const std::vector<Case> cases = {
        {"empty file", "", {"", false}},
        {"exactly the limit", std::string(65536, 'a'), {std::string(65536, 'a'), false}},
        {"one byte over", std::string(65537, 'a'), {std::nullopt, true}},
        {"a NUL byte", std::string("a\0b", 3), {std::nullopt, true}},
        {"a lone 0xFF", "\xff", {std::nullopt, true}},
        {"a byte-order mark is kept", "\xef\xbb\xbfhi", {"\xef\xbb\xbfhi", false}},
    };
    for (const auto& test : cases) {
        put("/f", test.bytes);
        EXPECT_EQ(FileChangeJournal::captureText(work + "/f", policy), test.expected) << test.name;
    }
    // A missing file has no text either, but the flag stays false: there was nothing to show, as
    // opposed to something that could not be shown.
    EXPECT_EQ(FileChangeJournal::captureText(work + "/missing", policy), (CapturedText{std::nullopt, false}));
    std::filesystem::create_directory(work + "/folder");
    EXPECT_EQ(FileChangeJournal::captureText(work + "/folder", policy), (CapturedText{std::nullopt, true}));
    // A link leading out of the folder is never read.
    const auto outside = temporary.folder("outside");
    std::ofstream(outside + "/x") << "outside";
    std::filesystem::create_symlink(outside + "/x", work + "/link");
    // The link counts as present but not previewable, like the folder above.
    EXPECT_EQ(FileChangeJournal::captureText(work + "/link", policy), (CapturedText{std::nullopt, true}));
}

TEST_F(FileChangeJournalTest, LocatesMountedFolders)
{
    const auto lib = temporary.folder("lib");
    const Workspace workspace(work, {{"lib", lib}});
    struct Case {
        const char* path;
        std::string folder;
        const char* relative;
    };
    // The result is a folder on disk and a path inside it. A name that is not mounted, such as
    // "other", stays an ordinary path of the work folder. Doubled slashes are joined, but ".." is
    // passed on unresolved.
    const std::vector<Case> cases = {
        {"/project-folders/lib/src/x.c", lib, "/src/x.c"},
        {"/project-folders/lib", lib, "/"},
        {"/project-folders/other/x.c", work, "/project-folders/other/x.c"},
        {"//a//b", work, "/a/b"},
        {"/a/../b", work, "/a/../b"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(FileChangeJournal::locate(test.path, workspace), std::pair(test.folder, std::string(test.relative)))
            << test.path;
}

TEST_F(FileChangeJournalTest, AMountedFolderIsTheWorkspaceOfItsFiles)
{
    const auto lib = temporary.folder("lib");
    ASSERT_TRUE(ApprovedFolders(store).approveRoot(lib, chat.account));
    auto context = std::make_shared<ToolContext>(ToolContext::Setup{
        .scope = chat, .chatberichtId = "m1", .workspace = std::make_shared<const Workspace>(work, std::map<std::string, std::string>{{"lib", lib}}),
        .store = store});
    // The journal gets no thread of its own, so its rows go under the thread of the chat.
    context->setServices(ToolServices{{}, std::make_shared<FileChangeJournal>(store, std::nullopt)});
    EXPECT_TRUE(call(*context, "write_file", JSONValue::object({{"file_path", "/project-folders/lib/src.txt"}, {"content", "x\n"}}))
                    .starts_with("Successfully"));
    const auto journal = rows();
    ASSERT_EQ(journal.size(), 1u);
    // The row names the mounted folder itself with a path relative to it, so the
    // "/project-folders/lib" prefix that the tool was given does not appear.
    EXPECT_EQ(journal[0].workspace, lib);
    EXPECT_EQ(journal[0].path, "/src.txt");
    EXPECT_EQ(journal[0].after, "x\n");
}

TEST_F(FileChangeJournalTest, FailuresCancellationAndRevertEntries)
{
    auto context = contextFor("m2");
    FileChangeJournal journal(store, std::nullopt);
    const Workspace workspace(work);
    put("/f.txt", "old\n");

    // A failing body completes the row "failed" with what the file holds afterwards.
    auto failed = journal.record(*context, work + "/f.txt", workspace, "/f.txt", FileChangeOperation::edit, [&] {
        // The body changes the file and only then fails, so the before and after texts differ
        // although the status is "failed".
        put("/f.txt", "half\n");
        return std::expected<void, ToolError>(std::unexpected(ToolError(ToolFailure{"boom"})));
    }, token);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description(), "boom");
    auto journalled = rows();
    ASSERT_EQ(journalled.size(), 1u);
    EXPECT_EQ(journalled[0].status, "failed");
    EXPECT_EQ(journalled[0].before, "old\n");
    EXPECT_EQ(journalled[0].after, "half\n");
    EXPECT_EQ(journalled[0].threadID, thread); // no thread of its own: the chat's

    // A thread without its "threads" row fails the insert, and the change is not made.
    bool ran = false;
    // The body would set the flag; that it stays false shows that the insert comes first and that
    // its failure stops the change.
    auto refused = FileChangeJournal(store, "no-such-thread").record(*context, work + "/f.txt", workspace, "/f.txt",
                                                                    FileChangeOperation::edit, [&] {
                                                                        ran = true;
                                                                        return std::expected<void, ToolError>();
                                                                    }, token);
    EXPECT_FALSE(refused);
    EXPECT_FALSE(ran);

    // Cancelled before the call: no row, no change.
    DesktopCore::CancellationToken cancelled;
    cancelled.cancel();
    auto stopped = journal.record(*context, work + "/f.txt", workspace, "/f.txt", FileChangeOperation::edit, [&] {
        ran = true;
        return std::expected<void, ToolError>();
    }, cancelled);
    EXPECT_FALSE(stopped);
    EXPECT_FALSE(ran);
    // Still the one row of the failed edit: neither the refused nor the cancelled call added any.
    EXPECT_EQ(rows().size(), 1u);

    // A revert entry names what it undoes; an empty list writes NULL, not "[]".
    const auto policy = *RootPolicy::make(work);
    for (const auto& sources : {std::vector<std::string>{"a", "b"}, std::vector<std::string>{}}) {
        FileChangeJournal::Entry entry{store, thread, "revert:x", work, sources};
        auto completion = entry.begin("/f.txt", work + "/f.txt", policy, FileChangeOperation::edit);
        ASSERT_TRUE(completion);
        // Nothing was written between begin and finish; the row is completed as applied all the
        // same, since the caller's word decides the status.
        completion->finish(true);
    }
    journalled = rows();
    ASSERT_EQ(journalled.size(), 3u);
    // The ids are kept in one column as the text of a JSON array, in the order given.
    EXPECT_EQ(journalled[1].sourceIDs, R"(["a","b"])");
    EXPECT_FALSE(journalled[2].sourceIDs);
    EXPECT_EQ(journalled[2].messageID, "revert:x");
}

TEST_F(FileChangeJournalTest, LargeFilesAreJournalledWithoutText)
{
    auto context = contextFor("m1");
    // 70000 bytes exceed the capture limit of 65536, so both texts of a row must be absent and the
    // preview marked unavailable.
    put("/big.txt", std::string(70000, 'x'));
    call(*context, "edit_file", JSONValue::object({{"file_path", "/big.txt"}, {"old_string", "xx"}, {"new_string", "y"},
                                                   {"replace_all", false}}));
    // The edit is refused (many matches) or made; either way no text of that size is kept.
    for (const auto& row : rows()) {
        EXPECT_FALSE(row.before);
        EXPECT_FALSE(row.after);
        EXPECT_TRUE(row.previewUnavailable);
    }
}

} // namespace
