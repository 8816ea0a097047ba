// The compact log of a turn's notes.

#pragma once

#include "DesktopAgent/Run/RunRecords.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// The compact log of a turn's notes: every note while the turn runs, the last one in progress;
// folded under a count once the turn has ended.
struct WorkLog {
    struct Row {
        std::string id;
        std::string label;
        // "ellipsis.circle" for the note in progress, else "checkmark.circle".
        bool inProgress = false;
        friend bool operator==(const Row&, const Row&) = default;
    };

    // The turn's steps of kind note, in their order.
    static std::vector<DesktopAgent::AgentTimelineStep> notes(const std::vector<DesktopAgent::AgentTimelineStep>& steps);
    static std::vector<Row> rows(const std::vector<DesktopAgent::AgentTimelineStep>& notes, bool running);
    // The folded title of a finished turn.
    static std::string title(std::size_t count,
                             const std::function<std::string(std::string_view, const std::map<std::string, std::string, std::less<>>&)>& text);
};

} // namespace Korvane
