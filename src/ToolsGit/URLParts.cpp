// Splitting an address into its RFC 3986 components.

#include "ToolsGit/URLParts.h"

#include <cctype>

namespace ToolsGit {

namespace {

// Splits an address into scheme, user, password, host, port, path, query and fragment, or rejects
// it. The whole text first passes a character check, so the splitting only ever meets permitted
// characters and complete percent escapes. The scheme then comes off the front, the fragment and
// query off the back, and the authority is taken apart when two slashes introduce it; what remains
// is the path. Nothing is decoded or changed in case.
bool isHex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Unreserved, reserved and well-formed percent escapes only.
bool isAddressText(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both hex digits must lie inside the text: "a%20" passes, while "%4" at the end fails
            // before any read past it.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
            continue;
        }
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) continue;
        if (std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) != std::string_view::npos) continue;
        return false;
    }
    return true;
}

} // namespace

std::optional<URLParts> URLParts::parse(std::string_view text)
{
    if (!isAddressText(text)) return std::nullopt;
    URLParts parts;
    const auto colon = text.find(':');
    const auto firstDelimiter = text.find_first_of("/?#");
    // The colon must come before the first "/", "?" or "#", so "dir/a:b" has no scheme, while
    // "host:80/x" parses with scheme "host" and path "80/x".
    if (colon == std::string_view::npos || colon == 0 || (firstDelimiter != std::string_view::npos && firstDelimiter < colon))
        return std::nullopt;
    const std::string_view scheme = text.substr(0, colon);
    if (std::isalpha(static_cast<unsigned char>(scheme.front())) == 0) return std::nullopt;
    for (char c : scheme) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    parts.scheme = std::string(scheme);
    std::string_view rest = text.substr(colon + 1);

    // The fragment goes first because a "?" after "#" belongs to it: "a:b#c?d" has fragment "c?d"
    // and no query.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        parts.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        // The last "@" ends the user information and the first ":" in it starts the password, so
        // "u:p:q@v@h" gives user "u", password "p:q@v" and host "h".
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            const std::string_view userInfo = authority.substr(0, at);
            authority = authority.substr(at + 1);
            const auto separator = userInfo.find(':');
            parts.user = std::string(userInfo.substr(0, separator));
            if (separator != std::string_view::npos) parts.password = std::string(userInfo.substr(separator + 1));
        }
        std::string_view host = authority;
        std::string_view port;
        // A bracketed host holds colons of its own, so its port is looked for only after the
        // bracket: "[::1]:80" gives host "[::1]", brackets kept, and port 80.
        if (authority.starts_with("[")) {
            const auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            host = authority.substr(0, close + 1);
            const std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') return std::nullopt;
                port = after.substr(1);
            }
        } else if (const auto portColon = authority.rfind(':'); portColon != std::string_view::npos) {
            host = authority.substr(0, portColon);
            port = authority.substr(portColon + 1);
        }
        if (host.find_first_of("[]") != std::string_view::npos && !host.starts_with("[")) return std::nullopt;
        parts.host = std::string(host);
        // An empty port, as in "host:", leaves the port absent. Five digits at most keep the sum
        // within an int before the range check.
        if (!port.empty()) {
            if (port.size() > 5) return std::nullopt;
            int value = 0;
            for (char c : port) {
                if (std::isdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
                value = value * 10 + (c - '0');
            }
            if (value > 65535) return std::nullopt;
            parts.port = value;
        }
    }
    parts.path = std::string(rest);
    return parts;
}

} // namespace ToolsGit
