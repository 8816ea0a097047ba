// Dictation into a prompt.

#pragma once

#include "Korvane/Audio/AudioCapture.h"
#include "Korvane/Audio/SpeechRecognizer.h"
#include "Korvane/Dictation/DictationTranscript.h"
#include "Korvane/Dictation/NativeSpeechAnalyzerDictation.h"
#include "Korvane/Dictation/RecognitionService.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Korvane {

// Dictation into a prompt: the microphone's audio goes to the on-device engine when it has a model
// for the language, else to the recogniser of requests (the platform's cloud transcription); after
// every result `update` gets the whole text dictated since the start. One per composer. Main
// thread only, except the capture's hand-over, which takes only the input's lock.
class NativeDictation : public QObject {
    Q_OBJECT

public:
    struct Services {
        AudioCaptureFactory capture;
        // None: no on-device engine.
        std::shared_ptr<SpeechRecognizer> onDevice;
        // None: no recogniser of requests.
        RecognitionServiceFactory recognizer;
        // The request clock; the steady clock when empty.
        std::function<std::chrono::steady_clock::time_point()> now;
    };

    explicit NativeDictation(Services services, QObject* parent = nullptr);
    ~NativeDictation() override;

    bool recording() const { return recording_; }
    bool starting() const { return starting_; }
    const std::optional<std::string>& errorKey() const { return errorKey_; }
    bool permissionDenied() const { return permissionDenied_; }
    std::optional<bool> onDevice() const { return onDevice_; }
    std::int64_t emptyRestarts() const { return restarts_.emptyRestarts; }

    // `language` is the interface language ("nl"); does nothing while recording or starting.
    void start(const std::string& language, std::function<void(const std::string&)> update);
    // Ends dictation; harmless when idle. On the on-device path `recording` stays true until the
    // engine has delivered its last words (at most NativeSpeechAnalyzerDictation::finishLimit); a second stop
    // ends that at once.
    void stop();

Q_SIGNALS:
    // Any of the observable properties changed.
    void stateChanged();

private:
    // The capture's hand-over: the current request or on-device sink, under a lock.
    struct Input {
        std::mutex lock;
        std::shared_ptr<RecognitionService::Request> request;
        std::optional<NativeSpeechAnalyzerDictation::Sink> sink;
        void deliver(std::span<const std::int16_t> samples);
    };

    bool startOnDevice(std::uint64_t op, const std::string& language);
    bool startAudio(std::uint64_t op);
    void startRecognitionTask(std::uint64_t op);
    void handleResult(std::uint64_t op, std::uint64_t id, bool requestOnDevice,
                      const std::optional<RecognitionService::Result>& result,
                      const std::optional<RecognitionService::Failure>& failure);
    void teardownAudio();
    void fail(const char* key);
    void finishStarting(std::uint64_t op);
    void set(bool& field, bool value);
    std::chrono::steady_clock::time_point now() const;

    Services services_;
    std::shared_ptr<Input> input_ = std::make_shared<Input>();
    std::unique_ptr<AudioCapture> capture_;
    std::unique_ptr<RecognitionService> recognizer_;
    std::shared_ptr<RecognitionService::Request> task_;
    std::function<void(const std::string&)> update_;
    DictationTranscript transcript_;
    DictationRestartPolicy restarts_;
    std::unique_ptr<NativeSpeechAnalyzerDictation> analyzer_;
    std::unique_ptr<NativeSpeechAnalyzerDictation> finishingAnalyzer_;
    std::optional<std::uint64_t> operation_;
    std::optional<std::uint64_t> requestID_;
    std::optional<std::uint64_t> finishing_;
    std::uint64_t nextIdentity_ = 0;
    std::chrono::steady_clock::time_point requestStarted_;
    bool heardSpeech_ = false;
    bool recording_ = false;
    bool starting_ = false;
    bool permissionDenied_ = false;
    std::optional<bool> onDevice_;
    std::optional<std::string> errorKey_;
};

} // namespace Korvane
