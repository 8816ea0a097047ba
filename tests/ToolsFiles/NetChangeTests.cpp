/*
 * Checks how a series of journal rows for one path is reduced to a single net change, seen from
 * one turn, the whole chat or the last turn. Tests insert rows with add, in the order the changes
 * are meant to have happened, and pass the returned ids as sources of later revert rows. The
 * review then reads the table, and fileOf picks one path out of its answer. Rows pile up within a
 * test, so each scenario uses its own path.
 */
#include "JournalFixture.h"

#include "ToolsFiles/FileChangeReview.h"

using namespace JournalTesting;

namespace {

// Journal rows written straight into the table, so each branch of the net-change rule gets the
// exact rows it needs.
class NetChangeTest : public JournalFixture {
protected:
    FileChangeReview review{store, nullptr, [](const std::string&) -> std::expected<void, ToolFailure> { return {}; }};
    // Goes up by one per row, so the order of the add calls is also the order of created_at.
    std::int64_t clock = 1000;
    int next = 0;

    // A missing before means the file did not exist yet, and a missing after that it is gone,
    // unless unavailable says the texts were not captured. sources lists the ids that a revert row
    // undoes.
    struct Row {
        std::string message;
        std::string path;
        std::optional<std::string> before;
        std::optional<std::string> after;
        std::string status = "applied";
        std::vector<std::string> sources = {};
        bool unavailable = false;
    };

    // The row's change identifier.
    std::string add(const Row& row)
    {
        const std::string id = "id" + std::to_string(++next);
        // A missing text stays NULL rather than becoming a sealed empty string, since the two mean
        // different things.
        const auto seal = [&](const std::optional<std::string>& text) -> std::optional<DesktopCore::Bytes> {
            if (!text) return std::nullopt;
            return *store->sealData(*text);
        };
        std::optional<std::string> sources;
        if (!row.sources.empty()) {
            // Builds a JSON array by hand: id1 and id2 become ["id1","id2"]. A size above 1 means
            // something already follows the bracket, so a comma is due. With no sources the column
            // stays NULL.
            sources = "[";
            for (const auto& source : row.sources)
                *sources += (sources->size() > 1 ? ",\"" : "\"") + source + "\"";
            *sources += "]";
        }
        // The operation is 'write' in every row, also for created files, so the kinds the tests
        // expect have to come from the texts.
        EXPECT_TRUE(store->db().execute(
            "INSERT INTO file_changes (id, thread_id, message_id, workspace, path, operation, status, created_at, before_text, "
            "after_text, preview_unavailable, source_ids) VALUES (?, ?, ?, ?, ?, 'write', ?, ?, ?, ?, ?, ?)",
            {id, thread, row.message, work, row.path, row.status, clock++, seal(row.before), seal(row.after), row.unavailable,
             sources}));
        return id;
    }
    // Empty when the path is not listed, but also when the review fails; the latter is recorded as
    // a test failure as well.
    std::optional<NetFileChange> fileOf(const FileChangeReviewScope& scope, const std::string& path)
    {
        auto result = review.review(chat, scope);
        EXPECT_TRUE(result);
        if (!result) return std::nullopt;
        for (const auto& file : result->files)
            if (file.path == path) return file;
        return std::nullopt;
    }
};

TEST_F(NetChangeTest, RevertsLaterInTheChainDecideWhatIsShown)
{
    using Kind = NetFileChange::Kind;
    using Reverted = NetFileChange::Reverted;
    // Reverted in full by a batch of the turn.
    const auto full = add({"t1", "/full.txt", "a\n", "b\n"});
    // Back to "a", where t1 began. The turn still lists its own change, marked as fully reverted,
    // while over the whole chat a to a is no change and the file is not listed.
    add({"revert:1", "/full.txt", "b\n", "a\n", "applied", {full}});
    // Two turns, then the whole chat reverted in one batch.
    const auto first = add({"t1", "/two.txt", "a\n", "b\n"});
    const auto second = add({"t2", "/two.txt", "b\n", "c\n"});
    // One row undoes both turns. Seen from t2, which went from b to c, the file now holds a and
    // not b, so the revert counts as partial and the change shows as b to a. For t1 it does not
    // count, because t2's change came in between.
    add({"revert:2", "/two.txt", "c\n", "a\n", "applied", {first, second}});
    // Created, then trashed by a revert.
    const auto created = add({"t1", "/new.txt", std::nullopt, "n\n"});
    add({"revert:3", "/new.txt", "n\n", std::nullopt, "applied", {created}});
    // A later agent change ends the chain: its revert does not count.
    const auto ended = add({"t1", "/ended.txt", "a\n", "b\n"});
    add({"t3", "/ended.txt", "b\n", "c\n"});
    add({"revert:4", "/ended.txt", "c\n", "a\n", "applied", {ended}});
    // Rows the rule cannot use.
    add({"t1", "/pending.txt", "a\n", std::nullopt, "pending"});
    add({"t1", "/uncaptured.txt", std::nullopt, std::nullopt, "applied", {}, true});
    add({"t1", "/gap.txt", "a\n", "b\n"});
    // This row starts from x although the one before ended at b, so the two do not join up. The
    // file is still listed with its line count, but cannot be reverted.
    add({"t1", "/gap.txt", "x\n", "y\n"});
    add({"t1", "/failed.txt", "a\n", "b\n", "failed"});

    struct Case {
        FileChangeReviewScope scope;
        std::string path;
        std::optional<Kind> kind; // none: no net change listed
        std::optional<Reverted> reverted;
        bool revertible;
        std::optional<std::int64_t> additions;
    };
    const auto t1 = FileChangeReviewScope::turn("t1");
    const std::vector<Case> cases{
        {t1, "/full.txt", Kind::modified, Reverted::full, false, 1},
        {FileChangeReviewScope::chat(), "/full.txt", std::nullopt, std::nullopt, false, std::nullopt},
        {FileChangeReviewScope::turn("t2"), "/two.txt", Kind::modified, Reverted::partial, true, 1},
        {t1, "/two.txt", Kind::modified, std::nullopt, true, 1},
        {t1, "/new.txt", Kind::created, Reverted::full, false, 1},
        {t1, "/ended.txt", Kind::modified, std::nullopt, true, 1},
        {t1, "/pending.txt", Kind::modified, std::nullopt, false, std::nullopt},
        {t1, "/uncaptured.txt", Kind::modified, std::nullopt, false, std::nullopt},
        {t1, "/gap.txt", Kind::modified, std::nullopt, false, 1},
        {t1, "/failed.txt", std::nullopt, std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " in " + c.scope.toJSON().jsonString());
        const auto file = fileOf(c.scope, c.path);
        ASSERT_EQ(file.has_value(), c.kind.has_value());
        if (!file) continue;
        EXPECT_EQ(file->kind, *c.kind);
        EXPECT_EQ(file->reverted, c.reverted);
        EXPECT_EQ(file->revertible, c.revertible);
        EXPECT_EQ(file->additions, c.additions);
    }

    // The detail shows the turn's own texts, or what a partial revert left.
    const auto detail = [&](std::vector<std::string> ids) { return review.detail(chat, ids).value().value(); };
    EXPECT_EQ(detail({full}).after, "b\n");
    EXPECT_EQ(detail({second}).before, "b\n");
    EXPECT_EQ(detail({second}).after, "a\n");
    EXPECT_EQ(detail({created}).after, "n\n");
    // The same identifier twice is one change; a failed row names nothing.
    EXPECT_EQ(review.detail(chat, {full, full}).value()->before, "a\n");
    // next still holds the number of the last row added, the failed one. Adding a row after it
    // would make this check look at the wrong change.
    EXPECT_FALSE(review.detail(chat, {"id" + std::to_string(next)}).value());
}

TEST_F(NetChangeTest, TheLastTurnIsTheNewestAgentTurn)
{
    const auto id = add({"t1", "/a.txt", "a\n", "b\n"});
    add({"revert:1", "/a.txt", "b\n", "a\n", "applied", {id}});
    auto result = review.review(chat, FileChangeReviewScope::lastTurn());
    ASSERT_TRUE(result);
    // The revert is the newer row, yet the last turn is t1. The list of turns does include the
    // revert, and puts it first.
    EXPECT_EQ(result->messageId, "t1");
    ASSERT_EQ(result->turns.size(), 2u);
    EXPECT_EQ(result->turns[0].kind, FileChangeTurn::Kind::revert);

    // The file stays listed although it was reverted in full.
    EXPECT_EQ(result->files.size(), 1u);
}

} // namespace
