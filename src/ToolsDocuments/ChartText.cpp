// Turning an Office document's chart parts into Markdown.

#include "ToolsDocuments/ChartText.h"

#include "ToolsDocuments/MarkdownOutput.h"
#include "ToolsDocuments/OfficePackage.h"
#include "ToolsDocuments/TextTools.h"
#include "ToolsDocuments/XMLElement.h"

#include <map>

namespace ToolsDocuments {

using namespace TextTools;

namespace {

// Collects the series, categories and axis titles of a chart part and writes them as one Markdown
// section, with a table where cached points exist and a bullet list of the chart's texts where
// they don't. chartTexts picks the chart parts out of the archive and hands the root of each to
// chartMarkdown, which builds on chartPointValues, axisTitles and drawingText. Text bound for a
// table passes through cleanCell, which escapes pipes and folds whitespace so that a value can't
// break its row. Nothing is shared between calls.
std::string cleanCell(const std::string& text) { return trimSpacesTabs(collapseWhitespace(replaceAll(text, "|", "\\|"))); }

// Joins the text runs without a separator, because one word can be spread over several runs. The
// local variable hides the function of the same name, hence the qualified call.
std::string drawingText(pugi::xml_node element)
{
    std::string text;
    for (pugi::xml_node t : descendants(element, "t")) text += ToolsDocuments::text(t);
    return text;
}

// Looks at the first axis of each kind in a fixed order: category, date, value. An axis without a
// title adds no entry, so positions in the result count titles, not axes.
std::vector<std::string> axisTitles(pugi::xml_node plotArea)
{
    std::vector<std::string> titles;
    if (!plotArea) return titles;
    for (std::string_view kind : {"catAx", "dateAx", "valAx"}) {
        pugi::xml_node axis = firstChild(plotArea, kind);
        if (!axis) continue;
        if (pugi::xml_node title = firstChild(axis, "title")) titles.push_back(drawingText(title));
    }
    return titles;
}

} // namespace

// Goes through an ordered map, so points may come in any order and gaps are kept: indexes 0 and 3
// give a list of four with empty texts at 1 and 2. That keeps a value on the same row as the
// category with its index.
std::vector<std::string> chartPointValues(pugi::xml_node element)
{
    if (!element) return {};
    std::map<std::int64_t, std::string> points;
    for (pugi::xml_node point : descendants(element, "pt")) {
        auto index = attributeValue(point, "idx");
        std::int64_t value = 0;
        // The list is sized by the highest index, so the upper bound holds it to 10000 entries
        // whatever the file claims.
        if (!index || index->empty() || !parseInteger(*index, value) || value < 0 || value > 9999) continue;
        // Only an optional sign and ASCII digits are accepted.
        bool digits = true;
        for (std::size_t i = 0; i < index->size(); ++i)
            if (!((*index)[i] >= '0' && (*index)[i] <= '9') && !(i == 0 && ((*index)[i] == '+' || (*index)[i] == '-'))) digits = false;
        if (!digits) continue;
        pugi::xml_node v = firstChild(point, "v");
        // A point without a value still claims its index as empty text, and a repeated index
        // overwrites the earlier one.
        points[value] = v ? text(v) : std::string();
    }
    if (points.empty()) return {};
    std::vector<std::string> list(static_cast<std::size_t>(points.rbegin()->first + 1));
    for (auto& [index, text] : points) list[static_cast<std::size_t>(index)] = std::move(text);
    return list;
}

std::optional<std::string> chartMarkdown(pugi::xml_node root)
{
    pugi::xml_node chart = firstChild(root, "chart");
    if (!chart) return std::nullopt;
    std::string title;
    if (pugi::xml_node titleElement = firstChild(chart, "title")) title = trimSpacesTabs(drawingText(titleElement));

    struct Series { std::string name; std::vector<std::string> values; };
    std::vector<Series> series;
    std::vector<std::string> categories;
    for (pugi::xml_node ser : descendants(chart, "ser")) {
        Series one;
        if (pugi::xml_node tx = firstChild(ser, "tx")) {
            auto vs = descendants(tx, "v");
            if (!vs.empty()) one.name = text(vs.front());
        }
        // The first series with a non-empty category list supplies the row labels; later lists are
        // not read.
        if (categories.empty()) categories = chartPointValues(firstChild(ser, "cat"));
        one.values = chartPointValues(firstChild(ser, "val"));
        series.push_back(std::move(one));
    }
    // The longest list sets the row count. With 3 categories and a series of 5 values there are 5
    // rows, the last two labelled 4 and 5.
    std::size_t rows = series.empty() ? 0 : categories.size();
    for (const Series& one : series) rows = std::max(rows, one.values.size());

    auto plotAreas = descendants(chart, "plotArea");
    std::vector<std::string> axes = axisTitles(plotAreas.empty() ? pugi::xml_node() : plotAreas.front());

    std::string body;
    if (rows > 0 && !series.empty()) {
        std::vector<std::string> names, separators;
        for (std::size_t i = 0; i < series.size(); ++i) {
            std::string name = cleanCell(series[i].name);
            // An unnamed series is called after its position counted from 1, so the second becomes
            // "Reeks 2".
            names.push_back(name.empty() ? "Reeks " + std::to_string(i + 1) : name);
            separators.push_back("---");
        }
        std::vector<std::string> lines{"| Categorie | " + join(names, " | ") + " |", "| --- | " + join(separators, " | ") + " |"};
        for (std::size_t r = 0; r < rows; ++r) {
            std::vector<std::string> cells;
            // Shorter series are padded with empty cells, which keeps the columns equal in number
            // to the header.
            for (const Series& one : series) cells.push_back(r < one.values.size() ? cleanCell(one.values[r]) : std::string());
            std::string label = r < categories.size() ? cleanCell(categories[r]) : std::to_string(r + 1);
            lines.push_back("| " + label + " | " + join(cells, " | ") + " |");
        }
        body = join(lines, "\n");
    } else {
        // Without cached points the chart's texts are listed instead, and the title's own runs are
        // among them.
        std::vector<std::string> items;
        for (pugi::xml_node t : descendants(chart, "t"))
            if (std::string text = ToolsDocuments::text(t); !text.empty()) items.push_back("- " + text);
        body = join(items, "\n");
    }
    std::vector<std::string> axisLines;
    if (!axes.empty()) axisLines.push_back("- X-as: " + axes[0]);
    if (axes.size() >= 2) axisLines.push_back("- Y-as: " + axes[1]);
    // A title element without text leaves a line that ends in its label, and such a line is
    // dropped.
    std::erase_if(axisLines, [](const std::string& line) { return line.ends_with(": "); });
    if (body.empty() && title.empty()) return std::nullopt;
    std::string text = "### Grafiek: " + (title.empty() ? std::string("Grafiek") : title) + "\n\n";
    if (!axisLines.empty()) text += join(axisLines, "\n") + "\n\n";
    text += body;
    return normalizeMarkdownText(text);
}

std::vector<std::string> chartTexts(const ZipArchive& archive, std::string_view folder)
{
    std::vector<std::string> texts;
    const std::string prefix = std::string(folder) + "/charts/";
    for (const ZipArchive::Entry& entry : archive.entries()) {
        if (!entry.path.starts_with(prefix) || entry.path.find("/_rels/") != std::string::npos) continue;
        // The charts folder also holds style and colour parts, which the name test keeps out. The
        // name and extension ignore case, but the folder prefix above doesn't.
        if (!lowercased(lastPathComponent(entry.path)).starts_with("chart") || !lowercased(entry.path).ends_with(".xml")) continue;
        auto bytes = archive.data(entry);
        if (!bytes) continue;
        auto document = parseXML(*bytes);
        if (!document) continue;
        pugi::xml_node root = rootElement(**document);
        if (!root) continue;
        if (auto text = chartMarkdown(root); text && !text->empty()) texts.push_back(std::move(*text));
    }
    return texts;
}

} // namespace ToolsDocuments
