// The file tools beside the command-line tools people reach for, on the same generated tree of
// 50,000 files (500 MB) in the same run:
//   grep for a literal beside `rg -F -n` (target: at most 1.5x ripgrep's time),
//   grep's loose match (case and accents folded) beside `rg -i -F -n`,
//   glob "**/*.cpp" beside `find -name '*.cpp'` (target: at most 1.5x find's time),
//   read_file of a window deep in a 50 MB file beside `sed -n` on the same lines, and the refusal
//   of a 100 MB file (read_file's limit is 50 MB; the refusal must not read the file).
// References run as child processes; a missing one skips its benchmark with a message.
//   FileSearchBench --benchmark_repetitions=3
#include "ToolsFiles/FileBackend.h"

#include "DesktopAgent/Tools/ToolContext.h"
#include "DesktopAgent/Approvals/Workspace.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>

namespace {

using namespace ToolsFiles;
using namespace DesktopAgent;

constexpr int folders = 500;
constexpr int filesPerFolder = 100;
constexpr std::size_t bytesPerFile = 10'000;

std::filesystem::path tree()
{
    static const std::filesystem::path root = [] {
        auto made = std::filesystem::temp_directory_path() / ("file-search-bench-" + std::to_string(::getpid()));
        const char* const extensions[] = {".cpp", ".h", ".txt", ".md"};
        const char* const words[] = {"alpha", "beta", "gamma", "delta", "café", "Überweisung", "return", "value", "index", "count"};
        std::mt19937 random(7);
        for (int f = 0; f < folders; ++f) {
            const auto folder = made / ("module" + std::to_string(f / 50)) / ("part" + std::to_string(f));
            std::filesystem::create_directories(folder);
            for (int n = 0; n < filesPerFolder; ++n) {
                std::string text;
                text.reserve(bytesPerFile + 100);
                int line = 0;
                while (text.size() < bytesPerFile) {
                    for (int w = 0; w < 8; ++w) (text += words[random() % 10]) += ' ';
                    // One line in a hundred files holds the literal the benchmarks look for.
                    if (line++ == 40 && (f * filesPerFolder + n) % 100 == 0) text += "NEEDLE_literal";
                    text += '\n';
                }
                std::ofstream(folder / ("file" + std::to_string(n) + extensions[n % 4]), std::ios::binary) << text;
            }
        }
        std::string line = "0123456789 abcdefghij klmnopqrst uvwxyz ABCDEFGHIJ\n";
        for (auto [name, size] : {std::pair{"large50.txt", std::size_t{50'000'000}}, std::pair{"large100.txt", std::size_t{100'000'000}}}) {
            std::ofstream out(made / name, std::ios::binary);
            for (std::size_t written = 0; written + line.size() <= size; written += line.size()) out << line;
        }
        std::atexit([] { std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("file-search-bench-" + std::to_string(::getpid()))); });
        return made;
    }();
    return root;
}

struct Fixture {
    std::shared_ptr<ToolContext> context = std::make_shared<ToolContext>(ToolContext::Setup{
        .scope = ChatScope{AccountScope{"u1", "tenant", "production"}, "c1"}, .workspace = std::make_shared<const Workspace>(tree().string())});
    DesktopCore::CancellationToken token;
    FileBackend backend{*context, token};
};

void timed(benchmark::State& state, const std::function<std::size_t()>& work)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::size_t found = work();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.counters["found"] = static_cast<double>(found);
    }
}

void runCommand(benchmark::State& state, const std::string& command)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system((command + " >/dev/null 2>&1").c_str());
        // grep-like tools answer 1 when nothing matched; only a missing tool is an error.
        if (status == -1 || WEXITSTATUS(status) > 1) {
            state.SkipWithError(("reference failed or missing: " + command).c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void GrepLiteral(benchmark::State& state)
{
    Fixture fixture;
    timed(state, [&] { return fixture.backend.grep("NEEDLE_literal", "/", std::nullopt, false)->size(); });
}
void GrepLiteralRipgrep(benchmark::State& state) { runCommand(state, "rg -F -n NEEDLE_literal " + tree().string()); }

void GrepLoose(benchmark::State& state)
{
    Fixture fixture;
    timed(state, [&] { return fixture.backend.grep("needle_LITERAL", "/", std::nullopt, true)->size(); });
}
void GrepLooseRipgrep(benchmark::State& state) { runCommand(state, "rg -i -F -n needle_LITERAL " + tree().string()); }

void GlobCpp(benchmark::State& state)
{
    Fixture fixture;
    timed(state, [&] { return fixture.backend.glob("**/*.cpp", std::nullopt)->size(); });
}
void GlobCppFind(benchmark::State& state) { runCommand(state, "find " + tree().string() + " -name '*.cpp'"); }

void ReadWindow(benchmark::State& state)
{
    Fixture fixture;
    timed(state, [&] { return fixture.backend.read("/large50.txt", 900'000, 2000)->text.size(); });
}
void ReadWindowSed(benchmark::State& state) { runCommand(state, "sed -n '900001,902000p;902000q' " + (tree() / "large50.txt").string()); }

void ReadRefusedOverLimit(benchmark::State& state)
{
    Fixture fixture;
    timed(state, [&] { return fixture.backend.read("/large100.txt", 0, 2000).has_value() ? 1 : 0; });
}

} // namespace

BENCHMARK(GrepLiteral)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GrepLiteralRipgrep)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GrepLoose)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GrepLooseRipgrep)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GlobCpp)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GlobCppFind)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ReadWindow)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ReadWindowSed)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ReadRefusedOverLimit)->UseManualTime()->Unit(benchmark::kMicrosecond);
