// How a run's command events and step-limit pauses are kept and decided.

#include "Korvane/Runs/RunDecisions.h"

#include <utility>

namespace Korvane {

// Keeps, by chat, the command list built from a run's events, and the step-limit pauses with the
// jobs they hold up. The first event of a chat creates its list. pause stores the pause and its
// job under the same chat id; approve or decline then takes both out and returns what the caller
// needs to continue or to close the turn.
ChatCommandList::Applied RunDecisions::apply(const DesktopAgent::CommandEvent& event, const std::string& chatId)
{
    return commands_[chatId].apply(event);
}

const ChatCommandList* RunDecisions::commands(const std::string& chatId) const
{
    // Looked up with find, so asking about an unknown chat does not create an empty list.
    const auto found = commands_.find(chatId);
    return found == commands_.end() ? nullptr : &found->second;
}

void RunDecisions::deliver(const decltype(Environment::decideCommand)& decideCommand,
                           const decltype(Environment::decideApproval)& decideApproval,
                           const DesktopAgent::DesktopCommand& command, bool approved,
                           std::optional<DesktopAgent::CommandRemember> remember)
{
    // decideCommand gets the whole command first; if it is unset or returns false, decideApproval
    // gets the id.
    if (decideCommand && decideCommand(command, approved, remember)) return;
    if (decideApproval) decideApproval(command.id, approved, remember);
}

void RunDecisions::pause(const std::string& chatId, StepLimitPause pause, Job job)
{
    // A new pause replaces an earlier one of the same chat, together with its job.
    recursionApprovals_.insert_or_assign(chatId, std::move(pause));
    pendingJobs_.insert_or_assign(chatId, std::move(job));
}

const RunDecisions::StepLimitPause* RunDecisions::stepLimitPause(const std::string& chatId) const
{
    const auto found = recursionApprovals_.find(chatId);
    return found == recursionApprovals_.end() ? nullptr : &found->second;
}

RunDecisions::Answer RunDecisions::approve(const std::string& chatId)
{
    // Extracting removes the pause, so a second answer to it finds nothing and returns an empty
    // Answer.
    const auto pause = recursionApprovals_.extract(chatId);
    if (pause.empty()) return {};
    auto pending = pendingJobs_.extract(chatId);
    // A pause without a job is still used up, but there is nothing to continue.
    if (pending.empty()) return {true};
    Job job = std::move(pending.mapped());
    const auto& approval = pause.mapped().approval;
    // A continuation has no prompt of its own; the turn keeps its submission.
    job.prompt.clear();
    job.resume = true;
    job.recover = false;
    job.threadId = pause.mapped().metadata.threadId;
    job.checkpointId = approval.checkpointId;
    job.recursionLimit = approval.additionalSteps;
    // The count grows with each approval: a pause carrying 1 gives a job carrying 2.
    job.recursionApprovalCount = approval.approvalCount + 1;
    return {true, std::move(job)};
}

RunDecisions::Answer RunDecisions::decline(const std::string& chatId)
{
    auto pause = recursionApprovals_.extract(chatId);
    if (pause.empty()) return {};
    auto pending = pendingJobs_.extract(chatId);
    if (pending.empty()) return {true};
    auto metadata = pause.mapped().metadata;
    // Changes a copy of the pause's metadata, which is returned beside the job for the caller to
    // use.
    metadata.status = "gestopt";
    Job job = std::move(pending.mapped());
    job.messageId = pause.mapped().message;
    return {true, std::move(job), std::move(metadata)};
}

} // namespace Korvane
