// The worksheet's change signature as each redraw asks for it: 30 assignments of 2,000 characters,
// kept per revision against encoding the whole content every time. Target: at most 2 ms per redraw.

#include "Korvane/Lessons/WorksheetDraft.h"

#include <benchmark/benchmark.h>

namespace {

Korvane::WorksheetDraft& fullSheet()
{
    static Korvane::WorksheetDraft draft;
    static bool made = false;
    if (!made) {
        DesktopCore::AnyValue::Array tasks;
        for (int i = 0; i < 30; ++i)
            tasks.push_back(DesktopCore::AnyValue::map({{"opdracht", std::string(2000, 'a' + i % 26)}, {"antwoord", std::string(2000, 'z')},
                                                        {"soort", "meerkeuze"}, {"opties", DesktopCore::AnyValue::array({"een", "twee"})}}));
        draft.load({{"titel", DesktopCore::AnyValue("Breuken")}, {"opdrachten", DesktopCore::AnyValue(tasks)}});
        made = true;
    }
    return draft;
}

void BM_WorksheetSignatureCachedByRevision(benchmark::State& state)
{
    auto& draft = fullSheet();
    for (auto _ : state) benchmark::DoNotOptimize(draft.signature().size());
}
BENCHMARK(BM_WorksheetSignatureCachedByRevision);

void BM_WorksheetSignatureComputedEachTime(benchmark::State& state)
{
    auto& draft = fullSheet();
    for (auto _ : state) benchmark::DoNotOptimize(draft.computeSignature().size());
}
BENCHMARK(BM_WorksheetSignatureComputedEachTime)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
