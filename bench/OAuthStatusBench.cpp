// Fifty desktop clients of one teacher waiting for the same browser sign-in, each asking
// korvane-backend (demo seed, over loopback) for the attempt's status once a second as the
// settings model does. Reports the replies' median, 95th percentile and maximum in milliseconds
// (target: 95th percentile under 20 ms), and one client's calls back to back for comparison.

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/BackendSeed.h"
#include "CloudBackend/Server/BackendServer.h"
#include "CloudBackend/Server/OAuthFunctions.h"

#include "LoopbackBackend.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Bench;
using namespace CloudBackend;
using DesktopCore::AnyValue;
using Clock = std::chrono::steady_clock;

constexpr int clientCount = 50;
constexpr auto pollInterval = std::chrono::seconds(1);

// korvane-backend with the demo seed and the sign-in functions, one attempt of the teacher started,
// and fifty clients signed in as the teacher.
struct Served {
    std::shared_ptr<LocalBackend> local;
    std::unique_ptr<BackendServer> server;
    std::vector<std::shared_ptr<RestBackend>> clients;
    std::string attempt;

    Served()
    {
        local = openEngine();
        // KORVANE_DEMO_SEED names the seed folder; without it the checkout's, run from its top.
        const char* seed = std::getenv("KORVANE_DEMO_SEED");
        orDie(applySeedFile(*local, seed ? seed : "tools/korvane-backend/demo-seed"), "apply the demo seed");
        // The authorization server is never reached: polling only reads the attempt.
        OAuthServerSettings authorization;
        authorization.authorizeEndpoint = "https://auth.invalid/authorize";
        authorization.tokenEndpoint = "https://auth.invalid/token";
        auto flows = std::make_shared<OAuthFlows>(authorization);
        registerOAuthFunctions(*local, flows);
        server = startServer(local);
        flows->setCallbackAddress(oauthCallbackAddress(server->functionsBase(), local->options().projectID));
        for (int i = 0; i < clientCount; ++i) {
            auto rest = restClient(*server, *local);
            rest->auth()->setTenantID("demoschool-tenant");
            orDie(rest->auth()->signInWithPassword("docent@demoschool.test", "demo-docent-2024"), "sign the teacher in");
            clients.push_back(std::move(rest));
        }
        const auto started = orDie(
            clients.front()->functions("europe-west1")->call(
                "startConnectorOAuth",
                AnyValue::map({{"provider", "Microsoft"},
                               {"scopes", AnyValue::array({"Mail.Read"})},
                               {"completion", AnyValue::map({{"mode", "app"}, {"platform", "macos"}, {"appId", "school-desktop"}})}}),
                std::chrono::seconds(30), {}),
            "start the sign-in");
        const auto* id = started["attemptId"];
        if (!id || !id->stringValue()) {
            std::fprintf(stderr, "the start reply has no attemptId\n");
            std::abort();
        }
        attempt = *id->stringValue();
    }
};

Served& served()
{
    static Served instance;
    return instance;
}

double percentile(std::vector<double> sorted, double share)
{
    if (sorted.empty()) return 0;
    const auto index = static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

// One iteration is `seconds` of polling by all fifty clients, their one-second timers spread over
// the second as independent desktops' would be.
void BM_FiftyClientsPollOneSignInStatus(benchmark::State& state)
{
    auto& setup = served();
    const auto seconds = static_cast<int>(state.range(0));
    std::vector<double> replies;
    std::atomic<int> failures = 0;
    for (auto _ : state) {
        std::mutex lock;
        const auto begin = Clock::now();
        std::vector<std::thread> threads;
        for (int client = 0; client < clientCount; ++client)
            threads.emplace_back([&, client] {
                const auto functions = setup.clients[client]->functions("europe-west1");
                const auto offset = pollInterval * client / clientCount;
                const AnyValue payload = AnyValue::map({{"attemptId", setup.attempt}});
                for (int pass = 0; pass < seconds; ++pass) {
                    std::this_thread::sleep_until(begin + offset + pollInterval * pass);
                    const auto sent = Clock::now();
                    const auto reply = functions->call("getConnectorOAuthStatus", payload, std::chrono::seconds(30), {});
                    const std::chrono::duration<double, std::milli> took = Clock::now() - sent;
                    const auto* completed = reply ? (*reply)["completed"] : nullptr;
                    if (!completed || !completed->boolValue()) ++failures;
                    const std::lock_guard guard(lock);
                    replies.push_back(took.count());
                }
            });
        for (auto& thread : threads) thread.join();
    }
    if (failures > 0) state.SkipWithError("a status call failed");
    std::ranges::sort(replies);
    state.counters["replies"] = static_cast<double>(replies.size());
    state.counters["p50_ms"] = percentile(replies, 0.50);
    state.counters["p95_ms"] = percentile(replies, 0.95);
    state.counters["max_ms"] = replies.empty() ? 0 : replies.back();
}
BENCHMARK(BM_FiftyClientsPollOneSignInStatus)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One status call after another from a single client: the reply time without contention, to tell
// the server's own cost from the queueing of the fifty.
void BM_OneStatusCall(benchmark::State& state)
{
    auto& setup = served();
    const auto functions = setup.clients.front()->functions("europe-west1");
    const AnyValue payload = AnyValue::map({{"attemptId", setup.attempt}});
    for (auto _ : state) {
        const auto reply = functions->call("getConnectorOAuthStatus", payload, std::chrono::seconds(30), {});
        if (!reply) state.SkipWithError("a status call failed");
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_OneStatusCall)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
