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

// Runs `step` on a thread of its own at once and then every `interval` (on `clock`) until it returns
// false or the registration is removed. Removal waits for a delivery in progress, except from
// inside that delivery.
ListenerRegistration startPolling(std::shared_ptr<DesktopCore::Clock> clock, std::chrono::milliseconds interval,
                                  PollStep step);

} // namespace CloudBackend
