// What a cell holds or a formula yields, and its hash.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace ToolsOffice {

// What a cell holds or a formula yields. The case order is the ordinal hashing feeds first.
class CellValue {
public:
    enum class Kind { number, string, boolean, null };

    CellValue() = default;
    static CellValue number(double value) { return CellValue{Payload{std::in_place_index<0>, value}}; }
    static CellValue text(std::string value) { return CellValue{Payload{std::in_place_index<1>, std::move(value)}}; }
    static CellValue boolean(bool value) { return CellValue{Payload{std::in_place_index<2>, value}}; }
    static CellValue null() { return CellValue{}; }

    Kind kind() const { return static_cast<Kind>(payload_.index()); }
    bool isNumber() const { return kind() == Kind::number; }
    bool isText() const { return kind() == Kind::string; }
    bool isBoolean() const { return kind() == Kind::boolean; }
    bool isNull() const { return kind() == Kind::null; }
    double asNumber() const { return std::get<0>(payload_); }
    const std::string& asText() const { return std::get<1>(payload_); }
    bool asBoolean() const { return std::get<2>(payload_); }

    // Same case and equal payload: numbers as doubles (0 == -0, NaN equals nothing), texts by
    // canonical equivalence and case-sensitive.
    friend bool operator==(const CellValue& a, const CellValue& b);

private:
    using Payload = std::variant<double, std::string, bool, std::monostate>;
    explicit CellValue(Payload payload) : payload_(std::move(payload)) {}
    Payload payload_{std::in_place_index<3>};
};

struct CellValueHash {
    std::size_t operator()(const CellValue& value) const;
};

// The one text form of a number in the engine: sheet XML, previews and formulas.
std::string formatCellNumber(double number);
// number → formatCellNumber, text as is, booleans "true"/"false", empty → "".
std::string textForm(const CellValue& value);

// Texts compared as formulas and criteria do: both lower-cased (no locale), then by code point
// order after canonical composition; 0 means canonically equal.
int compareFoldedTexts(std::string_view a, std::string_view b);

// Lower case by the Unicode rules, without a locale, and composed: two texts that are equal apart
// from case and canonical equivalence give the same result. For names and headers compared so.
std::string lowercased(std::string_view text);
// The text without white space at either end: spaces of every script and the tab, and with
// `newlines` also the line breaks (line feed to carriage return, U+0085, U+2028, U+2029).
std::string_view trimmedWhitespace(std::string_view text, bool newlines);
// Nothing but white space and line breaks.
bool isBlankText(std::string_view text);
// Every run of white space as a pattern's \s sees it (tab, line feed, form feed, carriage return and
// the separators of every script) made one space, then trimmed of white space and line breaks.
std::string collapsedWhitespace(std::string_view text);

} // namespace ToolsOffice
