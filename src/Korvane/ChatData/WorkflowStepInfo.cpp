// One step of a workflow run, read from the message's steps.

#include "Korvane/ChatData/WorkflowStepInfo.h"

#include "DesktopCore/JSONValue.h"
#include "Korvane/Backend/RecordFields.h"

#include <fmt/format.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cmath>
#include <cstdint>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Reads one stored workflow step into a WorkflowStepInfo and makes its memory readable. fromMap
// turns memory values into text at once, with the translator it is given, so steps already read
// keep their wording when the language changes. memoryValueText picks the form by the value's
// type, calls itself for the elements of a list and writes what remains as JSON.
// Memory::displayKey stands apart: it works the label out from the raw key at each call.
constexpr std::string_view emDash = "\u2014";

bool isAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }

std::string numberText(double number)
{
    // Whole numbers lose their fraction: 3.0 gives "3", 2.5 stays "2.5". The bound keeps the cast
    // within int64, which ends near 9.22e18; infinities and NaN go to fmt.
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.2e18)
        return std::to_string(static_cast<std::int64_t>(number));
    return fmt::format("{}", number);
}

} // namespace

// Works in passes: separators to blanks, blanks at case changes, trimming, then the capital.
// "user__nameID" becomes "user nameID", "user name ID" and at last "User name ID".
std::string WorkflowStepInfo::Memory::displayKey() const
{
    std::string spaced;
    for (std::size_t index = 0; index < key.size();) {
        if (key[index] == '_' || key[index] == '-') {
            while (index < key.size() && (key[index] == '_' || key[index] == '-')) ++index;
            spaced += ' ';
            continue;
        }
        spaced += key[index++];
    }
    std::string split;
    for (std::size_t index = 0; index < spaced.size(); ++index) {
        split += spaced[index];
        // Only a lower-case letter before an upper-case one splits, so "HTTPServer" stays whole.
        if (index + 1 < spaced.size() && isAsciiLower(spaced[index]) && isAsciiUpper(spaced[index + 1])) split += ' ';
    }
    // A separator at either end has become a blank by now: "_name" is " name" here. A key of
    // separators alone ends up empty.
    std::string_view trimmed = split;
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
    if (trimmed.empty()) return {};
    // The first character takes its full upper-case form (an "é" too, "ß" as "SS"); the rest stays.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(trimmed.data());
    const auto length = static_cast<std::int32_t>(trimmed.size());
    std::int32_t end = 0;
    UChar32 first = 0;
    // Moves end past the first character, 2 bytes for "é", and sets first below zero when the
    // bytes are not valid UTF-8; the text is then returned without a capital.
    U8_NEXT(bytes, end, length, first);
    if (first < 0) return std::string(trimmed);
    std::string result;
    // The root locale keeps the result independent of the user's language; Turkish rules would
    // turn "i" into "İ".
    icu::UnicodeString(first).toUpper(icu::Locale::getRoot()).toUTF8String(result);
    result.append(trimmed.substr(static_cast<std::size_t>(end)));
    return result;
}

std::string WorkflowStepInfo::memoryValueText(const AnyValue* value, const ChatTranslator& translate)
{
    if (!value || value->isNull()) return std::string(emDash);
    if (auto flag = value->boolValue()) return translate(*flag ? "COMMON.YES" : "COMMON.NO", {});
    if (const auto* text = value->stringValue()) return text->empty() ? std::string(emDash) : *text;
    // Stored integers are written from their own value: a double loses digits above 2^53.
    if (auto integer = value->intValue()) return std::to_string(*integer);
    if (auto number = value->doubleValue()) return numberText(*number);
    if (const auto* array = value->arrayValue()) {
        if (array->empty()) return std::string(emDash);
        std::string joined;
        // Nested lists run into the outer one and empty elements keep their dash: [1, null, [2,
        // 3]] gives "1, —, 2, 3".
        for (const auto& element : *array) {
            if (!joined.empty()) joined += ", ";
            joined += memoryValueText(&element, translate);
        }
        return joined;
    }
    auto written = DesktopCore::JSONValue::fromAny(*value).write();
    if (!written) return std::string(emDash);
    // This text escapes slashes; a "/" in JSON text can only stand inside a string.
    std::string escaped;
    for (char c : *written) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

WorkflowStepInfo WorkflowStepInfo::fromMap(std::int64_t position, const AnyValue& map, const ChatTranslator& translate)
{
    WorkflowStepInfo step;
    // The position keeps ids apart when one node runs twice: "0-a" and "2-a".
    step.id = fmt::format("{}-{}", position, textOr(map, "nodeId", ""));
    step.label = textOr(map, "stepLabel", "");
    step.type = textOr(map, "stepType", "");
    step.message = textOr(map, "message", "");
    step.approvalQuestion = textOr(map, "approvalQuestion", "");
    step.approvalContext = textOr(map, "approvalContext", "");
    step.isHitl = boolField(map, "isHitl").value_or(false);
    // Left unset when absent, so that a missing kind differs from an empty one.
    if (const auto* kind = textField(map, "interruptKind")) step.interruptKind = *kind;
    for (const auto* choice : mapList(map["choices"])) {
        const auto* value = textField(*choice, "value");
        const auto* label = textField(*choice, "label");
        // A choice lacking its value or its label is left out.
        if (value && label) step.choices.push_back({*value, *label});
    }
    std::int64_t index = 0;
    for (const auto* entry : mapList(map["memoryUpdates"])) {
        if (const auto* key = textField(*entry, "key"))
            step.memory.push_back({index, *key, memoryValueText((*entry)["value"], translate)});
        // Counts entries without a key too: if the second of three has none, the ids are 0 and 2.
        ++index;
    }
    return step;
}

} // namespace Korvane
