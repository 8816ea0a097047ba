// A local project's chats that the chat list does not hold, 2,000 of them, read from korvane-backend
// over loopback one document after another (as the project chats model reads) beside "in" queries
// of 30 identifiers (the ratio says what reading one by one costs); and the link sheet's candidates
// among 10,000 chats for one keystroke, each chat's normalised text kept from the keystroke before.

#include "Korvane/Groups/GroupsModel.h"
#include "Korvane/Projects/DesktopProjectRules.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/BackendServer.h"

#include "LoopbackBackend.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Bench;
using namespace CloudBackend;
using DesktopCore::AnyValue;

constexpr int linkedChats = 2000;

struct Served {
    std::shared_ptr<LocalBackend> local;
    std::unique_ptr<BackendServer> server;
    std::shared_ptr<RestBackend> rest;
    std::vector<std::string> ids;

    Served()
    {
        local = openEngine();
        makeUser(*local, "docent@school.test", "bench-2024", {}, "make the teacher");
        auto database = local->firestore("school");
        for (int i = 0; i < linkedChats; ++i) {
            ids.push_back("chat-" + std::to_string(i));
            const auto written = database->document("chats/" + ids.back())
                                     .set({{"titel", AnyValue("Chat " + std::to_string(i))},
                                           {"_fl_meta_", AnyValue::map({{"status", "publish"}})}});
            if (!written) std::abort();
        }
        server = startServer(local);
        rest = restClient(*server, *local);
        orDie(rest->auth()->signInWithPassword("docent@school.test", "bench-2024"), "sign the teacher in");
    }
};

Served& served()
{
    static auto* instance = new Served;
    return *instance;
}

void BM_ProjectChatsOneByOne(benchmark::State& state)
{
    const auto database = served().rest->firestore("school");
    for (auto _ : state) {
        std::size_t read = 0;
        for (const auto& id : served().ids)
            if (auto snapshot = database->getDocument("chats/" + id, Source::server, std::nullopt); snapshot && snapshot->fields) ++read;
        if (read != linkedChats) state.SkipWithError("a read failed");
    }
    state.counters["reads"] = linkedChats;
}
BENCHMARK(BM_ProjectChatsOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProjectChatsInQueriesOf30(benchmark::State& state)
{
    const Korvane::GroupsBackend backend(
        "school", [rest = served().rest](std::optional<std::string_view> name) { return name ? rest->firestore(*name) : rest->firestore(); },
        served().rest->functions("europe-west1"));
    for (auto _ : state) {
        auto records = backend.fetchDocuments("chats", served().ids);
        if (!records || records->size() != linkedChats) state.SkipWithError("the read failed");
        benchmark::DoNotOptimize(records);
    }
    state.counters["queries"] = (linkedChats + 29) / 30;
}
BENCHMARK(BM_ProjectChatsInQueriesOf30)->Unit(benchmark::kMillisecond)->UseRealTime();

// One keystroke in the link sheet's search among 10,000 and 50,000 chats; the texts were normalised
// by the keystrokes before. The target is at most 16 ms.
void BM_LinkCandidatesPerKeystroke(benchmark::State& state)
{
    std::vector<Korvane::ChatSummary> chats;
    for (int i = 0; i < state.range(0); ++i) {
        Korvane::ChatSummary chat;
        chat.id = "chat-" + std::to_string(i);
        chat.titel = "Begroting en planning " + std::to_string(i);
        chat.zoekTekst = "vergadering van het team over de jaarplanning, notulen en acties " + std::to_string(i % 97);
        chats.push_back(std::move(chat));
    }
    const std::vector<std::string> linked{"chat-1", "chat-2"};
    Korvane::LinkCandidates sheet;
    benchmark::DoNotOptimize(sheet.positions(chats, linked, "b"));
    const std::vector<std::string> typed{"plan", "plann", "planni", "plannin", "planning", "planning 9"};
    std::size_t keystroke = 0;
    for (auto _ : state) {
        auto offered = sheet.positions(chats, linked, typed[keystroke++ % typed.size()]);
        benchmark::DoNotOptimize(offered);
    }
}
BENCHMARK(BM_LinkCandidatesPerKeystroke)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

} // namespace
