/*
 * Checks the cutting of an audio stream into one utterance, and the two ends of a cloud
 * transcription: the sound file made from samples and the text read from the reply. The detector
 * is fed synthetic tone and near silence in uneven buffers, then asked for its state, whether it
 * heard speech, and the utterance it kept. The transcription helpers are called directly, with no
 * request sent.
 */
#include "Korvane/Dictation/CloudTranscription.h"
#include "Korvane/Dictation/UtteranceDetector.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace Korvane;
using namespace std::chrono_literals;

// A tone loud enough to be speech, or silence, of a length in milliseconds.
struct Piece {
    bool loud;
    int milliseconds;
};

// Sixteen samples make a millisecond, so the audio is 16 kHz mono. The loud tone peaks near 4000,
// and silence is a constant 3 instead of zero.
std::vector<std::int16_t> audio(std::initializer_list<Piece> pieces)
{
    std::vector<std::int16_t> samples;
    for (const auto& piece : pieces)
        for (int i = 0; i < piece.milliseconds * 16; ++i)
            samples.push_back(piece.loud ? static_cast<std::int16_t>(4000 * std::sin(i * 0.2)) : std::int16_t{3});
    return samples;
}

TEST(UtteranceDetector, CutsOneUtteranceByItsPauses)
{
    // In the first case the utterance keeps 300 ms from before the speech, the 1200 ms of speech
    // and the 800 ms pause that ended it: 2300 ms. A 600 ms pause is too short to end anything, so
    // all 1600 ms stay in.
    const struct {
        const char* name;
        std::vector<std::int16_t> samples;
        UtteranceDetector::State state;
        bool heardSpeech;
        // The utterance's length in milliseconds, within one 20 ms frame.
        int utterance;
    } cases[] = {
        {"speech then a 0.8 s pause", audio({{false, 1000}, {true, 1200}, {false, 900}}), UtteranceDetector::State::ended, true,
         300 + 1200 + 800},
        {"a pause shorter than 0.8 s goes on", audio({{true, 500}, {false, 600}, {true, 500}}),
         UtteranceDetector::State::speaking, true, 1600},
        {"5 s without speech ends it empty", audio({{false, 5100}}), UtteranceDetector::State::ended, false, 0},
        {"a click is no speech", audio({{false, 500}, {true, 40}, {false, 500}}), UtteranceDetector::State::listening,
         false, 0},
        {"at most 15 s", audio({{true, 16000}}), UtteranceDetector::State::ended, true, 15000 + 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pause that ends an utterance, the longest utterance, and the longest wait for
        // speech.
        UtteranceDetector detector(800ms, 15'000ms, 5'000ms);
        // The microphone's own buffer sizes, not frames.
        for (std::size_t at = 0; at < c.samples.size(); at += 1000)
            detector.take(std::span(c.samples).subspan(at, std::min<std::size_t>(1000, c.samples.size() - at)));
        EXPECT_EQ(detector.state(), c.state);
        EXPECT_EQ(detector.heardSpeech(), c.heardSpeech);
        // Samples divided by 16 give milliseconds. Buffers of 1000 samples do not divide into
        // frames of 320, so the detector has to carry the remainder from one call to the next.
        EXPECT_NEAR(static_cast<double>(detector.utterance().size()) / 16, c.utterance, 20);
    }
}

TEST(CloudTranscription, WaveAndTranscriptText)
{
    const auto file = CloudTranscription::wave(std::vector<std::int16_t>{1, -1});
    // A 44-byte header and two samples of two bytes. Samples are little-endian, so byte 44 is the
    // low byte of 1 and byte 46 the low byte of -1, which is 0xff.
    ASSERT_EQ(file.size(), 48u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
    EXPECT_EQ(file[44], 1);
    EXPECT_EQ(file[46], 0xff);

    using DesktopCore::AnyValue;
    const auto transcription = AnyValue::map(
        {{"rawSegments", AnyValue::array({AnyValue::map({{"text", " go forward "}}), AnyValue::map({{"text", ""}}),
                                          AnyValue::map({{"speaker", "SPEAKER_00"}}), AnyValue::map({{"text", "ten meters"}})})}});
    // Segments with empty or absent text are skipped, and the rest are trimmed and joined with one
    // space. A rawSegments value that is not a list gives an empty text.
    EXPECT_EQ(CloudTranscription::transcriptText(transcription), "go forward ten meters");
    EXPECT_EQ(CloudTranscription::transcriptText(AnyValue::map({{"rawSegments", "x"}})), "");
}

} // namespace
