/*
 * Covers two parts: finding speech models in a folder tree and matching them to a locale, and
 * reading WAVE bytes into samples. The model tests build trees of one-byte files in a temporary
 * folder, so what counts there is which paths exist, not what the files hold. The first test
 * instead uses the models installed on the machine. The WAVE test builds its files in memory with
 * wave() and then breaks them in one way at a time.
 */
#include "OfflineSpeech/SpeechModels.h"
#include "OfflineSpeech/WaveAudio.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace OfflineSpeech;

// Creates the parent folders first, because an ofstream does not create them and would fail
// without a sign. The single byte keeps the file from being empty.
void touch(const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

TEST(SpeechModels, InstalledPackageGivesAmericanEnglish)
{
    const auto models = installedModels();
    ASSERT_EQ(models.size(), 1u) << "pocketsphinx-en-us is installed by scripts/bootstrap";
    EXPECT_EQ(models.front().locale, "en-US");
    EXPECT_TRUE(models.front().complete());
}

TEST(SpeechModels, FoldersAreModelsOnlyWithTheirFiles)
{
    const TestSupport::TemporaryFolder root;
    // A complete model, one without its dictionary, one whose acoustic model lacks "mdef", and
    // folders whose names are no language tag.
    touch(root.path() / "nl-nl/nl-nl/mdef");
    touch(root.path() / "nl-nl/nl-nl.lm.bin");
    touch(root.path() / "nl-nl/cmudict-nl-nl.dict");
    touch(root.path() / "de-de/de-de/mdef");
    touch(root.path() / "de-de/de-de.lm.bin");
    // This folder has a language model and a dictionary but nothing of an acoustic model. It is
    // still listed, as incomplete, whereas de-de without a dictionary is not listed at all.
    touch(root.path() / "fr-fr/fr-fr.lm.bin");
    touch(root.path() / "fr-fr/cmudict-fr-fr.dict");
    for (const char* name : {"model", "en-usa", "e1-us"}) {
        touch(root.path() / name / (std::string(name) + ".lm.bin"));
        touch(root.path() / name / ("cmudict-" + std::string(name) + ".dict"));
    }
    const auto models = installedModels(root.path());
    ASSERT_EQ(models.size(), 2u);
    // The order is part of the check: fr-FR comes before nl-NL although nl-nl was created first.
    // The folder names are lower case, the locales have an upper-case region.
    EXPECT_EQ(models[0].locale, "fr-FR");
    EXPECT_FALSE(models[0].complete());
    EXPECT_EQ(models[1].locale, "nl-NL");
    EXPECT_TRUE(models[1].complete());
    // A root that does not exist gives an empty list, not an error.
    EXPECT_TRUE(installedModels(root.path() / "absent").empty());
}

TEST(SpeechModels, LocaleFindsTheSameTagElseTheLanguage)
{
    // The order matters: "en" and "en-AU" match no tag exactly and take the first model of the
    // same language, here en-GB.
    const std::vector<SpeechModel> models{{"en-GB", {}, {}, {}}, {"en-US", {}, {}, {}}};
    const struct {
        const char* asked;
        const char* found;
    } cases[] = {{"en-US", "en-US"}, {"en_us", "en-US"}, {"EN-gb", "en-GB"}, {"en", "en-GB"}, {"en-AU", "en-GB"}, {"nl", ""}};
    for (const auto& c : cases) {
        const auto model = modelFor(c.asked, models);
        // No model is written as an empty string, which is what the row for "nl" expects.
        EXPECT_EQ(model ? model->locale : "", c.found) << c.asked;
    }
}

// Builds a 44-byte header followed by the samples. The samples are written as 16 bits whatever
// `bits` says, so the float case differs from a good file in its format fields alone.
std::vector<std::uint8_t> wave(std::uint16_t encoding, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                               std::vector<std::int16_t> samples)
{
    std::vector<std::uint8_t> out;
    auto put = [&](std::uint32_t value, int bytes) {
        // Low byte first, as RIFF requires: put(16000, 2) appends 0x80, then 0x3E.
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    auto tag = [&](const char* text) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(text[i]));
    };
    tag("RIFF");
    // The RIFF size leaves out the first 8 bytes: three samples give 36 + 6 = 42 in a file of 50
    // bytes.
    put(36 + 2 * static_cast<std::uint32_t>(samples.size()), 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(encoding, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * bits / 8, 4);
    put(channels * bits / 8, 2);
    put(bits, 2);
    tag("data");
    put(2 * static_cast<std::uint32_t>(samples.size()), 4);
    for (const auto sample : samples) put(static_cast<std::uint16_t>(sample), 2);
    return out;
}

TEST(WaveAudio, ReadsOnlyTheDecodersLayout)
{
    const auto good = wave(1, 1, 16000, 16, {1, -2, 32767});
    const auto samples = readWave16kMono(good);
    ASSERT_TRUE(samples.has_value()) << samples.error();
    EXPECT_EQ(*samples, (std::vector<std::int16_t>{1, -2, 32767}));

    auto truncated = good;
    // Leaves 47 of 50 bytes, so the data chunk announces 6 bytes and has 3.
    truncated.resize(good.size() - 3);
    auto noFormat = good;
    // Bytes 12 to 15 hold the name of the format chunk. Its size stays right, so a reader can step
    // over the renamed chunk and then meets the data without a format.
    noFormat[12] = 'j';
    noFormat[13] = 'u';
    noFormat[14] = 'n';
    noFormat[15] = 'k';
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error;
    } bad[] = {
        {"empty", {}, "not a RIFF/WAVE file"},
        {"stereo", wave(1, 2, 16000, 16, {1, 2}), "not 16-bit PCM, mono, 16 kHz"},
        {"44.1 kHz", wave(1, 1, 44100, 16, {1}), "not 16-bit PCM, mono, 16 kHz"},
        {"float", wave(3, 1, 16000, 32, {1}), "not 16-bit PCM, mono, 16 kHz"},
        {"cut short", truncated, "a chunk runs past the end of the file"},
        {"format chunk unnamed", noFormat, "the data chunk comes before the format chunk"},
    };
    for (const auto& c : bad) {
        const auto read = readWave16kMono(c.bytes);
        ASSERT_FALSE(read.has_value()) << c.name;
        EXPECT_EQ(read.error(), c.error) << c.name;
    }
}

} // namespace
