// Reading typed form fields from their records, leniently and to a bounded depth.

#include "Korvane/Forms/NativeTemplateField.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// A missing key and a value of another type both give nullopt, so one value_or at the caller
// covers the two cases with the same default.
std::optional<std::string> textAt(const AnyValue::Map& map, std::string_view key)
{
    auto found = map.find(key);
    if (found == map.end())
        return std::nullopt;
    if (const auto* text = found->second.stringValue())
        return *text;
    return std::nullopt;
}

std::optional<bool> boolAt(const AnyValue::Map& map, std::string_view key)
{
    auto found = map.find(key);
    return found == map.end() ? std::nullopt : found->second.boolValue();
}

std::optional<double> numberAt(const AnyValue::Map& map, std::string_view key)
{
    auto found = map.find(key);
    if (found == map.end())
        return std::nullopt;
    auto number = found->second.numberValue();
    // NaN and infinity count as missing, so minimum, maximum and step come out of parse as finite
    // numbers that can be subtracted and divided.
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    return number;
}

// Only numbers that are exactly whole and fit an int.
std::optional<int> wholeAt(const AnyValue::Map& map, std::string_view key)
{
    auto found = map.find(key);
    if (found == map.end())
        return std::nullopt;
    if (auto integer = found->second.intValue()) {
        // The limits are tested before the cast, since afterwards a number too big for int could
        // not be told from a valid one.
        if (*integer < std::numeric_limits<int>::min() || *integer > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(*integer);
    }
    auto number = found->second.doubleValue();
    // A double counts when it has no fraction: 3.0 gives 3, while 3.5 gives nothing. The range
    // test must come before the cast, because converting a double outside int's range is undefined
    // behaviour in C++.
    if (!number || !std::isfinite(*number) || std::trunc(*number) != *number ||
        *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*number);
}

std::vector<std::string> textsAt(const AnyValue::Map& map, std::string_view key)
{
    auto found = map.find(key);
    const auto* list = found == map.end() ? nullptr : found->second.arrayValue();
    if (!list)
        return {};
    std::vector<std::string> texts;
    for (const auto& element : *list) {
        const auto* text = element.stringValue();
        // Texts already collected are dropped as well: ["a", 2, "b"] gives an empty list, not "a"
        // and "b".
        if (!text)
            return {};
        texts.push_back(*text);
    }
    return texts;
}

// A list of text-to-text maps; one map holding anything but text voids the list, maps lacking value or
// <textKey> are skipped, a later value wins.
std::map<std::string, std::string> pairsAt(const AnyValue::Map& map, std::string_view key, std::string_view textKey)
{
    auto found = map.find(key);
    const auto* list = found == map.end() ? nullptr : found->second.arrayValue();
    if (!list)
        return {};
    std::map<std::string, std::string> pairs;
    for (const auto& element : *list) {
        const auto* entry = element.mapValue();
        if (!entry)
            return {};
        // Checks every entry of the map, including keys that are not read below: {"value": "a",
        // "title": "A", "order": 1} empties the result of the whole list because of its number.
        for (const auto& [entryKey, entryValue] : *entry)
            if (!entryValue.stringValue())
                return {};
        auto value = textAt(*entry, "value");
        auto text = textAt(*entry, textKey);
        if (value && text)
            pairs[*value] = *text;
    }
    return pairs;
}

} // namespace

std::vector<NativeTemplateField> NativeTemplateField::parseList(const AnyValue& list, int depth)
{
    const auto* elements = list.arrayValue();
    // The parts would sit at depth + 1, so this is where the recursion between parse and parseList
    // ends. With a limit of 16, a field at depth 14 still gets parts at depth 15, and a field at
    // depth 15 gets none.
    if (!elements || depth + 1 >= maximumDepth)
        return {};
    std::vector<NativeTemplateField> fields;
    fields.reserve(elements->size());
    for (const auto& element : *elements) {
        const auto* map = element.mapValue();
        if (!map)
            return {};
        fields.push_back(parse(*map, depth + 1));
    }
    return fields;
}

NativeTemplateField NativeTemplateField::parse(const AnyValue::Map& map, int depth)
{
    NativeTemplateField field;
    field.name = textAt(map, "name").value_or("");
    // Needs the name to be read first, as an untitled field shows its name.
    field.title = textAt(map, "title").value_or(field.name);
    field.type = textAt(map, "type").value_or("text");
    field.required = boolAt(map, "required").value_or(false);
    field.choices = textsAt(map, "choices");
    field.choiceLabels = pairsAt(map, "choiceLabels", "title");
    field.choiceImages = pairsAt(map, "choiceImages", "url");
    field.description = textAt(map, "description").value_or("");
    field.readOnly = boolAt(map, "readOnly").value_or(false);
    field.errors = textsAt(map, "errors");
    field.multiple = boolAt(map, "multiple").value_or(true);
    field.acceptedTypes = textAt(map, "acceptedTypes").value_or("");
    field.inputType = textAt(map, "inputType").value_or("text");
    field.displayText = textAt(map, "displayText").value_or("");
    field.imageURL = textAt(map, "imageURL").value_or("");
    field.allowCustomChoices = boolAt(map, "allowCustomChoices").value_or(false);
    field.minimum = numberAt(map, "minimum").value_or(0);
    field.maximum = numberAt(map, "maximum").value_or(100);
    field.step = numberAt(map, "step").value_or(1);
    field.range = boolAt(map, "range").value_or(false);
    field.minRows = wholeAt(map, "minRows").value_or(0);
    // A missing maxRows becomes 50 and 80 is cut to 50, while 10 stays 10.
    field.maxRows = std::min(wholeAt(map, "maxRows").value_or(rowLimit), rowLimit);

    if (auto found = map.find("fields"); found != map.end())
        field.fields = parseList(found->second, depth);
    if (auto found = map.find("rowFields"); found != map.end()) {
        // The depth is tested here as well as in parseList. Without this test, rows beyond the
        // limit would each add an empty list, and the field would seem to have rows without parts.
        if (const auto* rows = found->second.arrayValue(); rows && depth + 1 < maximumDepth) {
            for (const auto& row : *rows) {
                const auto* list = row.arrayValue();
                // parseList returns an empty list both for a bad row and for an empty one, so bad
                // rows must be found beforehand. One bad row clears all rows; an empty row is
                // kept, so the later rows keep their index.
                if (!list || !std::all_of(list->begin(), list->end(), [](const AnyValue& v) { return v.mapValue(); })) {
                    field.rowFields.clear();
                    break;
                }
                // Passes depth unchanged because parseList adds the level itself; parts of a row
                // therefore lie as deep as parts in "fields".
                field.rowFields.push_back(parseList(row, depth));
            }
        }
    }
    return field;
}

// Walks the raw value and not parsed fields, so it also counts levels that parse would drop. A map
// whose "fields" holds an object with one text part gives 3; a value that is not a map gives 0.
int NativeTemplateField::depthOf(const AnyValue& value)
{
    // Iterative, so a hostile definition cannot exhaust the stack while it is measured.
    int deepest = 0;
    std::vector<std::pair<const AnyValue*, int>> pending{{&value, 1}};
    while (!pending.empty()) {
        // Copies the pair, so the pointer and level stay valid after pop_back and while the loops
        // below grow the vector.
        auto [current, level] = pending.back();
        pending.pop_back();
        const auto* map = current->mapValue();
        if (!map)
            continue;
        deepest = std::max(deepest, level);
        if (const auto* parts = (*current)["fields"]; parts && parts->arrayValue())
            for (const auto& part : *parts->arrayValue())
                pending.emplace_back(&part, level + 1);
        if (const auto* rows = (*current)["rowFields"]; rows && rows->arrayValue())
            for (const auto& row : *rows->arrayValue())
                if (const auto* list = row.arrayValue())
                    for (const auto& part : *list)
                        pending.emplace_back(&part, level + 1);
    }
    return deepest;
}

// A choice without a label is shown as its own value, so the result is usable for any text passed
// in.
std::string NativeTemplateField::labelOf(const std::string& choice) const
{
    auto found = choiceLabels.find(choice);
    return found == choiceLabels.end() ? choice : found->second;
}

} // namespace Korvane
