// The scheduler that runs the polls of many listeners on one thread.

#pragma once

#include "CloudBackend/ListenerRegistration.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"

#include <chrono>
#include <functional>
#include <memory>

namespace CloudBackend {

// One poll: reads, delivers through the gate what changed, and returns whether to go on. The token
// is cancelled when the registration is removed, so a read in flight ends at once.
using PollStep = std::function<bool(ListenerGate& gate, const DesktopCore::CancellationToken& stop)>;

// Runs the polls of many listeners on one thread of its own (started with the first), each at once
// and then `interval` (on the clock) after its previous poll ended, one poll at a time, the one due
// first first. A screen holds dozens of listeners: they cost one thread, not one each.
class PollingScheduler {
public:
    explicit PollingScheduler(std::shared_ptr<DesktopCore::Clock> clock);
    // Stops the thread after the poll in progress; registrations still held stay safe to remove.
    ~PollingScheduler();
    PollingScheduler(const PollingScheduler&) = delete;
    PollingScheduler& operator=(const PollingScheduler&) = delete;

    // Polls until `step` returns false or the registration is removed. Removal cancels a read in
    // flight and waits for the poll in progress to end, except from inside that poll. The
    // registration's refresh() makes the listener due at once, or, while it polls, once that poll ends.
    ListenerRegistration add(std::chrono::milliseconds interval, PollStep step);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace CloudBackend
