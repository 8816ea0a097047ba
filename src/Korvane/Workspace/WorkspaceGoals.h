// The goals of a window's chats and the notification when one is reached.

#pragma once

#include "DesktopAgent/Goals/DesktopGoal.h"
#include "DesktopAgent/Run/RunRecords.h"
#include "DesktopAgent/Store/RuntimeStore.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

class WorkspaceModel;

// The goals of a window's chats: a cache of what the local store holds, the user's pause, resume
// and clear, and the goal-reached notification when a run reports a goal achieved. Main thread.
class WorkspaceGoals : public QObject {
    Q_OBJECT

public:
    struct Environment {
        // The agent's local store; every operation keeps to the cache once it is gone.
        std::weak_ptr<DesktopAgent::RuntimeStore> store;
        // Tells the desktop that the chat's goal was reached (the chat's title when listed).
        std::function<void(const std::string& chatId, const std::optional<std::string>& title)> goalReached;
        std::function<std::string(std::string_view key)> text;
        // The interface language the plan's headings are written in.
        std::string language = "nl";
        // Takes the chat out of plan mode; none: nothing to leave.
        std::function<void(const std::string& chatId)> leavePlanMode;
    };

    WorkspaceGoals(WorkspaceModel& workspace, Environment environment, QObject* parent = nullptr);

    // From the cache, else from the store (a failed read: none).
    std::optional<DesktopAgent::DesktopGoal> goal(const std::string& chatId);
    // A run's or the editor's goal; the step into achieved is told once.
    void updateGoal(DesktopAgent::DesktopGoal goal);
    // Pausing stops the chat's run when it is busy; resuming starts nothing.
    void setGoalPaused(bool paused, const std::string& chatId);
    void clearGoal(const std::string& chatId);
    // Carries an approved plan out: the chat leaves plan mode, and a run starts on the next turn
    // with the plan as its prompt and its steps as the first to-dos (a busy chat: nothing happens).
    void executePlan(const DesktopAgent::AgentPlan& plan, const std::string& chatId);
    // Whether the cached goal of the chat is paused (memory only).
    bool isPaused(const std::string& chatId) const;

Q_SIGNALS:
    void goalChanged(const QString& chatId);

private:
    std::shared_ptr<DesktopAgent::RuntimeStore> store() const { return environment_.store.lock(); }

    WorkspaceModel& workspace_;
    Environment environment_;
    std::map<std::string, DesktopAgent::DesktopGoal, std::less<>> goals_;
};

} // namespace Korvane
