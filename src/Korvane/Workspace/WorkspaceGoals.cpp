// How a workspace reads, pauses, resumes and clears its chats' goals, tells a goal reached and
// carries an approved plan out.

#include "Korvane/Workspace/WorkspaceModel.h"

#include <QPointer>
#include <QTimer>

#include "DesktopAgent/Goals/ChatGoals.h"
#include "DesktopAgent/Goals/PlanProposal.h"
#include "DesktopAgent/Run/ChatScope.h"

namespace Korvane {

using DesktopAgent::DesktopGoal;

namespace {

// Keeps a chat's goal in a memory cache in front of the local store, which is reached through a
// weak pointer and read or written under an account, environment and chat scope. Changes to the
// cache are followed by goalChanged, so a listener that calls goal() gets the new state. Pausing a
// goal can also stop its run, and an approved plan is submitted as a new prompt.
DesktopAgent::ChatScope scopeOf(const WorkspaceModel& workspace, const std::string& chatId)
{
    const auto& context = workspace.context();
    return {{context.uid, context.tenant.tenant, "production"}, chatId};
}

} // namespace

// Only a goal that was found is cached; for a chat without one the store is asked at each call.
// The first load emits goalChanged too.
std::optional<DesktopGoal> WorkspaceModel::goal(const std::string& chatId)
{
    if (const auto found = goals_.find(chatId); found != goals_.end()) return found->second;
    const auto store = environment_.chats.runtime.lock();
    if (!store) return std::nullopt;
    auto loaded = DesktopAgent::ChatGoals::loadGoal(*store, scopeOf(*this, chatId));
    if (!loaded || !*loaded) return std::nullopt;
    goals_.insert_or_assign(chatId, **loaded);
    Q_EMIT goalChanged(QString::fromStdString(chatId));
    return **loaded;
}

void WorkspaceModel::updateGoal(DesktopGoal goal)
{
    const auto chatId = goal.chatId;
    const auto previous = goals_.find(chatId);
    // Must be read before the new goal is put in, which would overwrite the old status. Active to
    // achieved notifies, achieved to achieved does not, and an achieved goal for a chat not yet
    // cached does.
    const bool wasAchieved = previous != goals_.end() && previous->second.status == DesktopGoal::Status::achieved;
    const bool achieved = goal.status == DesktopGoal::Status::achieved;
    goals_.insert_or_assign(chatId, std::move(goal));
    Q_EMIT goalChanged(QString::fromStdString(chatId));
    if (achieved && !wasAchieved && environment_.goalReached) environment_.goalReached(chatId, chatTitle(chatId));
}

void WorkspaceModel::setGoalPaused(bool paused, const std::string& chatId)
{
    if (const auto store = environment_.chats.runtime.lock()) {
        const auto updated = DesktopAgent::ChatGoals::setGoalStatus(
            *store, scopeOf(*this, chatId), paused ? DesktopGoal::Status::paused : DesktopGoal::Status::active);
        // The outer test is for a failed update, the inner for no goal; either leaves the cache as
        // it was and sends no signal, while a busy run is still stopped on pause.
        if (updated && *updated) {
            goals_.insert_or_assign(chatId, **updated);
            Q_EMIT goalChanged(QString::fromStdString(chatId));
        }
    }
    if (paused && runs() && runs()->isBusy(chatId)) runs()->stopFor(chatId, "goal_paused");
}

void WorkspaceModel::clearGoal(const std::string& chatId)
{
    if (const auto store = environment_.chats.runtime.lock())
        (void)DesktopAgent::ChatGoals::deleteGoal(*store, scopeOf(*this, chatId));
    goals_.erase(chatId);
    Q_EMIT goalChanged(QString::fromStdString(chatId));
    if (runs()) runs()->setNotice(text("DESKTOP_PLAN_GOAL.GOAL_CLEARED"));
}

void WorkspaceModel::executePlan(const DesktopAgent::AgentPlan& plan, const std::string& chatId)
{
    if (runs()) runs()->leavePlanMode(chatId);
    auto prompt = text("DESKTOP_PLAN_GOAL.EXECUTE_PROMPT") + "\n\n" +
                  DesktopAgent::PlanProposal::markdown(environment_.language, plan);
    // Submits from the event loop, after the caller has returned, so the prompt, chat id and steps
    // are copied rather than referred to.
    QTimer::singleShot(
        0, this, [workspace = QPointer<WorkspaceModel>(this), prompt = std::move(prompt), chatId, steps = plan.steps] {
            if (workspace) (void)workspace->submit(prompt, chatId, steps);
        });
}

} // namespace Korvane
