// How the FFmpeg decoders' module is opened, once, on the first media read.

#include "MediaCodecs/MediaCodecs.h"

#include "ModuleLoader/ModuleLoader.h"

#include <mutex>

namespace MediaCodecs {

std::expected<const Codecs*, std::string> codecs()
{
    static std::once_flag once;
    static std::expected<const Codecs*, std::string> opened = std::unexpected(std::string());
    std::call_once(once, [] {
        auto entry = ModuleLoader::open("korvane-media-codecs.so", "korvaneMediaCodecs", KORVANE_MEDIA_CODECS_BUILD_FILE);
        if (entry) opened = static_cast<const Codecs*>(*entry);
        else opened = std::unexpected(std::move(entry.error()));
    });
    return opened;
}

} // namespace MediaCodecs
