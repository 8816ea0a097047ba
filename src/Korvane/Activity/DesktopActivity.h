// The desktop's news of background work: chat notifications and keeping the computer awake.

#pragma once

#include "Korvane/Activity/ActivityPlatform.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"
#include "DesktopCore/UserDefaults.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace Korvane {

class L10n;

// Tells the desktop about background work: posts chat notifications (at most one per chat and
// kind of news every 5 seconds), opens the chat a clicked notification names, and keeps the
// computer awake while agent runs go. Main thread only.
class DesktopActivity : public QObject {
    Q_OBJECT

public:
    enum class Kind { completed, failed, commandApproval, recursionApproval, resumeUncertain, goalReached };

    static constexpr std::string_view notificationsKey = "desktop.notifications";
    static constexpr std::string_view keepAwakeKey = "desktop.keepAwake";
    static constexpr std::chrono::seconds throttle{5};
    static constexpr std::chrono::seconds longestHold{60};
    static constexpr std::size_t titleLimit = 80;
    static constexpr std::size_t bodyLimit = 200;

    // Notifications with the same group for the same chat share their throttle.
    static std::string_view throttleGroup(Kind kind);
    static std::string_view bodyKey(Kind kind);
    // Whether a clicked notification's chat identifier may be opened.
    static bool isChatIdentifier(std::string_view chatId);

    DesktopActivity(std::shared_ptr<ActivityPlatform> platform, std::shared_ptr<DesktopCore::UserDefaults> defaults,
                    const L10n& l10n, std::shared_ptr<const DesktopCore::Clock> clock, std::string productName,
                    QObject* parent = nullptr);
    ~DesktopActivity() override;

    void notify(Kind kind, const std::optional<std::string>& title, const std::string& chatId);
    // Re-evaluates the keep-awake hold for the given number of running or waiting runs.
    void setActiveRuns(std::int64_t count);
    // Keeps the computer awake for this long (at most 60 seconds) even without runs.
    void holdFor(std::chrono::duration<double> duration);
    // A hold of its own, with its own reason, while the returned object lives; the runs' keep-awake
    // setting does not apply to it.
    std::unique_ptr<KeepAwakeHold> keepAwake(const std::string& reason) { return platform_->keepAwake(reason); }

    // Installed by the workspace: shows the chat.
    void setOpenChat(std::function<void(const std::string& chatId)> handler) { openChat_ = std::move(handler); }
    bool isKeepingAwake() const { return hold_ != nullptr; }
    std::int64_t lastActive() const { return lastActive_; }

    // "<product>: taak loopt".
    const std::string& keepAwakeReason() const { return reason_; }

private:
    void clicked(const std::optional<std::string>& chatId);
    bool enabled(std::string_view key) const;
    void stopHoldWaiter();

    const std::shared_ptr<ActivityPlatform> platform_;
    const std::shared_ptr<DesktopCore::UserDefaults> defaults_;
    const L10n& l10n_;
    const std::shared_ptr<const DesktopCore::Clock> clock_;
    const std::string reason_;

    std::function<void(const std::string&)> openChat_;
    std::unique_ptr<KeepAwakeHold> hold_;
    std::map<std::string, DesktopCore::Clock::MonotonicTime, std::less<>> lastNotified_;
    std::optional<DesktopCore::Clock::MonotonicTime> holdUntil_;
    std::int64_t lastActive_ = 0;

    // Re-evaluates once the latest short hold has run out; a newer hold replaces it, since only
    // the latest end of a hold counts.
    std::thread holdWaiter_;
    DesktopCore::CancellationToken holdWaiterToken_;
};

} // namespace Korvane
