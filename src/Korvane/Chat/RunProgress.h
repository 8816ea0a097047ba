// What the run progress line shows at one tick.

#pragma once

#include "DesktopAgent/Run/LiveTurn.h"
#include "Korvane/Runs/LiveRunStatus.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Korvane {

// What the run progress line shows at one tick: the status, the whole seconds since the run began
// and whether the run has been quiet long enough to offer stopping it.
struct RunProgress {
    std::string status;
    std::int64_t elapsedSeconds = 0;
    bool longWait = false;

    using TimePoint = std::chrono::steady_clock::time_point;
    // Quiet for strictly longer than this is a long wait.
    static constexpr std::chrono::milliseconds longWaitAfter{8000};

    // `text` translates a key with its parameters; the status is the live run's status text
    // (a tool by what it does, never by its name). A wait for the user's approval is never a long wait.
    static RunProgress at(TimePoint now, TimePoint startedAt, TimePoint lastChunkAt, bool awaitingApproval,
                          const DesktopAgent::LiveTurn& turn, bool workflow, const LiveRunStatus::Translate& text);
};

} // namespace Korvane
