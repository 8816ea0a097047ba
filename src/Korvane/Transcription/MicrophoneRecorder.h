// The microphone recorder of a local recording and what its panel shows.

#pragma once

#include "Korvane/Activity/ActivityPlatform.h"
#include "Korvane/Audio/AudioCapture.h"
#include "Korvane/Transcription/LocalRecordingStore.h"

#include "DesktopCore/RecordingContainer.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class QTimer;

namespace DesktopCore {
class SerialQueue;
}

namespace Korvane {

// Why a recording could not start. Its text is the translation of `recorderErrorKey`.
enum class RecorderError { noInput, permission };
std::string_view recorderErrorKey(RecorderError error);

// The capture path of one recording: the capture thread's level and hand-off, and the writer
// queue's batches to the sealed file. Defined beside the recorder; nothing else uses it.
class CaptureSink;

// Captures the current audio input while a local recording runs: 16 kHz mono 16-bit samples go in
// batches of one second to the recording's sealed writer, off the main thread, up to the
// recording's byte limit. Publishes what the recorder panel shows; `changed` fires only when one
// of those values differs. A failure that ends the recording goes to `onWriteFailure`, and the
// owner stops. One recorder serves every recording of its owner. Main thread only.
class MicrophoneRecorder : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    // Why the recorder could not write on: the volume is full (or nearly), the recording reached its
    // greatest length, or another write error (also an input that cannot be opened again).
    enum class WriteFailure { disk, limit, write };

    static constexpr std::chrono::seconds silenceAfter{30};
    static constexpr std::chrono::seconds diskProbeInterval{10};
    static constexpr std::chrono::milliseconds tickInterval{500};
    static constexpr std::chrono::milliseconds levelInterval{60};
    // One second of 16 kHz mono 16-bit audio: the size of a sealed record.
    static constexpr std::size_t batchBytes = 32000;
    static constexpr std::int64_t criticalBelow = 209'715'200; // 200 MiB
    static constexpr std::int64_t lowBelow = 1'073'741'824;    // 1 GiB
    // What the system is told keeps it awake.
    static constexpr std::string_view activityReason = "Transcription recording";

    struct Services {
        AudioCaptureFactory capture;
        // The free space of the recordings' volume; none: not measured.
        std::function<std::optional<std::int64_t>()> freeSpace;
        // Keeps the computer from idle sleep while the hold lives; none: nothing is held.
        std::function<std::unique_ptr<KeepAwakeHold>(const std::string& reason)> keepAwake;
        // Tests move time on; none: the steady clock. Read on the capture thread too.
        std::function<Clock::time_point()> now;
    };

    static DiskState diskState(std::optional<std::int64_t> freeBytes);
    // Four times the RMS of the samples, at most 1.
    static double level(std::span<const std::int16_t> samples);
    static WriteFailure writeFailure(const DesktopCore::RecordingContainerError& error);
    // How many of `bytes` more PCM bytes fit under `maxBytes` after `written`, in whole samples.
    static std::uint64_t bytesWithinLimit(std::uint64_t written, std::uint64_t bytes, std::uint64_t maxBytes);

    // Whether this user may record. This platform asks nobody: opening the input answers, and only
    // a refused device says no (a missing one is the start's `noInput`). Answers on the main thread.
    static void requestPermission(const AudioCaptureFactory& capture, std::function<void(bool)> answer);

    explicit MicrophoneRecorder(Services services, QObject* parent = nullptr);
    ~MicrophoneRecorder() override;

    // Only while idle; the file exists and permission was given. Without a usable input nothing
    // changes and `noInput` comes back.
    std::expected<void, RecorderError> start(std::shared_ptr<DesktopCore::EncryptedAudioWriter> writer, std::uint64_t maxBytes);
    void pause();
    void resume();
    // Ends the capture, writes what is still pending (cut at the limit) after the queued records,
    // finishes the file and returns the final number of PCM bytes written. A failure of that last
    // write goes to `onWriteFailure` before the return.
    std::uint64_t stop();

    std::function<void(WriteFailure)> onWriteFailure;

    bool isRecording() const { return isRecording_; }
    bool isPaused() const { return isPaused_; }
    double level() const { return level_; }
    double elapsed() const { return elapsed_; }
    bool silenceWarning() const { return silenceWarning_; }
    std::uint64_t byteCount() const { return byteCount_; }
    std::optional<std::int64_t> freeBytes() const { return freeBytes_; }
    DiskState diskState() const { return diskState_; }
    bool isKeepingAwake() const { return activity_ != nullptr; }

    // The 0.5 s timer's work: the elapsed time, and the silence warning after 30 s without sound.
    void tick();

Q_SIGNALS:
    void changed();

private:
    Clock::time_point now() const;
    AudioCapture::Handlers captureHandlers();
    std::expected<void, RecorderError> configureEngine();
    void handleAppended(quint64 recording, std::uint64_t written, std::optional<WriteFailure> failure);
    void handleLevel(quint64 recording, double level);
    void handleConfigurationChange();
    void probeFreeSpace();
    template <typename T> void assign(T& field, T value);
    void finishStop();

    Services services_;
    bool isRecording_ = false;
    bool isPaused_ = false;
    double level_ = 0;
    double elapsed_ = 0;
    bool silenceWarning_ = false;
    std::uint64_t byteCount_ = 0;
    std::optional<std::int64_t> freeBytes_;
    DiskState diskState_ = DiskState::ok;

    // The input of the running recording; the platform's stand-in for the audio engine.
    std::unique_ptr<AudioCapture> capture_;
    std::shared_ptr<CaptureSink> sink_;
    // Which recording the reports of the writer queue and the capture thread belong to.
    quint64 recording_ = 0;
    std::optional<Clock::time_point> startedClock_;
    Clock::duration accumulated_{};
    Clock::time_point lastSound_{};
    QTimer* timer_ = nullptr;
    std::unique_ptr<KeepAwakeHold> activity_;
    std::optional<Clock::time_point> lastDiskCheck_;
};

} // namespace Korvane
