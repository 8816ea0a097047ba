/*
 * Drives the real speech chain from text to sound: the player hands text to espeak-ng, GStreamer
 * plays the samples into a private PulseAudio sink, and the checks read both the highlights
 * reported on the way and what the sink's monitor heard. The fixture gathers each new highlighted
 * word and counts finishes, and the tests pump Qt events until those change or a time limit
 * passes. One test leaves the player out and times playback against a capture of the same sink.
 * The last two tests need no sound: they check how a voice is picked and how the engine's ranges
 * turn into words of the shown text.
 */
#include "Korvane/Media/EspeakSpeechSynthesizer.h"
#include "Korvane/Media/GstAudioCapture.h"
#include "Korvane/Media/GstAudioPlayback.h"
#include "Korvane/ReadAloud/ReadAloudPlayer.h"

#include "Korvane/KorvaneTests.h"
#include "support/PulseAudioServer.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <cmath>
#include <mutex>
#include <set>

namespace {

using namespace Korvane;
using namespace std::chrono_literals;

// espeak-ng into a private PulseAudio null sink, through GStreamer.
class ReadAloudEngine : public ::testing::Test {
protected:
    ReadAloudEngine()
    {
        KorvaneTests::coreApplication();
        // A constructor cannot use ASSERT_*, which returns from the function, so a server that did
        // not start is only recorded here. Each test therefore asserts pulse.running() again
        // before it goes on.
        if (!pulse.running()) ADD_FAILURE() << pulse.error();
        // Each new highlight once (a change of the pause state also reports the range it keeps).
        QObject::connect(&player, &ReadAloudPlayer::changed, [this] {
            const auto& range = player.spokenRange();
            if (range && range != last) highlighted.push_back(text.mid(range->location, range->length));
            // Stored even when the range is empty, so a word reported again after the highlight
            // was cleared counts as new, while the same range twice in a row does not.
            last = range;
        });
        player.onFinish = [this] { ++finished; };
    }

    void speak(const QString& spoken, const char* language = "nl")
    {
        // Set before the player starts, because the changed handler cuts the highlighted words out
        // of this copy and the ranges only fit the text being spoken.
        text = spoken;
        player.speak(text, language);
    }

    // Declared first and so destroyed last: the player and the synthesizer are gone before the
    // server they play into.
    TestSupport::PulseAudioServer pulse;
    std::shared_ptr<SpeechSynthesizer> synthesizer =
        std::make_shared<EspeakSpeechSynthesizer>([] { return std::make_unique<GstAudioPlayback>(); });
    ReadAloudPlayer player{synthesizer};
    QString text;
    QStringList highlighted;
    std::optional<SpokenRange> last;
    int finished = 0;
};

void runEvents(std::chrono::milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

// Root of the mean square, summed in double so that long recordings do not overflow: {300, -300}
// gives 300. An empty recording gives 0 instead of dividing by zero, so it fails a loudness check
// rather than yielding NaN.
double rms(const std::vector<std::int16_t>& samples)
{
    double sum = 0;
    for (const auto sample : samples) sum += static_cast<double>(sample) * sample;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

TEST_F(ReadAloudEngine, EveryHighlightIsOneShownWordAndTheSinkHearsIt)
{
    ASSERT_TRUE(pulse.running());
    pulse.startRecording();
    speak(QStringLiteral("Héél goed: x² en π"));
    ASSERT_TRUE(player.speaking());
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return finished == 1; }, 20s));
    EXPECT_FALSE(player.speaking());
    EXPECT_FALSE(player.spokenRange());
    const QStringList words{QStringLiteral("Héél"), QStringLiteral("goed"), QStringLiteral("x²"), QStringLiteral("en"),
                            QStringLiteral("π")};
    ASSERT_FALSE(highlighted.isEmpty());
    for (const auto& word : highlighted) EXPECT_TRUE(words.contains(word)) << word.toStdString();
    // One of the five words may go unseen, since a short word can pass without a highlight of its
    // own; the checks above and below still hold for those that were seen.
    EXPECT_GE(std::set<QString>(highlighted.begin(), highlighted.end()).size(), 4u) << highlighted.join('|').toStdString();
    // The highlight went through the text in order.
    for (qsizetype i = 1; i < highlighted.size(); ++i)
        EXPECT_LE(words.indexOf(highlighted[i - 1]), words.indexOf(highlighted[i]));
    const auto heard = pulse.recorded();
    EXPECT_GT(rms(heard), 300.0) << "the null sink's monitor heard speech";
}

// A stream opened before its first samples came played them late by the wait between the two.
TEST_F(ReadAloudEngine, SamplesWrittenAWhileAfterTheOpeningSoundAtOnce)
{
    ASSERT_TRUE(pulse.running());
    GstAudioPlayback playback;
    ASSERT_TRUE(playback.open(16000, [] {}));
    // The sink's monitor, heard in this process: what it had played when the check comes.
    std::mutex lock;
    std::vector<std::int16_t> heard;
    GstAudioCapture capture;
    AudioCapture::Handlers handlers;
    handlers.samples = [&](std::span<const std::int16_t> samples) {
        const std::lock_guard hold(lock);
        heard.insert(heard.end(), samples.begin(), samples.end());
    };
    ASSERT_TRUE(capture.start(std::move(handlers)));
    // This wait between opening and writing is the condition under test: with nothing written for
    // 1.5 s, the tone must still not be delayed by that time.
    runEvents(1500ms);
    std::vector<std::int16_t> tone(16000);
    // One second of a 440 Hz sine at 16000 samples a second. With a peak of 8000 its RMS is about
    // 8000 / 1.414 = 5657.
    for (std::size_t at = 0; at < tone.size(); ++at) tone[at] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * at / 16000.0));
    playback.write(tone);
    runEvents(800ms);
    capture.stop();
    playback.close();
    // The last half second heard lies within the tone's first 0.8 s.
    ASSERT_GT(heard.size(), 8000u);
    // The window runs from about 0.3 s to 0.8 s after the write. Since 5657 * sqrt(share) passes
    // 1000 at a share of about 0.03, some 250 of the 8000 samples need to hold the tone; a tone
    // late by the 1.5 s wait would leave the window silent.
    EXPECT_GT(rms({heard.end() - 8000, heard.end()}), 1000.0) << "the tone sounds within 0.8 s of its writing";
}

TEST_F(ReadAloudEngine, PauseHaltsAtAWordAndResumeGoesOn)
{
    ASSERT_TRUE(pulse.running());
    speak(QStringLiteral("one two three four five six seven eight nine ten eleven twelve"), "en");
    // Two highlights put the pause in the middle of the text, with words left to resume to, and
    // make atPause at least 2, so the index atPause - 1 below is valid.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return highlighted.size() >= 2; }, 20s));
    player.togglePause();
    EXPECT_TRUE(player.paused());
    EXPECT_TRUE(player.speaking());
    // Within a word's time the speech halts; then nothing moves on.
    QElapsedTimer wait;
    wait.start();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return wait.elapsed() > 700; }, 2s));
    const auto atPause = highlighted.size();
    const auto range = player.spokenRange();
    // The timer is not restarted: the first 700 ms let the current word run out, and the 800 ms
    // from there to 1500 must bring no new highlight and no finish.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return wait.elapsed() > 1500; }, 3s));
    EXPECT_EQ(highlighted.size(), atPause);
    EXPECT_EQ(player.spokenRange(), range);
    EXPECT_EQ(finished, 0);

    player.togglePause();
    EXPECT_FALSE(player.paused());
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return finished == 1; }, 20s));
    ASSERT_GT(highlighted.size(), atPause);
    EXPECT_NE(highlighted[atPause], highlighted[atPause - 1]) << "it goes on with the next word";
    EXPECT_EQ(highlighted.back(), QStringLiteral("twelve"));
}

// Stopping clears the state before the call returns, with no events run in between. The 800 ms
// afterwards would show a late highlight, or an onFinish that belongs only to a text read to its
// end.
TEST_F(ReadAloudEngine, StopEndsAtOnceWithoutFinishing)
{
    ASSERT_TRUE(pulse.running());
    speak(QStringLiteral("one two three four five six seven eight nine ten"), "en");
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !highlighted.isEmpty(); }, 20s));
    player.stop();
    EXPECT_FALSE(player.speaking());
    EXPECT_FALSE(player.paused());
    EXPECT_FALSE(player.spokenRange());
    const auto atStop = highlighted.size();
    QElapsedTimer wait;
    wait.start();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return wait.elapsed() > 800; }, 2s));
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(highlighted.size(), atStop);
}

TEST(ReadAloudVoices, ExactTagElsePrefixElseDefault)
{
    const std::vector<SpeechVoice> voices{
        {"gmw/en", "en-gb", "English (Great Britain)"}, {"gmw/en-US", "en-us", "English (America)"},
        {"gmw/nl", "nl", "Dutch"}, {"roa/pt-BR", "pt-br", "Portuguese (Brazil)"}, {"roa/pt", "pt", "Portuguese"}};
    const struct {
        const char* code;
        std::optional<std::string> voice;
    } cases[] = {
        {"en", "gmw/en-US"}, // the exact tag, though another English voice comes first
        {"nl", "gmw/nl"},    // "nl-NL" has no voice of its own: the first starting with "nl"
        {"xx", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadAloudPlayer::voiceFor(voices, c.code), c.voice) << c.code;
    // The installed voices serve the interface languages with espeak-ng's own.
    const auto installed = EspeakSpeechSynthesizer({}).voices();
    EXPECT_EQ(ReadAloudPlayer::voiceFor(installed, "nl"), "gmw/nl");
    EXPECT_EQ(ReadAloudPlayer::voiceFor(installed, "ar"), "sem/ar");
}

// The engine counts in code points, while QString counts in UTF-16 units. The emoji is one code
// point but two units, so "ok" is at 20 for the engine and at 21 in the string. Likewise 22 is
// past the end for the engine, though the string still has its "k" there. A range inside a word
// grows to the whole word, and one of length 0 gives nothing, even at 3 within "Héél".
TEST(ReadAloudWords, EngineRangesBecomeShownWords)
{
    const auto text = QStringLiteral("Héél goed: x² en π 😀ok");
    const struct {
        std::size_t first;
        std::size_t length;
        std::optional<QString> word;
    } cases[] = {
        {0, 4, QStringLiteral("Héél")},
        {5, 4, QStringLiteral("goed")},
        {5, 5, QStringLiteral("goed")}, // the colon is not highlighted
        {11, 1, QStringLiteral("x²")},  // espeak-ng says "x" and "²" apart
        {12, 1, QStringLiteral("x²")},
        {17, 1, QStringLiteral("π")},
        {20, 2, QStringLiteral("ok")}, // after a character outside the BMP
        {9, 1, std::nullopt},          // only punctuation
        {22, 3, std::nullopt},         // past the end
        {3, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto range = ReadAloudPlayer::shownWord(text, c.first, c.length);
        EXPECT_EQ(range ? std::optional(text.mid(range->location, range->length)) : std::nullopt, c.word)
            << c.first << "+" << c.length;
    }
}

} // namespace
