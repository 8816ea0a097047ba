// A failure of a tool-server connection: the server's message and code, or a cancellation.

#pragma once

#include "ToolsIntegrations/HTTPStatusError.h"
#include "ToolsIntegrations/OrderedJSON.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace ToolsIntegrations {

// A failure of a tool-server connection. `code` is set only from a server's JSON-RPC error. A
// stopped call is a cancellation, which callers tell apart from every other failure.
struct MCPClientError {
    MCPClientError() = default;
    explicit MCPClientError(std::string text, std::optional<std::int64_t> errorCode = std::nullopt, bool isCancellation = false)
        : message(std::move(text)), code(errorCode), cancelled(isCancellation)
    {
    }

    // A refused HTTP answer, reported with its description.
    explicit MCPClientError(HTTPStatusError refused) : message(refused.errorDescription()), httpError(std::move(refused)) {}
    // An answer body that is not one JSON value, reported with the parser's description.
    explicit MCPClientError(OrderedJSON::ParseError invalid) : message(invalid.errorDescription()), parseError(invalid) {}

    std::string message;
    std::optional<std::int64_t> code;
    bool cancelled = false;
    // Set when a remote server refused a request with an HTTP status outside 200 to 299.
    std::optional<HTTPStatusError> httpError;
    // Set when an answer body was not UTF-8 or not valid JSON.
    std::optional<OrderedJSON::ParseError> parseError;

    static MCPClientError cancellation() { return MCPClientError{"The request was cancelled", std::nullopt, true}; }

    friend bool operator==(const MCPClientError&, const MCPClientError&) = default;
};

} // namespace ToolsIntegrations
