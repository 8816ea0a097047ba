// The knowledge hub's search and counts over 10,000 entries, as each keystroke and each repaint of
// the views' list ask for them: against the lower-cased texts built once per load, beside the full
// pass that converts every entry on every call; and the building of those texts per load.

#include "Korvane/Knowledge/KnowledgeHub.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using namespace Korvane;

constexpr int entryCount = 10'000;

// The section whose views hold `view`, as the hub lists them.
KnowledgeSection sectionOf(KnowledgeView view)
{
    for (const auto section : {KnowledgeSection::platform, KnowledgeSection::personal, KnowledgeSection::school, KnowledgeSection::board})
        if (std::ranges::find(viewsOf(section), view) != viewsOf(section).end()) return section;
    return KnowledgeSection::platform;
}

// Dutch titles and descriptions, mostly plain ASCII; one in `accentedEvery` holds a
// letter outside it, which takes the Unicode case tables.
std::vector<KnowledgeEntry> entries(int accentedEvery = 20)
{
    static const std::vector<KnowledgeView> views{KnowledgeView::videos, KnowledgeView::news, KnowledgeView::schoolDocuments,
                                                  KnowledgeView::boardLinks, KnowledgeView::schoolTemplates};
    std::vector<KnowledgeEntry> made;
    for (int i = 0; i < entryCount; ++i) {
        KnowledgeEntry entry;
        entry.key = "platform:" + std::to_string(i);
        entry.view = views[static_cast<std::size_t>(i) % views.size()];
        entry.section = sectionOf(entry.view);
        entry.title = "Handleiding onderwerp " + std::to_string(i) + (i % accentedEvery ? " voor de sectie Aardrijkskunde" : " voor de sectie Ärdrijkskunde");
        entry.searchText = entry.title + " Een beschrijving van wat het document uitlegt categorie tag" + std::to_string(i % 50);
        entry.order = i % 97;
        made.push_back(std::move(entry));
    }
    return made;
}

// What a person types, one keystroke at a time.
const std::vector<std::string> keystrokes{"s", "se", "sec", "sect", "secti", "sectie", "tag4", "tag42"};

void BM_SearchPerKeystrokeIndexed(benchmark::State& state)
{
    KnowledgeHubState hub;
    hub.setEntries(entries());
    std::size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hub.search(keystrokes[at++ % keystrokes.size()]));
        for (const auto view : {KnowledgeView::videos, KnowledgeView::news, KnowledgeView::schoolDocuments})
            benchmark::DoNotOptimize(hub.count(view));
    }
}
BENCHMARK(BM_SearchPerKeystrokeIndexed)->Unit(benchmark::kMillisecond);

// The reference: the same search and counts converting every entry on every call.
void BM_SearchPerKeystrokeFullPass(benchmark::State& state)
{
    KnowledgeHubState hub;
    hub.entries = entries();
    std::size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hub.search(keystrokes[at++ % keystrokes.size()]));
        for (const auto view : {KnowledgeView::videos, KnowledgeView::news, KnowledgeView::schoolDocuments})
            benchmark::DoNotOptimize(hub.count(view));
    }
}
BENCHMARK(BM_SearchPerKeystrokeFullPass)->Unit(benchmark::kMillisecond);

// Building the index once per load; the target is at most 5 ms for 10,000 entries. The argument:
// one entry in n holds a letter outside ASCII (1: all of them, the worst case).
void BM_IndexPerLoad(benchmark::State& state)
{
    const auto loaded = entries(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A load hands its list over; copying it is not part of the load's cost.
        state.PauseTiming();
        auto list = loaded;
        auto hub = std::make_unique<KnowledgeHubState>();
        state.ResumeTiming();
        hub->setEntries(std::move(list));
        benchmark::DoNotOptimize(hub.get());
        // Nor is freeing the previous load.
        state.PauseTiming();
        hub.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_IndexPerLoad)->Arg(20)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
