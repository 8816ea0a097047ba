// The speakers as read-aloud takes them.

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace Korvane {

// The speakers, as read-aloud takes them: 16-bit signed mono samples at the rate given to `open`.
// The adapter lives in KorvaneMedia. Main thread, except `write`.
class AudioPlayback {
public:
    virtual ~AudioPlayback() = default;
    // Opens the default output; false when there is none. `drained` runs on the main thread once
    // everything written before `endOfStream` has been played.
    virtual bool open(int sampleRate, std::function<void()> drained) = 0;
    // Before open: what is played becomes the echo canceller's reference for a voice-processing capture.
    virtual void setVoiceProcessing(bool) {}
    // Any thread: queues samples behind those written before.
    virtual void write(std::span<const std::int16_t> samples) = 0;
    virtual void endOfStream() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Samples played so far (what has reached the device, not what was queued).
    virtual std::int64_t playedSamples() const = 0;
    // Stops at once and drops what is queued; harmless when not open.
    virtual void close() = 0;
};

using AudioPlaybackFactory = std::function<std::unique_ptr<AudioPlayback>()>;

} // namespace Korvane
