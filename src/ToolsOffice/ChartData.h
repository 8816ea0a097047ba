// A DrawingML chart part read for drawing, and the default chart palette.

#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsOffice {

// Used when a chart names no colours of its own.
inline constexpr std::array<std::string_view, 6> defaultChartPalette{"4472C4", "ED7D31", "A5A5A5", "FFC000", "5B9BD5", "70AD47"};

// A DrawingML chart part read for drawing: only its first plot, its series and explicit colours.
struct ChartData {
    struct Series {
        std::string name;
        std::vector<std::string> categories; // or a scatter chart's x values as text
        std::vector<double> values;
        friend bool operator==(const Series&, const Series&) = default;
    };

    std::string type; // the plot element's local name: "barChart", "pieChart", ...
    std::optional<std::string> title;
    std::vector<Series> series;
    std::optional<std::vector<std::string>> colors; // per point for pies and doughnuts, else per series
    bool horizontal = false;

    // None when the bytes are no XML or lack a chart, a plot area or a plot element.
    static std::optional<ChartData> parse(std::string_view bytes);
    // "staafdiagram \"Omzet\"": the Dutch kind name and the title.
    std::string summary() const;
    friend bool operator==(const ChartData&, const ChartData&) = default;
};

} // namespace ToolsOffice
