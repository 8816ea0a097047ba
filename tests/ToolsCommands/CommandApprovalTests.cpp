/*
 * Checks how a command that waits for approval is decided, timed out or cancelled, and how the
 * decision reaches the party waiting in the approval center. The tests up to the cancellation
 * cases run whole commands through CommandHarness: they start one, wait for its approval status,
 * act on it and then read the future. RememberedChoices stands behind the remember hook, recording
 * what was to be stored and refusing it on request. The last two tests work on a single
 * ActiveCommand held by WaitingCommand, where a manual clock controls the pauses between delivery
 * attempts.
 */
#include "ToolsCommands/ActiveCommand.h"
#include "ToolsCommands/CommandManager.h"

#include "ToolsCommands/CommandTestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace ToolsCommands {
namespace {

using namespace Testing;
using DesktopAgent::CommandChoice;
using DesktopAgent::CommandRemember;
using DesktopAgent::CommandRuleKind;
using DesktopAgent::CommandRuleOption;

// What the remember callback was asked to carry out, and whether it works.
struct RememberedChoices {
    // Guards the list, since the hook may be called on another thread than the one that reads it.
    std::mutex lock;
    std::vector<CommandChoice> choices;
    // Set before the command starts, so that the hook sees one value throughout.
    bool fails = false;

    decltype(CommandHooks::remember) callback()
    {
        // The lambda keeps a pointer to this object, which therefore has to outlive every call of
        // the hook.
        return [this](const CommandChoice& choice) -> std::expected<void, DesktopAgent::ToolError> {
            const std::lock_guard guard(lock);
            // Recorded before the failure is returned, so a choice that could not be stored still
            // shows up in taken().
            choices.push_back(choice);
            if (fails) return std::unexpected(DesktopAgent::ToolFailure{"store unavailable"});
            return {};
        };
    }
    std::vector<CommandChoice> taken()
    {
        const std::lock_guard guard(lock);
        return choices;
    }
};

// Builds a plan that offers the exact rule for "echo hi" in every case, while sandbox and trust
// are offered only on request. A prefix rule is never on offer, which gives the tests a choice to
// be refused.
DesktopAgent::CommandRunPlan cardOffering(bool sandboxAuto, std::optional<DesktopCommand::TrustOffer> trust)
{
    DesktopAgent::CommandRunPlan plan;
    plan.ruleOptions = std::vector<CommandRuleOption>{{CommandRuleKind::exact, {"echo", "hi"}}};
    // Left at its default otherwise, so that "not offered" is the absence of the offer.
    if (sandboxAuto) plan.offerSandboxAuto = true;
    plan.trustOffer = trust;
    return plan;
}

TEST(CommandApproval, TimesOutAfterTheConfiguredWaitOnTheInjectedClock)
{
    // With a wait of 30, advancing 29 seconds leaves the command in approval, and one more second
    // reaches the limit and ends it as a timeout. The clock is moved by hand, so the test does not
    // take that long.
    CommandHarness harness([](CommandManagerConfiguration& configuration) { configuration.approvalTimeout = 30; });
    auto& log = harness.log();
    auto pending = harness.start(harness.request("echo hi"), CommandHarness::asking(), log);
    ASSERT_TRUE(log.waitForStatus(CommandStatus::approval));
    // The timeout has to be sleeping on the clock before time moves, or the 29 seconds would not
    // count towards it.
    ASSERT_TRUE(harness.clock->waitForSleepers(1));
    harness.clock->advance(std::chrono::seconds(29));
    EXPECT_EQ(harness.manager->commands().front().status, CommandStatus::approval) << "not yet";
    harness.clock->advance(std::chrono::seconds(1));
    const auto result = pending.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, CommandStatus::timeout);
    EXPECT_EQ(result->exitCode, std::nullopt);
    EXPECT_TRUE(result->endedAt);
    EXPECT_FALSE(harness.approvals->isWaiting(result->id)) << "the waiting party got its denial";
    EXPECT_FALSE(harness.manager->decide(result->id, CommandHarness::scope(), true, std::nullopt)) << "too late";
}

TEST(CommandApproval, DecisionsAndWhatTheyRemember)
{
    using TrustOffer = DesktopCommand::TrustOffer;
    const CommandChoice exactRule{CommandRuleOption{CommandRuleKind::exact, {"echo", "hi"}}};
    const CommandChoice trustAsked{CommandChoice::TrustAsked{}};
    struct Case {
        const char* name;
        DesktopAgent::CommandRunPlan plan;
        bool approved;
        std::optional<CommandRemember> remember;
        // A failing hook makes decide() return false when the user asked for something to be
        // remembered, as with the rule that cannot be stored. It does not when only the trust
        // question is noted as asked: that denial is accepted although the hook fails.
        bool callbackFails;
        // What the first decide() call has to return.
        bool accepted;
        // Compared as a list, so order counts: with trust on offer, an exact rule is carried out
        // first and the trust question is noted as asked after it. Taking the trust offer records
        // that choice alone.
        std::vector<CommandChoice> remembered;
        CommandStatus status; // after the first decision, or when refused, after a plain approval
    };
    const std::vector<Case> cases = {
        {"plain approval", cardOffering(false, std::nullopt), true, std::nullopt, false, true, {}, CommandStatus::completed},
        {"plain denial", cardOffering(false, std::nullopt), false, std::nullopt, false, true, {}, CommandStatus::denied},
        {"exact rule offered", cardOffering(false, std::nullopt), true, CommandRemember::exact, false, true, {exactRule},
         CommandStatus::completed},
        {"prefix rule not offered", cardOffering(false, std::nullopt), true, CommandRemember::prefix, false, false, {},
         CommandStatus::completed},
        {"remembering with a denial", cardOffering(false, std::nullopt), false, CommandRemember::exact, false, false, {},
         CommandStatus::completed},
        {"rule that cannot be stored", cardOffering(false, std::nullopt), true, CommandRemember::exact, true, false,
         {exactRule}, CommandStatus::completed},
        {"sandbox not offered", cardOffering(false, std::nullopt), true, CommandRemember::sandboxAuto, false, false, {},
         CommandStatus::completed},
        {"sandbox offered", cardOffering(true, std::nullopt), true, CommandRemember::sandboxAuto, false, true,
         {CommandChoice{CommandChoice::SandboxAuto{}}}, CommandStatus::completed},
        {"trust offered and taken", cardOffering(false, TrustOffer::available), true, CommandRemember::trustProject, false,
         true, {CommandChoice{CommandChoice::TrustProject{}}}, CommandStatus::completed},
        {"trust disabled by the organisation", cardOffering(false, TrustOffer::adminDisabled), true,
         CommandRemember::trustProject, false, false, {}, CommandStatus::completed},
        {"no choice while trust is offered: asked once", cardOffering(false, TrustOffer::available), true, std::nullopt,
         false, true, {trustAsked}, CommandStatus::completed},
        {"a denial also counts as asked", cardOffering(false, TrustOffer::available), false, std::nullopt, true, true,
         {trustAsked}, CommandStatus::denied},
        {"rule, then trust asked", cardOffering(false, TrustOffer::available), true, CommandRemember::exact, false, true,
         {exactRule, trustAsked}, CommandStatus::completed},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        CommandHarness harness;
        RememberedChoices remembered;
        // Has to be set before the command starts and the hook can be called.
        remembered.fails = testCase.callbackFails;
        CommandHooks hooks;
        hooks.remember = remembered.callback();
        auto& log = harness.log();
        auto pending = harness.start(harness.request("echo hi"), testCase.plan, log, false, std::nullopt, hooks);
        // A decision is accepted only while the command waits, so the test must see that status
        // first.
        ASSERT_TRUE(log.waitForStatus(CommandStatus::approval));
        const std::string id = CommandHarness::idOf(log);

        EXPECT_EQ(harness.manager->decide(id, CommandHarness::scope(), testCase.approved, testCase.remember), testCase.accepted);
        // Read straight after decide() returns, with no waiting in between, so the hook has to be
        // called within decide() and not later by the running command.
        EXPECT_EQ(remembered.taken(), testCase.remembered);
        // A refused decision leaves the command waiting. It is then approved without anything to
        // remember, both to show that this still works and to let the command finish. This is why
        // refused cases expect completed, even the one that began with a denial.
        if (!testCase.accepted) {
            EXPECT_EQ(harness.manager->commands().front().status, CommandStatus::approval) << "still waiting";
            EXPECT_TRUE(harness.manager->decide(id, CommandHarness::scope(), true, std::nullopt)) << "may be decided again";
        }
        const auto result = pending.get();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, testCase.status);
    }
}

TEST(CommandApproval, OnlyAWaitingCommandOfThatChatCanBeDecided)
{
    CommandHarness harness;
    auto& log = harness.log();
    // The printed word shows that the command has started, and the long sleep keeps it running
    // until it is stopped. With exec the sleep takes the shell's place instead of becoming its
    // child.
    auto pending = harness.start(harness.request("echo started; exec sleep 600"), CommandHarness::asking(), log);
    ASSERT_TRUE(log.waitForStatus(CommandStatus::approval));
    const std::string id = CommandHarness::idOf(log);
    // The id is right but the chat is not, so knowing an id is not enough to decide a command.
    EXPECT_FALSE(harness.manager->decide(id, CommandHarness::scope("chat-2"), true, std::nullopt));
    EXPECT_FALSE(harness.manager->decide("unknown", CommandHarness::scope(), true, std::nullopt));
    ASSERT_TRUE(harness.manager->decide(id, CommandHarness::scope(), true, std::nullopt));
    // Holds from the first accepted decision on, whether or not the command has started by now.
    EXPECT_FALSE(harness.manager->decide(id, CommandHarness::scope(), false, std::nullopt)) << "decided already";
    // Once output has arrived the command is surely running, so the next refusal covers that state
    // and not just the moment after the decision.
    ASSERT_TRUE(log.waitForOutput("started"));
    EXPECT_FALSE(harness.manager->decide(id, CommandHarness::scope(), false, std::nullopt)) << "running";
    // Without the stop, the future below would wait for the sleep to end.
    ASSERT_TRUE(harness.manager->stop(id, CommandHarness::scope()));
    EXPECT_EQ(pending.get()->status, CommandStatus::cancelled);
}

TEST(CommandApproval, ADecisionStraightThroughTheApprovalCenterCounts)
{
    CommandHarness harness;
    RememberedChoices remembered;
    CommandHooks hooks;
    hooks.remember = remembered.callback();
    auto& log = harness.log();
    auto pending = harness.start(harness.request("echo hi"), cardOffering(false, std::nullopt), log, false, std::nullopt, hooks);
    ASSERT_TRUE(log.waitForStatus(CommandStatus::approval));
    const std::string id = CommandHarness::idOf(log);
    // Whether the run waits already or not, the center hands the decision over.
    harness.approvals->decide(id, {true, CommandRemember::exact});
    const auto result = pending.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, CommandStatus::completed);
    EXPECT_EQ(result->approval, DesktopCommand::Approval::user);
    // The decision bypassed the manager's decide(), so the hook's call is not tied to that
    // method's return. It is counted only after the command has finished.
    EXPECT_EQ(remembered.taken().size(), 1u) << "its remembered rule is carried out too";
}

TEST(CommandApproval, CancellingAWaitingCommandIsNotADenial)
{
    struct Case {
        const char* name;
        // Gets everything a case may need to cancel: the id for a single stop, the harness for the
        // whole account, the token for the caller's side.
        std::function<void(CommandHarness&, const std::string& id, const DesktopCore::CancellationToken& token)> cancel;
    };
    const std::vector<Case> cases = {
        {"stop", [](CommandHarness& harness, const std::string& id, const auto&) {
             EXPECT_TRUE(harness.manager->stop(id, CommandHarness::scope()));
         }},
        {"stop all of the account", [](CommandHarness& harness, const std::string&, const auto&) {
             harness.manager->stopAll(CommandHarness::scope().account);
         }},
        {"the caller's task", [](CommandHarness&, const std::string&, const auto& token) { token.cancel(); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        CommandHarness harness;
        RememberedChoices remembered;
        CommandHooks hooks;
        hooks.remember = remembered.callback();
        DesktopCore::CancellationToken token;
        auto& log = harness.log();
        // Trust is on offer here on purpose. An answer, even a denial, would be recorded as "trust
        // asked", so the empty list below proves that a cancellation is not treated as one.
        auto pending = harness.start(harness.request("echo hi"), cardOffering(false, DesktopCommand::TrustOffer::available),
                                     log, false, std::nullopt, hooks, token);
        ASSERT_TRUE(log.waitForStatus(CommandStatus::approval));
        testCase.cancel(harness, CommandHarness::idOf(log), token);
        const auto result = pending.get();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, CommandStatus::cancelled);
        EXPECT_EQ(result->output, "");
        EXPECT_TRUE(remembered.taken().empty()) << "a cancellation is no answer of the user's";
    }
}

// One command waiting for its approval, on a manual clock, with nobody waiting in the center yet.
struct WaitingCommand {
    // Declared before the approval center because the center is built from it. Sharing one clock
    // lets a single advance move both the center's expiry and the command's delivery pauses.
    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
    std::shared_ptr<DesktopAgent::ApprovalCenter> approvals = std::make_shared<DesktopAgent::ApprovalCenter>(clock);
    BackgroundTasks tasks;
    std::shared_ptr<ActiveCommand> command;

    WaitingCommand()
    {
        DesktopCommand state;
        state.id = "command-1";
        // The command has to start out waiting: a delivery goes on only while this status holds,
        // and stopWaiting() changes no other.
        state.status = CommandStatus::approval;
        command = std::make_shared<ActiveCommand>(
            state, CommandHarness::scope(), false, approvals, nullptr, [](const CommandEvent&) {}, clock, tasks);
    }
    ~WaitingCommand()
    {
        // Comes before closing the tasks, because a delivery may still be pausing on a clock that
        // nobody will advance again. Ending the wait wakes it.
        stopWaiting();
        tasks.close();
    }
    WaitingCommand(const WaitingCommand&) = delete;
    WaitingCommand& operator=(const WaitingCommand&) = delete;

    // As the manager ends the wait: the status first, then the pausing delivery is woken.
    void stopWaiting(bool wake = true)
    {
        {
            // The lock is held for the status change alone and released before the cancel, so that
            // a woken delivery can take it and read the new status.
            const std::lock_guard guard(command->lock);
            // A status set by something else, such as a cancellation, is left as it is. Queued
            // serves here as a status that is no longer approval.
            if (command->state.status == CommandStatus::approval) command->state.status = CommandStatus::queued;
        }
        // Without the wake, a pausing delivery sleeps on and notices the change only at its next
        // attempt, after the clock has moved.
        if (wake) command->approvalOver.cancel();
    }
    // Runs the delivery on a thread of its own, since it blocks while it pauses between attempts.
    // The future comes from std::async, so its destructor waits until the delivery has returned.
    std::future<void> deliver(DesktopAgent::ApprovalCenter::Decision decision)
    {
        return std::async(std::launch::async, [this, decision] { command->deliverDecision(decision, {}); });
    }
};

TEST(CommandApproval, ADecisionIsHandedOverUntilTakenOrTheCommandNoLongerWaits)
{
    const DesktopAgent::ApprovalCenter::Decision approval{true, std::nullopt};
    {
        SCOPED_TRACE("a waiting party takes it at once");
        WaitingCommand waiting;
        // Fulfilled from inside wait(), so the delivery below starts only when a party is in place
        // to take the decision.
        std::promise<void> inPlace;
        auto taken = std::async(std::launch::async,
                                [&] { return waiting.approvals->wait("command-1", {}, [&] { inPlace.set_value(); }); });
        inPlace.get_future().wait();
        waiting.command->deliverDecision(approval, {});
        EXPECT_EQ(taken.get(), approval);
        EXPECT_EQ(waiting.clock->sleeperCount(), 0u) << "no attempt after the first";
    }
    {
        SCOPED_TRACE("a wait that begins after the center forgot the early decision");
        WaitingCommand waiting;
        auto delivering = waiting.deliver(approval);
        ASSERT_TRUE(waiting.clock->waitForSleepers(1)) << "kept as early, and tried again later";
        // One second past the lifetime, the center has dropped the decision it kept. The same
        // advance ends the delivery's pause, so it hands the decision over again and sleeps anew,
        // which the next line waits for.
        waiting.clock->advance(DesktopAgent::ApprovalCenter::earlyDecisionLifetime + std::chrono::seconds(1));
        ASSERT_TRUE(waiting.clock->waitForSleepers(1)) << "handed over once more";
        // Called on the test's own thread: the second handover is already there to be taken, so
        // this does not block.
        EXPECT_EQ(waiting.approvals->wait("command-1", {}), approval);
        // Only the status changes here. The delivery stays asleep, so its end has to come from the
        // next attempt and not from being woken.
        waiting.stopWaiting(false);
        waiting.clock->advance(ActiveCommand::deliveryPause);
        // The 20 seconds are real time and only bound a hang; the manual clock has no part in
        // them.
        EXPECT_EQ(delivering.wait_for(std::chrono::seconds(20)), std::future_status::ready)
            << "the next attempt sees that the command no longer waits";
    }
    {
        SCOPED_TRACE("nobody ever takes it");
        WaitingCommand waiting;
        auto delivering = waiting.deliver(approval);
        // Every attempt is followed by a pause, the last one included, so as many advances are
        // needed as there are attempts: with 3 attempts, 3 pauses have to pass before the delivery
        // returns.
        for (int attempt = 1; attempt <= ActiveCommand::deliveryAttempts; ++attempt) {
            // Has to come before each advance, because time that passes before the delivery sleeps
            // does not shorten its pause.
            ASSERT_TRUE(waiting.clock->waitForSleepers(1)) << "attempt " << attempt;
            waiting.clock->advance(ActiveCommand::deliveryPause);
        }
        EXPECT_EQ(delivering.wait_for(std::chrono::seconds(20)), std::future_status::ready)
            << "gives up after the last attempt's pause";
    }
}

TEST(CommandApproval, ACancelledCommandGetsItsDenialFromATaskOfItsOwn)
{
    WaitingCommand waiting;
    // Cancelled on another thread, so that the test can notice if the call blocks while no party
    // is waiting.
    auto cancelling = std::async(std::launch::async, [&] { waiting.command->cancel(); });
    EXPECT_EQ(cancelling.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "stopping does not wait for a party to take the denial";
    ASSERT_TRUE(waiting.clock->waitForSleepers(1)) << "the delivery tries again";
    // Nobody decided anything; the denial comes from cancel() itself, with nothing to remember. It
    // was handed over before this wait began and is picked up here.
    EXPECT_EQ(waiting.approvals->wait("command-1", {}), (DesktopAgent::ApprovalCenter::Decision{false, std::nullopt}));
    {
        // The delivery task may still be running, so the fields are read under the command's lock.
        const std::lock_guard guard(waiting.command->lock);
        EXPECT_TRUE(waiting.command->cancelled);
        EXPECT_TRUE(waiting.command->decided);
    }
}

} // namespace
} // namespace ToolsCommands
