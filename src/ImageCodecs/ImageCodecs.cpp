// How the image codecs' module is opened, once, on the first picture read or written.

#include "ImageCodecs/ImageCodecs.h"

#include "ModuleLoader/ModuleLoader.h"

namespace ImageCodecs {

std::expected<const Codecs*, std::string> codecs()
{
    return ModuleLoader::entry<Codecs>("korvane-image-codecs.so", "korvaneImageCodecs", KORVANE_IMAGE_CODECS_BUILD_FILE);
}

} // namespace ImageCodecs
