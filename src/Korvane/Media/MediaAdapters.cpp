// The platform's media services: capture, playback, dictation and reading aloud.

#include "Korvane/Media/MediaAdapters.h"

#include "Korvane/Media/AudioEngines.h"
#include "Korvane/Media/SphinxSpeechRecognizer.h"

namespace Korvane {

namespace {

// espeak-ng behind a synthesiser that opens the audio engines' module when it is first asked, so that
// handing the services over at start opens nothing. Without the module it has no voices and speaks
// nothing, as when no audio output opens.
class DeferredSynthesizer final : public SpeechSynthesizer {
public:
    explicit DeferredSynthesizer(AudioPlaybackFactory playback) : playback_(std::move(playback)) {}

    std::vector<SpeechVoice> voices() const override
    {
        auto* engine = opened();
        return engine ? engine->voices() : std::vector<SpeechVoice>();
    }
    std::unique_ptr<Utterance> speak(const std::string& text, const std::optional<std::string>& voice,
                                     Handlers handlers) override
    {
        auto* engine = opened();
        return engine ? engine->speak(text, voice, std::move(handlers)) : nullptr;
    }

private:
    // Main thread, as the interface is.
    SpeechSynthesizer* opened() const
    {
        if (!tried_) {
            tried_ = true;
            if (const auto& engines = audioEngines()) engine_ = (*engines)->synthesizer(playback_);
        }
        return engine_.get();
    }

    AudioPlaybackFactory playback_;
    mutable bool tried_ = false;
    mutable std::unique_ptr<SpeechSynthesizer> engine_;
};

} // namespace

MediaServices platformMediaServices()
{
    // The factories open the audio engines' module on their first call; without it they make
    // nothing, which their users take as no device (the voice relay's socket: as one that fails).
    MediaServices services;
    services.capture = []() -> std::unique_ptr<AudioCapture> {
        const auto& engines = audioEngines();
        return engines ? (*engines)->capture() : nullptr;
    };
    services.playback = []() -> std::unique_ptr<AudioPlayback> {
        const auto& engines = audioEngines();
        return engines ? (*engines)->playback() : nullptr;
    };
    services.onDeviceRecognizer = std::make_shared<SphinxSpeechRecognizer>();
    services.synthesizer = std::make_shared<DeferredSynthesizer>(services.playback);
    services.rtcPeers = [](RtcPeer::Callbacks callbacks) -> std::unique_ptr<RtcPeer> {
        const auto& engines = audioEngines();
        return engines ? (*engines)->rtcPeer(std::move(callbacks)) : nullptr;
    };
    services.relaySockets = [](std::optional<std::filesystem::path> authorities) -> std::unique_ptr<RelaySocket> {
        const auto& engines = audioEngines();
        return engines ? (*engines)->relaySocket(std::move(authorities)) : nullptr;
    };
    return services;
}

} // namespace Korvane
