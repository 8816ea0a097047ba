// The bounded wait for a cloud file record still being processed to receive its raw segments.

#pragma once

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Firestore.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"

#include <chrono>
#include <expected>

namespace Korvane {

// How long a record still being processed is waited for.
inline constexpr std::chrono::seconds processingWaitLimit{15};

// Whether the record at `reference` receives non-empty raw segments within `limit`: its watch and a
// timeout run side by side, the first to end decides, and the other is cancelled and awaited before
// this returns. Fails when the watch fails first.
std::expected<bool, CloudBackend::BackendError>
waitForRawSegments(const CloudBackend::DocumentReference& reference, const DesktopCore::Clock& clock,
                   DesktopCore::Clock::Duration limit = processingWaitLimit);

// Follows the record's snapshots one at a time until one holds raw segments (true); false once
// `cancel` ends the watch; fails with the listener's error. Only the segments are looked at, never the
// status. The listener lives only while this runs.
std::expected<bool, CloudBackend::BackendError> watchForRawSegments(const CloudBackend::DocumentReference& reference,
                                                                    const DesktopCore::CancellationToken& cancel);

// False once `limit` has passed on the clock's monotonic time; fails (cancelled) when `cancel` comes first.
std::expected<bool, CloudBackend::BackendError> processingTimeout(const DesktopCore::Clock& clock,
                                                                  DesktopCore::Clock::Duration limit,
                                                                  const DesktopCore::CancellationToken& cancel);

} // namespace Korvane
