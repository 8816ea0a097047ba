// Converting between A1 cell names, column letters, references and ranges.

#include "ToolsOffice/CellReference.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "DesktopCore/Expected.h"
#include "ToolsOffice/CellValue.h"

namespace ToolsOffice {

// Converts both ways between names such as AB7 and 1-based column and row numbers.
// parseCellReference is the gate for text: it splits letters from digits by hand, turns the
// letters into a number through columnNumber and rejects what lies outside the sheet.
// parseCellRange builds on it and sorts the corners, which is the order cellNames needs to walk a
// rectangle. On the way back, columnLetters takes 1 off before each remainder and division because
// these digits have no zero: 28 yields B, then A, so AB.
std::string columnLetters(std::int64_t column)
{
    std::string letters;
    while (column > 0) {
        const std::int64_t rest = (column - 1) % 26;
        letters.insert(letters.begin(), static_cast<char>('A' + rest));
        column = (column - 1) / 26;
    }
    return letters;
}

// A counts as 1 and Z as 26, so AB gives 1 * 26 + 2 = 28.
std::int64_t columnNumber(std::string_view letters)
{
    // Unsigned arithmetic: overlong input wraps instead of overflowing a signed integer.
    std::uint64_t result = 0;
    for (char c : letters)
        result = result * 26 + static_cast<std::uint64_t>(std::toupper(static_cast<unsigned char>(c)) - 64);
    return static_cast<std::int64_t>(result);
}

std::string cellName(CellReference reference)
{
    return columnLetters(reference.column) + std::to_string(reference.row);
}

std::expected<CellReference, ToolsOfficeError> parseCellReference(std::string_view text)
{
    const auto failure = [&] { return std::unexpected(ToolsOfficeError{"Ongeldige celverwijzing: " + std::string(text)}); };
    // White space of every script is dropped at both ends, line breaks are not.
    const std::string_view rest = trimmedWhitespace(text, false);
    // ^\$?([A-Za-z]{1,3})\$?(\d+)$
    std::size_t at = 0;
    if (at < rest.size() && rest[at] == '$') ++at;
    // At most four letters are consumed: one more than allowed is enough for ABCD1 to fail the
    // length check below.
    const std::size_t lettersStart = at;
    while (at < rest.size() && std::isalpha(static_cast<unsigned char>(rest[at])) && at - lettersStart < 4) ++at;
    const std::string_view letters = rest.substr(lettersStart, at - lettersStart);
    if (letters.empty() || letters.size() > 3) return failure();
    if (at < rest.size() && rest[at] == '$') ++at;
    const std::string_view digits = rest.substr(at);
    // Checked before from_chars, which would itself accept a leading minus sign.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return failure();
    std::int64_t row = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), row);
    if (error != std::errc{} || end != digits.data() + digits.size()) return failure();
    const std::int64_t column = columnNumber(letters);
    // Three letters can still overshoot: ZZZ is 18278, past 16384. A column below 1 cannot occur,
    // since at least one letter was read.
    if (row < 1 || row > maximumRow || column > maximumColumn) return failure();
    return CellReference{column, row};
}

std::expected<CellRange, ToolsOfficeError> parseCellRange(std::string_view from, std::string_view to)
{
    const CellReference a = TRY(parseCellReference(from));
    const CellReference b = TRY(parseCellReference(to));
    // Columns and rows are sorted separately, so C5 and A9 become A5 to C9.
    return CellRange{{std::min(a.column, b.column), std::min(a.row, b.row)}, {std::max(a.column, b.column), std::max(a.row, b.row)}};
}

std::vector<std::string> cellNames(const CellRange& range)
{
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(range.cellCount()));
    // Needs the top left corner in first, as parseCellRange delivers it; B2 to C3 gives B2, C2,
    // B3, C3.
    for (std::int64_t row = range.first.row; row <= range.last.row; ++row)
        for (std::int64_t column = range.first.column; column <= range.last.column; ++column)
            names.push_back(cellName({column, row}));
    return names;
}

} // namespace ToolsOffice
