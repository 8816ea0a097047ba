// One dictation on the on-device speech engine.

#pragma once

#include "Korvane/Audio/SpeechRecognizer.h"
#include "Korvane/Dictation/DictationEngine.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace Korvane {

// One dictation on the on-device engine: tentative words of the utterance in progress, an ended
// utterance final, and the whole text since the start after every result. Main thread only; the
// sink its `start` gives may be called from the capture's thread.
class NativeSpeechAnalyzerDictation : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds finishLimit{3};

    using Sink = std::function<void(std::span<const std::int16_t>)>;

    // "speechTranscriber" with the engine's best locale for the language, else "legacy" with the
    // normalised tag; none of the engine (or no engine) is "legacy" too. Logs the choice.
    static DictationEngine chooseEngine(std::string_view language, const SpeechRecognizer* engine);
    // None for "legacy".
    static std::unique_ptr<NativeSpeechAnalyzerDictation> make(const DictationEngine& engine, std::shared_ptr<SpeechRecognizer> recognizer);

    ~NativeSpeechAnalyzerDictation() override;

    // Whether the locale's model files are there; a missing one is not downloaded on this platform.
    bool ensureAssets() const;
    // The sink for captured samples, or none when the engine refused to start. `onText` gets the
    // whole text (trimmed) after every result; `onEnd` at most once, never after finish or cancel.
    std::optional<Sink> start(std::function<void(const std::string&)> onText, std::function<void(bool failed)> onEnd);
    // Ends the input and calls `done` once the last text is delivered, or after finishLimit.
    void finish(std::function<void()> done);
    // Ends everything at once.
    void cancel();

    const AnalyzerTranscript& transcript() const { return transcript_; }

private:
    NativeSpeechAnalyzerDictation(std::string locale, std::shared_ptr<SpeechRecognizer> recognizer);
    void deliver();
    void ended(bool failed);

    std::string locale_;
    std::shared_ptr<SpeechRecognizer> recognizer_;
    std::shared_ptr<SpeechRecognizer::Session> session_;
    AnalyzerTranscript transcript_;
    std::function<void(const std::string&)> onText_;
    std::function<void(bool)> onEnd_;
    std::function<void()> finished_;
    QTimer watchdog_;
    bool finishing_ = false;
};

} // namespace Korvane
