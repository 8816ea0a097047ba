// The text a tool server's refused HTTP answer is reported with.

#include "ToolsIntegrations/HTTPStatusError.h"

#include <unicode/unistr.h>

namespace ToolsIntegrations {

std::string HTTPStatusError::errorDescription() const
{
    std::string text = "The MCP server answered HTTP " + std::to_string(status);
    if (body.empty()) return text;
    // The first 500 characters, not bytes.
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(body.data(), static_cast<std::int32_t>(body.size())));
    std::string start;
    const std::int32_t limit = unicode.moveIndex32(0, 500);
    unicode.tempSubStringBetween(0, limit).toUTF8String(start);
    return text + ": " + start;
}

} // namespace ToolsIntegrations
