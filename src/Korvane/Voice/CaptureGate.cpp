// When the live voice microphone may capture: the echo guard, the Gemini capture gate, the pre-roll and restarts.

#include "Korvane/Voice/CaptureGate.h"

#include <algorithm>

namespace Korvane {

// Decides from noted playback times whether microphone audio may pass. Each noted stretch moves
// the expected end of playback, and the capture question compares the clock with that end plus the
// tail. The gate wraps the guard in a lock and adds the switch state and epoch, while the pre-roll
// and the restart policy take no lock of their own.
void NativeEchoGuard::noteSpeaking(AudioClock::time_point now, AudioSeconds duration)
{
    // Protection is settled on an answer's first stretch; later ones only extend the end.
    if (!turnHasPlayed) {
        if (!finishedFirstAnswer) protectsPlayback = true;
        else if (now - start < warmup) protectsPlayback = true;
        else if (protectsPlayback) protectsPlayback = now < speakingUntil + std::chrono::duration_cast<AudioClock::duration>(tail);
        else protectsPlayback = false;
    }
    turnHasPlayed = true;
    // Stretches queue up: 2 s noted at 0 s and 1 s noted at 0.5 s end at 3 s.
    speakingUntil = std::max(now, speakingUntil) + std::chrono::duration_cast<AudioClock::duration>(duration);
}

bool NativeEchoGuard::allowsCapture(AudioClock::time_point now) const
{
    return !(protectsPlayback && now < speakingUntil + std::chrono::duration_cast<AudioClock::duration>(tail));
}

void NativeEchoGuard::interrupt(AudioClock::time_point now)
{
    speakingUntil = now;
    // A following finishTurn then does not count the broken-off answer as the finished first one.
    turnHasPlayed = false;
}

void NativeEchoGuard::finishTurn()
{
    if (turnHasPlayed) finishedFirstAnswer = true;
    turnHasPlayed = false;
}

NativeGeminiCaptureGate::Snapshot NativeGeminiCaptureGate::snapshot(AudioClock::time_point now) const
{
    const std::lock_guard hold(lock_);
    return {epoch_, enabled_, everEnabled_, echo_.allowsCapture(now)};
}

void NativeGeminiCaptureGate::setEnabled(bool on)
{
    const std::lock_guard hold(lock_);
    // The first switch-on keeps the epoch, so audio captured before it still matches.
    if (everEnabled_ && enabled_ != on) ++epoch_;
    enabled_ = on;
    if (on) everEnabled_ = true;
}

void NativeGeminiCaptureGate::resetEcho(AudioClock::time_point now)
{
    const std::lock_guard hold(lock_);
    echo_ = NativeEchoGuard(now);
}

void NativeGeminiCaptureGate::noteSpeaking(AudioClock::time_point now, AudioSeconds duration)
{
    const std::lock_guard hold(lock_);
    echo_.noteSpeaking(now, duration);
}

void NativeGeminiCaptureGate::interrupt(AudioClock::time_point now)
{
    const std::lock_guard hold(lock_);
    echo_.interrupt(now);
}

void NativeGeminiCaptureGate::finishTurn()
{
    const std::lock_guard hold(lock_);
    echo_.finishTurn();
}

void MicPreRoll::append(std::vector<std::int16_t> chunk)
{
    if (flushed) return;
    chunks.push_back(std::move(chunk));
    while (!chunks.empty() && bytes() > limitBytes) chunks.pop_front();
}

std::size_t MicPreRoll::bytes() const
{
    std::size_t total = 0;
    for (const auto& chunk : chunks) total += chunk.size() * 2;
    return total;
}

bool NativeAudioRestartPolicy::allow(AudioClock::time_point now)
{
    std::erase_if(recent, [&](AudioClock::time_point at) { return now - at >= window; });
    // A refused attempt is not recorded, so it does not lengthen the wait.
    if (static_cast<int>(recent.size()) >= limit) return false;
    recent.push_back(now);
    return true;
}

} // namespace Korvane
