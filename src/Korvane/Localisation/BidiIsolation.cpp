// How values set into translated sentences, and content shown on its own, keep their own direction.

#include "Korvane/Localisation/BidiIsolation.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace Korvane {

namespace {

// Wraps text in invisible direction marks so that it keeps its own order inside other text.
// insertedValue asks needsBidiIsolation, which scans the value only when the surrounding text runs
// left to right; mirroredContent builds on insertedValue.
constexpr std::string_view firstStrongIsolate = "\u2068";
constexpr std::string_view popDirectionalIsolate = "\u2069";

bool holdsRightToLeft(std::string_view value)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
    const auto length = static_cast<std::int32_t>(value.size());
    std::int32_t offset = 0;
    while (offset < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        if (c < 0) continue; // malformed UTF-8: skipped, never read past the end
        const auto direction = u_charDirection(c);
        // Only letters of right-to-left scripts count; Arabic-Indic digits have a direction class
        // of their own and do not trigger isolation.
        if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC) return true;
    }
    return false;
}

} // namespace

bool needsBidiIsolation(std::string_view value, bool rightToLeftText)
{
    if (value.empty()) return false;
    return rightToLeftText || holdsRightToLeft(value);
}

std::string insertedValue(std::string_view value, bool rightToLeftText)
{
    if (!needsBidiIsolation(value, rightToLeftText)) return std::string(value);
    std::string result;
    result.reserve(value.size() + firstStrongIsolate.size() + popDirectionalIsolate.size());
    result.append(firstStrongIsolate).append(value).append(popDirectionalIsolate);
    return result;
}

std::string mirroredContent(std::string_view content, bool rightToLeftLayout)
{
    if (!rightToLeftLayout || content.empty()) return std::string(content);
    // The mark stands outside the isolate: inside, it would be the first strong character and turn
    // the content itself right-to-left.
    return std::string("\u200F") + insertedValue(content, true);
}

} // namespace Korvane
