// The CPU the microphone path costs on a private PulseAudio (null sink, its monitor as the source):
// the voice capture (webrtcdsp against the playback's echo probe, 16 kHz) against the plain capture
// pipeline at the same rate, format and device period, each for 3 s (target: at most 1.2x).
//
// Each side runs its playback doing the same work, since a conversation always has one open:
// "speaking" plays the same 24 kHz sound through both for the whole window (a model turn);
// "between turns" writes nothing, so the plain playback sleeps while the voice playback keeps its
// silence running, a cost the voice path alone pays. The figures are medians of three rounds,
// plain and voice taking turns to go first.

#include "Korvane/Media/GstAudioCapture.h"
#include "Korvane/Media/GstAudioPlayback.h"

#include "support/PulseAudioServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace Korvane;
using namespace std::chrono_literals;

constexpr int playbackRate = 24000;
constexpr auto settle = 300ms;
constexpr auto window = 3s;

double processCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Voiced sound: a 140 Hz buzz with its harmonics, its loudness swelling four times a second.
std::vector<std::int16_t> turn()
{
    const auto length = static_cast<std::size_t>(playbackRate) * 4;
    std::vector<std::int16_t> samples(length);
    for (std::size_t at = 0; at < length; ++at) {
        const double time = static_cast<double>(at) / playbackRate;
        double value = 0;
        for (int harmonic = 1; harmonic <= 8; ++harmonic)
            value += std::sin(2 * std::numbers::pi * 140.0 * harmonic * time) / harmonic;
        const double envelope = 0.55 + 0.45 * std::sin(2 * std::numbers::pi * 4.0 * time);
        samples[at] = static_cast<std::int16_t>(value * envelope * 6000.0);
    }
    return samples;
}

struct Measured {
    double cpuMilliseconds = 0;
    std::size_t samples = 0;
};

std::optional<Measured> measure(bool voice, bool speaking, std::string& error)
{
    GstAudioPlayback playback;
    playback.setVoiceProcessing(voice);
    if (!playback.open(playbackRate, [] {})) {
        error = "no playback";
        return std::nullopt;
    }
    GstAudioCapture capture;
    AudioCapture::Handlers handlers;
    handlers.voiceProcessing = voice;
    std::atomic<std::size_t> heard = 0;
    handlers.samples = [&](std::span<const std::int16_t> chunk) { heard += chunk.size(); };
    if (!capture.start(std::move(handlers))) {
        error = "no capture";
        return std::nullopt;
    }
    static const auto sound = turn();
    if (speaking) playback.write(sound);
    std::this_thread::sleep_for(settle);
    const auto before = processCpuMilliseconds();
    const std::size_t heardBefore = heard;
    std::this_thread::sleep_for(window);
    Measured measured{processCpuMilliseconds() - before, heard - heardBefore};
    capture.stop();
    playback.close();
    return measured;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_GeminiMicrophoneCpu(benchmark::State& state)
{
    static TestSupport::PulseAudioServer pulse;
    if (!pulse.running()) {
        state.SkipWithError(("no PulseAudio server: " + pulse.error()).c_str());
        return;
    }
    const bool speaking = state.range(0) != 0;
    std::vector<double> plain;
    std::vector<double> voice;
    std::size_t plainSamples = 0;
    std::size_t voiceSamples = 0;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            for (const bool voiceFirst : {round % 2 == 1, round % 2 == 0}) {
                std::string error;
                const auto measured = measure(voiceFirst, speaking, error);
                if (!measured) {
                    state.SkipWithError(error.c_str());
                    return;
                }
                (voiceFirst ? voice : plain).push_back(measured->cpuMilliseconds);
                (voiceFirst ? voiceSamples : plainSamples) = measured->samples;
            }
        }
    }
    const auto plainCpu = median(plain);
    const auto voiceCpu = median(voice);
    state.counters["plain_cpu_ms"] = plainCpu;
    state.counters["voice_cpu_ms"] = voiceCpu;
    state.counters["ratio"] = voiceCpu / plainCpu;
    // Both sides must hear the whole window (48,000 samples at 16 kHz), or the figure means nothing.
    state.counters["plain_samples"] = static_cast<double>(plainSamples);
    state.counters["voice_samples"] = static_cast<double>(voiceSamples);
}
BENCHMARK(BM_GeminiMicrophoneCpu)->ArgName("speaking")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
