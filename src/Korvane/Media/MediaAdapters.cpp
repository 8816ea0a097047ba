// The platform's media services: capture, playback, dictation and reading aloud.

#include "Korvane/Media/MediaAdapters.h"

#include "Korvane/Media/EspeakSpeechSynthesizer.h"
#include "Korvane/Media/GstAudioCapture.h"
#include "Korvane/Media/GstAudioPlayback.h"
#include "Korvane/Media/GstRtcPeer.h"
#include "Korvane/Media/QtRelaySocket.h"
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
    services.relaySockets = [](std::optional<std::filesystem::path> authorities) {
        return std::make_unique<QtRelaySocket>(std::move(authorities));
    };
    return services;
}

} // namespace Korvane
