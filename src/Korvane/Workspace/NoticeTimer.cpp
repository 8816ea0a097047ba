// Taking the window's notice away once its time is up.

#include "Korvane/Workspace/NoticeTimer.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Workspace/WorkspaceModel.h"

namespace Korvane {

// Gives each new notice text one background wait of shownFor, after which the main thread clears
// the notice if it is still that text. The constructor calls follow() itself because a notice set
// earlier sends no signal to it.
NoticeTimer::NoticeTimer(WorkspaceModel& workspace, std::shared_ptr<const DesktopCore::Clock> clock, QObject* parent)
    : QObject(parent), workspace_(workspace), clock_(std::move(clock))
{
    connect(&workspace_, &WorkspaceModel::noticeChanged, this, &NoticeTimer::follow);
    follow();
}

NoticeTimer::~NoticeTimer() { token_.cancel(); }

void NoticeTimer::follow()
{
    const auto& text = workspace_.notice();
    // The same text set again while it shows keeps its first deadline: set at 0 s and again at 3
    // s, it still goes at 5 s.
    if (text == timed_) return;
    token_.cancel();
    timed_ = text;
    if (!text) return;
    // The old token is cancelled, so the new wait needs its own.
    token_ = DesktopCore::CancellationToken();
    const auto deadline = clock_->monotonicNow() + std::chrono::duration_cast<DesktopCore::Clock::Duration>(shownFor);
    inBackground([clock = clock_, token = token_, deadline, guard = QPointer<NoticeTimer>(this), shown = *text] {
        if (!clock->sleepUntil(deadline, token)) return;
        onMainThread(guard, [shown](NoticeTimer& timer) {
            // Only the very text this wait began with goes away.
            if (timer.workspace_.notice() != shown) return;
            Q_EMIT timer.expiring();
            timer.workspace_.setNotice(std::nullopt);
        });
    });
}

} // namespace Korvane
