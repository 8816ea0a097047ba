#include "Korvane/Media/MediaAdapters.h"

#include "Korvane/Media/EspeakSpeechSynthesizer.h"
#include "Korvane/Media/GstAudioCapture.h"
#include "Korvane/Media/GstAudioPlayback.h"
#include "Korvane/Media/GstRtcPeer.h"
#include "Korvane/Media/SphinxSpeechRecognizer.h"

namespace Korvane {

MediaServices platformMediaServices()
{
    MediaServices services;
    services.capture = [] { return std::make_unique<GstAudioCapture>(); };
    services.playback = [] { return std::make_unique<GstAudioPlayback>(); };
    services.onDeviceRecognizer = std::make_shared<SphinxSpeechRecognizer>();
    services.synthesizer = std::make_shared<EspeakSpeechSynthesizer>(services.playback);
    services.rtcPeers = GstRtcPeer::factory();
    return services;
}

} // namespace Korvane
