// Shortening a tool server's result text for the model.

#include "ToolsIntegrations/ToolOutputText.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

namespace ToolsIntegrations {

namespace {

constexpr std::int32_t limitUnits = 32000;
constexpr std::int32_t headUnits = 28000;
constexpr std::int32_t tailUnits = 4000;

} // namespace

std::size_t utf16Length(std::string_view text)
{
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) ++units;
        if ((byte & 0xF8) == 0xF0) ++units;
    }
    return units;
}

std::string truncateToolOutput(std::string_view text)
{
    if (utf16Length(text) <= static_cast<std::size_t>(limitUnits)) return std::string(text);
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    const std::int32_t length = unicode.length();

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::int32_t headEnd = headUnits;
    std::int32_t tailStart = length - tailUnits;
    if (U_SUCCESS(status) && characters) {
        characters->setText(unicode);
        // ICU moves an offset inside a surrogate pair before answering, so walk from a boundary
        // safely before each cut instead of asking about the cut itself.
        std::int32_t boundary = characters->preceding(headUnits);
        if (boundary == icu::BreakIterator::DONE) boundary = 0;
        for (std::int32_t next; (next = characters->following(boundary)) != icu::BreakIterator::DONE && next <= headUnits;)
            boundary = next;
        headEnd = boundary;
        boundary = characters->preceding(tailStart);
        if (boundary == icu::BreakIterator::DONE) boundary = 0;
        while (boundary < tailStart) {
            const std::int32_t next = characters->following(boundary);
            boundary = next == icu::BreakIterator::DONE ? length : next;
        }
        tailStart = boundary;
    } else {
        // Without the break rules, at least never split a surrogate pair.
        if (U16_IS_TRAIL(unicode.charAt(headEnd)) && headEnd > 0) --headEnd;
        if (U16_IS_TRAIL(unicode.charAt(tailStart))) ++tailStart;
    }

    std::string out;
    unicode.tempSubStringBetween(0, headEnd).toUTF8String(out);
    out += "\n\n[Tool output truncated: " + std::to_string(length - limitUnits)
        + " characters omitted. Narrow the query.]\n\n";
    unicode.tempSubStringBetween(tailStart, length).toUTF8String(out);
    return out;
}

} // namespace ToolsIntegrations
