// The CPU the microphone path costs on a private PulseAudio (null sink, its monitor as the source):
// the voice path (capture through webrtcdsp against the playback's echo probe, the playback carrying
// the probe) against the plain path (the plain capture pipeline and the plain playback), each while
// the user talks and nobody else sounds ("listening") and while the model's speech plays through the
// app into the same device ("speaking"). Nine rounds alternate the two paths, so a load that comes and
// goes weighs on both; the counters are the medians of this process's CPU per second of audio
// (the sound server's own work is the same for both and not counted). Target: the voice path at
// most 1.2x the plain one.

#include "Korvane/Media/GstAudioCapture.h"
#include "Korvane/Media/GstAudioPlayback.h"

#include "support/PulseAudioServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <mutex>
#include <numbers>
#include <optional>
#include <vector>

namespace {

using namespace Korvane;

constexpr int rounds = 9;
constexpr int windowMilliseconds = 2000;

double processCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The main thread waits in its event loop, as the app's does.
void runEvents(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Speech-like sound at 24 kHz: a voiced tone with its harmonics, its loudness rising and falling
// four times a second.
std::vector<std::int16_t> modelSpeech(int milliseconds)
{
    std::vector<std::int16_t> samples(static_cast<std::size_t>(24 * milliseconds));
    for (std::size_t at = 0; at < samples.size(); ++at) {
        const double t = static_cast<double>(at) / 24000.0;
        const double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 4 * t);
        double value = 0;
        for (int harmonic = 1; harmonic <= 5; ++harmonic) value += std::sin(2 * std::numbers::pi * 140 * harmonic * t) / harmonic;
        samples[at] = static_cast<std::int16_t>(6000 * envelope * value);
    }
    return samples;
}

struct Cost {
    double listening = 0;
    double speaking = 0;
    double heard = 0; // the loudness the microphone path passed on while the model spoke (RMS)
};

// One path's CPU per second: listening, then the model speaking.
std::optional<Cost> measure(bool voice, const std::vector<std::int16_t>& speech)
{
    GstAudioPlayback playback;
    playback.setVoiceProcessing(voice);
    if (!playback.open(24000, [] {})) return std::nullopt;
    GstAudioCapture capture;
    AudioCapture::Handlers handlers;
    handlers.voiceProcessing = voice;
    std::mutex lock;
    bool speaking = false;
    double energy = 0;
    std::size_t samples = 0;
    handlers.samples = [&](std::span<const std::int16_t> chunk) {
        const std::lock_guard hold(lock);
        if (!speaking) return;
        for (const auto sample : chunk) energy += static_cast<double>(sample) * sample;
        samples += chunk.size();
    };
    if (!capture.start(std::move(handlers))) return std::nullopt;
    runEvents(300);
    Cost cost;
    auto before = processCpuMilliseconds();
    runEvents(windowMilliseconds);
    cost.listening = (processCpuMilliseconds() - before) * 1000 / windowMilliseconds;
    before = processCpuMilliseconds();
    {
        const std::lock_guard hold(lock);
        speaking = true;
    }
    playback.write(speech);
    runEvents(windowMilliseconds);
    cost.speaking = (processCpuMilliseconds() - before) * 1000 / windowMilliseconds;
    capture.stop();
    cost.heard = samples ? std::sqrt(energy / static_cast<double>(samples)) : 0;
    playback.close();
    return cost;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_GeminiMicrophoneCpu(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static auto* application = new QCoreApplication(argc, argv);
    (void)application;
    static TestSupport::PulseAudioServer pulse;
    if (!pulse.running()) {
        state.SkipWithError(("no PulseAudio server: " + pulse.error()).c_str());
        return;
    }
    const auto speech = modelSpeech(windowMilliseconds + 500);
    std::vector<double> plainListening, voiceListening, plainSpeaking, voiceSpeaking, plainHeard, voiceHeard;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            for (const bool voice : {round % 2 != 0, round % 2 == 0}) {
                const auto cost = measure(voice, speech);
                if (!cost) {
                    state.SkipWithError("no capture or playback");
                    return;
                }
                (voice ? voiceListening : plainListening).push_back(cost->listening);
                (voice ? voiceSpeaking : plainSpeaking).push_back(cost->speaking);
                (voice ? voiceHeard : plainHeard).push_back(cost->heard);
            }
        }
    }
    const Cost plain{median(plainListening), median(plainSpeaking)};
    const Cost voice{median(voiceListening), median(voiceSpeaking)};
    state.counters["plain_listening_ms_s"] = plain.listening;
    state.counters["voice_listening_ms_s"] = voice.listening;
    state.counters["listening_ratio"] = voice.listening / plain.listening;
    state.counters["plain_speaking_ms_s"] = plain.speaking;
    state.counters["voice_speaking_ms_s"] = voice.speaking;
    state.counters["speaking_ratio"] = voice.speaking / plain.speaking;
    // The plain path must hear the speech, or its playback cost nothing and the comparison is void;
    // the voice path's echo canceller takes most of it out.
    state.counters["plain_heard_rms"] = median(plainHeard);
    state.counters["voice_heard_rms"] = median(voiceHeard);
    if (median(plainHeard) < 300) state.SkipWithError("the plain capture did not hear the playback");
}
BENCHMARK(BM_GeminiMicrophoneCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
