#include "Korvane/Widgets/FittedColumns.h"

#include "support/WidgetApplication.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <numeric>

namespace Korvane {
namespace {

// How the room of a table is shared between its columns.
TEST(FittedColumns, ShortColumnsStayWholeAndOnlyTheWidestGiveUpRoom)
{
    const std::vector<ColumnRoom> rooms{{50, 80}, {100, 170}, {40, 50}, {70, 70, false}};
    const struct {
        const char* name;
        std::vector<int> needs;
        int available;
        std::vector<int> widths;
    } cases[] = {
        // Room for everything: the texts, then the ideal widths, the rest over the flexible columns.
        {"room to spare", {60, 150, 45, 200}, 500, {114, 243, 73, 70}},
        {"exactly the ideal widths", {60, 150, 45, 0}, 370, {80, 170, 50, 70}},
        // Short of room: shared evenly, so the columns lacking little are whole and the widest is cut.
        {"short of room", {70, 240, 45, 0}, 320, {70, 135, 45, 70}},
        // Narrower than the minimums: each keeps its minimum (the table then scrolls).
        {"below the minimums", {70, 240, 45, 0}, 200, {50, 100, 40, 70}},
        // A column that is not flexible keeps its width whatever its text needs.
        {"a fixed column's text", {50, 100, 40, 300}, 300, {65, 115, 50, 70}},
    };
    for (const auto& test : cases) {
        const auto widths = FittedColumns::widths(rooms, test.needs, test.available);
        EXPECT_EQ(widths, test.widths) << test.name;
        if (test.available >= 260) {
            EXPECT_EQ(std::accumulate(widths.begin(), widths.end(), 0), test.available) << test.name << ": the table is filled, no wider";
        }
    }
}

// A column with a widest width keeps to it and leaves the rest of the room to the others.
TEST(FittedColumns, AColumnNeverGrowsPastItsMaximum)
{
    const std::vector<ColumnRoom> rooms{{50, 70, true, 90}, {120, 220}};
    const struct {
        const char* name;
        std::vector<int> needs;
        int available;
        std::vector<int> widths;
    } cases[] = {
        {"room to spare", {60, 150}, 600, {90, 510}},
        {"a text longer than the maximum", {200, 150}, 300, {90, 210}},
        {"short of room", {200, 300}, 200, {65, 135}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(FittedColumns::widths(rooms, test.needs, test.available), test.widths) << test.name;
}

// A table of long addresses in a narrow pane: no sideways scrollbar, the short column whole.
TEST(FittedColumns, ATableKeepsWithinItsWidthAndADraggedColumnStays)
{
    TestSupport::application();
    QStandardItemModel model(3, 3);
    model.setHorizontalHeaderLabels({QStringLiteral("Naam"), QStringLiteral("E-mail"), QStringLiteral("Docent")});
    for (int row = 0; row < 3; ++row) {
        model.setItem(row, 0, new QStandardItem(QStringLiteral("Anouk Ververs")));
        model.setItem(row, 1, new QStandardItem(QStringLiteral("administratie.en.financien@demoschool.test")));
        model.setItem(row, 2, new QStandardItem(QStringLiteral("ja")));
    }
    QTableView table;
    table.setModel(&model);
    table.resize(360, 200);
    FittedColumns::install(table, {{80, 120}, {100, 200}, {40, 60}});
    table.show();
    QApplication::processEvents();
    auto* header = table.horizontalHeader();
    EXPECT_LE(header->length(), table.viewport()->width());
    EXPECT_FALSE(table.horizontalScrollBar()->isVisible());
    EXPECT_GE(header->sectionSize(2), header->fontMetrics().horizontalAdvance(QStringLiteral("Docent"))) << "the short column whole";
    EXPECT_GE(header->sectionSize(1), 100);

    // Wider: the address gets its whole text.
    table.resize(900, 200);
    QApplication::processEvents();
    EXPECT_GE(header->sectionSize(1), table.fontMetrics().horizontalAdvance(model.item(0, 1)->text()));
    EXPECT_EQ(header->length(), table.viewport()->width());

    // A person's drag is kept when the table changes size again.
    header->resizeSection(0, 300);
    table.resize(700, 200);
    QApplication::processEvents();
    EXPECT_EQ(header->sectionSize(0), 300);
}

// A drag ends within the column's room: at its minimum when pulled narrower, at its maximum when pulled wider.
TEST(FittedColumns, ADraggedColumnStaysWithinItsMinimumAndMaximum)
{
    TestSupport::application();
    QStandardItemModel model(1, 2);
    QTableView table;
    table.setModel(&model);
    table.resize(500, 200);
    FittedColumns::install(table, {{50, 70, true, 90}, {120, 220}});
    table.show();
    QApplication::processEvents();
    auto* header = table.horizontalHeader();
    const struct {
        const char* name;
        int column;
        int dragged;
        int kept;
    } cases[] = {
        {"narrower than the minimum", 0, 20, 50}, {"wider than the maximum", 0, 300, 90},
        {"within its room", 0, 60, 60},           {"narrower than a column's minimum without maximum", 1, 30, 120},
        {"wide, with no maximum", 1, 800, 800},
    };
    for (const auto& test : cases) {
        header->resizeSection(test.column, test.dragged);
        EXPECT_EQ(header->sectionSize(test.column), test.kept) << test.name;
    }
}

} // namespace
} // namespace Korvane
