// One tool as a tool server lists it: its name, description, input schema and annotations.

#pragma once

#include "ToolsIntegrations/OrderedJSON.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace ToolsIntegrations {

// One tool as a server lists it.
struct MCPToolInfo {
    std::string name;
    std::optional<std::string> description;
    std::optional<OrderedJSON> inputSchema;
    std::optional<OrderedJSON> annotations;

    // Only an "annotations" object whose "readOnlyHint" is the Boolean true.
    bool isReadOnly() const;

    friend bool operator==(const MCPToolInfo&, const MCPToolInfo&) = default;
    // Over the same four fields as equality, the schema and annotations by their compact text.
    std::size_t hash() const;
};

} // namespace ToolsIntegrations

template <> struct std::hash<ToolsIntegrations::MCPToolInfo> {
    std::size_t operator()(const ToolsIntegrations::MCPToolInfo& tool) const { return tool.hash(); }
};
