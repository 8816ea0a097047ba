// The compact log of a turn's notes.

#include "Korvane/Chat/WorkLog.h"

#include <algorithm>
#include <iterator>

namespace Korvane {

std::vector<DesktopAgent::AgentTimelineStep> WorkLog::notes(const std::vector<DesktopAgent::AgentTimelineStep>& steps)
{
    std::vector<DesktopAgent::AgentTimelineStep> found;
    std::ranges::copy_if(steps, std::back_inserter(found), [](const auto& step) { return step.kind == DesktopAgent::AgentTimelineStep::Kind::note; });
    return found;
}

std::vector<WorkLog::Row> WorkLog::rows(const std::vector<DesktopAgent::AgentTimelineStep>& notes, bool running)
{
    std::vector<Row> rows;
    for (std::size_t i = 0; i < notes.size(); ++i) rows.push_back({notes[i].id, notes[i].label, running && i + 1 == notes.size()});
    return rows;
}

std::string WorkLog::title(std::size_t count,
                           const std::function<std::string(std::string_view, const std::map<std::string, std::string, std::less<>>&)>& text)
{
    // The count goes along so the catalogue picks the language's form ("1 stap", "21 шаг").
    return text("MESSAGE.WORK_LOG", {{"count", std::to_string(count)}});
}

} // namespace Korvane
