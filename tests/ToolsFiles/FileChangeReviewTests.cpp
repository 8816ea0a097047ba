/*
 * Tests how journalled changes are reviewed and undone, on real files in a temporary work folder.
 * A turn runs file tools under a message id, review nets the journal rows into one entry per file,
 * and revert takes those entries' lists of ids and answers with one outcome per list. A revert is
 * journalled too, under a batch id of its own, so it can be reviewed and reverted like any turn.
 * The trash is a callback that moves files into a test folder or fails on request. The last tests
 * go one layer down, to the checked file actions of VerifiedFile.
 */
#include "JournalFixture.h"

#include "ToolsFiles/FileChangeReview.h"

#include "DesktopAgent/Tools/AgentHost.h"

#include <algorithm>
#include <filesystem>
#include <variant>

#include <sys/stat.h>
#include <unistd.h>

using namespace JournalTesting;

namespace {

// Turns a result into an optional failure, so one EXPECT_EQ names the failure wanted and an
// unexpected success, which gives none, does not match.
template <class T> std::optional<ReviewFailure> failureOf(const std::expected<T, ReviewFailure>& result)
{
    if (result) return std::nullopt;
    return result.error();
}

// Holds one review over the fixture's store, with helpers that make a turn, read its review and
// reduce results to lists that compare easily. The order of the members matters: the review is
// built from the active runs declared before it.
class FileChangeReviewTest : public JournalFixture {
protected:
    std::string trashFolder = temporary.folder("trash");
    bool trashFails = false;
    std::shared_ptr<ActiveRuns> active = std::make_shared<ActiveRuns>();
    // The callback reads trashFails on each call, so a test can make the trash fail after the
    // review has been built. Files land under their last path component alone; a second file of
    // the same name would replace the first.
    FileChangeReview review{store, active, [this](const std::string& path) -> std::expected<void, ToolFailure> {
                                if (trashFails) return std::unexpected(ToolFailure{"no trash"});
                                std::filesystem::rename(path, trashFolder + "/" + lastComponent(path));
                                return {};
                            }};

    // All changes made in the body share one context and so one message id, which is what groups
    // them as a turn.
    void turn(const std::string& message, const std::function<void(ToolContext&)>& body)
    {
        auto context = contextFor(message);
        body(*context);
    }
    void write(ToolContext& context, const std::string& path, const std::string& text)
    {
        EXPECT_TRUE(call(context, "write_file", JSONValue::object({{"file_path", path}, {"content", text}}))
                        .starts_with("Successfully"));
    }
    FileChangeReviewResult reviewOf(const FileChangeReviewScope& scope)
    {
        auto result = review.review(chat, scope);
        EXPECT_TRUE(result);
        return result.value_or(FileChangeReviewResult{});
    }
    // Gives one list of ids per file, in the order of the review. That is the form revert takes,
    // so the outcome at an index belongs to the file at the same index.
    static std::vector<std::vector<std::string>> idsOf(const FileChangeReviewResult& result)
    {
        std::vector<std::vector<std::string>> ids;
        for (const auto& file : result.files)
            ids.push_back(file.ids);
        return ids;
    }
    static std::vector<RevertOutcome> outcomes(const RevertResult& result)
    {
        std::vector<RevertOutcome> list;
        for (const auto& file : result.files)
            list.push_back(file.outcome);
        return list;
    }
};

// A plan's case and the outcome carrying it out gives share their position; a new entry has
// nothing done yet.
TEST(FileChangeReviewPlan, EachCaseGivesTheOutcomeOfItsPosition)
{
    using Kind = FileChangeReview::Plan::Kind;
    // Each pair is compared by number as well as through outcome(), so moving or inserting a case
    // in just one of the two enumerations is caught here.
    const std::pair<Kind, RevertOutcome> cases[] = {
        {Kind::rewrite, RevertOutcome::reverted}, {Kind::trash, RevertOutcome::trashed}, {Kind::create, RevertOutcome::recreated}};
    for (const auto& [kind, outcome] : cases) {
        EXPECT_EQ(static_cast<int>(kind), static_cast<int>(outcome));
        // The outer parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((FileChangeReview::Plan{kind, "now", "after"}.outcome()), outcome) << rawValue(outcome);
    }
    const FileChangeReview::Entry entry;
    // This default is what a batch reports for files it never came to, as when it stops at a
    // conflict or a failure.
    EXPECT_EQ(entry.outcome, RevertOutcome::skipped);
    EXPECT_FALSE(entry.plan || entry.group || entry.done || entry.mutated);
}

TEST_F(FileChangeReviewTest, RevertsEachKindOfChange)
{
    // These files exist before the turn and are written without a tool, so the journal does not
    // know them until a tool changes them.
    put("/edited.txt", "before\n");
    put("/trashed.txt", "keep me\n");
    put("/moved.txt", "moving\n");
    turn("m1", [&](ToolContext& context) {
        write(context, "/created.txt", "new file\n");
        EXPECT_TRUE(call(context, "edit_file", JSONValue::object({{"file_path", "/edited.txt"}, {"old_string", "before"},
                                                                  {"new_string", "after"}}))
                        .starts_with("Successfully"));
        EXPECT_TRUE(call(context, "trash_file", JSONValue::object({{"path", "/trashed.txt"}})).starts_with("Moved"));
        // A move is not a change of the journal: it shows in neither the panel nor a revert.
        EXPECT_NE(call(context, "move_files",
                       JSONValue::object({{"moves", JSONValue::array({JSONValue::object(
                                                        {{"source", "/moved.txt"}, {"target", "/there.txt"}})})}}))
                      .find(R"("status":"moved")"),
                  std::string::npos);
    });
    auto result = reviewOf(FileChangeReviewScope::lastTurn());
    EXPECT_EQ(result.messageId, "m1");
    ASSERT_EQ(result.turns.size(), 1u);
    // Three files, not four: the moved one does not count.
    EXPECT_EQ(result.turns[0].files, 3);
    std::vector<std::pair<std::string, NetFileChange::Kind>> kinds;
    for (const auto& file : result.files) {
        kinds.emplace_back(file.path, file.kind);
        EXPECT_TRUE(file.revertible) << file.path;
    }
    // The files come in path order, and the kind follows from which text is missing: no before
    // text is created, no after text is deleted, and both present is modified.
    EXPECT_EQ(kinds, (std::vector<std::pair<std::string, NetFileChange::Kind>>{
                         {"/created.txt", NetFileChange::Kind::created},
                         {"/edited.txt", NetFileChange::Kind::modified},
                         {"/trashed.txt", NetFileChange::Kind::deleted}}));
    EXPECT_EQ(result.files[1].additions, 1);
    EXPECT_EQ(result.files[1].deletions, 1);

    // Created files are kept unless the request allows trashing them.
    auto kept = review.revert(chat, idsOf(result), false, false);
    ASSERT_TRUE(kept);
    // The third argument of revert allows created files to be trashed, the fourth lets a batch go
    // on past conflicts. With both false the created file is kept, which does not stop the other
    // two from being restored.
    EXPECT_EQ(outcomes(*kept),
              (std::vector<RevertOutcome>{RevertOutcome::kept, RevertOutcome::reverted, RevertOutcome::recreated}));
    EXPECT_TRUE(kept->applied);
    ASSERT_TRUE(kept->batchId);
    EXPECT_TRUE(kept->batchId->starts_with("revert:"));
    EXPECT_EQ(contents("/edited.txt"), "before\n");
    EXPECT_EQ(contents("/trashed.txt"), "keep me\n");
    EXPECT_EQ(contents("/there.txt"), "moving\n");
    EXPECT_FALSE(std::filesystem::exists(work + "/moved.txt"));
    EXPECT_EQ(contents("/created.txt"), "new file\n");
    // The active runs are shared with the rest of the application, so a finished revert must leave
    // no thread registered there.
    EXPECT_TRUE(active->activeThreadIDs().empty());

    // The revert is a turn of its own; the turn now shows its files reverted.
    result = reviewOf(FileChangeReviewScope::turn("m1"));
    // Index 1 is /edited.txt. Its turn still lists it, marked as fully reverted, and it can no
    // longer be chosen for another revert.
    EXPECT_EQ(result.files[1].reverted, NetFileChange::Reverted::full);
    EXPECT_FALSE(result.files[1].revertible);
    EXPECT_EQ(reviewOf(FileChangeReviewScope::chat()).files.size(), 3u - 2u); // the two restored files net to nothing
    const auto turns = reviewOf(FileChangeReviewScope::chat()).turns;
    ASSERT_EQ(turns.size(), 2u);
    // Turns are listed newest first, so the revert stands before m1.
    EXPECT_EQ(turns[0].kind, FileChangeTurn::Kind::revert);

    // A second revert trashes the created files and finds the rest already reverted.
    auto second = review.revert(chat, idsOf(reviewOf(FileChangeReviewScope::turn("m1"))), true, true);
    ASSERT_TRUE(second);
    // The two restored files now hold their before text and no longer the after text that a revert
    // expects to find, hence the conflicts. The last argument is true, so they do not keep the
    // created file from being trashed.
    EXPECT_EQ(outcomes(*second),
              (std::vector<RevertOutcome>{RevertOutcome::trashed, RevertOutcome::conflict, RevertOutcome::conflict}));
    EXPECT_FALSE(std::filesystem::exists(work + "/created.txt"));
    EXPECT_EQ(std::filesystem::exists(trashFolder + "/created.txt"), true);
}

TEST_F(FileChangeReviewTest, ALaterEditIsAConflictAndNothingIsWritten)
{
    put("/a.txt", "a1\n");
    put("/b.txt", "b1\n");
    turn("m1", [&](ToolContext& context) {
        write(context, "/a.txt", "a2\n");
        write(context, "/b.txt", "b2\n");
    });
    // Written behind the tools' back: the journal still has "b2" as the last text of the file, and
    // the difference is the conflict.
    put("/b.txt", "edited by the user\n");
    const auto ids = idsOf(reviewOf(FileChangeReviewScope::lastTurn()));
    auto refused = review.revert(chat, ids, true, false);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->applied);
    EXPECT_FALSE(refused->batchId);
    // The first file could have been reverted but is skipped, because the whole batch is checked
    // before anything is written and one conflict stops it.
    EXPECT_EQ(outcomes(*refused), (std::vector<RevertOutcome>{RevertOutcome::skipped, RevertOutcome::conflict}));
    EXPECT_EQ(contents("/a.txt"), "a2\n");
    // Still the two writes of the turn: a batch that was refused leaves no rows, which fits its
    // missing batch id.
    EXPECT_EQ(rows().size(), 2u);

    auto skipping = review.revert(chat, ids, true, true);
    ASSERT_TRUE(skipping);
    // The same ids now go through with conflicts allowed: the batch gets an id, the first file
    // goes back to "a1" and the user's text stays as it was.
    EXPECT_TRUE(skipping->applied);
    EXPECT_TRUE(skipping->batchId);
    EXPECT_EQ(outcomes(*skipping), (std::vector<RevertOutcome>{RevertOutcome::reverted, RevertOutcome::conflict}));
    EXPECT_EQ(contents("/a.txt"), "a1\n");
    EXPECT_EQ(contents("/b.txt"), "edited by the user\n");
}

// A host whose trash takes what it is given into its own folder, or refuses.
class TrashingHost final : public AgentHost {
public:
    TrashingHost(std::string folder, bool refuses) : folder_(std::move(folder)), refuses_(refuses) {}
    std::vector<std::string> trashed;
    // Only a path that is accepted is recorded and moved. A refusal returns the message as the
    // error and leaves the file in place.
    TrashResult moveToTrash(const std::string& path, const DesktopCore::CancellationToken&) override
    {
        if (refuses_) return std::unexpected(std::string("The trash is full."));
        trashed.push_back(path);
        std::filesystem::rename(path, folder_ + "/" + std::filesystem::path(path).filename().string());
        return {};
    }
    // The browser calls are here because the host interface requires them; they answer with an
    // empty value.
    PageResult openInBrowser(const std::string&, const DesktopCore::CancellationToken&) override { return JSONValue(); }
    PageResult viewBrowserPage(bool, bool, const std::optional<std::string>&, const DesktopCore::CancellationToken&) override
    {
        return JSONValue();
    }
    PageResult useBrowserPage(const JSONValue::Array&, bool, const std::optional<std::string>&,
                              const DesktopCore::CancellationToken&) override
    {
        return JSONValue();
    }

private:
    std::string folder_;
    bool refuses_;
};

TEST_F(FileChangeReviewTest, TheApplicationsReviewTrashesCreatedFilesThroughTheHost)
{
    struct Case {
        bool refuses;
        RevertOutcome outcome;
        bool kept;
    };
    const std::vector<Case> cases{{false, RevertOutcome::trashed, false}, {true, RevertOutcome::failed, true}};
    // The counter gives each case its own message and file, so the second review does not pick up
    // the first case's file and the names do not collide in the trash folder.
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refuses ? "a refusing trash" : "a working trash");
        const std::string message = "m" + std::to_string(++round);
        const std::string file = "/new" + std::to_string(round) + ".txt";
        turn(message, [&](ToolContext& context) { write(context, file, "created\n"); });
        const auto host = std::make_shared<TrashingHost>(trashFolder, c.refuses);
        // This review gets its trash from the host and not from the fixture's callback. It works
        // on the same store, so the ids read through the fixture's own review are valid for it.
        const auto application = FileTools::review(store, active, host);
        auto result = application.revert(chat, idsOf(reviewOf(FileChangeReviewScope::turn(message))), true, false);
        ASSERT_TRUE(result);
        // A refusing host makes the outcome "failed", and the checks below expect the file still
        // at its place.
        EXPECT_EQ(outcomes(*result), std::vector<RevertOutcome>{c.outcome});
        EXPECT_EQ(std::filesystem::exists(work + file), c.kept);
        EXPECT_EQ(host->trashed.size(), c.kept ? 0u : 1u);
        EXPECT_EQ(std::filesystem::exists(trashFolder + file), !c.kept);
    }
}

TEST_F(FileChangeReviewTest, ASingleChangeRevertsOnlyWhenItsFileCanBeRestored)
{
    put("/edited.txt", "before\n");
    put("/gone.txt", "keep me\n");
    put("/later.txt", "one\n");
    // Four files with one change each, so that a path is enough to find a change's id later.
    turn("m1", [&](ToolContext& context) {
        write(context, "/edited.txt", "after\n");
        write(context, "/created.txt", "new\n");
        write(context, "/later.txt", "two\n");
        EXPECT_TRUE(call(context, "trash_file", JSONValue::object({{"path", "/gone.txt"}})).starts_with("Moved"));
    });
    // Makes the file differ from the "two" that the journal recorded for it.
    put("/later.txt", "edited by the user\n");
    std::map<std::string, std::string> idOf;
    for (const auto& row : rows())
        idOf[row.path] = row.id;
    struct Case {
        std::string id;
        std::optional<FileChangeReviewError> refusal;
        std::string path;
        std::optional<std::string> text; // none: the file does not exist afterwards
    };
    // The cases run in order on the same files, and the last depends on the first: once
    // /edited.txt is back to "before", reverting the same change again is a conflict. An unknown
    // id is unavailable, as is undoing a creation, because that would need the trash.
    const std::vector<Case> cases{
        {idOf["/edited.txt"], std::nullopt, "/edited.txt", "before\n"},
        {idOf["/gone.txt"], std::nullopt, "/gone.txt", "keep me\n"},
        {idOf["/created.txt"], FileChangeReviewError::unavailable, "/created.txt", "new\n"}, // kept, never trashed
        {idOf["/later.txt"], FileChangeReviewError::conflict, "/later.txt", "edited by the user\n"},
        {"no-such-change", FileChangeReviewError::unavailable, "/edited.txt", "before\n"},
        {idOf["/edited.txt"], FileChangeReviewError::conflict, "/edited.txt", "before\n"}, // already reverted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.id);
        // Takes the id of one change and reports a refusal as an error, where revert would give a
        // list of outcomes.
        const auto reverted = review.revertChange(chat, c.id);
        if (c.refusal) {
            ASSERT_FALSE(reverted);
            EXPECT_TRUE(reverted.error().is(*c.refusal));
        } else {
            EXPECT_TRUE(reverted);
        }
        EXPECT_EQ(std::filesystem::exists(work + c.path), c.text.has_value());
        if (c.text) {
            EXPECT_EQ(contents(c.path), *c.text);
        }
    }
    // No single revert may have used the trash, not even the one asked to undo the creation.
    EXPECT_TRUE(std::filesystem::is_empty(trashFolder));
}

TEST_F(FileChangeReviewTest, ChangeListsPageTheChatsSingleChangesNewestFirst)
{
    // 102 versions of one file: a page holds 100, the next the rest.
    turn("m1", [&](ToolContext& context) {
        // The texts run from v0 to v101. The first write creates the file and each later one
        // replaces its only line, so all but the oldest count one addition and one deletion.
        for (int version = 0; version < 102; ++version)
            write(context, "/n.txt", "v" + std::to_string(version) + "\n");
    });
    auto first = review.changes(chat, std::nullopt);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 100u);
    const auto summaries = [](const std::vector<FileChangeSummary>& page) {
        std::vector<std::int64_t> sequences;
        for (const auto& summary : page)
            sequences.push_back(summary.sequence);
        return sequences;
    };
    const auto sequences = summaries(*first);
    EXPECT_TRUE(std::ranges::is_sorted(sequences, std::greater<>())) << "newest first";
    const auto& newest = first->front();
    EXPECT_EQ(newest.chatberichtId, "m1");
    EXPECT_EQ(newest.path, "/n.txt");
    EXPECT_EQ(newest.status, FileChangeStatus::applied);
    EXPECT_EQ(newest.additions, 1);
    EXPECT_EQ(newest.deletions, 1);

    const auto& last = first->back();
    // The cursor is made from the last row of the page, and the next page starts with the row
    // after it, so no row is repeated.
    auto second = review.changes(chat, FileChangeCursor{last.createdAt, last.id, last.sequence});
    ASSERT_TRUE(second);
    // The two left over are the writes of v1 and, last, v0.
    ASSERT_EQ(second->size(), 2u);
    EXPECT_LT(second->front().sequence, last.sequence);
    EXPECT_EQ(second->back().additions, 1) << "the creation adds its line";
    EXPECT_EQ(second->back().deletions, 0);

    // A cursor whose row is gone continues by its sequence, or without one after its time alone.
    ASSERT_TRUE(store->db().execute("DELETE FROM file_changes WHERE id = ?", {last.id}));
    // The sequence in the cursor is enough to find the place again although its row was just
    // deleted, so the page is the same as before.
    auto bySequence = review.changes(chat, FileChangeCursor{last.createdAt, last.id, last.sequence});
    ASSERT_TRUE(bySequence);
    EXPECT_EQ(summaries(*bySequence), summaries(*second));
    auto byTime = review.changes(chat, FileChangeCursor{last.createdAt, last.id, std::nullopt});
    ASSERT_TRUE(byTime);
    // By time alone, rows with the same createdAt as the cursor are left out. Writes this close
    // together may share one, so the number of rows is not checked here.
    for (const auto& summary : *byTime)
        EXPECT_LT(summary.createdAt, last.createdAt);

    auto record = review.change(chat, newest.id);
    // Two levels are checked: whether the query worked, and whether it found a row. The deleted id
    // below works but finds nothing.
    ASSERT_TRUE(record && *record);
    EXPECT_EQ((*record)->sequence, newest.sequence);
    // The newest row is the write of v101, so its before text is v100.
    EXPECT_EQ((*record)->before, "v100\n");
    EXPECT_EQ((*record)->after, "v101\n");
    auto missing = review.change(chat, last.id);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    // Same account, other chat: the list is bound to the chat, not just to the account.
    const ChatScope otherChat{chat.account, "c2"};
    auto elsewhere = review.changes(otherChat, std::nullopt);
    ASSERT_TRUE(elsewhere);
    EXPECT_TRUE(elsewhere->empty()) << "another chat sees none of them";
}

TEST_F(FileChangeReviewTest, AFailedFileRollsBackTheBatch)
{
    put("/a.txt", "a1\n");
    put("/c.txt", "c1\n");
    turn("m1", [&](ToolContext& context) {
        write(context, "/a.txt", "a2\n");
        write(context, "/b.txt", "created\n");
        write(context, "/c.txt", "c2\n");
    });
    const auto ids = idsOf(reviewOf(FileChangeReviewScope::lastTurn()));
    // The order of the batch is a, b, c. The trash is needed only for b, the created file, so the
    // batch fails in its middle.
    trashFails = true;
    auto result = review.revert(chat, ids, true, false);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->applied);
    // The batch had already written rows when it failed, so it has an id although nothing stays
    // applied. A batch refused for a conflict has none.
    EXPECT_TRUE(result->batchId);
    // The first file was reverted and then put back, the second is the one that failed, and the
    // third was never reached.
    EXPECT_EQ(outcomes(*result), (std::vector<RevertOutcome>{RevertOutcome::rolledBack, RevertOutcome::failed,
                                                             RevertOutcome::skipped}));
    EXPECT_EQ(contents("/a.txt"), "a2\n");
    EXPECT_EQ(contents("/b.txt"), "created\n");
    EXPECT_EQ(contents("/c.txt"), "c2\n");
    // The failed trash left no temporary folder behind.
    for (const auto& entry : std::filesystem::directory_iterator(work))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".velmora-revert-")) << entry.path();
    // Journal: the revert of a, the failed trash of b, the undo of a, all under the batch.
    std::vector<std::pair<std::string, std::string>> batch;
    // The rows of a batch carry its id in place of a message id, which is how they are found here.
    for (const auto& row : rows())
        if (row.messageID == *result->batchId) batch.emplace_back(row.path, row.status);
    // Putting /a.txt back is journalled as a change of its own, which is why the path appears
    // twice. The row of /c.txt is missing because work on it never began.
    EXPECT_EQ(batch, (std::vector<std::pair<std::string, std::string>>{
                         {"/a.txt", "applied"}, {"/b.txt", "failed"}, {"/a.txt", "applied"}}));
}

TEST_F(FileChangeReviewTest, UndoRevertsTheRevertTurn)
{
    put("/gone.txt", "old\n");
    turn("m1", [&](ToolContext& context) {
        write(context, "/new.txt", "made\n");
        call(context, "trash_file", JSONValue::object({{"path", "/gone.txt"}}));
    });
    auto first = review.revert(chat, idsOf(reviewOf(FileChangeReviewScope::lastTurn())), true, false);
    ASSERT_TRUE(first && first->applied);
    EXPECT_FALSE(std::filesystem::exists(work + "/new.txt"));
    EXPECT_EQ(contents("/gone.txt"), "old\n");
    // With the trashed copy gone, the undo can take the text of the file only from the journal.
    std::filesystem::remove(trashFolder + "/new.txt");

    // The batch's own rows, reverted with created files trashed: the agent's state comes back.
    const auto batch = reviewOf(FileChangeReviewScope::turn(*first->batchId));
    // Seen from the batch, /gone.txt is a file it created, so the third argument must be true for
    // it to be trashed again, while /new.txt is one it deleted and is recreated.
    auto undone = review.revert(chat, idsOf(batch), true, false);
    ASSERT_TRUE(undone);
    EXPECT_TRUE(undone->applied);
    EXPECT_EQ(contents("/new.txt"), "made\n");
    EXPECT_FALSE(std::filesystem::exists(work + "/gone.txt"));
    // lastTurn passes over revert batches.
    EXPECT_EQ(reviewOf(FileChangeReviewScope::lastTurn()).messageId, "m1");
}

TEST_F(FileChangeReviewTest, VerifiedAccessRefusesLinksAndSwaps)
{
    put("/a.txt", "one\n");
    turn("m1", [&](ToolContext& context) { write(context, "/a.txt", "two\n"); });
    // These ids are used for each attempt below, and each expects the file to hold "two", the last
    // text the journal has for it.
    const auto ids = idsOf(reviewOf(FileChangeReviewScope::lastTurn()));

    // Swapped for a link to a file with the expected content.
    const auto outside = temporary.folder("outside");
    std::ofstream(outside + "/a.txt") << "two\n";
    std::filesystem::remove(work + "/a.txt");
    // The text behind the link equals the expected one, so a comparison of contents alone would
    // let this through; the link itself has to be the reason for the refusal.
    std::filesystem::create_symlink(outside + "/a.txt", work + "/a.txt");
    auto linked = review.revert(chat, ids, true, false);
    ASSERT_TRUE(linked);
    EXPECT_EQ(outcomes(*linked), std::vector<RevertOutcome>{RevertOutcome::conflict});
    // The link is still a link to the same place, and the file behind it is read below to show
    // that it was not rewritten through the link.
    EXPECT_EQ(std::filesystem::read_symlink(work + "/a.txt"), outside + "/a.txt");
    std::ifstream in(outside + "/a.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "two\n");

    // A second hard link, even with the expected content.
    std::filesystem::remove(work + "/a.txt");
    put("/a.txt", "two\n");
    // The file itself is a regular one with the right text; what makes it a conflict is that a
    // second name leads to the same data.
    std::filesystem::create_hard_link(work + "/a.txt", outside + "/second");
    auto hard = review.revert(chat, ids, true, false);
    ASSERT_TRUE(hard);
    EXPECT_EQ(outcomes(*hard), std::vector<RevertOutcome>{RevertOutcome::conflict});
    // Takes the second name away again, because the last revert of this test needs the file to
    // have just one.
    std::filesystem::remove(outside + "/second");

    // Journal paths that could leave the folder are unusable before the disk is touched.
    for (const auto* path : {"/../a.txt", "/./a.txt", "/", "", "a.txt", "/a\\b"})
        EXPECT_EQ(failureOf(VerifiedFile::expectation(work, path)), ReviewFailure::unavailable)
            << path;
    // A folder reached through a link inside the workspace is a conflict.
    std::filesystem::create_directory(outside + "/sub");
    std::ofstream(outside + "/sub/x.txt") << "x";
    std::filesystem::create_directory_symlink(outside + "/sub", work + "/sub");
    EXPECT_EQ(failureOf(VerifiedFile::open(work, "/sub/x.txt")), ReviewFailure::conflict);
    const auto missing = VerifiedFile::open(work, "/missing.txt");
    ASSERT_TRUE(missing);
    // A file that is not there opens successfully as its own alternative, so a caller can tell it
    // from a conflict.
    EXPECT_TRUE(std::holds_alternative<VerifiedFile::Missing>(*missing));
    // The exact size limit opens, with the whole content; one byte more is a conflict.
    put("/limit.txt", std::string(65536, 'a'));
    const auto limit = VerifiedFile::open(work, "/limit.txt");
    ASSERT_TRUE(limit);
    const auto* opened = std::get_if<VerifiedFile::Opened>(&*limit);
    ASSERT_NE(opened, nullptr);
    // 65536 bytes is also the largest text that the journal captures, so a file that can be
    // compared with a journalled text always fits.
    EXPECT_EQ(opened->current(), std::string(65536, 'a'));
    put("/limit.txt", std::string(65537, 'a'));
    EXPECT_EQ(failureOf(VerifiedFile::open(work, "/limit.txt")), ReviewFailure::conflict);

    // Unchanged again: the revert goes through.
    auto clean = review.revert(chat, ids, true, false);
    ASSERT_TRUE(clean);
    // The same ids that were refused twice now succeed, as /a.txt is again a plain file with one
    // name and the expected text.
    EXPECT_EQ(outcomes(*clean), std::vector<RevertOutcome>{RevertOutcome::reverted});
    EXPECT_EQ(contents("/a.txt"), "one\n");
}

TEST_F(FileChangeReviewTest, ADeletedWorkspaceMakesFilesUnavailable)
{
    const auto other = temporary.folder("other");
    ASSERT_TRUE(ApprovedFolders(store).approveRoot(other, chat.account));
    // The entry is driven by hand so that the change lies in a folder other than the fixture's
    // work folder, one that can be deleted afterwards.
    FileChangeJournal::Entry entry{store, thread, "m9", other, std::nullopt};
    std::ofstream(other + "/x.txt") << "x\n";
    // begin takes the "x" as the before text, so it has to come before the second write, and
    // finish comes after it to pick up the "y".
    auto completion = entry.begin("/x.txt", other + "/x.txt", *RootPolicy::make(other), FileChangeOperation::edit);
    ASSERT_TRUE(completion);
    std::ofstream(other + "/x.txt") << "y\n";
    completion->finish(true);
    const auto id = completion->changeID();
    std::filesystem::remove_all(other);
    // The folder is gone: the approval no longer lists it, so the change is not found at all.
    auto result = review.revert(chat, {{id}}, true, false);
    ASSERT_TRUE(result);
    EXPECT_EQ(outcomes(*result), std::vector<RevertOutcome>{RevertOutcome::unavailable});
    // With no change found there is no path to report, and with nothing begun there is no batch id
    // either.
    EXPECT_EQ(result->files[0].path, "");
    EXPECT_FALSE(result->batchId);
}

TEST_F(FileChangeReviewTest, HunkRevertsFitWhereTheHunkStillFits)
{
    std::string text;
    for (int line = 1; line <= 20; ++line)
        text += "line " + std::to_string(line) + "\n";
    put("/h.txt", text);
    std::string changed = text;
    // The newline in the searched text makes the match end with the line; the length of 6, and 7
    // on the next line, leaves that newline in place.
    changed.replace(changed.find("line 3\n"), 6, "LINE 3");
    changed.replace(changed.find("line 17\n"), 7, "LINE 17");
    turn("m1", [&](ToolContext& context) { write(context, "/h.txt", changed); });
    const auto files = reviewOf(FileChangeReviewScope::lastTurn()).files;
    ASSERT_EQ(files.size(), 1u);
    auto detail = review.detail(chat, files[0].ids);
    ASSERT_TRUE(detail && *detail);
    const auto hunks = (*detail)->hunks();
    ASSERT_TRUE(hunks);
    ASSERT_EQ(hunks->size(), 2u);
    // A reference is the position of the hunk together with its old and new ranges, copied from
    // the detail the caller has seen.
    const auto reference = [&](std::int64_t index) {
        const auto& hunk = (*hunks)[static_cast<std::size_t>(index)];
        return HunkReference{index, hunk.oldStart, hunk.oldLines, hunk.newStart, hunk.newLines};
    };

    // The user added a line at the top since: the second hunk still fits, one line lower.
    put("/h.txt", "added\n" + changed);
    auto reverted = review.revertHunk(chat, files[0].ids, reference(1));
    ASSERT_TRUE(reverted);
    EXPECT_EQ(reverted->files[0].outcome, RevertOutcome::reverted);
    std::string expected = "added\n" + changed;
    expected.replace(expected.find("LINE 17"), 7, "line 17");
    EXPECT_EQ(contents("/h.txt"), expected);

    // The lines around the first hunk changed: conflict, file untouched.
    std::string edited = contents("/h.txt");
    edited.replace(edited.find("line 2\n"), 6, "line two");
    put("/h.txt", edited);
    auto conflict = review.revertHunk(chat, files[0].ids, reference(0));
    // A hunk that does not fit comes back as an error, not as an outcome in a result.
    ASSERT_FALSE(conflict);
    EXPECT_TRUE(conflict.error().is(FileChangeReviewError::conflict));
    EXPECT_EQ(contents("/h.txt"), edited);

    // Bounds.
    EXPECT_TRUE(review.revertHunk(chat, {}, reference(0)).error().is(FileChangeReviewError::invalidRequest));
    EXPECT_TRUE(review.revertHunk(chat, files[0].ids, HunkReference{-1, 1, 1, 1, 1})
                    .error()
                    .is(FileChangeReviewError::invalidRequest));
    // An unknown id in a well-formed request is unavailable, unlike the two malformed requests
    // above, which are invalid.
    EXPECT_TRUE(review.revertHunk(chat, {"nope"}, reference(0)).error().is(FileChangeReviewError::unavailable));
}

TEST_F(FileChangeReviewTest, RequestBoundsAndQueries)
{
    EXPECT_TRUE(review.revert(chat, {}, true, false).error().is(FileChangeReviewError::invalidRequest));
    // One request with 1001 lists is too large, and so is a single list of 10001 ids below. The
    // check on sizes comes before any lookup, as "x" names no change and would otherwise be
    // unavailable.
    EXPECT_TRUE(review.revert(chat, std::vector<std::vector<std::string>>(1001, {"x"}), true, false)
                    .error()
                    .is(FileChangeReviewError::invalidRequest));
    // One empty list makes the whole request invalid, even beside one that is filled.
    EXPECT_TRUE(review.revert(chat, {{"x"}, {}}, true, false).error().is(FileChangeReviewError::invalidRequest));
    EXPECT_TRUE(review.revert(chat, {std::vector<std::string>(10001, "x")}, true, false)
                    .error()
                    .is(FileChangeReviewError::invalidRequest));
    EXPECT_TRUE(review.detail(chat, {}).error().is(FileChangeReviewError::invalidRequest));
    // None of the refused requests may have left a row in the journal.
    EXPECT_TRUE(rows().empty());

    put("/A.txt", "a\n");
    turn("m1", [&](ToolContext& context) {
        write(context, "/b.txt", "b\n");
        write(context, "/A.txt", "a2\n");
    });
    const auto files = reviewOf(FileChangeReviewScope::chat()).files;
    ASSERT_EQ(files.size(), 2u);
    // /b.txt was written first but is listed second: the order follows the path, not the time of
    // the change.
    EXPECT_EQ(files[0].path, "/A.txt");
    EXPECT_EQ(files[1].path, "/b.txt");
    // Ids of two files are unavailable; repeated ids are taken once.
    auto mixed = review.revert(chat, {{files[0].ids[0], files[1].ids[0]}, {files[1].ids[0], files[1].ids[0]}}, true, false);
    ASSERT_TRUE(mixed);
    // A list has to name changes of one file, so the first, which mixes two, is unavailable. That
    // does not stop the second, whose created file is trashed.
    EXPECT_EQ(outcomes(*mixed), (std::vector<RevertOutcome>{RevertOutcome::unavailable, RevertOutcome::trashed}));
    // The answer repeats the ids as they were asked for, both copies included, although the change
    // was undone once.
    EXPECT_EQ(mixed->files[1].ids.size(), 2u);
    // For a detail the same mixture is a success that holds nothing, not an error.
    EXPECT_FALSE(review.detail(chat, {files[0].ids[0], files[1].ids[0]}).value().has_value());

    // Another chat of the account sees nothing.
    ChatScope other = chat;
    other.chatId = "c2";
    auto elsewhere = review.review(other, FileChangeReviewScope::chat());
    ASSERT_TRUE(elsewhere);
    EXPECT_TRUE(elsewhere->files.empty());
    EXPECT_TRUE(elsewhere->turns.empty());
}

TEST_F(FileChangeReviewTest, VerifiedActionsCatchChangesAndPutBackWhatFailed)
{
    put("/f.txt", "abc\n");
    // Another program rewrites the file (same length) after it was opened and checked: the
    // identifier source of the journal row runs right between the two.
    FileChangeJournal::Entry racing{store, thread, "revert:r", work, std::vector<std::string>{"x"}, [this] {
                                        // The old and the new text are both 4 bytes long, so a
                                        // comparison of sizes would not notice the change.
                                        put("/f.txt", "xyz\n");
                                        return newUUIDString();
                                    }};
    MutationFlag flag;
    auto rewritten = VerifiedFile::rewrite(work, "/f.txt", "abc\n", "new\n", racing, &flag);
    ASSERT_FALSE(rewritten);
    // The error is one of two types: a ReviewFailure when the file is not as expected, or a
    // ToolError when the action itself failed, as with the trash below.
    EXPECT_EQ(std::get<ReviewFailure>(rewritten.error()), ReviewFailure::conflict);
    EXPECT_EQ(contents("/f.txt"), "xyz\n");
    // The flag tells the caller whether the file was altered by this action. Here the other
    // program's text was left alone, so there is nothing to roll back.
    EXPECT_FALSE(flag.isSet());
    ASSERT_EQ(rows().size(), 1u);
    // The row was begun before the conflict was noticed, so it is completed as failed and not
    // removed.
    EXPECT_EQ(rows()[0].status, "failed");

    // A failing trash puts the file back at its place, same inode, and leaves no folder behind.
    struct stat before {};
    // The inode is noted to tell the same file put back from a new file with the same text.
    ASSERT_EQ(::stat((work + "/f.txt").c_str(), &before), 0);
    const FileChangeJournal::Entry entry{store, thread, "revert:t", work, std::nullopt};
    MutationFlag trashFlag;
    auto trashed = VerifiedFile::trash(work, "/f.txt", "xyz\n", entry, &trashFlag,
                                       [](const std::string&) -> std::expected<void, ToolFailure> {
                                           return std::unexpected(ToolFailure{"refused"});
                                       });
    ASSERT_FALSE(trashed);
    EXPECT_EQ(std::get<ToolError>(trashed.error()).description(), "refused");
    struct stat after {};
    ASSERT_EQ(::stat((work + "/f.txt").c_str(), &after), 0);
    // An equal inode means that the file was moved back and not written again from its text.
    EXPECT_EQ(after.st_ino, before.st_ino);
    // Once the file is back at its place, the action counts as having changed nothing.
    EXPECT_FALSE(trashFlag.isSet());
    for (const auto& item : std::filesystem::directory_iterator(work))
        EXPECT_FALSE(item.path().filename().string().starts_with(".velmora-revert-"));
    EXPECT_EQ(rows().back().status, "failed");

    // Creating where a file now exists is a conflict that leaves it alone.
    auto created = VerifiedFile::create(work, "/f.txt", "other\n", entry, nullptr);
    ASSERT_FALSE(created);
    // Create must not replace what it finds: the user's file at that path keeps its text, as the
    // next line checks.
    EXPECT_EQ(std::get<ReviewFailure>(created.error()), ReviewFailure::conflict);
    EXPECT_EQ(contents("/f.txt"), "xyz\n");
    // Not valid UTF-8: a conflict for a rewrite before any comparison.
    put("/bad.txt", "\xff\n");
    auto invalid = VerifiedFile::rewrite(work, "/bad.txt", "\xff\n", "ok\n", entry, nullptr);
    // The expected text equals the bytes in the file, so a comparison would have matched; the
    // refusal comes from the encoding alone.
    ASSERT_FALSE(invalid);
    EXPECT_EQ(std::get<ReviewFailure>(invalid.error()), ReviewFailure::conflict);
}

} // namespace
