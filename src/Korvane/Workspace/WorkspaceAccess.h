// The access checks a window runs for its workspace and the guard on closed-mode features.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Workspace/ClosedModeAccess.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "CloudBackend/Functions.h"
#include "DesktopAgent/Commands/CommandAdminPolicy.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Korvane {

class RuntimeHost;

// The checks a window runs for its workspace: the closed-mode decision and the offline policy,
// retried every minute until each has succeeded once; the support check, retried with growing
// waits; and the guard that sends the user back when a closed-mode feature turns out forbidden.
// Waits run on the given clock; all state is touched on the main thread.
class WorkspaceAccess : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds retryInterval{60};
    static constexpr std::chrono::seconds firstSupportWait{15};
    static constexpr std::chrono::seconds longestSupportWait{300};

    struct Environment {
        std::shared_ptr<CloudBackend::Functions> functions;
        std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared();
        // The interface language as resolved at start-up.
        std::string language = "nl";
        // None: the offline policy is fetched but kept nowhere.
        RuntimeHost* runtime = nullptr;
        // The organisation's limits record is read from here; none: it cannot be read.
        FlamelinkStore::DatabaseProvider databases;
        // This computer's managed setting for commands ("tenant", "ask", anything else disables).
        std::string managedCommands{DesktopAgent::CommandAdminPolicy::tenantManaged};
    };

    struct OfflinePolicy {
        bool offlineModeAllowed = false;
        DesktopCore::AnyValue::Map policy;
    };
    // None unless "success" is true and "data" is a map.
    static std::optional<OfflinePolicy> decodeOfflinePolicy(const DesktopCore::AnyValue& reply);
    // Support is offered only outside closed mode and when the backend allows it.
    static bool decodeSupportAllowed(const DesktopCore::AnyValue& reply);

    WorkspaceAccess(WorkspaceModel& workspace, Environment environment, QObject* parent = nullptr);
    ~WorkspaceAccess() override;

    // The closed-mode feature a destination's page needs; none for the pages every user may see.
    static std::optional<ClosedModeAccess::Feature> guardedFeature(Destination::Kind kind);
    ClosedModeAccess& closedMode() { return workspace_.closedMode(); }
    // Whether the page of `kind` waits for a check or for its feature to be allowed.
    bool awaitsClosedMode(Destination::Kind kind) const;
    bool closedModeChecked() const { return closedModeChecked_; }
    bool offlinePolicyFetched() const { return offlinePolicyFetched_; }

    // The closed-mode decision and the offline policy, retried every minute until each has
    // succeeded once.
    void refreshAccessPolicies();
    // Asks whether the user may use support, retrying failures with growing waits until one
    // attempt answers; nothing new while a watch runs. A stopped watch ends at its next wait.
    void watchSupportAccess();
    void stopWatchingSupportAccess();

    // Reads the organisation's limits record once and gives the workspace its command policy; a
    // failed read locks commands rather than lifting a ban.
    void loadCommandPolicy();
    // Checks again whether the page shown needs a feature closed mode forbids, and if so, once
    // the check answers, sends the user back to the start unless they moved on.
    void guard();

Q_SIGNALS:
    // One round of the start-up loop has ended (for tests and the log).
    void roundFinished();
    void commandPolicyLoaded();

private:
    void fetchOfflinePolicy(std::function<void(bool)> done);
    void askSupportAccess(std::uint64_t watch, std::chrono::seconds wait);
    // Runs `then` after `wait` unless this object is gone or the wait was cancelled.
    void after(std::chrono::seconds wait, std::function<void(WorkspaceAccess&)> then);

    WorkspaceModel& workspace_;
    Environment environment_;
    bool closedModeChecked_ = false;
    bool offlinePolicyFetched_ = false;
    // The running support watch's number; a wait of an older one ends it.
    std::uint64_t supportWatch_ = 0;
    bool supportWatching_ = false;
    DesktopCore::CancellationToken token_;
};

} // namespace Korvane
