/*
 * Compares what the application style draws with what Qt's Fusion style draws, pixel for pixel.
 * One test renders whole widgets under each style in turn, in both layout directions, and compares
 * the grabbed images; the other asks both styles for the same standard icons and compares their
 * pixmaps. The widget test works through the style and direction of the whole application, which
 * it sets back to Fusion and left-to-right at the end.
 */
#include "Korvane/Widgets/ApplicationStyle.h"

#include "support/WidgetApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

using TestSupport::application;

// A bar too narrow for its menus, which shows its extension button.
QWidget* overflowingMenuBar(QWidget& window)
{
    // As the layout's menu bar, the bar takes the width of the window, so the narrow window is
    // what makes it overflow.
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new QMenuBar(&window);
    layout->setMenuBar(bar);
    for (const char* title : {"Archive", "Presentation", "Conversation", "Navigation", "Assistance"})
        bar->addMenu(QString::fromLatin1(title))->addAction(QStringLiteral("Item"));
    window.resize(180, 80);
    return bar;
}

// A field with text, which shows its clear button.
QWidget* filledSearchField(QWidget& window)
{
    auto* field = new QLineEdit(&window);
    field->setClearButtonEnabled(true);
    // The clear button appears only while the field holds text.
    field->setText(QStringLiteral("school"));
    field->resize(200, 30);
    window.resize(220, 40);
    return field;
}

// Renders the widget made by `build` under the given style and direction, both set before the
// widget exists. QApplication takes ownership of the style and deletes the one before it, so each
// call needs a newly created style. The returned image does not depend on the window, which ends
// here.
QImage drawnIn(QStyle* style, Qt::LayoutDirection direction, QWidget* (*build)(QWidget&))
{
    QApplication::setStyle(style);
    QApplication::setLayoutDirection(direction);
    QWidget window;
    QWidget* shown = build(window);
    window.show();
    QCoreApplication::processEvents();
    const auto buttons = shown->findChildren<QToolButton*>();
    // Two pictures that both lack the button would be equal too, so this makes sure that a button
    // with an icon is really on screen.
    EXPECT_TRUE(std::any_of(buttons.begin(), buttons.end(), [](const QToolButton* button) {
        return button->isVisible() && !button->icon().isNull();
    }));
    return shown->grab().toImage();
}

// The extension button of a bar too narrow for its menus and the clear button of a field with text are
// Fusion's, in either direction.
TEST(ApplicationStyle, ButtonsWhosePicturesComeLaterDrawFusions)
{
    application();
    for (const auto build : {&overflowingMenuBar, &filledSearchField})
        for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            SCOPED_TRACE(testing::Message() << (build == &overflowingMenuBar ? "menu bar " : "search field ") << direction);
            const QImage fusion = drawnIn(QStyleFactory::create(QStringLiteral("Fusion")), direction, build);
            EXPECT_EQ(drawnIn(Korvane::applicationStyle(), direction, build), fusion);
        }
    QApplication::setLayoutDirection(Qt::LeftToRight);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

// The picture made on first use is Fusion's at every size and device pixel ratio, in every mode.
TEST(ApplicationStyle, ExtensionPicturesAreFusionsAtEveryScale)
{
    application();
    // These styles are never handed to QApplication, so the test owns them and frees them itself.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const std::unique_ptr<QStyle> ours(Korvane::applicationStyle());
    for (const auto which : {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton,
                             QStyle::SP_LineEditClearButton}) {
        const QIcon expected = fusion->standardIcon(which);
        const QIcon made = ours->standardIcon(which);
        for (const int size : {8, 16, 24})
            for (const qreal ratio : {1.0, 1.5, 2.0})
                for (const auto mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active}) {
                    SCOPED_TRACE(testing::Message() << which << " " << size << " " << ratio << " " << mode);
                    // The size is in device-independent pixels: 16 at a ratio of 1.5 asks for up
                    // to 24 device pixels a side.
                    const QPixmap want = expected.pixmap(QSize(size, size), ratio, mode);
                    const QPixmap got = made.pixmap(QSize(size, size), ratio, mode);
                    // Without this, two null pixmaps would count as a match.
                    ASSERT_FALSE(want.isNull());
                    EXPECT_EQ(got.toImage(), want.toImage());
                    // Checked apart from the pixels, because comparing images covers their size,
                    // format and contents but not this ratio.
                    EXPECT_EQ(got.devicePixelRatio(), want.devicePixelRatio());
                }
        EXPECT_EQ(made.actualSize(QSize(32, 32)), expected.actualSize(QSize(32, 32)));
        EXPECT_EQ(made.availableSizes(), expected.availableSizes());
    }
}

} // namespace
