// How dictation into a prompt sends the microphone's audio to the on-device engine or the cloud.

#include "Korvane/Dictation/NativeDictation.h"

#include "Korvane/Backend/RecordFields.h"
#include "Korvane/Dictation/DictationEngine.h"

#include <QPointer>

namespace Korvane {
namespace {

// Values for errorKey_, passed through fail(). The permission key is used only when opening the
// capture was refused access.
constexpr const char* unavailableKey = "CHAT.SPEECH_RECOGNITION_UNAVAILABLE";
constexpr const char* permissionKey = "CHAT.MICROPHONE_PERMISSION_REQUIRED";

} // namespace

void NativeDictation::Input::deliver(std::span<const std::int16_t> samples)
{
    // The lock is held through both calls, so once teardownAudio() or a restart has swapped the
    // target out, no append to the old one is still running.
    const std::lock_guard guard(lock);
    if (request) request->append(samples);
    if (sink) (*sink)(samples);
}

NativeDictation::NativeDictation(Services services, QObject* parent) : QObject(parent), services_(std::move(services))
{
    requestStarted_ = now();
}

NativeDictation::~NativeDictation()
{
    // Its owner may be half destroyed already: nobody hears the last state.
    blockSignals(true);
    // stop() moves a live analyzer_ into finishingAnalyzer_ instead of ending it, so the cancel
    // below has to come after it.
    stop();
    // An engine still finishing goes with the model.
    if (finishingAnalyzer_) finishingAnalyzer_->cancel();
}

std::chrono::steady_clock::time_point NativeDictation::now() const
{
    return services_.now ? services_.now() : std::chrono::steady_clock::now();
}

void NativeDictation::set(bool& field, bool value)
{
    // Signals only on a real change. Code that changes several fields together assigns them
    // directly and emits once.
    if (field == value) return;
    field = value;
    Q_EMIT stateChanged();
}

void NativeDictation::start(const std::string& language, std::function<void(const std::string&)> update)
{
    if (recording_ || starting_) return;
    // Operations, requests and finishing tokens all draw from this one counter, so no number is
    // used twice and a late callback holding an old one fails its comparison.
    const auto op = ++nextIdentity_;
    operation_ = op;
    starting_ = true;
    errorKey_.reset();
    permissionDenied_ = false;
    Q_EMIT stateChanged();
    update_ = std::move(update);

    // Linux asks no microphone or recognition permission: an access error on opening says it.
    if (startOnDevice(op, language)) return finishStarting(op);
    // A slot on stateChanged may have called stop() by now; the recogniser must not start for a
    // dictation that has ended.
    if (operation_ != op) return finishStarting(op);

    recognizer_ = services_.recognizer ? services_.recognizer(normalizedLanguageTag(language)) : nullptr;
    if (!recognizer_ || !recognizer_->isAvailable()) {
        recognizer_.reset();
        fail(unavailableKey);
        // fail() goes through stop(), which has already cleared operation_ and starting_, so
        // finishStarting() changes nothing here.
        return finishStarting(op);
    }
    transcript_ = {};
    restarts_.emptyRestarts = 0;
    // Must be set before startRecognitionTask(), which returns without a request while onDevice_
    // is empty. The request in turn precedes the audio, so the first buffer has somewhere to go.
    onDevice_ = recognizer_->supportsOnDeviceRecognition();
    startRecognitionTask(op);
    if (!startAudio(op)) {
        if (operation_ == op) fail(permissionDenied_ ? permissionKey : unavailableKey);
        return finishStarting(op);
    }
    set(recording_, true);
    finishStarting(op);
}

// True means the start is settled, by success, by a reported error or because the operation
// changed meanwhile; false lets start() go on to the recogniser.
bool NativeDictation::startOnDevice(std::uint64_t op, const std::string& language)
{
    auto analyzer = NativeSpeechAnalyzerDictation::make(NativeSpeechAnalyzerDictation::chooseEngine(language, services_.onDevice.get()),
                                            services_.onDevice);
    if (!analyzer) return false;
    // Backing out releases the engine and the audio; the recogniser of requests takes over.
    const auto backOut = [&] {
        analyzer->cancel();
        teardownAudio();
        return operation_ != op;
    };
    if (!analyzer->ensureAssets()) return backOut();
    const QPointer<NativeDictation> self(this);
    // The text callback owns a copy of update_: stop() clears the member, yet the engine's last
    // words still have to reach the caller while it finishes.
    auto sink = analyzer->start(
        AudioCapture::sampleRate,
        [update = update_](const std::string& text) {
            if (update) update(text);
        },
        [self, op](bool failed) {
            if (!self || self->operation_ != op) return;
            if (failed)
                self->fail(unavailableKey);
            else
                self->stop();
        });
    if (!sink) return backOut();
    {
        // The sink is in place before the capture starts, so the engine gets the audio from the
        // first buffer on.
        const std::lock_guard guard(input_->lock);
        input_->sink = std::move(*sink);
    }
    if (!startAudio(op)) {
        // A device this user may not open fails the same on either path.
        if (permissionDenied_) {
            backOut();
            fail(permissionKey);
            return true;
        }
        return backOut();
    }
    // Handed over only once audio runs. Until then stop() does not know this engine, which is why
    // each failing path above cancels it through backOut.
    analyzer_ = std::move(analyzer);
    onDevice_ = true;
    set(recording_, true);
    Q_EMIT stateChanged();
    return true;
}

bool NativeDictation::startAudio(std::uint64_t op)
{
    capture_ = services_.capture ? services_.capture() : nullptr;
    if (!capture_) return false;
    const QPointer<NativeDictation> self(this);
    // The sample handler runs on the capture's thread and holds only the shared input_, so it
    // stays valid without touching this object.
    AudioCapture::Handlers handlers{
        [input = input_](std::span<const std::int16_t> samples) { input->deliver(samples); },
        // Another input device: a plain stop, no message.
        [self, op] {
            if (self && self->operation_ == op) self->stop();
        },
    };
    const auto started = capture_->start(std::move(handlers));
    if (started) return true;
    capture_.reset();
    if (started.error() == AudioCapture::Failure::accessDenied) set(permissionDenied_, true);
    return false;
}

void NativeDictation::startRecognitionTask(std::uint64_t op)
{
    // stop() empties all three, so a restart that comes after it does nothing.
    if (!recognizer_ || !update_ || !onDevice_) return;
    const auto id = ++nextIdentity_;
    // Replaced before the old task is cancelled, so anything the old request still reports is
    // refused by handleResult().
    requestID_ = id;
    requestStarted_ = now();
    heardSpeech_ = false;
    if (task_) task_->cancel();
    const QPointer<NativeDictation> self(this);
    const bool requestOnDevice = *onDevice_;
    auto request = recognizer_->start([self, op, id, requestOnDevice](const std::optional<RecognitionService::Result>& result,
                                                                      const std::optional<RecognitionService::Failure>& failure) {
        if (self) self->handleResult(op, id, requestOnDevice, result, failure);
    });
    std::shared_ptr<RecognitionService::Request> replaced;
    {
        // Until this swap, buffers still go to the previous request; afterwards they go to the new
        // one. The old request is ended outside the lock, so the capture thread does not wait for
        // it.
        const std::lock_guard guard(input_->lock);
        replaced = std::exchange(input_->request, request);
    }
    if (replaced && replaced != request) replaced->endAudio();
    task_ = std::move(request);
}

void NativeDictation::handleResult(std::uint64_t op, std::uint64_t id, bool requestOnDevice,
                                  const std::optional<RecognitionService::Result>& result,
                                  const std::optional<RecognitionService::Failure>& failure)
{
    // The operation tells one dictation from the next, the request id one task from the next
    // within the same dictation.
    if (operation_ != op || requestID_ != id) return;
    bool isFinal = false;
    if (result) {
        if (!trimmedText(result->text).empty()) heardSpeech_ = true;
        const auto text = transcript_.update(result->text, result->start);
        if (update_) update_(text);
        // The handler may have stopped dictation (a spoken send word).
        if (operation_ != op || requestID_ != id) return;
        isFinal = result->isFinal;
    }
    if (!isFinal && !failure) return;

    // A final result outweighs a failure reported with it: isFinal true plus a failure counts as
    // an ordinary end, while a failure with a partial result or none counts as an error.
    const bool endedInError = !isFinal;
    // From here on, further calls for this request are ignored, so one task is counted once.
    requestID_.reset();
    const auto lasted = now() - requestStarted_;
    // A service that cannot serve the language at all stops at once, like an unavailable recogniser.
    if (endedInError && (requestOnDevice || (failure && failure->permanent))) return fail(unavailableKey);
    switch (restarts_.taskEnded(lasted, heardSpeech_, endedInError)) {
    case DictationRestartPolicy::Decision::stop:
        return stop();
    case DictationRestartPolicy::Decision::stopUnavailable:
        return fail(unavailableKey);
    case DictationRestartPolicy::Decision::restart:
        break;
    }
    // Settled before the new task starts, so its first hypothesis is added after the words so far
    // instead of revising them.
    transcript_.settle();
    startRecognitionTask(op);
}

void NativeDictation::teardownAudio()
{
    // A buffer still under way after this finds neither request nor sink once the lock has been
    // taken below, and is dropped.
    if (capture_) capture_->stop();
    capture_.reset();
    std::shared_ptr<RecognitionService::Request> request;
    {
        const std::lock_guard guard(input_->lock);
        request = std::exchange(input_->request, nullptr);
        input_->sink.reset();
    }
    if (request) request->endAudio();
}

void NativeDictation::stop()
{
    // Cleared first: callbacks set off by the teardown compare against operation_ and are turned
    // away.
    operation_.reset();
    starting_ = false;
    teardownAudio();
    requestID_.reset();
    recognizer_.reset();
    update_ = {};
    // Unlike the on-device engine, a request gets no time to finish: words it has not reported yet
    // are lost.
    if (task_) task_->cancel();
    task_.reset();
    if (analyzer_) {
        // A second stop clears finishing_, so a completion that still arrives for this token is
        // ignored.
        const auto token = ++nextIdentity_;
        finishing_ = token;
        finishingAnalyzer_ = std::move(analyzer_);
        const QPointer<NativeDictation> self(this);
        // finish() calls back before returning when the engine's session is already over, as when
        // its own end led to this stop; so finishing_ and finishingAnalyzer_ are set beforehand.
        // recording_ stays true until the callback, which keeps start() refused.
        finishingAnalyzer_->finish([self, token] {
            if (!self || self->finishing_ != token) return;
            self->finishing_.reset();
            // Called from inside the engine: it goes once this call has returned.
            self->finishingAnalyzer_.release()->deleteLater();
            if (!self->operation_) {
                self->recording_ = false;
                self->onDevice_.reset();
            }
            Q_EMIT self->stateChanged();
        });
        Q_EMIT stateChanged();
        return;
    }
    // A second stop while the engine finishes ends that at once.
    if (finishingAnalyzer_) finishingAnalyzer_->cancel();
    finishingAnalyzer_.reset();
    finishing_.reset();
    recording_ = false;
    onDevice_.reset();
    Q_EMIT stateChanged();
}

void NativeDictation::fail(const char* key)
{
    stop();
    // Set after stop(), which leaves errorKey_ alone; the key stays until the next start() clears
    // it.
    errorKey_ = key;
    Q_EMIT stateChanged();
}

void NativeDictation::finishStarting(std::uint64_t op)
{
    if (operation_ == op) set(starting_, false);
}

} // namespace Korvane
