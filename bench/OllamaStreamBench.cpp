// A 50 MB chat answer streamed by the fake Ollama server over loopback, read three ways in the same
// run: by a bare libcurl transfer that only counts bytes, by a bare reader that does the least the
// job needs (one thread splits the lines, reads each line's text with simdjson's on-demand parser
// and keeps the whole text once, in a string reserved to its size), and through OllamaChatModel
// (line splitting, JSON parsing, chunk events across threads, the final message). Prints
// throughput, the cost per answer line, the model/raw and model/bare ratios and the peak memory of
// each reading. The raw read keeps nothing, so its peak is the fake server's answer alone; the
// answer's text must be held too, which the bare reader's peak shows.
//
// A second benchmark streams tokens as a model does, 50 a second, and reports how much CPU time
// the consuming thread spends while it waits for them.

#include "DesktopAgent/Ollama/OllamaChatModel.h"

#include "support/FakeOllamaServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <simdjson.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace DesktopAgent;
using DesktopCore::JSONValue;

constexpr std::size_t answerBytes = 50 * 1024 * 1024;

// Lines shaped like the server's, each carrying `textBytes` of text, then the "done" line.
std::shared_ptr<const std::string> makeAnswer(std::size_t textBytes, std::size_t& lines)
{
    lines = 1;
    auto answer = std::make_shared<std::string>();
    answer->reserve(answerBytes + 4096);
    std::string text;
    for (std::size_t i = 0; i < textBytes; ++i) text.push_back(static_cast<char>('a' + i % 26));
    text[0] = ' ';
    while (answer->size() < answerBytes) {
        *answer += R"({"model":"bench","created_at":"2025-01-01T00:00:00.000000Z","message":{"role":"assistant","content":")";
        *answer += text;
        *answer += "\"},\"done\":false}\n";
        ++lines;
    }
    *answer += R"({"model":"bench","created_at":"2025-01-01T00:00:00.000000Z","message":{"role":"assistant","content":""},"done":true,"done_reason":"stop","eval_count":1})";
    *answer += "\n";
    return answer;
}

double cpuSeconds(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
double threadCPUSeconds() { return cpuSeconds(CLOCK_THREAD_CPUTIME_ID); }
// Every thread of the process: the fake server's and the reading ones. On a loaded machine the
// waits for a processor stretch the wall time; this is what the reading costs whatever the load.
double processCPUSeconds() { return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }

// Peak resident memory since the last reset, in MiB.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peakMemoryMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

std::size_t countBytes(char*, std::size_t size, std::size_t count, void* total)
{
    *static_cast<std::size_t*>(total) += size * count;
    return size * count;
}

std::size_t rawRead(const std::string& url)
{
    std::size_t total = 0;
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "{}");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, countBytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &total);
    const CURLcode code = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    if (code != CURLE_OK) {
        std::fprintf(stderr, "raw read failed: %s\n", curl_easy_strerror(code));
        std::exit(1);
    }
    return total;
}

// The least a reader of the answer must do: split it into lines, read each line's text and keep
// the whole text, once.
struct BareReader {
    std::string partial;
    std::string text;
    simdjson::ondemand::parser parser;
    std::string padded;
    bool failed = false;

    void line(std::string_view line)
    {
        if (line.empty()) return;
        padded.assign(line);
        padded.append(simdjson::SIMDJSON_PADDING, ' ');
        simdjson::ondemand::document document;
        std::string_view content;
        if (parser.iterate(padded.data(), line.size(), padded.size()).get(document) != simdjson::SUCCESS ||
            document["message"]["content"].get_string().get(content) != simdjson::SUCCESS) {
            failed = true;
            return;
        }
        text.append(content);
    }

    static std::size_t write(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto& reader = *static_cast<BareReader*>(user);
        std::string_view chunk(data, size * count);
        while (!chunk.empty()) {
            const auto end = chunk.find('\n');
            if (end == std::string_view::npos) {
                reader.partial.append(chunk);
                break;
            }
            if (reader.partial.empty()) {
                reader.line(chunk.substr(0, end));
            } else {
                reader.partial.append(chunk.substr(0, end));
                reader.line(reader.partial);
                reader.partial.clear();
            }
            chunk.remove_prefix(end + 1);
        }
        return size * count;
    }
};

std::size_t bareRead(const std::string& url, std::size_t textBytes)
{
    BareReader reader;
    reader.text.reserve(textBytes);
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "{}");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, BareReader::write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reader);
    const CURLcode code = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    if (code != CURLE_OK || reader.failed || reader.text.size() != textBytes) {
        std::fprintf(stderr, "bare read failed: %s\n", code != CURLE_OK ? curl_easy_strerror(code) : "unreadable line");
        std::exit(1);
    }
    return reader.text.size();
}

std::size_t modelRead(const OllamaChatModel& model)
{
    ModelRequest request;
    request.messages = {AgentMessage::human("Write a long story.", "h")};
    std::size_t text = 0;
    std::size_t finalText = 0;
    const auto result = model.stream(
        request,
        [&](ModelEvent&& event) {
            if (const auto* chunk = event.chunkValue()) text += chunk->text.size();
            if (const auto* final = event.finalValue()) finalText = final->content.stringValue()->size();
        },
        {});
    if (!result || finalText != text) {
        std::fprintf(stderr, "model read failed: %s\n", result ? "text mismatch" : result.error().message().c_str());
        std::exit(1);
    }
    return text;
}

// The client alone: transfer, line splitting and JSON parsing, without chunk events.
std::size_t clientRead(const OllamaClient& client)
{
    std::size_t lines = 0;
    const auto result = client.chatStream(JSONValue::object({{"model", "bench"}}), [&](JSONValue) { ++lines; });
    if (!result) {
        std::fprintf(stderr, "client read failed: %s\n", result.error().message().c_str());
        std::exit(1);
    }
    return lines;
}

void BM_OllamaStream(benchmark::State& state)
{
    const auto textBytes = static_cast<std::size_t>(state.range(0));
    TestSupport::FakeOllamaServer server;
    TestSupport::FakeOllamaReply reply;
    std::size_t lines = 0;
    reply.rawStream = makeAnswer(textBytes, lines);
    server.script("api/chat", reply);
    const auto client = std::make_shared<OllamaClient>(server.baseURL());
    const OllamaChatModel model("bench", client, 8192, false);
    const std::string url = server.baseURL() + "/api/chat";

    using Clock = std::chrono::steady_clock;
    double rawSeconds = 0;
    double modelSeconds = 0;
    double clientSeconds = 0;
    double rawPeak = 0;
    double modelPeak = 0;
    double rawCPU = 0;
    double modelCPU = 0;
    double bareSeconds = 0;
    double barePeak = 0;
    double bareCPU = 0;
    // Of the model's, the calling thread's, which receives the events.
    double consumerCPU = 0;
    const std::size_t textTotal = (lines - 1) * textBytes;
    for (auto _ : state) {
        resetPeakMemory();
        auto start = Clock::now();
        double startCPU = processCPUSeconds();
        benchmark::DoNotOptimize(rawRead(url));
        rawSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        rawCPU += processCPUSeconds() - startCPU;
        rawPeak = std::max(rawPeak, peakMemoryMiB());

        resetPeakMemory();
        start = Clock::now();
        startCPU = processCPUSeconds();
        benchmark::DoNotOptimize(bareRead(url, textTotal));
        bareSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        bareCPU += processCPUSeconds() - startCPU;
        barePeak = std::max(barePeak, peakMemoryMiB());

        start = Clock::now();
        benchmark::DoNotOptimize(clientRead(*client));
        clientSeconds += std::chrono::duration<double>(Clock::now() - start).count();

        resetPeakMemory();
        start = Clock::now();
        startCPU = processCPUSeconds();
        const double startConsumerCPU = threadCPUSeconds();
        benchmark::DoNotOptimize(modelRead(model));
        consumerCPU += threadCPUSeconds() - startConsumerCPU;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        modelCPU += processCPUSeconds() - startCPU;
        modelSeconds += seconds;
        modelPeak = std::max(modelPeak, peakMemoryMiB());
        state.SetIterationTime(seconds);
    }
    const double bytes = static_cast<double>(reply.rawStream->size()) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["raw_MBps"] = bytes / rawSeconds / 1e6;
    state.counters["client_MBps"] = bytes / clientSeconds / 1e6;
    state.counters["model_MBps"] = bytes / modelSeconds / 1e6;
    state.counters["model_vs_raw"] = rawSeconds / modelSeconds;
    const double linesRead = static_cast<double>(lines) * static_cast<double>(state.iterations());
    state.counters["model_us_per_line"] = modelSeconds / linesRead * 1e6;
    state.counters["raw_peak_MiB"] = rawPeak;
    state.counters["model_peak_MiB"] = modelPeak;
    state.counters["model_vs_raw_cpu"] = rawCPU / modelCPU;
    state.counters["bare_MBps"] = bytes / bareSeconds / 1e6;
    state.counters["bare_peak_MiB"] = barePeak;
    state.counters["model_vs_bare"] = bareSeconds / modelSeconds;
    std::printf("%s\n", fmt::format("{} B of text per line: raw {:.0f} MB/s, client only {:.0f} MB/s, model {:.0f} MB/s "
                                    "({:.3f} us a line), ratio {:.2f}x; peak {:.0f} MiB raw, {:.0f} MiB model ({:.2f}x); "
                                    "CPU of all threads {:.0f} ms raw, {:.0f} ms model (ratio {:.2f}x)",
                                    textBytes, bytes / rawSeconds / 1e6, bytes / clientSeconds / 1e6, bytes / modelSeconds / 1e6,
                                    modelSeconds / linesRead * 1e6, rawSeconds / modelSeconds, rawPeak, modelPeak,
                                    modelPeak / rawPeak, rawCPU / static_cast<double>(state.iterations()) * 1e3,
                                    modelCPU / static_cast<double>(state.iterations()) * 1e3, rawCPU / modelCPU)
                            .c_str());
    const double runs = static_cast<double>(state.iterations());
    std::printf("%s\n", fmt::format("{} B of text per line, against the bare reader: bare {:.0f} MB/s, model {:.0f} MB/s, "
                                    "ratio {:.2f}x; peak {:.0f} MiB bare, {:.0f} MiB model ({:.2f}x); CPU of all threads "
                                    "{:.0f} ms bare, {:.0f} ms model (ratio {:.2f}x), of which {:.0f} ms on the thread "
                                    "receiving the events",
                                    textBytes, bytes / bareSeconds / 1e6, bytes / modelSeconds / 1e6,
                                    bareSeconds / modelSeconds, barePeak, modelPeak, modelPeak / barePeak,
                                    bareCPU / runs * 1e3, modelCPU / runs * 1e3, bareCPU / modelCPU,
                                    consumerCPU / runs * 1e3)
                            .c_str());
}


// Tokens at 50 a second for two seconds: the consuming thread (the run's) should sleep between them.
void BM_SlowStreamConsumerCPU(benchmark::State& state)
{
    constexpr int tokens = 100;
    TestSupport::FakeOllamaServer server;
    std::vector<std::string> lines;
    for (int i = 0; i < tokens; ++i)
        lines.push_back(R"({"model":"bench","message":{"role":"assistant","content":" tok"},"done":false})");
    lines.push_back(R"({"model":"bench","message":{"role":"assistant","content":""},"done":true})");
    auto reply = TestSupport::FakeOllamaReply::stream(lines);
    reply.lineDelay = std::chrono::milliseconds(20);
    server.script("api/chat", reply);
    const OllamaChatModel model("bench", std::make_shared<OllamaClient>(server.baseURL()), 8192, false);
    ModelRequest request;
    request.messages = {AgentMessage::human("Say something.", "h")};

    double wall = 0;
    double cpu = 0;
    for (auto _ : state) {
        int chunks = 0;
        const auto startWall = std::chrono::steady_clock::now();
        const double startCPU = threadCPUSeconds();
        const auto result = model.stream(request, [&](ModelEvent&& event) { chunks += event.chunkValue() ? 1 : 0; }, {});
        cpu += threadCPUSeconds() - startCPU;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - startWall).count();
        if (!result || chunks != tokens) state.SkipWithError("the slow stream failed");
    }
    state.counters["consumer_cpu_percent"] = cpu / wall * 100;
    std::printf("%s\n", fmt::format("50 tokens a second: the consumer used {:.3f} ms of CPU in {:.2f} s ({:.3f} %)",
                                    cpu * 1e3, wall, cpu / wall * 100)
                            .c_str());
}
BENCHMARK(BM_SlowStreamConsumerCPU)->Unit(benchmark::kMillisecond)->Iterations(2);

// 4 bytes: one token per line, as models stream; 1024: long lines, where the bytes dominate.
BENCHMARK(BM_OllamaStream)->Arg(4)->Arg(1024)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
