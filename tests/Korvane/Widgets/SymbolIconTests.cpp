#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/WorkflowGraph/WorkflowGraph.h"

#include "support/WidgetApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QStyle>

#include <set>

namespace {

using TestSupport::application;

int inkPixels(const QIcon& icon)
{
    const QImage image = icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += qAlpha(image.pixel(x, y)) > 40 ? 1 : 0;
    return ink;
}

// Symbols as screens name them: each resolves to its Adwaita icon, which draws something, without a desktop session.
TEST(SymbolIcon, KnownSymbolsDrawTheirThemeIconWithoutADesktopSession)
{
    application();
    for (const std::string_view symbol : Korvane::symbolNames()) {
        SCOPED_TRACE(symbol);
        const std::string_view theme = Korvane::symbolThemeName(symbol);
        ASSERT_FALSE(theme.empty());
        const QIcon icon = Korvane::symbolIcon(symbol);
        EXPECT_EQ(icon.name().toStdString(), theme);
        EXPECT_GT(inkPixels(icon), 8);
    }
}

// The start reads the theme on a thread while the window asks for its first symbols at once: each waits for
// the reading and draws the theme's icon.
TEST(SymbolIcon, SymbolsAskedWhileTheThemeIsReadAsideDrawTheirThemeIcon)
{
    application();
    const Korvane::SymbolThemeAside aside;
    for (const std::string_view symbol : {"globe", "lock.shield", "xmark.circle.fill", "safari"}) {
        SCOPED_TRACE(symbol);
        const QIcon icon = Korvane::symbolIcon(symbol);
        EXPECT_EQ(icon.name().toStdString(), Korvane::symbolThemeName(symbol));
        EXPECT_GT(inkPixels(icon), 8);
    }
}

TEST(SymbolIcon, ATintedSymbolKeepsItsShapeInTheGivenColour)
{
    application();
    const QImage image = Korvane::symbolPixmap("globe", 24, QColor(200, 30, 30)).toImage().convertToFormat(QImage::Format_ARGB32);
    int red = 0;
    int other = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = QColor::fromRgba(image.pixel(x, y));
            if (pixel.alpha() < 40) continue;
            (pixel.red() > 150 && pixel.green() < 80 && pixel.blue() < 80 ? red : other) += 1;
        }
    EXPECT_GT(red, 20);
    EXPECT_EQ(other, 0);
}

// The theme is asked once: its icon where it has one (a symbolic one in the palette's button text), the
// style's picture only where it has none.
TEST(SymbolIcon, AThemeIconFallsBackToTheStylesPictureOnlyWhereTheThemeLacksIt)
{
    application();
    Korvane::installSymbolTheme();
    const QImage fallback = QApplication::style()->standardIcon(QStyle::SP_TrashIcon).pixmap(24, 24).toImage();
    const QRgb ink = QApplication::palette().color(QPalette::Active, QPalette::ButtonText).rgb();
    struct Case {
        const char* name;
        bool themed;
        bool symbolic;
    };
    for (const Case& item : {Case{"user-trash-symbolic", true, true}, Case{"user-trash", true, false},
                             Case{"no-such-icon-symbolic", false, false}, Case{"no-such-icon", false, false}}) {
        SCOPED_TRACE(item.name);
        const QIcon icon = Korvane::themeIcon(QString::fromLatin1(item.name), QStyle::SP_TrashIcon);
        const QImage image = icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(icon.name() == QString::fromLatin1(item.name), item.themed);
        if (!item.themed) {
            EXPECT_EQ(image, fallback.convertToFormat(QImage::Format_ARGB32));
        }
        int inked = 0;
        int otherwise = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255) ++((image.pixel(x, y) & 0xffffff) == (ink & 0xffffff) ? inked : otherwise);
        EXPECT_GT(inked + otherwise, 8);
        if (item.symbolic) {
            EXPECT_EQ(otherwise, 0);
        }
    }
}

// The step list, the add-step menu and the step sheet draw each step type by its symbol: every type
// has a theme icon of its own, none the plain file picture an unknown symbol gets.
TEST(SymbolIcon, EveryWorkflowStepTypeDrawsAThemeIconOfItsOwn)
{
    application();
    std::set<std::string_view> themes;
    for (const auto& row : Korvane::WorkflowGraph::nodeTypes()) {
        SCOPED_TRACE(row.type);
        const std::string_view theme = Korvane::symbolThemeName(row.symbol);
        EXPECT_FALSE(theme.empty()) << row.symbol;
        EXPECT_EQ(Korvane::symbolIcon(row.symbol).name().toStdString(), theme);
        themes.insert(theme);
    }
    EXPECT_EQ(themes.size(), Korvane::WorkflowGraph::nodeTypes().size()) << "no two step types look alike";
}

TEST(SymbolIcon, AnUnknownSymbolStillDrawsThePlainFilePicture)
{
    application();
    EXPECT_TRUE(Korvane::symbolThemeName("no.such.symbol").empty());
    EXPECT_FALSE(Korvane::symbolIcon("no.such.symbol").isNull());
}

} // namespace
