#include "Korvane/Widgets/SymbolIcon.h"

#include "support/WidgetApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>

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

TEST(SymbolIcon, AnUnknownSymbolStillDrawsThePlainFilePicture)
{
    application();
    EXPECT_TRUE(Korvane::symbolThemeName("no.such.symbol").empty());
    EXPECT_FALSE(Korvane::symbolIcon("no.such.symbol").isNull());
}

} // namespace
