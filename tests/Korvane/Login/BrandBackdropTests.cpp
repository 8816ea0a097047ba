/*
 * Checks the two colour sources behind the sign-in backdrop: parsing of hex text, and the
 * per-edition tint that depends on whether the palette is dark. The functions are static and take
 * what they need as arguments, so no widget or application is set up first.
 */
#include "Korvane/Login/BrandBackdrop.h"

#include <QPalette>

#include <gtest/gtest.h>

namespace {

using Korvane::BrandBackdrop;
using Korvane::NativeBrand;

TEST(BrandBackdrop, ColorsReadFromHexText)
{
    struct Case {
        const char* text;
        QColor expected;
    };
    const std::vector<Case> cases{
        {"#E3F2FD", QColor(227, 242, 253)},
        {"E8EAF6", QColor(232, 234, 246)},
        {"##E0F2F1#", QColor(224, 242, 241)},
        {"+E0F2F1", QColor(224, 242, 241)},
        // The low 24 bits of the two's complement: -1 is white.
        {"-1", QColor(255, 255, 255)},
        {"", QColor(0, 0, 0)},
        {"#", QColor(0, 0, 0)},
        {"#GG0000", QColor(0, 0, 0)},
        {"#12 34", QColor(0, 0, 0)},
    };
    for (const auto& c : cases) {
        const auto color = BrandBackdrop::colorFromHex(c.text);
        // rgb() leaves the alpha channel out and reports it as opaque, so the next check reads
        // alpha separately. Unreadable text such as "#GG0000" must give opaque black, not a
        // transparent colour.
        EXPECT_EQ(color.rgb(), c.expected.rgb()) << c.text;
        EXPECT_EQ(color.alpha(), 255) << c.text;
    }
}

TEST(BrandBackdrop, TheTintIsFaintInADarkScheme)
{
    EXPECT_EQ(BrandBackdrop::tint(NativeBrand::school, false), QColor(227, 242, 253));
    EXPECT_EQ(BrandBackdrop::tint(NativeBrand::corporate, false), QColor(232, 234, 246));
    EXPECT_EQ(BrandBackdrop::tint(NativeBrand::publicEdition, false), QColor(224, 242, 241));
    // The tolerance allows for alpha being stored as an integer, which cannot hold 0.08 exactly.
    EXPECT_NEAR(BrandBackdrop::tint(NativeBrand::school, true).alphaF(), 0.08, 0.005);

    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2E));
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
    EXPECT_TRUE(BrandBackdrop::isDark(dark));
    EXPECT_FALSE(BrandBackdrop::isDark(light));
}

} // namespace
