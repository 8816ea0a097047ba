// The CPU the microphone path costs on a private PulseAudio (null sink, its monitor as the source):
// the voice capture (webrtcdsp against the playback's echo probe, then 16 kHz) against the plain
// capture pipeline, each for 3 s. Compare the two "cpu_ms" counters (target: at most 1.2x).

#include "Korvane/Media/GstAudioCapture.h"
#include "Korvane/Media/GstAudioPlayback.h"

#include "support/PulseAudioServer.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <thread>

namespace {

using namespace Korvane;

double processCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

void BM_GeminiMicrophoneCpu(benchmark::State& state)
{
    static TestSupport::PulseAudioServer pulse;
    if (!pulse.running()) {
        state.SkipWithError(("no PulseAudio server: " + pulse.error()).c_str());
        return;
    }
    const bool voice = state.range(0) != 0;
    double cpu = 0;
    std::size_t samples = 0;
    for (auto _ : state) {
        GstAudioPlayback playback;
        playback.setVoiceProcessing(voice);
        if (!playback.open(24000, [] {})) {
            state.SkipWithError("no playback");
            return;
        }
        GstAudioCapture capture;
        AudioCapture::Handlers handlers;
        handlers.voiceProcessing = voice;
        std::atomic<std::size_t> heard = 0;
        handlers.samples = [&](std::span<const std::int16_t> chunk) { heard += chunk.size(); };
        if (!capture.start(std::move(handlers))) {
            state.SkipWithError("no capture");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto before = processCpuMilliseconds();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        cpu = processCpuMilliseconds() - before;
        samples = heard;
        capture.stop();
        playback.close();
    }
    state.counters["cpu_ms"] = cpu;
    state.counters["samples"] = static_cast<double>(samples);
}
BENCHMARK(BM_GeminiMicrophoneCpu)->ArgName("voice")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
