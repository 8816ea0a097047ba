// Listing every tool a tool server offers, page by page, within a page limit.

#pragma once

#include "ToolsIntegrations/MCPClientError.h"
#include "ToolsIntegrations/MCPToolInfo.h"
#include "ToolsIntegrations/OrderedJSON.h"

#include <expected>
#include <functional>
#include <vector>

namespace ToolsIntegrations {

// Sends one "tools/list" request with these params (empty, or {"cursor"}) and answers its result.
using ToolPageRequest = std::function<std::expected<OrderedJSON, MCPClientError>(const OrderedJSON& params)>;

// Every tool a server lists, following "nextCursor" for at most `maximumPages` further pages, so a
// server that keeps answering cursors cannot hold the caller forever. Entries without a name are
// passed over; a result that is not an object ends the list.
std::expected<std::vector<MCPToolInfo>, MCPClientError> listToolPages(const ToolPageRequest& request, int maximumPages);

} // namespace ToolsIntegrations
