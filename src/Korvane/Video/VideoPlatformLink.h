// The video platform's hosts and the video identifier read from one of its links.

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// The video platform's hosts; settings, with the public platform's as defaults.
struct VideoPlatformHosts {
    std::string shortLinkHost = "youtu.be";
    std::string mainHost = "youtube.com";
};

// The eleven-character video identifier of a short, watch, embed, shorts or live link.
std::optional<std::string> youTubeVideoID(std::string_view link, const VideoPlatformHosts& hosts = {});

} // namespace Korvane
