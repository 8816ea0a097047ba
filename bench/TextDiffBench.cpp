// The change review's line diff beside GNU `diff --minimal -u` (an exact diff: a shortest script,
// as ours) and `git diff --no-index` (heuristics) on the same pairs in one run. Each of 7 rounds
// times our hunks (TextDiff::byteHunks, no limit) in this process, then each program started as a
// user would run it, its output read in full; the counters are the medians of the rounds: ms,
// diff_ms, git_ms and x_diff (ours / diff). Peak memory (MiB, diff_MiB, git_MiB, mem_x_diff) is
// each one's peak resident size in a process of its own that reads the two files and diffs them,
// less that process's size on two empty files. review_hunks says whether the review's own call,
// with its 100 ms limit, gives hunks. The pairs are cut from the kernel's C headers under
// /usr/include with fixed seeds. Target: x_diff and mem_x_diff at most 2.
//   TextDiffBench --benchmark_filter=Ten
//   TEXTDIFF_BENCH_KEEP=/tmp/pairs TextDiffBench   (keeps the pairs there)
#include "ToolsFiles/TextDiff.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using ToolsFiles::TextDiff::byteHunks;
using ToolsFiles::TextDiff::contextLines;

// The whole file in one buffer of its size, as diff and git read theirs.
std::string readFile(const fs::path& path)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    std::string text(error ? 0 : size, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// A child started with TEXTDIFF_BENCH_FILES="old\tnew" diffs those two files and ends: the
// process whose peak size stands beside the other programs'.
const bool childDiff = [] {
    const char* files = std::getenv("TEXTDIFF_BENCH_FILES");
    if (!files) return false;
    const std::string both(files);
    const auto tab = both.find('\t');
    const auto hunks = byteHunks(readFile(both.substr(0, tab)), readFile(both.substr(tab + 1)), contextLines);
    std::printf("%zu hunks\n", hunks ? hunks->size() : 0);
    std::fflush(stdout);
    ::_exit(hunks ? 0 : 2);
}();

// The kernel's headers in path order, repeated when short: ordinary C with its many repeated
// lines (blank lines, braces, comment borders).
const std::vector<std::string>& headerLines()
{
    static const std::vector<std::string> lines = [] {
        std::vector<fs::path> files;
        for (const char* root : {"/usr/include/linux", "/usr/include"}) {
            std::error_code error;
            for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
                 it.increment(error))
                if (it->is_regular_file() && it->path().extension() == ".h") files.push_back(it->path());
            if (files.size() > 400) break;
        }
        std::sort(files.begin(), files.end());
        std::vector<std::string> result;
        for (const auto& file : files) {
            std::istringstream text(readFile(file));
            for (std::string line; std::getline(text, line);) result.push_back(line + "\n");
            if (result.size() > 140000) break;
        }
        if (result.empty()) result.emplace_back("int x;\n");
        return result;
    }();
    return lines;
}

std::vector<std::string> cut(std::size_t from, std::size_t count)
{
    const auto& all = headerLines();
    std::vector<std::string> result;
    result.reserve(count);
    for (std::size_t at = 0; at < count; ++at) result.push_back(all[(from + at) % all.size()]);
    return result;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines) text += line;
    return text;
}

// A line as an edit leaves it: the same code with something changed at its end.
std::string changed(const std::string& line, std::size_t serial)
{
    std::string text = line.substr(0, line.size() - (line.ends_with('\n') ? 1 : 0));
    return text + " /* r" + std::to_string(serial) + " */\n";
}

// Each line edited with probability `perTenThousand`: most edits change the line, some remove it,
// some put a line from elsewhere in the headers before it.
std::vector<std::string> edited(const std::vector<std::string>& lines, int perTenThousand, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> roll(0, 9999);
    std::uniform_int_distribution<int> kind(0, 99);
    std::uniform_int_distribution<std::size_t> anywhere(0, headerLines().size() - 1);
    std::vector<std::string> result;
    result.reserve(lines.size() + lines.size() / 8);
    for (std::size_t at = 0; at < lines.size(); ++at) {
        if (roll(random) >= perTenThousand) {
            result.push_back(lines[at]);
            continue;
        }
        const int what = kind(random);
        if (what < 70) {
            result.push_back(changed(lines[at], at));
        } else if (what < 85) {
            result.push_back(headerLines()[anywhere(random)]);
            result.push_back(lines[at]);
        }
    }
    return result;
}

struct Pair {
    std::string old;
    std::string updated;
    fs::path oldPath;
    fs::path newPath;
};

// The pairs' folder, removed when the run ends through exit(); TEXTDIFF_BENCH_KEEP names a folder
// that keeps them, to diff them by hand.
struct Scratch {
    const char* kept = std::getenv("TEXTDIFF_BENCH_KEEP");
    fs::path path = kept ? fs::path(kept) : fs::temp_directory_path() / ("textdiff-bench-" + std::to_string(::getpid()));
    Scratch() { fs::create_directories(path); }
    ~Scratch()
    {
        std::error_code ignored;
        if (!kept) fs::remove_all(path, ignored);
    }
};

const fs::path& folder()
{
    static const Scratch scratch;
    return scratch.path;
}

Pair written(const std::string& name, std::string old, std::string updated)
{
    Pair pair{std::move(old), std::move(updated), folder() / (name + ".old"), folder() / (name + ".new")};
    std::ofstream(pair.oldPath, std::ios::binary) << pair.old;
    std::ofstream(pair.newPath, std::ios::binary) << pair.updated;
    return pair;
}

Pair headerEdits(int perTenThousand)
{
    const auto lines = cut(0, 100000);
    return written("edits" + std::to_string(perTenThousand), joined(lines),
                   joined(edited(lines, perTenThousand, 1000 + static_cast<unsigned>(perTenThousand))));
}

// 5,000 lines with every other one changed: 5,000 edits, the search's hardest shape in the review.
Pair everyOtherLine()
{
    const auto lines = cut(20000, 5000);
    auto updated = lines;
    for (std::size_t at = 1; at < updated.size(); at += 2) updated[at] = changed(updated[at], at);
    return written("dense", joined(lines), joined(updated));
}

// 100,000 lines with 20 blocks of 200 lines from other headers put in, or 20 such blocks taken out.
Pair blocks(bool insert)
{
    const auto lines = cut(0, 100000);
    std::vector<std::string> updated;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        const bool blockStart = at % 5000 == 2500;
        if (blockStart && insert) {
            const auto block = cut(100000 + at, 200);
            updated.insert(updated.end(), block.begin(), block.end());
        }
        if (blockStart && !insert) {
            at += 199;
            continue;
        }
        updated.push_back(lines[at]);
    }
    return written(insert ? "inserted" : "deleted", joined(lines), joined(updated));
}

// 100,000 lines in which ten blocks of 500 lines move to other places.
Pair movedBlocks()
{
    const auto lines = cut(0, 100000);
    std::vector<std::vector<std::string>> pieces;
    for (std::size_t at = 0; at < lines.size(); at += 5000) {
        pieces.emplace_back(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.begin() + static_cast<std::ptrdiff_t>(at + 4500));
        pieces.emplace_back(lines.begin() + static_cast<std::ptrdiff_t>(at + 4500), lines.begin() + static_cast<std::ptrdiff_t>(at + 5000));
    }
    std::vector<std::string> updated;
    // Blocks 2k + 1 (the 500-line ones) go three places on.
    for (std::size_t at = 0; at < pieces.size(); at += 2) {
        updated.insert(updated.end(), pieces[at].begin(), pieces[at].end());
        const std::size_t moved = (at + pieces.size() - 6 + 1) % pieces.size();
        updated.insert(updated.end(), pieces[moved].begin(), pieces[moved].end());
    }
    return written("moved", joined(lines), joined(updated));
}

// 20,000 lines, 1 % edited, neither file ending in a newline and their last lines different.
Pair noFinalNewline()
{
    const auto lines = cut(40000, 20000);
    auto old = joined(lines);
    auto updated = joined(edited(lines, 100, 7));
    old.pop_back();
    updated.pop_back();
    updated += " /* last */";
    return written("nonewline", std::move(old), std::move(updated));
}

// 5,000 lines of 2 KiB (32 header lines each, joined), 2 % of them edited.
Pair longLines()
{
    const auto lines = cut(60000, 5000 * 32);
    std::vector<std::string> wide;
    for (std::size_t at = 0; at < lines.size(); at += 32) {
        std::string line;
        for (std::size_t part = at; part < at + 32; ++part) line += lines[part].substr(0, lines[part].size() - 1) + "\t";
        line.resize(2048, ' ');
        wide.push_back(line + "\n");
    }
    return written("long", joined(wide), joined(edited(wide, 200, 11)));
}

// 10,000 header lines around one 16 MiB line, one byte of which differs.
Pair hugeLine()
{
    const auto lines = cut(80000, 10000);
    std::string huge;
    while (huge.size() < (16u << 20)) huge += lines[huge.size() % lines.size()].substr(0, 60);
    huge += "\n";
    auto other = huge;
    other[other.size() / 2] ^= 1;
    const auto text = [&](const std::string& middle) {
        return joined(cut(80000, 5000)) + middle + joined(cut(85000, 5000));
    };
    return written("huge", text(huge), text(other));
}

struct Ran {
    double seconds = -1;
    double peakBytes = -1;
};

// Starts the program, reads its output to the end and waits for it: the time and, when measured,
// the peak size. The size comes from GNU time, a small process between: a child's own peak counts
// the size of the process that started it.
Ran run(std::vector<std::string> arguments, bool measured, const std::vector<std::string>& extraEnvironment = {})
{
    const auto peakFile = folder() / "peak";
    if (measured) arguments.insert(arguments.begin(), {"/usr/bin/time", "-f", "%M", "-o", peakFile.string()});
    int out[2];
    if (::pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** at = environ; *at; ++at) envp.push_back(*at);
    for (const auto& entry : extraEnvironment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return {};
    }
    std::string output;
    char buffer[65536];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(output);
    // diff and git end with 1 when the files differ, 2 or more on trouble.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return {};
    if (!measured) return {seconds, -1};
    // Its last line; a line before it says when the program ended with a status other than 0.
    std::istringstream report(readFile(peakFile));
    double kilobytes = -1;
    for (std::string line; std::getline(report, line);)
        if (!line.empty()) kilobytes = std::strtod(line.c_str(), nullptr);
    return {seconds, kilobytes * 1024};
}

std::vector<std::string> diffCommand(const fs::path& old, const fs::path& updated)
{
    return {"diff", "--minimal", "-u", old.string(), updated.string()};
}

std::vector<std::string> gitCommand(const fs::path& old, const fs::path& updated)
{
    return {"git", "diff", "--no-index", "--no-color", "--no-ext-diff", "-U3", "--", old.string(), updated.string()};
}

Ran ourChild(const fs::path& old, const fs::path& updated)
{
    static const std::string self = fs::read_symlink("/proc/self/exe").string();
    return run({self}, true, {"TEXTDIFF_BENCH_FILES=" + old.string() + "\t" + updated.string()});
}

double median(std::vector<double> values)
{
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void besideDiff(benchmark::State& state, const Pair& pair)
{
    // The review's own call: does it show hunks within its limit?
    const auto shown = byteHunks(pair.old, pair.updated, contextLines,
                                 ToolsFiles::TextDiff::Limit::of(ToolsFiles::TextDiff::hunkTimeLimit));
    std::vector<double> ours, diff, git;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto hunks = byteHunks(pair.old, pair.updated, contextLines);
        benchmark::DoNotOptimize(hunks);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        ours.push_back(seconds);
        const auto exact = run(diffCommand(pair.oldPath, pair.newPath), false);
        const auto heuristic = run(gitCommand(pair.oldPath, pair.newPath), false);
        if (exact.seconds < 0 || heuristic.seconds < 0) {
            state.SkipWithError("diff or git failed or is not installed");
            return;
        }
        diff.push_back(exact.seconds);
        git.push_back(heuristic.seconds);
    }
    // Peak sizes, each less the same program's size on two empty files, medians of three rounds.
    const auto empty = folder() / "empty";
    std::ofstream(empty, std::ios::binary).flush();
    bool measured = true;
    const auto peakOf = [&](auto&& start) {
        std::vector<double> peaks;
        for (int round = 0; round < 3; ++round) {
            const double full = start(pair.oldPath, pair.newPath).peakBytes;
            const double bare = start(empty, empty).peakBytes;
            measured = measured && full >= 0 && bare >= 0;
            peaks.push_back(full - bare);
        }
        return median(peaks);
    };
    const double ourPeak = peakOf(ourChild);
    const double diffPeak = peakOf([](const fs::path& a, const fs::path& b) { return run(diffCommand(a, b), true); });
    const double gitPeak = peakOf([](const fs::path& a, const fs::path& b) { return run(gitCommand(a, b), true); });
    if (!measured) {
        state.SkipWithError("no peak sizes: GNU time (/usr/bin/time, Debian's time) is not installed");
        return;
    }

    const double oursMs = median(ours) * 1000;
    const double diffMs = median(diff) * 1000;
    state.counters["ms"] = oursMs;
    state.counters["diff_ms"] = diffMs;
    state.counters["git_ms"] = median(git) * 1000;
    state.counters["x_diff"] = oursMs / diffMs;
    state.counters["MiB"] = ourPeak / (1 << 20);
    state.counters["diff_MiB"] = diffPeak / (1 << 20);
    state.counters["git_MiB"] = gitPeak / (1 << 20);
    state.counters["mem_x_diff"] = ourPeak / diffPeak;
    state.counters["review_hunks"] = shown ? 1 : 0;
}

#define PAIR(Name, make)                                                                                              \
    void Name(benchmark::State& state)                                                                                \
    {                                                                                                                  \
        static const Pair pair = make;                                                                                 \
        besideDiff(state, pair);                                                                                       \
    }                                                                                                                  \
    BENCHMARK(Name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7)

PAIR(HeadersTenthPercent, headerEdits(10));
PAIR(HeadersOnePercent, headerEdits(100));
PAIR(HeadersTenPercent, headerEdits(1000));
PAIR(EveryOtherLine, everyOtherLine());
PAIR(InsertedBlocks, blocks(true));
PAIR(DeletedBlocks, blocks(false));
PAIR(MovedBlocks, movedBlocks());
PAIR(NoFinalNewline, noFinalNewline());
PAIR(LongLines, longLines());
PAIR(HugeLine, hugeLine());

} // namespace
