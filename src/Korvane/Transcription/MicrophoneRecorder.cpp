// How the microphone recorder captures, batches and writes a recording, and keeps its panel's figures.

#include "Korvane/Transcription/MicrophoneRecorder.h"

#include "Korvane/Backend/ModelThreads.h"

#include "DesktopCore/SerialQueue.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <mutex>
#include <tuple>
#include <vector>

namespace Korvane {

using WriteFailure = MicrophoneRecorder::WriteFailure;

std::string_view recorderErrorKey(RecorderError error)
{
    return error == RecorderError::permission ? "FEATURES.TRANSCRIPTIE.MICROPHONE_PERMISSION_REQUIRED"
                                              : "FEATURES.TRANSCRIPTIE.START_RECORDING_ERROR";
}

// Shared by the capture's handler (capture thread), the writer queue and the recorder (main thread).
// `paused` is guarded by `lock`; `pending`, `written` and `failed` belong to the queue.
class CaptureSink {
public:
    CaptureSink(std::shared_ptr<DesktopCore::EncryptedAudioWriter> writer, std::uint64_t maxBytes,
                std::function<MicrophoneRecorder::Clock::time_point()> now)
        : writer_(std::move(writer)), maxBytes_(maxBytes), now_(std::move(now)),
          queue_(std::make_shared<DesktopCore::SerialQueue>("transcription.capture.writer"))
    {
    }

    std::function<void(std::uint64_t written, std::optional<WriteFailure> failure)> onAppended;
    std::function<void(double level)> onLevel;

    void setPaused(bool paused)
    {
        const std::lock_guard held(lock_);
        paused_ = paused;
    }

    // Capture thread: the level, then the samples to the queue; no file work here.
    static void process(const std::shared_ptr<CaptureSink>& sink, std::span<const std::int16_t> samples)
    {
        {
            const std::lock_guard held(sink->lock_);
            if (sink->paused_) return;
        }
        if (!samples.empty()) {
            const auto now = sink->now_();
            if (!sink->lastLevel_ || now - *sink->lastLevel_ > MicrophoneRecorder::levelInterval) {
                sink->lastLevel_ = now;
                if (sink->onLevel) sink->onLevel(MicrophoneRecorder::level(samples));
            }
        }
        if (samples.empty()) return;
        std::vector<std::uint8_t> bytes(samples.size() * 2);
        std::memcpy(bytes.data(), samples.data(), bytes.size());
        sink->queue_->async([weak = std::weak_ptr(sink), bytes = std::move(bytes)]() mutable {
            if (const auto held = weak.lock()) held->append(std::move(bytes));
        });
    }

    // Runs `finish` on the queue after every append queued so far, and waits for it.
    std::pair<std::uint64_t, std::optional<WriteFailure>> finishNow()
    {
        return queue_->sync([this] { return finish(); });
    }

private:
    void append(std::vector<std::uint8_t> bytes)
    {
        if (failed_) return;
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
        if (pending_.size() >= MicrophoneRecorder::batchBytes) report(flush());
    }

    // The pending bytes as records, cut to the even number that still fits under the limit.
    std::optional<WriteFailure> flush()
    {
        if (failed_ || pending_.empty()) return std::nullopt;
        auto batch = std::exchange(pending_, {});
        const auto fits = MicrophoneRecorder::bytesWithinLimit(written_, batch.size(), maxBytes_);
        const bool cut = fits < batch.size();
        batch.resize(std::size_t(fits));
        if (batch.empty()) {
            failed_ = true;
            return WriteFailure::limit;
        }
        // One capture buffer may carry more than a record holds; the writer ignores such a piece.
        for (auto rest = std::span<const std::uint8_t>(batch); !rest.empty();) {
            const auto piece = rest.first(std::min(rest.size(), DesktopCore::RecordingContainer::maxRecordPCM));
            if (auto appended = writer_->append(piece); !appended) {
                failed_ = true;
                return MicrophoneRecorder::writeFailure(appended.error());
            }
            written_ += piece.size();
            rest = rest.subspan(piece.size());
        }
        if (cut) {
            failed_ = true;
            return WriteFailure::limit;
        }
        return std::nullopt;
    }

    void report(std::optional<WriteFailure> failure)
    {
        if (onAppended) onAppended(written_, failure);
    }

    std::pair<std::uint64_t, std::optional<WriteFailure>> finish()
    {
        const bool flushed = !failed_ && !pending_.empty();
        const auto failure = flush();
        if (flushed) report(failure);
        // An unwritten final header is repaired from the records at the next start or upload.
        (void)writer_->finish();
        return {written_, failure};
    }

    const std::shared_ptr<DesktopCore::EncryptedAudioWriter> writer_;
    const std::uint64_t maxBytes_;
    const std::function<MicrophoneRecorder::Clock::time_point()> now_;
    const std::shared_ptr<DesktopCore::SerialQueue> queue_;
    std::mutex lock_;
    bool paused_ = false;
    std::vector<std::uint8_t> pending_;
    std::uint64_t written_ = 0;
    bool failed_ = false;
    // Capture thread only.
    std::optional<MicrophoneRecorder::Clock::time_point> lastLevel_;
};

DiskState MicrophoneRecorder::diskState(std::optional<std::int64_t> freeBytes)
{
    if (!freeBytes) return DiskState::ok;
    if (*freeBytes < criticalBelow) return DiskState::critical;
    if (*freeBytes < lowBelow) return DiskState::low;
    return DiskState::ok;
}

double MicrophoneRecorder::level(std::span<const std::int16_t> samples)
{
    if (samples.empty()) return 0;
    double sum = 0;
    for (const auto sample : samples) {
        const double value = double(sample) / 32768.0;
        sum += value * value;
    }
    return std::min(1.0, std::sqrt(sum / double(samples.size())) * 4.0);
}

WriteFailure MicrophoneRecorder::writeFailure(const DesktopCore::RecordingContainerError& error)
{
    return error.kind == DesktopCore::RecordingContainerError::Kind::diskFull ? WriteFailure::disk : WriteFailure::write;
}

std::uint64_t MicrophoneRecorder::bytesWithinLimit(std::uint64_t written, std::uint64_t bytes, std::uint64_t maxBytes)
{
    if (written >= maxBytes) return 0;
    return std::min(bytes, (maxBytes - written) / 2 * 2);
}

void MicrophoneRecorder::requestPermission(const AudioCaptureFactory& capture, std::function<void(bool)> answer)
{
    auto input = capture ? capture() : nullptr;
    bool granted = true;
    if (input) {
        const auto opened = input->start({.samples = [](std::span<const std::int16_t>) {}, .deviceChanged = [] {}});
        granted = opened || opened.error() != AudioCapture::Failure::accessDenied;
        input->stop();
    }
    if (answer) answer(granted);
}

MicrophoneRecorder::MicrophoneRecorder(Services services, QObject* parent) : QObject(parent), services_(std::move(services))
{
    timer_ = new QTimer(this);
    timer_->setInterval(tickInterval);
    connect(timer_, &QTimer::timeout, this, &MicrophoneRecorder::tick);
}

MicrophoneRecorder::~MicrophoneRecorder()
{
    // The file is finished before the owner goes on; nobody is told of its last write any more.
    onWriteFailure = {};
    stop();
}

MicrophoneRecorder::Clock::time_point MicrophoneRecorder::now() const { return services_.now ? services_.now() : Clock::now(); }

template <typename T> void MicrophoneRecorder::assign(T& field, T value)
{
    if (field == value) return;
    field = std::move(value);
    Q_EMIT changed();
}

AudioCapture::Handlers MicrophoneRecorder::captureHandlers()
{
    const QPointer<MicrophoneRecorder> guard(this);
    return {[sink = sink_](std::span<const std::int16_t> samples) { CaptureSink::process(sink, samples); },
            // Not inside the capture's own call: the restart replaces the capture that calls.
            [guard] { QTimer::singleShot(0, guard, [guard] { if (guard) guard->handleConfigurationChange(); }); }};
}

std::expected<void, RecorderError> MicrophoneRecorder::configureEngine()
{
    if (capture_) capture_->stop();
    capture_ = services_.capture ? services_.capture() : nullptr;
    if (!capture_ || !sink_ || !capture_->start(captureHandlers())) {
        capture_.reset();
        return std::unexpected(RecorderError::noInput);
    }
    return {};
}

std::expected<void, RecorderError> MicrophoneRecorder::start(std::shared_ptr<DesktopCore::EncryptedAudioWriter> writer, std::uint64_t maxBytes)
{
    auto sink = std::make_shared<CaptureSink>(std::move(writer), maxBytes, [clock = services_.now] { return clock ? clock() : Clock::now(); });
    const QPointer<MicrophoneRecorder> guard(this);
    const quint64 recording = ++recording_;
    sink->onAppended = [guard, recording](std::uint64_t written, std::optional<WriteFailure> failure) {
        onMainThread(guard, [recording, written, failure](MicrophoneRecorder& self) { self.handleAppended(recording, written, failure); });
    };
    sink->onLevel = [guard, recording](double level) {
        onMainThread(guard, [recording, level](MicrophoneRecorder& self) { self.handleLevel(recording, level); });
    };
    // A failed start leaves a sink nothing writes to; the next start replaces it.
    sink_ = std::move(sink);
    if (auto configured = configureEngine(); !configured) return configured;
    const auto started = now();
    accumulated_ = {};
    startedClock_ = started;
    lastSound_ = started;
    // A new recording starts at zero: until the timer's first tick half a second on, the panel would
    // otherwise show the previous recording's length.
    elapsed_ = 0;
    isRecording_ = true;
    isPaused_ = false;
    silenceWarning_ = false;
    byteCount_ = 0;
    freeBytes_ = services_.freeSpace ? services_.freeSpace() : std::nullopt;
    diskState_ = diskState(freeBytes_);
    // Held for the whole recording, whatever the runs' own keep-awake setting says.
    activity_ = services_.keepAwake ? services_.keepAwake(std::string(activityReason)) : nullptr;
    timer_->start();
    Q_EMIT changed();
    return {};
}

void MicrophoneRecorder::pause()
{
    if (!isRecording_ || isPaused_) return;
    // The input stays open; what it hears while paused is dropped.
    if (sink_) sink_->setPaused(true);
    if (startedClock_) accumulated_ += now() - *startedClock_;
    startedClock_.reset();
    isPaused_ = true;
    level_ = 0;
    silenceWarning_ = false;
    Q_EMIT changed();
}

void MicrophoneRecorder::resume()
{
    if (!isRecording_ || !isPaused_) return;
    if (sink_) sink_->setPaused(false);
    const auto resumed = now();
    startedClock_ = resumed;
    lastSound_ = resumed;
    assign(isPaused_, false);
}

void MicrophoneRecorder::finishStop()
{
    if (capture_) capture_->stop();
    capture_.reset();
    timer_->stop();
    activity_.reset();
    if (startedClock_) accumulated_ += now() - *startedClock_;
    startedClock_.reset();
    // Reports still on their way belong to a recording that has ended.
    ++recording_;
}

std::uint64_t MicrophoneRecorder::stop()
{
    if (!isRecording_) return byteCount_;
    finishStop();
    // The wait is short: the queue holds at most the few records of the last seconds, then the
    // samples short of one and the header.
    std::optional<WriteFailure> failure;
    if (auto sink = std::exchange(sink_, nullptr)) std::tie(byteCount_, failure) = sink->finishNow();
    isRecording_ = false;
    isPaused_ = false;
    level_ = 0;
    silenceWarning_ = false;
    Q_EMIT changed();
    // The last write's failure is told as every earlier one was.
    if (failure && onWriteFailure) onWriteFailure(*failure);
    return byteCount_;
}

void MicrophoneRecorder::probeFreeSpace()
{
    lastDiskCheck_ = now();
    freeBytes_ = services_.freeSpace ? services_.freeSpace() : std::nullopt;
}

void MicrophoneRecorder::handleAppended(quint64 recording, std::uint64_t written, std::optional<WriteFailure> failure)
{
    // A report of a recording that has ended since changes nothing.
    if (recording != recording_ || !isRecording_) return;
    const auto before = std::tuple(byteCount_, freeBytes_, diskState_);
    byteCount_ = written;
    if (!lastDiskCheck_ || now() - *lastDiskCheck_ >= diskProbeInterval) probeFreeSpace();
    diskState_ = diskState(freeBytes_);
    if (before != std::tuple(byteCount_, freeBytes_, diskState_)) Q_EMIT changed();
    if (!failure && diskState_ == DiskState::critical) failure = WriteFailure::disk;
    if (failure && onWriteFailure) onWriteFailure(*failure);
}

void MicrophoneRecorder::handleLevel(quint64 recording, double level)
{
    if (recording != recording_ || !isRecording_ || isPaused_) return;
    // A level above 0.04 counts as sound.
    if (level * 0.25 > 0.01) {
        lastSound_ = now();
        assign(silenceWarning_, false);
    }
    assign(level_, level);
}

void MicrophoneRecorder::tick()
{
    const auto at = now();
    auto total = accumulated_;
    if (startedClock_) total += at - *startedClock_;
    assign(elapsed_, std::chrono::duration<double>(total).count());
    if (isRecording_ && !isPaused_ && at - lastSound_ >= silenceAfter) assign(silenceWarning_, true);
}

void MicrophoneRecorder::handleConfigurationChange()
{
    // The input changed or went away: the recording goes on from the current input, paused or not.
    if (!isRecording_) return;
    if (!configureEngine() && onWriteFailure) onWriteFailure(WriteFailure::write);
}

} // namespace Korvane
