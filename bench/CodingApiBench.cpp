// The coding API's users table: 3,000 people joined to 3,000 key records by an index on "actorId"
// against a search of every key per row, and the table filled from the joined rows (a redraw), also
// at 50,000 people.

#include "Korvane/Admin/CodingApi/CodingApiRecords.h"
#include "Korvane/Admin/CodingApi/CodingUsersTable.h"
#include "Korvane/Localisation/L10n.h"

#include <QApplication>
#include <QImage>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace Korvane::Admin;
using DesktopCore::AnyValue;

constexpr int people = 3000;

std::vector<AdminCoderenUser> users(int count = people)
{
    std::vector<AdminCoderenUser> rows;
    for (int index = 0; index < count; ++index) {
        AdminCoderenUser user;
        user.id = "p" + std::to_string(index);
        user.type = index % 4 ? "leerling" : "medewerker";
        user.name = "Persoon " + std::to_string(index);
        user.email = "persoon" + std::to_string(index) + "@demoschool.test";
        user.schoolID = "hoofdlocatie";
        if (index % 4) user.groupName = "Klas " + std::to_string(index % 30);
        rows.push_back(std::move(user));
    }
    return rows;
}

// One key per person, every fifth revoked, in an order unlike the people's.
std::vector<CodingRecord> keys(int count = people)
{
    std::vector<CodingRecord> records;
    for (int index = 0; index < count; ++index) {
        const int owner = static_cast<int>((static_cast<std::int64_t>(index) * 7919) % count);
        records.push_back({{"id", AnyValue("k" + std::to_string(index))},
                           {"actorId", AnyValue("p" + std::to_string(owner))},
                           {"status", AnyValue(index % 5 ? "active" : "revoked")},
                           {"keyPrefix", AnyValue("kvc-" + std::to_string(100000 + index))},
                           {"budgetCents", AnyValue(std::int64_t{500 + index})},
                           {"spentCents", AnyValue(std::int64_t{index % 500})},
                           {"budgetAlertLevel", AnyValue(std::int64_t{index % 120})}});
    }
    return records;
}

void BM_CodingKeysJoinedByIndex(benchmark::State& state)
{
    const auto records = keys();
    auto rows = users();
    for (auto _ : state) {
        attachKeys(rows, records);
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_CodingKeysJoinedByIndex)->Unit(benchmark::kMillisecond);

// The join without the index: every row searches all keys and orders its own.
void BM_CodingKeysJoinedPerRow(benchmark::State& state)
{
    const auto records = keys();
    auto rows = users();
    for (auto _ : state) {
        for (auto& row : rows) {
            auto own = keysOfUser(records, row);
            std::ranges::stable_partition(own, [](const CodingRecord& key) { return codingText(key, "status") != "revoked"; });
            row.key = own.empty() ? std::nullopt : std::optional<CodingRecord>(own.front());
        }
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_CodingKeysJoinedPerRow)->Unit(benchmark::kMillisecond);

// The users table refilled from joined rows and drawn, with and without a search text, at 3,000 and
// 50,000 people (target: at most 16 ms a keystroke).
void BM_CodingUsersTableRedraw(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(1));
    auto joined = users(count);
    attachKeys(joined, keys(count));
    const auto rows = std::make_shared<const std::vector<AdminCoderenUser>>(std::move(joined));
    auto& l10n = Korvane::L10n::shared();
    QTableView table;
    CodingUsersModel model(l10n);
    // The screen's own columns, with the budget cell's bar.
    setUpCodingUsersTable(table, model);
    table.resize(900, 700);
    table.show();
    // A window's own format: an unpremultiplied canvas makes every blend convert (BM_LessonsTableDrawOnly).
    QImage canvas(table.size(), QImage::Format_ARGB32_Premultiplied);
    // Arg 0: the whole list; 1: typing a search, a letter a turn.
    const QStringList typed = state.range(0) ? QStringList{QStringLiteral("p"), QStringLiteral("pe"), QStringLiteral("pers"), QStringLiteral("persoon 1"),
                                                           QStringLiteral("persoon 12"), QStringLiteral("@demo")}
                                             : QStringList{QString()};
    // The list's first fill prepares its search texts, as the screen's load does.
    model.setRows(rows, QString(), "medewerker");
    qsizetype at = 0;
    for (auto _ : state) {
        model.setRows(rows, typed[at++ % typed.size()], "medewerker");
        table.render(&canvas);
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_CodingUsersTableRedraw)->ArgsProduct({{0, 1}, {people, 50'000}})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
