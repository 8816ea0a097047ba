// What the recorder panel shows of a running recording.

#pragma once

#include "Korvane/Transcription/LocalRecordingStore.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace Korvane {

// What the recorder panel shows of a running recording: the input level, the recorded time
// without pauses, a warning after 30 s without sound and the state of the disk. The clock is the
// caller's, so the rules can be checked without waiting. Main thread only.
class RecorderMonitor {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds silenceAfter{30};
    static constexpr std::chrono::seconds diskProbeInterval{10};
    static constexpr std::int64_t criticalBelow = 209'715'200; // 200 MiB
    static constexpr std::int64_t lowBelow = 1'073'741'824;    // 1 GiB

    static DiskState diskState(std::optional<std::int64_t> freeBytes);
    // Four times the RMS of the samples, at most 1.
    static double level(std::span<const std::int16_t> samples);

    void start(Clock::time_point now);
    void stop(Clock::time_point now);
    void pause(Clock::time_point now);
    void resume(Clock::time_point now);
    // The samples of one delivery; ignored while paused.
    void heard(std::span<const std::int16_t> samples, Clock::time_point now);
    // True when the free space should be measured again (every 10 s, at once after start).
    bool wantsDiskProbe(Clock::time_point now) const;
    void setFreeBytes(std::optional<std::int64_t> freeBytes, Clock::time_point now);

    bool isRecording() const { return recording_; }
    bool isPaused() const { return paused_; }
    double currentLevel() const { return level_; }
    double elapsed(Clock::time_point now) const;
    bool silenceWarning(Clock::time_point now) const;
    std::optional<std::int64_t> freeBytes() const { return freeBytes_; }
    DiskState disk() const { return diskState(freeBytes_); }

private:
    bool recording_ = false;
    bool paused_ = false;
    double level_ = 0;
    Clock::duration accumulated_{};
    std::optional<Clock::time_point> startedClock_;
    Clock::time_point lastSound_{};
    std::optional<Clock::time_point> lastDiskCheck_;
    std::optional<std::int64_t> freeBytes_;
};

} // namespace Korvane
