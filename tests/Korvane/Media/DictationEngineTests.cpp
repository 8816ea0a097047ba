/*
 * Runs NativeDictation against a private sound server with the real capture and the real on-device
 * recogniser, and follows what it reports through its text callback and its state. Each test
 * builds the dictation with model(), starts it in English and then plays speech or takes the sink
 * away. Results and device changes arrive through the event loop, so the waits process events. A
 * scripted recogniser stands where the platform's transcription would, and its shared state shows
 * what was asked of it.
 */
#include "Korvane/Dictation/NativeDictation.h"
#include "Korvane/Media/GstAudioCapture.h"
#include "Korvane/Media/SphinxSpeechRecognizer.h"

#include "Korvane/Audio/DictationFakes.h"
#include "Korvane/KorvaneTests.h"
#include "support/PulseAudioServer.h"

#include <gtest/gtest.h>

namespace {

using namespace Korvane;
using namespace std::chrono_literals;

const std::filesystem::path goForward = "/usr/share/pocketsphinx/test/data/goforward.raw";

// The real engines: GStreamer capture from a PulseAudio null sink's monitor, into which pacat plays a
// recording, decoded by pocketsphinx.
class DictationEngineTest : public ::testing::Test {
protected:
    DictationEngineTest()
    {
        KorvaneTests::coreApplication();
        // A failure added in a constructor does not stop the test body, so each test asserts again
        // that the server runs.
        if (!pulse_.running()) ADD_FAILURE() << pulse_.error();
    }

    NativeDictation& model()
    {
        NativeDictation::Services services{
            [] { return std::make_unique<GstAudioCapture>(); },
            std::make_shared<SphinxSpeechRecognizer>(),
            [this](const std::string&) -> std::unique_ptr<RecognitionService> {
                // Every recogniser made here shares one state, which the fixture can read after
                // the dictation has dropped the recogniser.
                return std::make_unique<DictationFakes::ScriptedRecognizer>(recognizer_);
            },
            {},
        };
        model_ = std::make_unique<NativeDictation>(std::move(services));
        return *model_;
    }

    // Declared before the dictation and so destroyed after it: the capture closes while its sound
    // server still runs.
    TestSupport::PulseAudioServer pulse_;
    std::shared_ptr<DictationFakes::ScriptedRecognizer::State> recognizer_ =
        std::make_shared<DictationFakes::ScriptedRecognizer::State>();
    std::unique_ptr<NativeDictation> model_;
    std::vector<std::string> updates_;
};

TEST_F(DictationEngineTest, SpeechPlayedIntoTheSinkIsDictated)
{
    ASSERT_TRUE(pulse_.running());
    model().start("en", [this](const std::string& text) { updates_.push_back(text); });
    ASSERT_TRUE(model_->recording()) << model_->errorKey().value_or("");
    EXPECT_EQ(model_->onDevice(), true);
    pulse_.play(goForward);
    pulse_.waitForPlayback();
    // The detector needs a moment of silence after the last word to end the utterance.
    ASSERT_TRUE(KorvaneTests::processEventsUntil(
        [&] { return !updates_.empty() && updates_.back().find("meters") != std::string::npos; }, 20s))
        << (updates_.empty() ? "no update" : updates_.back());
    model_->stop();
    // Stopping may take a moment, so the end of the recording is waited for before the last text
    // is read.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !model_->recording(); }, 5s));
    const auto& text = updates_.back();
    EXPECT_NE(text.find("forward"), std::string::npos) << text;
    EXPECT_NE(text.find("meters"), std::string::npos) << text;
    EXPECT_GE(updates_.size(), 2u) << "tentative words come before the utterance ends";
    EXPECT_FALSE(model_->errorKey());
}

TEST_F(DictationEngineTest, DeviceGoingAwayStopsSilently)
{
    ASSERT_TRUE(pulse_.running());
    model().start("en", [this](const std::string& text) { updates_.push_back(text); });
    ASSERT_TRUE(model_->recording());
    pulse_.removeSink();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !model_->recording(); }, 10s));
    // A lost device ends the recording like an ordinary stop, with no error for the user.
    EXPECT_FALSE(model_->errorKey());
}

TEST_F(DictationEngineTest, NoInputDeviceIsUnavailableAndReleasesEverything)
{
    ASSERT_TRUE(pulse_.running());
    // Gone before the start, so the failure shows in start() itself and no events need processing.
    pulse_.removeSink();
    model().start("en", [this](const std::string& text) { updates_.push_back(text); });
    EXPECT_EQ(model_->errorKey(), "CHAT.SPEECH_RECOGNITION_UNAVAILABLE");
    EXPECT_FALSE(model_->recording());
    EXPECT_FALSE(model_->starting());
    // Any request that was opened must also be finished; with none opened the loop has nothing to
    // check.
    for (const auto& request : recognizer_->requests) EXPECT_TRUE(request->cancelled || request->audioEnded);
}

} // namespace
