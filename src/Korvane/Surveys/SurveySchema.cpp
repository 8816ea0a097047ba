// The checks, localised texts and translation merging of survey schemas.

#include "Korvane/Surveys/SurveySchema.h"

#include "Korvane/Backend/RecordFields.h"

#include "DesktopCore/JSONValue.h"
#include "DesktopCore/TextMeasures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <set>
#include <vector>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// A merge skips entries in other languages instead of failing on them. "default" and "nl" are
// listed so that their values are checked, though they are never taken over.
constexpr std::array<std::string_view, 21> translationLanguages{"default", "nl", "en", "de", "fr", "es", "it",
                                                                "pt",      "pl", "ro", "tr", "uk", "ru", "ar",
                                                                "zh",      "hi", "ja", "sv", "da", "no", "fa"};
// Under these keys mergeTranslatedValue treats the value as a localised text, whether the base
// holds a plain text or a map.
constexpr std::array<std::string_view, 10> translatableKeys{
    "title",       "description", "titel",      "beschrijving",       "text",
    "placeholder", "labelTrue",   "labelFalse", "minRateDescription", "maxRateDescription"};
// The keys a merge descends into. A member that is in neither this list nor translatableKeys keeps
// its base value, whatever the translation says.
constexpr std::array<std::string_view, 4> structuralKeys{"pages", "elements", "choices", "templateElements"};
constexpr std::array<std::string_view, 7> questionTypes{"text",    "radiogroup", "checkbox", "dropdown",
                                                        "boolean", "rating",     "comment"};
// Questions of these types must have a list of choices; for the other types the check ignores
// "choices".
constexpr std::array<std::string_view, 3> choiceTypes{"radiogroup", "checkbox", "dropdown"};
// On a JavaScript object these names reach built-in properties instead of plain entries, so a
// question may not be called by them.
constexpr std::array<std::string_view, 3> reservedNames{"__proto__", "constructor", "prototype"};
constexpr std::string_view typedChoiceMarker = "__native_typed_choice__:";

// The limits are inclusive. Elements are counted over all pages together, choices per question,
// name length in visible characters and translations in bytes.
constexpr std::size_t maximumPages = 100;
constexpr std::size_t maximumElements = 200;
constexpr std::size_t maximumChoices = 200;
constexpr std::size_t maximumNameLength = 200;
constexpr std::size_t maximumTranslationBytes = 100'000;
constexpr int maximumMergeDepth = 12;

template <std::size_t N> bool isOneOf(const std::array<std::string_view, N>& list, std::string_view value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Whether a value can be written as JSON at all; dates, bytes and references cannot.
bool isWritable(const AnyValue& value)
{
    switch (value.kind()) {
    case AnyValue::Kind::Bytes:
    case AnyValue::Kind::Timestamp:
    case AnyValue::Kind::Reference:
        return false;
    case AnyValue::Kind::Double:
        // JSON has no way to write NaN or infinity.
        return std::isfinite(*value.doubleValue());
    case AnyValue::Kind::Array:
        // One unwritable value at any depth makes the whole list or map unwritable.
        return std::all_of(value.arrayValue()->begin(), value.arrayValue()->end(), isWritable);
    case AnyValue::Kind::Map:
        return std::all_of(value.mapValue()->begin(), value.mapValue()->end(),
                           [](const auto& member) { return isWritable(member.second); });
    default:
        return true;
    }
}

// Appends the JSON form with sorted keys; integers keep all their digits (a double would make
// 2^53 + 1 equal to 2^53).
void appendJSON(const AnyValue& value, std::string& out)
{
    // Expects a value that passed isWritable, which jsonText sees to. Lists and maps are written
    // here rather than handed on whole, so that integers nested in them keep their digits too.
    switch (value.kind()) {
    case AnyValue::Kind::Integer:
        out += std::to_string(*value.intValue());
        return;
    case AnyValue::Kind::Array: {
        out += '[';
        bool first = true;
        for (const AnyValue& element : *value.arrayValue()) {
            if (!first) out += ',';
            first = false;
            appendJSON(element, out);
        }
        out += ']';
        return;
    }
    case AnyValue::Kind::Map: {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : *value.mapValue()) { // std::map: keys in sorted order
            if (!first) out += ',';
            first = false;
            // Keys go through JSONValue for their quotes and escapes; a quote inside a key would
            // otherwise break the text and blur the comparison.
            out += DesktopCore::JSONValue(key).jsonString();
            out += ':';
            appendJSON(member, out);
        }
        out += '}';
        return;
    }
    default:
        out += DesktopCore::JSONValue::fromAny(value).jsonString();
        return;
    }
}

std::optional<std::string> jsonText(const AnyValue& value)
{
    // Checked before anything is written, so a caller gets the full text or none.
    if (!isWritable(value)) return std::nullopt;
    std::string text;
    appendJSON(value, text);
    return text;
}

// Tests whether a Boolean or integer is present, not its value, so false and 0 both count as
// numbers.
bool isFiniteNumber(const AnyValue& value)
{
    // Booleans travel as numbers in the authoring tools' stored form.
    if (value.boolValue() || value.intValue()) return true;
    const auto number = value.doubleValue();
    return number && std::isfinite(*number);
}

// localizedFieldDefaultText without the copy, for the checks that run on every edit.
const std::string* defaultTextOf(const AnyValue* field)
{
    if (!field) return nullptr;
    if (const std::string* text = field->stringValue()) return text;
    const AnyValue::Map* map = field->mapValue();
    if (!map) return nullptr;
    // The same order as in localizedFieldDefaultText, and the two must stay in step, or the check
    // would judge another text than the one shown. An entry that is text ends the search even when
    // blank: a blank "nl" beside a filled "en" counts as no visible text.
    for (std::string_view key : {"nl", "default"}) {
        const auto it = map->find(key);
        if (it != map->end() && it->second.stringValue()) return it->second.stringValue();
    }
    // Map order decides what comes first: with only "fr" and "de" present, the "de" text is taken.
    for (const auto& [key, value] : *map)
        if (const std::string* text = value.stringValue()) return text;
    return nullptr;
}

// Whether trimming white space leaves anything. Nearly every text starts with a visible ASCII
// character, which settles it without the Unicode tables.
bool isBlank(std::string_view text)
{
    if (!text.empty()) {
        // Without the cast, bytes of non-ASCII text could be negative and pass the test below as
        // plain ASCII.
        const auto first = static_cast<unsigned char>(text.front());
        if (first < 0x80 && first != ' ' && (first < '\t' || first > '\r')) return false;
    }
    return trimmedText(text).empty();
}

bool hasVisibleText(const AnyValue* field)
{
    const std::string* text = defaultTextOf(field);
    return text && !isBlank(*text);
}

// A choice may lack a text, as its value is then shown, but a text that is present must be
// visible. The value must be a non-blank text without the marker in front, or a finite number;
// null, lists and maps fail.
bool isValidChoice(const AnyValue* text, const AnyValue& value)
{
    if (text && !hasVisibleText(text)) return false;
    if (const std::string* plain = value.stringValue())
        return !isBlank(*plain) && !plain->starts_with(typedChoiceMarker);
    return isFiniteNumber(value);
}

// The texts of one question's choices, to find a repeat: open addressing in a table kept between
// questions. Sorting every question's texts cost more than all the other checks of a large quiz.
class TextSet {
public:
    // The size is a power of two and at least twice the expected count: 5 choices give 16 slots,
    // 200 give 512. The table thus stays at most half full, and the search in insert always meets
    // a free slot. Inserting more than was announced breaks that promise.
    void reset(std::size_t expected)
    {
        std::size_t size = 16;
        while (size < expected * 2) size *= 2;
        slots_.assign(size, nullptr);
    }
    // False when the text is held already.
    bool insert(const std::string& text)
    {
        // Masking replaces a remainder only because the size is a power of two. reset must have
        // run first, since an empty table has no slot to look at.
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = std::hash<std::string_view>{}(text) & mask;; slot = (slot + 1) & mask) {
            if (!slots_[slot]) {
                // Keeps the address, not a copy, so the text must stay where it is until the next
                // reset.
                slots_[slot] = &text;
                return true;
            }
            // Different texts can land on the same slot, so the full text decides and the search
            // moves on when it differs.
            if (*slots_[slot] == text) return false;
        }
    }

private:
    std::vector<const std::string*> slots_;
};

// The text a choice shows for its bare value.
std::string plainValueText(const AnyValue& value)
{
    if (const std::string* plain = value.stringValue()) return *plain;
    // A Boolean is a number to the authoring tools: its plain form is "1" or "0".
    if (const auto flag = value.boolValue()) return *flag ? "1" : "0";
    return value.describe();
}

} // namespace

// Returns a copy, empty when the field is missing or holds no text at all; choiceText relies on
// that to fall back to the value.
std::string localizedFieldDefaultText(const AnyValue* field)
{
    if (!field) return {};
    if (const std::string* text = field->stringValue()) return *text;
    const AnyValue::Map* map = field->mapValue();
    if (!map) return {};
    for (std::string_view key : {"nl", "default"}) {
        const auto it = map->find(key);
        if (it != map->end() && it->second.stringValue()) return *it->second.stringValue();
    }
    for (const auto& [key, value] : *map)
        if (const std::string* text = value.stringValue()) return *text;
    return {};
}

std::string localizedFieldText(const AnyValue* field, std::string_view language)
{
    if (field && field->mapValue()) {
        if (const std::string* text = textField(*field, language)) return *text;
    }
    return localizedFieldDefaultText(field);
}

AnyValue setLocalizedFieldText(const AnyValue* field, std::string_view text)
{
    // A field that was no map does not become one: the new text replaces it, without language
    // entries.
    if (!field || !field->mapValue()) return AnyValue(text);
    // Works on a copy and leaves other languages alone: {"nl": "Oud", "en": "Old"} given "Nieuw"
    // becomes {"nl": "Nieuw", "default": "Nieuw", "en": "Old"}.
    AnyValue::Map map = *field->mapValue();
    map.insert_or_assign("nl", std::string(text));
    map.insert_or_assign("default", std::string(text));
    return AnyValue(std::move(map));
}

AnyValue choiceValue(const AnyValue& choice)
{
    // A map without "value" counts as its own value; isValidSurveySchema reads it the same way and
    // then refuses it.
    if (const AnyValue* value = choice["value"]) return *value;
    return choice;
}

// A choice without a text shows its value, so {"value": true} reads "1".
std::string choiceText(const AnyValue& choice, std::string_view language)
{
    std::string text = localizedFieldText(choice["text"], language);
    if (!text.empty()) return text;
    return plainValueText(choiceValue(choice));
}

bool jsonValuesEqual(const AnyValue* a, const AnyValue* b)
{
    // Two missing values are not equal either. In a merge this makes a name that the translation
    // lost a mismatch.
    if (!a || !b) return false;
    const auto left = jsonText(*a);
    const auto right = jsonText(*b);
    // The type counts as well: the number 1 is written as 1 and the text as "1" with its quotes,
    // so they differ.
    return left && right && *left == *right;
}

bool isValidSurveySchema(const AnyValue::Map& schemaMap)
{
    // Read in place: the check runs on every edit, and a copy of a large quiz costs more than the check.
    const auto held = schemaMap.find("pages");
    const auto pages = mapList(held == schemaMap.end() ? nullptr : &held->second);
    if (pages.empty() || pages.size() > maximumPages) return false;

    // Names must be unique over the whole schema, so this set lives through all pages. The two
    // sets for choice values start afresh at each question, as two questions may both offer "Ja".
    std::set<std::string, std::less<>> names;
    TextSet texts;
    std::set<std::string, std::less<>> numbers;
    std::size_t elementCount = 0;
    for (const AnyValue* page : pages) {
        const auto elements = mapList((*page)["elements"]);
        if (elements.empty()) return false;
        for (const AnyValue* element : elements) {
            const std::string type = textOr(*element, "type", "");
            if (!isOneOf(questionTypes, type)) return false;

            const std::string* name = textField(*element, "name");
            // The insert comes last, so only a name that passed the other tests is recorded, and
            // its result reveals a repeat. Length is counted in graphemes: an emoji built from
            // several code points counts once.
            if (!name || name->empty() || isOneOf(reservedNames, *name) ||
                DesktopCore::graphemeCount(*name) > maximumNameLength || !names.insert(*name).second)
                return false;

            if (!hasVisibleText((*element)["title"])) return false;

            if (isOneOf(choiceTypes, type)) {
                const AnyValue* choices = (*element)["choices"];
                const AnyValue::Array* list = choices ? choices->arrayValue() : nullptr;
                if (!list || list->empty() || list->size() > maximumChoices) return false;
                // Texts and numbers never share a key ("1" is not 1). Texts are compared in place:
                // a large quiz holds tens of thousands of them and is checked on every edit.
                texts.reset(list->size());
                numbers.clear();
                for (const AnyValue& choice : *list) {
                    // One walk over a choice's members instead of a search for each.
                    const AnyValue* held = nullptr;
                    const AnyValue* text = nullptr;
                    if (const AnyValue::Map* members = choice.mapValue()) {
                        for (const auto& [key, member] : *members) {
                            if (key == "value") held = &member;
                            else if (key == "text") text = &member;
                        }
                    }
                    // A plain choice is its own value, and its text is then absent.
                    const AnyValue& value = held ? *held : choice;
                    if (!isValidChoice(text, value)) return false;
                    // Texts and numbers are kept apart. Numbers are compared by their JSON text,
                    // so 9007199254740992 and 9007199254740993 remain two choices.
                    if (const std::string* plain = value.stringValue()) {
                        if (!texts.insert(*plain)) return false;
                    } else if (auto written = jsonText(value)) {
                        if (!numbers.insert(std::move(*written)).second) return false;
                    } else {
                        return false;
                    }
                }
            }
            // Counts across pages and compares after adding: the 200th question passes and the
            // 201st fails.
            if (++elementCount > maximumElements) return false;
        }
    }
    return true;
}

// The key is looked at before the shape, because a localised text can itself be a map and must not
// reach the general map branch. The result is built from the base and takes only translated texts.
// A failure at any depth is passed up, so no caller gets a half-translated value.
std::optional<AnyValue> mergeTranslatedValue(const AnyValue& base, const AnyValue& translated, std::string_view key,
                                             int depth)
{
    // An ordinary survey stays well inside the limit: the schema is at depth 0, the page list at
    // 1, a page at 2, its questions at 3 and 4, a choice at 6 and its text at 7.
    if (depth > maximumMergeDepth) return std::nullopt;

    if (isOneOf(translatableKeys, key)) {
        const AnyValue::Map* translations = translated.mapValue();
        // A translation without language entries has nothing to add; the base stands and the merge
        // goes on.
        if (!translations) return base;
        // Taken before merging. A base that has only {"de": "Frage"} gives "Frage", which then
        // also lands under "nl" and "default".
        const std::string source = localizedFieldDefaultText(&base);
        AnyValue::Map merged = base.mapValue() ? *base.mapValue() : AnyValue::Map{{"nl", source}, {"default", source}};
        for (const auto& [language, text] : *translations) {
            if (!isOneOf(translationLanguages, language)) continue;
            const std::string* value = text.stringValue();
            // One bad entry in a listed language fails the whole merge. This comes before the "nl"
            // and "default" skip, so those two must be well formed too, though their texts are not
            // used.
            if (!value || value->size() > maximumTranslationBytes) return std::nullopt;
            if (language == "nl" || language == "default") continue;
            merged.insert_or_assign(language, *value);
        }
        // The source always comes from the base: a translation never rewrites the original.
        merged.insert_or_assign("nl", source);
        merged.insert_or_assign("default", source);
        return AnyValue(std::move(merged));
    }

    // List elements arrive under the key of their list, so "choices" here means a single choice. A
    // plain "Ja" with {"value": "Ja", "text": {"en": "Yes"}} becomes {"value": "Ja", "text":
    // {"nl": "Ja", "default": "Ja", "en": "Yes"}}.
    if (key == "choices" && !base.mapValue() && translated.mapValue()) {
        if (!jsonValuesEqual(translated["value"], &base)) return std::nullopt;
        const AnyValue* text = translated["text"];
        if (!text) return std::nullopt;
        // Only the shown text is turned into a string; "value" below keeps the base's own type, so
        // stored answers still match.
        const AnyValue source(plainValueText(base));
        auto mergedText = mergeTranslatedValue(source, *text, "text", depth + 1);
        if (!mergedText) return std::nullopt;
        return AnyValue::map({{"value", base}, {"text", std::move(*mergedText)}});
    }

    if (const AnyValue::Map* baseMap = base.mapValue()) {
        const AnyValue::Map* translatedMap = translated.mapValue();
        if (!translatedMap) return std::nullopt;
        // Elements are paired by position, so this stops a reordered or renamed question from
        // receiving another one's texts. A name or value that only the translation has is ignored.
        for (std::string_view identity : {"name", "value"}) {
            if (const AnyValue* own = base[identity]; own && !jsonValuesEqual(own, translated[identity]))
                return std::nullopt;
        }
        // Walks the base's members, so a key that exists only in the translation never gets in.
        AnyValue::Map merged = *baseMap;
        for (auto& [entryKey, value] : merged) {
            if (!isOneOf(translatableKeys, entryKey) && !isOneOf(structuralKeys, entryKey)) continue;
            const AnyValue* counterpart = translated[entryKey];
            // A text or list that the base has must be in the translation too; a gap fails the
            // merge instead of leaving that part untranslated.
            if (!counterpart) return std::nullopt;
            auto mergedValue = mergeTranslatedValue(value, *counterpart, entryKey, depth + 1);
            if (!mergedValue) return std::nullopt;
            value = std::move(*mergedValue);
        }
        return AnyValue(std::move(merged));
    }

    if (const AnyValue::Array* baseList = base.arrayValue()) {
        const AnyValue::Array* translatedList = translated.arrayValue();
        // Equal length is required because element i is merged with element i.
        if (!translatedList || translatedList->size() != baseList->size()) return std::nullopt;
        AnyValue::Array merged;
        merged.reserve(baseList->size());
        for (std::size_t i = 0; i < baseList->size(); ++i) {
            // Passes the list's own key on, by which the next step recognises a choice.
            auto element = mergeTranslatedValue((*baseList)[i], (*translatedList)[i], key, depth + 1);
            if (!element) return std::nullopt;
            merged.push_back(std::move(*element));
        }
        return AnyValue(std::move(merged));
    }

    // Only plain values are left. As a choice it must equal the translated one; elsewhere the base
    // value wins without a comparison.
    if (key == "choices" && !jsonValuesEqual(&translated, &base)) return std::nullopt;
    return base;
}

std::optional<AnyValue::Map> mergedSurveyTranslation(const AnyValue::Map& base, const AnyValue::Map& translated)
{
    // Starts at depth 0 with the whole schema as one map, so its title and pages are merged as
    // members like those further down.
    auto merged = mergeTranslatedValue(AnyValue(base), AnyValue(translated), "", 0);
    if (!merged || !merged->mapValue()) return std::nullopt;
    return std::move(*merged->mapValue());
}

// Has an entry for each type in questionTypes; a type added there needs one here to have a name.
// The views point at literals and the map is static, so the reference stays valid for later calls.
const std::map<std::string_view, std::string_view>& surveyTypeLabelKeys()
{
    static const std::map<std::string_view, std::string_view> keys = {
        {"text", "NATIVE.SURVEY_AUTHOR.TYPE_TEXT"},         {"radiogroup", "NATIVE.SURVEY_AUTHOR.TYPE_RADIOGROUP"},
        {"checkbox", "NATIVE.SURVEY_AUTHOR.TYPE_CHECKBOX"}, {"dropdown", "NATIVE.SURVEY_AUTHOR.TYPE_DROPDOWN"},
        {"boolean", "NATIVE.SURVEY_AUTHOR.TYPE_BOOLEAN"},   {"rating", "NATIVE.SURVEY_AUTHOR.TYPE_RATING"},
        {"comment", "NATIVE.SURVEY_AUTHOR.TYPE_COMMENT"},
    };
    return keys;
}

} // namespace Korvane
