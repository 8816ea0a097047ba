// How a text is spoken, paused and followed word by word.

#include "Korvane/ReadAloud/ReadAloudPlayer.h"

#include "Korvane/Dictation/DictationEngine.h"
#include "Korvane/Messages/AttributedMarkdown.h"
#include "Korvane/Messages/LatexText.h"

#include <QPointer>

#include <cctype>

namespace Korvane {

namespace {

// Makes tags comparable: "pt_BR" and "pt-br" both become "pt-br". The cast to unsigned char is
// needed because tolower is undefined for negative values.
std::string lowered(std::string_view text)
{
    std::string result(text);
    for (auto& c : result) c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// Part of a word: letters, digits (also "²") and marks, not spaces or punctuation.
bool inWord(const QString& text, int index)
{
    // A character outside the basic plane takes two units. Either half is judged by the full code
    // point, so scanning from the left or the right does not stop inside a pair.
    const auto c = text.at(index);
    if (c.isLowSurrogate() && index > 0) return QChar::isLetterOrNumber(QChar::surrogateToUcs4(text.at(index - 1), c));
    if (c.isHighSurrogate() && index + 1 < text.size())
        return QChar::isLetterOrNumber(QChar::surrogateToUcs4(c, text.at(index + 1)));
    return c.isLetterOrNumber() || c.isMark();
}

} // namespace

ReadAloudPlayer::ReadAloudPlayer(std::shared_ptr<SpeechSynthesizer> synthesizer, QObject* parent)
    : QObject(parent), synthesizer_(std::move(synthesizer))
{
}

ReadAloudPlayer::~ReadAloudPlayer()
{
    // Cleared before stopping, so an end reported during destruction calls nobody.
    onFinish = {};
    if (utterance_) utterance_->stop();
}

void ReadAloudPlayer::speak(const QString& text, std::string_view language)
{
    // Clears the old range before text_ is replaced, since its offsets count in the old text.
    stop();
    text_ = text;
    if (!synthesizer_) return;
    // The handlers hold a guarded pointer, so a report arriving after the player is gone does
    // nothing.
    const QPointer<ReadAloudPlayer> self(this);
    SpeechSynthesizer::Handlers handlers{
        [self](std::size_t first, std::size_t length) {
            if (self) self->setSpokenRange(shownWord(self->text_, first, length));
        },
        [self] {
            if (!self) return;
            // The state is updated and announced before onFinish, so the callback already sees a
            // player that is not speaking.
            self->speaking_ = false;
            self->setSpokenRange(std::nullopt);
            Q_EMIT self->changed();
            if (self->onFinish) self->onFinish();
        },
    };
    utterance_ = synthesizer_->speak(text.toStdString(), voiceFor(synthesizer_->voices(), language), std::move(handlers));
    // No audio output: nothing is spoken, and nothing is reported.
    if (!utterance_) return;
    speaking_ = true;
    Q_EMIT changed();
}

void ReadAloudPlayer::stop()
{
    if (utterance_) utterance_->stop();
    utterance_.reset();
    // Read before the fields are cleared, so stopping an idle player emits nothing.
    const bool was = speaking_ || paused_ || spokenRange_;
    speaking_ = false;
    paused_ = false;
    spokenRange_.reset();
    if (was) Q_EMIT changed();
}

void ReadAloudPlayer::togglePause()
{
    if (!utterance_) return;
    if (paused_)
        utterance_->resume();
    else
        utterance_->pauseAtWordEnd();
    paused_ = !paused_;
    Q_EMIT changed();
}

void ReadAloudPlayer::setSpokenRange(std::optional<SpokenRange> range)
{
    // Two engine words can map to one shown word, as "x" and "²" do in "x²"; the second report
    // then causes no signal.
    if (spokenRange_ == range) return;
    spokenRange_ = range;
    Q_EMIT changed();
}

std::optional<std::string> ReadAloudPlayer::voiceFor(const std::vector<SpeechVoice>& voices, std::string_view code)
{
    const auto tag = lowered(normalizedLanguageTag(code));
    for (const auto& voice : voices)
        if (lowered(voice.language) == tag) return voice.identifier;
    // With the tag "pt-br" and the voices "en-gb" and "pt-pt", the exact pass finds nothing and
    // the prefix "pt" picks "pt-pt".
    const auto prefix = tag.substr(0, 2);
    for (const auto& voice : voices)
        if (lowered(voice.language).starts_with(prefix)) return voice.identifier;
    return std::nullopt;
}

// Converts the range to units, trims punctuation, then widens to the whole word. In "a x²" the
// range 3, 1 is "²"; it starts at unit 3 and widens left to 2, giving location 2 and length 2. In
// "😀 hi" the range 2, 2 starts at unit 3, because the emoji takes two units.
std::optional<SpokenRange> ReadAloudPlayer::shownWord(const QString& text, std::size_t firstCodePoint, std::size_t length)
{
    // Code points to UTF-16 units.
    int start = -1;
    int end = -1;
    // The loop below also visits the position just past the last character, so a range ending with
    // the text finds its end.
    std::size_t codePoint = 0;
    for (int i = 0; i <= text.size(); ++codePoint) {
        if (codePoint == firstCodePoint) start = i;
        if (codePoint == firstCodePoint + length) {
            end = i;
            break;
        }
        if (i == text.size()) break;
        i += text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
    }
    // Also rejects a length of 0, where both ends land on the same unit.
    if (start < 0 || end < 0 || end <= start) return std::nullopt;
    // Punctuation the engine counted with the word stays unmarked; a range of punctuation alone marks nothing.
    while (start < end && !inWord(text, start)) ++start;
    while (end > start && !inWord(text, end - 1)) --end;
    if (start == end) return std::nullopt;
    while (start > 0 && inWord(text, start - 1)) --start;
    while (end < text.size() && inWord(text, end)) ++end;
    return SpokenRange{start, end - start};
}

QString ReadAloudPlayer::spokenText(const QString& markdown)
{
    // The inner conversion works on the raw Markdown and the outer one on its result. Spoken
    // ranges count in the string returned here, so a view must show exactly this string.
    return markdownAttributedText(markdownPlainText(markdown)).plainText();
}

} // namespace Korvane
