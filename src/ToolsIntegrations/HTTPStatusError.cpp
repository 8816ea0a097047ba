// The text a tool server's refused HTTP answer is reported with.

#include "ToolsIntegrations/HTTPStatusError.h"

#include "DesktopCore/TextMeasures.h"

namespace ToolsIntegrations {

std::string HTTPStatusError::errorDescription() const
{
    std::string text = "The MCP server answered HTTP " + std::to_string(status);
    if (body.empty()) return text;
    // The first 500 user-perceived characters, so an accent or a flag is never cut in two.
    return text + ": " + std::string(DesktopCore::prefixGraphemes(body, 500));
}

} // namespace ToolsIntegrations
