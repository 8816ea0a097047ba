// Where tools wait for the user's permission and approval cards deliver it.

#pragma once

#include "DesktopAgent/Commands/CommandSettings.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace DesktopAgent {

// Where a tool (or the command manager) that needs the user's permission waits under an identifier
// of its own, and where the approval card delivers the answer under the same identifier. A decision
// that comes before anyone waits is kept for a minute. One per local runtime; thread-safe, and any
// number of approvals may wait at once.
class ApprovalCenter {
public:
    struct Decision {
        bool approved = false;
        // None for a one-off decision.
        std::optional<CommandRemember> remember;

        friend bool operator==(const Decision&, const Decision&) = default;
    };

    // An early decision counts while it is younger than this.
    static constexpr std::chrono::seconds earlyDecisionLifetime{60};

    explicit ApprovalCenter(std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared());
    ApprovalCenter(const ApprovalCenter&) = delete;
    ApprovalCenter& operator=(const ApprovalCenter&) = delete;

    // Blocks until the decision for `identifier` arrives, or takes a fresh early one at once. Never
    // fails and never returns without a decision: a cancelled token (also one cancelled before the
    // call) makes it a refusal with nothing to remember. One waiter per identifier; a second caller
    // while one waits is refused at once.
    Decision wait(const std::string& identifier, const DesktopCore::CancellationToken& token);
    // The same, calling `onceWaiting` (outside the center's lock) right after the waiter is in place,
    // so an approval card shown from it can never be answered before anyone waits. Not called when
    // an early decision answers at once, nor for a refused second waiter.
    Decision wait(const std::string& identifier, const DesktopCore::CancellationToken& token,
                  const std::function<void()>& onceWaiting);

    // True when a waiter received the decision; false when it was kept as an early decision
    // (replacing an earlier one of the identifier, and dropping every early decision a minute old).
    bool decide(const std::string& identifier, Decision decision);

    bool isWaiting(std::string_view identifier) const;
    // Early decisions kept right now, expired ones not yet pruned included.
    std::size_t earlyDecisionCount() const;

private:
    struct Waiter {
        std::optional<Decision> decision;
    };
    struct Early {
        Decision decision;
        DesktopCore::Clock::MonotonicTime at;
    };

    void refuse(const std::string& identifier, const std::shared_ptr<Waiter>& waiter);

    const std::shared_ptr<const DesktopCore::Clock> clock_;
    mutable std::mutex mutex_;
    std::condition_variable decided_;
    std::map<std::string, std::shared_ptr<Waiter>, std::less<>> waiting_;
    std::map<std::string, Early, std::less<>> early_;
};

} // namespace DesktopAgent
