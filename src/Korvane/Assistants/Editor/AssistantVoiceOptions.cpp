// The fixed choices of a voice assistant: its models, languages and voices.

#include "Korvane/Assistants/Editor/AssistantVoiceOptions.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cctype>

namespace Korvane::AssistantVoiceOptions {

// Supplies the fixed choice lists of a voice assistant and turns their stored values into readable
// labels. Each list is a function-local static, built on the first call and returned by const
// reference, so callers share one unchanging copy whose order is the order of the entries below.
// The two label functions work on the values passed in and keep no state.
const std::vector<Choice>& voiceModels()
{
    static const std::vector<Choice> models{{"gpt-live-1", "GPT Live"}, {"gpt-realtime-2.1", "GPT Realtime"}, {"gemini-live", "Google Gemini Live"}};
    return models;
}

const std::vector<std::string>& languages()
{
    static const std::vector<std::string> codes{"nl", "en", "de", "es", "fr", "ar", "bg", "cs", "da", "et", "fi", "hi", "hr", "hu", "it",
                                                "ja", "ko", "lt", "lv", "no", "pl", "pt", "ro", "ru", "sk", "sl", "sv", "tr", "zh"};
    return codes;
}

const std::vector<std::string>& geminiVoices()
{
    static const std::vector<std::string> names{"Puck",      "Charon",   "Kore",        "Fenrir",   "Aoede",       "Leda",          "Orus",
                                                "Enceladus", "Iapetus",  "Zephyr",      "Autonoe",  "Algieba",     "Despina",       "Umbriel",
                                                "Algenib",   "Rasalgethi", "Erinome",   "Achernar", "Alnilam",     "Laomedeia",     "Gacrux",
                                                "Pulcherrima", "Schedar", "Zubenelgenubi", "Vindemiatrix", "Achird", "Sadaltager", "Sulafat"};
    return names;
}

const std::vector<std::string>& geminiLanguages()
{
    // Unlike the two-letter codes in languages(), these carry a region, so a value from one list
    // doesn't match an entry in the other.
    static const std::vector<std::string> codes{"nl-NL", "en-US", "en-GB", "en-IN", "de-DE", "fr-FR", "es-ES", "es-US",
                                                "it-IT", "pt-BR", "pl-PL", "tr-TR", "ru-RU", "ar-XA", "hi-IN", "ja-JP",
                                                "ko-KR", "cmn-CN", "id-ID", "th-TH", "vi-VN", "bn-IN", "mr-IN", "ta-IN"};
    return codes;
}

const std::vector<std::string>& voices()
{
    static const std::vector<std::string> names{"", "alloy", "echo", "fable", "cedar", "marin"};
    return names;
}

std::string voiceLabel(std::string_view voice)
{
    std::string out(voice);
    // The check matters because front() on an empty string is undefined; an empty voice therefore
    // comes back empty. The cast to unsigned char keeps toupper defined for bytes above 127. Only
    // the first byte changes, so "marin" becomes "Marin".
    if (!out.empty()) out.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(out.front())));
    return out;
}

std::string languageName(std::string_view code, std::string_view interfaceLanguage)
{
    // A string_view need not end in a null character, and ICU reads a C string, hence the
    // temporary copies.
    const icu::Locale language(std::string(code).c_str());
    const icu::Locale shownIn(std::string(interfaceLanguage).c_str());
    icu::UnicodeString name;
    // The whole name, region included: "en-US" and "en-GB" are two choices and must read as two.
    language.getDisplayName(shownIn, name);
    std::string out;
    // toUTF8String appends to its argument, so out has to start empty.
    name.toUTF8String(out);
    // ICU echoes the code when it knows no name for it.
    return out.empty() ? std::string(code) : out;
}

} // namespace Korvane::AssistantVoiceOptions
