// Redeeming a share code: the user's 10,000 listed records walked and each record's code of this
// hour made (a version-5 UUID per record) until one matches, the worst case being the last record.
// Target: at most 20 ms. The codes themselves are checked against python3's uuid.uuid5 in the
// library's tests.

#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/Assistants/Library/AssistantsModel.h"

#include <QDateTime>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace Korvane;
using DesktopCore::AnyValue;
using Map = AnyValue::Map;

void MatchCodeOverTenThousandRecords(benchmark::State& state)
{
    std::vector<Map> records;
    records.reserve(10'000);
    for (int index = 0; index < 10'000; ++index)
        records.push_back(Map{{"id", AnyValue("assistent-" + std::to_string(index))}, {"naam", AnyValue("Assistent " + std::to_string(index))}});
    const auto moment = QDateTime::currentDateTimeUtc();
    const auto zone = QTimeZone("Europe/Amsterdam");
    const auto code = AssistantChats::itemCode("assistent-9999", moment, zone);
    for (auto _ : state) {
        const auto* matched = AssistantsModel::matchCode(records, code, moment, zone);
        benchmark::DoNotOptimize(matched);
    }
    // The last record matches unless an earlier one shares its code this hour.
    const auto* matched = AssistantsModel::matchCode(records, code, moment, zone);
    state.counters["matched"] = matched ? 1 : 0;
}
BENCHMARK(MatchCodeOverTenThousandRecords)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
