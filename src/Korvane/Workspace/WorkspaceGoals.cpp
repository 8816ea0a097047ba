// How a window's chat goals are read, paused, resumed, cleared and reported reached.

#include "Korvane/Workspace/WorkspaceGoals.h"

#include "Korvane/Workspace/WorkspaceModel.h"

#include <QPointer>
#include <QTimer>

#include "DesktopAgent/Goals/ChatGoals.h"
#include "DesktopAgent/Goals/PlanProposal.h"
#include "DesktopAgent/Run/ChatScope.h"

namespace Korvane {

using DesktopAgent::DesktopGoal;

namespace {

DesktopAgent::ChatScope scopeOf(const WorkspaceModel& workspace, const std::string& chatId)
{
    const auto& context = workspace.context();
    return {{context.uid, context.tenant.tenant, "production"}, chatId};
}

} // namespace

WorkspaceGoals::WorkspaceGoals(WorkspaceModel& workspace, Environment environment, QObject* parent)
    : QObject(parent), workspace_(workspace), environment_(std::move(environment))
{
}

std::optional<DesktopGoal> WorkspaceGoals::goal(const std::string& chatId)
{
    if (const auto found = goals_.find(chatId); found != goals_.end()) return found->second;
    const auto local = store();
    if (!local) return std::nullopt;
    auto loaded = DesktopAgent::ChatGoals::loadGoal(*local, scopeOf(workspace_, chatId));
    if (!loaded || !*loaded) return std::nullopt;
    goals_.insert_or_assign(chatId, **loaded);
    Q_EMIT goalChanged(QString::fromStdString(chatId));
    return **loaded;
}

void WorkspaceGoals::updateGoal(DesktopGoal goal)
{
    const auto chatId = goal.chatId;
    const auto previous = goals_.find(chatId);
    const bool wasAchieved = previous != goals_.end() && previous->second.status == DesktopGoal::Status::achieved;
    const bool achieved = goal.status == DesktopGoal::Status::achieved;
    goals_.insert_or_assign(chatId, std::move(goal));
    Q_EMIT goalChanged(QString::fromStdString(chatId));
    if (achieved && !wasAchieved && environment_.goalReached) environment_.goalReached(chatId, workspace_.chatTitle(chatId));
}

void WorkspaceGoals::setGoalPaused(bool paused, const std::string& chatId)
{
    if (const auto local = store()) {
        const auto updated = DesktopAgent::ChatGoals::setGoalStatus(
            *local, scopeOf(workspace_, chatId), paused ? DesktopGoal::Status::paused : DesktopGoal::Status::active);
        if (updated && *updated) {
            goals_.insert_or_assign(chatId, **updated);
            Q_EMIT goalChanged(QString::fromStdString(chatId));
        }
    }
    if (paused && workspace_.runs() && workspace_.runs()->isBusy(chatId)) workspace_.runs()->stopFor(chatId, "goal_paused");
}

void WorkspaceGoals::clearGoal(const std::string& chatId)
{
    if (const auto local = store()) (void)DesktopAgent::ChatGoals::deleteGoal(*local, scopeOf(workspace_, chatId));
    goals_.erase(chatId);
    Q_EMIT goalChanged(QString::fromStdString(chatId));
    if (environment_.text) workspace_.setNotice(environment_.text("DESKTOP_PLAN_GOAL.GOAL_CLEARED"));
}

void WorkspaceGoals::executePlan(const DesktopAgent::AgentPlan& plan, const std::string& chatId)
{
    if (environment_.leavePlanMode) environment_.leavePlanMode(chatId);
    auto prompt = (environment_.text ? environment_.text("DESKTOP_PLAN_GOAL.EXECUTE_PROMPT") : std::string()) + "\n\n" +
                  DesktopAgent::PlanProposal::markdown(environment_.language, plan);
    QTimer::singleShot(0, this, [workspace = QPointer<WorkspaceModel>(&workspace_), prompt = std::move(prompt), chatId,
                                 steps = plan.steps] {
        if (workspace) (void)workspace->submit(prompt, chatId, steps);
    });
}

bool WorkspaceGoals::isPaused(const std::string& chatId) const
{
    const auto found = goals_.find(chatId);
    return found != goals_.end() && found->second.status == DesktopGoal::Status::paused;
}

} // namespace Korvane
