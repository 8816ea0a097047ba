#include "Korvane/Chat/WorkLog.h"

namespace Korvane {

std::vector<DesktopAgent::AgentTimelineStep> WorkLog::notes(const std::vector<DesktopAgent::AgentTimelineStep>& steps)
{
    std::vector<DesktopAgent::AgentTimelineStep> found;
    for (const auto& step : steps)
        if (step.kind == DesktopAgent::AgentTimelineStep::Kind::note) found.push_back(step);
    return found;
}

std::vector<WorkLog::Row> WorkLog::rows(const std::vector<DesktopAgent::AgentTimelineStep>& notes, bool running)
{
    std::vector<Row> rows;
    for (std::size_t i = 0; i < notes.size(); ++i)
        rows.push_back({notes[i].id, notes[i].label, running && i + 1 == notes.size()});
    return rows;
}

std::string WorkLog::title(std::size_t count,
                           const std::function<std::string(std::string_view, const std::map<std::string, std::string, std::less<>>&)>& text)
{
    if (count == 1) return text("MESSAGE.WORK_LOG_ONE", {});
    return text("MESSAGE.WORK_LOG", {{"count", std::to_string(count)}});
}

} // namespace Korvane
