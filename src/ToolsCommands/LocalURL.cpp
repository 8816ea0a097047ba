// Finding, normalising and judging the addresses local development servers announce.

#include "ToolsCommands/LocalURL.h"

#include "DesktopAgent/Support/AgentText.h"
#include "DesktopAgent/Support/Pattern.h"
#include "DesktopCore/HttpTransport.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace ToolsCommands::LocalURL {

namespace {

// Finds, normalises and judges local server addresses by combining one regular expression with
// libcurl's URL parser. The pattern is used only to find an address inside free output text; the
// other functions expect the whole text to be an address. Each function parses into its own
// ParsedURL, reads scheme and host in lower case, tests them and then rebuilds or reports the
// parts. No state is shared apart from the two compiled patterns, and failure at any step gives
// none or false.
constexpr std::array<std::string_view, 4> loopbackHosts = {"localhost", "127.0.0.1", "::1", "[::1]"};

const DesktopAgent::Pattern& localURLPattern()
{
    // \s of the platform's engine covers Unicode spaces too.
    static const auto pattern = DesktopAgent::fixedPattern(R"(\bhttps?:\/\/(?:localhost|127\.0\.0\.1|0\.0\.0\.0|\[::1?\])(?::\d{2,5})?)"
                                                           R"((?:\/[^\s\p{Z}\x{0B}\x{85}'"<>]*)?)",
                                                           {.caseInsensitive = true});
    return pattern;
}

// The wildcard hosts mean "listen on every interface" and are no address to open, so firstURL
// replaces them with localhost.
const DesktopAgent::Pattern& anyHostPattern()
{
    static const auto pattern = DesktopAgent::fixedPattern(R"(\/\/(?:0\.0\.0\.0|\[::\]))");
    return pattern;
}

std::string lowered(std::string text)
{
    // Taking each byte as unsigned char matters: std::tolower is undefined for negative values,
    // which a plain char can hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

using Part = DesktopCore::CurlURL::Part;

// One parsed address, read through libcurl's URL parser.
class ParsedURL {
public:
    explicit ParsedURL(std::string_view text)
    {
        const std::string copy(text);
        // The flag lets schemes that libcurl has no handler for parse as well. Callers that want
        // only web addresses therefore have to test the scheme themselves.
        parsed_ = url_.set(Part::url, copy, DesktopCore::CurlURL::Flag::nonSupportScheme);
    }

    explicit operator bool() const { return parsed_; }

    std::optional<std::string> get(Part part) const { return url_.get(part); }

    // An absent value is passed as a null pointer, which is how libcurl clears a part; firstURL
    // uses this to drop a default port.
    bool set(Part part, const std::optional<std::string>& value) { return url_.set(part, value ? value->c_str() : nullptr); }

    std::optional<std::string> scheme() const
    {
        auto value = get(Part::scheme);
        return value ? std::optional(lowered(*value)) : std::nullopt;
    }
    std::optional<std::string> host() const
    {
        auto value = get(Part::host);
        return value ? std::optional(lowered(*value)) : std::nullopt;
    }
    std::optional<int> writtenPort() const
    {
        const auto value = get(Part::port);
        if (!value) return std::nullopt;
        int number = 0;
        const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
        // The whole text has to be a number that fits an int, otherwise the port counts as not
        // written.
        if (error != std::errc() || end != value->data() + value->size()) return std::nullopt;
        return number;
    }

private:
    DesktopCore::CurlURL url_;
    bool parsed_ = false;
};

std::optional<int> defaultPort(std::string_view scheme)
{
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    return std::nullopt;
}

bool isWebScheme(const std::optional<std::string>& scheme)
{
    return scheme && (*scheme == "http" || *scheme == "https");
}

bool isLoopback(const std::optional<std::string>& host)
{
    // An exact match against lower-case names, so the host must be lowered first. IPv6 loopback is
    // listed with and without brackets to accept either spelling.
    return host && std::find(loopbackHosts.begin(), loopbackHosts.end(), *host) != loopbackHosts.end();
}

} // namespace

std::optional<std::string> firstURL(std::string_view text)
{
    re2::StringPiece input(text.data(), text.size());
    re2::StringPiece found;
    // Only the first match is considered; if it fails to parse below, the result is none and later
    // addresses are not tried.
    if (!localURLPattern().regex->Match(input, 0, input.size(), RE2::UNANCHORED, &found, 1)) return std::nullopt;
    std::string address(found.data(), found.size());

    while (!address.empty() && std::string_view(").,;:").find(address.back()) != std::string_view::npos)
        address.pop_back();
    RE2::GlobalReplace(&address, *anyHostPattern().regex, "//localhost");

    ParsedURL url(address);
    if (!url) return std::nullopt;
    const auto scheme = url.scheme();
    const auto host = url.host();
    if (!scheme || !host || host->empty()) return std::nullopt;
    if (!url.set(Part::scheme, scheme) || !url.set(Part::host, host)) return std::nullopt;
    if (const auto written = url.writtenPort(); written && written == defaultPort(*scheme))
        if (!url.set(Part::port, std::nullopt)) return std::nullopt;
    return url.get(Part::url);
}

std::optional<std::string> normalized(std::string_view text)
{
    ParsedURL url(DesktopAgent::trimSpacesAndTabs(text));
    if (!url) return std::nullopt;
    const auto scheme = url.scheme();
    const auto host = url.host();
    if (!isWebScheme(scheme) || !isLoopback(host)) return std::nullopt;
    if (url.get(Part::user) || url.get(Part::password)) return std::nullopt;
    if (!url.set(Part::scheme, scheme) || !url.set(Part::host, host)) return std::nullopt;
    return url.get(Part::url);
}

std::optional<std::string> origin(std::string_view address)
{
    ParsedURL url(address);
    if (!url) return std::nullopt;
    const auto scheme = url.scheme();
    auto host = url.host();
    if (!scheme || scheme->empty() || !host || host->empty()) return std::nullopt;
    // A bare IPv6 host needs brackets, or its colons would run into the port.
    if (host->find(':') != std::string::npos && !host->starts_with('[')) host = "[" + *host + "]";
    std::string result = *scheme + "://" + *host;
    if (const auto written = url.writtenPort(); written && written != defaultPort(*scheme))
        result += ":" + std::to_string(*written);
    return result;
}

std::optional<int> port(std::string_view address)
{
    ParsedURL url(address);
    if (!url) return std::nullopt;
    const auto scheme = url.scheme();
    if (!isWebScheme(scheme)) return std::nullopt;
    if (const auto written = url.writtenPort()) return written;
    return defaultPort(*scheme);
}

bool isLocal(std::optional<std::string_view> address)
{
    if (!address) return false;
    ParsedURL url(*address);
    return url && isWebScheme(url.scheme()) && isLoopback(url.host());
}

} // namespace ToolsCommands::LocalURL
