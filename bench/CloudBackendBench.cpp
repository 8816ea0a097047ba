// 10,000 document writes and a 1,000-result query, on the embedded engine and through the REST
// client against the local server over loopback; prints the REST/embedded ratio of each.

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/BackendServer.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace CloudBackend;
using DesktopCore::AnyValue;
using Map = AnyValue::Map;

constexpr int writeCount = 10'000;
constexpr int queryResultCount = 1'000;

Map documentData(int index)
{
    return Map{{"title", fmt::format("Conversation {}", index)},
               {"owner", "user-1"},
               {"order", index},
               {"score", index * 0.5},
               {"tags", AnyValue::array({"bench", index % 2 == 0 ? "even" : "odd"})},
               {"settings", Map{{"model", "large"}, {"temperature", 0.7}}}};
}

// Unwraps a result or ends the process, so a failed call never counts as a fast one. The result is
// taken by value, which lets its content be moved out to the caller.
template <typename T>
T orDie(std::expected<T, BackendError> result, std::string_view what)
{
    if (!result) {
        // A string_view need not end in a null character, so its length is passed along with the
        // pointer.
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(what.size()), what.data(), result.error().description().c_str());
        std::abort();
    }
    return std::move(*result);
}

// For calls that return no value. The template above would deduce T as void and fail to compile on
// moving the content; overload resolution prefers this plain function.
void orDie(std::expected<void, BackendError> result, std::string_view what)
{
    if (!result) {
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(what.size()), what.data(), result.error().description().c_str());
        std::abort();
    }
}

// A fresh in-memory engine with one user, served over loopback when `served`, and the backend the
// benchmark drives: the engine itself or a REST client of the server.
struct Setup {
    // Members are destroyed in reverse order: the driven backend is released first, then the
    // server, then this hold on the engine.
    std::shared_ptr<LocalBackend> local;
    std::unique_ptr<BackendServer> server;
    std::shared_ptr<Backend> backend;

    explicit Setup(bool served)
    {
        local = orDie(LocalBackend::open(), "open the engine");
        NewUser user;
        user.uid = "user-1";
        user.email = "bench@example.com";
        user.password = "bench password";
        // The user has to exist before the sign-in at the end, which goes through whichever
        // backend is driven.
        orDie(local->identity().createUser(user), "create the user");
        if (served) {
            server = orDie(BackendServer::start(local), "start the server");
            backend = RestBackend::create(RestSettings::forLocalServer(server->address(), local->options().projectID,
                                                                       local->options().storageBucket));
        } else {
            backend = local;
        }
        orDie(backend->auth()->signInWithPassword("bench@example.com", "bench password"), "sign in");
    }
};

void writes(benchmark::State& state, bool served)
{
    for (auto _ : state) {
        state.PauseTiming();
        // A new engine each iteration keeps the ids c00000 to c09999 unused, so each write creates
        // a document instead of replacing one.
        Setup setup(served);
        const auto conversations = setup.backend->firestore()->collection("users/user-1/conversations");
        state.ResumeTiming();
        for (int index = 0; index < writeCount; ++index)
            orDie(conversations.document(fmt::format("c{:05}", index)).set(documentData(index)), "write");
    }
    // The library divides a rate counter by the elapsed time, so this holds the writes of all
    // iterations together: three iterations give 30,000.
    state.counters["writes/s"] = benchmark::Counter(static_cast<double>(writeCount) * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

void query(benchmark::State& state, bool served)
{
    Setup setup(served);
    // Seeding goes straight into the engine, also when the query runs over REST, so both cases
    // search the same 2,000 documents. It happens before the timed loop.
    const auto conversations = setup.local->firestore()->collection("users/user-1/conversations");
    // Twice as many documents as the result: the filter has to do its part.
    for (int index = 0; index < 2 * queryResultCount; ++index) {
        auto data = documentData(index);
        // Even indexes 0 to 1998 keep "user-1", which makes exactly 1,000 matches; the odd ones
        // are filtered out.
        data["owner"] = index % 2 == 0 ? "user-1" : "user-2";
        orDie(conversations.document(fmt::format("c{:05}", index)).set(data), "seed");
    }
    const auto query = setup.backend->firestore()
                           ->collection("users/user-1/conversations")
                           .where("owner", FilterOperator::equal, "user-1")
                           .orderBy("order", true);
    for (auto _ : state) {
        const auto result = orDie(query.get(), "query");
        // A result of another size would make the time meaningless, so the run stops there.
        if (result.size() != queryResultCount) std::abort();
        benchmark::DoNotOptimize(result);
    }
}

// Document writes from `range(0)` clients at once, each with its own connection and documents,
// against the server on a database file as korvane-backend keeps it. The scaling from one to eight
// in flight is printed at the end.
void writesInFlight(benchmark::State& state)
{
    constexpr int writesPerClient = 1'000;
    const auto clients = static_cast<int>(state.range(0));
    // The process id and the client count keep the one-client and eight-client cases, and
    // benchmark processes running at once, out of each other's database file.
    const auto folder = std::filesystem::temp_directory_path() /
                        fmt::format("korvane-bench-{}-{}", ::getpid(), clients);
    std::filesystem::create_directories(folder);
    {
        // The enclosing block ends the life of the clients, the server and the engine before their
        // folder is deleted.
        LocalBackendOptions options;
        options.databaseFile = (folder / "backend.sqlite").string();
        options.storageFolder = folder / "objects";
        const auto local = orDie(LocalBackend::open(options), "open the engine");
        NewUser user;
        user.uid = "user-1";
        user.email = "bench@example.com";
        user.password = "bench password";
        orDie(local->identity().createUser(user), "create the user");
        const auto server = orDie(BackendServer::start(local), "start the server");
        std::vector<std::shared_ptr<Backend>> backends;
        for (int client = 0; client < clients; ++client) {
            // Clients are created and signed in before the timed loop, so only writes and the
            // starting and joining of threads are measured.
            auto backend = RestBackend::create(RestSettings::forLocalServer(server->address(), local->options().projectID,
                                                                            local->options().storageBucket));
            orDie(backend->auth()->signInWithPassword("bench@example.com", "bench password"), "sign in");
            backends.push_back(std::move(backend));
        }
        // The database lives through all iterations, so the round is part of the document id:
        // index 7 in the second iteration becomes r1-c00007, a new document next to r0-c00007.
        int round = 0;
        for (auto _ : state) {
            std::vector<std::thread> threads;
            for (int client = 0; client < clients; ++client) {
                // The client number is copied because the loop changes it while earlier threads
                // run. The round can be a reference: it changes only after all threads are joined.
                threads.emplace_back([&, client] {
                    const auto conversations = backends[static_cast<std::size_t>(client)]->firestore()->collection(
                        fmt::format("users/user-1/client{}", client));
                    for (int index = 0; index < writesPerClient; ++index)
                        orDie(conversations.document(fmt::format("r{}-c{:05}", round, index)).set(documentData(index)),
                              "write");
                });
            }
            for (auto& thread : threads) thread.join();
            ++round;
        }
        // Writes of all clients over all iterations: 8 clients and 3 iterations make 24,000, which
        // the library divides by the elapsed time.
        state.counters["writes/s"] = benchmark::Counter(
            static_cast<double>(writesPerClient * clients) * static_cast<double>(state.iterations()),
            benchmark::Counter::kIsRate);
    }
    // With an error code, a failed removal is ignored instead of thrown.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// The case names become "writes/Local" and "writes/Rest", the keys main looks up; renaming one
// drops its ratio from the output.
BENCHMARK_CAPTURE(writes, Local, false)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(writes, Rest, true)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// With a minimum time the library chooses the iteration count and may call the function several
// times, each call seeding an engine of its own.
BENCHMARK_CAPTURE(query, Local, false)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK_CAPTURE(query, Rest, true)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
// The argument, the fixed iteration count and real time all become part of the run's name, which
// main spells out in full; change them together.
BENCHMARK(writesInFlight)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Real time throughout: the REST cases spend theirs waiting on the loopback connection.
// Keeps each run's time per iteration, so the ratios can be printed at the end.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                // Time per iteration in the benchmark's own unit, milliseconds for every case
                // registered here. Aggregates and failed runs are left out.
                seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
                // Keyed by the full run name, since the function name alone is the same for one
                // and eight clients and the second would replace the first.
                if (const auto rate = run.counters.find("writes/s"); rate != run.counters.end())
                    writeRates[run.run_name.str()] = rate->second;
            }
        // The base class still prints the usual table.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
    std::map<std::string, double> writeRates;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const std::string name : {"writes", "query"}) {
        const auto local = reporter.seconds.find(name + "/Local");
        const auto rest = reporter.seconds.find(name + "/Rest");
        // A filter on the command line can leave out either side; then there is no ratio to print.
        if (local == reporter.seconds.end() || rest == reporter.seconds.end()) continue;
        // Above 1 means REST is slower: 300 ms against 100 ms prints 3.00.
        std::printf("%s: Rest %.1f ms, Local %.1f ms, Rest/Local ratio %.2f\n", name.c_str(), rest->second, local->second,
                    rest->second / local->second);
    }
    const auto one = reporter.writeRates.find("writesInFlight/1/iterations:3/real_time");
    const auto eight = reporter.writeRates.find("writesInFlight/8/iterations:3/real_time");
    // Scaling is the eight-client rate over the one-client rate: 8,000 against 2,000 writes/s
    // prints 4.00x, where 8 would be perfectly linear.
    if (one != reporter.writeRates.end() && eight != reporter.writeRates.end())
        std::printf("writes in flight: 1 client %.0f writes/s, 8 clients %.0f writes/s, scaling %.2fx\n", one->second,
                    eight->second, eight->second / one->second);
    return 0;
}
