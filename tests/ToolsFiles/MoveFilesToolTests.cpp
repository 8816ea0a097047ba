/*
 * Runs move_files on a workspace folder with a scripted user, and checks the card, its states and
 * the files left behind. The context's emit callback records each command state; a state that asks
 * for approval starts a task which decides, cancels or lets the clock run out while the tool call
 * is still in progress. A cancel during the moves comes from the callback itself, at the running
 * state. Some tests skip the user's answer and call makePlan, execute or makeCommand directly. Set
 * answer before calling move, because the callback reads it when the card appears.
 */
#include "JournalFixture.h"

#include "ToolsFiles/MoveFilesTool.h"
#include "ToolsFiles/MovePlan.h"

#include "support/ManualClock.h"

#include <filesystem>
#include <functional>

using namespace JournalTesting;

namespace {

// withdraw also approves the card, but takes away the folder's approval first.
// approveThenCancelTheMoves approves and then cancels the token once the command reports running.
enum class Answer { approve, deny, none, cancel, withdraw, approveThenCancelTheMoves };

// move_files with a user who answers its card as told; every state of the card is kept.
class MoveFilesToolTest : public JournalFixture {
protected:
    // Installed as the approval clock by the constructor, so the timeout case needs no real
    // waiting.
    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
    Answer answer = Answer::approve;
    // Guards states and outputs, which the emit callback fills and the tests read.
    std::mutex lock;
    std::vector<DesktopCommand> states;
    std::vector<std::string> outputs;
    std::shared_ptr<ToolContext> context = std::make_shared<ToolContext>(ToolContext::Setup{
        .scope = chat,
        .chatberichtId = "m1",
        .workspace = std::make_shared<const Workspace>(work),
        .store = store,
        .approvals = approvals,
        .emit = [this](AgentEvent event) {
            const auto* command = event.as<AgentEvent::Command>();
            if (!command) return;
            const std::lock_guard guard(lock);
            if (const auto* output = std::get_if<CommandEvent::Output>(&command->event.value)) {
                outputs.push_back(output->text);
                return;
            }
            const auto* state = std::get_if<CommandEvent::State>(&command->event.value);
            if (!state) return;
            states.push_back(state->command);
            // Cancelling inside the callback means the token is already cancelled when emit
            // returns, so the two-file test expects no file to have moved.
            if (state->command.status == CommandStatus::running && answer == Answer::approveThenCancelTheMoves) token.cancel();
            if (state->command.status != CommandStatus::approval) return;
            const std::lock_guard deciding(decidersLock);
            // The answer comes from another thread so that emit can return and the tool can go on
            // to wait for it. The future has to be kept: a discarded std::async future blocks in
            // its destructor until the task ends, which would hold up the callback. The id and the
            // answer are copied, so a later test case that changes answer cannot affect this task.
            deciders.push_back(std::async(std::launch::async, [this, id = state->command.id, given = answer] {
                switch (given) {
                case Answer::withdraw:
                    // The folder loses its approval before the card is approved. The order
                    // matters: the tool must find the approval gone when it resumes, which gives
                    // the states approval, queued, failed.
                    EXPECT_TRUE(ApprovedFolders(store).removeRoot(work, chat.account));
                    [[fallthrough]];
                case Answer::approveThenCancelTheMoves:
                case Answer::approve: approvals->decide(id, ApprovalCenter::Decision{true, std::nullopt}); break;
                case Answer::deny: approvals->decide(id, ApprovalCenter::Decision{false, std::nullopt}); break;
                case Answer::none:
                    // Time moves on after a sleeper has registered on the clock; advancing earlier
                    // could let the tool start its wait after the jump and never reach its
                    // timeout.
                    ASSERT_TRUE(clock->waitForSleepers(1));
                    clock->advance(std::chrono::seconds(600));
                    break;
                case Answer::cancel: token.cancel(); break;
                }
            }));
        }});

    // Member initialisers run before the constructor body, so this holds the clock that was in
    // place before the test's own was set. The destructor puts it back, because the setting
    // outlives the fixture.
    std::shared_ptr<const DesktopCore::Clock> programClock = FileTools::approvalClock();
    MoveFilesToolTest() { FileTools::setApprovalClock(clock); }
    ~MoveFilesToolTest() override { FileTools::setApprovalClock(programClock); }

    // Finds the tool by name and calls it on the calling thread. A failed call becomes an error
    // output starting with "thrown: ", which keeps a refused proposal apart from a denied or
    // failed run that the tool reports as ordinary output.
    ToolOutput move(const JSONValue& arguments)
    {
        for (const auto& tool : FileTools::tools(true, false, false))
            if (tool->name() == "move_files") {
                auto result = tool->call(arguments, *context, token);
                if (!result) return ToolOutput::text("thrown: " + result.error().description(), true);
                return *result;
            }
        return ToolOutput::text("no tool", true);
    }
    static JSONValue moves(const std::vector<std::pair<std::string, std::string>>& list)
    {
        JSONValue::Array array;
        for (const auto& [source, target] : list)
            array.push_back(JSONValue::object({{"source", source}, {"target", target}}));
        return JSONValue(std::move(array));
    }
    // Takes lock itself. The mutex is not recursive, so do not call this while holding it.
    std::vector<CommandStatus> statuses()
    {
        std::vector<CommandStatus> seen;
        const std::lock_guard guard(lock);
        for (const auto& state : states)
            seen.push_back(state.status);
        return seen;
    }
};

// The tail of every result: it begins at a key and ends with the closing brace, so the expected
// text before it must end in a comma.
constexpr std::string_view instruction =
    R"("instruction":"Report each file result. A denied, cancelled or interrupted operation must not be retried automatically. )"
    R"(source_retained means two entries may exist; inspect both before proposing further changes."})";

TEST_F(MoveFilesToolTest, RefusesAProposalBeforeAnyCard)
{
    put("/a.txt", "a");
    // One more than the limit of 50. The targets run from /b0.txt to /b50.txt, so no two of the
    // moves share a target.
    std::vector<std::pair<std::string, std::string>> many;
    for (int i = 0; i < 51; ++i)
        many.emplace_back("/a.txt", "/b" + std::to_string(i) + ".txt");
    struct Case {
        JSONValue arguments;
        std::string failure;
    };
    // Each entry breaks one rule: "/" is one character where two are needed, the target 5 is not a
    // string, and 201 characters is one over the limit for purpose. The last one is well formed
    // and fails on the missing source instead.
    const std::vector<Case> cases{
        {JSONValue::object({}), "Move between 1 and 50 files per proposal."},
        {JSONValue::object({{"moves", JSONValue::array({})}}), "Move between 1 and 50 files per proposal."},
        {JSONValue::object({{"moves", moves(many)}}), "Move between 1 and 50 files per proposal."},
        {JSONValue::object({{"moves", moves({{"/", "/b.txt"}})}}),
         "Each move needs a source and a target path of 2 to 2000 characters."},
        {JSONValue::object({{"moves", JSONValue::array({JSONValue::object({{"source", "/a.txt"}, {"target", 5}})})}}),
         "Each move needs a source and a target path of 2 to 2000 characters."},
        {JSONValue::object({{"moves", moves({{"/a.txt", "/b.txt"}})}, {"purpose", std::string(201, 'p')}}),
         "purpose must be at most 200 characters."},
        {JSONValue::object({{"moves", moves({{"/missing.txt", "/b.txt"}})}}), "The source does not exist: /missing.txt"},
    };
    for (const auto& c : cases) {
        const auto output = move(c.arguments);
        EXPECT_TRUE(output.isError) << c.arguments.jsonString();
        EXPECT_EQ(*output.content.stringValue(), "thrown: " + c.failure) << c.arguments.jsonString();
    }
    // No state was emitted for any of the cases, so the user was never shown a card.
    EXPECT_TRUE(statuses().empty());
    EXPECT_EQ(contents("/a.txt"), "a");
}

TEST_F(MoveFilesToolTest, TheAnswerOnTheCardDecidesTheMoves)
{
    struct Case {
        Answer answer;
        std::string result; // without the instruction
        std::vector<CommandStatus> states;
        bool moved;
    };
    using S = CommandStatus;
    const std::string movedLine = R"({"source":"/a.txt","target":"/b.txt","status":"moved"})";
    // A denied, timed out or cancelled card goes straight from approval to its end. withdraw gets
    // as far as queued, since the card itself was approved, but not to running. In these four
    // cases the results stay empty.
    const std::vector<Case> cases{
        {Answer::deny, R"({"status":"denied","results":[],"details":"",)", {S::approval, S::denied}, false},
        {Answer::none, R"({"status":"timeout","results":[],"details":"",)", {S::approval, S::timeout}, false},
        {Answer::cancel, R"({"status":"cancelled","results":[],"details":"",)", {S::approval, S::cancelled}, false},
        {Answer::withdraw,
         R"({"status":"failed","results":[],"details":"De gekozen werkmap is niet meer goedgekeurd. Kies de map opnieuw.",)",
         {S::approval, S::queued, S::failed}, false},
        {Answer::approve, R"({"status":"completed","results":[)" + movedLine + "],",
         {S::approval, S::queued, S::running, S::completed}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        put("/a.txt", "a");
        std::filesystem::remove(work + "/b.txt");
        // Undoes the withdraw case, which removed this approval; without it the approve case after
        // it would fail too.
        ASSERT_TRUE(ApprovedFolders(store).approveRoot(work, chat.account));
        // A cancelled token stays cancelled, so the case after cancel needs a new one.
        token = DesktopCore::CancellationToken();
        answer = c.answer;
        {
            const std::lock_guard guard(lock);
            states.clear();
            outputs.clear();
        }
        const auto output = move(JSONValue::object({{"moves", moves({{"/a.txt", "/b.txt"}})}, {"purpose", ""}}));
        // A refusal by the user is not a tool error; the outcome is in the status field of the
        // result.
        EXPECT_FALSE(output.isError);
        EXPECT_EQ(*output.content.stringValue(), c.result + std::string(instruction));
        EXPECT_EQ(statuses(), c.states);
        EXPECT_EQ(std::filesystem::exists(work + "/b.txt"), c.moved);
        EXPECT_EQ(std::filesystem::exists(work + "/a.txt"), !c.moved);
        // Held to the end of the iteration, which is why statuses() is called before this line.
        const std::lock_guard guard(lock);
        ASSERT_FALSE(states.empty());
        const auto& card = states.front();
        EXPECT_EQ(card.command, "move_files");
        // An empty purpose is kept as an empty string, not dropped.
        EXPECT_EQ(card.purpose, "");
        EXPECT_EQ(card.builtin, DesktopCommand::Builtin::fileMove);
        EXPECT_EQ(card.fileMoves, (std::vector<DesktopCommand::FileMove>{{"/a.txt", "/b.txt"}}));
        EXPECT_FALSE(card.notices);
        const auto& last = states.back();
        // The end time is set once the command got past the card: deny, timeout and cancel have
        // two states and no end time, while withdraw has three and approve four.
        EXPECT_EQ(last.endedAt.has_value(), c.states.size() > 2);
        if (c.moved) {
            // The output carries the same JSON object as the results array, with a newline after
            // it.
            EXPECT_EQ(outputs, (std::vector<std::string>{movedLine + "\n"}));
            EXPECT_EQ(last.output, movedLine + "\n");
            EXPECT_EQ(last.exitCode, 0);
            EXPECT_TRUE(last.startedAt);
        }
    }
}

TEST_F(MoveFilesToolTest, ARunCancelledAsItsMovesStartEndsEachFileCancelled)
{
    // The run's journal is at hand but has no say in a move: the files end cancelled, not failed.
    put("/a.txt", "a");
    put("/c.txt", "c");
    context->setServices(ToolServices{{}, std::make_shared<FileChangeJournal>(store, std::nullopt)});
    answer = Answer::approveThenCancelTheMoves;
    // The card is approved, the running state cancels the token, and both files then report
    // cancelled. The command as a whole ends as failed, unlike a cancel at the card, which ends as
    // cancelled.
    const auto output = move(JSONValue::object({{"moves", moves({{"/a.txt", "/b.txt"}, {"/c.txt", "/d.txt"}})}}));
    const std::string cancelled = R"(,"status":"cancelled","error":"Move cancelled."})";
    EXPECT_EQ(*output.content.stringValue(), R"({"status":"failed","results":[{"source":"/a.txt","target":"/b.txt")" +
                                                 cancelled + R"(,{"source":"/c.txt","target":"/d.txt")" + cancelled +
                                                 "]," + std::string(instruction));
    EXPECT_EQ(statuses(), (std::vector<CommandStatus>{CommandStatus::approval, CommandStatus::queued,
                                                      CommandStatus::running, CommandStatus::failed}));
    EXPECT_EQ(contents("/a.txt"), "a");
    EXPECT_EQ(contents("/c.txt"), "c");
    EXPECT_FALSE(std::filesystem::exists(work + "/b.txt"));
    EXPECT_TRUE(rows().empty());
}

TEST_F(MoveFilesToolTest, AnApprovedPlanRunsOnlyItsOwnStepsBesideTheRunsJournal)
{
    // The run's journal and workspace are at hand, as in every run of the application.
    context->setServices(ToolServices{{}, std::make_shared<FileChangeJournal>(store, std::nullopt)});
    DesktopCommand command;
    command.id = "move-1";
    // Calls the plan and its execution without a card. afterApproval runs between the two, in the
    // place where the user's answer would come, so a test can change the disk after the plan is
    // fixed. Each run first restores /a.txt and removes the /b.txt of the run before.
    const auto run = [&](const std::function<void()>& afterApproval) {
        std::filesystem::remove(work + "/b.txt");
        put("/a.txt", "a");
        auto plan = MoveFilesTool::makePlan(Workspace(work), {{"/a.txt", "/b.txt"}});
        EXPECT_TRUE(plan);
        afterApproval();
        // If planning failed, an empty execution makes the report checks fail rather than
        // dereferencing a missing plan.
        return plan ? MoveFilesTool::execute(*plan, *context, command, token) : MoveFilesTool::Execution{};
    };

    const auto moved = run([] {});
    EXPECT_EQ(moved.report, R"({"source":"/a.txt","target":"/b.txt","status":"moved"})"
                            "\n");
    EXPECT_EQ(contents("/b.txt"), "a");
    EXPECT_TRUE(rows().empty()) << "a move is not a journalled change";

    const std::string away = work + ".away";
    // The folder moves away after planning, so the path in the plan no longer leads to it. The
    // move is reported as failed and /a.txt stays where it was, inside the renamed folder.
    const auto removed = run([&] { std::filesystem::rename(work, away); });
    EXPECT_EQ(removed.report, R"({"source":"/a.txt","target":"/b.txt","status":"failed",)"
                              R"("error":"The workspace changed since approval."})"
                              "\n");
    EXPECT_TRUE(std::filesystem::exists(away + "/a.txt"));
    EXPECT_TRUE(rows().empty());
}

TEST_F(MoveFilesToolTest, TheCardIsTheCommandReadBackFromItsJSON)
{
    const std::vector<MoveFilesTool::Move> shown{{"/a.txt", "/b.txt"}, {"/c.txt", "/sub/c.txt"}};
    // Tried without and with a purpose, so the JSON round trip below also covers the absent field.
    for (const auto& purpose : {std::optional<std::string>(), std::optional<std::string>("tidy up")}) {
        auto made = MoveFilesTool::makeCommand(shown, purpose, Workspace(work), *context);
        ASSERT_TRUE(made);
        const DesktopCommand& card = *made;
        EXPECT_EQ(card.id.size(), 36u);
        EXPECT_EQ(card.id.find_first_of("ABCDEF"), std::string::npos) << "written in lower case";
        EXPECT_EQ(card.chatId, "c1");
        EXPECT_EQ(card.chatberichtId, "m1");
        EXPECT_EQ(card.command, "move_files");
        EXPECT_EQ(card.workspace, work);
        EXPECT_EQ(card.timeoutSeconds, 300);
        EXPECT_EQ(card.status, CommandStatus::approval);
        EXPECT_EQ(card.output, "");
        EXPECT_EQ(card.sandboxed, false);
        EXPECT_EQ(card.network, false);
        EXPECT_EQ(card.builtin, DesktopCommand::Builtin::fileMove);
        EXPECT_EQ(card.fileMoves, (std::vector<DesktopCommand::FileMove>{{"/a.txt", "/b.txt"}, {"/c.txt", "/sub/c.txt"}}));
        EXPECT_EQ(card.purpose, purpose);
        EXPECT_FALSE(card.notices);
        // Nothing about an answer or a run may be filled in while the card still waits for
        // approval.
        EXPECT_FALSE(card.approval || card.startedAt || card.endedAt || card.exitCode);
        EXPECT_EQ(DesktopCommand::fromJSON(card.toJSON()), card) << "what the chat stores reads back the same";
    }
    // Equal arguments still give two different ids, so repeating a proposal makes a separate card.
    EXPECT_NE(MoveFilesTool::makeCommand(shown, std::nullopt, Workspace(work), *context)->id,
              MoveFilesTool::makeCommand(shown, std::nullopt, Workspace(work), *context)->id);
}

TEST_F(MoveFilesToolTest, NoticesNameEachReasonOnce)
{
    put("/a.txt", "a");
    put("/b.txt", "b");
    std::filesystem::create_directories(work + "/sub");
    answer = Answer::deny;
    // Both targets are named .envrc, in different folders, so both give the same reason and one
    // notice is expected. A purpose that is not a string, here 7, is dropped without refusing the
    // proposal, unlike one that is too long.
    move(JSONValue::object({{"moves", moves({{"/a.txt", "/.envrc"}, {"/b.txt", "/sub/.envrc"}})}, {"purpose", 7}}));
    const std::lock_guard guard(lock);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front().notices, (std::vector<std::string>{"auto_run_file"}));
    EXPECT_FALSE(states.front().purpose);
}

} // namespace
