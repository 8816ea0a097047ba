/*
 * Checks how a list is kept to a readable width, first as plain arithmetic and then on a real list
 * that is shown, resized and grabbed as a picture. The measured width and the viewport's position
 * change only once events are processed, so each resize is followed by a turn of the event loop
 * before anything is read.
 */
#include "Korvane/Widgets/NativeReadableWidth.h"

#include "support/WidgetApplication.h"

#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

TEST(NativeReadableWidth, EachSideGetsHalfOfWhatIsPastTheMaximum)
{
    // With a maximum of 760, a width of 1000 leaves 240 over, so 120 a side. At 761 the one point
    // left over halves to 0, as the division rounds down.
    const struct {
        int width;
        int margin;
    } cases[] = {{0, 0}, {700, 0}, {760, 0}, {761, 0}, {1000, 120}, {1200, 220}};
    for (const auto& one : cases) EXPECT_EQ(NativeReadableWidth::margin(one.width, 760), one.margin) << one.width;
}

// A list as a person sees it: rows in a centred column on a wide window, the scroll bar at the
// window's edge, and no margins again once the window is narrow.
TEST(NativeReadableWidth, AListsRowsStandInACentredColumnAndTheScrollBarAtTheEdge)
{
    TestSupport::application();
    QListWidget list;
    list.setFrameShape(QFrame::NoFrame);
    list.setStyleSheet(QStringLiteral("QListWidget { background: white; } QListWidget::item { background: #1565c0; }"));
    for (int row = 0; row < 60; ++row) list.addItem(QStringLiteral("Rij %1").arg(row));
    const auto& readable = NativeReadableWidth::apply(list);
    EXPECT_EQ(readable.width(), 0) << "nothing measured before the first layout";
    list.resize(1200, 400);
    list.show();
    QApplication::processEvents();
    EXPECT_EQ(readable.width(), 1200);
    ASSERT_TRUE(list.verticalScrollBar()->isVisible());
    // The bar's last pixel column, mapped into the list, has to be the list's own last one: 1199
    // for a width of 1200.
    EXPECT_EQ(list.verticalScrollBar()->mapTo(&list, QPoint(list.verticalScrollBar()->width() - 1, 0)).x(), list.width() - 1) << "the scroll bar keeps the list's full width";
    EXPECT_EQ(list.viewport()->x(), 220);

    const QImage picture = list.grab().toImage();
    // Samples one height inside the rows. The column runs from 220 to 980, so 210 and 985 fall
    // just outside it and 230 just inside.
    const auto isRow = [&](int x) { return picture.pixelColor(x, 100) == QColor(0x15, 0x65, 0xc0); };
    EXPECT_FALSE(isRow(210)) << "left of the column is margin";
    EXPECT_TRUE(isRow(230));
    EXPECT_TRUE(isRow(600));
    EXPECT_FALSE(isRow(1200 - 220 + 5)) << "right of the column is margin";

    list.resize(700, 400);
    QApplication::processEvents();
    EXPECT_EQ(readable.width(), 700);
    EXPECT_EQ(list.viewport()->x(), 0) << "narrower than the maximum: no margins";
}

} // namespace
} // namespace Korvane
