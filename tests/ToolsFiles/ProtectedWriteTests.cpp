/*
 * Drives the approval gate that stands before a file write, with a simulated user answering from
 * other threads. A test sets the answer and calls the fixture's prepare; each card the gate emits
 * through the tool context is recorded, and a card awaiting approval starts a task that decides
 * it, moves the clock or cancels the token. Recorded cards are shared between threads under one
 * mutex, so tests read them through shown(), which first waits for the answering tasks. Later
 * tests carry an admitted gate on to its finish and to the checks repeated at write time.
 */
#include "ToolsFiles/ProtectedWrite.h"

#include "DesktopAgent/Approvals/ApprovalCenter.h"
#include "DesktopAgent/Approvals/ProtectedPaths.h"
#include "DesktopAgent/Run/AgentEvent.h"
#include "DesktopAgent/Tools/ToolContext.h"

#include "support/ManualClock.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <unistd.h>

using namespace ToolsFiles;
using namespace DesktopAgent;

namespace {

// The four ways a card can end: two explicit decisions, no reply until the card's time runs out,
// and cancellation of the run while the card is open.
enum class Answer { approve, deny, none, cancel };

// One write's gate with a user who answers each card as told; the cards it shows are kept.
class ProtectedWriteTest : public ::testing::Test {
protected:
    TestSupport::TemporaryFolder temporary;
    std::string work = temporary.folder("work");
    std::shared_ptr<ApprovalCenter> approvals = std::make_shared<ApprovalCenter>();
    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
    DesktopCore::CancellationToken token;
    Answer answer = Answer::approve;
    std::mutex lock;
    std::vector<DesktopCommand> cards;
    std::vector<std::future<void>> users;
    // Declared after the members its initializer reads: work and approvals must already be
    // constructed when the setup is filled in. The emit callback reaches the rest through this.
    ToolContext context{ToolContext::Setup{
        .scope = ChatScope{AccountScope{"u1", "tenant", "production"}, "c1"},
        .chatberichtId = "m1",
        .workspace = std::make_shared<const Workspace>(work),
        .approvals = approvals,
        .emit = [this](AgentEvent event) {
            const auto* command = event.as<AgentEvent::Command>();
            // Other kinds of event, and command events that carry no state, are not cards and are
            // dropped.
            if (!command) return;
            const auto* state = std::get_if<CommandEvent::State>(&command->event.value);
            if (!state) return;
            const std::lock_guard guard(lock);
            cards.push_back(state->command);
            // Only a card that asks needs a user. The later card that reports a denial, a timeout
            // or an end is recorded without starting another task.
            if (state->command.status != CommandStatus::approval) return;
            // The answer comes from its own thread because the card is emitted from inside
            // prepare, which goes on to wait for the decision. The id and the answer are captured
            // by value, so a test may set the next answer without changing one already on its way.
            users.push_back(std::async(std::launch::async, [this, id = state->command.id, given = answer] {
                switch (given) {
                case Answer::approve: approvals->decide(id, ApprovalCenter::Decision{true, std::nullopt}); break;
                case Answer::deny: approvals->decide(id, ApprovalCenter::Decision{false, std::nullopt}); break;
                case Answer::none:
                    // The gate must be asleep on the clock before time moves; advancing earlier
                    // could leave it waiting for a deadline counted from the later time. The 600
                    // seconds go well past the 300 the card allows.
                    ASSERT_TRUE(clock->waitForSleepers(1));
                    clock->advance(std::chrono::seconds(600));
                    break;
                case Answer::cancel: token.cancel(); break;
                }
            }));
        }}};

    ~ProtectedWriteTest() override
    {
        // The tasks use the fixture's members through this, so they must have ended before any
        // member is destroyed.
        for (auto& user : users)
            user.wait();
    }

    RootPolicy policy() const { return *RootPolicy::make(work); }
    // Runs the gate up to its verdict and blocks while a card is open. The path shown on the card
    // is built from the components, so {".git", "config"} becomes "/.git/config", relative to the
    // workspace and with a leading slash.
    std::expected<ProtectedWrite, ToolError> prepare(const std::vector<std::string>& components, const std::string& preview)
    {
        std::string shown;
        for (const auto& component : components)
            shown += "/" + component;
        return ProtectedWrite::prepare(policy(), components, "write_file", shown, preview, context, token, clock);
    }
    std::vector<DesktopCommand> shown()
    {
        // The wait comes before the lock, so a card emitted meanwhile can still be recorded.
        // Waiting leaves a future valid, which lets a test call this repeatedly and the destructor
        // wait once more.
        for (auto& user : users)
            user.wait();
        const std::lock_guard guard(lock);
        return cards;
    }
};

TEST_F(ProtectedWriteTest, AFreeTargetShowsNoCard)
{
    auto gate = prepare({"notes.txt"}, "text");
    ASSERT_TRUE(gate);
    EXPECT_FALSE(gate->card());
    // Finishing a gate without a card must stay silent too: the list of cards is still empty
    // afterwards.
    gate->finish(std::nullopt, false);
    EXPECT_TRUE(shown().empty());
    // The set answer is approve, yet the write into .git fails: it is refused outright, and no
    // card offers the user a choice.
    EXPECT_EQ(prepare({".git", "config"}, "x").error().description(), ProtectedPaths::gitRefusal);
    EXPECT_TRUE(shown().empty());
}

TEST_F(ProtectedWriteTest, TheCardFollowsTheUsersAnswer)
{
    const std::string denial(ProtectedPaths::autoRunDeclined);
    struct Case {
        Answer answer;
        std::string preview;
        std::string command;
        std::optional<CommandStatus> ended; // none: approved, still open
        std::optional<std::string> failure;
    };
    const std::string longPreview(1500, 'p');
    // An empty preview leaves no trailing newline after the path. A preview of 1500 characters is
    // cut to 1200, followed by a newline and an ellipsis. Denial and timeout give the same error
    // text and differ only in the status of the card.
    const std::vector<Case> cases{
        {Answer::approve, "export A=1", "write_file /.envrc\nexport A=1", std::nullopt, std::nullopt},
        {Answer::approve, "", "write_file /.envrc", std::nullopt, std::nullopt},
        {Answer::approve, longPreview, "write_file /.envrc\n" + std::string(1200, 'p') + "\n\u2026", std::nullopt, std::nullopt},
        {Answer::deny, "x", "write_file /.envrc\nx", CommandStatus::denied, denial},
        {Answer::none, "x", "write_file /.envrc\nx", CommandStatus::timeout, denial},
        {Answer::cancel, "x", "write_file /.envrc\nx", CommandStatus::cancelled, ToolError(AgentError::cancelled()).description()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.substr(0, 30) + " " + std::to_string(static_cast<int>(c.answer)));
        // A cancelled token stays cancelled, so each case starts with a new one, and the cards of
        // the case before are cleared below.
        token = DesktopCore::CancellationToken();
        answer = c.answer;
        {
            const std::lock_guard guard(lock);
            cards.clear();
        }
        auto gate = prepare({".envrc"}, c.preview);
        const auto seen = shown();
        ASSERT_FALSE(seen.empty());
        const auto& asked = seen.front();
        EXPECT_EQ(asked.status, CommandStatus::approval);
        EXPECT_EQ(asked.command, c.command);
        EXPECT_EQ(asked.chatId, "c1");
        EXPECT_EQ(asked.chatberichtId, "m1");
        EXPECT_EQ(asked.workspace, work);
        EXPECT_EQ(asked.timeoutSeconds, 300);
        EXPECT_EQ(asked.builtin, DesktopCommand::Builtin::fileWrite);
        EXPECT_EQ(asked.notices, (std::vector<std::string>{"auto_run_file"}));
        EXPECT_EQ(asked.sandboxed, false);
        EXPECT_EQ(asked.network, false);
        if (!c.ended) {
            ASSERT_TRUE(gate);
            // Approval sends no second card: the one shown stays open, still with status approval
            // but now with its approver and start time, until finish is called.
            EXPECT_EQ(seen.size(), 1u);
            ASSERT_TRUE(gate->card());
            EXPECT_EQ(gate->card()->approval, DesktopCommand::Approval::user);
            EXPECT_TRUE(gate->card()->startedAt);
            EXPECT_EQ(gate->card()->status, CommandStatus::approval);
            continue;
        }
        ASSERT_FALSE(gate);
        EXPECT_EQ(gate.error().description(), *c.failure);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen.back().status, *c.ended);
        // A denied or timed-out card carries an end time; a cancelled one does not.
        EXPECT_EQ(seen.back().endedAt.has_value(), c.answer != Answer::cancel);
    }
}

TEST_F(ProtectedWriteTest, TheEndOfAnApprovedWriteIsShownOnItsCard)
{
    struct Case {
        std::optional<std::string> message;
        bool cancelled;
        CommandStatus status;
        std::optional<std::int64_t> exitCode;
    };
    // Success gives exit code 0 and a message gives 1 with that message as output, while a
    // cancelled write has no exit code at all.
    for (const auto& c : std::vector<Case>{{std::nullopt, false, CommandStatus::completed, 0},
                                           {"Error writing file '/.envrc': No space left on device", false,
                                            CommandStatus::failed, 1},
                                           {std::nullopt, true, CommandStatus::cancelled, std::nullopt}}) {
        auto gate = prepare({".envrc"}, "x");
        ASSERT_TRUE(gate);
        gate->finish(c.message, c.cancelled);
        const auto seen = shown();
        ASSERT_FALSE(seen.empty());
        // Cards pile up over the cases here, as nothing clears them, so only the last one belongs
        // to the finish just made.
        EXPECT_EQ(seen.back().status, c.status);
        EXPECT_EQ(seen.back().exitCode, c.exitCode);
        EXPECT_EQ(seen.back().output, c.message.value_or(""));
        // Times are the run's clock, in milliseconds since 1970.
        EXPECT_EQ(seen.back().endedAt, nowMillis(*clock));
    }
}

TEST_F(ProtectedWriteTest, TheWriteTimeCheckWantsTheApprovedVerdict)
{
    auto free = prepare({"notes.txt"}, "x");
    auto approved = prepare({".envrc"}, "x");
    ASSERT_TRUE(free && approved);
    const std::string changed(pathChangedMessage);
    struct Case {
        const ProtectedWrite* gate;
        std::string path;
        std::optional<std::string> failure;
    };
    // The gate admitted without a card accepts only what needs none: an automatically run file now
    // counts as a changed path, and .git keeps its own refusal. The approved gate is not tied to
    // the path on its card; it also accepts other automatically run files and a plain one.
    const std::vector<Case> cases{
        {&*free, work + "/notes.txt", std::nullopt},
        {&*free, work + "/.envrc", changed},
        {&*free, work + "/.git/config", std::string(ProtectedPaths::gitRefusal)},
        {&*approved, work + "/.envrc", std::nullopt},
        {&*approved, work + "/sub/.envrc", std::nullopt},
        {&*approved, work + "/.husky/pre-commit", std::nullopt},
        {&*approved, work + "/plain.txt", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto checked = c.gate->recheck(c.path);
        EXPECT_EQ(checked ? std::nullopt : std::optional(checked.error().message), c.failure) << c.path;
    }

    // The open file's check reads the path of the file the descriptor holds, not the name asked for.
    std::ofstream(work + "/notes.txt") << "x";
    std::ofstream(work + "/.envrc") << "x";
    for (const auto& [name, failure] : {std::pair{"/notes.txt", std::optional<std::string>()},
                                        std::pair{"/.envrc", std::optional<std::string>(changed)}}) {
        const int descriptor = ::open((work + name).c_str(), O_RDONLY);
        ASSERT_GE(descriptor, 0);
        const auto checked = free->recheckOpenFile(descriptor);
        ::close(descriptor);
        EXPECT_EQ(checked ? std::nullopt : std::optional(checked.error().message), failure) << name;
    }

    // A folder opened for a write and then moved into an automatically run place is checked where
    // it now is.
    std::filesystem::create_directory(work + "/sub");
    // The descriptor stays with the folder itself through the rename below, so the same number
    // later stands for a folder at another path.
    const int folder = ::open((work + "/sub").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    EXPECT_TRUE(free->recheckInFolder(folder, "hook"));
    EXPECT_EQ(free->recheckInFolder(folder, ".envrc").error().message, changed);
    std::filesystem::rename(work + "/sub", work + "/.husky");
    // The same name passed a moment ago; only the folder's place has changed, to .husky, and that
    // alone turns the result into a refusal.
    const auto moved = free->recheckInFolder(folder, "hook");
    ::close(folder);
    EXPECT_EQ(moved ? std::string() : moved.error().message, changed);
}

} // namespace
