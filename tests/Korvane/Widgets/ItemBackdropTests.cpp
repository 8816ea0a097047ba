// The style's backdrop under a delegate's own drawing: the selection drawn, what the delegate draws left out.

#include "Korvane/Widgets/ItemBackdrop.h"

#include "support/WidgetApplication.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace Korvane {
namespace {

// Each colour fills a single channel, so a pixel's strongest channel tells whether it came from
// the selection, the text or the icon.
const QColor highlight(0, 0, 255);
const QColor textColour(255, 0, 0);
const QColor iconColour(0, 255, 0);

// Pixels where `channel` of the colour stands well above the others: the item's text (red) or icon (green).
bool anyPixelOf(const QImage& image, int (QColor::*channel)() const)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int own = (pixel.*channel)();
            // The channel must exceed 120 and also the sum of the other two. White fails, as 255
            // is not above 510; an antialiased text edge of (200, 0, 55) passes for red, as 200 is
            // above 55.
            if (own > 120 && own > pixel.red() + pixel.green() + pixel.blue() - own) return true;
        }
    }
    return false;
}

TEST(ItemBackdrop, DrawsTheSelectionButLeavesOutWhatTheDelegateDraws)
{
    TestSupport::application();
    // An instance of its own, distinct from the application's style, so the returned pointer shows
    // which of the two was used. A widget does not take ownership of its style, hence the
    // unique_ptr, declared before the view so that it outlives it.
    std::unique_ptr<QStyle> own(QStyleFactory::create(QStringLiteral("Fusion")));
    QListView view;
    view.setStyle(own.get());
    QPixmap icon(16, 16);
    icon.fill(iconColour);
    struct Case {
        const char* name;
        bool withWidget;
        DrawnByDelegate drawn;
        bool iconShown;
    };
    for (const auto& test :
         std::vector<Case>{{"text, in a view", true, DrawnByDelegate::text, true},
                           {"text, with no widget", false, DrawnByDelegate::text, true},
                           {"text and icon", true, DrawnByDelegate::textAndIcon, false},
                           {"text and icon, with no widget", false, DrawnByDelegate::textAndIcon, false},
                           {"the whole content", true, DrawnByDelegate::content, false},
                           {"the whole content, with no widget", false, DrawnByDelegate::content, false}}) {
        // Built anew for each case, because the call empties the item's text.
        QStyleOptionViewItem item;
        item.widget = test.withWidget ? &view : nullptr;
        item.rect = QRect(0, 0, 240, 32);
        item.state = QStyle::State_Enabled | QStyle::State_Active | QStyle::State_Selected;
        item.showDecorationSelected = true;
        // A style draws text and icon only when these features are set; without them the checks
        // for what is left out would pass for any backdrop.
        item.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
        item.text = QStringLiteral("Selected row");
        item.icon = QIcon(icon);
        item.decorationSize = icon.size();
        item.decorationAlignment = Qt::AlignCenter;
        item.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        item.font = QApplication::font();
        item.fontMetrics = QFontMetrics(item.font);
        // The text is red whichever of these roles the style takes its colour from, so stray text
        // cannot go unnoticed.
        for (const auto role : {QPalette::Text, QPalette::HighlightedText, QPalette::WindowText})
            item.palette.setColor(role, textColour);
        item.palette.setColor(QPalette::Highlight, highlight);
        QImage image(item.rect.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        const QStyle* style = drawItemBackdrop(&painter, item, test.drawn);
        // Painting has to be finished before the image's pixels are read.
        painter.end();
        EXPECT_EQ(style, test.withWidget ? own.get() : QApplication::style()) << test.name;
        // The point is (237, 15) in the 240 by 32 row, far from the icon and the left-aligned
        // text, so only the selection's fill is measured there.
        EXPECT_EQ(image.pixelColor(item.rect.right() - 2, item.rect.center().y()), highlight)
            << test.name << ": the selection";
        EXPECT_FALSE(anyPixelOf(image, &QColor::red)) << test.name << ": the text is the delegate's";
        // The icon stays only when the delegate draws the text alone; for the other two values it
        // must be gone, with or without a widget.
        EXPECT_EQ(anyPixelOf(image, &QColor::green), test.iconShown) << test.name << ": the icon";
        EXPECT_TRUE(item.text.isEmpty()) << test.name
                                         << ": the rectangles asked after it are those of an item with no text";
    }
}

} // namespace
} // namespace Korvane
