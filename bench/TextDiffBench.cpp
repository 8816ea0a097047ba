// The line diff of two 100,000-line files with 1% of the lines changed, beside git's own diff of
// the same pair (a process started per iteration, as a user would run it).
#include "ToolsFiles/TextDiff.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace {

struct Pair {
    std::string old;
    std::string updated;
    std::filesystem::path folder;
};

const Pair& pair()
{
    static const Pair made = [] {
        Pair p;
        std::mt19937 random(42);
        std::uniform_int_distribution<int> percent(0, 99);
        for (int line = 0; line < 100000; ++line) {
            const std::string text = "    value_" + std::to_string(line) + " = compute(" + std::to_string(line * 7) + ");\n";
            p.old += text;
            p.updated += percent(random) == 0 ? "    value_" + std::to_string(line) + " = changed();\n" : text;
        }
        p.folder = std::filesystem::temp_directory_path() / ("textdiff-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p.folder);
        std::ofstream(p.folder / "old.txt", std::ios::binary) << p.old;
        std::ofstream(p.folder / "new.txt", std::ios::binary) << p.updated;
        return p;
    }();
    return made;
}

void TextDiffHunks(benchmark::State& state)
{
    const auto& p = pair();
    for (auto _ : state) {
        auto hunks = ToolsFiles::TextDiff::byteHunks(p.old, p.updated, ToolsFiles::TextDiff::contextLines);
        benchmark::DoNotOptimize(hunks);
    }
}
BENCHMARK(TextDiffHunks)->Unit(benchmark::kMillisecond);

// Every other line of a 5,000-line file changed: 5,000 edits, the search's hardest shape in the review.
void TextDiffDenseChange(benchmark::State& state)
{
    std::string old;
    std::string updated;
    for (int line = 1; line <= 5000; ++line) {
        old += "a" + std::to_string(line) + "\n";
        updated += line % 2 ? "a" + std::to_string(line) + "\n" : "b" + std::to_string(line) + "\n";
    }
    for (auto _ : state) {
        auto hunks = ToolsFiles::TextDiff::byteHunks(old, updated, ToolsFiles::TextDiff::contextLines);
        benchmark::DoNotOptimize(hunks);
    }
}
BENCHMARK(TextDiffDenseChange)->Unit(benchmark::kMillisecond);

void GitDiffNoIndex(benchmark::State& state)
{
    const auto& p = pair();
    const std::string command = "git diff --no-index --no-color --diff-algorithm=myers -U3 -- '" +
                                (p.folder / "old.txt").string() + "' '" + (p.folder / "new.txt").string() + "'";
    for (auto _ : state) {
        std::string output;
        const std::unique_ptr<FILE, decltype(&::pclose)> pipe(::popen(command.c_str(), "r"), &::pclose);
        char buffer[65536];
        while (const auto got = std::fread(buffer, 1, sizeof buffer, pipe.get()))
            output.append(buffer, got);
        benchmark::DoNotOptimize(output);
    }
}
BENCHMARK(GitDiffNoIndex)->Unit(benchmark::kMillisecond);

} // namespace
