#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane {

// The generic parts of an absolute address (scheme ":" ["//" authority] path ["?" query]
// ["#" fragment]), enough for the checks of links that records carry. Texts without a scheme,
// with white space or control characters, or with a malformed authority give none.
struct WebAddress {
    std::string scheme; // as written
    bool hasAuthority = false;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::string host; // as written, empty when there is none
    std::optional<int> port;
    std::string path;                                                                          // percent escapes kept
    std::optional<std::vector<std::pair<std::string, std::optional<std::string>>>> queryItems; // decoded

    static std::optional<WebAddress> parse(std::string_view text);

    // True for an "https" address with a host and without user name or password.
    bool isPlainHTTPS() const;
};

} // namespace Korvane
