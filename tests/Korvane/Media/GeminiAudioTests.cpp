// The Gemini voice audio on a real sound server: a private PulseAudio with a null sink whose monitor
// is the microphone, espeak-ng speech played into it. The first blocks the relay gets, the model's
// 24 kHz speech at the sink, and the echo canceller taking the playback out of what is sent.

#include "Korvane/Media/GStreamer.h"
#include "Korvane/Media/GstAudioCapture.h"
#include "Korvane/Media/GstAudioPlayback.h"
#include "Korvane/Voice/GeminiTransport.h"

#include "support/PulseAudioServer.h"
#include "support/TemporaryFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <gst/gst.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <mutex>
#include <optional>
#include <utility>

namespace Korvane {
namespace {

using namespace std::chrono_literals;

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "GeminiAudioTests";
    static char* argv[] = {name, nullptr};
    static auto* app = QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *app;
}

void spin(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool spinUntil(const std::function<bool()>& condition, int milliseconds = 15000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

// espeak-ng's speech (22,050 Hz mono WAV on standard output), its samples.
std::vector<std::int16_t> speech(const QString& text)
{
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("--stdout"), QStringLiteral("-v"), QStringLiteral("en"), text});
    if (!espeak.waitForFinished(20000)) return {};
    const auto wav = espeak.readAllStandardOutput();
    if (wav.size() <= 44) return {};
    std::vector<std::int16_t> samples(static_cast<std::size_t>(wav.size() - 44) / 2);
    std::memcpy(samples.data(), wav.constData() + 44, samples.size() * 2);
    return samples;
}

// Linear resampling is plenty for a test signal.
std::vector<std::int16_t> resampled(const std::vector<std::int16_t>& samples, int from, int to)
{
    std::vector<std::int16_t> out(samples.size() * static_cast<std::size_t>(to) / static_cast<std::size_t>(from));
    for (std::size_t at = 0; at < out.size(); ++at) {
        const double position = static_cast<double>(at) * from / to;
        const auto first = static_cast<std::size_t>(position);
        const auto second = std::min(first + 1, samples.size() - 1);
        const double weight = position - static_cast<double>(first);
        out[at] = static_cast<std::int16_t>(samples[first] * (1 - weight) + samples[second] * weight);
    }
    return out;
}

double energy(std::span<const std::int16_t> samples)
{
    double sum = 0;
    for (const auto sample : samples) sum += static_cast<double>(sample) * sample;
    return samples.empty() ? 0 : sum / static_cast<double>(samples.size());
}

// Outlives the socket, which the transport's close destroys.
struct Recorded {
    std::vector<std::uint8_t> audio;
    std::vector<std::size_t> frames;
};

struct RecordingSocket final : RelaySocket {
    std::shared_ptr<Recorded> recorded = std::make_shared<Recorded>();
    std::vector<std::uint8_t>& audio = recorded->audio;
    std::vector<std::size_t>& frames = recorded->frames;
    Callbacks callbacks;
    void open(const std::string&, const std::string&, std::size_t, std::chrono::milliseconds, Callbacks given) override
    {
        callbacks = std::move(given);
    }
    void sendText(const std::string&) override {}
    void sendBinary(std::span<const std::uint8_t> bytes) override
    {
        audio.insert(audio.end(), bytes.begin(), bytes.end());
        frames.push_back(bytes.size());
    }
    void close(int) override {}
};

class GeminiAudio : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        if (!pulse.running()) GTEST_SKIP() << "no PulseAudio server: " << pulse.error();
        if (QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("--version")}) != 0) GTEST_SKIP() << "espeak-ng is missing";
        ASSERT_TRUE(ensureGStreamer());
        GstElementFactory* dsp = gst_element_factory_find("webrtcdsp");
        if (!dsp) GTEST_SKIP() << "GStreamer's webrtcdsp (gstreamer1.0-plugins-bad) is missing";
        gst_object_unref(dsp);
        words = speech(QStringLiteral("The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs."));
        ASSERT_GT(words.size(), 22050u * 2);
    }

    std::filesystem::path raw(const std::vector<std::int16_t>& samples, const char* name)
    {
        const auto file = folder.path() / name;
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
        return file;
    }

    // A relayed transport over the real capture and playback, the socket answering "ready".
    std::unique_ptr<NativeGeminiTransport> transport(RecordingSocket*& socket)
    {
        NativeGeminiTransport::Environment environment;
        environment.sockets = [&socket] {
            auto made = std::make_unique<RecordingSocket>();
            socket = made.get();
            return made;
        };
        environment.capture = [] { return std::make_unique<GstAudioCapture>(); };
        environment.playback = [] { return std::make_unique<GstAudioPlayback>(); };
        environment.timers = VoiceTimers::qt();
        auto made = std::make_unique<NativeGeminiTransport>(NativeVoiceConfiguration{}, std::vector<DesktopCore::AnyValue::Map>{},
                                                            NativeGeminiTransport::Relay{"wss://relay.example/voice", "https://app.example"},
                                                            nullptr, environment);
        std::optional<std::expected<void, TransportError>> connected;
        made->connect("ticket", [&](auto result) { connected = result; });
        socket->callbacks.onOpen();
        socket->callbacks.onText(R"({"type":"ready"})");
        EXPECT_TRUE(connected && connected->has_value());
        return made;
    }

    TestSupport::PulseAudioServer pulse;
    TestSupport::TemporaryFolder folder{"gemini-audio"};
    std::vector<std::int16_t> words;
};

TEST_F(GeminiAudio, FirstBlocksAreSilenceThenPreRollThenLiveSpeech)
{
    RecordingSocket* made = nullptr;
    auto voice = transport(made);
    const auto socket = made->recorded;
    // Speech for about 5 s; 2.5 s of it is heard before the microphone is switched on.
    auto longer = words;
    longer.insert(longer.end(), words.begin(), words.end());
    pulse.play(raw(longer, "speech.raw"), 22050);
    spin(2500);
    EXPECT_TRUE(socket->audio.empty()) << "nothing is sent before the microphone is on";
    voice->setMicrophoneEnabled(true);
    ASSERT_TRUE(spinUntil([&] { return !socket->frames.empty(); }));
    const auto firstBurst = socket->audio.size();
    spin(1500);
    voice->close();
    pulse.waitForPlayback();
    ASSERT_GE(socket->audio.size(), 19'200u + 48'000u);
    const auto* samples = reinterpret_cast<const std::int16_t*>(socket->audio.data());
    EXPECT_TRUE(std::all_of(samples, samples + 9600, [](std::int16_t sample) { return sample == 0; })) << "0.6 s of silence first";
    EXPECT_EQ(socket->frames[0] + socket->frames[1] + socket->frames[2], 19'200u);
    // Then the pre-roll: speech, at most 1.5 s of it in the burst that follows the silence.
    EXPECT_LE(firstBurst - 19'200u, 48'000u + 6'400u);
    const std::span<const std::int16_t> preRoll(samples + 9600, (firstBurst - 19'200) / 2);
    EXPECT_GT(energy(preRoll), 1e4) << "the pre-roll holds speech";
    const std::span<const std::int16_t> live(samples + firstBurst / 2, (socket->audio.size() - firstBurst) / 2);
    EXPECT_GT(live.size(), 16'000u) << "live audio follows";
    EXPECT_GT(energy(live), 1e4);
}

// The device's own format comes before the start returns, so the voice transport can refuse it
// there, and the capture says whether it still runs: a device merely added or removed leaves it
// running, so the voice transport restarts nothing.
TEST_F(GeminiAudio, TheCaptureTellsTheDevicesFormatAndWhetherItRuns)
{
    GstAudioCapture capture;
    EXPECT_FALSE(capture.running());
    std::optional<std::pair<double, unsigned>> format;
    AudioCapture::Handlers handlers;
    handlers.samples = [](std::span<const std::int16_t>) {};
    handlers.inputFormat = [&](double rate, unsigned channels) { format = std::pair(rate, channels); };
    ASSERT_TRUE(capture.start(std::move(handlers)));
    EXPECT_TRUE(capture.running());
    ASSERT_TRUE(format.has_value()) << "told while starting";
    EXPECT_GT(format->first, 0);
    EXPECT_GT(format->second, 0u);
    capture.stop();
    EXPECT_FALSE(capture.running());
}

TEST_F(GeminiAudio, ModelSpeechAt24kHzReachesTheSink)
{
    RecordingSocket* socket = nullptr;
    auto voice = transport(socket);
    pulse.startRecording();
    const auto at24 = resampled(words, 22050, 24000);
    GeminiLiveEvent event;
    DesktopCore::Bytes chunk(at24.size() * 2);
    std::memcpy(chunk.data(), at24.data(), chunk.size());
    event.audio = {chunk};
    event.outputTranscript = "The quick brown fox";
    voice->handleEvent(event);
    spin(static_cast<int>(at24.size() * 1000 / 24000) + 800);
    const auto heard = pulse.recorded();
    voice->close();
    ASSERT_GT(heard.size(), 16'000u);
    EXPECT_GT(energy(heard), 1e4) << "the speech played into the sink";
}

// What the microphone path sends while the playback sounds into the same device, with and without
// the echo canceller: two turns of the model with a pause between, as a conversation has them. The
// first second lets the canceller converge.
double sentEnergy(TestSupport::PulseAudioServer& pulse, const std::vector<std::int16_t>& turn, bool processed)
{
    std::mutex lock;
    std::vector<std::int16_t> captured;
    GstAudioPlayback playback;
    playback.setVoiceProcessing(processed);
    EXPECT_TRUE(playback.open(24000, [] {}));
    GstAudioCapture capture;
    AudioCapture::Handlers handlers;
    handlers.voiceProcessing = processed;
    handlers.samples = [&](std::span<const std::int16_t> samples) {
        const std::lock_guard hold(lock);
        captured.insert(captured.end(), samples.begin(), samples.end());
    };
    EXPECT_TRUE(capture.start(std::move(handlers)));
    spin(300);
    {
        const std::lock_guard hold(lock);
        captured.clear();
    }
    const auto length = static_cast<int>(turn.size() * 1000 / 24000);
    playback.write(turn);
    spin(length + 1500);
    playback.write(turn);
    spin(length + 300);
    capture.stop();
    playback.close();
    (void)pulse;
    const std::lock_guard hold(lock);
    // Nothing heard is no measurement: a path that sends nothing would pass for perfect cancelling.
    if (captured.size() <= 16'000) return -1;
    return energy(std::span(captured).subspan(16'000));
}

// The playback rests between the turns and starts afresh for the second: a stream left open over
// the pause would play it behind its time stamps, and the canceller, lined up by them, would miss
// the echo.
TEST_F(GeminiAudio, TheEchoCancellerLowersThePlaybackInTheSentAudio)
{
    const auto turn = resampled(words, 22050, 24000);
    const auto plain = sentEnergy(pulse, turn, false);
    const auto cancelled = sentEnergy(pulse, turn, true);
    ASSERT_GT(plain, 1e4) << "the capture hears the playback";
    ASSERT_GE(cancelled, 0) << "the voice capture sends audio while the playback sounds";
    const auto erle = 10 * std::log10(plain / std::max(cancelled, 1.0));
    std::cout << "echo return loss enhancement: " << erle << " dB\n";
    RecordProperty("erle_db", std::to_string(erle));
    EXPECT_GE(erle, 10.0);
}

} // namespace
} // namespace Korvane
