// Reading workbooks of both formats into sheet records and writing them as ordered JSON lines.

#pragma once

#include "ToolsDocuments/XMLElement.h"
#include "ToolsDocuments/ZipArchive.h"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ToolsDocuments {

// A JSON value whose object members keep the order they were given.
struct JSValue {
    using Member = std::pair<std::string, JSValue>;
    struct Null {};
    std::variant<bool, double, std::string, std::vector<JSValue>, std::vector<Member>, Null> value;

    static std::vector<Member> orderMembers(std::vector<Member> members);
    static std::string jsonText(const JSValue& value);
    // ECMAScript's Number::toString.
    static std::string numberText(double number);
};
std::string jsonStringLiteral(std::string_view text);

// Workbooks of both formats, read into the same sheet records.
namespace SpreadsheetReader {

struct Cell {
    std::variant<double, std::string, bool, std::uint8_t> value; // number, text, logical, error code
    static Cell number(double v) { return {v}; }
    static Cell string(std::string v) { return {std::move(v)}; }
    static Cell boolean(bool v) { return {v}; }
    static Cell error(std::uint8_t code) { return {code}; }
    friend bool operator==(const Cell&, const Cell&) = default;
};

struct CellRange {
    std::int64_t startRow = 0, startColumn = 0, endRow = 0, endColumn = 0;
    friend bool operator==(const CellRange&, const CellRange&) = default;
};

inline constexpr std::int64_t maxRow = 0xFFFFF;
inline constexpr std::int64_t maxColumn = 0x3FFF;
inline constexpr std::int64_t maxRowElements = 200'000;

// The stored cells of one row, ordered by column.
struct SheetRow {
    std::int64_t row = 0;
    std::vector<std::pair<std::int64_t, Cell>> cells;
    const Cell* find(std::int64_t column) const;
};

struct Sheet {
    std::string name;
    std::optional<CellRange> range;
    // Ordered by row. Flat, because readers store cells row by row, left to right: appending is
    // the usual step and a workbook of a million cells costs no node per cell.
    std::vector<SheetRow> rows;

    // Outside the grid: nothing stored.
    void setCell(std::int64_t row, std::int64_t column, Cell cell);
    const Cell* cell(std::int64_t row, std::int64_t column) const;
    std::optional<CellRange> occupiedRange() const;
};

std::uint8_t errorCode(std::string_view text);
std::string errorText(std::uint8_t code);

// XLSX by its ZIP signature, legacy XLS by the compound-file signature, else an error.
std::expected<std::vector<Sheet>, ReaderError> readWorkbook(const std::string& data);
std::expected<std::vector<Sheet>, ReaderError> readXLSX(const ZipArchive& archive);
std::expected<void, ReaderError> readSheetXML(std::string_view data, const std::vector<std::string>& sharedStrings, Sheet& sheet);
std::optional<std::pair<std::int64_t, std::int64_t>> parseCellReference(std::string_view text);
std::optional<CellRange> parseRange(std::string_view text);

std::vector<std::vector<JSValue::Member>> headerRows(const Sheet& sheet);
std::vector<std::vector<JSValue::Member>> columnRows(const Sheet& sheet);
// The sheets as JSON lines of at most about 6,000 UTF-16 code units each.
std::string workbookText(const std::vector<Sheet>& sheets);

} // namespace SpreadsheetReader

} // namespace ToolsDocuments
