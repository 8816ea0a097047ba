// What a proposed plan's card and its editor sheet ask of the workspace, and how they word its texts through it.

#pragma once

#include "DesktopAgent/Run/RunRecords.h"

#include <QString>

#include <functional>
#include <string>
#include <string_view>

namespace Korvane {

// What a plan card asks of the workspace: run the plan (leaving plan mode) or keep discussing it.
struct PlanActions {
    std::function<void(const DesktopAgent::AgentPlan&)> execute;
    std::function<void()> discuss;
    std::function<std::string(std::string_view)> text;
};

// A key in the words of the workspace, the key itself when it has none.
inline QString say(const PlanActions& actions, std::string_view key)
{
    return QString::fromStdString(actions.text ? actions.text(key) : std::string(key));
}

} // namespace Korvane
