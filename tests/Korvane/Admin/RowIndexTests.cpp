// The console tables' prepared rows: a search typed on, back and over again answers as a fresh
// search does, case is ignored as QString ignores it and by the rules of the locale given, and
// orders made once per column keep ties in load order both ways.

#include "Korvane/Admin/People/GroupRows.h"
#include "Korvane/Admin/People/PersonRows.h"
#include "Korvane/Admin/Records/RowIndex.h"
#include "Korvane/Admin/Records/RowSelection.h"

#include <QAbstractTableModel>
#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;

TEST(RowIndex, ASearchTypedOnOrBackAnswersAsAFreshOne)
{
    const std::vector<QString> texts{QStringLiteral("Klas 1A"), QStringLiteral("KLAS 10b"), QStringLiteral("Éénjarig"),
                                     QStringLiteral("éénjarig"), QStringLiteral("Ωμέγα"), QStringLiteral("straße"),
                                     QString(), QStringLiteral("klas\t2")};
    FoldedSearch typed(1);
    for (const auto& text : texts) typed.addRow({text});
    // Growing, shrinking, replaced, grown in the middle, the same twice, and emptied.
    const QStringList steps{"k", "kl", "kla", "klas 1", "klas 10", "klas 1", "LAS", "é", "ÉÉN", "ω", "ΩΜΈ", "ß",
                            "strasse", "s", "st", "st", "", "klas", "as"};
    for (const auto& step : steps) {
        RowPositions expected;
        for (std::uint32_t row = 0; row < texts.size(); ++row)
            if (step.isEmpty() || texts[row].contains(step, Qt::CaseInsensitive)) expected.push_back(row);
        EXPECT_EQ(typed.matching(step), expected) << step.toStdString();
    }
}

// In Turkish "I" is the capital of a dotless "ı" and "İ" that of "i"; elsewhere "I" pairs with "i". A
// Greek word ending in a capital sigma lowers to a final "ς", and is still found by a plain "σ".
TEST(RowIndex, LetterCaseFollowsTheLocaleGiven)
{
    const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    const QLocale dutch(QLocale::Dutch, QLocale::Netherlands);
    const QStringList texts{QStringLiteral("İzmir"), QStringLiteral("IŞIK"), QStringLiteral("Iris"),
                            QStringLiteral("ΟΔΟΣ")};
    const struct {
        const char* needle;
        const QLocale& locale;
        RowPositions found;
    } cases[] = {
        {"izmir", turkish, {0}}, {"ışık", turkish, {1}}, {"ıris", turkish, {2}}, {"iris", turkish, {}},
        {"İZMİR", turkish, {0}}, {"iris", dutch, {2}},   {"IRIS", dutch, {2}},   {"ışık", dutch, {}},
        {"οδοσ", dutch, {3}},    {"ΟΔΟΣ", dutch, {3}},
    };
    for (const auto& test : cases) {
        FoldedSearch search(1, test.locale);
        for (const auto& text : texts)
            search.addRow({text});
        EXPECT_EQ(search.matching(QString::fromUtf8(test.needle)), test.found)
            << test.needle << " in " << test.locale.name().toStdString();
    }
}

// Several texts a row, kept end to end: a match never runs from one text into the next, a row with a
// match in two texts counts once, and typing on among few matches answers as a full search does.
TEST(RowIndex, ASearchOverSeveralTextsMatchesWithinOneTextOnly)
{
    std::vector<std::vector<QString>> rows{{QStringLiteral("ab"), QStringLiteral("cd")},
                                           {QStringLiteral("abc"), QStringLiteral("abc")},
                                           {QString(), QStringLiteral("b\nc")},
                                           {QStringLiteral("xb"), QString()},
                                           {QString(), QString()}};
    // Many rows holding none of the letters, so that a search typed on looks among its few matches.
    for (int filler = 0; filler < 60; ++filler) rows.push_back({QStringLiteral("zzz %1").arg(filler), QStringLiteral("yy")});
    rows.push_back({QStringLiteral("last"), QStringLiteral("BC")});
    FoldedSearch search(2);
    for (const auto& texts : rows) search.addRow({texts[0], texts[1]});
    EXPECT_EQ(search.rows(), rows.size());
    const QStringList steps{"b",  "bc",  "bcd", "b\nc", "bc", "abc", "abca", "c",    "cd", "d\n", "\n",
                            "zz", "zzz 5", "zzz 59", "zzz 6", "t",  "st",  "last", "yyz", "y", ""};
    for (const auto& step : steps) {
        RowPositions expected;
        for (std::uint32_t row = 0; row < rows.size(); ++row)
            if (step.isEmpty() || rows[row][0].contains(step, Qt::CaseInsensitive) || rows[row][1].contains(step, Qt::CaseInsensitive))
                expected.push_back(row);
        EXPECT_EQ(search.matching(step), expected) << step.toStdString();
    }
}

TEST(RowIndex, RanksSortStablyBothWaysAndLevelsBreakTies)
{
    const std::vector<int> keys{3, 1, 3, 2, 1};
    const auto ranks = ranksOf(keys);
    EXPECT_EQ(ranks, (std::vector<std::uint32_t>{2, 0, 2, 1, 0}));
    const RowPositions all{0, 1, 2, 3, 4};
    EXPECT_EQ(byRank(all, ranks, true), (RowPositions{1, 4, 3, 0, 2})) << "ties in the order given";
    EXPECT_EQ(byRank(all, ranks, false), (RowPositions{0, 2, 3, 1, 4})) << "descending keeps ties in the order given too";
    EXPECT_EQ(byRank({4, 2, 1}, ranks, true), (RowPositions{4, 1, 2}));
    EXPECT_TRUE(byRank({}, ranks, true).empty());

    const std::vector<std::uint32_t> second{0, 1, 1, 0, 0};
    const auto combined = combinedRanks({&ranks, &second}, {true, false});
    EXPECT_EQ(byRank(all, combined, true), (RowPositions{1, 4, 3, 2, 0})) << "the second level, descending, splits the ties";
}

AdminGroupRow group(std::string id, std::int64_t order, std::string name, std::string year)
{
    return {{std::move(id), {{"order", AnyValue(order)}, {"naam", AnyValue(std::move(name))}, {"schooljaar", AnyValue(std::move(year))}}},
            std::nullopt};
}

TEST(RowIndex, TheGroupsTableAnswersEachKeystrokeAsAFreshSearchAndSort)
{
    const std::vector<AdminGroupRow> rows{group("a", 3, "Klas 10", "2024/2025"), group("b", 1, "klas 9", "2025/2026"),
                                          group("c", 2, "KLAS 9", "2024/2025"), group("d", 1, "Élan", "2024/2025"),
                                          group("e", 0, "elan", "2023/2024"), group("f", 5, "Klas 2", "2025/2026")};
    GroupRowIndex prepared(rows);
    const std::vector<std::string> steps{"k", "kl", "klas 9", "klas", "2024", "2024/2025", "é", "", "las 1", "zz", "a"};
    for (const auto column : {GroupColumn::name, GroupColumn::order, GroupColumn::schoolYear, GroupColumn::createdOn})
        for (const bool ascending : {true, false})
            for (const auto& step : steps) {
                std::vector<std::string> fresh;
                for (const auto& shown : visibleGroupRows(rows, step, column, ascending)) fresh.push_back(shown.id());
                std::vector<std::string> kept;
                for (const auto position : prepared.visible(step, column, ascending)) kept.push_back(rows[position].id());
                EXPECT_EQ(kept, fresh) << step << " column " << static_cast<int>(column) << (ascending ? " up" : " down");
                // The file-browser order holds between neighbours, and equal names keep load order.
                if (column == GroupColumn::name && ascending)
                    for (std::size_t at = 1; at < kept.size(); ++at) {
                        const auto before = std::ranges::find(rows, kept[at - 1], &AdminGroupRow::id)->name();
                        const auto after = std::ranges::find(rows, kept[at], &AdminGroupRow::id)->name();
                        EXPECT_FALSE(localizedStandardLess(after, before)) << before << " / " << after;
                        if (!localizedStandardLess(before, after)) {
                            EXPECT_LT(kept[at - 1], kept[at]) << "a tie in load order";
                        }
                    }
            }
}

AdminPersonRow person(std::string id, std::string first, std::string last, std::string group, bool account)
{
    return {{std::move(id),
             {{"voornaam", AnyValue(std::move(first))},
              {"achternaam", AnyValue(std::move(last))},
              {"email", AnyValue(id + "@school.test")},
              {"heeftAccount", AnyValue(account)},
              {"stamgroep", AnyValue(DesktopCore::DocumentReference{"school", "groepen/" + group})}}}};
}

TEST(RowIndex, ThePeopleTableAnswersEachKeystrokeAsAFreshFilterSearchAndSort)
{
    const std::vector<AdminPersonRow> rows{person("p1", "Anna", "de Vries", "g1", true), person("p2", "anna", "Bakker", "g2", false),
                                           person("p3", "Ömer", "bakker", "g1", false), person("p4", "Bram", "Öztürk", "g2", true),
                                           person("p5", "Lotte", "Visser", "g1", true)};
    PersonRowIndex prepared(rows);
    const std::vector<std::vector<PersonSort>> orders{
        {},
        {{PersonSortKey::lastName, true}, {PersonSortKey::account, false}},
        {{PersonSortKey::lastName, false, true}, {PersonSortKey::firstName, true}},
        {{PersonSortKey::firstName, true, true}},
        {{PersonSortKey::group, false}}};
    const std::vector<std::string> steps{"a", "an", "anna", "ann", "bak", "ö", "@school", "", "p5", "zz"};
    for (const auto& order : orders)
        for (const std::string filter : {"", "g1"})
            for (const auto& step : steps) {
                std::vector<std::string> fresh;
                for (const auto& shown : visiblePersonRows(rows, PersonKind::students, filter, step, order)) fresh.push_back(shown.id());
                std::vector<std::string> kept;
                for (const auto position : prepared.visible(PersonKind::students, filter, step, order)) kept.push_back(rows[position].id());
                EXPECT_EQ(kept, fresh) << step << " filter " << filter << " levels " << order.size();
            }
    // Staff lists have no group filter.
    EXPECT_EQ(prepared.visible(PersonKind::employees, "g1", "", {}).size(), rows.size());
}

// A table of a few rows and three columns, enough to show runs at the edges and between rows.
class Grid : public QAbstractTableModel {
public:
    explicit Grid(int rows) : rows_(rows) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex&, int) const override { return {}; }

private:
    int rows_;
};

TEST(RowSelection, MarksExactlyTheChosenRowsWholeAndInRuns)
{
    struct Case {
        std::vector<int> chosen;
        qsizetype ranges;
    };
    const std::vector<Case> cases{{{}, 0},        {{0}, 1},           {{6}, 1},         {{0, 1, 2, 3, 4, 5, 6}, 1},
                                  {{0, 6}, 2},    {{1, 2, 4, 5}, 2},  {{0, 2, 4, 6}, 4}, {{5, 6}, 1}};
    for (const auto& entry : cases) {
        Grid grid(7);
        QItemSelectionModel selection(&grid);
        // A row marked before stays marked: the kept rows are added to the selection.
        selection.select(grid.index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selectRowsWhere(selection, [&](int row) { return std::ranges::find(entry.chosen, row) != entry.chosen.end(); });
        for (int row = 0; row < grid.rowCount(); ++row) {
            const bool wanted = row == 3 || std::ranges::find(entry.chosen, row) != entry.chosen.end();
            EXPECT_EQ(selection.isRowSelected(row, {}), wanted) << "row " << row << " of case with " << entry.chosen.size() << " rows";
        }
        Grid fresh(7);
        QItemSelectionModel alone(&fresh);
        selectRowsWhere(alone, [&](int row) { return std::ranges::find(entry.chosen, row) != entry.chosen.end(); });
        EXPECT_EQ(alone.selection().size(), entry.ranges) << "one range a run of neighbouring rows";
        EXPECT_EQ(alone.selectedRows().size(), static_cast<qsizetype>(entry.chosen.size()));
        EXPECT_EQ(alone.selectedIndexes().size(), static_cast<qsizetype>(entry.chosen.size() * 3)) << "every column of a chosen row";
    }
    // Clearing first leaves only the chosen rows; an empty table and no model are left alone.
    Grid grid(4);
    QItemSelectionModel selection(&grid);
    selection.select(grid.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selectRowsWhere(selection, [](int row) { return row == 2; }, QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(selection.selectedRows().size(), 1);
    EXPECT_TRUE(selection.isRowSelected(2, {}));
    selectRowsWhere(selection, [](int) { return false; }, QItemSelectionModel::ClearAndSelect);
    EXPECT_FALSE(selection.hasSelection());
    Grid empty(0);
    QItemSelectionModel none(&empty);
    selectRowsWhere(none, [](int) { return true; });
    EXPECT_FALSE(none.hasSelection());
    QItemSelectionModel unattached;
    selectRowsWhere(unattached, [](int) { return true; });
    EXPECT_FALSE(unattached.hasSelection());
}

} // namespace
} // namespace Korvane::Admin
