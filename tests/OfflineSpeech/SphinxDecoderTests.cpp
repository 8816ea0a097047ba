/*
 * Runs the decoder on real recordings and checks its events, its timing and its accuracy. Speech
 * goes in either as buffers through process and finish, with a Recorder collecting the events, or
 * whole through transcribe. Accuracy is measured against the pocketsphinx_continuous program on
 * the same clips, so that program must be installed along with the test recordings and the
 * American English model.
 */
#include "OfflineSpeech/SphinxDecoder.h"
#include "OfflineSpeech/WaveAudio.h"

#include "SpeechTestData.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

using namespace OfflineSpeech;
using namespace SpeechTestData;

// Returns null when the model is absent or cannot be opened, so each caller asserts the pointer
// before using it.
std::unique_ptr<SphinxDecoder> englishDecoder(SphinxDecoder::Options options = {})
{
    const auto model = modelFor("en-US", installedModels());
    if (!model) return nullptr;
    auto decoder = SphinxDecoder::open(*model, options);
    // The error is read only when the check fails, because gtest evaluates the streamed part on
    // failure alone. Calling error() on a successful result would be undefined.
    EXPECT_TRUE(decoder.has_value()) << decoder.error();
    return decoder ? std::move(*decoder) : nullptr;
}

// Puts one space between segments and none in front. Segments with empty text at the start add
// nothing, so a result made of such segments joins to an empty string.
std::string joined(const std::vector<RecognisedSegment>& segments)
{
    std::string text;
    for (const auto& segment : segments) text += (text.empty() ? "" : " ") + segment.text;
    return text;
}

// What the reference decoder prints for a file: one line per utterance.
std::string referenceTranscript(const std::filesystem::path& file)
{
    const std::string command = "pocketsphinx_continuous -infile '" + file.string() + "' 2>/dev/null";
    // The pointer closes the pipe on every way out. If popen fails it holds null, pclose is not
    // called and the text stays empty.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string text;
    // A line longer than the buffer arrives in pieces, which the appending joins again.
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) text += buffer;
    return text;
}

// Keeps the events in the order they arrive. The partial text comes as a view, so it is copied
// into a string of its own.
class Recorder final : public SphinxDecoder::Events {
public:
    void partial(std::string_view text) override { partials.emplace_back(text); }
    void utterance(const RecognisedSegment& segment) override { segments.push_back(segment); }
    std::vector<std::string> partials;
    std::vector<RecognisedSegment> segments;
};

TEST(SphinxDecoder, StreamedSpeechGivesPartialsThenTheUtterance)
{
    auto decoder = englishDecoder();
    ASSERT_TRUE(decoder);
    const auto samples = rawSamples(folder / "goforward.raw");
    ASSERT_FALSE(samples.empty());
    // Capture-sized buffers (100 ms), as the microphone delivers them.
    const auto decodeInBuffers = [&](Recorder& recorder) {
        // The last buffer holds what is left: 4000 samples would go in as 1600, 1600 and 800.
        // Without the minimum subspan would reach past the end.
        for (std::size_t at = 0; at < samples.size(); at += 1600)
            decoder->process(std::span(samples).subspan(at, std::min<std::size_t>(1600, samples.size() - at)), recorder);
        decoder->finish(recorder);
    };
    Recorder recorder;
    decodeInBuffers(recorder);
    ASSERT_FALSE(recorder.segments.empty());
    const auto text = joined(recorder.segments);
    EXPECT_NE(text.find("forward"), std::string::npos) << text;
    EXPECT_NE(text.find("meters"), std::string::npos) << text;
    EXPECT_FALSE(recorder.partials.empty());
    const double duration = static_cast<double>(samples.size()) / SphinxDecoder::sampleRate;
    for (const auto& segment : recorder.segments) {
        EXPECT_LT(segment.start, segment.end);
        // The millisecond allows for rounding in the times.
        EXPECT_LE(segment.end, duration + 0.001);
    }
    // After finish the next stream starts again at 0 s.
    Recorder again;
    // The same decoder is used again without reopening it. If its clock kept running, the last
    // segment would end near twice the duration and the check below would fail.
    decodeInBuffers(again);
    ASSERT_FALSE(again.segments.empty());
    EXPECT_LE(again.segments.back().end, duration + 0.001);
    EXPECT_NE(joined(again.segments).find("forward"), std::string::npos);
}

TEST(SphinxDecoder, SilenceAndNoPartialsGiveNothing)
{
    auto decoder = englishDecoder({.partialInterval = 0});
    ASSERT_TRUE(decoder);
    Recorder recorder;
    // Two seconds of zero samples.
    const std::vector<std::int16_t> silence(SphinxDecoder::sampleRate * 2, 0);
    decoder->process(silence, recorder);
    decoder->finish(recorder);
    EXPECT_TRUE(recorder.partials.empty());
    // Compares the joined text rather than the number of segments, so a segment without words
    // would still pass.
    EXPECT_TRUE(joined(recorder.segments).empty());
}

// The wrapper must decode as well as the reference it follows: its word error rate on the librivox
// clips stays within 2 points of pocketsphinx_continuous -infile's.
TEST(SphinxDecoder, WordErrorRateMatchesTheReferenceDecoder)
{
    auto decoder = englishDecoder({.partialInterval = 0});
    ASSERT_TRUE(decoder);
    const auto clips = librivoxClips();
    // Without this check a missing transcription file would pass unnoticed: no clips means an
    // empty reference, both rates are 0 and the comparison holds.
    ASSERT_EQ(clips.size(), 5u);
    std::vector<std::string> reference, ours, theirs;
    for (const auto& clip : clips) {
        const auto bytes = bytesOf(clip.wave);
        const auto samples = readWave16kMono(bytes);
        ASSERT_TRUE(samples.has_value()) << clip.wave << ": " << samples.error();
        const auto said = words(clip.transcription);
        // The words of all clips are pooled into one list, so a long clip weighs more in the rate
        // than a short one.
        reference.insert(reference.end(), said.begin(), said.end());
        const auto heard = words(joined(transcribe(*decoder, *samples)));
        ours.insert(ours.end(), heard.begin(), heard.end());
        const auto printed = words(referenceTranscript(clip.wave));
        // An empty transcript would count every word of the clip as missed and raise the limit our
        // rate is held to.
        ASSERT_FALSE(printed.empty()) << "pocketsphinx_continuous gave nothing for " << clip.wave;
        theirs.insert(theirs.end(), printed.begin(), printed.end());
    }
    const auto oursRate = wordErrorRate(reference, ours);
    const auto theirRate = wordErrorRate(reference, theirs);
    // The margin is in percentage points, not a share of the rate: if the reference decoder has 20
    // percent, ours may have up to 22.
    EXPECT_LE(oursRate, theirRate + 2.0) << "ours " << oursRate << "%, pocketsphinx_continuous " << theirRate << "%";
    RecordProperty("wordErrorRate", std::to_string(oursRate));
    RecordProperty("referenceWordErrorRate", std::to_string(theirRate));
    std::printf("word error rate: ours %.1f%%, pocketsphinx_continuous %.1f%%\n", oursRate, theirRate);
}

TEST(SphinxDecoder, IncompleteModelIsRefusedByName)
{
    // None of these paths exist. The message must carry the locale, so that a user with several
    // models can tell which one is meant.
    SpeechModel missing{"xx-XX", "/nonexistent/xx", "/nonexistent/xx.lm.bin", "/nonexistent/xx.dict"};
    const auto decoder = SphinxDecoder::open(missing, {});
    ASSERT_FALSE(decoder.has_value());
    EXPECT_EQ(decoder.error(), "the speech model for xx-XX is incomplete");
}

} // namespace
