/*
 * Checks the row-wrapping layout: sizes and frames must agree on where a row breaks.
 */
#include "Korvane/Messages/FlowGeometry.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

TEST(FlowGeometryTest, WrapsBeforeTheRightEdge)
{
    EXPECT_EQ(FlowGeometry::size({}, 6), QSizeF(0, 0));
    const QList<QSizeF> three{{100, 20}, {100, 30}, {100, 20}};
    EXPECT_EQ(FlowGeometry::size(three, 6), QSizeF(312, 30));
    // Two items take 100 + 6 + 100 = 206; a third would need 312, over 210, so it wraps.
    EXPECT_EQ(FlowGeometry::size(three, 6, 210), QSizeF(206, 30 + 6 + 20));
    const QList<QRectF> frames = FlowGeometry::frames(three, 6, QRectF(10, 5, 210, 100));
    EXPECT_EQ(frames, (QList<QRectF>{{10, 5, 100, 20}, {116, 5, 100, 30}, {10, 41, 100, 20}}));
}

TEST(FlowGeometryTest, AnItemWiderThanTheRowSitsAlone)
{
    const QList<QSizeF> items{{50, 10}, {300, 10}, {50, 10}};
    const QList<QRectF> frames = FlowGeometry::frames(items, 6, QRectF(0, 0, 200, 100));
    EXPECT_EQ(frames[1].topLeft(), QPointF(0, 16));
    EXPECT_EQ(frames[2].topLeft(), QPointF(0, 32));
    // Three rows give 10 + 6 + 10 + 6 + 10 = 42; the width is capped at 200.
    EXPECT_EQ(FlowGeometry::size(items, 6, 200), QSizeF(200, 42));
}

} // namespace
} // namespace Korvane
