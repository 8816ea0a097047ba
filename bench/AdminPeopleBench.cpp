// The console's staff and pupil tables: the group filter, search and sort of 5,000 and 50,000
// people per keystroke, by last name and with a second column breaking ties (target: at most 16 ms
// at 50,000).

#include "Korvane/Admin/People/PersonRows.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace Korvane::Admin;
using DesktopCore::AnyValue;

std::vector<AdminPersonRow> pupils(int count)
{
    static const char* lastNames[] = {"de Vries", "Jansen", "Bakker", "Visser", "Smit", "Meijer", "Mulder", "Bos", "Dijkstra", "Hendriks"};
    std::vector<AdminPersonRow> rows;
    for (int index = 0; index < count; ++index) {
        Korvane::Record data{{"voornaam", AnyValue("Leerling" + std::to_string(index))},
                             {"achternaam", AnyValue(std::string(lastNames[index % 10]))},
                             {"email", AnyValue("leerling" + std::to_string(index) + "@demoschool.test")},
                             {"leerlingnummer", AnyValue(std::to_string(100000 + index))},
                             {"heeftAccount", AnyValue(index % 3 == 0)},
                             {"stamgroep", AnyValue(DesktopCore::DocumentReference{"demoschool", "groepen/g" + std::to_string(index % 40)})}};
        rows.push_back({{"p" + std::to_string(index), std::move(data)}});
    }
    return rows;
}

void BM_PeopleFilterAndSortPerKeystroke(benchmark::State& state)
{
    const auto rows = pupils(static_cast<int>(state.range(1)));
    const std::string queries[] = {"l", "le", "lee", "leerling4", "jans", "1004", "zz"};
    // Arg 0/1: without or with the group filter; arg 2: a clicked name column in the language's order.
    const bool localised = state.range(0) == 2;
    const std::vector<PersonSort> order{{PersonSortKey::lastName, true, localised}, {PersonSortKey::account, false}};
    const std::string filter = state.range(0) == 1 ? "g7" : "";
    // Prepared once per load, as the table does; the first sort makes the order's ranks.
    const auto started = std::chrono::steady_clock::now();
    PersonRowIndex prepared(rows);
    benchmark::DoNotOptimize(prepared.visible(PersonKind::students, filter, "", order).size());
    const auto preparing = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::size_t index = 0;
    std::size_t kept = 0;
    for (auto _ : state) {
        const auto shown = prepared.visible(PersonKind::students, filter, queries[index++ % std::size(queries)], order);
        kept += shown.size();
    }
    benchmark::DoNotOptimize(kept);
    state.counters["rows"] = static_cast<double>(rows.size());
    state.counters["prepare_ms"] = preparing;
}
BENCHMARK(BM_PeopleFilterAndSortPerKeystroke)->ArgsProduct({{0, 1, 2}, {5000, 50000}})->Unit(benchmark::kMillisecond);

} // namespace
