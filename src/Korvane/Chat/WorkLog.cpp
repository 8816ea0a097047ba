// The compact log of a turn's notes.

#include "Korvane/Chat/WorkLog.h"

#include <algorithm>

namespace Korvane {

std::vector<DesktopAgent::AgentTimelineStep> WorkLog::notes(const std::vector<DesktopAgent::AgentTimelineStep>& steps)
{
    using Step = DesktopAgent::AgentTimelineStep;
    std::vector<Step> found;
    for (auto step = steps.begin(); step != steps.end(); ++step) {
        if (step->kind != Step::Kind::note) continue;
        auto note = *step;
        // The tool calls the note announced follow it, up to the next note.
        const auto next = std::find_if(std::next(step), steps.end(), [](const Step& s) { return s.kind == Step::Kind::note; });
        if (std::any_of(std::next(step), next, [](const Step& s) { return s.kind == Step::Kind::tool && s.status == Step::Status::error; }))
            note.status = Step::Status::error;
        found.push_back(std::move(note));
    }
    return found;
}

std::vector<WorkLog::Row> WorkLog::rows(const std::vector<DesktopAgent::AgentTimelineStep>& notes, bool running)
{
    std::vector<Row> rows;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const bool failed = notes[i].status == DesktopAgent::AgentTimelineStep::Status::error;
        rows.push_back({notes[i].id, notes[i].label, running && i + 1 == notes.size() && !failed, failed});
    }
    return rows;
}

std::string WorkLog::title(std::size_t count,
                           const std::function<std::string(std::string_view, const std::map<std::string, std::string, std::less<>>&)>& text)
{
    // The count goes along so the catalogue picks the language's form ("1 stap", "21 шаг").
    return text("MESSAGE.WORK_LOG", {{"count", std::to_string(count)}});
}

} // namespace Korvane
