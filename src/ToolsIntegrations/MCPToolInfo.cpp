// Which tools a tool server marks as read-only, and how a listed tool hashes.

#include "ToolsIntegrations/MCPToolInfo.h"

namespace ToolsIntegrations {

bool MCPToolInfo::isReadOnly() const
{
    if (!annotations) return false;
    const OrderedJSON* hint = (*annotations)["readOnlyHint"];
    return hint && hint->boolValue() && *hint->boolValue();
}

std::size_t MCPToolInfo::hash() const
{
    // An absent value mixes in differently from any present one, so absent and "null" stay apart.
    std::size_t seed = std::hash<std::string>{}(name);
    const auto mix = [&seed](bool present, std::size_t value) {
        seed ^= (present ? value + 0x9e3779b97f4a7c15ULL : 0x51afd7ed558ccd3ULL) + (seed << 6) + (seed >> 2);
    };
    mix(description.has_value(), description ? std::hash<std::string>{}(*description) : 0);
    mix(inputSchema.has_value(), inputSchema ? inputSchema->hash() : 0);
    mix(annotations.has_value(), annotations ? annotations->hash() : 0);
    return seed;
}

} // namespace ToolsIntegrations
