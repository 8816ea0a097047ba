// A 1,000-pupil lesson group read from korvane-backend over loopback the way the group's detail and
// the lesson-group editor read it: 34 queries of at most 30 identifiers, one after another, beside
// the same 34 queries sent all at once. The ratio says what reading in turn costs.

#include "Korvane/Groups/GroupsModel.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/BackendServer.h"

#include "LoopbackBackend.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Bench;
using namespace CloudBackend;
using DesktopCore::AnyValue;

// Times the same reads in two ways against one fixture, which is built on first use and kept for
// the rest of the process. The fixture fills an engine with pupils, serves it and signs a teacher
// in over REST. Both benchmarks read its full list of ids, one through a single fetchDocuments
// call, the other through a thread per batch. Each checks the number of records, so a short read
// is reported as an error instead of as a good time.
constexpr int pupils = 1000;

// The engine with one school's 1,000 published pupils, served, and a signed-in REST client.
struct Served {
    std::shared_ptr<LocalBackend> local;
    std::unique_ptr<BackendServer> server;
    std::shared_ptr<RestBackend> rest;
    std::vector<std::string> ids;

    Served()
    {
        local = openEngine();
        makeUser(*local, "docent@school.test", "bench-2024", {{"medewerker", true}}, "make the teacher");
        // Pupils are written straight to the engine, before there is a server or a client; a
        // failed write aborts, since a smaller school would spoil the count checks.
        auto database = local->firestore("school");
        for (int i = 0; i < pupils; ++i) {
            ids.push_back("leerling-" + std::to_string(i));
            const auto written = database->document("leerlingen/" + ids.back())
                                     .set({{"voornaam", AnyValue("Leerling " + std::to_string(i))},
                                           {"email", AnyValue(ids.back() + "@school.test")},
                                           {"_fl_meta_", AnyValue::map({{"status", "publish"}})}});
            if (!written) std::abort();
        }
        server = startServer(local);
        rest = restClient(*server, *local);
        // The account made above must exist by now, and the client stays signed in for every later
        // read.
        orDie(rest->auth()->signInWithPassword("docent@school.test", "bench-2024"), "sign the teacher in");
    }

    Korvane::GroupsBackend backend() const
    {
        return Korvane::GroupsBackend(
            "school",
            [rest = rest](std::optional<std::string_view> name) { return name ? rest->firestore(*name) : rest->firestore(); },
            rest->functions("europe-west1"));
    }
};

Served& served()
{
    // Never deleted, so no server is torn down during static destruction. Both benchmarks call
    // this before their loop, which keeps the seeding out of the timing.
    static auto* instance = new Served;
    return *instance;
}

void BM_GroupPupilsInTurn(benchmark::State& state)
{
    const auto backend = served().backend();
    for (auto _ : state) {
        auto records = backend.fetchDocuments("leerlingen", served().ids);
        if (!records || records->size() != pupils) state.SkipWithError("the read failed");
        benchmark::DoNotOptimize(records);
    }
    // Rounded up: 1029 / 30 gives 34, being 33 full batches and a last one of 10. It is computed,
    // not observed.
    state.counters["batches"] = (pupils + 29) / 30;
}
// Wall time, because the main thread mostly waits for replies and its CPU time would hide that.
BENCHMARK(BM_GroupPupilsInTurn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GroupPupilsAllAtOnce(benchmark::State& state)
{
    const auto backend = served().backend();
    const auto& ids = served().ids;
    for (auto _ : state) {
        std::vector<std::future<std::size_t>> batches;
        for (std::size_t start = 0; start < ids.size(); start += 30)
            batches.push_back(std::async(std::launch::async, [&, start] {
                const std::vector<std::string> batch(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                                     ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), start + 30)));
                auto records = backend.fetchDocuments("leerlingen", batch);
                // A failed batch counts as zero, so the total falls short and the check below
                // catches it.
                return records ? records->size() : 0;
            }));
        std::size_t read = 0;
        // Waits for every batch, so an iteration lasts as long as its slowest one.
        for (auto& batch : batches) read += batch.get();
        if (read != pupils) state.SkipWithError("a batch failed");
    }
    state.counters["batches"] = (pupils + 29) / 30;
}
BENCHMARK(BM_GroupPupilsAllAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
