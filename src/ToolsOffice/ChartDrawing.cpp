// How a chart is drawn on a canvas: pies, lines or bars with title, grid, labels and legend.

#include "ToolsOffice/ChartDrawing.h"

#include "DesktopCore/TextMeasures.h"
#include "ToolsOffice/AttributedDocument.h"
#include "ToolsOffice/CellValue.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace ToolsOffice {

namespace {

constexpr std::string_view labelColour = "404040";

void setColour(OfficeDrawing::Canvas& canvas, std::string_view hex) { canvas.setColor(AttributedDocument::color(std::string(hex))); }

OfficeDrawing::TextSize measure(OfficeDrawing::Canvas& canvas, const ChartLabel& label)
{
    return canvas.labelSize(label.text, label.attributes);
}

void show(OfficeDrawing::Canvas& canvas, const ChartLabel& label, double x, double y)
{
    canvas.showLabel(label.text, label.attributes, x, y);
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
double roundHalfAway(double value) { return std::round(value); }

// Drops geometry that is not finite before it reaches the canvas. Values near the limits of double
// can make the axis range infinite, and the divisions by it then give NaN.
void fillRectangle(OfficeDrawing::Canvas& canvas, double x, double y, double width, double height, std::string_view hex)
{
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) return;
    setColour(canvas, hex);
    canvas.rectangle(x, y, width, height);
    canvas.fill();
}

} // namespace

// Measuring and drawing both use the attributes stored here, so a measured size belongs to the
// text as it is shown.
ChartLabel chartLabel(std::string_view text, double size, bool bold, std::string_view hex)
{
    ChartLabel label{std::string(text), AttributedDocument::font(std::string("Helvetica"), bold, false, false, size).attributes()};
    label.attributes.foreground = AttributedDocument::color(std::string(hex));
    return label;
}

std::string formatAxisValue(double value)
{
    // Adding 0 turns a rounded -0 into 0.
    if (std::fabs(value) >= 1'000'000) return formatCellNumber(roundHalfAway(value / 1'000'000 * 10) / 10 + 0.0) + "M";
    // One decimal is kept by rounding at ten times the scale: 12,540 becomes 12.54, then 125.4,
    // then 125, and shows as 12.5k. The size test uses the absolute value, so negative numbers are
    // shortened alike.
    if (std::fabs(value) >= 10'000) return formatCellNumber(roundHalfAway(value / 1000 * 10) / 10 + 0.0) + "k";
    // Two decimals are kept: 0.125 becomes 12.5, rounds to 13 and shows as 0.13.
    return formatCellNumber(roundHalfAway(value * 100) / 100 + 0.0);
}

// Paints the frame and title first, then takes either the pie branch or the branch with axes. Each
// return after save() must be preceded by restore(), or the caller's canvas state is lost.
void drawChart(const ChartData& chart, OfficeDrawing::Canvas& canvas, ChartRect rect)
{
    std::vector<std::string> palette;
    // An empty colour list falls back to the defaults too, so the palette is never empty and the
    // modulo in colourAt never divides by zero.
    if (chart.colors && !chart.colors->empty()) palette = *chart.colors;
    else palette.assign(defaultChartPalette.begin(), defaultChartPalette.end());
    auto colourAt = [&palette](std::size_t i) -> const std::string& { return palette[i % palette.size()]; };

    canvas.save();
    canvas.setColor({1, 1, 1, 1});
    canvas.rectangle(rect.x, rect.y, rect.width, rect.height);
    canvas.fill();
    setColour(canvas, "D9D9D9");
    canvas.setLineWidth(0.75);
    canvas.rectangle(rect.x, rect.y, rect.width, rect.height);
    canvas.stroke();

    double y = rect.y + 6;
    if (chart.title) {
        const auto label = chartLabel(*chart.title, 11, true, labelColour);
        const auto size = measure(canvas, label);
        // The title is centred. One wider than the frame allows starts 4 units from the left edge,
        // because the subtracted width is capped at rect.width - 8.
        show(canvas, label, rect.x + rect.width / 2 - std::min(rect.width - 8, size.width) / 2, y);
        y += size.height + 4;
    }

    std::string type = chart.type;
    for (char& c : type)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const bool pie = type.find("pie") != std::string::npos || type.find("doughnut") != std::string::npos;
    // Holds pointers into chart.series, which stays unchanged during the call. A series without
    // values takes no share of a bar group and gets no legend entry.
    std::vector<const ChartData::Series*> drawn;
    for (const auto& series : chart.series)
        if (!series.values.empty()) drawn.push_back(&series);
    // With nothing to plot, the frame and title remain.
    if (drawn.empty()) {
        canvas.restore();
        return;
    }

    const double legendSpace = pie ? 16 : drawn.size() == 1 ? 0 : 16;
    // The margins leave room for value labels on the left and category labels below. An untitled
    // 300 by 200 chart at the origin with one series has y = 6, so its plot starts at (34, 10),
    // measures 256 by 170 and ends at 180.
    const ChartRect plot{rect.x + 34, y + 4, rect.width - 44, rect.y + rect.height - y - 24 - legendSpace};
    const double plotBottom = plot.y + plot.height;

    if (pie) {
        // A pie shows just the first series that has values, and a doughnut is drawn as a full
        // pie.
        const ChartData::Series& series = *drawn.front();
        std::vector<double> values;
        double sum = 0;
        for (const double v : series.values) {
            // Negative and non-finite values become 0 rather than being removed, so index k still
            // matches its category and colour.
            values.push_back(std::isfinite(v) && v > 0 ? v : 0);
            sum += values.back();
        }
        // The lower bound keeps the radius from turning negative in a very small rectangle.
        const double radius = std::max(0.0, std::min(plot.width, plot.height) / 2);
        const double centreX = plot.x + radius + 4;
        const double centreY = plot.y + plot.height / 2;
        // A sum of zero would divide by zero, and large values can add up to infinity. In both
        // cases no slices are drawn and the list below leaves out the percentages.
        if (sum > 0 && std::isfinite(sum)) {
            // With y running down, -pi/2 points straight up, so the first slice starts at the top.
            // Values 1 and 3 sweep a quarter and three quarters of the circle.
            double start = -std::numbers::pi / 2;
            for (std::size_t k = 0; k < values.size(); ++k) {
                const double sweep = values[k] / sum * 2 * std::numbers::pi;
                canvas.newPath();
                canvas.moveTo(centreX, centreY);
                canvas.arc(centreX, centreY, radius, start, start + sweep);
                canvas.closePath();
                setColour(canvas, colourAt(k));
                canvas.fill();
                start += sweep;
            }
        }
        double entryY = plot.y;
        // Rows are 12 units high, and no row starts at or below the plot's bottom edge.
        for (std::size_t k = 0; k < series.categories.size() && entryY < plotBottom; ++k) {
            fillRectangle(canvas, centreX + radius + 12, entryY + 2, 8, 8, colourAt(k));
            std::string text = series.categories[k];
            if (sum > 0 && std::isfinite(sum)) {
                const double v = k < values.size() ? values[k] : 0;
                // Adding 0.5 before the cast rounds to the nearest whole, as v is never negative:
                // 2 of 3 gives 67. Each entry is rounded by itself, so three equal parts show 33%
                // each.
                text += " (" + std::to_string(static_cast<long long>(v / sum * 100 + 0.5)) + "%)";
            }
            const auto label = chartLabel(text, 8, false, labelColour);
            show(canvas, label, centreX + radius + 24, entryY);
            entryY += 12;
        }
        canvas.restore();
        return;
    }

    // Starting at 0 makes an axis of positive values begin at zero: values 5 to 9 give an axis
    // from 0 to 9.
    double lo = 0;
    double hi = -std::numeric_limits<double>::infinity();
    for (const auto* series : drawn)
        for (const double v : series->values)
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
    // Widens a small spread, so values that are all 0.2 get an axis from 0 to 1. It also replaces
    // the minus infinity left in hi when no value is finite.
    if (hi <= lo + 1) hi = lo + 1;
    const double range = hi - lo;

    // Starts at 1 so that the slot width below never divides by zero. The longest list of any
    // series sets the number of slots.
    std::size_t n = 1;
    for (const auto* series : drawn) n = std::max({n, series->categories.size(), series->values.size()});
    const double slot = (chart.horizontal ? plot.height : plot.width) / static_cast<double>(n);

    setColour(canvas, "D9D9D9");
    for (int q = 0; q <= 4; ++q) {
        // Five labels at quarter steps: an axis from 0 to 8 shows 0, 2, 4, 6 and 8.
        const auto label = chartLabel(formatAxisValue(lo + range * q / 4), 7, false, labelColour);
        const auto size = measure(canvas, label);
        if (chart.horizontal) {
            const double x = plot.x + plot.width * q / 4;
            setColour(canvas, "D9D9D9");
            canvas.moveTo(x, plot.y);
            canvas.lineTo(x, plotBottom);
            canvas.stroke();
            show(canvas, label, x - 6, plotBottom + 2);
        } else {
            const double lineY = plotBottom - plot.height * q / 4;
            setColour(canvas, "D9D9D9");
            canvas.moveTo(plot.x, lineY);
            canvas.lineTo(plot.x + plot.width, lineY);
            canvas.stroke();
            show(canvas, label, plot.x - size.width - 3, lineY - 4);
        }
    }

    // Every kind other than a pie, line or scatter chart is drawn as bars, area and radar charts
    // included. Scatter points are spaced evenly by index; their x values serve only as labels.
    const bool lines = type.find("line") != std::string::npos || type.find("scatter") != std::string::npos;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const std::string& colour = colourAt(i);
        const auto& values = drawn[i]->values;
        if (lines) {
            canvas.setLineWidth(2);
            setColour(canvas, colour);
            canvas.newPath();
            std::vector<std::pair<double, double>> points;
            for (std::size_t j = 0; j < values.size(); ++j) {
                // A skipped value still uses up its slot, and the line joins the neighbours on
                // either side of it.
                if (!std::isfinite(values[j])) continue;
                points.emplace_back(plot.x + (static_cast<double>(j) + 0.5) * slot, plotBottom - (values[j] - lo) / range * plot.height);
            }
            for (std::size_t j = 0; j < points.size(); ++j)
                j == 0 ? canvas.moveTo(points[j].first, points[j].second) : canvas.lineTo(points[j].first, points[j].second);
            if (points.size() > 1) canvas.stroke();
            // Drops the line's path, including the lone moveTo of a single point, so that the fill
            // below covers only the markers.
            canvas.newPath();
            // Markers closer than a point apart would only blur into the line; a part with a
            // million points would take minutes to fill them.
            if (slot >= 1) {
                for (const auto& [x, pointY] : points) {
                    // Without a new subpath, each arc would be joined to the end of the previous
                    // one. All markers are then filled in one call.
                    canvas.newSubPath();
                    canvas.arc(x, pointY, 2.5, 0, 2 * std::numbers::pi);
                }
                canvas.fill();
            }
        } else {
            // The bars of a group share 70% of the slot, with 15% free on each side. For two
            // series and a slot of 100, the bars are 35 thick and start at 15 and 50.
            const double thickness = 0.7 * slot / static_cast<double>(drawn.size());
            // Bars run between zero's place on the axis and the value's place f, both as fractions
            // of the range. On an axis from -2 to 6, z is 0.25: the value 6 fills 0.25 to 1 and
            // the value -2 fills 0 to 0.25.
            const double z = (0 - lo) / range;
            for (std::size_t j = 0; j < values.size(); ++j) {
                if (!std::isfinite(values[j])) continue;
                const double offset = static_cast<double>(j) * slot + 0.15 * slot + static_cast<double>(i) * thickness;
                const double f = (values[j] - lo) / range;
                if (chart.horizontal)
                    fillRectangle(canvas, plot.x + std::min(f, z) * plot.width, plot.y + offset, std::fabs(f - z) * plot.width, thickness, colour);
                else
                    fillRectangle(canvas, plot.x + offset, plotBottom - std::max(z, f) * plot.height, thickness, std::fabs(f - z) * plot.height, colour);
            }
        }
    }

    // The first drawn series supplies the category labels for all series.
    const auto& categories = drawn.front()->categories;
    for (std::size_t e = 0; e < categories.size(); ++e) {
        // Cutting by graphemes keeps an accented letter or a composed emoji whole.
        const auto label = chartLabel(DesktopCore::prefixGraphemes(categories[e], 14), 7, false, labelColour);
        const auto size = measure(canvas, label);
        const double centre = (static_cast<double>(e) + 0.5) * slot;
        // A label wider than its slot starts at the slot's left edge instead of spreading into the
        // previous slot.
        if (chart.horizontal) show(canvas, label, rect.x + 2, plot.y + centre - 4);
        else show(canvas, label, plot.x + centre - std::min(slot, size.width) / 2, plotBottom + 3);
    }

    if (drawn.size() >= 2) {
        double x = plot.x;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            fillRectangle(canvas, x, rect.y + rect.height - 13, 8, 8, colourAt(i));
            const auto label = chartLabel(drawn[i]->name, 8, false, labelColour);
            const auto size = measure(canvas, label);
            show(canvas, label, x + 11, rect.y + rect.height - 15);
            // The step covers the 11 units from the square to its text, plus 13 units before the
            // next entry.
            x += size.width + 24;
        }
    }
    canvas.restore();
}

} // namespace ToolsOffice
