// Spreadsheet formulas: their tokens, values, failures and the source their references read.

#pragma once

#include "ToolsOffice/CellValue.h"
#include "ToolsOffice/OfficeXML.h"

#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ToolsOffice {

// A spreadsheet error code: "#VALUE!", "#DIV/0!", "#NUM!" or "#REF!".
struct FormulaFailure {
    std::string code;
    friend bool operator==(const FormulaFailure&, const FormulaFailure&) = default;
};
// Something the engine does not handle: syntax, a function, or a cell that cannot be computed.
struct Unsupported {
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
};
using FormulaError = std::variant<FormulaFailure, Unsupported, ToolsOfficeError>;
template <typename T>
using FormulaResult = std::expected<T, FormulaError>;

// The value of a sub-expression: one value, or a rectangle's values row by row.
struct Evaluated {
    std::variant<CellValue, std::vector<CellValue>> value;
    bool isRange() const { return value.index() == 1; }
    const CellValue& scalar() const { return std::get<0>(value); }
    const std::vector<CellValue>& range() const { return std::get<1>(value); }
};

struct Token {
    enum class Kind { number, string, ref, function, op, paren, separator, boolean };
    Kind kind;
    std::string text;
    friend bool operator==(const Token&, const Token&) = default;
};

// Where formulas get the values of the cells and ranges they name.
class ReferenceSource {
public:
    virtual ~ReferenceSource() = default;
    virtual FormulaResult<Evaluated> evaluateReference(std::string_view token, std::string_view currentSheet) = 0;
};

// The formula's tokens, an optional leading "=" dropped; Unsupported for anything outside them.
FormulaResult<std::vector<Token>> tokenizeFormula(std::string_view formula);
// Parses and evaluates one formula held by `sheet` as it goes, without a syntax tree.
FormulaResult<CellValue> evaluateFormula(std::string_view formula, std::string_view sheet, ReferenceSource& references);
// The numeric reading of a value: booleans 1/0, empty 0, numeric text (first "," as the point).
FormulaResult<double> numberValue(const CellValue& value);
// Whole text as a C-locale strtod number (hexadecimal, infinity and NaN forms included).
bool readPosixNumber(std::string_view text, double& number);

} // namespace ToolsOffice
