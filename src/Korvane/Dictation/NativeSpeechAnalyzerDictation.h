// One dictation on the on-device speech engine.

#pragma once

#include "Korvane/Audio/SpeechRecognizer.h"
#include "Korvane/Dictation/DictationEngine.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace Korvane {

// Why the on-device engine cannot serve a dictation.
enum class AnalyzerFailure {
    // The locale's model is not installed.
    assets,
    // The engine takes no audio of the captured format.
    format,
};

// One dictation on the on-device engine: tentative words of the utterance in progress, an ended
// utterance final, and the whole text since the start after every result. Main thread only; the
// sink its `start` gives may be called from the capture's thread.
class NativeSpeechAnalyzerDictation : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds finishLimit{3};

    using Sink = std::function<void(std::span<const std::int16_t>)>;
    // A start refused for the format, or the engine's own refusal with its message.
    using StartFailure = std::variant<AnalyzerFailure, std::string>;

    // "speechTranscriber" with the engine's best locale for the language, else "legacy" with the
    // normalised tag; none of the engine (or no engine) is "legacy" too. Logs the choice.
    static DictationEngine chooseEngine(std::string_view language, const SpeechRecognizer* engine);
    // None for "legacy".
    static std::unique_ptr<NativeSpeechAnalyzerDictation> make(const DictationEngine& engine, std::shared_ptr<SpeechRecognizer> recognizer);

    ~NativeSpeechAnalyzerDictation() override;

    // `assets` unless the locale's model files are there; a missing one is not downloaded on this
    // platform.
    std::expected<void, AnalyzerFailure> ensureAssets() const;
    // The sink for captured mono samples at `sampleRate` Hz, callable from any thread. `onText` gets
    // the whole text (trimmed) after every result; `onEnd` at most once, never after finish or cancel.
    std::expected<Sink, StartFailure> start(int sampleRate, std::function<void(const std::string&)> onText,
                                            std::function<void(bool failed)> onEnd);
    // Ends the input and calls `done` once the last text is delivered, or after finishLimit.
    void finish(std::function<void()> done);
    // Ends everything at once.
    void cancel();

    const AnalyzerTranscript& transcript() const { return transcript_; }

private:
    class AnalyzerFeed;

    NativeSpeechAnalyzerDictation(std::string locale, std::shared_ptr<SpeechRecognizer> recognizer);
    void deliver();
    void ended(bool failed);

    std::string locale_;
    std::shared_ptr<SpeechRecognizer> recognizer_;
    std::shared_ptr<SpeechRecognizer::Session> session_;
    std::shared_ptr<AnalyzerFeed> feed_;
    AnalyzerTranscript transcript_;
    std::function<void(const std::string&)> onText_;
    std::function<void(bool)> onEnd_;
    std::function<void()> finished_;
    QTimer watchdog_;
    bool finishing_ = false;
};

} // namespace Korvane
