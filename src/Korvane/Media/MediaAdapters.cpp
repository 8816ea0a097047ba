#include "Korvane/Media/MediaAdapters.h"

#include "Korvane/Media/GstAudioCapture.h"
#include "Korvane/Media/SphinxSpeechRecognizer.h"

namespace Korvane {

MediaServices platformMediaServices()
{
    MediaServices services;
    services.capture = [] { return std::make_unique<GstAudioCapture>(); };
    services.onDeviceRecognizer = std::make_shared<SphinxSpeechRecognizer>();
    return services;
}

} // namespace Korvane
