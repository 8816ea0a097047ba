// The live voice capture rules: the echo guard, the Gemini capture gate, the microphone pre-roll and the audio
// restart policy.

#pragma once

#include "DesktopCore/Bytes.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace Korvane {

using AudioClock = std::chrono::steady_clock;
using AudioSeconds = std::chrono::duration<double>;

// Until when the assistant's playback sounds and whether the current answer keeps the microphone
// deaf: the first answer that plays, every answer starting within the warm-up, and an answer that
// starts while a protected one (with its tail) still sounds. The echo canceller cannot be trusted
// before it has heard the room, so early answers are not listened through.
struct NativeEchoGuard {
    AudioSeconds warmup{8.0};
    AudioSeconds tail{0.3};
    AudioClock::time_point start;
    AudioClock::time_point speakingUntil;
    bool finishedFirstAnswer = false;
    bool turnHasPlayed = false;
    bool protectsPlayback = false;

    explicit NativeEchoGuard(AudioClock::time_point now = {}) : start(now), speakingUntil(now) {}

    void noteSpeaking(AudioClock::time_point now, AudioSeconds duration);
    bool allowsCapture(AudioClock::time_point now) const;
    void interrupt(AudioClock::time_point now);
    void finishTurn();
};

// Shared by the capture thread and the main thread; every operation takes the lock once. The
// epoch counts switch changes after the first switch-on, so audio captured under an older switch
// state is never sent.
class NativeGeminiCaptureGate {
public:
    struct Snapshot {
        std::int64_t epoch = 0;
        bool enabled = false;
        bool everEnabled = false;
        bool echoAllows = true;
    };

    explicit NativeGeminiCaptureGate(AudioClock::time_point now = AudioClock::now()) : echo_(now) {}

    Snapshot snapshot(AudioClock::time_point now) const;
    void setEnabled(bool on);
    void resetEcho(AudioClock::time_point now);
    void noteSpeaking(AudioClock::time_point now, AudioSeconds duration);
    void interrupt(AudioClock::time_point now);
    void finishTurn();

    // The rule every chunk passes (twice on the capture thread, once in the microphone task).
    static bool accepts(std::int64_t chunkEpoch, const Snapshot& snapshot)
    {
        return chunkEpoch == snapshot.epoch && snapshot.echoAllows && (snapshot.enabled || !snapshot.everEnabled);
    }

private:
    mutable std::mutex lock_;
    NativeEchoGuard echo_;
    bool enabled_ = false;
    bool everEnabled_ = false;
    std::int64_t epoch_ = 0;
};

struct NativeCapturedAudio {
    std::vector<std::int16_t> samples;
    std::int64_t epoch = 0;
};

// Audio heard before the microphone was first switched on: at most 1.5 s, sent once behind 0.6 s
// of silence so the model hears the start of the first sentence.
struct MicPreRoll {
    static constexpr std::size_t limitBytes = 48'000;
    static constexpr std::size_t leadInBytes = 19'200;

    bool flushed = false;
    std::deque<std::vector<std::int16_t>> chunks;

    void append(std::vector<std::int16_t> chunk);
    std::size_t bytes() const;
};

// At most `limit` audio restarts within any `window`.
struct NativeAudioRestartPolicy {
    int limit = 5;
    AudioSeconds window{10.0};
    std::vector<AudioClock::time_point> recent;

    bool allow(AudioClock::time_point now);
};

} // namespace Korvane
