// // Reading workbooks of both formats into sheet records and writing them as ordered JSON lines.

#pragma once

#include "ToolsDocuments/JSValue.h"
#include "ToolsDocuments/SheetRecords.h"
#include "ToolsDocuments/XMLElement.h"
#include "ToolsDocuments/ZipArchive.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ToolsDocuments {

// Workbooks of both formats, read into the same sheet records (SheetRecords.h).
namespace SpreadsheetReader {

// XLSX by its ZIP signature, legacy XLS by the compound-file signature, else an error.
std::expected<std::vector<Sheet>, ReaderError> readWorkbook(const std::string& data);
std::expected<std::vector<Sheet>, ReaderError> readXLSX(const ZipArchive& archive);
std::expected<void, ReaderError> readSheetXML(std::string_view data, const std::vector<std::string>& sharedStrings, Sheet& sheet);
std::optional<std::pair<std::int64_t, std::int64_t>> parseCellReference(std::string_view text);
std::optional<CellRange> parseRange(std::string_view text);

// The rows under the first row of the range, keyed by its names.
std::vector<std::vector<JSValue::Member>> headerRows(const Sheet& sheet);
// Every row of the range, keyed "col_" and the column's place in it; the fallback of a sheet without data rows.
std::vector<std::vector<JSValue::Member>> columnRows(const Sheet& sheet);
// Appends one line for the buffered rows, then empties the buffer and sets its size to 0.
void emitChunk(std::vector<std::string>& lines, const std::string& sheet, const std::vector<std::string>& headers,
               std::vector<std::vector<JSValue::Member>>& rows, std::int64_t& size);
// The sheets as JSON lines of at most about 6,000 UTF-16 code units each.
std::string workbookText(const std::vector<Sheet>& sheets);

} // namespace SpreadsheetReader

} // namespace ToolsDocuments
