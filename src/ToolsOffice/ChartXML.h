// The native chart parts the spreadsheet tools write: their series, colours and XML.

#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsOffice::SpreadsheetCharts {

inline constexpr std::string_view chartNamespace = "http://schemas.openxmlformats.org/drawingml/2006/chart";
inline constexpr std::string_view drawingNamespace = "http://schemas.openxmlformats.org/drawingml/2006/main";

// Series colours by position, repeating after eight.
inline constexpr std::array<std::string_view, 8> palette{"1565C0", "F57C00", "2E7D32", "C62828", "6A1B9A", "00838F", "AD1457", "5D4037"};

// One data series: the worksheet references of its parts and their values when the chart was written.
struct Series {
    std::string name;
    std::string nameRef;       // absolute, with sheet prefix
    std::string categoriesRef; // one column over the data rows
    std::string valuesRef;
    std::vector<std::string> categories;
    std::vector<std::optional<double>> values; // none where the cell holds no number
    friend bool operator==(const Series&, const Series&) = default;
};

// The four markup characters as decimal character references; characters XML cannot carry are
// dropped and ill-formed UTF-8 repaired, so any cell text makes a well-formed part.
std::string numericXMLEscaped(std::string_view text);

std::string stringCacheXML(const std::vector<std::string>& texts);
std::string numberCacheXML(const std::vector<std::optional<double>>& values);
std::string axisXML(std::string_view name, int identifier, int crossing, std::string_view position);
std::string seriesXML(const Series& series, std::size_t position, std::string_view type);
// A complete chart part for "column", "bar", "line" or "pie" (any other type draws columns).
std::string chartXML(std::string_view type, const std::optional<std::string>& title, const std::vector<Series>& series);

} // namespace ToolsOffice::SpreadsheetCharts
