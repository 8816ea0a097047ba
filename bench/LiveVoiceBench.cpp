// Live voice: a stream of 1,000 transcript events a second into the live message (time per event
// on the main thread, and how many document writes that makes: one per 0.4 s), and the history of
// a 5,000-message chat read from korvane-backend over HTTP by the limited query against reading the
// whole chat.

#include "Korvane/Voice/NativeVoiceModel.h"

#include "Korvane/Voice/VoiceFakes.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/BackendSeed.h"
#include "CloudBackend/Server/BackendServer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace {

using namespace std::chrono_literals;
using DesktopCore::AnyValue;
using Korvane::NativeVoiceModel;

void LiveDeltasIntoTheMessage(benchmark::State& state)
{
    // The live message goes to an engine opened in this process; no server is started for this
    // bench.
    auto engine = *CloudBackend::LocalBackend::open(CloudBackend::LocalBackendOptions{});
    VoiceTesting::FakeBackend backend;
    // Canned answers for the two backend calls: access is allowed, and the client secret comes
    // with an SDP answer and a session id.
    backend.handlers["checkRealtimeAccess"] = [](const AnyValue&) { return AnyValue::map({{"allowed", true}}); };
    backend.handlers["createRealtimeClientSecret"] = [](const AnyValue&) {
        return AnyValue::map({{"sdpAnswer", "v=0\r\n"}, {"liveSessionId", "live_bench"}});
    };
    VoiceTesting::Peers peers;
    auto timers = std::make_shared<Korvane::ManualVoiceTimers>();
    // Simulated time starts an hour past the clock's epoch, so a default time_point lies well in
    // the past. The model reads this variable by reference; it and the write counter are declared
    // before the model and so outlive it.
    auto clock = std::chrono::steady_clock::time_point{} + 1h;
    std::int64_t writes = 0;
    NativeVoiceModel::Environment environment;
    environment.tenant.tenant = "demoschool";
    environment.tenant.tenantId = "demoschool-tenant";
    environment.owner = "demo-docent";
    environment.call = backend.function();
    environment.database = engine->firestore("demoschool");
    environment.timers = timers;
    environment.steadyNow = [&clock] { return clock; };
    // Work and its continuation run at once, in that order, on the calling thread. The cost of a
    // write thus falls within the event that caused it, and each call counts as one write.
    environment.runWork = [&writes](std::function<void()> work, std::function<void()> then) {
        ++writes;
        work();
        then();
    };
    environment.makeRealtimeTransport = [&] {
        return std::make_unique<Korvane::NativeRealtimeTransport>(
            peers.factory(), [](auto, auto, auto, auto) {}, timers, Korvane::OpenAIRealtimeEndpoint{});
    };
    NativeVoiceModel model(std::move(environment));
    Korvane::NativeVoiceConfiguration configuration;
    configuration.model = "gpt-live-1";
    // The session is started before peers.last() is used, because peers come from the factory
    // handed to the transport. One input delta then goes in ahead of the output deltas, under the
    // model's current operation.
    model.start(configuration, "chat-bench", {}, std::nullopt, "nl");
    peers.last().open();
    model.enqueueEvent({{"type", AnyValue("session.input_transcript.delta")}, {"delta", AnyValue("Vertel eens iets.")}}, model.operation());
    const AnyValue delta = VoiceTesting::event({{"type", "session.output_transcript.delta"}, {"delta", "woord "}});
    // The event is turned into JSON once, so the loop delivers ready text and does not time the
    // writing of it.
    const auto text = DesktopCore::JSONValue::fromAny(delta).jsonString();
    // Drops the writes made while starting, so the counter covers the streamed events alone.
    writes = 0;
    std::int64_t events = 0;
    for (auto _ : state) {
        // One event a millisecond, as the service streams them, through the peer's text message.
        clock += 1ms;
        peers.last().deliver(text);
        ++events;
    }
    // Each event stands for one millisecond of simulated time, so this is a rate per simulated
    // second, not per second of run time: 25 writes over 10,000 events give 25 * 1000 / 10,000 =
    // 2.5.
    state.counters["writesPerSecond"] = benchmark::Counter(static_cast<double>(writes) * 1000.0 / static_cast<double>(events));
}
// The fixed count makes each run 10 simulated seconds and 60,000 characters of "woord ", so runs
// compare transcripts of the same length.
BENCHMARK(LiveDeltasIntoTheMessage)->Iterations(10'000)->Unit(benchmark::kMicrosecond);

// korvane-backend over HTTP with the demo seed, the teacher signed in over REST, and a voice chat of
// 5,000 turns of hers: the path the window's history read takes.
struct Served {
    // Members are destroyed in reverse order: the client goes first, then the server, and this
    // reference to the engine last. Keep the order when adding a member.
    std::shared_ptr<CloudBackend::LocalBackend> local;
    std::unique_ptr<CloudBackend::BackendServer> server;
    std::shared_ptr<CloudBackend::RestBackend> rest;

    Served()
    {
        CloudBackend::LocalBackendOptions options;
        options.passwordIterations = 1000;
        local = *CloudBackend::LocalBackend::open(options);
        // Without the variable the seed path is relative, so it is found only from a matching
        // working directory. A failing set-up step ends the process, since the history benches
        // would have nothing to measure.
        const char* seed = std::getenv("KORVANE_DEMO_SEED");
        if (!CloudBackend::applySeedFile(*local, seed ? seed : "tools/korvane-backend/demo-seed")) std::abort();
        auto db = local->firestore("demoschool");
        // Ten commits of 500 messages, written straight to the engine before the server starts.
        // Batch 3, index 7 becomes message 1507, and the same number serves as its createdDate, so
        // the order is strict and has no ties.
        for (int batch = 0; batch < 10; ++batch) {
            CloudBackend::WriteBatch writes(db);
            for (int index = 0; index < 500; ++index) {
                const auto number = batch * 500 + index;
                writes.set(db->document("chatberichten/m" + std::to_string(number)),
                           {{"chat", AnyValue(DesktopCore::DocumentReference{"demoschool", "chats/long"})},
                            {"prompt", AnyValue("Vraag " + std::to_string(number))},
                            {"response", AnyValue(std::string(400, 'x'))},
                            {"status", AnyValue("afgerond")},
                            {"_fl_meta_", AnyValue::map({{"createdBy", "demo-docent"}, {"createdDate", std::int64_t{number}}})}});
            }
            if (!writes.commit()) std::abort();
        }
        auto started = CloudBackend::BackendServer::start(local);
        if (!started) std::abort();
        server = std::move(*started);
        // Address, project and bucket are taken from the running server and its engine, so the
        // client cannot disagree with them.
        rest = CloudBackend::RestBackend::create(CloudBackend::RestSettings::forLocalServer(
            server->address(), local->options().projectID, local->options().storageBucket));
        // The tenant is set before signing in, because the sign-in is made within the tenant set
        // at that moment.
        rest->auth()->setTenantID("demoschool-tenant");
        if (!rest->auth()->signInWithPassword("docent@demoschool.test", "demo-docent-2024")) std::abort();
    }
};

Served& served()
{
    // Made on the first call and kept until the process ends, so both history benches share one
    // seeded chat.
    static Served instance;
    return instance;
}

CloudBackend::Query historyQuery()
{
    // Only describes the read; nothing is fetched until get(). Both benches start from this query,
    // so they differ in the limit alone.
    return served()
        .rest->firestore("demoschool")
        ->collection("chatberichten")
        .where("chat", CloudBackend::FilterOperator::equal, AnyValue(DesktopCore::DocumentReference{"demoschool", "chats/long"}))
        .where("_fl_meta_.createdBy", CloudBackend::FilterOperator::equal, AnyValue("demo-docent"))
        .orderBy("_fl_meta_.createdDate");
}

void HistoryByLimitedQuery(benchmark::State& state)
{
    std::size_t documents = 0;
    for (auto _ : state) {
        // limitToLast counts back from the end of the createdDate order, so of the 5,000 messages
        // it returns those numbered 4995 to 4999.
        auto last = historyQuery().limitToLast(5).get(CloudBackend::Source::server);
        // A failed read counts as 0 documents, so the counter tells it apart from the expected 5.
        // Each pass overwrites it, and the last one is reported.
        documents = last ? last->size() : 0;
        benchmark::DoNotOptimize(last);
    }
    state.counters["documents"] = static_cast<double>(documents);
}
BENCHMARK(HistoryByLimitedQuery)->Unit(benchmark::kMillisecond);

void HistoryByReadingAll(benchmark::State& state)
{
    std::size_t documents = 0;
    for (auto _ : state) {
        // Without a limit the whole chat crosses HTTP and is decoded on each pass; the counter
        // should show 5,000.
        auto all = historyQuery().get(CloudBackend::Source::server);
        documents = all ? all->size() : 0;
        benchmark::DoNotOptimize(all);
    }
    state.counters["documents"] = static_cast<double>(documents);
}
BENCHMARK(HistoryByReadingAll)->Unit(benchmark::kMillisecond);

} // namespace
