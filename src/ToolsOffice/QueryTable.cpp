// Building the table a spreadsheet query runs over from a sheet's cells.

#include "ToolsOffice/QueryTable.h"

#include "ToolsOffice/CellReference.h"
#include "ToolsOffice/FormulaParser.h"

#include <re2/re2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace ToolsOffice {

namespace {

// White space of every script counts, so a cell of no-break spaces is as empty as one of spaces.
std::string trimmed(std::string_view text) { return std::string(trimmedWhitespace(text, true)); }

// Numbers and booleans are never blank, so a cell holding 0 or false counts as filled.
bool isBlank(const CellValue& value) { return value.isNull() || (value.isText() && isBlankText(value.asText())); }

} // namespace

// Strips white space and apostrophes, takes off one percent sign, then matches the rest against
// the number forms and rewrites it with a decimal point for parsing. "12,5%" becomes 12.5 and then
// 0.125; text outside these forms gives nothing.
std::optional<double> queryNumber(const CellValue& value)
{
    if (value.isNumber()) return std::isfinite(value.asNumber()) ? std::optional(value.asNumber()) : std::nullopt;
    if (!value.isText()) return std::nullopt;
    const std::string& original = value.asText();
    std::string text;
    // The ASCII characters ICU counts as white space: tab to carriage return, 0x1C to 0x1F, space.
    const auto dropped = [](char c) { return c == '\'' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20); };
    if (std::all_of(original.begin(), original.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        const auto start = std::find_if_not(original.begin(), original.end(), dropped);
        // Most labels leave here, before any copying or pattern matching. The first kept character
        // decides, so leading spaces and apostrophes do not hide a number.
        if (start == original.end() || (*start != '-' && (*start < '0' || *start > '9'))) return std::nullopt;
        for (auto c = start; c != original.end(); ++c)
            if (!dropped(*c)) text += *c;
    } else {
        const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(original);
        icu::UnicodeString kept;
        for (int32_t i = 0; i < unicode.length();) {
            const UChar32 c = unicode.char32At(i);
            // Steps by whole code points, so a character stored as two UTF-16 units is not split.
            i += U16_LENGTH(c);
            if (c == '\'' || c == 0xA0 || u_isUWhiteSpace(c) || u_isWhitespace(c)) continue;
            kept.append(c);
        }
        kept.toUTF8String(text);
    }
    // Every number form below begins with a minus sign or a digit.
    if (text.empty() || (text.front() != '-' && (text.front() < '0' || text.front() > '9'))) return std::nullopt;
    bool percent = false;
    if (text.ends_with('%')) {
        text.pop_back();
        percent = true;
    }
    static const RE2 plain(R"(-?\d+([.,]\d+)?)");
    // Settles the ambiguous single point: "1.234" also fits the plain form but is read as 1234.
    // "0.123" and "1.23" do not match this and stay decimals.
    static const RE2 oneThousandsPoint(R"(-?[1-9]\d{0,2}\.\d{3})");
    static const RE2 pointGroups(R"(-?[1-9]\d{0,2}(\.\d{3})+(,\d+)?)");
    // Requires a decimal part after the groups. "1,234.5" gives 1234.5, while "1,234" has already
    // matched the plain form and gives 1.234, and "1,234,567" is no number.
    static const RE2 commaGroups(R"(-?\d{1,3}(,\d{3})+\.\d+)");
    std::string normalised;
    if (RE2::FullMatch(text, plain) && !RE2::FullMatch(text, oneThousandsPoint)) {
        normalised = text;
        std::replace(normalised.begin(), normalised.end(), ',', '.');
    } else if (RE2::FullMatch(text, pointGroups)) {
        for (char c : text)
            if (c != '.') normalised += c == ',' ? '.' : c;
    } else if (RE2::FullMatch(text, commaGroups)) {
        for (char c : text)
            if (c != ',') normalised += c;
    } else {
        return std::nullopt;
    }
    double number = 0;
    if (!readPosixNumber(normalised, number)) return std::nullopt;
    return percent ? number / 100 : number;
}

// A header must be filled nearly as widely as the widest row and consist mostly of labels. With a
// widest count of 4, at least ceil(2.4) = 3 cells must be filled, and of 3 filled cells 2 must be
// labels. Text that reads as a number, such as "2024", is no label.
bool isHeaderRow(const std::vector<CellValue>& row, std::size_t widestCount)
{
    std::size_t filled = 0;
    std::size_t labels = 0;
    for (const CellValue& value : row) {
        if (isBlank(value)) continue;
        ++filled;
        if (value.isText() && !queryNumber(value)) ++labels;
    }
    const auto needed = static_cast<std::size_t>(std::ceil(0.6 * static_cast<double>(widestCount)));
    // The minimum of 1 rejects an empty row even when the widest count is 0.
    if (filled < std::max<std::size_t>(needed, 1)) return false;
    return static_cast<double>(labels) >= 0.6 * static_cast<double>(filled);
}

std::expected<QueryTable, ToolsOfficeError> buildQueryTable(SheetReading reading)
{
    std::vector<SheetCell> cells;
    // The nested maps iterate by row and then column, which is the order the other overload relies
    // on. The values are moved out of the reading.
    for (auto& [row, columns] : reading.cells)
        for (auto& [column, value] : columns) cells.push_back({row, column, std::move(value)});
    return buildQueryTable(std::move(reading.sheetName), std::move(reading.sheetNames), std::move(cells));
}

// Measures the filled area first, then copies it into rows of equal width, and finally picks the
// header and splits the rows at it. Both passes group neighbouring cells by row, so a row whose
// cells are not adjacent would be counted and built twice.
std::expected<QueryTable, ToolsOfficeError> buildQueryTable(std::string sheetName, std::vector<std::string> sheetNames, std::vector<SheetCell> cells)
{
    QueryTable table{std::move(sheetName), std::move(sheetNames), {}, {}, 1};
    // First the filled rows and the columns they span, then the dense rows in one pass.
    std::size_t filledRows = 0;
    // Starting beyond the last allowed column, with `last` at -1, lets the first filled cell set
    // both ends of the span.
    std::int64_t first = maximumQueryColumns;
    std::int64_t last = -1;
    for (std::size_t i = 0; i < cells.size();) {
        const std::int64_t row = cells[i].row;
        bool filled = false;
        for (; i < cells.size() && cells[i].row == row; ++i) {
            if (isBlank(cells[i].value)) continue;
            // Exactly maximumQueryRows filled rows pass; the next row with a filled cell fails.
            // The test precedes the column limit, so a cell beyond that limit can trigger it too.
            if (filledRows >= maximumQueryRows && !filled)
                return std::unexpected(ToolsOfficeError{"Het werkblad heeft meer dan " + std::to_string(maximumQueryRows) + " gevulde rijen; filter of splits het eerst."});
            if (cells[i].column >= maximumQueryColumns) continue;
            filled = true;
            first = std::min(first, cells[i].column);
            last = std::max(last, cells[i].column);
        }
        filledRows += filled;
    }
    // Leaves header and rows empty for a blank sheet. The code below needs at least one dense row,
    // as it indexes dense[headerRow].
    if (filledRows == 0) return table;
    std::vector<std::vector<CellValue>> dense;
    dense.reserve(filledRows);
    for (std::size_t i = 0; i < cells.size();) {
        const std::int64_t row = cells[i].row;
        std::vector<CellValue> line;
        for (; i < cells.size() && cells[i].row == row; ++i) {
            if (cells[i].column >= maximumQueryColumns || isBlank(cells[i].value)) continue;
            // Sized only at the first kept cell, so blank rows stay empty and are dropped below.
            // If the span is columns 2 to 5, the row gets 4 places and column 3 lands at index 1;
            // gaps stay default values.
            if (line.empty()) line.resize(static_cast<std::size_t>(last - first + 1));
            line[static_cast<std::size_t>(cells[i].column - first)] = std::move(cells[i].value);
        }
        if (!line.empty()) dense.push_back(std::move(line));
    }
    const std::size_t considered = std::min<std::size_t>(20, dense.size());
    std::size_t widest = 0;
    for (std::size_t i = 0; i < considered; ++i)
        widest = std::max<std::size_t>(widest, static_cast<std::size_t>(std::count_if(dense[i].begin(), dense[i].end(), [](const CellValue& v) { return !isBlank(v); })));
    // If none of the first 20 rows qualifies, row 0 serves as the header.
    std::size_t headerRow = 0;
    for (std::size_t i = 0; i < considered; ++i) {
        if (isHeaderRow(dense[i], widest)) {
            headerRow = i;
            break;
        }
    }
    for (std::size_t k = 0; k < dense[headerRow].size(); ++k) {
        const CellValue& value = dense[headerRow][k];
        std::string name;
        if (value.isText()) name = trimmed(value.asText());
        else if (value.isNumber()) name = trimmed(formatCellNumber(value.asNumber()));
        else if (value.isBoolean()) name = value.asBoolean() ? "true" : "false";
        // Unnamed columns get their sheet letters. With `first` 1 and `k` 2 the 1-based column is
        // 4, so D.
        if (name.empty()) name = columnLetters(first + static_cast<std::int64_t>(k) + 1);
        table.header.push_back(std::move(name));
    }
    // Rows above the header are left out of the table.
    table.rows.assign(std::make_move_iterator(dense.begin() + static_cast<std::ptrdiff_t>(headerRow) + 1), std::make_move_iterator(dense.end()));
    table.firstColumn = first + 1;
    return table;
}

} // namespace ToolsOffice
