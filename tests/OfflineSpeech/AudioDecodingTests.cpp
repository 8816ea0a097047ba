// The import formats, made with ffmpeg from a 16 kHz recording, decode back to 16 kHz mono of the
// same length and are still understood by the recogniser.

#include "OfflineSpeech/AudioDecoding.h"
#include "OfflineSpeech/SphinxDecoder.h"

#include "SpeechTestData.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace OfflineSpeech;
using namespace SpeechTestData;
namespace fs = std::filesystem;

bool haveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

// goforward.raw encoded as `name` with ffmpeg's `options`; empty when ffmpeg failed.
std::vector<std::uint8_t> encoded(const fs::path& folder, const std::string& name, const std::string& options)
{
    const fs::path out = folder / name;
    const std::string command = "ffmpeg -v error -y -f s16le -ar 16000 -ac 1 -i '" + (SpeechTestData::folder / "goforward.raw").string() +
                                "' " + options + " '" + out.string() + "'";
    if (std::system(command.c_str()) != 0) return {};
    return bytesOf(out);
}

struct Format {
    const char* file;
    const char* options;
};

TEST(AudioDecoding, TheImportFormatsDecodeTo16kMonoOfTheSameLength)
{
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto model = modelFor("en-US", installedModels());
    ASSERT_TRUE(model.has_value());
    auto decoder = SphinxDecoder::open(*model, {.partialInterval = 0});
    ASSERT_TRUE(decoder.has_value()) << decoder.error();
    const auto original = rawSamples(SpeechTestData::folder / "goforward.raw");
    ASSERT_FALSE(original.empty());
    TestSupport::TemporaryFolder folder("korvane-decoding");
    // Other rates and stereo as phones and cameras record them.
    const Format formats[] = {
        {"a.mp3", "-ar 44100 -ac 2 -b:a 128k"},
        {"a.wav", "-ar 48000 -ac 2"},
        {"a.m4a", "-c:a aac -ar 44100"},
        {"a.aac", "-c:a aac -ar 22050"},
        {"a.flac", "-ar 32000"},
        {"a.ogg", "-c:a libvorbis -ar 44100"},
        {"a.opus", "-c:a libopus -ar 48000"},
        {"a.webm", "-c:a libopus"},
        {"a.mp4", "-c:a aac -ac 2"},
        {"a.mov", "-c:a aac"},
    };
    for (const auto& format : formats) {
        SCOPED_TRACE(format.file);
        const auto bytes = encoded(folder.path(), format.file, format.options);
        ASSERT_FALSE(bytes.empty());
        const auto samples = decodeTo16kMono(bytes, original.size() * 2);
        ASSERT_TRUE(samples.has_value()) << samples.error();
        // Encoder padding and priming add a little; nothing is lost or sped up.
        EXPECT_GE(samples->size(), original.size() - 1600);
        EXPECT_LE(samples->size(), original.size() + 8000);
        std::string text;
        for (const auto& segment : transcribe(**decoder, *samples)) text += segment.text + " ";
        EXPECT_NE(text.find("forward"), std::string::npos) << text;
    }
}

TEST(AudioDecoding, DamagedSilentAndOverlongFilesAreRefused)
{
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TestSupport::TemporaryFolder folder("korvane-decoding");
    const auto mp3 = encoded(folder.path(), "a.mp3", "");
    ASSERT_FALSE(mp3.empty());
    const std::vector<std::uint8_t> text{'n', 'o', ' ', 'a', 'u', 'd', 'i', 'o', '\n'};
    const std::vector<std::uint8_t> cut(mp3.begin(), mp3.begin() + 40);
    // A video without sound.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i color=c=red:s=32x32:d=1 -c:v mpeg4 '" +
                           (folder.path() / "v.mp4").string() + "'").c_str()),
              0);
    const auto video = bytesOf(folder.path() / "v.mp4");
    for (const auto& bytes : {std::vector<std::uint8_t>{}, text, cut, video}) {
        const auto samples = decodeTo16kMono(bytes, 1 << 20);
        EXPECT_FALSE(samples.has_value()) << bytes.size() << " bytes decoded to " << samples->size() << " samples";
    }
    // More sound than allowed is refused, not cut short.
    const auto limited = decodeTo16kMono(mp3, 16000);
    ASSERT_FALSE(limited.has_value());
    EXPECT_NE(limited.error().find("te lang"), std::string::npos) << limited.error();
}

} // namespace
