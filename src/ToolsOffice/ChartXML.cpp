// Writing a native chart part's XML from its series.

#include "ToolsOffice/ChartXML.h"

#include "ToolsOffice/CellValue.h"
#include "ToolsOffice/OfficeXML.h"

namespace ToolsOffice::SpreadsheetCharts {

namespace {

// The colour goes into the attribute unescaped; callers pass fixed hex strings or palette entries.
std::string solidFill(std::string_view colour) { return "<a:solidFill><a:srgbClr val=\"" + std::string(colour) + "\"/></a:solidFill>"; }

// Wraps round, so a position past the end of the palette starts again at its first colour.
std::string colourAt(std::size_t position) { return std::string(palette[position % palette.size()]); }

// Neither argument is escaped, so pass only element names, numbers and fixed keywords. Text from a
// workbook or user has to go through numericXMLEscaped.
std::string valued(std::string_view element, std::string_view value) { return "<" + std::string(element) + " val=\"" + std::string(value) + "\"/>"; }

// The sz attribute counts hundredths of a point, so 1400 is 14 points. An overlay of 0 keeps the
// title from covering the plot.
std::string titleXML(const std::string& title)
{
    return "<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz=\"1400\" b=\"1\"/></a:pPr>"
           "<a:r><a:rPr lang=\"nl-NL\" sz=\"1400\" b=\"1\"/><a:t>" +
           numericXMLEscaped(title) + "</a:t></a:r></a:p></c:rich></c:tx>" + valued("c:overlay", "0") + "</c:title>";
}

// Only the percentage is shown on a slice. With sourceLinked at 0 the label uses the 0% format
// here and not the number format of the cells. The schema fixes the order of these elements, so
// new ones must go in their proper place.
std::string pieLabelsXML()
{
    return "<c:dLbls><c:numFmt formatCode=\"0%\" sourceLinked=\"0\"/><c:spPr><a:noFill/><a:ln><a:noFill/></a:ln></c:spPr>" + valued("c:showLegendKey", "0") +
           valued("c:showVal", "0") + valued("c:showCatName", "0") + valued("c:showSerName", "0") + valued("c:showPercent", "1") +
           valued("c:showBubbleSize", "0") + valued("c:showLeaderLines", "1") + "</c:dLbls>";
}

} // namespace

// Rewrites the named entities from xmlEscaped as numeric character references: the ampersand in
// "R&D" ends up as reference 38.
std::string numericXMLEscaped(std::string_view text)
{
    // xmlEscaped writes every "&" of the text as "&amp;", so its five entities are unambiguous here.
    const std::string escaped = xmlEscaped(text);
    std::string result;
    result.reserve(escaped.size());
    // The apostrophe goes back to a plain character, which XML permits in element text. A
    // reference such as 'Blad 1'!A1 therefore keeps its quotes readable.
    static constexpr std::pair<std::string_view, std::string_view> replacements[] = {
        {"&amp;", "&#38;"}, {"&lt;", "&#60;"}, {"&gt;", "&#62;"}, {"&quot;", "&#34;"}, {"&apos;", "'"}};
    // The loop header has no increment: the body moves on by a whole entity or by one byte.
    // Multi-byte UTF-8 characters are copied byte by byte and come out unchanged.
    for (std::size_t i = 0; i < escaped.size();) {
        bool replaced = false;
        if (escaped[i] == '&') {
            for (const auto& [entity, reference] : replacements) {
                if (std::string_view(escaped).substr(i, entity.size()) != entity) continue;
                result += reference;
                i += entity.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) result += escaped[i++];
    }
    return result;
}

// Empty texts get a point too, so the declared count equals the number of points written.
std::string stringCacheXML(const std::vector<std::string>& texts)
{
    std::string xml = "<c:strCache>" + valued("c:ptCount", std::to_string(texts.size()));
    for (std::size_t k = 0; k < texts.size(); ++k)
        xml += "<c:pt idx=\"" + std::to_string(k) + "\"><c:v>" + numericXMLEscaped(texts[k]) + "</c:v></c:pt>";
    return xml + "</c:strCache>";
}

// An absent value is counted but gets no point: 3, none, 5 declares three points and writes idx 0
// and 2. The remaining values thus stay next to their categories.
std::string numberCacheXML(const std::vector<std::optional<double>>& values)
{
    std::string xml = "<c:numCache><c:formatCode>General</c:formatCode>" + valued("c:ptCount", std::to_string(values.size()));
    for (std::size_t k = 0; k < values.size(); ++k)
        if (values[k]) xml += "<c:pt idx=\"" + std::to_string(k) + "\"><c:v>" + numericXMLEscaped(formatCellNumber(*values[k])) + "</c:v></c:pt>";
    return xml + "</c:numCache>";
}

// The crossing argument is the identifier of the other axis, so the two axes of a chart must name
// each other. Any name but "valAx" gets the closing elements of a category axis.
std::string axisXML(std::string_view name, int identifier, int crossing, std::string_view position)
{
    const bool values = name == "valAx";
    std::string xml = "<c:" + std::string(name) + ">" + valued("c:axId", std::to_string(identifier)) + "<c:scaling>" + valued("c:orientation", "minMax") +
                      "</c:scaling>" + valued("c:delete", "0") + valued("c:axPos", position);
    // Only the value axis has grid lines. Their width is in EMU, 12,700 to the point, so 9525 is
    // 0.75 point.
    if (values) xml += "<c:majorGridlines><c:spPr><a:ln w=\"9525\">" + solidFill("D9D9D9") + "</a:ln></c:spPr></c:majorGridlines>";
    xml += "<c:numFmt formatCode=\"General\" sourceLinked=\"1\"/>" + valued("c:majorTickMark", "out") + valued("c:minorTickMark", "none") +
           valued("c:tickLblPos", "nextTo") + valued("c:crossAx", std::to_string(crossing)) + valued("c:crosses", "autoZero");
    if (values)
        xml += valued("c:crossBetween", "between");
    else
        xml += valued("c:auto", "1") + valued("c:lblAlgn", "ctr") + valued("c:lblOffset", "100") + valued("c:noMultiLvlLbl", "0");
    return xml + "</c:" + std::string(name) + ">";
}

// The name, categories and values are each written as a cell reference plus a cache of the current
// contents, so a reader such as ChartData::parse can work without the workbook. The schema fixes
// the order of the child elements, which is why the parts that depend on the type sit between tx
// and cat.
std::string seriesXML(const Series& series, std::size_t position, std::string_view type)
{
    const std::string index = std::to_string(position);
    std::string xml = "<c:ser>" + valued("c:idx", index) + valued("c:order", index) + "<c:tx><c:strRef><c:f>" + numericXMLEscaped(series.nameRef) +
                      "</c:f>" + stringCacheXML({series.name}) + "</c:strRef></c:tx>";
    if (type == "line") {
        // The line and its markers take the same palette colour. The width of 28575 EMU is 2.25
        // points.
        xml += "<c:spPr><a:ln w=\"28575\" cap=\"rnd\">" + solidFill(colourAt(position)) + "<a:round/></a:ln></c:spPr><c:marker>" +
               valued("c:symbol", "circle") + valued("c:size", "6") + "<c:spPr>" + solidFill(colourAt(position)) + "</c:spPr></c:marker>";
    } else if (type == "pie") {
        // Pie colours go by slice and not by series, so each category gets its own point entry.
        // The white outline separates neighbouring slices.
        for (std::size_t k = 0; k < series.categories.size(); ++k)
            xml += "<c:dPt>" + valued("c:idx", std::to_string(k)) + valued("c:bubble3D", "0") + "<c:spPr>" + solidFill(colourAt(k)) + "<a:ln>" +
                   solidFill("FFFFFF") + "</a:ln></c:spPr></c:dPt>";
        xml += pieLabelsXML();
    } else {
        // With invertIfNegative at 0, negative bars keep the fill of their series.
        xml += "<c:spPr>" + solidFill(colourAt(position)) + "</c:spPr>" + valued("c:invertIfNegative", "0");
    }
    xml += "<c:cat><c:strRef><c:f>" + numericXMLEscaped(series.categoriesRef) + "</c:f>" + stringCacheXML(series.categories) + "</c:strRef></c:cat>";
    xml += "<c:val><c:numRef><c:f>" + numericXMLEscaped(series.valuesRef) + "</c:f>" + numberCacheXML(series.values) + "</c:numRef></c:val>";
    // The schema places smooth after the values, so it cannot join the other line settings above.
    // A value of 0 gives straight segments.
    if (type == "line") xml += valued("c:smooth", "0");
    return xml + "</c:ser>";
}

// Any type other than "pie" and "line" becomes a bar chart: "bar" lies horizontally and everything
// else stands as columns.
std::string chartXML(std::string_view type, const std::optional<std::string>& title, const std::vector<Series>& series)
{
    std::string seriesText;
    for (std::size_t i = 0; i < series.size(); ++i) seriesText += seriesXML(series[i], i, type);
    std::string plot;
    if (type == "pie") {
        plot = "<c:pieChart>" + valued("c:varyColors", "1") + seriesText + valued("c:firstSliceAng", "0") + "</c:pieChart>";
    } else if (type == "line") {
        // The identifiers 10 and 100 tie the plot to the two axes written below, so they must
        // change together there, here and in the bar chart.
        plot = "<c:lineChart>" + valued("c:grouping", "standard") + valued("c:varyColors", "0") + seriesText + valued("c:marker", "1") +
               valued("c:axId", "10") + valued("c:axId", "100") + "</c:lineChart>";
    } else {
        plot = "<c:barChart>" + valued("c:barDir", type == "bar" ? "bar" : "col") + valued("c:grouping", "clustered") + valued("c:varyColors", "0") +
               seriesText + valued("c:gapWidth", "150") + valued("c:axId", "10") + valued("c:axId", "100") + "</c:barChart>";
    }
    // A pie has no axes. For horizontal bars the two axes trade places: categories on the left and
    // values at the bottom.
    if (type != "pie") {
        const bool horizontal = type == "bar";
        plot += axisXML("catAx", 10, 100, horizontal ? "l" : "b") + axisXML("valAx", 100, 10, horizontal ? "b" : "l");
    }
    // An empty title counts as none. Setting autoTitleDeleted to 1 then stops the spreadsheet
    // program from showing the name of a single series as an automatic title.
    const bool titled = title && !title->empty();
    std::string chart = "<c:chart>" + (titled ? titleXML(*title) + valued("c:autoTitleDeleted", "0") : valued("c:autoTitleDeleted", "1")) +
                        "<c:plotArea><c:layout/>" + plot + "</c:plotArea>";
    // A single line or bar series gets no legend. A pie does, because its entries name the slices.
    if (series.size() > 1 || type == "pie") chart += "<c:legend>" + valued("c:legendPos", type == "pie" ? "r" : "b") + valued("c:overlay", "0") + "</c:legend>";
    // The gap setting goes with numberCacheXML: a value without a point shows as a break and not
    // as zero.
    chart += valued("c:plotVisOnly", "1") + valued("c:dispBlanksAs", "gap") + "</c:chart>";
    // The fragments built above use the prefixes c and a without declaring them, so they are valid
    // only inside this root element.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<c:chartSpace xmlns:c=\"" + std::string(chartNamespace) + "\" xmlns:a=\"" +
           std::string(drawingNamespace) + "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
           valued("c:roundedCorners", "0") + chart + "<c:spPr>" + solidFill("FFFFFF") + "<a:ln><a:noFill/></a:ln></c:spPr></c:chartSpace>";
}

} // namespace ToolsOffice::SpreadsheetCharts
