#pragma once

#include "ToolsOffice/ChartXML.h"
#include "ToolsOffice/OfficeXML.h"
#include "ToolsOffice/ZipPackage.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsOffice {

class WorkbookPackage;

// One chart request, as the spreadsheet tools pass it on.
struct ChartInput {
    std::string type;                          // "column", "bar", "line" or "pie"
    std::optional<std::string> sheet;          // absent: the first sheet
    std::optional<std::string> title;          // absent or empty: no title
    std::optional<std::string> dataRange;      // "A1:C6": categories in its first column, names in its first row
    std::optional<std::string> categoryColumn; // without a range: header text or letters; absent: "A"
    std::vector<std::string> valueColumns;     // without a range: header texts or letters; empty: every numeric column
    std::optional<std::string> anchor;         // top-left cell; absent: placed beside the data
};

// 1-based number of the first header equal to the name (trimmed, case ignored), else the column the
// name spells in one to three letters.
std::optional<std::int64_t> headerColumnNumber(const std::vector<std::string>& headers, std::string_view name);

namespace SpreadsheetCharts {

// Native charts added to the worksheets of an open workbook, one Dutch description line per chart.
// Every chart reads the cells as they were when the call began.
std::expected<std::vector<std::string>, ToolsOfficeError> addCharts(WorkbookPackage& workbook, const std::vector<ChartInput>& requests);

// The package wiring, on the texts of the parts.
std::int64_t highestPartNumber(std::string_view pattern, const ZipPackage& package);
void addContentTypeOverride(ZipPackage& package, std::string_view part, std::string_view contentType);
std::string addRelationship(ZipPackage& package, std::string_view source, std::string_view type, std::string_view target);
// Adds the chart part and anchors it in the worksheet's drawing; the anchor cell it settled on.
struct PlacedChart {
    std::int64_t column = 0; // 1-based
    std::int64_t row = 0;
};
std::expected<PlacedChart, ToolsOfficeError> placeChart(ZipPackage& package, std::string_view worksheetPart, std::int64_t chartNumber,
                                                        std::int64_t& highestDrawing, const std::string& chartText,
                                                        const std::optional<std::string>& anchor, std::int64_t automaticColumn);

} // namespace SpreadsheetCharts

// The first capture of every match of the pattern, in text order; a pattern that does not compile gives none.
std::vector<std::string> captureGroupMatches(std::string_view pattern, std::string_view text);

} // namespace ToolsOffice
