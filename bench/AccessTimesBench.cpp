// The access-times screen idle with 200 running accesses in its overview: every row counts down
// on the screen's one 1 s timer. Reported: the process's CPU time over the wall time it idles, as a
// share of one core (target: under 1 %).

#include "Korvane/Admin/Policy/AdminAccessTimesView.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Localisation/TranslationCatalogs.h"

#include "DesktopCore/UserDefaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>

#include "OffscreenApplication.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace Korvane;
using namespace Korvane::Admin;

// CPU time used so far by the whole process, all its threads added up, in seconds: 2 s and
// 500,000,000 ns give 2.5. A single reading means little, so the caller subtracts two of them.
double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void BM_TwoHundredCountdownRowsIdle(benchmark::State& state)
{
    Bench::offscreenApplication();
    // Static, so the defaults object is made once and shared if the library calls this function
    // again. Its file lies in the temporary directory, apart from a user's own settings.
    static const auto defaults = std::make_shared<DesktopCore::UserDefaults>(std::filesystem::temp_directory_path() /
                                                                             "korvane-access-times-bench.json");
    L10n l10n(std::make_shared<TranslationLanguage>(defaults, std::make_shared<CoreLanguagePlatform>(), TranslationCatalogs::shared()));
    SignedInContext context;
    context.identity.roles = {"admin", "badmin"};
    context.claims = {{"admin", DesktopCore::AnyValue(true)}, {"badmin", DesktopCore::AnyValue(true)}};
    AdminWorkspace workspace(context, {});
    AdminAccessTimesView screen(workspace, l10n);
    screen.resize(900, 800);
    screen.show();
    const auto now = std::chrono::system_clock::now();
    std::vector<ActiveAccessEntry> active;
    // The ends lie 60 to 259 minutes ahead, so no access runs out during the 5 s of idling and the
    // row count stays at 200.
    for (int index = 0; index < 200; ++index)
        active.push_back({"Klas " + std::to_string(index), "groep", "g" + std::to_string(index), now + std::chrono::minutes(60 + index)});
    screen.present({{"school", "hoofdlocatie", "Hoofdlocatie", {}}, {"groep", "g0", "Klas 0", {}}}, std::move(active));
    // Showing and filling the screen leaves events waiting. They are handled here, before the
    // clock starts, so their cost is not counted as idling.
    QApplication::processEvents();
    // A screen without rows or with a stopped timer would idle at almost no cost and report a
    // flattering share, so the run is marked as failed instead.
    if (screen.countdownLabels().size() != 200 || !screen.ticking()) state.SkipWithError("the overview does not show 200 running countdowns");
    const double seconds = static_cast<double>(state.range(0));
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double before = processSeconds();
        QElapsedTimer clock;
        clock.start();
        // Idle as the program idles: in the event loop, woken only by what is due.
        QEventLoop idle;
        // The timer is bound to the local loop and ends it after 5,000 ms for the argument 5.
        // Until then exec() sleeps between events, so the screen's own ticks are delivered as
        // usual.
        QTimer::singleShot(static_cast<int>(seconds * 1000), &idle, &QEventLoop::quit);
        idle.exec();
        cpu += processSeconds() - before;
        wall += static_cast<double>(clock.elapsed()) / 1000.0;
    }
    // CPU seconds over wall seconds: 0.05 s of work in 5 s of idling gives 1 %.
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
    state.counters["rows"] = static_cast<double>(screen.countdownLabels().size());
}
// One iteration keeps the library from repeating the 5 s wait to steady its timing. Real time is
// used because the process sleeps for most of the run.
BENCHMARK(BM_TwoHundredCountdownRowsIdle)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
