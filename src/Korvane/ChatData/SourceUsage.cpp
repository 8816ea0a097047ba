// How much of each source an answer used, and the sources it did not use.

#include "Korvane/ChatData/SourceUsage.h"

#include "Korvane/Backend/RecordFields.h"

#include "DesktopCore/NaturalText.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Turns the stored map of one source into a SourceUsage and renders that value as translated text.
// fromMap is the gate: without a known kind it yields nothing, while the other fields fall back to
// defaults. summaryLine and explanation then build on the kind, whose upper-case form completes
// their translation keys. The table here is the single link between the enumerators and their
// stored names; both lookup directions read it, so a new kind needs an entry.
constexpr std::array<std::pair<SourceUsage::Kind, std::string_view>, 5> kindNames{{
    {SourceUsage::Kind::volledig, "volledig"},
    {SourceUsage::Kind::selectie, "selectie"},
    {SourceUsage::Kind::samenvatting, "samenvatting"},
    {SourceUsage::Kind::onvolledig, "onvolledig"},
    {SourceUsage::Kind::niet_gelezen, "niet_gelezen"},
}};

std::string groupedNumber(std::int64_t number)
{
    // ICU does nothing when handed a status that already holds a failure, so it has to start at
    // zero. If no formatter can be made, the number appears as plain digits.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !format) return std::to_string(number);
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(number), text);
    std::string result;
    return text.toUTF8String(result);
}

} // namespace

std::optional<SourceUsage::Kind> SourceUsage::kindFromStored(std::string_view stored)
{
    for (const auto& [kind, name] : kindNames)
        if (name == stored) return kind;
    return std::nullopt;
}

std::string_view SourceUsage::storedValue(Kind kind)
{
    for (const auto& [candidate, name] : kindNames)
        if (candidate == kind) return name;
    // Reached only by a value outside the enumerators, since the table holds each of them.
    return {};
}

std::string SourceUsage::upperCaseForm(Kind kind)
{
    std::string upper(storedValue(kind));
    // Only ASCII letters change, whatever the locale, and the underscore stays, so the translation
    // keys come out the same on every system.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

std::optional<SourceUsage> SourceUsage::fromMap(std::string_view key, const AnyValue& map)
{
    const auto* soort = textField(map, "soort");
    const auto kind = soort ? kindFromStored(*soort) : std::nullopt;
    if (!kind) return std::nullopt;
    SourceUsage usage;
    usage.id = std::string(key);
    // A source stored without a name is shown under its key.
    usage.name = textOr(map, "naam", key);
    usage.kind = *kind;
    // partsRead is the length of the "gelezen" list; its elements are not looked at. A list [0, 4]
    // gives 2.
    if (const AnyValue* parts = map["delen"]; parts && parts->mapValue()) {
        if (const auto* read = (*parts)["gelezen"]; read && read->arrayValue())
            usage.partsRead = static_cast<std::int64_t>(read->arrayValue()->size());
        usage.partsTotal = integerField(*parts, "totaal").value_or(0);
    }
    if (const auto* blocks = map["blokken"]; blocks && blocks->arrayValue()) {
        // Gathered in a local first, so that one element that is no integer drops the whole list:
        // [1, 2, "x"] leaves blocks empty instead of claiming 1 and 2.
        std::vector<std::int64_t> numbers;
        bool allIntegers = true;
        for (const auto& element : *blocks->arrayValue()) {
            const auto number = element.intValue();
            if (!number) {
                allIntegers = false;
                break;
            }
            numbers.push_back(*number);
        }
        if (allIntegers) usage.blocks = std::move(numbers);
    }
    usage.totalBlocks = integerField(map, "totaalBlokken").value_or(0);
    usage.characters = integerField(map, "tekens").value_or(0);
    usage.truncated = boolField(map, "afgekapt").value_or(false);
    usage.incomplete = boolField(map, "onvolledig").value_or(false);
    usage.reason = textOr(map, "reden", "");
    return usage;
}

std::string SourceUsage::summaryLine(const ChatTranslator& translate) const
{
    auto line = fmt::format("{}: {}", name, translate("MESSAGE.SOURCE_USAGE.KIND_" + upperCaseForm(kind), {}));
    // A total that was not stored is 0, so it gets no brackets either.
    if (kind == Kind::selectie && partsTotal >= 2) {
        line += fmt::format(" ({})", translate("MESSAGE.SOURCE_USAGE.PARTS", {{"gelezen", std::to_string(partsRead)},
                                                                              {"totaal", std::to_string(partsTotal)}}));
    }
    return line;
}

std::string SourceUsage::explanation(const ChatTranslator& translate) const
{
    std::vector<std::string> sentences;
    sentences.push_back(translate("MESSAGE.SOURCE_USAGE.EXPLAIN_" + upperCaseForm(kind), {{"reden", reason}}));
    if (!blocks.empty() && totalBlocks > 0)
        sentences.push_back(translate("MESSAGE.SOURCE_USAGE.BLOCKS",
                                      {{"blokken", blockRanges(blocks)}, {"totaal", std::to_string(totalBlocks)}}));
    if (characters > 0)
        sentences.push_back(translate("MESSAGE.SOURCE_USAGE.CHARS", {{"tekens", groupedNumber(characters)}}));
    if (truncated) sentences.push_back(translate("MESSAGE.SOURCE_USAGE.TRUNCATED", {}));
    // For the kind onvolledig the first sentence already comes from this same key, and would
    // appear twice.
    if (incomplete && kind != Kind::onvolledig)
        sentences.push_back(translate("MESSAGE.SOURCE_USAGE.EXPLAIN_ONVOLLEDIG", {{"reden", reason}}));
    std::string joined;
    for (const auto& sentence : sentences) {
        if (!joined.empty()) joined += ' ';
        joined += sentence;
    }
    return joined;
}

std::string SourceUsage::blockRanges(const std::vector<std::int64_t>& blocks)
{
    std::string text;
    std::size_t index = 0;
    while (index < blocks.size()) {
        // The run grows while the next number is exactly one higher. INT64_MAX ends a run, because
        // adding 1 to it would overflow. Nothing is sorted or merged: [4, 5, 4] gives "4–5, 4" and
        // [7, 7] gives "7, 7".
        std::size_t end = index;
        while (end + 1 < blocks.size() && blocks[end] != INT64_MAX && blocks[end + 1] == blocks[end] + 1) ++end;
        if (!text.empty()) text += ", ";
        text += end == index ? std::to_string(blocks[index])
                             : fmt::format("{}\u2013{}", blocks[index], blocks[end]);
        index = end + 1;
    }
    return text;
}

void SourceUsage::sortByName(std::vector<SourceUsage>& usages)
{
    // The explicit return type matters: without it the lambda would return a copy of each name.
    DesktopCore::NaturalOrder().stableSort(usages, [](const SourceUsage& usage) -> const std::string& { return usage.name; });
}

} // namespace Korvane
