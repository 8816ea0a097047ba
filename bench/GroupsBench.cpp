// A 1,000-pupil lesson group read from korvane-backend over loopback the way the group's detail and
// the lesson-group editor read it: 34 queries of at most 30 identifiers, one after another, beside
// the same 34 queries sent all at once. The ratio says what reading in turn costs.

#include "Korvane/Groups/GroupsModel.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/BackendServer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace CloudBackend;
using DesktopCore::AnyValue;

constexpr int pupils = 1000;

template <typename T> T orDie(std::expected<T, BackendError> result, const char* what)
{
    if (!result) {
        std::fprintf(stderr, "%s: %s\n", what, result.error().description().c_str());
        std::abort();
    }
    return std::move(*result);
}

// The engine with one school's 1,000 published pupils, served, and a signed-in REST client.
struct Served {
    std::shared_ptr<LocalBackend> local;
    std::unique_ptr<BackendServer> server;
    std::shared_ptr<RestBackend> rest;
    std::vector<std::string> ids;

    Served()
    {
        LocalBackendOptions options;
        options.passwordIterations = 1000;
        local = orDie(LocalBackend::open(options), "open the engine");
        NewUser teacher;
        teacher.email = "docent@school.test";
        teacher.password = "bench-2024";
        teacher.customClaims = {{"medewerker", true}};
        orDie(local->identity().createUser(teacher), "make the teacher");
        auto database = local->firestore("school");
        for (int i = 0; i < pupils; ++i) {
            ids.push_back("leerling-" + std::to_string(i));
            const auto written = database->document("leerlingen/" + ids.back())
                                     .set({{"voornaam", AnyValue("Leerling " + std::to_string(i))},
                                           {"email", AnyValue(ids.back() + "@school.test")},
                                           {"_fl_meta_", AnyValue::map({{"status", "publish"}})}});
            if (!written) std::abort();
        }
        server = orDie(BackendServer::start(local), "start the server");
        rest = RestBackend::create(RestSettings::forLocalServer(server->address(), local->options().projectID,
                                                                local->options().storageBucket));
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
    static auto* instance = new Served;
    return *instance;
}

void BM_GroupPupilsInTurn(benchmark::State& state)
{
    const auto backend = served().backend();
    for (auto _ : state) {
        auto records = backend.recordsByID("leerlingen", served().ids);
        if (!records || records->size() != pupils) state.SkipWithError("the read failed");
        benchmark::DoNotOptimize(records);
    }
    state.counters["batches"] = (pupils + 29) / 30;
}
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
                auto records = backend.recordsByID("leerlingen", batch);
                return records ? records->size() : 0;
            }));
        std::size_t read = 0;
        for (auto& batch : batches) read += batch.get();
        if (read != pupils) state.SkipWithError("a batch failed");
    }
    state.counters["batches"] = (pupils + 29) / 30;
}
BENCHMARK(BM_GroupPupilsAllAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
