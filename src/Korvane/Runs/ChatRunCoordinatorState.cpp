// The run coordinator's state the views read that its helpers keep.

#include "Korvane/Runs/ChatRunCoordinator.h"

#include "Korvane/Runs/RunDecisions.h"
#include "Korvane/Runs/RunRecovery.h"
#include "Korvane/Runs/WorkflowRuns.h"

namespace Korvane {

// Gives the views read access to state owned by three helpers: the decisions, the recovery and the
// workflow runs. Each accessor forwards to its helper and returns a const reference, so nothing is
// stored here. The helper pointers are followed without a check and must be set before a view
// asks.
const std::set<std::string>& ChatRunCoordinator::managedCommands() const
{
    return decisions_->managedCommands();
}

const std::map<std::string, std::vector<DesktopAgent::UncertainToolCall>>& ChatRunCoordinator::uncertain() const
{
    return recovery_->uncertain();
}

const std::map<std::string, ChatRunCoordinator::StepLimitPause>& ChatRunCoordinator::recursionApprovals() const
{
    return decisions_->recursionApprovals();
}

const std::map<std::string, ChatRunCoordinator::Job>& ChatRunCoordinator::pendingJobs() const
{
    return decisions_->pendingJobs();
}

const std::map<std::string, ChatRunCoordinator::WorkflowContext>& ChatRunCoordinator::workflowChats() const
{
    return workflows_->workflowChats();
}

} // namespace Korvane
