// The speech engine and locale chosen for dictation, and how recognised pieces join the text.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// The speech engine chosen for dictation, with the locale it runs in ("nl-NL").
struct DictationEngine {
    enum class Kind { speechTranscriber, dictationTranscriber, legacy };
    Kind kind = Kind::legacy;
    std::string locale;

    // "speechTranscriber", "dictationTranscriber" or "legacy", for the log line.
    std::string_view name() const;

    friend bool operator==(const DictationEngine&, const DictationEngine&) = default;
};

// The running text of the analyser engines: confirmed text and the tentative words after it.
struct AnalyzerTranscript {
    std::string finished;
    std::string volatileText;

    // A confirmed result joins the finished text (joinedDictationText) and ends the tentative words.
    void confirm(std::string_view text);
    // A tentative result replaces the tentative words.
    void revise(std::string_view text) { volatileText = std::string(text); }

    friend bool operator==(const AnalyzerTranscript&, const AnalyzerTranscript&) = default;
};

struct LanguageTagParts {
    std::string language;              // lower case
    std::optional<std::string> region; // upper case, two letters
    friend bool operator==(const LanguageTagParts&, const LanguageTagParts&) = default;
};

struct SpeechLocaleCandidates {
    std::string language;
    std::vector<std::string> regions; // in order of preference
    friend bool operator==(const SpeechLocaleCandidates&, const SpeechLocaleCandidates&) = default;
};

// Pieces split at "-" and "_"; the region is the last two-letter piece after the first.
LanguageTagParts languageTagParts(std::string_view tag);
// The table's language and regions for the tag's language, with the tag's own region first.
SpeechLocaleCandidates speechLocaleCandidates(std::string_view tag);
// "nl" → "nl-NL", "NL_be" → "nl-BE", "no" → "nb-NO", "sr" → "sr".
std::string normalizedLanguageTag(std::string_view tag);
// The supported identifier, as given, that fits the tag's language and best region; else the
// first of that language; else none.
std::optional<std::string> bestSupportedLocale(std::string_view tag, const std::vector<std::string>& supported);

// The engine for dictation in the tag's language: the newest analyser when it is available and
// supports the language, else the dictation analyser when it does, else the older recogniser with
// normalizedLanguageTag. Each list is none when that engine is not available at all.
DictationEngine chosenDictationEngine(std::string_view tag,
                                      const std::optional<std::vector<std::string>>& speechTranscriberLocales,
                                      const std::optional<std::vector<std::string>>& dictationTranscriberLocales);

// Whether any scalar of the text is Chinese, Japanese or a full-width form (Hangul is not).
bool containsCJK(std::string_view text);

// Joins a recognised piece onto the text so far, with a space unless white space, CJK script or
// closing punctuation makes one wrong.
std::string joinedDictationText(std::string_view text, std::string_view piece);

} // namespace Korvane
