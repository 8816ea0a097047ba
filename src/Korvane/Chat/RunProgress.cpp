// What the run progress line shows at one tick.

#include "Korvane/Chat/RunProgress.h"

#include <algorithm>

namespace Korvane {

RunProgress RunProgress::at(TimePoint now, TimePoint startedAt, TimePoint lastChunkAt, bool awaitingApproval,
                            const DesktopAgent::LiveTurn& turn, bool workflow, const LiveRunStatus::Translate& text)
{
    RunProgress progress;
    std::optional<std::string> document;
    if (const auto& reading = turn.documentProgress)
        document = LiveRunStatus::documentProgressText(reading->fileName, reading->stage, reading->page, reading->totalPages, text);
    progress.status = awaitingApproval ? text("PENDING_MESSAGE.WAITING_FOR_APPROVAL", {})
                                       : LiveRunStatus::statusText(turn, workflow, document, text);
    // Truncation toward zero: 2.9 s shows as 2; a clock step backwards shows 0.
    progress.elapsedSeconds = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now - startedAt).count());
    progress.longWait = !awaitingApproval && now - lastChunkAt > longWaitAfter;
    return progress;
}

} // namespace Korvane
