// How a video identifier is read from a short, watch, embed, shorts or live link of the video platform.

#include "Korvane/Video/VideoPlatformLink.h"

#include "DesktopCore/PercentEncoding.h"
#include "Korvane/Backend/WebAddress.h"
#include "Korvane/Video/VideoTextPieces.h"

#include <algorithm>

namespace Korvane {

using Detail::split;

namespace {

// Narrows a link down step by step, and a failed step ends with no identifier. The scheme,
// credentials and port are checked first, then the host and the shape of the path decide where the
// identifier sits, and the character check has the last word. Hosts are lowered on both sides
// before comparison, so the case used in a link or in the settings does not matter.
std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isVideoIdentifier(std::string_view candidate)
{
    return candidate.size() == 11 && std::all_of(candidate.begin(), candidate.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-';
           });
}

} // namespace

std::optional<std::string> youTubeVideoID(std::string_view link, const VideoPlatformHosts& hosts)
{
    const auto address = WebAddress::parse(link);
    if (!address || address->scheme != "https" || address->user || address->password) return std::nullopt;
    // An explicit port 443 counts the same as no port.
    if (address->port && *address->port != 443) return std::nullopt;

    const std::string host = asciiLower(address->host);
    // Empty pieces are dropped, so "/embed/ID/" still gives two pieces.
    const auto pieces = split(address->path, '/', false);
    std::string candidate;
    if (host == asciiLower(hosts.shortLinkHost) && pieces.size() == 1) {
        candidate = DesktopCore::percentDecodeKeepingMalformed(pieces[0]);
    } else {
        const std::string main = asciiLower(hosts.mainHost);
        // Whole names are compared, not endings, so with the default hosts "notyoutube.com" is
        // refused.
        if (host != main && host != "www." + main && host != "m." + main) return std::nullopt;
        if (pieces.size() == 1 && pieces[0] == "watch") {
            if (!address->queryItems) return std::nullopt;
            const auto& items = *address->queryItems;
            const auto item = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.first == "v"; });
            if (item == items.end() || !item->second) return std::nullopt;
            candidate = *item->second;
        } else if (pieces.size() == 2 && (pieces[0] == "embed" || pieces[0] == "shorts" || pieces[0] == "live")) {
            candidate = DesktopCore::percentDecodeKeepingMalformed(pieces[1]);
        } else {
            return std::nullopt;
        }
    }
    // The check follows the decoding: "abcdefghij%2D" becomes the eleven characters "abcdefghij-"
    // and passes.
    if (!isVideoIdentifier(candidate)) return std::nullopt;
    return candidate;
}

} // namespace Korvane
