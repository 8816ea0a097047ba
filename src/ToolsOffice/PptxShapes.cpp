// The shape emitters of the presentation writer: each writes one complete PresentationML element.
#include "ToolsOffice/PptxWriter.h"

#include "DesktopCore/TextMeasures.h"
#include "ToolsOffice/DocxWriter.h"
#include "ToolsOffice/OfficeXML.h"

#include <cctype>
#include <cmath>
#include <numeric>

namespace ToolsOffice {

namespace {

std::string str(std::int64_t value) { return std::to_string(value); }

// Negative sizes become 0, because DrawingML does not accept a negative extent; offset() leaves
// negative positions as they are, since those are allowed.
std::string extent(double w, double h) { return "<a:ext cx=\"" + str(emu(std::max(w, 0.0))) + "\" cy=\"" + str(emu(std::max(h, 0.0))) + "\"/>"; }

std::string offset(double x, double y) { return "<a:off x=\"" + str(emu(x)) + "\" y=\"" + str(emu(y)) + "\"/>"; }

// Cuts the fraction off toward zero, because the attributes it fills take whole numbers.
std::string truncated(double value) { return str(static_cast<std::int64_t>(std::trunc(value))); }

// Links come from model text: a slide only gets clickable web and mail addresses, never a relative
// path or a scheme that opens local files or runs code when clicked.
bool isClickableLink(std::string_view link)
{
    // Parsing comes first, so a string with the right opening that is not a URL still gets no
    // link.
    if (!parsesAsURL(link)) return false;
    std::string lower(link.substr(0, 8));
    // The cast to unsigned char is required: std::tolower has undefined behaviour for a negative
    // char, which UTF-8 bytes can be.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.starts_with("http://") || lower.starts_with("https://") || lower.starts_with("mailto:");
}

} // namespace

// The value is in thousandths of a percent: a multiplier of 1.1 becomes 110000, or 110%.
std::string lineSpacingXML(double multiplier) { return "<a:lnSpc><a:spcPct val=\"" + truncated(multiplier * 100000) + "\"/></a:lnSpc>"; }

// The name is the element for one side, such as "lnL", and the fill is finished XML from
// solidFill(). The width of 9525 EMU is 0.75 point.
std::string cellBorder(std::string_view name, std::string_view fill)
{
    return "<a:" + std::string(name) + " w=\"9525\">" + std::string(fill) + "</a:" + std::string(name) + ">";
}

// Takes fill and line as finished XML and inserts them unescaped, as it does the kind, which must
// be a preset geometry name.
void PptxWriter::addShape(Slide& target, std::string_view kind, double x, double y0, double cx, double cy, std::string_view fill,
                          std::string_view line, std::int64_t adjustment)
{
    const std::string id = str(target.takeID());
    const std::string k(kind);
    std::string xml = "<p:sp><p:nvSpPr><p:cNvPr id=\"" + id + "\" name=\"" + k + " " + id + "\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm>" +
                      offset(x, y0) + extent(cx, cy) + "</a:xfrm><a:prstGeom prst=\"" + k + "\">";
    // The adjustment sets the corner rounding and is read for "roundRect" alone; other kinds keep
    // the defaults of their geometry.
    xml += kind == "roundRect" ? "<a:avLst><a:gd name=\"adj\" fmla=\"val " + str(adjustment) + "\"/></a:avLst>" : std::string("<a:avLst/>");
    xml += "</a:prstGeom>";
    // A line has no area, so a fill passed for it is ignored.
    if (kind != "line") xml += fill;
    xml += line;
    xml += "</p:spPr></p:sp>";
    target.shapes.push_back(std::move(xml));
}

// Writes one text box, with each inner vector as one paragraph. The caller has already split the
// text into lines; this method adds escaping, formatting and links. Options apply to the whole
// box, while a run can add bold, italics, strike-through, a code font or its own colour.
void PptxWriter::addText(const std::vector<SlideParagraph>& paragraphs, const TextOptions& options, Slide& target, double x, double y0,
                         double w, double h)
{
    const std::int64_t id = target.takeID();
    const std::string name = options.name.value_or("Tekst " + str(id));
    // Any value other than "bottom" or "middle" anchors the text at the top; alignment below falls
    // back to left in the same way.
    const std::string anchor = options.valign == "bottom" ? "b" : options.valign == "middle" ? "ctr" : "t";
    const std::string inset = str(emu(options.margin));
    std::string autofit;
    // The scale is estimated from all text joined with newlines, within the box less its margin on
    // both sides: a box 5 wide with margin 0.1 leaves 4.8. If the text fits, the autofit element
    // carries no scale.
    if (options.shrink) {
        std::string joined;
        for (std::size_t i = 0; i < paragraphs.size(); ++i) {
            if (i > 0) joined += '\n';
            for (const auto& run : paragraphs[i]) joined += run.text;
        }
        const auto scale = estimateFontScale(joined, w - 2 * options.margin, h - 2 * options.margin, options.size);
        autofit = scale.fits ? "<a:normAutofit/>" : "<a:normAutofit fontScale=\"" + str(scale.scale) + "\"/>";
    }
    const std::string align = options.align == "right" ? "r" : options.align == "center" ? "ctr" : "l";
    // Font sizes are in hundredths of a point, so 16 becomes 1600.
    const std::string sz = str(static_cast<std::int64_t>(std::round(options.size * 100)));

    std::string xml = "<p:sp><p:nvSpPr><p:cNvPr id=\"" + str(id) + "\" name=\"" + xmlEscaped(name) +
                      "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm>" + offset(x, y0) + extent(w, h) +
                      "</a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>" + (options.fill ? solidFill(*options.fill) : "<a:noFill/>") +
                      "</p:spPr><p:txBody><a:bodyPr wrap=\"square\" lIns=\"" + inset + "\" tIns=\"" + inset + "\" rIns=\"" + inset +
                      "\" bIns=\"" + inset + "\" anchor=\"" + anchor + "\" rtlCol=\"0\">" + autofit + "</a:bodyPr><a:lstStyle/>";
    // A text body must hold at least one paragraph, so a box without text still gets an empty one.
    if (paragraphs.empty()) xml += "<a:p><a:endParaRPr lang=\"nl-NL\" dirty=\"0\"/></a:p>";
    for (const auto& paragraph : paragraphs) {
        xml += "<a:p><a:pPr algn=\"" + align + "\"" + (options.rtl ? " rtl=\"1\"" : "") + ">" +
               (options.lineSpacing ? lineSpacingXML(*options.lineSpacing) : std::string()) + "</a:pPr>";
        for (const auto& run : paragraph) {
            // A paragraph whose runs are all empty still gets its end mark with the font size
            // below, so a blank line keeps its height.
            if (run.text.empty()) continue;
            // Code runs are always in Courier New; others take the font from the options, or the
            // writer's font if none is set.
            const std::string face = xmlEscaped(run.code ? std::string("Courier New") : options.fontFace.value_or(font));
            xml += "<a:r><a:rPr lang=\"nl-NL\" sz=\"" + sz + "\"";
            if (run.bold || options.bold) xml += " b=\"1\"";
            if (run.italic) xml += " i=\"1\"";
            if (run.strike) xml += " strike=\"sngStrike\"";
            // The underline depends on the link being there, the click action on
            // isClickableLink(), so a refused link looks underlined but does nothing.
            if (run.link) xml += " u=\"sng\"";
            xml += " dirty=\"0\">" + solidFill(run.color.value_or(options.color)) + "<a:latin typeface=\"" + face + "\"/><a:cs typeface=\"" +
                   face + "\"/>";
            // The relationship is added while the run is written, since its id has to go into this
            // element. The schema fixes the order in run properties: fill, fonts, then the link.
            if (run.link && isClickableLink(*run.link))
                xml += "<a:hlinkClick r:id=\"" + target.addRelationship("hyperlink", *run.link, true) + "\"/>";
            xml += "</a:rPr><a:t>" + xmlEscaped(run.text) + "</a:t></a:r>";
        }
        xml += "<a:endParaRPr lang=\"nl-NL\" sz=\"" + sz + "\" dirty=\"0\"/></a:p>";
    }
    xml += "</p:txBody></p:sp>";
    target.shapes.push_back(std::move(xml));
}

void PptxWriter::addPicture(const OfficeImage& image, Slide& target, double x, double y0, double w, double h)
{
    const std::string id = str(target.takeID());
    // The number comes from the media count before the push below, so the first picture is image1.
    // Names stay unique as long as media just grows; swapping these two statements would shift the
    // numbers.
    const std::string name = "image" + str(static_cast<std::int64_t>(media.size()) + 1) + "." + image.fileExtension;
    media.push_back({name, image.data});
    // The path is relative to ppt/slides, where makePackage puts the slide, and is marked internal
    // because the picture travels inside the package.
    const std::string relationship = target.addRelationship("image", "../media/" + name, false);
    // The description is cut to 500 graphemes before it is escaped; the other way round, the cut
    // could split an entity such as "&amp;".
    target.shapes.push_back("<p:pic><p:nvPicPr><p:cNvPr id=\"" + id + "\" name=\"Afbeelding " + id + "\" descr=\"" +
                            xmlEscaped(DesktopCore::prefixGraphemes(image.description, 500)) +
                            "\"/><p:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"" +
                            relationship + "\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm>" + offset(x, y0) +
                            extent(w, h) + "</a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>");
}

// Expects as many cells in each row as there are column widths, because short rows are not padded
// here. addTableBlock() delivers them that way.
void PptxWriter::addTable(const std::vector<std::vector<TableCell>>& rows, const std::vector<double>& rowHeights,
                          const std::vector<double>& columnWidths, Slide& target, double x, double y0, double fontSize)
{
    const std::string id = str(target.takeID());
    // The frame size is the sum of the columns and of the rows, so the outer box agrees with the
    // grid inside it.
    const double width = std::accumulate(columnWidths.begin(), columnWidths.end(), 0.0);
    const double height = std::accumulate(rowHeights.begin(), rowHeights.end(), 0.0);
    const std::string border = solidFill(rule);
    // All cells share the same four borders, so the XML is built once and reused.
    const std::string borders = cellBorder("lnL", border) + cellBorder("lnR", border) + cellBorder("lnT", border) + cellBorder("lnB", border);
    const std::string sz = truncated(fontSize * 100);

    std::string xml = "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"" + id + "\" name=\"Tabel " + id +
                      "\"/><p:cNvGraphicFramePr><a:graphicFrameLocks noGrp=\"1\"/></p:cNvGraphicFramePr><p:nvPr/></p:nvGraphicFramePr><p:xfrm>" +
                      offset(x, y0) + extent(width, height) +
                      "</p:xfrm><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl>"
                      "<a:tblPr firstRow=\"1\" bandRow=\"1\"/><a:tblGrid>";
    for (double column : columnWidths) xml += "<a:gridCol w=\"" + str(emu(column)) + "\"/>";
    xml += "</a:tblGrid>";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // A row without a matching height is written with 0 instead of reading past the end of the
        // vector.
        xml += "<a:tr h=\"" + str(emu(r < rowHeights.size() ? rowHeights[r] : 0.0)) + "\">";
        for (const auto& cell : rows[r]) {
            xml += "<a:tc><a:txBody><a:bodyPr/><a:lstStyle/>";
            // A cell without lines gets one empty paragraph, because the cell's text body must
            // contain at least one.
            const std::vector<SlideParagraph> lines = cell.lines.empty() ? std::vector<SlideParagraph>{{}} : cell.lines;
            for (const auto& paragraph : lines) {
                xml += cell.rtl ? "<a:p><a:pPr algn=\"r\" rtl=\"1\"/>" : "<a:p><a:pPr algn=\"l\"/>";
                for (const auto& run : paragraph) {
                    if (run.text.empty()) continue;
                    xml += "<a:r><a:rPr lang=\"nl-NL\" sz=\"" + sz + "\"";
                    if (run.bold || cell.bold) xml += " b=\"1\"";
                    if (run.italic) xml += " i=\"1\"";
                    if (run.strike) xml += " strike=\"sngStrike\"";
                    // A cell colour overrides the run's colour, which keeps header text readable
                    // on its fill. In addText() it is the reverse: there the run's colour wins
                    // over the box.
                    xml += " dirty=\"0\">" + solidFill(cell.color ? *cell.color : run.color.value_or(body)) + "<a:latin typeface=\"" +
                           xmlEscaped(run.code ? std::string("Courier New") : font) + "\"/></a:rPr><a:t>" + xmlEscaped(run.text) + "</a:t></a:r>";
                }
                xml += "<a:endParaRPr lang=\"nl-NL\" sz=\"" + sz + "\" dirty=\"0\"/></a:p>";
            }
            // The margins are 0.1 inch at the sides and 0.08 inch above and below. The schema
            // wants the borders before the fill.
            xml += "</a:txBody><a:tcPr marL=\"91440\" marR=\"91440\" marT=\"73152\" marB=\"73152\">" + borders +
                   (cell.fill ? solidFill(*cell.fill) : std::string("<a:noFill/>")) + "</a:tcPr></a:tc>";
        }
        xml += "</a:tr>";
    }
    xml += "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
    target.shapes.push_back(std::move(xml));
}

} // namespace ToolsOffice
