// The knowledge hub's search and counts over 10,000 entries, as each keystroke and each repaint of
// the views' list ask for them: a pass over every entry on every call.

#include "Korvane/Knowledge/KnowledgeHub.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

// The argument: one entry in n holds a letter outside ASCII (1: all of them, the worst case).
void BM_SearchPerKeystroke(benchmark::State& state)
{
    KnowledgeHubState hub;
    hub.setEntries(entries(static_cast<int>(state.range(0))));
    std::size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hub.search(keystrokes[at++ % keystrokes.size()]));
        for (const auto view : {KnowledgeView::videos, KnowledgeView::news, KnowledgeView::schoolDocuments})
            benchmark::DoNotOptimize(hub.count(view));
    }
}
BENCHMARK(BM_SearchPerKeystroke)->Arg(20)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
