/*
 * Drives the changes model over a journal of real file writes, from loading through filtering and
 * reverting to sending feedback. Files are changed by the write_file tool under a message id, the
 * review turns the journal into net changes, and the model presents these once a load has
 * finished. Loads, reverts, undos and feedback report through a callback, so each is awaited
 * before its outcome is read. Visible texts come back as translation keys, and prompts are
 * collected in the fixture instead of reaching a chat.
 */
#include "Korvane/Review/ChangesModel.h"

#include "Korvane/KorvaneTests.h"

#include "ToolsFiles/JournalFixture.h"

#include <QLocale>

#include <unordered_set>

using namespace JournalTesting;
using namespace Korvane;

namespace {

// Keys come back with their placeholders, so a test reads which text was chosen.
std::string keyText(std::string_view key, const TranslationParameters& parameters)
{
    // A count of 1 gives "KEY|count=1", so the checks do not depend on any translation.
    std::string text(key);
    for (const auto& [name, value] : parameters)
        text += "|" + name + "=" + value;
    return text;
}

// The member order matters: members are initialised as declared, and the model takes a copy of
// review, so review must come first. The callbacks hold this and read prompts and accept only when
// they are called.
class ChangesModelTest : public JournalFixture {
protected:
    std::vector<std::string> prompts;
    bool accept = true;
    // Trashing is a move into a temporary folder, which keeps the tests away from the user's own
    // trash. An empty return value means success.
    std::shared_ptr<FileChangeReview> review = std::make_shared<FileChangeReview>(
        store, nullptr, [this](const std::string& path) -> std::expected<void, ToolFailure> {
            std::filesystem::rename(path, temporary.folder("trash") + "/" + lastComponent(path));
            return {};
        });
    // The sender records each prompt before answering, so refused attempts are counted too, and
    // answers at once with whatever accept holds then.
    ChangesModel model{ChangesModel::Environment{
        "c1", chat.account, review,
        [this](const std::string& prompt, std::function<void(bool)> done) {
            prompts.push_back(prompt);
            done(accept);
        },
        keyText, {}}};

    ChangesModelTest() { KorvaneTests::coreApplication(); }

    // The message id decides which turn the journal assigns the write to, which is what the scope
    // tests rely on.
    void write(const std::string& message, const std::string& path, const std::string& text)
    {
        auto context = contextFor(message);
        EXPECT_TRUE(call(*context, "write_file", JSONValue::object({{"file_path", path}, {"content", text}}))
                        .starts_with("Successfully"));
    }
    // Works whether the callback runs at once or later from the event loop, as the flag is only
    // checked afterwards. A timeout fails the test, but ASSERT_TRUE leaves only this helper and
    // the test body goes on.
    template <class Operation> void await(Operation operation)
    {
        bool done = false;
        operation([&] { done = true; });
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return done; }));
    }
    std::vector<std::string> paths(const std::vector<NetFileChange>& files)
    {
        std::vector<std::string> list;
        for (const auto& file : files)
            list.push_back(file.path);
        return list;
    }
};

TEST_F(ChangesModelTest, LoadsSelectsAndFilters)
{
    EXPECT_EQ(model.scope(), ChangesModel::Scope::lastTurn());
    EXPECT_FALSE(model.result());
    EXPECT_TRUE(model.comments().empty());
    // Beta is written first and also comes first by byte value, since capitals precede small
    // letters. Selecting /alpha.txt thus shows that the list ignores case.
    write("m1", "/Beta.txt", "b\n");
    write("m1", "/alpha.txt", "a\n");
    await([&](auto done) { model.load(done); });
    ASSERT_TRUE(model.result());
    EXPECT_EQ(model.selectedPath(), "/alpha.txt");
    ASSERT_TRUE(model.detail());
    EXPECT_EQ(model.detail()->after, "a\n");
    EXPECT_FALSE(model.loading());

    model.setFilter("BET");
    EXPECT_EQ(paths(model.filteredFiles()), std::vector<std::string>{"/Beta.txt"});
    model.setFilter("");
    EXPECT_EQ(paths(model.filteredFiles()), (std::vector<std::string>{"/alpha.txt", "/Beta.txt"}));

    // A selection still listed stays; one that is gone moves to the first file.
    model.setSelectedPath("/Beta.txt");
    await([&](auto done) { model.load(done); });
    EXPECT_EQ(model.selectedPath(), "/Beta.txt");
    // Setting a path does not check it against the list; the next load does and falls back to the
    // first file.
    model.setSelectedPath("/gone.txt");
    await([&](auto done) { model.load(done); });
    EXPECT_EQ(model.selectedPath(), "/alpha.txt");
}

TEST_F(ChangesModelTest, FilterFoldsLetterCaseByTheUserLocale)
{
    write("m1", "/k\u0131lavuz.md", "k\n");
    write("m1", "/kilo.md", "k\n");
    await([&](auto done) { model.load(done); });
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    // In Turkish the capital I is the dotless ı, so it finds the guide and not the kilo.
    model.setFilter("KILAVUZ");
    const auto turkish = paths(model.filteredFiles());
    // Lowered by Turkish rules this is "kıl" without a dot, which is not part of "kilo". Lowering
    // without the locale would give "kil" and find the wrong file.
    model.setFilter("KIL");
    const auto shortTurkish = paths(model.filteredFiles());
    // Both lists were taken while Turkish was the default, because the filter folds case when the
    // files are asked for. The process-wide default can then be put back.
    QLocale::setDefault(before);
    EXPECT_EQ(turkish, std::vector<std::string>{"/k\u0131lavuz.md"});
    EXPECT_EQ(shortTurkish, std::vector<std::string>{"/k\u0131lavuz.md"});
}

TEST_F(ChangesModelTest, ScopesReachTheReviewWithTheirMeaning)
{
    using Kind = FileChangeReviewScope::Kind;
    const struct {
        ChangesModel::Scope scope;
        Kind kind;
        std::string messageId;
    } cases[] = {
        {ChangesModel::Scope::lastTurn(), Kind::lastTurn, ""},
        {ChangesModel::Scope::chat(), Kind::chat, ""},
        {ChangesModel::Scope::turn("m1"), Kind::turn, "m1"},
    };
    // Every scope goes in twice and must be stored once. Turn m2 then adds a fourth, so the
    // message id is part of a scope's identity.
    std::unordered_set<ChangesModel::Scope> distinct;
    for (const auto& entry : cases) {
        EXPECT_EQ(entry.scope.reviewScope().kind, entry.kind);
        EXPECT_EQ(entry.scope.reviewScope().messageId, entry.messageId);
        distinct.insert(entry.scope);
        distinct.insert(entry.scope);
    }
    distinct.insert(ChangesModel::Scope::turn("m2"));
    EXPECT_EQ(distinct.size(), 4u);
    EXPECT_TRUE(distinct.contains(ChangesModel::Scope::turn("m1")));

    // The model loads the turn it was given, and the whole chat.
    write("m1", "/one.txt", "1\n");
    write("m2", "/two.txt", "2\n");
    // The scope is set before loading, since the result read below comes from that load: turn m1
    // must leave out the file written by m2.
    model.setScope(ChangesModel::Scope::turn("m1"));
    await([&](auto done) { model.load(done); });
    EXPECT_EQ(paths(model.result()->files), std::vector<std::string>{"/one.txt"});
    model.setScope(ChangesModel::Scope::chat());
    await([&](auto done) { model.load(done); });
    EXPECT_EQ(paths(model.result()->files), (std::vector<std::string>{"/one.txt", "/two.txt"}));
}

TEST_F(ChangesModelTest, RevertRetriesPastConflictsAndUndoes)
{
    put("/a.txt", "a1\n");
    put("/b.txt", "b1\n");
    write("m1", "/a.txt", "a2\n");
    write("m1", "/b.txt", "b2\n");
    // This edit is made after the recorded write, so /b.txt no longer holds the "b2" that the
    // journal knows and reverting it would destroy the user's text.
    put("/b.txt", "user\n");
    await([&](auto done) { model.load(done); });
    ASSERT_EQ(model.result()->files.size(), 2u);
    // The conflict does not stop the other file: a goes back from a2 to a1, b is counted as a
    // conflict, and the batch is kept so that undo can restore a2.
    await([&](auto done) { model.revert(model.result()->files, true, done); });
    EXPECT_EQ(model.message(), "DESKTOP_CHANGE_REVIEW.REVERTED|count=1 DESKTOP_CHANGE_REVIEW.CONFLICTS|count=1");
    ASSERT_TRUE(model.lastBatch());
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(contents("/a.txt"), "a1\n");

    await([&](auto done) { model.undo(done); });
    EXPECT_EQ(model.message(), "DESKTOP_CHANGE_REVIEW.UNDONE");
    EXPECT_FALSE(model.lastBatch());
    EXPECT_EQ(contents("/a.txt"), "a2\n");
    // Nothing to undo any more, and no detail means no hunk revert: both leave the model alone.
    await([&](auto done) { model.undo(done); });
    EXPECT_EQ(model.message(), "DESKTOP_CHANGE_REVIEW.UNDONE");
}

TEST_F(ChangesModelTest, FeedbackGoesToTheChatOnlyWhenAccepted)
{
    // Twenty quoted lines are given, of which the prompt carries only the first 12.
    model.addComment({"/a.txt", "line 3", std::vector<std::string>(20, "quoted"), "Use a constant here."});
    model.addComment({"/b.txt", "line 1", {"x"}, "And here."});
    accept = false;
    await([&](auto done) { model.sendFeedback(done); });
    EXPECT_EQ(model.message(), "DESKTOP_CHANGE_REVIEW.FEEDBACK_BUSY");
    // A refusal keeps the comments so that they can be sent again; only acceptance clears them.
    EXPECT_EQ(model.comments().size(), 2u);
    accept = true;
    await([&](auto done) { model.sendFeedback(done); });
    EXPECT_EQ(model.message(), "DESKTOP_CHANGE_REVIEW.FEEDBACK_SENT");
    EXPECT_TRUE(model.comments().empty());
    ASSERT_EQ(prompts.size(), 2u);
    std::string expected = "DESKTOP_CHANGE_REVIEW.FEEDBACK_HEADER\n\n1. /a.txt (line 3):\n";
    for (int line = 0; line < 12; ++line)
        expected += "> quoted\n";
    expected += "Use a constant here.\n\n2. /b.txt (line 1):\n> x\nAnd here.";
    // Index 0 holds the refused attempt, so the accepted prompt is the second.
    EXPECT_EQ(prompts[1], expected);
    // Long prompts keep their first 15,000 characters.
    const auto cut = ChangesModel::feedbackPrompt({{"/p", "l", {}, std::string(20000, 'z')}}, keyText);
    // The text is plain ASCII, so bytes and characters agree here.
    EXPECT_EQ(cut.size(), 15000u);
}

TEST_F(ChangesModelTest, RevertSummaries)
{
    using File = RevertResult::File;
    const auto of = [](std::vector<RevertOutcome> outcomes) {
        std::vector<File> files;
        for (const auto outcome : outcomes)
            files.push_back({"/p", {"id"}, outcome});
        return ChangesModel::revertSummary(files, keyText);
    };
    // A recreated file counts as reverted, so two reverted and one recreated give 3, while trashed
    // files have a count of their own.
    EXPECT_EQ(of({RevertOutcome::reverted, RevertOutcome::reverted, RevertOutcome::recreated, RevertOutcome::trashed}),
              "DESKTOP_CHANGE_REVIEW.REVERTED|count=3 DESKTOP_CHANGE_REVIEW.TRASHED|count=1");
    EXPECT_EQ(of({RevertOutcome::failed, RevertOutcome::rolledBack}), "DESKTOP_CHANGE_REVIEW.FAILED_ROLLED_BACK");
    // A failure replaces the counts altogether: the reverted file is not mentioned. Only a rolled
    // back file beside the failure changes the wording.
    EXPECT_EQ(of({RevertOutcome::failed, RevertOutcome::reverted}), "DESKTOP_CHANGE_REVIEW.FAILED");
    EXPECT_EQ(of({}), "DESKTOP_CHANGE_REVIEW.NOTHING_REVERTED");
    // Skipped files get no count, so a list of nothing else reads like an empty one.
    EXPECT_EQ(of({RevertOutcome::skipped}), "DESKTOP_CHANGE_REVIEW.NOTHING_REVERTED");
    EXPECT_EQ(of({RevertOutcome::kept, RevertOutcome::unavailable}),
              "DESKTOP_CHANGE_REVIEW.KEPT|count=1 DESKTOP_CHANGE_REVIEW.UNAVAILABLE|count=1");
}

} // namespace
