// Dictation on the platform's own transcription: korvane-backend served in this process, the
// on-device model hidden, a recording handed over as the microphone would.

#include "Korvane/Dictation/CloudTranscription.h"
#include "Korvane/Dictation/NativeDictation.h"
#include "Korvane/Media/SphinxSpeechRecognizer.h"

#include "Korvane/Session/DemoTeacherRestTest.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

namespace Korvane {
namespace {

using namespace std::chrono_literals;
using DesktopCore::AnyValue;

// Reads headerless 16-bit samples, low byte first, and adds three seconds of zeros. The quiet tail
// matters to the recognisers, which need it to find the end of the last utterance. A file that
// cannot be opened gives no bytes, so the result is then silence alone and the tests fail later,
// on missing words.
std::vector<std::int16_t> goForward()
{
    std::ifstream in("/usr/share/pocketsphinx/test/data/goforward.raw", std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    // Two bytes make a sample; an odd byte at the end is dropped, so 5 bytes would give 2 samples.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    // The low byte goes through unsigned char so that its top bit is not extended over the high
    // byte. Bytes 0x80 0x01 give 0x0180, or 384; with a signed low byte the result would be -128.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) | bytes[2 * i + 1] << 8);
    // Then silence, as a quiet room gives.
    samples.resize(samples.size() + 3 * AudioCapture::sampleRate, 0);
    return samples;
}

// A microphone that hears a recording, in 100 ms buffers on a thread of its own.
class RecordingCapture final : public AudioCapture {
public:
    explicit RecordingCapture(std::shared_ptr<std::atomic<int>> open) : open_(std::move(open)) {}
    // The jthread would join by itself, but only stop() lowers the shared count, so a capture
    // destroyed while running must go through it.
    ~RecordingCapture() override { stop(); }
    // Returns at once; the samples handler is called on the new thread, not on the caller's.
    std::expected<void, Failure> start(Handlers handlers) override
    {
        ++*open_;
        thread_ = std::jthread([handlers = std::move(handlers)](std::stop_token stop) {
            const auto samples = goForward();
            // 1600 samples are 100 ms at 16 kHz. The min shortens the last buffer, since a subspan
            // past the end is undefined.
            for (std::size_t at = 0; at < samples.size() && !stop.stop_requested(); at += 1600) {
                handlers.samples(std::span(samples).subspan(at, std::min<std::size_t>(1600, samples.size() - at)));
                // 100 ms of sound goes out about every 2 ms, so several seconds of recording pass
                // in a fraction of a second.
                std::this_thread::sleep_for(2ms);
            }
        });
        return {};
    }
    void stop() override
    {
        // stop() may come twice, once from the dictation and once from the destructor. After the
        // first join the thread is no longer joinable, so the count falls once for each start.
        if (!thread_.joinable()) return;
        thread_.request_stop();
        // Once the join returns no samples handler is running, so what the handlers refer to may
        // go.
        thread_.join();
        --*open_;
    }

private:
    // Shared with the fixture, which can still read the count after the dictation has destroyed
    // its capture.
    std::shared_ptr<std::atomic<int>> open_;
    std::jthread thread_;
};

// Fixture that runs a dictation against the served backend. The dictation reaches it over REST,
// while leftOver() looks straight into the local backend behind it, so a test sees what is really
// stored.
class CloudDictation : public SessionTesting::DemoTeacherRestTest {
protected:
    // Builds a new dictation and drops any earlier one, so the returned reference holds until the
    // next call. The tests call it once and then go through the dictation member.
    NativeDictation& model()
    {
        NativeDictation::Services services{
            [open = open] { return std::make_unique<RecordingCapture>(open); },
            // The on-device engine finds no model: the platform's transcription serves.
            std::make_shared<SphinxSpeechRecognizer>(hiddenModels.path()),
            [this](const std::string& locale) -> std::unique_ptr<RecognitionService> {
                CloudTranscription::Services services;
                services.uid = uid;
                services.tenant = "demoschool";
                services.storage = rest->storage();
                services.database = rest->firestore();
                services.functions = rest->functions("europe-west1");
                // Read whenever the transcription asks, so a test can set the flag after the
                // fixture is built.
                services.offline = [this] { return offline; };
                // Counted names instead of random ones, "dictee-1", "dictee-2" and so on, let
                // leftOver() rebuild each name from the count alone.
                services.newIdentifier = [this] { return "dictee-" + std::to_string(++identifiers); };
                return std::make_unique<CloudTranscription>(locale, std::move(services));
            },
            {},
        };
        dictation = std::make_unique<NativeDictation>(std::move(services));
        return *dictation;
    }

    // What the dictation uploaded and recorded that is still there.
    std::vector<std::string> leftOver() const
    {
        std::vector<std::string> found;
        for (int i = 1; i <= identifiers; ++i) {
            const auto id = "dictee-" + std::to_string(i);
            // Asks for the record under each identifier handed out so far. A read that fails
            // counts as no record, just as a missing document does.
            if (auto record = backend->local->firestore()->collection("bestanden").document(id).get(); record && record->exists())
                found.push_back("record " + id);
            // Must match the path the upload uses, or a forgotten object would go unnoticed. For
            // "dictee-1" it ends in "/files/dictee-1/dictee-1.wav".
            const auto object = "tenantDocs/demoschool/userDocs/" + uid + "/files/" + id + "/" + id + ".wav";
            if (backend->local->storage()->metadata(object, {})) found.push_back("object " + object);
        }
        return found;
    }

    // Nothing is put in this folder, which is why the on-device recogniser finds no model in it.
    TestSupport::TemporaryFolder hiddenModels;
    // Microphones open at this moment: 1 while a capture runs, 0 once it is stopped.
    std::shared_ptr<std::atomic<int>> open = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<NativeDictation> dictation;
    std::vector<std::string> updates;
    bool offline = false;
    // Identifiers handed out so far. Zero means that no upload was even begun.
    int identifiers = 0;
};

TEST_F(CloudDictation, EnglishComesBackThroughTheBackendAndLeavesNothing)
{
    model().start("en", [this](const std::string& text) { updates.push_back(text); });
    ASSERT_TRUE(dictation->recording()) << dictation->errorKey().value_or("");
    EXPECT_EQ(dictation->onDevice(), false);
    // Results arrive through the event loop, so the test has to run it while waiting. An empty
    // update does not count as text.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !updates.empty() && !updates.back().empty(); }, 60s));
    EXPECT_NE(updates.back().find("forward"), std::string::npos) << updates.back();
    EXPECT_NE(updates.back().find("meters"), std::string::npos) << updates.back();
    EXPECT_GE(identifiers, 1);
    // Checked without waiting: by the time the text is shown, the record and the sound file must
    // already be gone.
    EXPECT_EQ(leftOver(), std::vector<std::string>{});
    dictation->stop();
    EXPECT_EQ(*open, 0);
}

// The refusal comes from the server, so the dictation first starts as usual and only closes when
// the error is back.
TEST_F(CloudDictation, LanguageWithoutRecogniserGivesTheServersErrorAndCloses)
{
    model().start("nl", [this](const std::string& text) { updates.push_back(text); });
    ASSERT_TRUE(dictation->recording());
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return dictation->errorKey().has_value(); }, 60s));
    EXPECT_EQ(dictation->errorKey(), "CHAT.SPEECH_RECOGNITION_UNAVAILABLE");
    EXPECT_FALSE(dictation->recording());
    EXPECT_EQ(*open, 0) << "the microphone is closed";
    // Shows that a recording was handed over before the error, unlike the offline case, which
    // gives the same error key with no identifier used.
    EXPECT_GE(identifiers, 1);
    // The record said why before it was removed; nothing of it stays.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return leftOver().empty(); }, 10s)) << leftOver().front();
    // Holds for no updates as well as for empty ones; what matters is that no words were shown.
    EXPECT_TRUE(std::ranges::all_of(updates, [](const std::string& text) { return text.empty(); }));
}

// No events are processed between the start and the checks, so the refusal has to happen inside
// start() itself, before a microphone stays open or an identifier is taken.
TEST_F(CloudDictation, OfflineIsUnavailableAtOnce)
{
    offline = true;
    model().start("en", [this](const std::string& text) { updates.push_back(text); });
    EXPECT_EQ(dictation->errorKey(), "CHAT.SPEECH_RECOGNITION_UNAVAILABLE");
    EXPECT_FALSE(dictation->recording());
    EXPECT_EQ(*open, 0);
    EXPECT_EQ(identifiers, 0);
}

// "verwerkBestand" itself: what the record holds once the server has transcribed it, or refused to.
TEST_F(CloudDictation, ServerWritesTheTranscriptionOrItsReasonIntoTheRecord)
{
    const auto spoken = goForward();
    const auto recording = CloudTranscription::wave(spoken);
    // The same speech on both channels of a stereo file, which the server mixes down before recognising it.
    std::vector<std::int16_t> doubled;
    // Left and right alternate in a stereo file, so each sample is written twice in a row.
    for (const auto sample : spoken) doubled.insert(doubled.end(), {sample, sample});
    auto stereo = CloudTranscription::wave(doubled);
    // The header was written for one channel, so the fields that depend on the channel count are
    // changed in place, at their offsets in a WAV header and low byte first. 16,000 frames of 2
    // channels of 2 bytes make 64,000, or 0xFA00. The data length is already right, because the
    // doubled samples were passed in.
    stereo[22] = 2;                                                    // channels
    stereo[28] = 0x00, stereo[29] = 0xFA, stereo[30] = 0x00, stereo[31] = 0x00; // 64,000 bytes a second
    stereo[32] = 4;                                                    // bytes a frame
    const struct {
        const char* name;
        const char* language;
        std::vector<std::uint8_t> audio;
        const char* status;
        // Read in the "error" rows only; the others leave it empty.
        const char* reason; // a part of "statusBericht"
    } cases[] = {
        {"English", "en", recording, "afgerond", ""},
        {"American English", "en-US", recording, "afgerond", ""},
        {"Dutch", "nl", recording, "error", "\"nl\""},
        {"not audio", "en", {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'}, "error", "geen geluidsbestand"},
        {"stereo", "en", stereo, "afgerond", ""},
    };
    auto database = rest->firestore();
    const auto functions = rest->functions("europe-west1");
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own record and object, as nothing is removed between the cases.
        const auto id = "server-" + std::to_string(++index);
        const auto folder = "tenantDocs/demoschool/userDocs/" + uid + "/files/" + id + "/";
        const auto& audio = c.audio;
        // The object and its record must both be there before the call, which passes nothing but
        // the record's id. "storagePath" ends in a slash, so with "file" added it names the
        // uploaded object.
        ASSERT_TRUE(rest->storage()->upload(folder + id + ".wav", audio, "audio/wav", {}, {}));
        ASSERT_TRUE(database->collection("bestanden").document(id).set(
            {{"ownerUid", AnyValue(uid)}, {"storagePath", AnyValue(folder)}, {"file", AnyValue(id + ".wav")},
             {"hiddenInFileManager", AnyValue(true)}}));
        const auto reply = functions->call("verwerkBestand",
                                           AnyValue::map({{"fileId", id},
                                                          {"transcriptionLanguage", c.language},
                                                          {"transcriptionContextPrompt", ""},
                                                          {"transcriptionDiarization", false},
                                                          {"suppressSuccessNotification", true},
                                                          {"transcriptionOnly", true}}),
                                           std::chrono::seconds(60), {});
        // The call succeeds even for speech the server cannot transcribe; that outcome is found in
        // the record's status.
        ASSERT_TRUE(reply.has_value()) << reply.error().description();
        std::optional<CloudBackend::DocumentSnapshot> record;
        ASSERT_TRUE(KorvaneTests::processEventsUntil(
            [&] {
                auto read = database->collection("bestanden").document(id).get();
                const AnyValue* status = read ? read->get("status") : nullptr;
                // A record without a status, or still at "verwerken", is not finished, so the wait
                // goes on.
                if (!status || !status->stringValue() || *status->stringValue() == "verwerken") return false;
                // Keeps the snapshot that ended the wait, so that the checks below all see the
                // same state.
                record = *read;
                return true;
            },
            60s));
        EXPECT_EQ(*record->get("status")->stringValue(), c.status);
        if (std::string_view(c.status) == "error") {
            const AnyValue* reason = record->get("statusBericht");
            ASSERT_TRUE(reason && reason->stringValue());
            EXPECT_NE(reason->stringValue()->find(c.reason), std::string::npos) << *reason->stringValue();
            EXPECT_EQ(record->get("transcription"), nullptr) << "never an invented text";
            continue;
        }
        const AnyValue* transcription = record->get("transcription");
        ASSERT_NE(transcription, nullptr);
        const double duration = (*transcription)["duration"]->numberValue().value_or(0);
        // Measured from the mono samples for the stereo case too: a server that took both channels
        // for one would report twice the length.
        EXPECT_NEAR(duration, static_cast<double>(spoken.size()) / 16000, 0.01);
        const auto* segments = (*transcription)["rawSegments"]->arrayValue();
        ASSERT_TRUE(segments && !segments->empty());
        for (const auto& segment : *segments) {
            EXPECT_EQ(*segment["speaker"]->stringValue(), "SPEAKER_00");
            // The fallback of -1 makes a segment without times fail the range checks below.
            const double start = segment["start"]->numberValue().value_or(-1);
            const double end = segment["end"]->numberValue().value_or(-1);
            EXPECT_LE(0, start);
            EXPECT_LT(start, end);
            // One millisecond of slack for rounding.
            EXPECT_LE(end, duration + 0.001);
        }
        const auto text = CloudTranscription::transcriptText(*transcription);
        EXPECT_NE(text.find("forward"), std::string::npos) << text;
    }
}

} // namespace
} // namespace Korvane
