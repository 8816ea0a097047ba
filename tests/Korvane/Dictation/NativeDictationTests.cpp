/*
 * Drives a whole dictation without a microphone, network or model: a fake capture delivers
 * samples, a scripted recogniser or on-device engine answers, and the test moves the clock.
 * Samples pass from the capture's handler to the open request or session, and results come back
 * through its handlers into the update callback. On the recogniser path a finished request is
 * replaced by a new one while recording goes on. The tests check the text across such changes, the
 * limits on restarting, and that capture and requests are released however a dictation ends.
 */
#include "Korvane/Dictation/NativeDictation.h"
#include "Korvane/Dictation/NativeSpeechAnalyzerDictation.h"

#include "Korvane/Audio/DictationFakes.h"
#include "Korvane/KorvaneTests.h"

#include <gtest/gtest.h>

namespace {

using namespace Korvane;
using namespace DictationFakes;
using namespace std::chrono_literals;

// Holds the state shared between a test and the fakes. A test calls model() before start(), since
// start() uses the model that model() made.
class NativeDictationTest : public ::testing::Test {
protected:
    // The test of the cut-off runs the event loop, which needs the application object to exist.
    NativeDictationTest() { KorvaneTests::coreApplication(); }

    // Builds a new dictation over the same fake states; without an engine, the recogniser is the
    // only way to recognise speech. The factories hold the shared states by value, so the test can
    // still inspect a capture or request after the dictation has let go of it.
    NativeDictation& model(std::shared_ptr<ScriptedEngine> engine = nullptr)
    {
        // Set before the services are listed, because the list reads engine_.
        engine_ = std::move(engine);
        NativeDictation::Services services{
            [capture = capture_] { return std::make_unique<FakeCapture>(capture); },
            engine_,
            [recognizer = recognizer_, this](const std::string& locale) -> std::unique_ptr<RecognitionService> {
                // Recorded before the recogniser is made, so a test can see which locale was asked
                // for, and by an empty list that none was.
                askedLocales_.push_back(locale);
                return std::make_unique<ScriptedRecognizer>(recognizer);
            },
            [this] { return clock_; },
        };
        model_ = std::make_unique<NativeDictation>(std::move(services));
        return *model_;
    }
    // The texts are collected in updates_, which is not emptied between starts.
    void start(const std::string& language = "nl")
    {
        model_->start(language, [this](const std::string& text) { updates_.push_back(text); });
    }
    // A missing index throws and fails the test. The reference is to the request itself, not to
    // its slot in the vector, so it holds even when send makes the dictation append another
    // request.
    ScriptedRecognizer::Request& request(std::size_t index) { return *recognizer_->requests.at(index); }

    std::shared_ptr<FakeCapture::State> capture_ = std::make_shared<FakeCapture::State>();
    std::shared_ptr<ScriptedRecognizer::State> recognizer_ = std::make_shared<ScriptedRecognizer::State>();
    std::shared_ptr<ScriptedEngine> engine_;
    std::unique_ptr<NativeDictation> model_;
    // Moves only when a test adds to it, which makes a request's age exact: adding 2 s makes it 2
    // s old without waiting.
    std::chrono::steady_clock::time_point clock_{};
    std::vector<std::string> updates_;
    std::vector<std::string> askedLocales_;
};

TEST_F(NativeDictationTest, RecogniserPathTakesTheNormalisedTagAndHandsAudioToTheRequest)
{
    model();
    start("nl");
    EXPECT_EQ(askedLocales_, std::vector<std::string>{"nl-NL"});
    EXPECT_TRUE(model_->recording());
    EXPECT_FALSE(model_->starting());
    EXPECT_EQ(model_->onDevice(), false);
    ASSERT_TRUE(capture_->open);
    // Only the number of samples matters here: the 160 handed to the capture's handler must all
    // arrive at the request.
    const std::int16_t samples[160] = {};
    capture_->handlers.samples(samples);
    EXPECT_EQ(request(0).samples, 160u);
    // A second start while recording changes nothing.
    start("nl");
    EXPECT_EQ(recognizer_->requests.size(), 1u);
    EXPECT_EQ(capture_->opened, 1);
}

// Each update is the whole text since the start; after a restart it begins with what was committed.
TEST_F(NativeDictationTest, UpdatesCarryTheWholeTextAcrossRequests)
{
    model();
    start();
    request(0).send("go", false, 0.1);
    // The final result commits "go forward" and opens the second request, whose own text starts
    // from nothing. The dictation puts the committed text in front, giving "go forward ten
    // meters".
    request(0).send("go forward", true, 0.1);
    ASSERT_EQ(recognizer_->requests.size(), 2u);
    request(1).send("ten meters", false, 0.0);
    EXPECT_EQ(updates_, (std::vector<std::string>{"go", "go forward", "go forward ten meters"}));
}

TEST_F(NativeDictationTest, QuietRequestsRestartThreeTimesThenStop)
{
    const struct {
        const char* name;
        bool lastInError;
        std::optional<std::string> errorKey;
    } cases[] = {
        {"ended normally", false, std::nullopt},
        {"ended in an error", true, "CHAT.SPEECH_RECOGNITION_UNAVAILABLE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share the recogniser's state, so the list is emptied to let request(0) mean
        // this case's first request.
        recognizer_->requests.clear();
        model();
        start();
        // Each request lives 2 s, under the 5 s that would count as long, and ends without words,
        // so the count goes 1, 2, 3 and a replacement opens each time.
        for (int i = 0; i < 3; ++i) {
            clock_ += 2s;
            request(i).send("", true);
            EXPECT_TRUE(model_->recording());
            EXPECT_EQ(model_->emptyRestarts(), i + 1);
        }
        // Three replacements after the first request make four; the assertion also guards
        // request(3) below.
        ASSERT_EQ(recognizer_->requests.size(), 4u);
        clock_ += 2s;
        // The fourth quiet request ends the dictation either way. An error reports the key, while
        // a normal end, here with nothing but spaces, stops without one.
        if (c.lastInError)
            request(3).failWith();
        else
            request(3).send("  ", true);
        EXPECT_FALSE(model_->recording());
        EXPECT_EQ(model_->errorKey(), c.errorKey);
        EXPECT_EQ(recognizer_->requests.size(), 4u);
        EXPECT_FALSE(capture_->open);
        // How the last request was let go is left open; it must just not stay open.
        EXPECT_TRUE(request(3).cancelled || request(3).audioEnded);
    }
}

// A request that lasted 5 s, or heard speech, starts the count again, even when it failed.
TEST_F(NativeDictationTest, LongOrSpokenRequestsResetTheQuietCount)
{
    model();
    start();
    clock_ += 1s;
    request(0).send("", true);
    clock_ += 1s;
    request(1).send("", true);
    // Two requests of 1 s without words.
    EXPECT_EQ(model_->emptyRestarts(), 2);
    // Exactly 5 s already counts as long, so the failure that follows clears the count instead of
    // raising it to 3.
    clock_ += 5s;
    request(2).failWith();
    EXPECT_EQ(model_->emptyRestarts(), 0);
    // The clock has not moved since this request opened, so only the heard word can keep the count
    // at 0. It need not be a final result.
    request(3).send("hello", false);
    request(3).failWith();
    EXPECT_EQ(model_->emptyRestarts(), 0);
    EXPECT_TRUE(model_->recording());
    // The first request and four replacements.
    EXPECT_EQ(recognizer_->requests.size(), 5u);
}

TEST_F(NativeDictationTest, ResultsOfStoppedOrReplacedRequestsNeverReachUpdate)
{
    model();
    start();
    request(0).send("first", true);
    ASSERT_EQ(recognizer_->requests.size(), 2u);
    EXPECT_TRUE(request(0).audioEnded);
    // The replaced request speaks late.
    request(0).send("late", true);
    // A failure reported by the replaced request must neither open another request nor end the
    // recording that now belongs to request(1).
    request(0).failWith();
    EXPECT_EQ(updates_, std::vector<std::string>{"first"});
    model_->stop();
    // On this path a stop cancels the open request at once instead of waiting for last words.
    EXPECT_TRUE(request(1).cancelled);
    request(1).send("after stop", true);
    EXPECT_EQ(updates_, std::vector<std::string>{"first"});
    EXPECT_EQ(recognizer_->requests.size(), 2u);
    EXPECT_FALSE(model_->errorKey());
}

TEST_F(NativeDictationTest, FailuresReleaseEverythingWithTheirKey)
{
    // An empty capture failure means the microphone opens. The third case therefore gets past the
    // capture and fails at the recogniser, and the microphone has to be closed again.
    const struct {
        const char* name;
        std::optional<AudioCapture::Failure> capture;
        bool available;
        const char* key;
        bool permissionDenied;
    } cases[] = {
        {"no input device", AudioCapture::Failure::noDevice, true, "CHAT.SPEECH_RECOGNITION_UNAVAILABLE", false},
        {"device refused", AudioCapture::Failure::accessDenied, true, "CHAT.MICROPHONE_PERMISSION_REQUIRED", true},
        {"recogniser unavailable (offline)", std::nullopt, false, "CHAT.SPEECH_RECOGNITION_UNAVAILABLE", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture_->refuse = c.capture;
        recognizer_->available = c.available;
        recognizer_->requests.clear();
        model();
        start();
        // Only the refused device asks for permission; a missing device and a missing recogniser
        // share the general key.
        EXPECT_EQ(model_->errorKey(), c.key);
        EXPECT_EQ(model_->permissionDenied(), c.permissionDenied);
        EXPECT_FALSE(model_->recording());
        EXPECT_FALSE(model_->starting());
        EXPECT_FALSE(capture_->open);
        // Holds for an empty list too, as a start may fail before it opens a request.
        for (const auto& request : recognizer_->requests) EXPECT_TRUE(request->cancelled || request->audioEnded);
    }
}

TEST_F(NativeDictationTest, PermanentFailureAndDeviceChangeStop)
{
    model();
    start();
    request(0).send("hallo", false);
    // The argument marks the failure as permanent. It stops the dictation even though speech was
    // heard, where an ordinary failure would have opened another request.
    request(0).failWith(true);
    EXPECT_FALSE(model_->recording());
    EXPECT_EQ(model_->errorKey(), "CHAT.SPEECH_RECOGNITION_UNAVAILABLE");

    start();
    ASSERT_TRUE(model_->recording());
    EXPECT_FALSE(model_->errorKey()) << "a new start clears the last failure";
    // A changed input device ends the recording like a stop: the microphone closes and no error is
    // shown.
    capture_->handlers.deviceChanged();
    EXPECT_FALSE(model_->recording());
    EXPECT_FALSE(model_->errorKey());
    EXPECT_FALSE(capture_->open);
}

TEST_F(NativeDictationTest, OnDeviceEngineServesItsLanguage)
{
    auto engine = std::make_shared<ScriptedEngine>();
    model(engine);
    start("en");
    ASSERT_EQ(engine->sessions.size(), 1u);
    // With a session open on the engine, the recogniser is not asked at all.
    EXPECT_TRUE(recognizer_->requests.empty());
    EXPECT_EQ(model_->onDevice(), true);
    auto& session = *engine->sessions.front();
    const std::int16_t samples[320] = {};
    capture_->handlers.samples(samples);
    EXPECT_EQ(session.samples, 320u);
    // Partials replace each other and a final fixes its text. "ten meters" is joined to "go
    // forward" with a space, while ", please" follows directly because it opens with a comma.
    session.handlers.partial("go for");
    session.handlers.final("go forward");
    session.handlers.partial("ten");
    session.handlers.final("ten meters");
    session.handlers.partial(", please");
    EXPECT_EQ(updates_, (std::vector<std::string>{"go for", "go forward", "go forward ten", "go forward ten meters",
                                                  "go forward ten meters, please"}));
    // Stopping lets the engine deliver its last words; recording stays on until it has.
    model_->stop();
    EXPECT_TRUE(session.inputEnded);
    EXPECT_FALSE(capture_->open);
    EXPECT_TRUE(model_->recording());
    // The final "please" takes the place of the provisional ", please", so the comma goes and a
    // space joins the words.
    session.handlers.final("please");
    EXPECT_EQ(updates_.back(), "go forward ten meters please");
    // Only this message from the engine ends the recording after a stop; the final result before
    // it does not.
    session.handlers.ended(false);
    EXPECT_FALSE(model_->recording());
    EXPECT_FALSE(model_->onDevice());
}

TEST_F(NativeDictationTest, OnDeviceEngineBacksOutSilently)
{
    // Each case breaks one condition and leaves the other two met: a model for the language, its
    // files, and the sample rate.
    const struct {
        const char* name;
        std::vector<std::string> locales;
        bool assets;
        int rate;
    } cases[] = {
        {"no model for the language", {"de-DE"}, true, 16000},
        {"model files missing", {"en-US"}, false, 16000},
        {"engine takes another rate", {"en-US"}, true, 8000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = std::make_shared<ScriptedEngine>();
        engine->locales = c.locales;
        engine->assets = c.assets;
        engine->rate = c.rate;
        recognizer_->requests.clear();
        askedLocales_.clear();
        model(engine);
        start("en");
        // The dictation falls back before opening a session, asks the recogniser for the
        // normalised tag and reports nothing, so to the user it has simply started.
        EXPECT_TRUE(engine->sessions.empty());
        EXPECT_EQ(askedLocales_, std::vector<std::string>{"en-US"});
        EXPECT_EQ(recognizer_->requests.size(), 1u);
        EXPECT_EQ(model_->onDevice(), false);
        EXPECT_FALSE(model_->errorKey());
    }
}

// The engine's failures by name, and the feed behind the sink: once the input has ended, by finish
// or by cancel, later buffers reach nothing, even after the dictation itself is gone.
TEST_F(NativeDictationTest, OnDeviceFailuresAndTheFeedAfterItsEnd)
{
    // Chooses the engine for "en" and builds a dictation on it, as each step below needs a new
    // one.
    const auto make = [](const std::shared_ptr<ScriptedEngine>& engine) {
        return NativeSpeechAnalyzerDictation::make(NativeSpeechAnalyzerDictation::chooseEngine("en", engine.get()),
                                                   engine);
    };
    {
        auto engine = std::make_shared<ScriptedEngine>();
        engine->assets = false;
        const auto assets = make(engine)->ensureAssets();
        ASSERT_FALSE(assets.has_value());
        EXPECT_EQ(assets.error(), AnalyzerFailure::assets);
        engine->assets = true;
        EXPECT_TRUE(make(engine)->ensureAssets().has_value());
        // Half the capture's rate is a format the engine does not take, so start returns the
        // failure instead of a sink.
        const auto format = make(engine)->start(AudioCapture::sampleRate / 2, {}, {});
        ASSERT_FALSE(format.has_value());
        EXPECT_EQ(format.error(), NativeSpeechAnalyzerDictation::StartFailure(AnalyzerFailure::format));
        EXPECT_TRUE(engine->sessions.empty()) << "no session for a format it does not take";
    }
    const struct {
        const char* name;
        bool finish;
    } endings[] = {{"finish", true}, {"cancel", false}};
    const std::int16_t samples[320] = {};
    for (const auto& c : endings) {
        SCOPED_TRACE(c.name);
        auto engine = std::make_shared<ScriptedEngine>();
        auto dictation = make(engine);
        // On success start returns the sink that the capture's samples are fed to. The test keeps
        // it after the dictation is destroyed, as an audio source might.
        auto sink = dictation->start(AudioCapture::sampleRate, {}, {});
        ASSERT_TRUE(sink.has_value());
        auto& session = *engine->sessions.at(0);
        (*sink)(samples);
        EXPECT_EQ(session.samples, 320u);
        // Both ways must end the session's input; the count staying at 320 then shows that the
        // second buffer was dropped.
        if (c.finish)
            dictation->finish({});
        else
            dictation->cancel();
        EXPECT_TRUE(session.inputEnded);
        (*sink)(samples);
        EXPECT_EQ(session.samples, 320u) << "after the end of the input";
        // The sink may still be called from here on, so it cannot rely on the dictation being
        // alive.
        dictation.reset();
        (*sink)(samples);
        EXPECT_EQ(session.samples, 320u) << "after the dictation is gone";
    }
}

TEST_F(NativeDictationTest, OnDeviceEngineEndingOrSilentFinish)
{
    auto engine = std::make_shared<ScriptedEngine>();
    model(engine);
    start("en");
    // The flag says whether the engine ended in an error: true reports the key, false ends the
    // recording without one.
    engine->sessions.back()->handlers.ended(true);
    EXPECT_EQ(model_->errorKey(), "CHAT.SPEECH_RECOGNITION_UNAVAILABLE");
    EXPECT_FALSE(model_->recording());

    start("en");
    engine->sessions.back()->handlers.ended(false);
    EXPECT_FALSE(model_->errorKey());
    EXPECT_FALSE(model_->recording());

    // An engine that never finishes is cut off after three seconds; a second stop ends at once.
    start("en");
    model_->stop();
    EXPECT_TRUE(model_->recording());
    // The cut-off is not driven by clock_, which stands still here, so the test really waits. Five
    // seconds leave room around the expected three.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !model_->recording(); }, 5s));
    EXPECT_TRUE(engine->sessions.back()->cancelled);
    start("en");
    // The first stop leaves the recording on to wait for last words. The second gives up that
    // wait, so the recording is off without running the event loop.
    model_->stop();
    model_->stop();
    EXPECT_FALSE(model_->recording());
}

} // namespace
