// The tenant list's counts against korvane-backend over loopback: 300 tenants of 10,000 published
// pupils each (plus their schools and employees), counted three tenants at a time as the list asks
// them, beside the same three COUNTs per tenant in plain SQLite over the same rows (the ratio is
// what the backend's aggregation costs). The list stays responsive because the counts run off the
// main thread; the third benchmark measures the longest main-thread turn while all 300 load.

#include "Korvane/Admin/Tenants/Model/TenantStore.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/BackendServer.h"

#include "AdminOverRest.h"
#include "LoopbackBackend.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Bench;
using namespace CloudBackend;
using namespace Korvane::Admin;
using DesktopCore::AnyValue;

// These sizes are both what gets seeded and what `expected` demands: 300 × (10,000 + 40 + 3) =
// 3,012,900 rows on each side.
constexpr int tenants = 300;
constexpr int pupilsEach = 10'000;
constexpr int employeesEach = 40;
constexpr int schoolsEach = 3;
constexpr int lanes = 3;

// Seeding and counting must both use this name: it is the database, the locale and the tenant
// asked for. Index 7 gives "t007".
std::string tenantName(int index) { return fmt::format("t{:03}", index); }

// Holds the same rows twice, in the backend's engine and in a plain SQLite file, with the server
// and signed-in client over the first. The constructor fills both, so making one is slow and
// belongs outside the timed loops.
struct Served {
    std::filesystem::path folder;
    std::shared_ptr<LocalBackend> local;
    std::unique_ptr<BackendServer> server;
    std::shared_ptr<RestBackend> rest;
    std::shared_ptr<const AdminScope> scope;
    // Raw handles owned by this struct; the destructor releases them.
    sqlite3* plain = nullptr;
    sqlite3_stmt* count = nullptr;

    Served()
    {
        // The process id keeps two runs at the same time out of each other's files.
        folder = std::filesystem::temp_directory_path() / fmt::format("korvane-tenant-counts-{}", ::getpid());
        std::filesystem::create_directories(folder);
        LocalBackendOptions options;
        options.databaseFile = (folder / "backend.sqlite").string();
        local = openEngine(options);
        makeUser(*local, "beheer@platform.test", "bench-2024", {{"super", true}, {"support", true}}, "make the super administrator");

        if (sqlite3_open((folder / "plain.sqlite").string().c_str(), &plain) != SQLITE_OK) std::abort();
        // The index covers only `db` and `collection`; the other conditions of the count are
        // checked on the table rows themselves.
        sqlite3_exec(plain,
                     "PRAGMA journal_mode=WAL; CREATE TABLE documents(db TEXT, collection TEXT, id TEXT, env TEXT, "
                     "schema TEXT, locale TEXT, status TEXT); CREATE INDEX by_collection ON documents(db, collection);",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(plain, "INSERT INTO documents VALUES(?, ?, ?, 'production', ?, ?, 'publish')", -1, &insert, nullptr);

        for (int index = 0; index < tenants; ++index) {
            const auto name = tenantName(index);
            auto database = local->firestore(name);
            // One transaction per tenant, so its 10,043 inserts share a single commit instead of
            // each paying for its own.
            sqlite3_exec(plain, "BEGIN", nullptr, nullptr, nullptr);
            const auto fill = [&](const char* collection, int howMany) {
                // Batches hold at most 500 documents: 10,000 pupils take 20 of them, and the 40
                // employees one short batch, cut off by the `std::min`.
                for (int start = 0; start < howMany; start += 500) {
                    auto batch = database->batch();
                    for (int at = start; at < std::min(howMany, start + 500); ++at) {
                        // Ids repeat from tenant to tenant. The separate databases, and the `db`
                        // column on the plain side, keep them apart.
                        const auto id = fmt::format("{}-{}", collection, at);
                        batch.set(database->document(fmt::format("{}/{}", collection, id)),
                                  {{"naam", AnyValue(id)},
                                   {"_fl_meta_", AnyValue::map({{"env", AnyValue("production")},
                                                                {"schema", AnyValue(collection)},
                                                                {"locale", AnyValue(name)},
                                                                {"status", AnyValue("publish")}})}});
                        // `name` and `id` are copied by SQLite (SQLITE_TRANSIENT), while
                        // `collection` is a string literal that outlives the statement and needs
                        // no copy.
                        sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
                        sqlite3_bind_text(insert, 2, collection, -1, SQLITE_STATIC);
                        sqlite3_bind_text(insert, 3, id.c_str(), -1, SQLITE_TRANSIENT);
                        sqlite3_bind_text(insert, 4, collection, -1, SQLITE_STATIC);
                        sqlite3_bind_text(insert, 5, name.c_str(), -1, SQLITE_TRANSIENT);
                        sqlite3_step(insert);
                        // A stepped statement must be reset before it can take the next row's
                        // values.
                        sqlite3_reset(insert);
                    }
                    // A lost batch would make all later counts differ, so the run stops here.
                    if (const auto written = batch.commit(); !written) {
                        std::fprintf(stderr, "write a batch: %s\n", written.error().description().c_str());
                        std::abort();
                    }
                }
            };
            fill("scholen", schoolsEach);
            fill("medewerkers", employeesEach);
            fill("leerlingen", pupilsEach);
            sqlite3_exec(plain, "COMMIT", nullptr, nullptr, nullptr);
        }
        sqlite3_finalize(insert);
        // Two bound values fill four conditions: ?1 is both database and locale, ?2 both
        // collection and schema, just as the rows were written.
        sqlite3_prepare_v2(plain,
                           "SELECT COUNT(*) FROM documents WHERE db = ?1 AND collection = ?2 AND env = 'production' AND "
                           "schema = ?2 AND locale = ?1 AND status = 'publish'",
                           -1, &count, nullptr);

        // The order matters: the client needs the running server, and the scope is made from the
        // client once it has signed in as the user created above.
        server = startServer(local);
        rest = restClient(*server, *local);
        orDie(rest->auth()->signInWithPassword("beheer@platform.test", "bench-2024"), "sign the administrator in");
        scope = adminScope(rest, "default", {"super"});
    }
    ~Served()
    {
        // The statement goes before its connection, because `sqlite3_close` refuses to close while
        // one is still open. Then client, server and engine are let go in the reverse order of
        // their making, and the folder is removed last.
        sqlite3_finalize(count);
        sqlite3_close(plain);
        scope.reset();
        rest.reset();
        server.reset();
        local.reset();
        std::error_code ignored;
        // The overload with an error code is used so that a failed removal doesn't throw out of
        // the destructor.
        std::filesystem::remove_all(folder, ignored);
    }

    // Gives -1 when no row comes back, which `expected` never accepts. All calls share the one
    // prepared statement, so call it from one thread at a time.
    std::int64_t plainCount(const std::string& tenant, const char* collection)
    {
        sqlite3_bind_text(count, 1, tenant.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(count, 2, collection, -1, SQLITE_STATIC);
        std::int64_t result = -1;
        if (sqlite3_step(count) == SQLITE_ROW) result = sqlite3_column_int64(count, 0);
        sqlite3_reset(count);
        return result;
    }
};

// Held by pointer so that `main` can delete it while the application object still exists.
Served* instance = nullptr;

Served& served()
{
    // Built on first use, without a lock: the benchmarks call this on the main thread, before
    // their timed loops.
    if (!instance) instance = new Served;
    return *instance;
}

bool expected(const NativeTenantCounts& counts)
{
    return counts.schools == schoolsEach && counts.employees == employeesEach && counts.students == pupilsEach;
}

// All 300 tenants' counts, `lanes` tenants at a time; false when one differs or fails.
bool countAll(Served& backend)
{
    std::atomic<int> next{0};
    std::atomic<bool> right{true};
    // Declared after `next` and `right`, so it is destroyed before them. Should a `get` throw, the
    // remaining futures still wait for their lanes while the variables those lanes use are alive.
    std::vector<std::future<void>> running;
    for (int lane = 0; lane < lanes; ++lane)
        running.push_back(std::async(std::launch::async, [&] {
            // `next++` hands each index to exactly one lane, so a slow tenant holds up only its
            // own lane. Each lane stops at its first index of 300 or more, which leaves `next` at
            // 303.
            for (int index = next++; index < tenants; index = next++) {
                const auto counts = loadTenantCounts(*backend.scope, {{"tenant", AnyValue(tenantName(index))}});
                // Lanes only ever set this to false, so one bad tenant is enough and no later
                // success hides it.
                if (!counts || !expected(*counts)) right = false;
            }
        }));
    for (auto& lane : running) lane.get();
    return right;
}

void BM_TenantCountsOverBackend(benchmark::State& state)
{
    auto& backend = served();
    for (auto _ : state)
        if (!countAll(backend)) state.SkipWithError("a count differs");
    state.counters["tenants"] = tenants;
    state.counters["rows"] = static_cast<double>(tenants) * (pupilsEach + employeesEach + schoolsEach);
}
// Real time, because the work runs on other threads and the main thread's CPU time would leave it
// out.
BENCHMARK(BM_TenantCountsOverBackend)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TenantCountsPlainSQLite(benchmark::State& state)
{
    auto& backend = served();
    for (auto _ : state) {
        // One tenant after another on this thread: 900 COUNTs per iteration, without the lanes of
        // the backend's run.
        for (int index = 0; index < tenants; ++index) {
            const auto name = tenantName(index);
            const NativeTenantCounts counts{backend.plainCount(name, "scholen"), backend.plainCount(name, "medewerkers"),
                                            backend.plainCount(name, "leerlingen")};
            if (!expected(counts)) state.SkipWithError("a count differs");
        }
    }
    state.counters["tenants"] = tenants;
}
BENCHMARK(BM_TenantCountsPlainSQLite)->Unit(benchmark::kMillisecond)->UseRealTime();

// The main thread's event loop while the counts load in the background: its longest turn.
void BM_MainThreadTurnWhileCounting(benchmark::State& state)
{
    auto& backend = served();
    double worst = 0;
    for (auto _ : state) {
        // Counting moves to another thread because `countAll` blocks until all lanes end, and this
        // thread has to keep its event loop turning.
        auto done = std::async(std::launch::async, [&] { return countAll(backend); });
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        // A wait of zero seconds only asks whether the counting is done.
        while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const auto now = clock.nsecsElapsed();
            // A turn runs from one reading to the next, so it includes the sleep below: 1 ms
            // asleep and 4 ms of events count as 5 ms. The result therefore stays above about 1 ms
            // even when idle.
            worst = std::max(worst, static_cast<double>(now - last) / 1e6);
            last = now;
            // Without this pause the loop would spin and take a core from the counting.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!done.get()) state.SkipWithError("a count differs");
    }
    state.counters["worst_turn_ms"] = worst;
}
BENCHMARK(BM_MainThreadTurnWhileCounting)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

// Written out instead of BENCHMARK_MAIN because the event loop needs a QCoreApplication before any
// benchmark runs, and the seeded data has to be deleted before that object goes.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The seeded files (about a gigabyte) go with the run.
    delete instance;
    return 0;
}
