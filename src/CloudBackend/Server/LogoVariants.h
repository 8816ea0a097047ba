// A house style logo made ready for the style's light and dark backgrounds.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CloudBackend {

// A logo made ready for the house style's two backgrounds.
struct LogoVariant {
    std::string treatment;             // "transparent" or "dark"
    std::string png;                   // RGBA PNG
    std::vector<std::string> warnings; // "small", "review", "light", "dark"
};

struct LogoPreparation {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The picture's own ground is transparent.
    bool transparent = false;
    // Remarks on the picture as it is: "small", "empty", "complex" with "review".
    std::vector<std::string> warnings;
    // A "transparent" one when a plain ground touching the border could be cleared, and a "dark"
    // one when the ink was too dark for a dark ground; none for a blank or photo-like picture.
    std::vector<LogoVariant> variants;
};

// Largest picture decoded, by its declared size; anything above is left as it is.
inline constexpr std::uint32_t maximumLogoSide = 8192;
inline constexpr std::uint64_t maximumLogoPixels = 16'777'216;
// Under this many pixels on either side a logo blurs when placed.
inline constexpr std::uint32_t smallLogoSide = 128;

// A PNG, JPEG or WebP prepared; nothing when it does not decode or declares a size above the limits.
std::optional<LogoPreparation> prepareLogoPicture(std::string_view bytes);

} // namespace CloudBackend
