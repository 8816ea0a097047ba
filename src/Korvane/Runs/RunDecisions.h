// The user's decisions a run waits for.

#pragma once

#include "Korvane/ChatData/ChatCommandList.h"
#include "Korvane/Runs/ChatRunCoordinator.h"

#include "DesktopAgent/Commands/CommandSettings.h"
#include "DesktopAgent/Commands/DesktopCommand.h"

#include "DesktopCore/AnyValue.h"

#include <map>
#include <optional>
#include <set>
#include <string>

namespace Korvane {

// The user's decisions a run waits for: each chat's commands as their events arrive, and a run
// paused at its step limit with the job that goes on from there. A command the runtime's command
// service manages follows the service's events only; the agent stream's are ignored for it.
// Main thread only.
class RunDecisions {
public:
    using Environment = ChatRunCoordinator::Environment;
    using Job = ChatRunCoordinator::Job;
    using StepLimitPause = ChatRunCoordinator::StepLimitPause;

    // The command service reported the command: from now on its events are the service's only.
    void manageCommand(const std::string& id) { managedCommands_.insert(id); }
    const std::set<std::string>& managedCommands() const { return managedCommands_; }
    ChatCommandList::Applied apply(const DesktopAgent::CommandEvent& event, const std::string& chatId);
    const ChatCommandList* commands(const std::string& chatId) const;
    // Blocking: the command manager takes the decision when it holds the command, else the
    // approval centre does.
    static void deliver(const decltype(Environment::decideCommand)& decideCommand,
                        const decltype(Environment::decideApproval)& decideApproval,
                        const DesktopAgent::DesktopCommand& command, bool approved,
                        std::optional<DesktopAgent::CommandRemember> remember);

    void pause(const std::string& chatId, StepLimitPause pause, Job job);
    const StepLimitPause* stepLimitPause(const std::string& chatId) const;
    const std::map<std::string, StepLimitPause>& recursionApprovals() const { return recursionApprovals_; }
    const std::map<std::string, Job>& pendingJobs() const { return pendingJobs_; }

    // The answer to a pause, which is closed by it.
    struct Answer {
        // There was a pause to answer.
        bool paused = false;
        // The continuation (approved), or the paused turn (declined); none without a paused job.
        std::optional<Job> job{};
        // Declined: the pause's checkpoint, marked stopped.
        std::optional<DesktopAgent::CheckpointMetadata> stopped{};
    };
    // Goes on from the pause's checkpoint with the steps the approval adds.
    Answer approve(const std::string& chatId);
    // Ends the pause; the paused turn and its checkpoint marked stopped, for the message to end with.
    Answer decline(const std::string& chatId);

private:
    std::map<std::string, ChatCommandList> commands_;
    std::set<std::string> managedCommands_;
    // A chat's pending step-limit decision: the paused run's message, approval and checkpoint, and
    // the job that goes on from there.
    std::map<std::string, StepLimitPause> recursionApprovals_;
    std::map<std::string, Job> pendingJobs_;
};

} // namespace Korvane
