// The recorder's rules on level, elapsed time, silence and disk space.

#include "Korvane/Transcription/RecorderMonitor.h"

#include <algorithm>
#include <cmath>

namespace Korvane {

// Derives a recording's level, elapsed time, silence and disk state from samples, free space and
// times the caller passes in; it runs no timer of its own. startedClock_ marks the stretch being
// recorded and accumulated_ sums the finished ones: pause and stop close a stretch, resume opens
// the next. Unknown free space counts as ok.
DiskState RecorderMonitor::diskState(std::optional<std::int64_t> freeBytes)
{
    if (!freeBytes) return DiskState::ok;
    if (*freeBytes < criticalBelow) return DiskState::critical;
    if (*freeBytes < lowBelow) return DiskState::low;
    return DiskState::ok;
}

double RecorderMonitor::level(std::span<const std::int16_t> samples)
{
    if (samples.empty()) return 0;
    double sum = 0;
    for (const auto sample : samples) {
        const double value = double(sample) / 32768.0;
        sum += value * value;
    }
    // A constant sample of 4096 has an RMS of 0.125 and gives 0.5; from an RMS of 0.25 upwards the
    // result stays at 1.
    return std::min(1.0, std::sqrt(sum / double(samples.size())) * 4.0);
}

void RecorderMonitor::start(Clock::time_point now)
{
    recording_ = true;
    paused_ = false;
    level_ = 0;
    accumulated_ = {};
    startedClock_ = now;
    lastSound_ = now;
    // Without a last check wantsDiskProbe is true at once; until the new reading arrives,
    // freeBytes_ keeps the earlier one.
    lastDiskCheck_.reset();
}

void RecorderMonitor::stop(Clock::time_point now)
{
    // When paused there is no open stretch, so the pause adds nothing.
    if (startedClock_) accumulated_ += now - *startedClock_;
    startedClock_.reset();
    recording_ = false;
    paused_ = false;
    level_ = 0;
}

void RecorderMonitor::pause(Clock::time_point now)
{
    if (!recording_ || paused_) return;
    if (startedClock_) accumulated_ += now - *startedClock_;
    startedClock_.reset();
    paused_ = true;
    level_ = 0;
}

void RecorderMonitor::resume(Clock::time_point now)
{
    if (!recording_ || !paused_) return;
    paused_ = false;
    startedClock_ = now;
    // Silence is counted afresh, or a pause of 30 s would raise the warning on resuming.
    lastSound_ = now;
}

void RecorderMonitor::heard(std::span<const std::int16_t> samples, Clock::time_point now)
{
    if (!recording_ || paused_ || samples.empty()) return;
    level_ = level(samples);
    // A level above 0.04 counts as sound.
    if (level_ * 0.25 > 0.01) lastSound_ = now;
}

bool RecorderMonitor::wantsDiskProbe(Clock::time_point now) const
{
    return recording_ && (!lastDiskCheck_ || now - *lastDiskCheck_ >= diskProbeInterval);
}

void RecorderMonitor::setFreeBytes(std::optional<std::int64_t> freeBytes, Clock::time_point now)
{
    freeBytes_ = freeBytes;
    lastDiskCheck_ = now;
}

double RecorderMonitor::elapsed(Clock::time_point now) const
{
    auto total = accumulated_;
    // After 10 s recorded, a 5 s pause and 3 s more, this gives 13 s.
    if (startedClock_) total += now - *startedClock_;
    return std::chrono::duration<double>(total).count();
}

bool RecorderMonitor::silenceWarning(Clock::time_point now) const
{
    return recording_ && !paused_ && now - lastSound_ >= silenceAfter;
}

} // namespace Korvane
