// Survey schemas and the localised fields of content records: checks, texts and translations.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// Localised fields of content records: a plain text, or a map from language code to text in
// which "nl" holds the source and "default" repeats it.

// The source text: the text itself, else "nl", else "default", else the first text entry.
std::string localizedFieldDefaultText(const DesktopCore::AnyValue* field);
// The entry for the language when it is text, else the source text.
std::string localizedFieldText(const DesktopCore::AnyValue* field, std::string_view language);
// A map keeps its translations and gets the text as "nl" and "default"; anything else becomes the text.
DesktopCore::AnyValue setLocalizedFieldText(const DesktopCore::AnyValue* field, std::string_view text);

// Survey schemas ({"pages": [{"elements": [questions]}]}), also used for quizzes and the
// processing form of videos.

// Checks what the survey author may save: page, question and choice counts, unique names,
// titles, and choice values that are unique, non-blank texts or finite numbers.
bool isValidSurveySchema(const DesktopCore::AnyValue::Map& schema);

// Takes the translations of a machine-translated copy into the base schema. None when the copy
// does not have the base's shape (pages, names, choice values) or carries a bad translation.
std::optional<DesktopCore::AnyValue::Map> mergedSurveyTranslation(const DesktopCore::AnyValue::Map& base,
                                                                  const DesktopCore::AnyValue::Map& translated);
// The recursive step, for the value under `key` at `depth` (deeper than 12 fails).
std::optional<DesktopCore::AnyValue> mergeTranslatedValue(const DesktopCore::AnyValue& base,
                                                          const DesktopCore::AnyValue& translated, std::string_view key,
                                                          int depth);

// A choice is a plain value or a map with "value" and a localised "text".
DesktopCore::AnyValue choiceValue(const DesktopCore::AnyValue& choice);
std::string choiceText(const DesktopCore::AnyValue& choice, std::string_view language);

// Both present and written to the same JSON text with sorted keys. Values that have no JSON form
// (bytes, timestamps, references, NaN) equal nothing.
bool jsonValuesEqual(const DesktopCore::AnyValue* a, const DesktopCore::AnyValue* b);

// Question type → localisation key of its name; built once, on first use.
const std::map<std::string_view, std::string_view>& surveyTypeLabelKeys();

} // namespace Korvane
