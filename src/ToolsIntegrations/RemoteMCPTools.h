// Turning what remote tool servers list and answer into what the agent's models read.

#pragma once

#include "ToolsIntegrations/OrderedJSON.h"

#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/JSONValue.h"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

namespace ToolsIntegrations {

// Turning what remote tool servers list and answer into what the agent's models read.
namespace RemoteMCPTools {

// The most values a flattened schema may hold. Definitions that point to others more than once
// grow exponentially with depth: a few kilobytes can stand for millions of values.
inline constexpr std::size_t maximumSchemaNodes = 50'000;

// One self-contained object schema for a tool's input: local "$defs"/"definitions" references are
// replaced by what they name (at most 32 deep along a path, cycles expanded once); the tables are
// kept only when a reference is left. Always an object with "type" and "properties"; none when the
// result would hold more than `nodeLimit` values.
std::optional<DesktopCore::JSONValue> flattenSchema(const std::optional<OrderedJSON>& schema,
                                                    std::size_t nodeLimit = maximumSchemaNodes);

// A "tools/call" result as the model reads it: one text, or text and image parts; a result the
// server marks as an error is an MCPToolError naming the tool and the server.
std::expected<DesktopAgent::ToolOutput, DesktopAgent::MCPToolError>
toolOutput(const OrderedJSON& result, const std::string& toolName, const std::string& serverName);

} // namespace RemoteMCPTools

} // namespace ToolsIntegrations
