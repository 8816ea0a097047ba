// The theme, slide master and layouts: they give slides a user adds the deck's look.
#include "ToolsOffice/PptxWriter.h"

#include "ToolsOffice/OfficeXML.h"

namespace ToolsOffice {

namespace {

// This and the namespaces below also stand in PptxPackage.cpp. Each file has a private copy, so a
// change has to be made in both.
constexpr std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view namespaces = " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
                                        " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
                                        " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";

// The root group that a shape tree must start with. It takes id 1, which is why placeholder ids
// start at 2.
std::string groupProperties()
{
    return "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
           "<a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>";
}

// Position and size in inches, converted by emu() when written.
struct Frame {
    double x, y, w, h;
};

// Title types are matched first and ignore the index, which matters for body placeholders alone.
Frame placeholderFrame(std::string_view type, std::int64_t index)
{
    if (type == "ctrTitle") return {0.9, 2.3, 11.5, 1.9};
    if (type == "subTitle") return {0.9, 4.6, 11.5, 1.0};
    if (type == "title") return {0.65, 0.32, 12.0, 1.05};
    // Indexes 1 and 2 are the left and right half: the left one ends at 0.7 + 5.65 = 6.35, which
    // leaves 0.6 before the right one at 6.95.
    if (index == 1) return {0.7, 1.85, 5.65, 4.8};
    if (index == 2) return {6.95, 1.85, 5.65, 4.8};
    return {0.7, 1.85, 11.9, 4.8};
}

// The size is in hundredths of a point, so 3000 is 30 points. Colour and font are references to
// the theme, so text follows when the theme changes.
std::string levelOneTextStyle(int size)
{
    return "<a:lvl1pPr><a:defRPr sz=\"" + std::to_string(size) +
           "\"><a:solidFill><a:schemeClr val=\"tx1\"/></a:solidFill><a:latin typeface=\"+mn-lt\"/></a:defRPr></a:lvl1pPr>";
}

// The width is in EMU, 12700 to a point. The colour phClr stands for the colour of the shape that
// uses the style.
std::string themeLineStyle(int width)
{
    return "<a:ln w=\"" + std::to_string(width) + "\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>";
}

} // namespace

const std::vector<SlideLayout>& slideLayouts()
{
    // The order carries meaning: a position sets the part number, the relationship id and the id
    // in the master. The blank layout has to stay last, because makePackage gives slides the
    // layout whose number equals the count. The list is built once and lives until the program
    // ends, so the returned reference stays valid.
    static const std::vector<SlideLayout> layouts{
        {"Titeldia", "title", {"ctrTitle", "subTitle"}},
        {"Titel en inhoud", "obj", {"title", "body"}},
        {"Sectiekop", "secHead", {"title", "body"}},
        {"Twee inhoudsblokken", "twoObj", {"title", "body", "body"}},
        {"Alleen titel", "titleOnly", {"title"}},
        {"Leeg", "blank", {}},
    };
    return layouts;
}

// makePackage passes the deck's primary colour as the first accent and its accent colour as the
// second, so new shapes start in the deck's colours.
std::string themeXML(std::string_view font, std::string_view accent1, std::string_view accent2)
{
    // The value goes in unescaped and must be six hex digits without "#", as in "1F2937".
    auto color = [](std::string_view name, std::string_view value) {
        return "<a:" + std::string(name) + "><a:srgbClr val=\"" + std::string(value) + "\"/></a:" + std::string(name) + ">";
    };
    const std::string face = xmlEscaped(font);
    const std::string fontEntry = "<a:latin typeface=\"" + face + "\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>";
    // The schema asks for at least three entries in each style list of the format scheme. That is
    // why this fill, the line style and the effect below are each written three times.
    const std::string fill = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
    const std::string effect = "<a:effectStyle><a:effectLst/></a:effectStyle>";
    return std::string(declaration) + "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Velmora\">"
           "<a:themeElements><a:clrScheme name=\"Velmora\">" +
           color("dk1", "1F2937") + color("lt1", "FFFFFF") + color("dk2", "374151") + color("lt2", "F5F7FA") + color("accent1", accent1) +
           color("accent2", accent2) + color("accent3", "2E7D32") + color("accent4", "C62828") + color("accent5", "6A1B9A") +
           color("accent6", "00838F") + color("hlink", "1565C0") + color("folHlink", "6A1B9A") +
           "</a:clrScheme><a:fontScheme name=\"Velmora\"><a:majorFont>" + fontEntry + "</a:majorFont><a:minorFont>" + fontEntry +
           "</a:minorFont></a:fontScheme><a:fmtScheme name=\"Velmora\"><a:fillStyleLst>" + fill + fill + fill +
           "</a:fillStyleLst><a:lnStyleLst>" + themeLineStyle(6350) + themeLineStyle(12700) + themeLineStyle(19050) +
           "</a:lnStyleLst><a:effectStyleLst>" + effect + effect + effect + "</a:effectStyleLst><a:bgFillStyleLst>" + fill + fill + fill +
           "</a:bgFillStyleLst></a:fmtScheme></a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/></a:theme>";
}

// Used for the master and the layouts alike, so a placeholder type has the same frame in both. The
// id must be unique within its shape tree.
std::string placeholderShapeXML(std::string_view type, std::int64_t index, std::int64_t id)
{
    const std::string t(type);
    std::string ph;
    // Body placeholders carry their index, because a layout can hold two and a slide finds its
    // counterpart by type and index. The subtitle is fixed at 1, and titles need none.
    if (type == "body") ph = "<p:ph type=\"body\" idx=\"" + std::to_string(index) + "\"/>";
    else if (type == "subTitle") ph = "<p:ph type=\"subTitle\" idx=\"1\"/>";
    else ph = "<p:ph type=\"" + t + "\"/>";
    const Frame frame = placeholderFrame(type, index);
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"" + t + " " + std::to_string(id) +
           "\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/></p:cNvSpPr><p:nvPr>" + ph + "</p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"" +
           std::to_string(emu(frame.x)) + "\" y=\"" + std::to_string(emu(frame.y)) + "\"/><a:ext cx=\"" + std::to_string(emu(std::max(frame.w, 0.0))) +
           "\" cy=\"" + std::to_string(emu(std::max(frame.h, 0.0))) +
           "\"/></a:xfrm></p:spPr><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:endParaRPr lang=\"nl-NL\"/></a:p></p:txBody></p:sp>";
}

std::string slideMasterXML()
{
    // The title gets id 2 and the body id 3, after the root group. The colour map ties tx1 to dk1,
    // so text with levelOneTextStyle() is written in the theme's dark colour.
    std::string xml = std::string(declaration) + "<p:sldMaster" + std::string(namespaces) +
                      "><p:cSld><p:bg><p:bgRef idx=\"1001\"><a:schemeClr val=\"bg1\"/></p:bgRef></p:bg><p:spTree>" + groupProperties() +
                      placeholderShapeXML("title", 0, 2) + placeholderShapeXML("body", 1, 3) +
                      "</p:spTree></p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" "
                      "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"/>"
                      "<p:sldLayoutIdLst>";
    // Ids start one above the master's 2147483648 in presentation.xml, because masters and layouts
    // share one range and must not collide; six layouts end at 2147483654. The LL suffix keeps the
    // sum in 64 bits. rId1 onward must match masterLayoutRelationship().
    for (std::size_t n = 0; n < slideLayouts().size(); ++n)
        xml += "<p:sldLayoutId id=\"" + std::to_string(2147483649LL + static_cast<long long>(n)) + "\" r:id=\"rId" + std::to_string(n + 1) + "\"/>";
    // Titles are 30 points, body text 22 and other text 18.
    xml += "</p:sldLayoutIdLst><p:txStyles><p:titleStyle>" + levelOneTextStyle(3000) + "</p:titleStyle><p:bodyStyle>" +
           levelOneTextStyle(2200) + "</p:bodyStyle><p:otherStyle>" + levelOneTextStyle(1800) + "</p:otherStyle></p:txStyles></p:sldMaster>";
    return xml;
}

std::string slideLayoutXML(const SlideLayout& layout)
{
    std::string xml = std::string(declaration) + "<p:sldLayout" + std::string(namespaces) + " type=\"" + std::string(layout.type) +
                      "\" preserve=\"1\"><p:cSld name=\"" + xmlEscaped(layout.name) + "\"><p:spTree>" + groupProperties();
    // Id 1 belongs to the root group, so placeholders count from 2.
    std::int64_t id = 2;
    std::int64_t bodies = 0;
    for (const auto type : layout.placeholders) {
        // Bodies alone are counted, from 1. The layout with a title and two bodies gives indexes
        // 0, 1 and 2 with ids 2, 3 and 4, which puts the bodies side by side.
        const std::int64_t index = type == "body" ? ++bodies : 0;
        xml += placeholderShapeXML(type, index, id++);
    }
    return xml + "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>";
}

// Takes a position counted from 0 and writes numbers counted from 1: n = 0 gives rId1 and
// slideLayout1.xml. The ids have to agree with slideMasterXML() and the file names with
// makePackage.
std::string masterLayoutRelationship(std::size_t n)
{
    return "<Relationship Id=\"rId" + std::to_string(n + 1) +
           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout\" Target=\"../slideLayouts/slideLayout" +
           std::to_string(n + 1) + ".xml\"/>";
}

} // namespace ToolsOffice
