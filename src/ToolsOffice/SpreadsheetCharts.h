// Native charts added to an open workbook's worksheets, and the columns they name.

#pragma once

#include "ToolsOffice/ChartInput.h"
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

// 1-based number of the first header equal to the name (trimmed, case ignored), else the column the
// name spells in one to three letters.
std::optional<std::int64_t> headerColumnNumber(const std::vector<std::string>& headers, std::string_view name);

namespace SpreadsheetCharts {

// Native charts added to the worksheets of an open workbook, one Dutch description line per chart.
// Every chart reads the cells as they were when the call began.
std::expected<std::vector<std::string>, ToolsOfficeError> addCharts(WorkbookPackage& workbook, const std::vector<ChartInput>& requests);

// The column a chart request names, when found and within the sheet's columns; otherwise the
// missing-column refusal listing the sheet's non-empty headers.
std::expected<std::int64_t, ToolsOfficeError> requireColumn(std::string_view name, const std::vector<std::string>& headers, std::int64_t columnCount,
                                                            std::string_view sheet);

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

// The first capture of every match of the pattern, in text order, skipping matches where that group
// took no part; a pattern that does not compile gives none.
std::vector<std::string> captureGroupMatches(std::string_view pattern, std::string_view text);
// The name the slide renderers know the same function by.
inline constexpr auto& regexFirstCaptures = captureGroupMatches;

} // namespace ToolsOffice
