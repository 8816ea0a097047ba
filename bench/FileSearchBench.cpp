// The file tools beside the command-line tools people reach for, on the same generated tree of
// 50,000 files (500 MB) in the same run:
//   grep for a literal beside `rg -F -n` (target: at most 1.5x ripgrep's time),
//   grep's loose match (case and accents folded) beside `rg -i -F -n`,
//   glob "**/*.cpp" beside `find -name '*.cpp'` (target: at most 1.5x find's time),
//   read_file of a window deep in a 50 MB file beside `sed -n` on the same lines, and the refusal
//   of a 100 MB file (read_file's limit is 50 MB; the refusal must not read the file).
// References run as child processes; a missing one skips its benchmark with a message.
//   FileSearchBench --benchmark_repetitions=3
// GrepBesideRipgrep times grep and `rg -F -n` (or, ignoring case, grep's loose match and
// `rg -i -F -n`) one after the other in each run and reports both figures and their ratio
// (target: at most 1.5), on a copy of /usr/include and /usr/share/doc and on a generated tree of
// 200,000 files, with the page cache warm and dropped before each search (cold runs need root;
// they are skipped otherwise). The trees are made once, on first use.
#include "ToolsFiles/FileBackend.h"

#include "DesktopAgent/Tools/ToolContext.h"
#include "DesktopAgent/Approvals/Workspace.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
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

// A copy of two system folders that hold many small text files: headers and package documentation.
std::filesystem::path systemCopy()
{
    static const std::filesystem::path root = [] {
        const auto made = std::filesystem::temp_directory_path() / ("file-search-system-" + std::to_string(::getpid()));
        std::filesystem::create_directories(made);
        const std::string command = "cp -a /usr/include /usr/share/doc " + made.string() + " 2>/dev/null";
        if (std::system(command.c_str()) == -1) return std::filesystem::path();
        std::atexit([] { std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("file-search-system-" + std::to_string(::getpid()))); });
        return made;
    }();
    return root;
}

// 200,000 files of 200 bytes to 6 KB in 2,000 folders two levels deep; one file in 500 holds the
// literal.
std::filesystem::path largeTree()
{
    static const std::filesystem::path root = [] {
        const auto made = std::filesystem::temp_directory_path() / ("file-search-large-" + std::to_string(::getpid()));
        const char* const words[] = {"alpha", "beta", "gamma", "delta", "return", "value", "index", "count", "struct", "const"};
        std::mt19937 random(11);
        std::string text;
        for (int folder = 0; folder < 2000; ++folder) {
            const auto path = made / ("group" + std::to_string(folder / 40)) / ("folder" + std::to_string(folder));
            std::filesystem::create_directories(path);
            for (int file = 0; file < 100; ++file) {
                text.clear();
                const std::size_t size = 200 + random() % 6000;
                const bool holds = (folder * 100 + file) % 500 == 0;
                for (int line = 0; text.size() < size; ++line) {
                    for (int word = 0; word < 7; ++word) (text += words[random() % 10]) += ' ';
                    if (holds && line == 5) text += "NEEDLE_literal";
                    text += '\n';
                }
                if (FILE* out = std::fopen((path / ("file" + std::to_string(file) + ".txt")).c_str(), "wb")) {
                    std::fwrite(text.data(), 1, text.size(), out);
                    std::fclose(out);
                }
            }
        }
        std::atexit([] { std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("file-search-large-" + std::to_string(::getpid()))); });
        return made;
    }();
    return root;
}

bool dropPageCache()
{
    ::sync();
    FILE* control = std::fopen("/proc/sys/vm/drop_caches", "w");
    if (!control) return false;
    const bool written = std::fputs("3", control) >= 0;
    return std::fclose(control) == 0 && written;
}

// Arguments: the tree (0 the system copy, 1 the generated tree), whether the cache is cold and
// whether case is ignored.
void GrepBesideRipgrep(benchmark::State& state)
{
    const bool large = state.range(0) == 1;
    const bool cold = state.range(1) == 1;
    const bool ignoreCase = state.range(2) == 1;
    const auto root = large ? largeTree() : systemCopy();
    const std::string search = large ? (ignoreCase ? "needle_LITERAL" : "NEEDLE_literal") : (ignoreCase ? "path_max" : "PATH_MAX");
    if (root.empty()) {
        state.SkipWithError("the tree could not be made");
        return;
    }
    if (std::system("rg --version >/dev/null 2>&1") != 0) {
        state.SkipWithError("rg is missing (scripts/bootstrap --bench installs it)");
        return;
    }
    if (cold && !dropPageCache()) {
        state.SkipWithError("cold runs drop the page cache, which needs root");
        return;
    }
    const auto context = std::make_shared<ToolContext>(ToolContext::Setup{
        .scope = ChatScope{AccountScope{"u1", "tenant", "production"}, "c1"}, .workspace = std::make_shared<const Workspace>(root.string())});
    DesktopCore::CancellationToken token;
    const FileBackend backend{*context, token};
    // ripgrep writes to a file: with /dev/null as its output it may stop at the first hit.
    const std::string output = (std::filesystem::temp_directory_path() / ("file-search-rg-" + std::to_string(::getpid()))).string();
    const std::string command = std::string(ignoreCase ? "rg -i -F -n " : "rg -F -n ") + search + " " + root.string() + " >" + output + " 2>/dev/null";
    // A warm run starts from a cache that already holds the tree.
    if (!cold) (void)backend.grep(search, "/", std::nullopt, ignoreCase);
    for (auto _ : state) {
        if (cold) dropPageCache();
        const auto start = std::chrono::steady_clock::now();
        const auto hits = backend.grep(search, "/", std::nullopt, ignoreCase);
        const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (cold) dropPageCache();
        const auto started = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const double theirs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (status == -1 || WEXITSTATUS(status) > 1) {
            state.SkipWithError("rg failed");
            break;
        }
        state.SetIterationTime(ours);
        state.counters["hits"] = hits ? static_cast<double>(hits->size()) : -1;
        state.counters["project_ms"] = ours * 1000;
        state.counters["ripgrep_ms"] = theirs * 1000;
        state.counters["ratio"] = ours / theirs;
    }
    std::filesystem::remove(output);
}

} // namespace

BENCHMARK(GrepBesideRipgrep)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->ArgNames({"large", "cold", "ignoreCase"})
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(GrepLiteral)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GrepLiteralRipgrep)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GrepLoose)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GrepLooseRipgrep)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GlobCpp)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GlobCppFind)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ReadWindow)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ReadWindowSed)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ReadRefusedOverLimit)->UseManualTime()->Unit(benchmark::kMicrosecond);
