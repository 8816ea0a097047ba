#include "Korvane/Projects/ProjectRowDelegate.h"

#include "support/WidgetApplication.h"

#include <QApplication>
#include <QFontMetrics>
#include <QListWidget>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace Korvane {
namespace {

using TestSupport::application;

// Pixels in a horizontal band of the image whose grey falls in [low, high): dark ones are title text,
// light grey ones the caption's.
int pixelsIn(const QImage& image, int top, int bottom, int low, int high)
{
    int count = 0;
    for (int y = std::max(0, top); y < std::min(image.height(), bottom); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const int grey = qGray(image.pixel(x, y)); grey >= low && grey < high) ++count;
    return count;
}
int inkIn(const QImage& image, int top, int bottom) { return pixelsIn(image, top, bottom, 0, 128); }

TEST(ProjectRowDelegate, TextsWrapIntoTheirLinesAndTheLastIsElided)
{
    application();
    const QFont font = QApplication::font();
    const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("Leesweek verslag 2026")) + 4;
    const QString long4 = QStringLiteral("Leesweek verslag 2026 Leesweek verslag 2026 Leesweek verslag 2026 Leesweek verslag 2026");
    struct Case {
        const char* name;
        QString text;
        int lines;
        int expected;
        bool elided;
    };
    const std::vector<Case> cases{
        {"fits on one line", QStringLiteral("Leesweek"), 2, 1, false},
        {"two lines shown whole", QStringLiteral("Leesweek verslag 2026 Leesweek"), 2, 2, false},
        {"more than two: the second elided", long4, 2, 2, true},
        {"no bound: every line", long4, 0, 4, false},
        {"nothing to show", QString(), 2, 0, false},
    };
    for (const auto& test : cases) {
        const auto lines = ProjectRowDelegate::wrapped(test.text, font, width, test.lines);
        EXPECT_EQ(lines.size(), test.expected) << test.name << ": " << lines.join(u'|').toStdString();
        EXPECT_EQ(!lines.isEmpty() && lines.back().endsWith(QChar(0x2026)), test.elided) << test.name;
        for (const auto& line : lines) EXPECT_LE(QFontMetrics(font).horizontalAdvance(line), width) << test.name;
    }
}

// A text's line breaks end its lines, as they stand in it, and its spaces are kept: a last line that
// a line break ends while more follows is marked as cut short.
TEST(ProjectRowDelegate, LineBreaksEndLinesAndSpacesAreKept)
{
    application();
    const QFont font = QApplication::font();
    const struct {
        const char* name;
        QString text;
        int lines;
        QStringList expected;
    } cases[] = {
        {"two lines",
         QStringLiteral("Eerste ronde\nTweede ronde"),
         2,
         {QStringLiteral("Eerste ronde"), QStringLiteral("Tweede ronde")}},
        {"more lines than shown",
         QStringLiteral("Een\nTwee\nDrie"),
         2,
         {QStringLiteral("Een"), QStringLiteral("Twee") + QChar(0x2026)}},
        {"a closing line break", QStringLiteral("Een\n"), 1, {QStringLiteral("Een")}},
        {"an empty line between",
         QStringLiteral("Een\n\nDrie"),
         0,
         {QStringLiteral("Een"), QString(), QStringLiteral("Drie")}},
        {"leading spaces", QStringLiteral("  Ingesprongen"), 2, {QStringLiteral("  Ingesprongen")}},
        {"a run of spaces", QStringLiteral("Wat    nu"), 2, {QStringLiteral("Wat    nu")}},
    };
    for (const auto& [name, text, lines, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ProjectRowDelegate::wrapped(text, font, 400, lines), expected);
    }
}

// A file whose title needs two lines stands on two lines, its adder below; a short title keeps the
// row at its 44-point minimum.
TEST(ProjectRowDelegate, ALongTitleTakesTwoLinesAboveItsCaption)
{
    application();
    QListWidget list;
    list.setItemDelegate(new ProjectRowDelegate(2, &list));
    list.setResizeMode(QListView::Adjust);
    list.resize(240, 300);
    auto palette = list.palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    // A light caption, so that only title lines count as ink.
    palette.setColor(QPalette::PlaceholderText, QColor(200, 200, 200));
    list.setPalette(palette);
    new QListWidgetItem(QStringLiteral("Kort"), &list);
    new QListWidgetItem(QStringLiteral("Een verslag over de leesweek van groep acht in het voorjaar\nAnna de Vries"), &list);
    list.show();
    QApplication::processEvents();
    const auto shortRow = list.visualItemRect(list.item(0));
    const auto longRow = list.visualItemRect(list.item(1));
    EXPECT_EQ(shortRow.height(), 44);
    const int line = QFontMetrics(list.font()).lineSpacing();
    EXPECT_GE(longRow.height(), 2 * line + QFontMetrics(list.font()).lineSpacing() * 85 / 100) << "two title lines and a caption";
    const QImage image = list.viewport()->grab().toImage();
    // The title's second line is drawn where a one-line title would have left the caption's faint ink.
    const int secondLine = longRow.top() + (longRow.height() - 2 * line - line * 85 / 100) / 2 + line;
    EXPECT_GT(inkIn(image, secondLine + 2, secondLine + line - 2), 20) << "the second title line is inked";
    // Below the two title lines only the caption's light grey: the row's line break starts the caption,
    // it does not run on as title text.
    EXPECT_GT(pixelsIn(image, secondLine + line, longRow.bottom(), 150, 240), 10) << "the adder stands as a faint caption";
    EXPECT_LT(inkIn(image, secondLine + line + 1, longRow.bottom()), 5) << "nothing of the title below its two lines";
}

// A row's caption takes at most the lines its row allows: one, or as many as it needs, or two when it says nothing.
TEST(ProjectRowDelegate, ARowsCaptionTakesTheLinesItAllows)
{
    application();
    QListWidget list;
    list.setItemDelegate(new ProjectRowDelegate(0, &list));
    list.setResizeMode(QListView::Adjust);
    list.resize(200, 900);
    const QString longCaption =
        QStringLiteral("Kort\nGroep 8A, Groep 8B, Anna de Vries, Bram Jansen, Chantal Smit, Daan de Boer, Eva Mulder, "
                       "Fatima el Amrani, Gijs van Dam, Hanna Visser, Ilse Bakker, Joost Meijer");
    const struct {
        const char* name;
        std::optional<int> lines;
        int captionLines;
    } cases[] = {{"one line", 1, 1}, {"two when unsaid", std::nullopt, 2}, {"whole", 0, 3}};
    const int line = QFontMetrics(list.font()).lineSpacing();
    std::vector<int> heights;
    for (const auto& test : cases) {
        auto* item = new QListWidgetItem(longCaption, &list);
        if (test.lines) item->setData(ProjectRowDelegate::captionLinesRole, *test.lines);
    }
    list.show();
    QApplication::processEvents();
    for (int row = 0; row < list.count(); ++row)
        heights.push_back(list.visualItemRect(list.item(row)).height());
    EXPECT_LT(heights[0], heights[1]) << cases[0].name;
    EXPECT_LT(heights[1], heights[2]) << cases[2].name;
    EXPECT_LT(heights[0], 2 * line + line) << "one title line and one caption line";
}

// A due project's third line: the clock symbol and the label in the accent colour, below its caption;
// the list's empty state: a large symbol centred over its title and description.
TEST(ProjectRowDelegate, ADueLineIsInTheAccentColourAndTheEmptyStateStandsCentred)
{
    application();
    QListWidget list;
    list.setItemDelegate(new ProjectRowDelegate(2, &list));
    list.setResizeMode(QListView::Adjust);
    list.resize(420, 400);
    auto palette = list.palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    palette.setColor(QPalette::Highlight, QColor(0, 90, 200));
    list.setPalette(palette);
    auto* due = new QListWidgetItem(QStringLiteral("Leesweek\nKlas 1A"), &list);
    due->setData(ProjectRowDelegate::dueRole, QStringLiteral("Tijd voor een nieuwe stap"));
    new QListWidgetItem(QStringLiteral("Ouderavond\nKlas 1A"), &list);
    auto* empty = new QListWidgetItem(QStringLiteral("Nog geen projecten\nMaak een project om te beginnen."), &list);
    empty->setData(ProjectRowDelegate::emptyStateRole, QStringLiteral("folder"));
    list.show();
    QApplication::processEvents();
    const QImage image = list.viewport()->grab().toImage();
    const auto accentIn = [&](const QRect& area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (const QColor c = image.pixelColor(x, y); c.blue() > 150 && c.red() < 100 && c.green() < 150) ++count;
        return count;
    };
    const auto dueRow = list.visualItemRect(due);
    const auto plainRow = list.visualItemRect(list.item(1));
    const int caption = QFontMetrics(list.font()).lineSpacing() * 85 / 100;
    EXPECT_GE(dueRow.height(), plainRow.height() + caption - 2) << "the due label takes a line of its own";
    const QRect dueLine(dueRow.left(), dueRow.bottom() - caption - 4, dueRow.width(), caption + 4);
    EXPECT_GT(accentIn(dueLine), 30) << "symbol and label in the accent colour";
    EXPECT_EQ(accentIn(plainRow), 0) << "a project that is not due has no such line";

    const auto emptyRow = list.visualItemRect(empty);
    EXPECT_GT(emptyRow.height(), 100) << "the empty state is a view of its own, not a row";
    const auto ink = [&](const QRect& area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) count += qGray(image.pixel(x, y)) < 200;
        return count;
    };
    const int middle = emptyRow.center().x();
    const QRect symbolBand(emptyRow.left(), emptyRow.top() + 20, emptyRow.width(), 48);
    EXPECT_GT(ink(symbolBand.intersected(QRect(middle - 24, 0, 48, 10000))), 40) << "the symbol stands in the middle";
    EXPECT_EQ(ink(symbolBand.intersected(QRect(emptyRow.left(), 0, 60, 10000))), 0) << "nothing at the row's leading edge";
}

// A row with buttons keeps its texts out of the room they take at its trailing end, in either
// direction: a long title wraps before them and the row grows for the extra line.
TEST(ProjectRowDelegate, TextsStayClearOfTheRowsTrailingButtons)
{
    application();
    const QString title = QStringLiteral("Een verslag over de leesweek van groep acht\nAnna de Vries");
    constexpr int buttons = 120;
    for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
        QListWidget list;
        list.setLayoutDirection(direction);
        list.setItemDelegate(new ProjectRowDelegate(2, &list));
        list.setResizeMode(QListView::Adjust);
        list.resize(QFontMetrics(list.font()).horizontalAdvance(title.section(u'\n', 0, 0)) + 60, 300);
        auto palette = list.palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        palette.setColor(QPalette::PlaceholderText, QColor(100, 100, 100));
        list.setPalette(palette);
        auto* free = new QListWidgetItem(title, &list);
        auto* beside = new QListWidgetItem(title, &list);
        beside->setData(ProjectRowDelegate::trailingRole, buttons);
        list.show();
        QApplication::processEvents();
        const QImage image = list.viewport()->grab().toImage();
        const auto freeRow = list.visualItemRect(free);
        const auto besideRow = list.visualItemRect(beside);
        const int trailing = direction == Qt::LeftToRight ? besideRow.right() - buttons + 1 : besideRow.left();
        const QRect room(trailing, besideRow.top(), buttons, besideRow.height());
        EXPECT_EQ(inkIn(image.copy(room), 0, room.height()), 0) << "nothing drawn where the buttons stand";
        EXPECT_GT(inkIn(image.copy(besideRow), 0, besideRow.height()), 20) << "the title is drawn beside them";
        EXPECT_GT(besideRow.height(), freeRow.height()) << "the title takes a second line";
    }
}

} // namespace
} // namespace Korvane
