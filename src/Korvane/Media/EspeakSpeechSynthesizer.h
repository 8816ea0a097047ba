// Reading aloud with espeak-ng.

#pragma once

#include "Korvane/Audio/AudioPlayback.h"
#include "Korvane/Audio/SpeechSynthesizer.h"

namespace Korvane {

// Speech synthesis over libespeak-ng, played through an AudioPlayback: the text is synthesised on a
// worker thread and each piece of audio is played as soon as it is made, so speech starts at once;
// espeak-ng's word events (1-based code points with their sample) are reported when playback
// reaches them. espeak-ng is one engine per process: one text is synthesised at a time.
class EspeakSpeechSynthesizer final : public SpeechSynthesizer {
public:
    explicit EspeakSpeechSynthesizer(AudioPlaybackFactory playback);

    std::vector<SpeechVoice> voices() const override;
    std::unique_ptr<Utterance> speak(const std::string& text, const std::optional<std::string>& voice,
                                     Handlers handlers) override;

private:
    AudioPlaybackFactory playback_;
};

} // namespace Korvane
