// The look of a generated document: colours, font, dark mode and cover.

#pragma once

#include "ToolsOffice/OfficeImage.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsOffice {

// The look of a generated document; colours are six upper-case hexadecimal digits.
struct DocumentStyle {
    struct Cover {
        std::string title;
        std::optional<std::string> subtitle;
        std::vector<std::string> lines;
        std::optional<OfficeImage> logo;
    };

    std::optional<std::string> primaryColor;
    std::optional<std::string> accentColor;
    std::optional<std::string> font;
    bool dark = false;
    std::optional<Cover> cover;
    std::optional<std::string> toc; // present: a table of contents with this title
    bool largeText = false;
};

inline constexpr std::string_view houseColor = "1565C0";

// A colour from a model: hexadecimal (with or without "#", three or six digits) or a Dutch or English name.
std::optional<std::string> normalizedColor(std::optional<std::string_view> text);
// The text read as one base-16 integer; unreadable or empty gives the house colour.
std::array<double, 3> hexColorValue(std::string_view text);
std::string hexColorString(double red, double green, double blue);
// "FFFFFF" or "1F2937", whichever reads better on the background (WCAG 2 luminance).
std::string contrastTextColor(std::string_view background);
bool isHexColor(std::string_view text);

} // namespace ToolsOffice
