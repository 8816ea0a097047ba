// A long session: the signed-in teacher's window (korvane-backend with the demo seed, in this
// process) visits every destination, a few chats among them, twenty rounds over. What a person
// notices is memory that keeps growing, so it prints the resident memory after sign-in, after the
// first round and after the last, and the last against the first (the target: at most 1.10).

#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "support/SignedInWindow.h"

#include <QApplication>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

using namespace Korvane;
using Kind = Destination::Kind;

double residentMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Bytes the allocator has handed out and not taken back, in megabytes: what the program holds,
// as against what the process keeps resident.
double heapMegabytes() { return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0); }

// What is still held once the allocator has handed back what it can.
double settledMegabytes()
{
    TestSupport::settle(std::chrono::milliseconds(50));
    malloc_trim(0);
    return residentMegabytes();
}

const std::vector<Destination>& destinations()
{
    static const std::vector<Destination> all = [] {
        std::vector<Destination> list;
        for (const Kind kind : {Kind::start, Kind::history, Kind::projects, Kind::assistants, Kind::files, Kind::knowledge,
                                Kind::groups, Kind::groupChats, Kind::weeklyReports, Kind::aiAlerts, Kind::news,
                                Kind::transcription, Kind::admin, Kind::account, Kind::support})
            list.push_back({kind, {}});
        for (const char* chat : {"demo-chat-01", "demo-chat-02", "demo-chat-03"}) list.push_back(Destination::chat(chat));
        return list;
    }();
    return all;
}

void visitAll(WorkspaceWindow& window)
{
    for (const auto& destination : destinations()) {
        window.workspace().setDestination(destination);
        // Long enough for each screen's first reads from the backend to land and be shown.
        TestSupport::settle(std::chrono::milliseconds(120));
    }
}

constexpr int rounds = 20;

struct Figures {
    double signedIn = 0;
    double first = 0;
    double last = 0;
    std::vector<double> perRound;
    std::vector<double> heapPerRound;
};
Figures figures;

// The window fixture of the window tests, whose session and window a test case sets up: the walk
// runs as one.
class SessionWalk : public TestSupport::SignedInWindowTest {};

TEST_F(SessionWalk, VisitsEveryDestination)
{
    auto& shown = openWindow();
    figures.signedIn = settledMegabytes();
    visitAll(shown);
    figures.first = settledMegabytes();
    figures.perRound.push_back(figures.first);
    figures.heapPerRound.push_back(heapMegabytes());
    for (int round = 1; round < rounds; ++round) {
        visitAll(shown);
        figures.perRound.push_back(settledMegabytes());
        figures.heapPerRound.push_back(heapMegabytes());
    }
    figures.last = figures.perRound.back();
}

void BM_SessionWalk(benchmark::State& state)
{
    constexpr double target = 1.10;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("KORVANE_DEMO_SEED")) qputenv("KORVANE_DEMO_SEED", KORVANE_DEMO_SEED_FOLDER);
    TestSupport::widgetApplication();
    for (auto _ : state) {
        int argc = 1;
        char name[] = "SessionWalkBench";
        char* argv[] = {name, nullptr};
        ::testing::InitGoogleTest(&argc, argv);
        if (RUN_ALL_TESTS() != 0) {
            state.SkipWithError("the session walk failed");
            return;
        }
        state.counters["signedInMB"] = figures.signedIn;
        state.counters["firstRoundMB"] = figures.first;
        state.counters["lastRoundMB"] = figures.last;
        state.counters["lastVsFirst"] = figures.last / figures.first;
        std::printf("%s\n", fmt::format("{} destinations, {} rounds: {:.0f} MB after sign-in, {:.0f} MB after the first round, "
                                        "{:.0f} MB after the last; last/first {:.3f} (target at most {:.2f})",
                                        destinations().size(), rounds, figures.signedIn, figures.first, figures.last,
                                        figures.last / figures.first, target)
                                .c_str());
        std::string series;
        for (const double megabytes : figures.perRound) series += fmt::format(" {:.0f}", megabytes);
        std::printf("after each round (MB):%s\n", series.c_str());
        series.clear();
        for (const double megabytes : figures.heapPerRound) series += fmt::format(" {:.0f}", megabytes);
        std::printf("of which the heap holds (MB):%s\n", series.c_str());
    }
}
BENCHMARK(BM_SessionWalk)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
