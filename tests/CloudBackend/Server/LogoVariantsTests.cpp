// Logos prepared for the house style's two backgrounds, over small pictures drawn here: the plain
// ground touching the border is cleared (an enclosed one kept), dark ink is lightened at its own
// hue, and blank, photo-like, tiny, unreadable or oversized pictures say so instead.

#include "CloudBackend/Server/LogoVariants.h"

#include <leptonica/allheaders.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace CloudBackend {
namespace {

// Draws small pictures in memory, encodes them as PNG, hands them to the logo preparation and
// reads single pixels back from the variants it returns. A painter maps a coordinate to a colour,
// and painters can be wrapped, as when an even ground is made uneven. One test runs a table of
// picture kinds against the expected treatments and warnings, one checks exact colours at chosen
// points, and one feeds in bytes that must be turned down. Sample points are picked from the
// ring's geometry, so changing a picture's size means choosing them again.
struct Colour {
    int r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Colour&) const = default;
};
using Painter = std::function<Colour(int x, int y)>;

std::string png(int width, int height, const Painter& paint)
{
    PIX* pix = pixCreate(width, height, 32);
    // Four samples per pixel mark the alpha channel as in use. Without this the PNG would be
    // written without it and every transparent ground would come out opaque.
    pixSetSpp(pix, 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto c = paint(x, y);
            pixSetPixel(pix, x, y, (l_uint32(c.r) << L_RED_SHIFT) | (l_uint32(c.g) << L_GREEN_SHIFT) | (l_uint32(c.b) << L_BLUE_SHIFT) | l_uint32(c.a));
        }
    l_uint8* data = nullptr;
    size_t size = 0;
    pixWriteMemPng(&data, &size, pix, 0.0f);
    pixDestroy(&pix);
    // The bytes are copied into the string before the buffer is released; the encoder allocated
    // it, so it goes back through the library's own lept_free.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    lept_free(data);
    return bytes;
}

Colour pixelOf(const std::string& bytes, int x, int y)
{
    PIX* pix = pixReadMem(reinterpret_cast<const l_uint8*>(bytes.data()), bytes.size());
    // Minus one cannot occur in a decoded pixel, so this value tells callers that the bytes were
    // no readable picture.
    if (!pix) return {-1, -1, -1, -1};
    l_uint32 word = 0;
    pixGetPixel(pix, x, y, &word);
    // Alpha is read only if the picture carries it; an opaque PNG counts as 255. The flag has to
    // be taken before the picture is destroyed.
    const bool alpha = pixGetSpp(pix) == 4;
    pixDestroy(&pix);
    return {int((word >> L_RED_SHIFT) & 0xff), int((word >> L_GREEN_SHIFT) & 0xff), int((word >> L_BLUE_SHIFT) & 0xff),
            alpha ? int(word & 0xff) : 255};
}

constexpr Colour white{255, 255, 255}, black{0, 0, 0}, clear{0, 0, 0, 0};

// A ring of ink on a ground: the ground inside the ring is part of the mark.
Painter ring(Colour ink, Colour ground, int width, int height)
{
    // Distances are scaled by a third of the width and height, so the outer edge lies at 1 and the
    // shape becomes an ellipse when the sides differ. Ink fills the band between 0.5 and 1; nearer
    // the middle the ground shows again, cut off from the border.
    return [=](int x, int y) {
        const double dx = (x - width / 2.0) / (width / 3.0), dy = (y - height / 2.0) / (height / 3.0);
        const double r = std::sqrt(dx * dx + dy * dy);
        return r < 1 && r > 0.5 ? ink : ground;
    };
}
Painter disc(Colour ink, Colour ground, int width, int height)
{
    return [=](int x, int y) {
        const double dx = (x - width / 2.0) / (width / 3.0), dy = (y - height / 2.0) / (height / 3.0);
        return dx * dx + dy * dy < 1 ? ink : ground;
    };
}
// The same ground, unevenly, as a scanned or compressed file has it.
Painter speckled(Painter paint, Colour ground)
{
    return [=](int x, int y) {
        auto c = paint(x, y);
        // The offset depends on the position alone and runs from -8 to 8, so a picture is the same
        // on every run. At (0, 0) it is -8, which takes a red of 255 to 247. Ink is left as it
        // was, since only pixels equal to the ground are changed.
        if (c == ground) c.r = std::clamp(c.r + (x * 7 + y * 13) % 17 - 8, 0, 255);
        return c;
    };
}
Painter noise()
{
    return [](int x, int y) {
        // The generator is seeded from the position, so each pixel has a fixed colour however
        // often or in whatever order it is painted.
        std::minstd_rand random(std::uint32_t(y * 1000 + x + 1));
        random.discard(3);
        return Colour{int(random() % 256), int(random() % 256), int(random() % 256)};
    };
}

std::vector<std::string> treatments(const LogoPreparation& prepared)
{
    std::vector<std::string> out;
    for (const auto& variant : prepared.variants) out.push_back(variant.treatment);
    return out;
}

TEST(LogoVariants, EachKindOfPictureGetsTheVariantsAndWarningsThatFitIt)
{
    using Texts = std::vector<std::string>;
    // The first warnings concern the picture as a whole and variantWarnings has one list for each
    // expected variant, in the same order as treatments.
    struct Case {
        const char* name;
        std::string bytes;
        bool transparent;
        Texts warnings;
        Texts treatments;
        std::vector<Texts> variantWarnings;
    };
    const Colour navy{0x0d, 0x1b, 0x4a}, darkRed{0x8b, 0x1a, 0x1a}, pale{0xff, 0xf3, 0xb0};
    const std::vector<Case> cases{
        {"a black logo on white", png(200, 140, ring(black, white, 200, 140)), false, {}, {"transparent", "dark"}, {{}, {}}},
        {"a coloured logo on an uneven pale ground", png(240, 160, speckled(ring(darkRed, pale, 240, 160), pale)), false, {},
         {"transparent", "dark"}, {{}, {}}},
        {"a white logo on navy: too light for a light ground, already fine on a dark one",
         png(200, 140, disc(white, navy, 200, 140)), false, {}, {"transparent"}, {{"light"}}},
        {"a black mark on a transparent ground", png(200, 140, ring(black, clear, 200, 140)), true, {}, {"dark"}, {{}}},
        {"a green mark on a transparent ground reads on both", png(200, 140, ring({0x2e, 0x7d, 0x32}, clear, 200, 140)), true, {}, {}, {}},
        {"a photograph", png(160, 160, noise()), false, {"complex", "review"}, {}, {}},
        {"a blank white picture", png(160, 160, [](int, int) { return white; }), false, {"empty"}, {}, {}},
        {"a blank transparent picture", png(160, 160, [](int, int) { return clear; }), true, {"empty"}, {}, {}},
        {"a tiny black logo on white", png(64, 32, ring(black, white, 64, 32)), false, {"small"}, {"transparent", "dark"},
         {{"small"}, {"small"}}},
    };
    for (const auto& c : cases) {
        const auto prepared = prepareLogoPicture(c.bytes);
        ASSERT_TRUE(prepared) << c.name;
        EXPECT_EQ(prepared->transparent, c.transparent) << c.name;
        EXPECT_EQ(prepared->warnings, c.warnings) << c.name;
        EXPECT_EQ(treatments(*prepared), c.treatments) << c.name;
        // The comparison of treatments above does not stop the test when it fails, so the lists
        // may differ in length here; both bounds keep the index within them.
        for (std::size_t i = 0; i < prepared->variants.size() && i < c.variantWarnings.size(); ++i) {
            EXPECT_EQ(prepared->variants[i].warnings, c.variantWarnings[i]) << c.name << " " << prepared->variants[i].treatment;
            EXPECT_NE(pixelOf(prepared->variants[i].png, 0, 0), (Colour{-1, -1, -1, -1})) << c.name << ": the variant is a PNG";
        }
    }
}

TEST(LogoVariants, TheBordersGroundIsClearedAndDarkInkLightenedAtItsOwnHue)
{
    const Colour darkRed{0x8b, 0x1a, 0x1a}, pale{0xff, 0xf3, 0xb0};
    const auto prepared = prepareLogoPicture(png(240, 160, speckled(ring(darkRed, pale, 240, 160), pale)));
    ASSERT_TRUE(prepared);
    ASSERT_EQ(prepared->variants.size(), 2u);
    const auto& transparent = prepared->variants[0].png;
    const auto& dark = prepared->variants[1].png;
    // In a picture 240 wide the scale is 80, so x = 180 lies at 60 / 80 = 0.75, in the middle of
    // the ink band, and x = 120 lies at 0, in the enclosed ground.
    const int inkX = 120 + 60, centreX = 120, y = 80; // on the ring; inside it
    EXPECT_EQ(pixelOf(transparent, 0, 0).a, 0) << "the ground at the corner";
    EXPECT_EQ(pixelOf(transparent, 5, 150).a, 0) << "speckled ground is ground too";
    EXPECT_EQ(pixelOf(transparent, inkX, y), darkRed) << "the ink as it was";
    // An exact match is possible although this ground is speckled too: at (120, 80) the offset is
    // 1880 % 17 - 8 = 2, and 255 + 2 is clamped back to 255.
    EXPECT_EQ(pixelOf(transparent, centreX, y), pale) << "the ground the ring encloses belongs to the mark";

    const auto lit = pixelOf(dark, inkX, y);
    EXPECT_EQ(lit.a, 255);
    EXPECT_EQ(pixelOf(dark, 0, 0).a, 0);
    EXPECT_GT(lit.r, darkRed.r + 60) << "lighter";
    EXPECT_GT(lit.r, lit.g + 40) << "still red, not grey or another hue";
    // The red ink has equal green and blue, so they must stay close together after lightening; the
    // margin of 6 leaves room for rounding.
    EXPECT_NEAR(lit.g, lit.b, 6) << "the hue kept";
    EXPECT_EQ(pixelOf(dark, centreX, y), pale) << "ink that already reads on black stays";

    // A black logo turns white; a saturated blue, which mirrors onto itself, is raised until it reads.
    const Colour blue{0, 0, 255};
    const auto black = prepareLogoPicture(png(200, 140, ring({0, 0, 0}, {255, 255, 255}, 200, 140)));
    const auto blueLogo = prepareLogoPicture(png(200, 140, ring(blue, {255, 255, 255}, 200, 140)));
    ASSERT_TRUE(black && blueLogo);
    ASSERT_EQ(black->variants.size(), 2u);
    ASSERT_EQ(blueLogo->variants.size(), 2u);
    // With a width of 200 the scale is about 66.7, so x = 160 lies at 0.9, still within the ink.
    EXPECT_EQ(pixelOf(black->variants[1].png, 160, 70), (Colour{255, 255, 255}));
    const auto raised = pixelOf(blueLogo->variants[1].png, 160, 70);
    EXPECT_EQ(raised.b, 255);
    // Blue is already at its maximum, so the colour can only get lighter by raising red and green,
    // and raising them equally keeps the hue.
    EXPECT_GT(raised.r, 80);
    EXPECT_EQ(raised.r, raised.g) << "still blue";
}

TEST(LogoVariants, PicturesThatDoNotDecodeOrDeclareTooMuchAreLeftAlone)
{
    // The signature and header of a PNG of 100,000 pixels square, with no picture behind it.
    std::string huge("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // Writes width and height as four bytes each, highest first, as PNG requires: 100,000 is
    // 0x000186A0, giving 00 01 86 A0. The strings around this loop are built with explicit lengths
    // because they contain zero bytes, at which a plain literal would end.
    for (int side = 0; side < 2; ++side)
        for (int shift = 24; shift >= 0; shift -= 8) huge += char((100'000 >> shift) & 0xff);
    huge += std::string("\x08\x06\0\0\0\0\0\0\0", 9);
    const auto logo = png(40, 40, ring({0, 0, 0}, {255, 255, 255}, 40, 40));
    struct Case { const char* name; std::string bytes; };
    const std::vector<Case> cases{
        {"a header declaring a huge canvas", huge},
        {"a real picture one pixel wider than allowed", png(int(maximumLogoSide) + 1, 1, [](int x, int) { return Colour{x % 256, 0, 0}; })},
        {"a cut-off picture", logo.substr(0, logo.size() / 2)},
        {"text", "<svg xmlns='http://www.w3.org/2000/svg'/>"},
        {"nothing", ""},
    };
    for (const auto& c : cases) EXPECT_FALSE(prepareLogoPicture(c.bytes)) << c.name;
}

} // namespace
} // namespace CloudBackend
