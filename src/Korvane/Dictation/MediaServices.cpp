/*
 * Holds one MediaServices for the whole process; setting it assigns in place, so references handed
 * out earlier see the change.
 */
#include "Korvane/Dictation/MediaServices.h"

#include "Korvane/ReadAloud/SpeechSynthesizer.h"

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
