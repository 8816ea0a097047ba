// The parts of an absolute address, for the checks of links that records carry.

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
    // True for an address the storage at `storageHost` may give: a plain "https" one, or a plain
    // "http" one whose host is exactly `storageHost` where that names this computer (the loopback
    // backend of a local edition; nothing leaves the machine). Which host may serve is checked apart.
    bool isStorageScheme(std::string_view storageHost) const;
    // "127.0.0.1", "localhost" or the IPv6 loopback address, as a host is written.
    static bool isLoopbackHost(std::string_view host);
};

} // namespace Korvane
