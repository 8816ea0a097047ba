// What the chat's goal row and its editor sheet ask of the workspace, and how they word its texts through it.

#pragma once

#include "DesktopAgent/Goals/DesktopGoal.h"

#include <QString>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// What the goal row and its editor ask of the workspace for one chat.
struct GoalActions {
    std::function<std::optional<DesktopAgent::DesktopGoal>()> goal;
    std::function<void(bool paused)> setPaused;
    std::function<void()> clear;
    // The store's save: cleaned and checked there; the error is the user's text.
    std::function<std::expected<DesktopAgent::DesktopGoal, std::string>(
        const std::string& text, std::vector<DesktopAgent::DesktopGoalCriterion>, std::optional<DesktopAgent::DesktopGoal::Status>)>
        save;
    std::function<void(const DesktopAgent::DesktopGoal&)> updated;
    std::function<std::string(std::string_view)> text;
};

// A key in the words of the workspace, the key itself when it has none.
inline QString say(const GoalActions& actions, std::string_view key)
{
    return QString::fromStdString(actions.text ? actions.text(key) : std::string(key));
}

} // namespace Korvane
