// The register import of a board with 20,000 register rows in each of the four education kinds
// (250 distinct locations each, so 1,000 in the list): the register screen's load from
// korvane-backend over loopback, with the longest the main thread was held while it ran (the
// reading is off the main thread; the checklist of 1,000 rows is filled on it) and the process's
// CPU time for it, client and engine together (target: at most 1 s), and that time split between
// the client's threads and the engine's; and the client's own part,
// the same 80,000 rows from pages already in memory. The rows are painted, so the checklist costs
// the main thread little.

#include "Korvane/Admin/SchoolData/NativeDuoImportView.h"
#include "Korvane/Localisation/L10n.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/BackendServer.h"
#include "CloudBackend/Server/RegisterFunctions.h"

#include "AdminOverRest.h"
#include "LoopbackBackend.h"
#include "OffscreenApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace Korvane::Admin {
namespace {

using namespace Bench;
using namespace CloudBackend;
using DesktopCore::AnyValue;

constexpr int rowsPerKind = 20'000;
constexpr int locationsPerKind = 250;
constexpr std::int64_t board = 41'234;
constexpr std::string_view resources[] = {"adressen_bo:vestigingen", "adressen_so:vestigingen", "adressen_vo:vestigingen",
                                          "adressen_mbo:instellingen"};

AnyValue registerRow(std::size_t kind, int index)
{
    const auto code = std::to_string(kind) + "X" + std::to_string(index % locationsPerKind);
    return AnyValue::map({{"BEVOEGD GEZAG NUMMER", board},
                          {"VESTIGINGSCODE", code},
                          {"INSTELLINGSCODE", code},
                          {"VESTIGINGSNAAM", "Locatie " + std::to_string(index % locationsPerKind) + " van soort " + std::to_string(kind)},
                          {"INSTELLINGSNAAM", "Instelling " + code},
                          {"STRAATNAAM", "Schoolstraat"},
                          {"HUISNUMMER-TOEVOEGING", std::to_string(index)},
                          {"POSTCODE", "3511 AB"},
                          {"PLAATSNAAM", "Utrecht"},
                          {"DENOMINATIE", "Openbaar"}});
}

// The engine with the board and its 80,000 register rows, served, and a signed-in super administrator.
struct Served {
    std::shared_ptr<LocalBackend> local;
    std::unique_ptr<BackendServer> server;
    std::shared_ptr<RestBackend> rest;
    std::unique_ptr<NativeAdminModel> model;

    Served()
    {
        local = openEngine();
        registerRegisterFunctions(local);
        makeUser(*local, "beheer@platform.test", "bench-2024", {{"super", true}}, "make the super administrator");
        auto database = local->firestore();
        if (!database->document("duoBesturen/school").set({{"nummer", AnyValue(std::to_string(board))}, {"naam", AnyValue("Bestuur")}}))
            std::abort();
        for (std::size_t kind = 0; kind < std::size(resources); ++kind)
            for (int first = 0; first < rowsPerKind; first += 500) {
                auto batch = database->batch();
                for (int index = first; index < first + 500; ++index)
                    batch.set(database->document("duoRegister/" + std::to_string(kind) + "-" + std::to_string(index)),
                              {{"resource", AnyValue(std::string(resources[kind]))}, {"rij", registerRow(kind, index)}});
                if (!batch.commit()) std::abort();
            }
        server = startServer(local);
        rest = restClient(*server, *local);
        orDie(rest->auth()->signInWithPassword("beheer@platform.test", "bench-2024"), "sign the administrator in");
        SignedInContext context;
        context.tenant.tenant = "school";
        context.tenant.tenantId = "default";
        context.identity.roles = {"super"};
        auto services = adminServices(rest);
        services.functions = rest->functions("europe-west1");
        model = std::make_unique<NativeAdminModel>(context, services);
    }
};

// The CPU seconds of this process's client threads: the main one and Qt's pool, which reads the
// register. The rest of the process's time is the engine's: the server's and its functions' threads.
double clientThreadsCpu()
{
    double ticks = 0;
    const auto pid = static_cast<long>(getpid());
    const std::filesystem::path tasks = "/proc/self/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ... with utime and stime the 14th and 15th fields.
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const auto name = line.substr(open + 1, close - open - 1);
        if (std::stol(line) != pid && name != "Thread (pooled)") continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        for (int index = 3; index <= 13 && rest >> field; ++index) {}
        double user = 0, system = 0;
        rest >> user >> system;
        ticks += user + system;
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

Served& served()
{
    static auto* instance = new Served;
    return *instance;
}

void BM_RegisterScreenLoad(benchmark::State& state)
{
    Bench::offscreenApplication();
    auto& backend = served();
    auto& l10n = L10n::shared();
    double longest = 0;
    double processCpu = 0;
    double clientCpu = 0;
    std::size_t shown = 0;
    // Between turns the main thread sleeps a millisecond rather than spinning, so the process's
    // CPU time is the work of the load: the client's threads and the served engine's.
    QElapsedTimer turn;
    for (auto _ : state) {
        const auto cpuBefore = std::clock();
        const auto clientBefore = clientThreadsCpu();
        NativeDuoImportView view(*backend.model, l10n);
        view.resize(900, 700);
        view.show();
        bool loaded = false;
        QObject::connect(&view, &NativeDuoImportView::loaded, [&] { loaded = true; });
        while (!loaded) {
            turn.start();
            QApplication::processEvents();
            longest = std::max(longest, turn.nsecsElapsed() / 1e6);
            if (!loaded) QThread::msleep(1);
        }
        processCpu += static_cast<double>(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
        clientCpu += clientThreadsCpu() - clientBefore;
        if (view.error()) state.SkipWithError(view.error()->c_str());
        shown = view.records().size();
    }
    state.counters["rows"] = static_cast<double>(rowsPerKind * std::size(resources));
    state.counters["locations"] = static_cast<double>(shown);
    state.counters["longestMainThreadMs"] = longest;
    state.counters["processCpuMs"] = processCpu / static_cast<double>(state.iterations()) * 1000;
    // The split between the two programs a person runs: the client and korvane-backend.
    state.counters["clientCpuMs"] = clientCpu / static_cast<double>(state.iterations()) * 1000;
    state.counters["serverCpuMs"] = (processCpu - clientCpu) / static_cast<double>(state.iterations()) * 1000;
}
BENCHMARK(BM_RegisterScreenLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same rows from pages in memory: paging, locations, one per key, the order and the limit.
void BM_RegisterLocationsFromPages(benchmark::State& state)
{
    std::vector<AnyValue> pages;
    for (std::size_t kind = 0; kind < std::size(resources); ++kind) {
        AnyValue::Array rows;
        for (int index = 0; index < rowsPerKind; ++index) rows.push_back(registerRow(kind, index));
        pages.push_back(AnyValue(std::move(rows)));
    }
    const RegisterSearch search = [&](const AnyValue& request) -> AdminResult<AnyValue> {
        const auto& resource = *request["resourceKey"]->stringValue();
        const auto offset = *request["offset"]->intValue();
        const auto limit = *request["limit"]->intValue();
        AnyValue::Array records;
        for (std::size_t kind = 0; kind < std::size(resources); ++kind)
            if (resources[kind] == resource)
                for (auto index = offset; index < std::min<std::int64_t>(offset + limit, rowsPerKind); ++index)
                    records.push_back((*pages[kind].arrayValue())[static_cast<std::size_t>(index)]);
        const auto total = std::ranges::find(resources, resource) != std::end(resources) ? rowsPerKind : 0;
        return AnyValue::map({{"success", true}, {"result", AnyValue::map({{"records", AnyValue(std::move(records))}, {"total", total}})}});
    };
    std::size_t found = 0;
    for (auto _ : state) {
        auto locations = registerLocations(search, board, "school", {});
        if (!locations) state.SkipWithError("the locations failed");
        found = locations ? locations->size() : 0;
    }
    state.counters["locations"] = static_cast<double>(found);
}
BENCHMARK(BM_RegisterLocationsFromPages)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Korvane::Admin
