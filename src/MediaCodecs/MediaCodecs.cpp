// How the FFmpeg decoders' module is opened, once, on the first media read.

#include "MediaCodecs/MediaCodecs.h"

#include "ModuleLoader/ModuleLoader.h"

namespace MediaCodecs {

std::expected<const Codecs*, std::string> codecs()
{
    return ModuleLoader::entry<Codecs>("korvane-media-codecs.so", "korvaneMediaCodecs", KORVANE_MEDIA_CODECS_BUILD_FILE);
}

} // namespace MediaCodecs
