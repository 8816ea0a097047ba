// Reading one text aloud and following the word being heard.

#pragma once

#include "Korvane/Audio/SpeechSynthesizer.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// A range of the spoken text in UTF-16 units, as the text view counts.
struct SpokenRange {
    int location = 0;
    int length = 0;
    friend bool operator==(const SpokenRange&, const SpokenRange&) = default;
};

// Reads one text aloud with the platform's speech synthesis and follows the word being heard.
// Main thread only.
class ReadAloudPlayer : public QObject {
    Q_OBJECT

public:
    explicit ReadAloudPlayer(std::shared_ptr<SpeechSynthesizer> synthesizer, QObject* parent = nullptr);
    ~ReadAloudPlayer() override;

    bool speaking() const { return speaking_; }
    bool paused() const { return paused_; }
    const std::optional<SpokenRange>& spokenRange() const { return spokenRange_; }
    // Called when a text has been read to its end (not after `stop`).
    std::function<void()> onFinish;

    // Stops what is read, then reads the text with the voice for the interface language.
    void speak(const QString& text, std::string_view language);
    // Stops at once.
    void stop();
    // Pauses at the end of the word being heard, or goes on from the next.
    void togglePause();

    // The voice for an interface language code: the voices whose language is the normalised tag,
    // else those starting with its first two letters, the first of them (espeak-ng's voices have no
    // quality tiers); none leaves the engine's default voice.
    static std::optional<std::string> voiceFor(const std::vector<SpeechVoice>& voices, std::string_view code);
    // The shown word holding the engine's word (first code point, 0-based, and its length in code
    // points), in UTF-16 units: a word the engine splits ("x²" as "x" and "²") highlights whole,
    // punctuation beside it does not. None when the range does not fit the text.
    static std::optional<SpokenRange> shownWord(const QString& text, std::size_t firstCodePoint, std::size_t length);
    // What is spoken and shown of an answer's Markdown: formulas as characters, Markdown as plain text.
    static QString spokenText(const QString& markdown);

Q_SIGNALS:
    void changed();

private:
    void setSpokenRange(std::optional<SpokenRange> range);

    std::shared_ptr<SpeechSynthesizer> synthesizer_;
    std::unique_ptr<SpeechSynthesizer::Utterance> utterance_;
    QString text_;
    bool speaking_ = false;
    bool paused_ = false;
    std::optional<SpokenRange> spokenRange_;
};

} // namespace Korvane
