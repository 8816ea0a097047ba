// The microphone as dictation and transcription take it.

#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>

namespace Korvane {

// The microphone, as dictation and transcription take it: 16-bit signed samples, mono, 16 kHz.
// The adapter lives in KorvaneMedia; tests hand in their own. Main thread, except `samples`.
class AudioCapture {
public:
    static constexpr int sampleRate = 16000;

    enum class Failure {
        // No input device at all.
        noDevice,
        // The device exists but this user may not open it (Linux asks no permission: this is it).
        accessDenied,
        // Anything else that kept the capture from running.
        failed,
    };

    struct Handlers {
        // Every captured buffer, on the capture's own streaming thread (not a real-time one); it must
        // not wait for slow work.
        std::function<void(std::span<const std::int16_t>)> samples;
        // The input device changed or went away; on the main thread (`running` then tells whether
        // buffers still come).
        std::function<void()> deviceChanged;
        // The format the input device delivers before it is converted (sample rate in Hz, channel
        // count), on the main thread: before `start` returns when the adapter learns it while
        // starting, else once it is known.
        std::function<void(double rate, unsigned channels)> inputFormat = {};
        // Echo cancellation, noise suppression and gain control against what the voice playback plays.
        bool voiceProcessing = false;
    };

    virtual ~AudioCapture() = default;
    // Opens the default input device and starts delivering buffers.
    virtual std::expected<void, Failure> start(Handlers handlers) = 0;
    // Closes the device; once it returns no handler runs any more. Harmless when not started.
    virtual void stop() = 0;
    // Whether buffers still come after a device change; an adapter that cannot lose its source keeps
    // the default.
    virtual bool running() const { return true; }
};

using AudioCaptureFactory = std::function<std::unique_ptr<AudioCapture>()>;

} // namespace Korvane
