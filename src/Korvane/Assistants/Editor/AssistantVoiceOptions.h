// The fixed choices of a voice assistant: its models, languages and voices.

#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane::AssistantVoiceOptions {

// The fixed choices of a voice assistant, in the order the editor offers them.
struct Choice {
    std::string value;
    std::string shown;
};
// Live voice models with their fixed names.
const std::vector<Choice>& voiceModels();
// Two-letter codes of the conversation languages.
const std::vector<std::string>& languages();
const std::vector<std::string>& geminiVoices();
// Locale codes of the Gemini model's voice language.
const std::vector<std::string>& geminiLanguages();
// The other models' voices; the empty value is the model's own default voice.
const std::vector<std::string>& voices();
// "cedar" shown as "Cedar".
std::string voiceLabel(std::string_view voice);
// The language's name in the interface language; the code itself when the locale data has none.
std::string languageName(std::string_view code, std::string_view interfaceLanguage);
// Gemini's live model takes its own voice and language pickers instead of the voice picker.
inline bool usesGeminiVoices(std::string_view voiceModel) { return voiceModel == "gemini-live"; }

} // namespace Korvane::AssistantVoiceOptions
