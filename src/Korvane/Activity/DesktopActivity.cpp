// How chat notifications are worded, throttled and posted, and the computer kept awake during runs.

#include "Korvane/Activity/DesktopActivity.h"

#include "Korvane/Localisation/L10n.h"

#include "DesktopCore/TextMeasures.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>

namespace Korvane {

// Decides when chat news becomes a notification and when the computer is held awake. A
// notification passes the user's setting and then a per-chat throttle before it reaches the
// platform, and clicks come back through the handler installed by the constructor. The hold
// follows from the setting, the run count and a short deadline, all weighed in setActiveRuns.
// holdFor sets the deadline and starts a thread that, when time is up, only queues a new
// evaluation on the object's own thread.
std::string_view DesktopActivity::throttleGroup(Kind kind)
{
    switch (kind) {
    case Kind::completed:
    case Kind::goalReached:
        return "complete";
    case Kind::failed:
        return "failed";
    case Kind::commandApproval:
    case Kind::recursionApproval:
    case Kind::resumeUncertain:
        return "attention";
    }
    return "attention";
}

std::string_view DesktopActivity::bodyKey(Kind kind)
{
    switch (kind) {
    case Kind::completed:
        return "DESKTOP_NOTIFICATIONS.COMPLETED";
    case Kind::failed:
        return "DESKTOP_NOTIFICATIONS.FAILED";
    case Kind::commandApproval:
        return "DESKTOP_NOTIFICATIONS.COMMAND_APPROVAL";
    case Kind::recursionApproval:
        return "DESKTOP_NOTIFICATIONS.RECURSION_APPROVAL";
    case Kind::resumeUncertain:
        return "DESKTOP_NOTIFICATIONS.RESUME_UNCERTAIN";
    case Kind::goalReached:
        return "DESKTOP_PLAN_GOAL.NOTIFY_GOAL_REACHED";
    }
    return "DESKTOP_NOTIFICATIONS.COMPLETED";
}

bool DesktopActivity::isChatIdentifier(std::string_view chatId)
{
    // Plain ASCII ranges keep the result independent of the locale: "a-b_1" passes, "a/b" does
    // not.
    if (chatId.empty() || chatId.size() > 128) return false;
    return std::ranges::all_of(chatId, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

DesktopActivity::DesktopActivity(std::shared_ptr<ActivityPlatform> platform,
                                 std::shared_ptr<DesktopCore::UserDefaults> defaults, const L10n& l10n,
                                 std::shared_ptr<const DesktopCore::Clock> clock, std::string productName,
                                 QObject* parent)
    : QObject(parent), platform_(std::move(platform)), defaults_(std::move(defaults)), l10n_(l10n),
      clock_(std::move(clock)), reason_(std::move(productName) + ": taak loopt")
{
    // The platform is shared and may outlive this object, so a late click finds a null guard and
    // does nothing.
    platform_->setClickHandler([guard = QPointer<DesktopActivity>(this)](std::optional<std::string> chatId) {
        if (guard) guard->clicked(chatId);
    });
}

DesktopActivity::~DesktopActivity()
{
    // The waiter must be joined here, since destroying a joinable std::thread ends the program.
    platform_->setClickHandler({});
    stopHoldWaiter();
}

bool DesktopActivity::enabled(std::string_view key) const
{
    return !defaults_ || defaults_->boolean(key, true);
}

void DesktopActivity::notify(Kind kind, const std::optional<std::string>& title, const std::string& chatId)
{
    if (!enabled(notificationsKey)) return;

    const auto now = clock_->monotonicNow();
    // Completed and goalReached both give "a1complete" for chat "a1", so one silences the other.
    auto throttleKey = chatId + std::string(throttleGroup(kind));
    // Dropped news does not renew the time: after a post at 0 s, news at 4 s is dropped and news
    // at 5 s is posted.
    if (const auto last = lastNotified_.find(throttleKey); last != lastNotified_.end() && now - last->second < throttle)
        return;
    lastNotified_[std::move(throttleKey)] = now;

    const auto shownTitle = title && !title->empty() ? *title : l10n_.text("DESKTOP_NOTIFICATIONS.UNTITLED_CHAT");
    platform_->post({"chat-" + chatId, chatId, std::string(DesktopCore::prefixGraphemes(shownTitle, titleLimit)),
                     std::string(DesktopCore::prefixGraphemes(l10n_.text(bodyKey(kind)), bodyLimit))});
}

void DesktopActivity::setActiveRuns(std::int64_t count)
{
    // Kept first, so that holdFor and the waiter can re-evaluate with the same count.
    lastActive_ = count;
    // The comparison is strict, so an evaluation at the deadline itself already releases the hold
    // when no runs are left.
    const bool holding = enabled(keepAwakeKey) && (count > 0 || (holdUntil_ && *holdUntil_ > clock_->monotonicNow()));
    // Only a change acts: going from one run to three keeps the hold already taken.
    if (holding && !hold_) {
        hold_ = platform_->keepAwake(reason_);
    } else if (!holding && hold_) {
        hold_.reset();
    }
}

void DesktopActivity::holdFor(std::chrono::duration<double> duration)
{
    // A negative duration becomes zero and 90 seconds become 60.
    const auto length = std::clamp(std::chrono::duration_cast<DesktopCore::Clock::Duration>(duration),
                                   DesktopCore::Clock::Duration::zero(),
                                   std::chrono::duration_cast<DesktopCore::Clock::Duration>(longestHold));
    const auto deadline = clock_->monotonicNow() + length;
    holdUntil_ = deadline;
    setActiveRuns(lastActive_);

    // Assigning to a thread that is still joinable would end the program, so the old waiter goes
    // first; its cancelled token cannot serve again.
    stopHoldWaiter();
    holdWaiterToken_ = DesktopCore::CancellationToken();
    holdWaiter_ = std::thread([this, deadline, token = holdWaiterToken_, clock = clock_] {
        // Cancelled only when replaced or destroyed; the replacement re-evaluates in its place.
        if (!clock->sleepUntil(deadline, token)) return;
        QMetaObject::invokeMethod(
            this, [this] { setActiveRuns(lastActive_); }, Qt::QueuedConnection);
    });
}

void DesktopActivity::stopHoldWaiter()
{
    if (!holdWaiter_.joinable()) return;
    // Cancelling comes before joining, or the caller would block until the old deadline.
    holdWaiterToken_.cancel();
    holdWaiter_.join();
}

void DesktopActivity::clicked(const std::optional<std::string>& chatId)
{
    platform_->bringToFront();
    // The window comes forward even when the identifier is absent or refused.
    if (chatId && isChatIdentifier(*chatId) && openChat_) openChat_(*chatId);
}

} // namespace Korvane
