// How a house style logo's picture is read, judged and made into its transparent and dark variants.

#include "CloudBackend/Server/LogoVariants.h"

#include "DesktopCore/Log.h"
#include "ImageCodecs/ImageCodecs.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <memory>
#include <span>
#include <unordered_map>

namespace CloudBackend {

namespace {

// A hold on a picture of the image codecs' module, released through it.
struct PixRelease {
    const ImageCodecs::Codecs* codecs;
    void operator()(Pix* pix) const { codecs->release(pix); }
};
using PixPointer = std::unique_ptr<Pix, PixRelease>;

// The image codecs' module; null, with the reason logged, when it cannot be opened: the logo is then
// left as it is, as one that does not decode.
const ImageCodecs::Codecs* imageCodecs()
{
    auto codecs = ImageCodecs::codecs();
    if (codecs) return *codecs;
    DesktopCore::Logger("KorvaneBackend", "Branding").error("{}", codecs.error());
    return nullptr;
}

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};
// The pixels pass to and from the image codecs as the bytes they are made of.
static_assert(sizeof(Rgba) == 4);

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<Rgba> pixels;
    Rgba& at(std::uint32_t x, std::uint32_t y) { return pixels[std::size_t(y) * width + x]; }
};

// A ground colour within this distance per channel counts as the ground: room for JPEG noise and
// the faint fringe of anti-aliasing, not for a pale ink.
constexpr int groundTolerance = 40;
// Non-text contrast: graphics read at 3:1.
constexpr double readableContrast = 3.0;
// A lightened ink aims a little higher so that its fringe still reads.
constexpr double lightenedContrast = 4.5;
// More distinct colours than this (in 4-bit steps) is a photograph, not a logo.
constexpr std::size_t photoColours = 512;

bool visible(const Rgba& pixel) { return pixel.a >= 128; }
int distance(const Rgba& one, const Rgba& other)
{
    return std::max({std::abs(one.r - other.r), std::abs(one.g - other.g), std::abs(one.b - other.b)});
}

double linear(std::uint8_t channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double luminance(const Rgba& pixel) { return 0.2126 * linear(pixel.r) + 0.7152 * linear(pixel.g) + 0.0722 * linear(pixel.b); }
double contrast(double one, double other) { return (std::max(one, other) + 0.05) / (std::min(one, other) + 0.05); }

std::optional<Picture> decoded(std::string_view bytes)
{
    const auto* codecs = bytes.size() < 8 ? nullptr : imageCodecs();
    const auto header = codecs ? codecs->header(bytes) : std::nullopt;
    if (!header) return std::nullopt;
    using ImageCodecs::Format;
    if (header->format != Format::png && header->format != Format::jpeg && header->format != Format::webp) return std::nullopt;
    const auto width = header->width, height = header->height;
    // The declared size decides before anything is allocated: a small file may claim a huge canvas.
    if (width <= 0 || height <= 0 || width > maximumLogoSide || height > maximumLogoSide
        || std::uint64_t(width) * std::uint64_t(height) > maximumLogoPixels)
        return std::nullopt;
    PixPointer read(codecs->decode(bytes), {codecs});
    if (!read) return std::nullopt;
    const auto layout = codecs->layout(read.get());
    if (layout.width != width || layout.height != height) return std::nullopt;
    Picture picture{std::uint32_t(width), std::uint32_t(height), {}};
    picture.pixels.resize(std::size_t(width) * std::size_t(height));
    if (!codecs->rgba(read.get(), {reinterpret_cast<std::uint8_t*>(picture.pixels.data()), picture.pixels.size() * 4})) return std::nullopt;
    return picture;
}

std::optional<std::string> encoded(const Picture& picture)
{
    const auto* codecs = imageCodecs();
    if (!codecs) return std::nullopt;
    const std::span<const std::uint8_t> rgba(reinterpret_cast<const std::uint8_t*>(picture.pixels.data()), picture.pixels.size() * 4);
    PixPointer pix(codecs->fromRGBA(rgba, int(picture.width), int(picture.height)), {codecs});
    if (!pix) return std::nullopt;
    return codecs->png(pix.get());
}

std::vector<std::size_t> borderIndices(const Picture& picture)
{
    std::vector<std::size_t> border;
    const auto w = picture.width, h = picture.height;
    for (std::uint32_t x = 0; x < w; ++x) {
        border.push_back(x);
        if (h > 1) border.push_back(std::size_t(h - 1) * w + x);
    }
    for (std::uint32_t y = 1; y + 1 < h; ++y) {
        border.push_back(std::size_t(y) * w);
        if (w > 1) border.push_back(std::size_t(y) * w + w - 1);
    }
    return border;
}

// The ground: the border's median colour, when nearly all of the border is that colour.
std::optional<Rgba> plainGround(const Picture& picture, const std::vector<std::size_t>& border)
{
    std::vector<std::uint8_t> r, g, b;
    for (const auto at : border) {
        r.push_back(picture.pixels[at].r);
        g.push_back(picture.pixels[at].g);
        b.push_back(picture.pixels[at].b);
    }
    const auto median = [](std::vector<std::uint8_t>& values) {
        std::ranges::nth_element(values, values.begin() + std::ptrdiff_t(values.size() / 2));
        return values[values.size() / 2];
    };
    const Rgba ground{median(r), median(g), median(b), 255};
    const auto matching = std::ranges::count_if(border, [&](std::size_t at) { return distance(picture.pixels[at], ground) <= groundTolerance; });
    if (matching * 10 < std::ptrdiff_t(border.size()) * 9) return std::nullopt;
    return ground;
}

// Clears the ground reachable from the border; returns how many pixels it cleared.
std::size_t clearGround(Picture& picture, const std::vector<std::size_t>& border, const Rgba& ground)
{
    std::vector<std::uint8_t> seen(picture.pixels.size(), 0);
    std::vector<std::size_t> pending;
    for (const auto at : border)
        if (!seen[at] && distance(picture.pixels[at], ground) <= groundTolerance) {
            seen[at] = 1;
            pending.push_back(at);
        }
    std::size_t cleared = 0;
    const auto w = picture.width;
    while (!pending.empty()) {
        const auto at = pending.back();
        pending.pop_back();
        picture.pixels[at].a = 0;
        ++cleared;
        const auto x = at % w;
        const auto visit = [&](std::size_t next) {
            if (!seen[next] && distance(picture.pixels[next], ground) <= groundTolerance) {
                seen[next] = 1;
                pending.push_back(next);
            }
        };
        if (x > 0) visit(at - 1);
        if (x + 1 < w) visit(at + 1);
        if (at >= w) visit(at - w);
        if (at + w < picture.pixels.size()) visit(at + w);
    }
    return cleared;
}

// Whether most of the ink reads on a ground of this luminance.
bool readableOn(const Picture& picture, double ground)
{
    std::size_t ink = 0, readable = 0;
    for (const auto& pixel : picture.pixels) {
        if (!visible(pixel)) continue;
        ++ink;
        if (contrast(luminance(pixel), ground) >= readableContrast) ++readable;
    }
    return ink == 0 || readable * 2 >= ink;
}

std::size_t inkColours(const Picture& picture)
{
    std::bitset<4096> colours;
    for (const auto& pixel : picture.pixels)
        if (visible(pixel)) colours.set((std::size_t(pixel.r >> 4) << 8) | (std::size_t(pixel.g >> 4) << 4) | std::size_t(pixel.b >> 4));
    return colours.count();
}

struct Hsl {
    double h = 0, s = 0, l = 0;
};
Hsl hslOf(const Rgba& pixel)
{
    const double r = pixel.r / 255.0, g = pixel.g / 255.0, b = pixel.b / 255.0;
    const double high = std::max({r, g, b}), low = std::min({r, g, b});
    Hsl out{0, 0, (high + low) / 2};
    const double span = high - low;
    if (span <= 0) return out;
    out.s = span / (1 - std::abs(2 * out.l - 1));
    if (high == r) out.h = std::fmod((g - b) / span + 6, 6);
    else if (high == g) out.h = (b - r) / span + 2;
    else out.h = (r - g) / span + 4;
    return out;
}
Rgba rgbOf(const Hsl& colour, std::uint8_t alpha)
{
    const double chroma = (1 - std::abs(2 * colour.l - 1)) * colour.s;
    const double second = chroma * (1 - std::abs(std::fmod(colour.h, 2) - 1));
    double r = 0, g = 0, b = 0;
    switch (int(colour.h) % 6) {
    case 0: r = chroma, g = second; break;
    case 1: r = second, g = chroma; break;
    case 2: g = chroma, b = second; break;
    case 3: g = second, b = chroma; break;
    case 4: r = second, b = chroma; break;
    default: r = chroma, b = second; break;
    }
    const double offset = colour.l - chroma / 2;
    const auto channel = [&](double value) { return std::uint8_t(std::clamp(std::lround((value + offset) * 255), 0L, 255L)); };
    return Rgba{channel(r), channel(g), channel(b), alpha};
}

// Dark ink turned light with its hue and saturation kept: the lightness mirrored, raised further
// until it reads on black (a saturated blue mirrors onto itself).
Rgba lightened(const Rgba& pixel)
{
    auto colour = hslOf(pixel);
    colour.l = 1 - colour.l;
    auto out = rgbOf(colour, pixel.a);
    while (contrast(luminance(out), 0) < lightenedContrast && colour.l < 1) {
        colour.l = std::min(1.0, colour.l + 0.02);
        out = rgbOf(colour, pixel.a);
    }
    return out;
}

// The ink of a transparent picture made to read on a dark ground; false when it already did.
bool lightenDarkInk(Picture& picture)
{
    std::unordered_map<std::uint32_t, Rgba> done;
    std::size_t ink = 0, changed = 0;
    for (auto& pixel : picture.pixels) {
        if (pixel.a == 0) continue;
        if (visible(pixel)) ++ink;
        if (contrast(luminance(pixel), 0) >= readableContrast) continue;
        const auto key = (std::uint32_t(pixel.r) << 16) | (std::uint32_t(pixel.g) << 8) | pixel.b;
        auto found = done.find(key);
        if (found == done.end()) found = done.emplace(key, lightened(pixel)).first;
        if (visible(pixel)) ++changed;
        pixel = Rgba{found->second.r, found->second.g, found->second.b, pixel.a};
    }
    // A stray dark fringe is no reason for a variant.
    return changed * 100 >= ink && changed > 0;
}

} // namespace

std::optional<LogoPreparation> prepareLogoPicture(std::string_view bytes)
{
    auto picture = decoded(bytes);
    if (!picture) return std::nullopt;
    LogoPreparation out;
    out.width = picture->width;
    out.height = picture->height;
    const bool small = picture->width < smallLogoSide || picture->height < smallLogoSide;
    if (small) out.warnings.emplace_back("small");
    const auto withSmall = [&](std::vector<std::string> warnings) {
        if (small) warnings.insert(warnings.begin(), "small");
        return warnings;
    };

    const auto border = borderIndices(*picture);
    const auto clearBorder = std::ranges::count_if(border, [&](std::size_t at) { return !visible(picture->pixels[at]); });
    const auto clearPixels = std::ranges::count_if(picture->pixels, [](const Rgba& p) { return !visible(p); });
    out.transparent = clearBorder * 4 >= std::ptrdiff_t(border.size()) || clearPixels * 100 >= std::ptrdiff_t(picture->pixels.size());
    const auto ink = std::ptrdiff_t(picture->pixels.size()) - clearPixels;

    const auto empty = [&] {
        out.warnings.emplace_back("empty");
        return out;
    };
    if (ink == 0) return empty();

    Picture clear = *picture;
    if (!out.transparent) {
        const auto ground = plainGround(*picture, border);
        if (!ground) {
            out.warnings.insert(out.warnings.end(), {"complex", "review"});
            return out;
        }
        if (clearGround(clear, border, *ground) == clear.pixels.size()) return empty();
    }
    if (inkColours(clear) > photoColours) {
        out.warnings.insert(out.warnings.end(), {"complex", "review"});
        return out;
    }

    if (out.transparent) {
        if (!readableOn(*picture, 1)) out.warnings.emplace_back("light");
    } else if (auto png = encoded(clear)) {
        LogoVariant variant{"transparent", std::move(*png), withSmall({})};
        if (!readableOn(clear, 1)) variant.warnings.emplace_back("light");
        out.variants.push_back(std::move(variant));
    }
    Picture dark = std::move(clear);
    if (lightenDarkInk(dark))
        if (auto png = encoded(dark)) {
            LogoVariant variant{"dark", std::move(*png), withSmall({})};
            if (!readableOn(dark, 0)) variant.warnings.emplace_back("dark");
            out.variants.push_back(std::move(variant));
        }
    return out;
}

} // namespace CloudBackend
