/*
 * Exercises how decisions about a run are kept per chat and handed on. Command events are folded
 * into a list per chat, and a decision on a command goes to the manager first, then to the
 * approval centre if the manager does not take it. A run that reached its step limit waits as a
 * pause until it is approved, which gives a job that resumes, or declined, which gives a job that
 * does not resume plus a stopped checkpoint. Either answer uses up the pause.
 */
#include "Korvane/Runs/RunDecisions.h"

#include "DesktopCore/JSONValue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Korvane {
namespace {

using DesktopAgent::CommandEvent;
using DesktopAgent::CommandStatus;
using DesktopAgent::DesktopCommand;
using DesktopCore::AnyValue;

// Sets only the id, the chat and the status; the other fields keep their defaults, as these tests
// do not look at them.
DesktopCommand command(std::string id, std::string chatId, CommandStatus status)
{
    DesktopCommand made;
    made.id = std::move(id);
    made.chatId = std::move(chatId);
    made.status = status;
    return made;
}

TEST(RunDecisions, EachChatKeepsItsCommandsAndTheServicesCommandsAreKnown)
{
    RunDecisions decisions;
    // apply both stores the command and reports on the event: waiting is true while the status is
    // approval and false once the same id comes by as running.
    EXPECT_TRUE(decisions.apply(CommandEvent::state(command("a", "c1", CommandStatus::approval)), "c1").waiting);
    EXPECT_FALSE(decisions.managedCommands().contains("a"));
    // Being in a chat's list does not make a command managed. The id is registered apart from the
    // events, and that may happen after the first one.
    decisions.manageCommand("a");
    EXPECT_TRUE(decisions.managedCommands().contains("a"));
    const auto managed = decisions.apply(CommandEvent::state(command("a", "c1", CommandStatus::running)), "c1");
    EXPECT_TRUE(managed.stateEvent);
    EXPECT_FALSE(managed.waiting);
    ASSERT_NE(decisions.commands("c1"), nullptr);
    // The second event has the same id, so it updates the entry already there: one command, now
    // running, and not two.
    ASSERT_EQ(decisions.commands("c1")->commands().size(), 1u);
    EXPECT_EQ(decisions.commands("c1")->commands().front().status, CommandStatus::running);
    EXPECT_FALSE(decisions.commands("c1")->awaitsApproval("a"));
    // A chat without events has no list at all, so a caller has to check for null before reading
    // it.
    EXPECT_EQ(decisions.commands("c2"), nullptr);
}

TEST(RunDecisions, TheCommandManagerTakesADecisionBeforeTheApprovalCentre)
{
    const struct {
        const char* what;
        bool managerPresent;
        bool managerHoldsIt;
        std::vector<std::string> expected;
    } cases[] = {
        {"the manager holds the command", true, true, {"manager"}},
        {"the manager does not hold it", true, false, {"manager", "centre"}},
        {"no manager", false, false, {"centre"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> asked;
        // Stays default-constructed in the "no manager" row; deliver must then go straight to the
        // centre without calling it.
        decltype(RunDecisions::Environment::decideCommand) manager;
        if (c.managerPresent)
            manager = [&](const DesktopCommand&, bool, std::optional<DesktopAgent::CommandRemember>) {
                asked.push_back("manager");
                // The return value picks the route: true ends the delivery here, false passes the
                // same decision on, which gives "manager" and then "centre".
                return c.managerHoldsIt;
            };
        const decltype(RunDecisions::Environment::decideApproval) centre =
            [&](const std::string& id, bool approved, std::optional<DesktopAgent::CommandRemember>) {
                EXPECT_EQ(id, "a") << c.what;
                EXPECT_TRUE(approved) << c.what;
                asked.push_back("centre");
            };
        RunDecisions::deliver(manager, centre, command("a", "c1", CommandStatus::approval), true, std::nullopt);
        EXPECT_EQ(asked, c.expected) << c.what;
    }
}


// Holds one pause for c1: 25 steps done, 40 as the next limit and 2 approvals so far. The job is
// the one that ran into the limit, with its prompt and flags still set, so the tests can see which
// of them a continuation resets.
RunDecisions pausedDecisions()
{
    RunDecisions::Job job;
    job.chatId = "c1";
    job.messageId = "m1";
    job.prompt = "Vraag";
    job.submission.text = "Vraag";
    job.recursionApprovalCount = 2;
    // The paused turn was itself a recovery: going on from the pause is not one.
    job.recover = true;
    job.acceptUncertain = {"call-1"};
    DesktopAgent::CheckpointMetadata metadata;
    metadata.threadId = "t1";
    metadata.outputCheckpointId = "cp9";
    metadata.status = "wacht";
    RunDecisions decisions;
    decisions.pause("c1", {"m1", DesktopAgent::RecursionApproval{"cp9", 25, 40, 2}, metadata}, job);
    return decisions;
}

TEST(RunDecisions, AnApprovedStepLimitGoesOnFromThePausesCheckpointWithMoreSteps)
{
    auto decisions = pausedDecisions();
    ASSERT_NE(decisions.stepLimitPause("c1"), nullptr);
    EXPECT_EQ(decisions.stepLimitPause("c1")->approval.completedSteps, 25);

    // The original job had no thread or checkpoint, so t1 and cp9 can only come from the pause.
    // Its limit of 40 is taken over as it is, and its count of 2 becomes 3.
    const auto answer = decisions.approve("c1");
    EXPECT_TRUE(answer.paused);
    ASSERT_TRUE(answer.job);
    const auto& job = *answer.job;
    EXPECT_EQ(job.messageId, "m1");
    EXPECT_TRUE(job.resume);
    EXPECT_FALSE(job.recover) << "a continuation never replays a recovery";
    EXPECT_EQ(job.threadId, "t1");
    EXPECT_EQ(job.checkpointId, "cp9");
    EXPECT_EQ(job.recursionLimit, 40);
    EXPECT_EQ(job.recursionApprovalCount, 3) << "the approvals count on from the pause's";
    EXPECT_EQ(job.prompt, "") << "a continuation sends no prompt of its own";
    EXPECT_EQ(job.submission.text, "Vraag") << "the turn keeps its submission";

    EXPECT_EQ(decisions.stepLimitPause("c1"), nullptr);
    EXPECT_FALSE(decisions.approve("c1").paused) << "a pause is answered once";
    EXPECT_FALSE(decisions.decline("c1").paused);
}

TEST(RunDecisions, ADeclinedStepLimitEndsThePausedMessageStopped)
{
    auto decisions = pausedDecisions();
    const auto answer = decisions.decline("c1");
    EXPECT_TRUE(answer.paused);
    ASSERT_TRUE(answer.job);
    EXPECT_EQ(answer.job->messageId, "m1");
    // Nothing goes on after a decline: the job still names the message, but resume stays false.
    EXPECT_FALSE(answer.job->resume);
    // The checkpoint handed back keeps thread t1 of the paused run; its status goes from "wacht"
    // to "gestopt".
    ASSERT_TRUE(answer.stopped);
    EXPECT_EQ(answer.stopped->status, "gestopt") << "the checkpoint says the run stopped";
    EXPECT_EQ(answer.stopped->threadId, "t1");

    EXPECT_EQ(decisions.stepLimitPause("c1"), nullptr);
    EXPECT_FALSE(decisions.approve("c1").paused);
}

} // namespace
} // namespace Korvane
