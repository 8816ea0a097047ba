// The installed offline speech models and the choice of one for a locale.

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace OfflineSpeech {

// One installed pocketsphinx model: the folder "<root>/en-us" holds the acoustic model "en-us/",
// the language model "en-us.lm.bin" and the dictionary "cmudict-en-us.dict".
struct SpeechModel {
    std::string locale; // "en-US"
    std::filesystem::path acousticModel;
    std::filesystem::path languageModel;
    std::filesystem::path dictionary;

    // Whether every file the decoder opens is there (the acoustic model's "mdef" stands for its folder).
    bool complete() const;
    friend bool operator==(const SpeechModel&, const SpeechModel&) = default;
};

// Where Debian's pocketsphinx-* model packages install.
std::filesystem::path defaultModelRoot();

// The models under root whose folder name is a language tag ("en-us"), in name order; a folder
// without its language model or dictionary is left out, one with a partial acoustic model is kept
// (`complete` says so).
std::vector<SpeechModel> installedModels(const std::filesystem::path& root = defaultModelRoot());

// The model for a locale: the same tag ignoring case and "-"/"_", else the first of the same language.
std::optional<SpeechModel> modelFor(std::string_view locale, const std::vector<SpeechModel>& models);

} // namespace OfflineSpeech
