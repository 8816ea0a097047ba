// Reading a DrawingML chart part's first plot, series and colours for drawing.

#include "ToolsOffice/ChartData.h"

#include "ToolsOffice/ChartXML.h"
#include "ToolsOffice/OfficeXML.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace ToolsOffice {

namespace {

using SpreadsheetCharts::chartNamespace;
using SpreadsheetCharts::drawingNamespace;

// A point count from the file cannot make a list longer than a sheet column.
constexpr std::size_t maximumPoints = 1'048'576;
// Chart parts nest a dozen levels; namespace lookups walk up the tree, so hostile depth would cost
// quadratic time.
constexpr std::size_t maximumDepth = 256;

// Walks the tree with its own stack instead of recursion, so deep input cannot exhaust the call
// stack. The root counts as level 1: an element at level 256 passes, one at level 257 makes the
// answer true.
bool nestsTooDeep(pugi::xml_node root)
{
    std::vector<std::pair<pugi::xml_node, std::size_t>> pending{{root, 1}};
    while (!pending.empty()) {
        // The pair is copied, because pop_back destroys the entry it came from.
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (depth > maximumDepth) return true;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element) pending.emplace_back(child, depth + 1);
    }
    return false;
}

bool isChartElement(pugi::xml_node node, std::string_view name) { return elementLocalName(node) == name && namespaceURI(node) == chartNamespace; }

// Accepts only text made up entirely of decimal digits that fits a size_t: "12" gives 12, while
// "", "-1", " 3", "12a" and an overflowing number give none.
std::optional<std::size_t> wholeNumber(std::string_view text)
{
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The point texts of a reference or literal, wherever their cache sits; missing points stay empty.
std::vector<std::optional<std::string>> chartPointTexts(pugi::xml_node element)
{
    std::vector<std::optional<std::string>> texts;
    if (!element) return texts;
    const auto points = descendants(element, "pt", chartNamespace);
    const auto counts = descendants(element, "ptCount", chartNamespace);
    // A missing or unreadable count becomes 0, which leaves the size to the points actually
    // present.
    const std::size_t declared = counts.empty() ? 0 : wholeNumber(counts.front().attribute("val").value()).value_or(0);
    // The larger of both counts wins: a declared count of 5 with three points gives five entries,
    // two of them empty.
    texts.resize(std::min(std::max(points.size(), declared), maximumPoints));
    for (std::size_t position = 0; position < points.size(); ++position) {
        // A point without a usable idx takes its place in the order found.
        const std::size_t index = wholeNumber(points[position].attribute("idx").value()).value_or(position);
        // This check also guards the write below, as idx comes straight from the file: with a list
        // of two entries, an idx of 7 is dropped.
        if (index >= texts.size()) continue;
        const pugi::xml_node v = firstChild(points[position], "v", chartNamespace);
        // A later point with the same idx replaces the earlier one, even when it has no value
        // element and so empties the entry.
        texts[index] = v ? std::optional<std::string>(v.text().get()) : std::nullopt;
    }
    return texts;
}

// Missing, empty or partly numeric text counts as 0. Leading white space is refused here because
// strtod_l would skip it.
double pointNumber(const std::optional<std::string>& text)
{
    if (!text || text->empty() || std::isspace(static_cast<unsigned char>(text->front()))) return 0;
    // The C locale fixes the dot as decimal sign whatever locale the process uses. It is made
    // once, on the first call, and kept for the life of the process.
    static const locale_t posix = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    const double number = strtod_l(text->c_str(), &end, posix);
    // The whole text must have been read: "12.5" gives 12.5, but "12,5" stops at the comma and
    // gives 0. Texts such as "inf" and "nan" do parse, so callers must expect values that are not
    // finite.
    return end == text->c_str() + text->size() ? number : 0;
}

pugi::xml_node childOr(pugi::xml_node parent, std::string_view name, std::string_view fallback)
{
    const pugi::xml_node found = firstChild(parent, name, chartNamespace);
    return found ? found : firstChild(parent, fallback, chartNamespace);
}

// The zero-based position is used only to name a series that has no tx element: position 0 becomes
// "Reeks 1".
ChartData::Series parseSeries(pugi::xml_node ser, std::size_t position)
{
    ChartData::Series series;
    if (const pugi::xml_node tx = firstChild(ser, "tx", chartNamespace)) {
        const auto texts = chartPointTexts(tx);
        // A name taken from a cell sits in a point cache. When that yields no first text, the
        // drawing text inside tx is used.
        series.name = !texts.empty() && texts.front() ? *texts.front() : descendantText(tx, drawingNamespace);
    } else {
        series.name = "Reeks " + std::to_string(position + 1);
    }
    // Missing points become empty strings here and 0 in the values, so that both lists keep their
    // indexes and entry k of one belongs to entry k of the other.
    for (const auto& text : chartPointTexts(childOr(ser, "cat", "xVal"))) series.categories.push_back(text.value_or(""));
    for (const auto& text : chartPointTexts(childOr(ser, "val", "yVal"))) series.values.push_back(pointNumber(text));
    return series;
}

// Only a literal RGB colour counts; a shape coloured just by a theme reference gives none. Upper
// case makes equal colours compare equal.
std::optional<std::string> fillColour(pugi::xml_node spPr)
{
    if (!spPr) return std::nullopt;
    const auto colours = descendants(spPr, "srgbClr", drawingNamespace);
    if (colours.empty() || !colours.front().attribute("val")) return std::nullopt;
    return upper(colours.front().attribute("val").value());
}

} // namespace

std::optional<ChartData> ChartData::parse(std::string_view bytes)
{
    const auto root = parseXMLRootElement(bytes);
    // The depth check has to come before the namespace lookups below, whose cost grows with depth.
    if (!root || nestsTooDeep(root->element())) return std::nullopt;
    pugi::xml_node chart;
    for (const pugi::xml_node node : allDescendantElements(root->element()))
        if (isChartElement(node, "chart")) {
            chart = node;
            break;
        }
    if (!chart) return std::nullopt;
    const auto plotAreas = descendants(chart, "plotArea", chartNamespace);
    if (plotAreas.empty()) return std::nullopt;
    pugi::xml_node kind;
    // The first child whose name ends in "Chart" decides the kind, so in a combined chart the
    // later plots are ignored. Other children, such as layout or the axes, do not match.
    for (const pugi::xml_node child : childElements(plotAreas.front()))
        if (elementLocalName(child).ends_with("Chart")) {
            kind = child;
            break;
        }
    if (!kind) return std::nullopt;

    ChartData data;
    data.type = std::string(elementLocalName(kind));
    const auto sers = children(kind, "ser", chartNamespace);
    for (std::size_t k = 0; k < sers.size(); ++k) data.series.push_back(parseSeries(sers[k], k));

    std::vector<std::optional<std::string>> colours;
    const std::string loweredKind = lower(data.type);
    // Lower case lets "ofPieChart" match as well as "pieChart" and "pie3DChart". These kinds
    // colour the points of the first series; the others colour whole series.
    if (loweredKind.find("pie") != std::string::npos || loweredKind.find("doughnut") != std::string::npos) {
        if (!sers.empty())
            for (const pugi::xml_node point : children(sers.front(), "dPt", chartNamespace)) colours.push_back(fillColour(firstChild(point, "spPr", chartNamespace)));
    } else {
        for (const pugi::xml_node ser : sers) colours.push_back(fillColour(firstChild(ser, "spPr", chartNamespace)));
    }
    // The colours are taken all or not at all: one missing colour leaves the field absent, and
    // drawChart then uses the default palette. The empty check is needed because all_of is true
    // for an empty list.
    if (!colours.empty() && std::all_of(colours.begin(), colours.end(), [](const auto& colour) { return colour.has_value(); })) {
        data.colors.emplace();
        for (auto& colour : colours) data.colors->push_back(std::move(*colour));
    }

    // A title element without text takes the name of the only series. Without a title element the
    // chart stays untitled.
    if (const pugi::xml_node title = firstChild(chart, "title", chartNamespace)) {
        std::string text = descendantText(title, drawingNamespace);
        if (!text.empty()) data.title = std::move(text);
        else if (data.series.size() == 1) data.title = data.series.front().name;
    }
    const pugi::xml_node direction = firstChild(kind, "barDir", chartNamespace);
    data.horizontal = direction && std::string_view(direction.attribute("val").value()) == "bar";
    return data;
}

std::string ChartData::summary() const
{
    std::string text = type;
    // A kind that is not in the table, such as "surfaceChart", keeps its element name.
    for (const auto& [element, name] : chartKindNames)
        if (element == type) text = name;
    if (title) text += " \"" + *title + "\"";
    return text;
}

} // namespace ToolsOffice
