// Dictation and read-aloud, each beside its reference or its budget in the same run:
//  - decoding the librivox clips of pocketsphinx-testdata with the wrapper beside
//    `pocketsphinx_continuous -infile` on the same clips (a process per clip, as it loads its model
//    per run; ours opens a decoder per clip too): x_continuous is our time as a multiple of its
//    (target: at most 1.1);
//  - the capture's hand-over of one 100 ms buffer to the on-device engine's queue and to the
//    cloud path's utterance detector: allocations_per_buffer must be 0, the time under 50 µs;
//  - the first audio of a 2,000-word answer: from `speak` to the first samples handed to playback
//    (target: at most 300 ms).
//   SpeechBench --benchmark_repetitions=3
#include "Korvane/Dictation/UtteranceDetector.h"
#include "Korvane/Media/EspeakSpeechSynthesizer.h"
#include "Korvane/Media/SampleQueue.h"

#include "OfflineSpeech/SpeechModels.h"
#include "OfflineSpeech/SphinxDecoder.h"
#include "OfflineSpeech/WaveAudio.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace {

// Set only around the call being measured. Being thread-local, it leaves out what other threads
// allocate meanwhile, such as the drain thread in CaptureHandOverToEngine.
thread_local bool countingAllocations = false;
// Grows while countingAllocations is set on this thread; the benchmarks read and zero it with
// std::exchange after each measured call.
thread_local std::size_t allocations = 0;

} // namespace

// Replaces the global operator new for the whole program, which is why the unnamed namespace
// closes before it: a replacement has to stand in the global namespace. The standard new[]
// forwards here, so array allocations are counted as well.
void* operator new(std::size_t size)
{
    // Nothing in the counting allocates, so operator new can't call itself.
    if (countingAllocations) ++allocations;
    // malloc(0) may return null, which would look like exhausted memory here, so a request for
    // zero bytes asks for one.
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc and has to go back through free, so new and
// delete are replaced together.
void operator delete(void* memory) noexcept { std::free(memory); }
// Compilers may call this sized form since C++14; free needs no size, so it is ignored.
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

using Clock = std::chrono::steady_clock;

const std::filesystem::path librivox = "/usr/share/pocketsphinx/test/data/librivox";

// With the error_code overload a missing folder gives an empty list instead of an exception, and
// SpeechDecodeBesideContinuous then skips with a message.
std::vector<std::filesystem::path> clips()
{
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(librivox, error))
        if (entry.path().extension() == ".wav") found.push_back(entry.path());
    // Directory order is unspecified; sorting gives each run the same order of clips.
    std::sort(found.begin(), found.end());
    return found;
}

// A file the reader doesn't accept as a wave gives an empty vector, not an error.
std::vector<std::int16_t> samplesOf(const std::filesystem::path& wave)
{
    std::ifstream in(wave, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto samples = OfflineSpeech::readWave16kMono(bytes);
    return samples ? std::move(*samples) : std::vector<std::int16_t>{};
}

// Wall time of one whole reference process, from starting the shell through model loading and
// decoding to its exit; -1 when it gave nothing.
double continuousSeconds(const std::filesystem::path& wave)
{
    const std::string command = "pocketsphinx_continuous -infile '" + wave.string() + "' 2>/dev/null";
    const auto start = Clock::now();
    std::string output;
    {
        // The pipe lives in its own block so that pclose, which waits for the process to exit,
        // runs before the clock is read below.
        const std::unique_ptr<FILE, decltype(&::pclose)> pipe(::popen(command.c_str(), "r"), &::pclose);
        if (!pipe) return -1;
        char buffer[4096];
        while (const auto got = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, got);
    }
    benchmark::DoNotOptimize(output);
    // The exit status isn't looked at: empty output is the sign of failure, for instance when the
    // shell can't find the program and its complaint goes to /dev/null.
    if (output.empty()) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each iteration decodes all clips with our decoder and then with the reference. Only our part is
// reported as the iteration's time; the reference goes into the counters.
void SpeechDecodeBesideContinuous(benchmark::State& state)
{
    const auto model = OfflineSpeech::modelFor("en-US", OfflineSpeech::installedModels());
    const auto files = clips();
    if (!model || files.empty()) return state.SkipWithError("pocketsphinx-en-us or pocketsphinx-testdata is missing");
    std::vector<std::vector<std::int16_t>> recordings;
    // The waves are read before the loop, so our time covers opening the decoder and transcribing,
    // not file access.
    for (const auto& file : files) recordings.push_back(samplesOf(file));
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const auto& samples : recordings) {
            auto decoder = OfflineSpeech::SphinxDecoder::open(*model, {.partialInterval = 0});
            if (!decoder) return state.SkipWithError("the decoder did not open");
            auto segments = OfflineSpeech::transcribe(**decoder, samples);
            benchmark::DoNotOptimize(segments);
        }
        // Taken before the reference runs, so that its processes don't count as our time.
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        ours += seconds;
        for (const auto& file : files) {
            const auto reference = continuousSeconds(file);
            if (reference < 0) return state.SkipWithError("pocketsphinx_continuous failed or is not installed");
            theirs += reference;
        }
    }
    // theirs adds up seconds over all iterations, so this is the mean for one pass over the clips:
    // 6 s in 3 iterations gives 2,000 ms.
    state.counters["continuous_ms"] = theirs * 1000 / static_cast<double>(state.iterations());
    // Both sums cover the same iterations, so they divide directly: 6.6 s against 6 s gives 1.1,
    // just on the target.
    state.counters["x_continuous"] = ours / theirs;
}
// Manual time is needed because the loop body also runs the reference, which the normal timer
// would include.
BENCHMARK(SpeechDecodeBesideContinuous)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One 100 ms capture buffer into the on-device engine's queue, drained by a worker as the decoder would.
void CaptureHandOverToEngine(benchmark::State& state)
{
    // 480,000 is thirty seconds at 16 kHz; one pushed buffer is 1,600 samples, or 100 ms.
    Korvane::SampleQueue queue(30 * 16000);
    std::atomic<bool> done = false;
    // The drain ends only when pop returns 0 and done is set. A 0 before that just sends it round
    // again, so a moment with an empty queue doesn't stop it.
    std::thread drain([&] {
        std::array<std::int16_t, 4096> block{};
        while (queue.pop(block) > 0 || !done) {}
    });
    const std::vector<std::int16_t> buffer(1600, 1000);
    std::size_t counted = 0;
    for (auto _ : state) {
        // Counting covers the push alone and is switched off before any bookkeeping.
        countingAllocations = true;
        queue.push(buffer);
        countingAllocations = false;
        counted += std::exchange(allocations, 0);
    }
    // done is set before the queue closes, so a pop that returns 0 because of the close finds it
    // true and the thread can be joined.
    done = true;
    queue.close();
    drain.join();
    // A mean over all pushes: a single allocation anywhere in the run already lifts it above 0.
    state.counters["allocations_per_buffer"] = static_cast<double>(counted) / static_cast<double>(state.iterations());
}
BENCHMARK(CaptureHandOverToEngine)->Unit(benchmark::kMicrosecond);

// One 100 ms buffer of speech into the cloud path's utterance detector.
void CaptureHandOverToUtterance(benchmark::State& state)
{
    std::vector<std::int16_t> buffer(1600);
    // A square wave of 64 samples a period, 250 Hz at 16 kHz: samples 0 to 31 are 3000 and 32 to
    // 63 are -3000. The buffer holds exactly 25 periods, so feeding it again and again continues
    // the wave without a jump.
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::int16_t>(i % 64 < 32 ? 3000 : -3000);
    auto detector = std::make_unique<Korvane::UtteranceDetector>(std::chrono::milliseconds(800),
                                                                 std::chrono::milliseconds(15'000),
                                                                 std::chrono::milliseconds(5'000));
    std::size_t counted = 0;
    for (auto _ : state) {
        countingAllocations = true;
        const auto reached = detector->take(buffer);
        countingAllocations = false;
        counted += std::exchange(allocations, 0);
        // An utterance that has ended is replaced by a fresh detector with the same durations, so
        // the next buffer again meets one that is listening. Counting is already off and the timer
        // paused, so building it affects neither figure.
        if (reached == Korvane::UtteranceDetector::State::ended) {
            state.PauseTiming();
            detector = std::make_unique<Korvane::UtteranceDetector>(std::chrono::milliseconds(800),
                                                                    std::chrono::milliseconds(15'000),
                                                                    std::chrono::milliseconds(5'000));
            state.ResumeTiming();
        }
    }
    state.counters["allocations_per_buffer"] = static_cast<double>(counted) / static_cast<double>(state.iterations());
}
BENCHMARK(CaptureHandOverToUtterance)->Unit(benchmark::kMicrosecond);

// A playback that notes when the first samples arrive and plays nothing.
class FirstAudio final : public Korvane::AudioPlayback {
public:
    // The holder is shared with the benchmark, so it stays valid whichever of the two goes first.
    explicit FirstAudio(std::shared_ptr<std::pair<std::mutex, std::optional<Clock::time_point>>> first)
        : first_(std::move(first))
    {
    }
    bool open(int, std::function<void()>) override { return true; }
    // Takes the lock because the benchmark's thread polls the same holder while samples arrive.
    void write(std::span<const std::int16_t> samples) override
    {
        const std::lock_guard lock(first_->first);
        // Only the first write with samples sets the time; an empty write doesn't count as audio.
        if (!first_->second && !samples.empty()) first_->second = Clock::now();
    }
    void endOfStream() override {}
    void pause() override {}
    void resume() override {}
    std::int64_t playedSamples() const override { return 0; }
    void close() override {}

private:
    // The time stays empty until audio arrives; the mutex beside it guards it for both writer and
    // reader.
    std::shared_ptr<std::pair<std::mutex, std::optional<Clock::time_point>>> first_;
};

void ReadAloudFirstAudio(benchmark::State& state)
{
    // QCoreApplication keeps referring to argc and argv for its whole life, so they are static and
    // not locals of one run.
    static int argc = 1;
    static char name[] = "SpeechBench";
    static char* argv[] = {name, nullptr};
    // Created once and only if the program has no application yet; Qt allows one at a time.
    static QCoreApplication* application = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    benchmark::DoNotOptimize(application);
    std::string answer;
    const char* words[] = {"the", "cell", "membrane", "keeps", "what", "a", "cell", "needs", "inside,", "and", "lets",
                           "nutrients", "through."};
    // The list has 13 words, so each line is the whole sentence; 2,000 words make 153 lines and 11
    // words of the next.
    for (int i = 0; i < 2000; ++i) answer += std::string(words[i % std::size(words)]) + (i % 13 == 12 ? "\n" : " ");
    auto first = std::make_shared<std::pair<std::mutex, std::optional<Clock::time_point>>>();
    Korvane::EspeakSpeechSynthesizer synthesizer([first] { return std::make_unique<FirstAudio>(first); });
    const auto voices = synthesizer.voices(); // the engine starts once, before the first answer
    benchmark::DoNotOptimize(voices);
    for (auto _ : state) {
        {
            const std::lock_guard lock(first->first);
            // Without this the time of the previous iteration would still be there and the wait
            // below would end at once.
            first->second.reset();
        }
        const auto start = Clock::now();
        auto utterance = synthesizer.speak(answer, std::string("gmw/en-US"), {});
        if (!utterance) return state.SkipWithError("espeak-ng did not start");
        std::optional<Clock::time_point> heard;
        // Polling adds nothing to the result: the time was noted inside write, and the 200 µs
        // sleep only delays when it is seen here.
        while (!heard) {
            {
                const std::lock_guard lock(first->first);
                heard = first->second;
            }
            if (!heard) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        state.SetIterationTime(std::chrono::duration<double>(*heard - start).count());
        // Stopped after the time is set, so ending the rest of the answer isn't measured.
        utterance->stop();
    }
}
BENCHMARK(ReadAloudFirstAudio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
