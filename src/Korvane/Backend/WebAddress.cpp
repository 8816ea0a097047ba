// The parts of an absolute address, for the checks of links that records carry.

#include "Korvane/Backend/WebAddress.h"

#include "DesktopCore/PercentEncoding.h"

#include <cctype>

namespace Korvane {

namespace {

// The cast matters because the cctype functions are undefined for negative char values. Digits and
// "+", "-", "." count only after the first character.
bool isSchemeCharacter(char c, bool first)
{
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) return true;
    return !first && (std::isdigit(u) || c == '+' || c == '-' || c == '.');
}

} // namespace

// Cuts the text from the outside in: scheme, fragment, query, authority, and what remains is the
// path. Delimiters are found before any percent decoding, so an escaped "&" or "@" never splits a
// part.
std::optional<WebAddress> WebAddress::parse(std::string_view text)
{
    // Bytes of 0x80 and above pass, so non-ASCII UTF-8 text is accepted here.
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) return std::nullopt;
    }
    // The first colon ends the scheme whatever follows it: "localhost:8080" parses with scheme
    // "localhost", path "8080" and no host.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i)
        if (!isSchemeCharacter(text[i], i == 0)) return std::nullopt;

    WebAddress address;
    address.scheme = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);

    // The fragment is dropped before the query is sought, so a "?" after "#" does not start a
    // query.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    std::optional<std::string_view> query;
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }

    if (rest.starts_with("//")) {
        address.hasAuthority = true;
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        // The last "@" ends the user information, while the first ":" inside it starts the
        // password: "a@b:c:d@host" gives user "a@b", password "c:d" and host "host". An empty user
        // before "@" is still set, so isPlainHTTPS() refuses it.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            const std::string_view userInfo = authority.substr(0, at);
            authority.remove_prefix(at + 1);
            const auto split = userInfo.find(':');
            address.user = DesktopCore::percentDecodeKeepingMalformed(userInfo.substr(0, split));
            if (split != std::string_view::npos)
                address.password = DesktopCore::percentDecodeKeepingMalformed(userInfo.substr(split + 1));
        }
        std::string_view hostPart = authority;
        std::string_view portPart;
        bool hasPort = false;
        // Colons inside brackets belong to an IPv6 address, so a port is sought only after the
        // "]". The host keeps its brackets.
        if (authority.starts_with('[')) {
            const auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            hostPart = authority.substr(0, close + 1);
            const std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') return std::nullopt;
                hasPort = true;
                portPart = after.substr(1);
            }
        } else if (const auto portColon = authority.rfind(':'); portColon != std::string_view::npos) {
            hostPart = authority.substr(0, portColon);
            hasPort = true;
            portPart = authority.substr(portColon + 1);
        }
        // A colon with no digits after it is accepted and leaves the port unset. At most five
        // digits are read, which keeps the sum within int: "00080" gives 80, while "65536" and
        // "000080" are refused.
        if (hasPort && !portPart.empty()) {
            if (portPart.size() > 5) return std::nullopt;
            int port = 0;
            for (char c : portPart) {
                if (c < '0' || c > '9') return std::nullopt;
                port = port * 10 + (c - '0');
            }
            if (port > 65535) return std::nullopt;
            address.port = port;
        }
        address.host = std::string(hostPart);
    }
    address.path = std::string(rest);

    if (query) {
        std::vector<std::pair<std::string, std::optional<std::string>>> items;
        std::string_view remaining = *query;
        // Each round takes the text up to the next "&", and the last round has none. "a=1&b&c="
        // gives a with "1", b with no value and c with an empty value. An empty query still gives
        // one item with an empty name.
        while (true) {
            const auto amp = remaining.find('&');
            const std::string_view item = remaining.substr(0, amp);
            const auto equals = item.find('=');
            if (equals == std::string_view::npos)
                items.emplace_back(DesktopCore::percentDecodeKeepingMalformed(item), std::nullopt);
            else
                items.emplace_back(DesktopCore::percentDecodeKeepingMalformed(item.substr(0, equals)),
                                   DesktopCore::percentDecodeKeepingMalformed(item.substr(equals + 1)));
            if (amp == std::string_view::npos) break;
            remaining.remove_prefix(amp + 1);
        }
        address.queryItems = std::move(items);
    }
    return address;
}

// The scheme is compared as written, so "HTTPS" in capitals does not pass. The port is not looked
// at.
bool WebAddress::isPlainHTTPS() const
{
    return scheme == "https" && !host.empty() && !user && !password;
}

// An exact comparison, case included. The IPv6 address is listed with and without brackets because
// parse() keeps them.
bool WebAddress::isLoopbackHost(std::string_view host)
{
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

// For "http" the host must equal storageHost and that host must be a loopback name; either
// condition alone is not enough. Ports are not compared.
bool WebAddress::isStorageScheme(std::string_view storageHost) const
{
    if (isPlainHTTPS()) return true;
    return scheme == "http" && !user && !password && !host.empty() && host == storageHost && isLoopbackHost(storageHost);
}

} // namespace Korvane
