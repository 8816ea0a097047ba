// The row of controls that stands them in a column, at the leading edge, when the row does not fit.

#include "Korvane/Widgets/RowOrColumn.h"

#include "support/WidgetApplication.h"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include <vector>

namespace Korvane {
namespace {

// Takes the preferred width of the row, adds or removes a few points and checks which way the
// controls then stand. Widths are relative to the size hint, so the result does not depend on the
// font or style in use.
TEST(RowOrColumn, StandsItsControlsSideBySideOnlyWhileTheyFit)
{
    TestSupport::application();
    // `spare` is what the width has beyond the row's own: 0 is an exact fit and still a row, -1 is
    // already a column.
    struct Case {
        const char* name;
        Qt::LayoutDirection direction;
        bool hideLast;
        int spare;
        bool row;
    };
    for (const auto& test : std::vector<Case>{{"room to spare", Qt::LeftToRight, false, 40, true},
                                               {"exactly the row", Qt::LeftToRight, false, 0, true},
                                               {"one point short", Qt::LeftToRight, false, -1, false},
                                               {"short, right to left", Qt::RightToLeft, false, -1, false},
                                               {"a hidden control takes no room", Qt::LeftToRight, true, 0, true}}) {
        QWidget window;
        window.setLayoutDirection(test.direction);
        auto* controls = new RowOrColumn(&window);
        std::vector<QPushButton*> buttons;
        for (const auto* title : {"Start 30 minutes", "Start 45 minutes", "Start 60 minutes", "Stop"}) {
            buttons.push_back(new QPushButton(QString::fromLatin1(title)));
            controls->addWidget(buttons.back());
        }
        // Hidden before the size hint is read, so the exact width in that case is the one for the
        // three buttons that remain.
        if (test.hideLast) buttons.back()->hide();
        const int row = controls->sizeHint().width();
        const int width = row + test.spare;
        // The height is asked for the very width the controls get on the next line; a height for
        // another width could belong to the other arrangement.
        const int height = controls->heightForWidth(width);
        controls->setGeometry(0, 0, width, height);
        // The window has no layout, so its size does not disturb the geometry set above.
        window.resize(width + 20, height + 20);
        window.show();
        QApplication::processEvents();
        EXPECT_EQ(controls->isRow(), test.row) << test.name;
        // Compares neighbours: pairs up to index 3 with four buttons showing, up to index 2 when
        // the last is hidden and has no place to check.
        for (std::size_t at = 1; at + (test.hideLast ? 1 : 0) < buttons.size(); ++at) {
            const auto* before = buttons[at - 1];
            const auto* button = buttons[at];
            if (test.row) {
                EXPECT_EQ(button->geometry().center().y(), before->geometry().center().y()) << test.name;
                EXPECT_EQ(button->width(), button->sizeHint().width()) << test.name << ": natural size";
            } else {
                // QRect::bottom() is the last row inside the button, so one that starts directly
                // below it passes.
                EXPECT_GE(button->y(), before->geometry().bottom()) << test.name << ": one under the other";
                // The leading edge: the left, or the right in a right-to-left window.
                if (test.direction == Qt::LeftToRight) EXPECT_EQ(button->x(), 0) << test.name;
                else EXPECT_EQ(button->geometry().right(), width - 1) << test.name;
            }
        }
        // The last visible button: index 3, or 2 when "Stop" is hidden.
        const auto* last = buttons[buttons.size() - (test.hideLast ? 2 : 1)];
        EXPECT_LE(last->geometry().bottom(), height) << test.name << ": its height holds them all";
    }
}

} // namespace
} // namespace Korvane
