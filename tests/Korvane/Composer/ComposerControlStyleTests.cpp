// The composer's controls drawn on a white page in black text: the highlight's strength under the pointer and
// while pressed, the faded disabled icon button, and the size of the hit area.

#include "Korvane/Composer/ComposerControlStyle.h"
#include "Korvane/Widgets/ContinuousRoundedRect.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include "Korvane/KorvaneTests.h"
#include "support/WidgetApplication.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QPainterPath>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Korvane;

namespace {

QApplication& application()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return TestSupport::application();
}

enum class Look { icon, hover };

struct Page {
    QWidget page;
    QToolButton* button;

    explicit Page(Look look)
    {
        QPalette palette = page.palette();
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::WindowText, Qt::black);
        page.setPalette(palette);
        page.setAutoFillBackground(true);
        auto* row = new QHBoxLayout(&page);
        row->setContentsMargins(10, 10, 10, 10);
        button = new QToolButton(&page);
        button->setIcon(tintedSymbolIcon("paperplane", QColor(0, 0, 255)));
        button->setIconSize(QSize(12, 12));
        if (look == Look::icon) ComposerIconButtonStyle::apply(button);
        else ComposerHoverHighlight::apply(button);
        row->addWidget(button);
        row->addStretch(1);
        page.resize(120, 60);
        page.show();
        QApplication::processEvents();
    }

    // The page beside the icon, inside the highlight's rounded rectangle.
    int highlightGrey()
    {
        const QImage image = page.grab().toImage();
        return qGray(image.pixel(button->geometry().left() + 1, button->geometry().center().y()));
    }

    // The red of the bluest pixel: 0 where the icon is drawn fully, the page's 255 where it is not drawn.
    int iconRed()
    {
        const QImage image = page.grab().toImage();
        int red = 255;
        int blueness = -1;
        const QRect box = button->geometry();
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (const QColor c = image.pixelColor(x, y); c.blue() - c.red() > blueness) {
                    blueness = c.blue() - c.red();
                    red = c.red();
                }
        return red;
    }

    void hover()
    {
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
        QApplication::sendEvent(button, &enter);
    }
};

// The page (255) under a black highlight at `strength`.
int shaded(double strength) { return static_cast<int>(std::lround(255 * (1 - strength))); }

TEST(ComposerControlStyle, TheHighlightFollowsThePointerThePressAndTheEnabledState)
{
    struct Case {
        const char* name;
        Look look;
        bool enabled;
        bool hovered;
        bool pressed;
        double strength;
    };
    application();
    const Case cases[] = {
        {"icon at rest", Look::icon, true, false, false, 0.0},
        {"icon hovered", Look::icon, true, true, false, 0.08},
        {"icon pressed", Look::icon, true, true, true, 0.16},
        {"icon disabled, hovered and pressed", Look::icon, false, true, true, 0.0},
        {"menu hovered", Look::hover, true, true, false, 0.08},
        {"menu pressed shows no pressed state", Look::hover, true, true, true, 0.08},
        {"menu disabled and hovered", Look::hover, false, true, false, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(c.look);
        page.button->setEnabled(c.enabled);
        if (c.hovered) page.hover();
        if (c.pressed) page.button->setDown(true);
        const int expected = shaded(c.strength);
        // The highlight eases in: wait until it has arrived, then report what is drawn.
        (void)KorvaneTests::processEventsUntil([&] { return std::abs(page.highlightGrey() - expected) <= 3; });
        EXPECT_NEAR(page.highlightGrey(), expected, 3);
    }
}

TEST(ComposerControlStyle, ADisabledIconButtonIsFadedAndASmallLabelGetsTheFullHitArea)
{
    application();
    Page enabled(Look::icon);
    EXPECT_LE(enabled.iconRed(), 20) << "drawn in its own colour";
    Page disabled(Look::icon);
    disabled.button->setEnabled(false);
    QApplication::processEvents();
    EXPECT_NEAR(disabled.iconRed(), shaded(0.45), 12) << "the blue at 45 % over the white page";

    // A 12-point icon still gets a 28-point frame and 2 points on each side; a menu is 28 high.
    EXPECT_GE(enabled.button->sizeHint().width(), 32);
    EXPECT_GE(enabled.button->sizeHint().height(), 28);
    Page menu(Look::hover);
    EXPECT_GE(menu.button->sizeHint().height(), 28);
    EXPECT_NE(dynamic_cast<const ComposerIconButtonStyle*>(enabled.button->style()), nullptr);
    EXPECT_NE(dynamic_cast<const ComposerHoverHighlight*>(menu.button->style()), nullptr);
}

} // namespace

// Continuous corners leave the straight sides later and more gently than a circular arc of the same radius, and
// meet its diagonal; the shape still fills the rest of the rectangle.
TEST(ComposerControlStyle, TheHighlightHasContinuousCorners)
{
    const QRectF rect(0, 0, 32, 28);
    const auto shape = continuousRoundedRect(rect, 7);
    QPainterPath circular;
    circular.addRoundedRect(rect, 7, 7);
    const struct {
        QPointF point;
        bool inside;
    } cases[] = {
        {{16, 14}, true},     {{16, 0.2}, true},     {{0.2, 14}, true},    {{31.8, 14}, true},   {{16, 27.8}, true},
        {{4.6, 0.5}, false},  {{27.4, 0.5}, false},  {{4.6, 27.5}, false}, {{27.4, 27.5}, false}, {{0.5, 4.6}, false},
        {{2.3, 2.3}, true},   {{1.8, 1.8}, false},   {{29.7, 25.7}, true},  {{30.2, 26.2}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(shape.contains(c.point), c.inside) << c.point.x() << ", " << c.point.y();
    EXPECT_TRUE(circular.contains(QPointF(4.6, 0.5))) << "a circular arc is already back at the side there";
}
