// The teacher oversight's per-second and per-change work: one countdown tick over 200 groups'
// access records (the share of a core it takes once a second), and one change of the alerts list
// (reading a 200-alert reply and sorting it for display), which should stay within a 16 ms frame.

#include "Korvane/Groups/GroupAccess.h"
#include "Korvane/Insights/AiAlertsModel.h"
#include "Korvane/Records/NameCollator.h"

#include <benchmark/benchmark.h>

#include <QCollator>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using DesktopCore::AnyValue;
using Korvane::GroupAccessContext;
using Korvane::GroupRecord;

// Every session and window ends 5 + i minutes after `now`, from 5 minutes for i = 0 to 204 for i =
// 199, so no end time has passed when a tick asks about that same `now`.
std::vector<GroupAccessContext> groups(std::chrono::system_clock::time_point now)
{
    std::vector<GroupAccessContext> out;
    for (int i = 0; i < 200; ++i) {
        const auto end = DesktopCore::Timestamp::fromTimePoint(now + std::chrono::minutes(5 + i));
        GroupAccessContext context;
        // `mapValue()` is called on a temporary. The assignment copies the map before that
        // temporary ends with the statement, so don't keep a pointer or reference to it instead.
        context.groupPolicy = *AnyValue::map({{"availability", AnyValue::map({
            {"activeSession", AnyValue::map({{"enabled", i % 2 == 0}, {"expiresAt", AnyValue(end)}})},
            {"toegangsuren", AnyValue::map({{"maandag", AnyValue::map({{"van", 8.5}, {"tot", 15}})}})},
            {"plannedWindows", AnyValue::array({AnyValue::map({{"id", "w"}, {"startAt", AnyValue(DesktopCore::Timestamp::fromTimePoint(now))},
                                                                {"endAt", AnyValue(end)}})})}})}}).mapValue();
        // With the session on for even i and this flag off for multiples of 3, the on/off pairs
        // repeat every six groups: i = 0 has the session without the teacher flag, i = 1 the
        // reverse.
        context.teacherPolicy = *AnyValue::map({{"enabled", i % 3 != 0}}).mapValue();
        out.push_back(std::move(context));
    }
    return out;
}

void BM_CountdownTickOf200Groups(benchmark::State& state)
{
    // One `now` serves both the records and all the ticks, so each iteration does the same work
    // however long the run takes.
    const auto now = std::chrono::system_clock::now();
    const auto contexts = groups(now);
    const QTimeZone zone("Europe/Amsterdam");
    for (auto _ : state) {
        std::size_t shown = 0;
        for (const auto& context : contexts) {
            // Adding up the text lengths makes the result depend on each text that was built.
            shown += context.statusKey(now, zone).size() + context.statusSymbol(now, zone).size();
            if (const auto until = Korvane::accessUntil(context.groupPolicy, now))
                if (const auto left = Korvane::remainingText(*until, now)) shown += left->size();
        }
        benchmark::DoNotOptimize(shown);
    }
    // Once a second: the time of one tick is the share of a core the countdown takes.
    state.counters["coreShare"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CountdownTickOf200Groups)->Unit(benchmark::kMicrosecond);

void BM_AlertsChangeOf200(benchmark::State& state)
{
    AnyValue::Array alerts;
    const char* severities[] = {"laag", "middel", "hoog", "urgent"};
    // For i = 37 this gives an open alert of severity "middel" in "Thema 3", created on day 11 at
    // 09:47. Both numbers in the date start at 10, so they have two digits without padding.
    for (int i = 0; i < 200; ++i)
        alerts.push_back(AnyValue::map({{"id", "melding-" + std::to_string(i)}, {"status", i % 5 ? "open" : "gezien"},
                                        {"severity", severities[i % 4]}, {"themeName", "Thema " + std::to_string(i % 17)},
                                        {"summary", "Samenvatting van melding " + std::to_string(i)},
                                        {"createdAt", "2026-03-" + std::to_string(10 + i % 18) + "T09:" + std::to_string(10 + i % 50) + ":00.000Z"},
                                        {"updatedAt", "2026-03-02T09:15:00.000Z"}}));
    const Korvane::InsightMap reply{{"alerts", AnyValue(alerts)}};
    const auto collator = Korvane::nameCollator();
    for (auto _ : state) {
        // The records are read anew in each iteration, otherwise later ones would sort a list
        // already in order.
        auto records = Korvane::AiAlertsModel::uniqueAlertRecords(reply);
        // The sorts run from the least to the most important key. Each is stable, so the final
        // order is severity, then theme name, then newest first; swapping them changes which key
        // wins.
        std::ranges::stable_sort(records, std::greater<>{}, &Korvane::NativeInsightRecord::createdDate);
        std::ranges::stable_sort(records, [&](const Korvane::NativeInsightRecord& a, const Korvane::NativeInsightRecord& b) {
            return collator.compare(QString::fromStdString(a.themeName()), QString::fromStdString(b.themeName())) < 0;
        });
        std::ranges::stable_sort(records, std::greater<>{}, &Korvane::NativeInsightRecord::severityRank);
        benchmark::DoNotOptimize(records);
    }
}
BENCHMARK(BM_AlertsChangeOf200)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
