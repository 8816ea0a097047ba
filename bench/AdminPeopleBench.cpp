// The console's staff and pupil tables: the group filter, search and sort of 5,000 and 50,000
// people per keystroke, by last name and with a second column breaking ties, and the table refilled
// with the rows kept and drawn (target: at most 16 ms at 50,000).

#include "Korvane/Admin/People/PersonRows.h"
#include "Korvane/Admin/People/RecordTableParts.h"
#include "OffscreenApplication.h"

#include <QHBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QTableWidget>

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

// Counts the paints a widget gets: a keystroke should cost one, as in the window.
struct PaintCount : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

// A keystroke through the table: the kept rows handed to the table, which makes the rows in view as
// the pupils table does (a text item a column, the access column's three symbols in a cell widget),
// then laid out and drawn by the event loop once, as in the window. "l" and "le" keep every pupil.
void BM_PeopleTableKeystroke(benchmark::State& state)
{
    const auto rows = pupils(static_cast<int>(state.range(0)));
    const std::vector<PersonSort> order{{PersonSortKey::lastName, true, false}};
    PersonRowIndex prepared(rows);
    Bench::offscreenApplication();
    QTableWidget table;
    const QStringList titles{"Nummer", "Voornaam", "Achternaam", "E-mail", "Groep", "Account", "Status", "Toegang"};
    setUpRecordTable(table, titles);
    table.resize(1100, 700);
    table.show();
    PaintCount paints;
    table.viewport()->installEventFilter(&paints);
    QPixmap symbol(14, 14);
    symbol.fill(Qt::darkGreen);
    const std::string typed[] = {"l", "le", "lee", "leerling4", "jans"};
    std::size_t at = 0;
    std::size_t kept = 0;
    for (auto _ : state) {
        const auto shown = prepared.visible(PersonKind::students, "", typed[at++ % std::size(typed)], order);
        std::vector<std::string> ids;
        ids.reserve(shown.size());
        for (const auto position : shown) ids.push_back(rows[position].id());
        const auto fill = [&, shown](int index) {
            const auto& row = rows[shown[static_cast<std::size_t>(index)]];
            const QString texts[] = {QString::fromStdString(row.studentNumber()), QString::fromStdString(row.firstName()),
                                     QString::fromStdString(row.lastName()), QString::fromStdString(row.email()),
                                     QStringLiteral("Klas 1A"), QStringLiteral("Ja"), QStringLiteral("Zichtbaar"), QString()};
            for (int column = 0; column < static_cast<int>(std::size(texts)); ++column) {
                auto* item = new QTableWidgetItem(texts[column]);
                item->setData(Qt::UserRole, QString::fromStdString(row.id()));
                table.setItem(index, column, item);
            }
            auto* cell = new QWidget;
            auto* icons = new QHBoxLayout(cell);
            for (int icon = 0; icon < 3; ++icon) {
                auto* label = new QLabel(cell);
                label->setPixmap(symbol);
                icons->addWidget(label);
            }
            table.setCellWidget(index, 7, cell);
        };
        RecordRows::of(table).reset(std::move(ids), fill, {});
        // Drawn once, as the window's backing store draws it; the replaced cell widgets go.
        Bench::returnToEventLoop();
        kept += shown.size();
    }
    benchmark::DoNotOptimize(kept);
    state.counters["rows"] = static_cast<double>(rows.size());
    // Every replaced cell widget gone: only the rows in view hold one.
    state.counters["cell_widgets"] = static_cast<double>(table.viewport()->children().size());
    state.counters["paints_per_keystroke"] = static_cast<double>(paints.count) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PeopleTableKeystroke)->Arg(5000)->Arg(50'000)->Unit(benchmark::kMillisecond);

} // namespace
