// The platform's media adapters, handed over once at start.

#pragma once

#include "Korvane/Audio/AudioCapture.h"
#include "Korvane/Audio/AudioPlayback.h"
#include "Korvane/Audio/RelaySocket.h"
#include "Korvane/Audio/RtcPeer.h"
#include "Korvane/Audio/SpeechRecognizer.h"

#include <filesystem>
#include <optional>

#include <memory>

namespace Korvane {

class SpeechSynthesizer;

// The platform's media adapters, which the program makes from KorvaneMedia and hands over once at
// start (tests hand in their own). Any left empty is absent: its feature says it is unavailable.
struct MediaServices {
    AudioCaptureFactory capture;
    AudioPlaybackFactory playback;
    std::shared_ptr<SpeechRecognizer> onDeviceRecognizer;
    std::shared_ptr<SpeechSynthesizer> synthesizer;
    // WebRTC peers of live voice calls.
    RtcPeerFactory rtcPeers;
    // WebSockets to the Gemini voice relay, trusting these authorities (none: the system's).
    std::function<std::unique_ptr<RelaySocket>(std::optional<std::filesystem::path>)> relaySockets;
};

// Main thread.
void setMediaServices(MediaServices services);
const MediaServices& mediaServices();

} // namespace Korvane
