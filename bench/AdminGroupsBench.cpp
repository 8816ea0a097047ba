// The console's groups table against korvane-backend over loopback: the pupil counts of 80 groups
// asked one after another, as the table asks them, beside the same counts with four in flight
// (same results; the ratio says what counting in turn costs). And the table's search and sort of
// 5,000 and 50,000 groups per keystroke, alone and through the table (target: at most 16 ms at 50,000).

#include "Korvane/Admin/People/GroupStore.h"
#include "Korvane/Admin/People/RecordTableParts.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/BackendServer.h"

#include "AdminOverRest.h"
#include "LoopbackBackend.h"
#include "OffscreenApplication.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTableWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Bench;
using namespace CloudBackend;
using namespace Korvane::Admin;
using DesktopCore::AnyValue;

constexpr int groups = 80;

// The marks of a published production record of the school, with the schema as the one part that
// varies. Pupils without them would not be the published pupils the counts are about.
AnyValue meta(std::string_view schema)
{
    return AnyValue::map({{"env", AnyValue("production")}, {"locale", AnyValue("school")}, {"schema", AnyValue(schema)},
                          {"status", AnyValue("publish")}});
}

// One school with 80 groups of 0 to 39 published pupils each, served, and a signed-in board administrator.
struct Served {
    // The engine comes before the server and the client because both are made from it.
    std::shared_ptr<LocalBackend> local;
    std::unique_ptr<BackendServer> server;
    std::shared_ptr<RestBackend> rest;
    std::shared_ptr<const AdminScope> scope;
    std::vector<std::string> ids;
    // Runs parallel to ids: expected[i] is the number of pupils written for ids[i]. Both
    // benchmarks compare whole lists, so the order counts too.
    std::vector<std::int64_t> expected;

    Served()
    {
        local = openEngine();
        makeUser(*local, "bestuur@school.test", "bench-2024", {{"badmin", true}, {"admin", true}}, "make the board administrator");
        auto database = local->firestore("school");
        for (int group = 0; group < groups; ++group) {
            ids.push_back("groep-" + std::to_string(group));
            // The pupils carry this reference in stamgroep. No group document is written, as the
            // counts here concern the pupils that point at a group.
            const auto reference = database->document("groepen/" + ids.back()).value();
            // Group 0 and group 40 stay empty and groups 39 and 79 get 39 pupils, 1,560 in all.
            // The empty groups check that a count of nothing is 0 and not a failure.
            const auto pupils = group % 40;
            expected.push_back(pupils);
            for (int pupil = 0; pupil < pupils; ++pupil)
                if (!database->document("leerlingen/" + ids.back() + "-" + std::to_string(pupil))
                         .set({{"stamgroep", AnyValue(reference)}, {"_fl_meta_", meta("leerlingen")}}))
                    std::abort();
        }
        server = startServer(local);
        rest = restClient(*server, *local);
        orDie(rest->auth()->signInWithPassword("bestuur@school.test", "bench-2024"), "sign the administrator in");
        scope = adminScope(rest, "school", {"admin", "badmin"});
    }
};

Served& served()
{
    // Never deleted, so the server answers until the process ends. Both count benchmarks share it,
    // and its seeding stays outside their timed loops.
    static auto* instance = new Served;
    return *instance;
}

void BM_GroupCountsInTurn(benchmark::State& state)
{
    auto& backend = served();
    for (auto _ : state) {
        std::vector<std::int64_t> counts;
        // A failed count becomes -1, which no group expects, so the comparison below catches it.
        for (const auto& id : backend.ids) counts.push_back(groupStudentCount(*backend.scope, id).value_or(-1));
        if (counts != backend.expected) state.SkipWithError("a count differs");
    }
    // Dividing the reported time by this number gives the cost of one count.
    state.counters["groups"] = groups;
}
BENCHMARK(BM_GroupCountsInTurn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GroupCountsFourInFlight(benchmark::State& state)
{
    auto& backend = served();
    for (auto _ : state) {
        // Given its full size in advance, so that the lanes can write to it without it being
        // moved. A place left unfilled keeps -1 and fails the comparison.
        std::vector<std::int64_t> counts(backend.ids.size(), -1);
        std::vector<std::future<void>> lanes;
        for (std::size_t lane = 0; lane < 4; ++lane)
            lanes.push_back(std::async(std::launch::async, [&, lane] {
                // Each lane takes every fourth group: lane 1 counts groups 1, 5, 9 and so on up to
                // 77, 20 in all. No two lanes write the same element, so no lock is needed. A lane
                // goes straight on to its next group without waiting for the others.
                for (std::size_t index = lane; index < backend.ids.size(); index += 4)
                    counts[index] = groupStudentCount(*backend.scope, backend.ids[index]).value_or(-1);
            }));
        // All lanes must be finished before the counts are read. get() also passes on an exception
        // thrown in a lane.
        for (auto& running : lanes) running.get();
        if (counts != backend.expected) state.SkipWithError("a count differs");
    }
    state.counters["groups"] = groups;
}
BENCHMARK(BM_GroupCountsFourInFlight)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<AdminGroupRow> groupRows(int count)
{
    std::vector<AdminGroupRow> rows;
    for (int index = 0; index < count; ++index) {
        // Index 7 becomes "Klas 2H 7": 7 % 6 + 1 is 2, and H is seven letters after A. The index
        // at the end keeps the names distinct, and the order field runs against the index.
        Korvane::Record data{{"naam", AnyValue("Klas " + std::to_string(index % 6 + 1) + static_cast<char>('A' + index % 26) +
                                                " " + std::to_string(index))},
                             {"schooljaar", AnyValue(index % 2 ? "2024/2025" : "2025/2026")},
                             {"order", AnyValue(std::int64_t{count - index})}};
        rows.push_back({{"g" + std::to_string(index), std::move(data)}, index % 40});
    }
    return rows;
}

void BM_GroupsSearchAndSortPerKeystroke(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    const auto rows = groupRows(count);
    // Prepared once per load, as the table does; the first sort by name makes that column's ranks.
    const auto started = std::chrono::steady_clock::now();
    GroupRowIndex prepared(rows);
    // Called within the measured preparation, so the ranks for the name column are already there
    // when the timed loop starts and are reported apart as prepare_ms.
    benchmark::DoNotOptimize(prepared.visible("", GroupColumn::name, true).size());
    const auto preparing = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // The texts differ in how much they match. "klas 3" begins one name in six, "2024/" occurs in
    // the school year of the odd rows, and "zz" occurs in no generated name or year.
    const std::string queries[] = {"k", "kl", "kla", "klas", "klas 3", "2024/", "zz"};
    std::size_t index = 0;
    std::size_t kept = 0;
    for (auto _ : state) {
        const auto shown = prepared.visible(queries[index++ % std::size(queries)], GroupColumn::name, true);
        // Adding up the sizes, and handing the sum to DoNotOptimize afterwards, keeps the compiler
        // from dropping the searches as unused.
        kept += shown.size();
    }
    benchmark::DoNotOptimize(kept);
    state.counters["rows"] = count;
    state.counters["prepare_ms"] = preparing;
}
BENCHMARK(BM_GroupsSearchAndSortPerKeystroke)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

// A keystroke through the table: the kept groups handed to the table, which makes the rows in view
// with the groups table's six text cells, then laid out and drawn by the event loop, as in the window.
// "k" and "kl" keep every group.
void BM_GroupsTableKeystroke(benchmark::State& state)
{
    // Declared before the table and unchanged from here on: the callback that fills the table
    // refers to these rows by position.
    const auto rows = groupRows(static_cast<int>(state.range(0)));
    GroupRowIndex prepared(rows);
    // Qt needs its application object before the first widget is made, so this must stay above the
    // table.
    Bench::offscreenApplication();
    QTableWidget table;
    // Six titles for the six texts that the callback below writes. A column added here needs a
    // text there as well.
    setUpRecordTable(table, {"Volgorde", "Naam", "Schooljaar", "Leerlingen", "Status", "Aangemaakt"});
    table.resize(1100, 700);
    table.show();
    const std::string queries[] = {"k", "kl", "kla", "klas 3", "2024/"};
    std::size_t at = 0;
    std::size_t kept = 0;
    for (auto _ : state) {
        const auto shown = prepared.visible(queries[at++ % std::size(queries)], GroupColumn::name, true);
        // The IDs stand in the order shown, so ids[i] belongs to the group at rows[shown[i]].
        std::vector<std::string> ids;
        ids.reserve(shown.size());
        for (const auto position : shown) ids.push_back(rows[position].id());
        // Takes its own copy of the shown positions, since the callback can be called for a row
        // after this iteration's list is gone. The index is a place in the table: it leads through
        // shown to a position in rows.
        auto fill = [&, shown](int index) {
            const auto& row = rows[shown[static_cast<std::size_t>(index)]];
            const QString texts[] = {QString::number(row.order()), QString::fromStdString(row.name()),
                                     QString::fromStdString(row.schoolYear()), QString::number(row.studentCount.value_or(0)),
                                     QStringLiteral("Zichtbaar"), QStringLiteral("3 mrt 2026")};
            for (int column = 0; column < static_cast<int>(std::size(texts)); ++column) {
                // The table takes ownership of the item and deletes the one that was in the cell
                // before, so nothing is freed here.
                auto* item = new QTableWidgetItem(texts[column]);
                // The group's ID is stored in all six cells, so it can be found from whichever
                // cell is at hand.
                item->setData(Qt::UserRole, QString::fromStdString(row.id()));
                table.setItem(index, column, item);
            }
        };
        RecordRows::of(table).reset(std::move(ids), std::move(fill), {});
        // Laying out and painting happen in the event loop. Going back to it inside the iteration
        // makes them part of the keystroke's time.
        Bench::returnToEventLoop();
        kept += shown.size();
    }
    benchmark::DoNotOptimize(kept);
    state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_GroupsTableKeystroke)->Arg(5000)->Arg(50'000)->Unit(benchmark::kMillisecond);

} // namespace
