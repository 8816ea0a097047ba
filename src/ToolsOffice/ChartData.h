// A DrawingML chart part read for drawing, the default chart palette and the chart kinds' names.

#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ToolsOffice {

// Used when a chart names no colours of its own.
inline constexpr std::array<std::string_view, 6> defaultChartPalette{"4472C4", "ED7D31", "A5A5A5", "FFC000", "5B9BD5", "70AD47"};

// The Dutch name of each chart kind, by its plot element; the summary names a chart with it.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 12> chartKindNames{{
    {"barChart", "staafdiagram"},     {"bar3DChart", "staafdiagram"},     {"lineChart", "lijndiagram"},
    {"line3DChart", "lijndiagram"},   {"pieChart", "cirkeldiagram"},      {"pie3DChart", "cirkeldiagram"},
    {"doughnutChart", "ringdiagram"}, {"areaChart", "vlakdiagram"},       {"area3DChart", "vlakdiagram"},
    {"scatterChart", "spreidingsdiagram"}, {"radarChart", "radardiagram"}, {"bubbleChart", "bellendiagram"},
}};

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
