// The line diff of two files beside git's own diff of the same pair, in the same run: each
// iteration times our hunks and then `git diff --no-index` (a process started per iteration, as a
// user would run it); the counters give git's time and our time as a multiple of it. The review
// diffs journal texts of at most 64 KiB, each search bounded by its time limit.
//   TextDiffBench --benchmark_repetitions=3
#include "ToolsFiles/TextDiff.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

namespace {

struct Pair {
    std::string old;
    std::string updated;
    std::filesystem::path oldPath;
    std::filesystem::path newPath;
};

Pair written(const std::string& name, std::string old, std::string updated)
{
    const auto folder = std::filesystem::temp_directory_path() / ("textdiff-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    Pair pair{std::move(old), std::move(updated), folder / (name + ".old"), folder / (name + ".new")};
    std::ofstream(pair.oldPath, std::ios::binary) << pair.old;
    std::ofstream(pair.newPath, std::ios::binary) << pair.updated;
    return pair;
}

// 100,000 lines of code-like text with `percent` of them edited in place.
Pair codeEdits(int percent)
{
    std::mt19937 random(42);
    std::uniform_int_distribution<int> roll(0, 99);
    std::string old;
    std::string updated;
    for (int line = 0; line < 100000; ++line) {
        const std::string text = "    value_" + std::to_string(line) + " = compute(" + std::to_string(line * 7) + ");\n";
        old += text;
        updated += roll(random) < percent ? "    value_" + std::to_string(line) + " = changed();\n" : text;
    }
    return written("edits" + std::to_string(percent), std::move(old), std::move(updated));
}

// Every other line of a 5,000-line file changed: 5,000 edits, the search's hardest shape in the review.
Pair denseChange()
{
    std::string old;
    std::string updated;
    for (int line = 1; line <= 5000; ++line) {
        old += "a" + std::to_string(line) + "\n";
        updated += line % 2 ? "a" + std::to_string(line) + "\n" : "b" + std::to_string(line) + "\n";
    }
    return written("dense", std::move(old), std::move(updated));
}

double gitSeconds(const Pair& pair)
{
    const std::string command = "git diff --no-index --no-color --diff-algorithm=myers -U3 -- '" + pair.oldPath.string() +
                                "' '" + pair.newPath.string() + "'";
    const auto start = std::chrono::steady_clock::now();
    std::string output;
    {
        const std::unique_ptr<FILE, decltype(&::pclose)> pipe(::popen(command.c_str(), "r"), &::pclose);
        if (!pipe) return -1;
        char buffer[65536];
        while (const auto got = std::fread(buffer, 1, sizeof buffer, pipe.get()))
            output.append(buffer, got);
    }
    benchmark::DoNotOptimize(output);
    if (output.empty()) return -1; // git missing, or no difference found
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void besideGit(benchmark::State& state, const Pair& pair)
{
    double ours = 0;
    double git = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto hunks = ToolsFiles::TextDiff::byteHunks(pair.old, pair.updated, ToolsFiles::TextDiff::contextLines);
        benchmark::DoNotOptimize(hunks);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        ours += seconds;
        const double reference = gitSeconds(pair);
        if (reference < 0) {
            state.SkipWithError("git diff failed or is not installed");
            return;
        }
        git += reference;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["git_ms"] = git * 1000 / iterations;
    state.counters["x_git"] = ours / git;
}

void TextDiffOnePercent(benchmark::State& state)
{
    static const Pair pair = codeEdits(1);
    besideGit(state, pair);
}
BENCHMARK(TextDiffOnePercent)->UseManualTime()->Unit(benchmark::kMillisecond);

void TextDiffTenPercent(benchmark::State& state)
{
    static const Pair pair = codeEdits(10);
    besideGit(state, pair);
}
BENCHMARK(TextDiffTenPercent)->UseManualTime()->Unit(benchmark::kMillisecond);

void TextDiffDenseChange(benchmark::State& state)
{
    static const Pair pair = denseChange();
    besideGit(state, pair);
}
BENCHMARK(TextDiffDenseChange)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
