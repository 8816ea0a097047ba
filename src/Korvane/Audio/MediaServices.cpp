// The platform's media adapters, handed over once at start.

#include "Korvane/Audio/MediaServices.h"

#include "Korvane/Audio/SpeechSynthesizer.h"

namespace Korvane {
namespace {

MediaServices& installed()
{
    static MediaServices services;
    return services;
}

} // namespace

void setMediaServices(MediaServices services) { installed() = std::move(services); }

const MediaServices& mediaServices() { return installed(); }

} // namespace Korvane
