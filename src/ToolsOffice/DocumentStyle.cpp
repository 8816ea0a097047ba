// Reading colour names and hexadecimal colours of a document's style, and their contrast.

#include "ToolsOffice/DocumentStyle.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>

namespace ToolsOffice {

namespace {

// Turns loosely written colours into six-digit strings, and such strings into channel values and
// back. Input that cannot be read is handled in two ways: normalizedColor returns none, while
// hexColorValue falls back to the house colour. contrastTextColor builds on hexColorValue to
// choose between a light and a dark text colour. The name table is built on first use and only
// read after that.
const std::map<std::string, std::string, std::less<>>& colourNames()
{
    static const std::map<std::string, std::string, std::less<>> table = [] {
        std::map<std::string, std::string, std::less<>> names;
        const std::vector<std::pair<std::string, std::vector<std::string>>> rows{
            {"1565C0", {"blauw", "blue"}},
            {"1F3A5F", {"donkerblauw", "navy", "dark blue"}},
            {"64B5F6", {"lichtblauw", "light blue"}},
            {"F57C00", {"oranje", "orange"}},
            {"2E7D32", {"groen", "green"}},
            {"1B5E20", {"donkergroen", "dark green"}},
            {"81C784", {"lichtgroen"}},
            {"C62828", {"rood", "red"}},
            {"6A1B9A", {"paars", "purple"}},
            {"F9A825", {"geel", "yellow"}},
            {"AD1457", {"roze", "pink"}},
            {"00897B", {"turquoise", "turkoois", "blauwgroen", "teal"}},
            {"546E7A", {"grijs", "gray", "grey"}},
            {"212121", {"zwart", "black"}},
            {"6D4C41", {"bruin", "brown"}},
            {"7B1F3A", {"bordeaux"}},
            {"B8860B", {"goud", "gold"}},
        };
        // The names must be written in lower case, because normalizedColor lowers its text before
        // the lookup. If a name occurs twice, emplace keeps the first colour.
        for (const auto& [value, keys] : rows)
            for (const auto& key : keys) names.emplace(key, value);
        return names;
    }();
    return table;
}

std::string upper(std::string text)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes above 0x7F can be in a plain char.
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool allHex(std::string_view text)
{
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

} // namespace

bool isHexColor(std::string_view text) { return text.size() == 6 && allHex(text); }

std::optional<std::string> normalizedColor(std::optional<std::string_view> input)
{
    if (!input || input->empty()) return std::nullopt;
    std::string_view view = *input;
    while (!view.empty() && (view.front() == ' ' || view.front() == '\t')) view.remove_prefix(1);
    while (!view.empty() && (view.back() == ' ' || view.back() == '\t')) view.remove_suffix(1);
    std::string text(view);
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text.starts_with("#")) text.erase(0, 1);
    if (isHexColor(text)) return upper(text);
    // The short notation doubles each digit: "#1af" becomes "11AAFF".
    if (text.size() == 3 && allHex(text)) return upper(std::string{text[0], text[0], text[1], text[1], text[2], text[2]});
    auto found = colourNames().find(text);
    if (found == colourNames().end()) return std::nullopt;
    return found->second;
}

std::array<double, 3> hexColorValue(std::string_view text)
{
    std::int64_t value = 0x1565C0;
    std::string_view digits = text;
    bool negative = false;
    // from_chars accepts no sign for an unsigned type, so the sign is taken off here.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, 16);
    // The whole text must be used up and fit a signed 64-bit integer. "12G" stops at the G, so
    // value keeps the house colour.
    const bool readable = !digits.empty() && error == std::errc() && end == digits.data() + digits.size() &&
                          magnitude <= static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0);
    // Negating in unsigned arithmetic also covers the smallest 64-bit integer, whose magnitude has
    // no positive signed counterpart.
    if (readable) value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    const auto bits = static_cast<std::uint64_t>(value);
    // The lowest 24 bits are used: "FF1565C0" gives 21, 101 and 192, just as "1565C0" does.
    return {static_cast<double>((bits >> 16) & 0xFF), static_cast<double>((bits >> 8) & 0xFF), static_cast<double>(bits & 0xFF)};
}

std::string hexColorString(double red, double green, double blue)
{
    // Clamping comes before the cast, since converting a negative double to unsigned is undefined.
    // 300 becomes FF and -4 becomes 00.
    auto channel = [](double c) { return static_cast<unsigned>(std::clamp(std::round(c), 0.0, 255.0)); };
    return fmt::format("{:02X}{:02X}{:02X}", channel(red), channel(green), channel(blue));
}

std::string contrastTextColor(std::string_view background)
{
    const auto rgb = hexColorValue(isHexColor(background) ? background : houseColor);
    auto linear = [](double c) {
        c /= 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double luminance = 0.2126 * linear(rgb[0]) + 0.7152 * linear(rgb[1]) + 0.0722 * linear(rgb[2]);
    const double f = luminance + 0.05;
    // A tie goes to white. A black background has f = 0.05 and compares 21 with about 0.78, giving
    // white text; a white one has f = 1.05 and compares 1 with about 16.3, giving dark text.
    return 1.05 / f >= f / 0.0644 ? "FFFFFF" : "1F2937";
}

} // namespace ToolsOffice
