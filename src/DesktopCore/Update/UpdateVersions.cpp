// How two version texts are read and ordered.

#include "DesktopCore/Update/UpdateVersions.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace DesktopCore {

namespace {

// The length of a horizontal space character at the start of `text` (0 when there is none): tab,
// space and the Unicode space separators. Line breaks are not spaces here.
std::size_t leadingSpace(std::string_view text)
{
    if (text.empty()) return 0;
    const auto byte = static_cast<unsigned char>(text[0]);
    if (byte == ' ' || byte == '\t') return 1;
    static constexpr std::string_view wide[] = {
        "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
        "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000"};
    for (const auto space : wide)
        if (text.starts_with(space)) return space.size();
    return 0;
}

std::size_t trailingSpace(std::string_view text)
{
    if (text.empty()) return 0;
    if (text.back() == ' ' || text.back() == '\t') return 1;
    // Tries the last two and then three bytes, the UTF-8 lengths of the wide spaces, and accepts
    // only a space that fills them exactly.
    for (std::size_t length = 2; length <= 3 && length <= text.size(); ++length)
        if (leadingSpace(text.substr(text.size() - length)) == length) return length;
    return 0;
}

std::string_view trimmed(std::string_view text)
{
    while (const auto length = leadingSpace(text)) text.remove_prefix(length);
    while (const auto length = trailingSpace(text)) text.remove_suffix(length);
    return text;
}

// A whole decimal integer with an optional sign; none otherwise (also on overflow).
std::optional<std::int64_t> integer(std::string_view piece)
{
    // from_chars takes a minus sign but not a plus sign, so the plus is removed by hand.
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // Stopping early means other characters follow: "12a" gives none, not 12.
    if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

std::vector<std::string_view> nonEmptyPieces(std::string_view text)
{
    std::vector<std::string_view> pieces;
    while (true) {
        const auto dot = text.find('.');
        const auto piece = text.substr(0, dot);
        // Empty pieces are dropped, so "1..2" reads as 1 and 2.
        if (!piece.empty()) pieces.push_back(piece);
        if (dot == std::string_view::npos) return pieces;
        text.remove_prefix(dot + 1);
    }
}

struct ReadVersion {
    std::vector<std::int64_t> components;
    // Views into the text given to read(), which must outlive this value.
    std::vector<std::string_view> prerelease;
};

ReadVersion read(std::string_view text)
{
    text = trimmed(text);
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
    // The build part is cut off first, so that a hyphen inside it, as in "1.2.3+a-b", does not
    // start a prerelease.
    text = text.substr(0, text.find('+'));
    ReadVersion version;
    const auto hyphen = text.find('-');
    // A piece that is no integer counts as 0: "1.x.3" gives 1, 0, 3.
    for (const auto piece : nonEmptyPieces(text.substr(0, hyphen))) version.components.push_back(integer(piece).value_or(0));
    if (hyphen != std::string_view::npos) version.prerelease = nonEmptyPieces(text.substr(hyphen + 1));
    return version;
}

int order(auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); }

} // namespace

// Gives -1, 0 or 1 when the left version is older, equal or newer; the first difference decides.
int compareVersions(std::string_view lhs, std::string_view rhs)
{
    const auto a = read(lhs);
    const auto b = read(rhs);
    for (std::size_t i = 0; i < std::max(a.components.size(), b.components.size()); ++i) {
        // Missing components count as 0, so "1.2" equals "1.2.0".
        const std::int64_t x = i < a.components.size() ? a.components[i] : 0;
        const std::int64_t y = i < b.components.size() ? b.components[i] : 0;
        if (x != y) return order(x, y);
    }
    // A release ranks above its prereleases: for "1.0.0" against "1.0.0-beta" this is order(true,
    // false), so 1. Two releases give 0.
    if (a.prerelease.empty() || b.prerelease.empty()) return order(a.prerelease.empty(), b.prerelease.empty());
    for (std::size_t i = 0; i < std::max(a.prerelease.size(), b.prerelease.size()); ++i) {
        // With all earlier pieces equal, the shorter list is the older one: "beta" comes before
        // "beta.1".
        if (i >= a.prerelease.size()) return -1;
        if (i >= b.prerelease.size()) return 1;
        const auto x = a.prerelease[i];
        const auto y = b.prerelease[i];
        if (x == y) continue;
        const auto numberX = integer(x);
        const auto numberY = integer(y);
        // Equal numbers written differently ("01" and "1") end the comparison as equal.
        if (numberX && numberY) return order(*numberX, *numberY);
        // A number ranks below a word, so "1.0.0-2" comes before "1.0.0-beta".
        if (numberX) return -1;
        if (numberY) return 1;
        // Words compare byte by byte, so capitals come before small letters; order() reduces the
        // result to -1 or 1.
        return order(x.compare(y), 0);
    }
    return 0;
}

} // namespace DesktopCore
