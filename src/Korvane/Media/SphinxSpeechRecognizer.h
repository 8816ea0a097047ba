// On-device dictation over pocketsphinx.

#pragma once

#include "Korvane/Audio/SpeechRecognizer.h"

#include "OfflineSpeech/SpeechModels.h"

#include <filesystem>

namespace Korvane {

// The on-device engine over pocketsphinx: the models installed under the root, and one decoder on
// a worker thread per session, fed through a SampleQueue.
class SphinxSpeechRecognizer final : public SpeechRecognizer {
public:
    explicit SphinxSpeechRecognizer(std::filesystem::path modelRoot = OfflineSpeech::defaultModelRoot());

    std::vector<std::string> supportedLocales() const override;
    int sampleRate() const override;
    bool assetsInstalled(std::string_view locale) const override;
    std::expected<std::shared_ptr<Session>, std::string> start(std::string_view locale, Handlers handlers) override;

private:
    std::filesystem::path modelRoot_;
};

} // namespace Korvane
