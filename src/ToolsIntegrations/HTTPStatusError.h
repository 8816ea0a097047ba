// The refusal of a tool server's HTTP answer: its status and the start of its body.

#pragma once

#include <string>

namespace ToolsIntegrations {

// An HTTP answer from a tool server whose status lies outside 200 to 299.
struct HTTPStatusError {
    // 0 when the answer was not an HTTP answer at all.
    int status = 0;
    // The start of the body as UTF-8, invalid sequences replaced; empty when the body was not read.
    std::string body;

    // "The MCP server answered HTTP " + status, then ": " and the first 500 characters of the body
    // when there is one.
    std::string errorDescription() const;

    friend bool operator==(const HTTPStatusError&, const HTTPStatusError&) = default;
};

} // namespace ToolsIntegrations
