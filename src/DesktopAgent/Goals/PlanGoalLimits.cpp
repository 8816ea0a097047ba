// How goal and plan texts are cleaned and checked against their limits.

#include "DesktopAgent/Goals/PlanGoalLimits.h"

#include "DesktopAgent/Support/AgentText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace DesktopAgent {

namespace {

void removeAll(std::string& text, std::string_view tag)
{
    std::string result;
    result.reserve(text.size());
    std::size_t start = 0;
    while (true) {
        const auto found = text.find(tag, start);
        if (found == std::string::npos) break;
        result.append(text, start, found - start);
        start = found + tag.size();
    }
    result.append(text, start, std::string::npos);
    text = std::move(result);
}

} // namespace

std::string sanitizedText(std::string_view text)
{
    std::string kept;
    kept.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            // A broken sequence stands for one replacement character, as a decoder would read it.
            kept += "\xEF\xBF\xBD";
            continue;
        }
        const auto type = u_charType(c);
        if ((type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) && c != '\t' && c != '\n') continue;
        kept.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return std::string(trimWhitespaceAndNewlines(kept));
}

std::string singleLineText(std::string_view text) { return foldWhitespace(sanitizedText(text)); }

std::string promptSafeText(std::string_view text)
{
    std::string cleaned(text);
    removeAll(cleaned, "<active_goal>");
    removeAll(cleaned, "</active_goal>");
    return foldWhitespace(cleaned);
}

} // namespace DesktopAgent
