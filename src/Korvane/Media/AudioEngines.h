// The interface to the GStreamer and espeak-ng adapters, which live in a module opened on first use.

#pragma once

#include "Korvane/Audio/AudioCapture.h"
#include "Korvane/Audio/AudioPlayback.h"
#include "Korvane/Audio/RelaySocket.h"
#include "Korvane/Audio/RtcPeer.h"
#include "Korvane/Audio/SpeechSynthesizer.h"

#include "DesktopCore/Log.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// GStreamer with WebRTC, and espeak-ng with its audio output, are some twenty shared libraries that
// cost every start a few milliseconds and megabytes for screens that neither listen nor speak. They
// stay in the module below, which the first capture, playback, spoken reply or live voice call opens;
// nothing else of the program links them. Qt WebSockets, for the Gemini voice's socket, is there too:
// that conversation opens the module for its microphone and speakers anyway.
class AudioEngines {
public:
    // The program's log, which the module's records go to (the module links no log of its own).
    struct Log {
        DesktopCore::LogLevel (*minimumLevel)() = nullptr;
        void (*write)(DesktopCore::LogLevel, std::string_view subsystem, std::string_view category,
                      std::string_view message) = nullptr;
    };

    virtual ~AudioEngines() = default;
    // Once, before anything else of the module runs.
    virtual void useLog(Log log) const = 0;
    // GstAudioCapture, GstAudioPlayback, EspeakSpeechSynthesizer, GstRtcPeer (its default options) and
    // QtRelaySocket.
    virtual std::unique_ptr<AudioCapture> capture() const = 0;
    virtual std::unique_ptr<AudioPlayback> playback() const = 0;
    virtual std::unique_ptr<SpeechSynthesizer> synthesizer(AudioPlaybackFactory playback) const = 0;
    virtual std::unique_ptr<RtcPeer> rtcPeer(RtcPeer::Callbacks callbacks) const = 0;
    virtual std::unique_ptr<RelaySocket> relaySocket(std::optional<std::filesystem::path> authorities) const = 0;
};

// The module's adapters, opened once (thread-safe) and kept for the process's life; the error says
// where the module was looked for and why it could not be opened.
std::expected<const AudioEngines*, std::string> audioEngines();

} // namespace Korvane
