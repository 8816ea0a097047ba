// An address split into its RFC 3986 components, as written.

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ToolsGit {

// An address split into its RFC 3986 components, as written (percent escapes kept). A component
// that is present but empty ("https://host?") is an empty text; an absent one is none.
struct URLParts {
    std::string scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;
    std::optional<int> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // None for text that is no address: no scheme, characters an address cannot hold, a bad
    // escape or port.
    static std::optional<URLParts> parse(std::string_view text);
};

} // namespace ToolsGit
