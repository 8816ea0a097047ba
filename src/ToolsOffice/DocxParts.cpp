// The fixed and nearly fixed parts of the package: styles, numbering, settings, footer, section
// properties and the document properties.
#include "ToolsOffice/DocxWriter.h"

#include "DesktopCore/TextMeasures.h"
#include "ToolsOffice/OfficeXML.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <map>

namespace ToolsOffice {

namespace {

// Builds the parts of the package that depend little or not at all on the text: styles, numbering,
// settings, footer, section properties and document properties. They are separate strings but
// refer to each other by name: paragraphs pick styles by id, lists point at numbering ids and
// sections at the footer's relationship id. Style choices come from style_, font_ and accent_, and
// nothing here changes the writer's state, so these functions can run in any order. Lengths are
// mostly twentieths of a point and font sizes half points.
std::string W() { return std::string(OfficeNamespaces::wordMain); }

} // namespace

std::string DocxWriter::stylesXML() const
{
    // The font name is escaped once and reused in the defaults and the TOC styles.
    const std::string n = xmlEscaped(font_);
    // Half points: 22 is 11 points, and 28 for large text is 14.
    const std::string base = style_.largeText ? "28" : "22";
    // Line spacing is in 240ths of a line, so 288 is 1.2 lines and 360 is 1.5.
    const std::string line = style_.largeText ? "360" : "288";
    std::string xml = std::string(xmlDeclaration) + "<w:styles xmlns:w=\"" + W() + "\">";
    // What a style or run leaves unset falls back to these defaults, so the font, size and line
    // spacing of the whole document are decided here.
    xml += "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"" + n + "\" w:hAnsi=\"" + n + "\" w:cs=\"" + n +
           "\" w:eastAsia=\"" + n + "\"/><w:color w:val=\"374151\"/><w:sz w:val=\"" + base + "\"/><w:szCs w:val=\"" + base +
           "\"/><w:lang w:val=\"nl-NL\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"160\" w:line=\"" + line +
           "\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>";
    xml += "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/></w:style>";
    xml += "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\"><w:name w:val=\"Default Paragraph "
           "Font\"/><w:uiPriority w:val=\"1\"/><w:semiHidden/></w:style>";
    xml += "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal Table\"/><w:semiHidden/>"
           "<w:tblPr><w:tblInd w:w=\"0\" w:type=\"dxa\"/><w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/><w:left w:w=\"108\" "
           "w:type=\"dxa\"/><w:bottom w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr></w:style>";
    // The ids and the lower-case names are the ones Word knows as its built-in headings. Outline
    // levels count from zero, so Heading1 gets 0; the contents field can find headings by them. No
    // size is set, so a heading run without its own size shows at the base size.
    for (int i = 1; i <= 6; ++i) {
        const std::string k = std::to_string(i);
        xml += "<w:style w:type=\"paragraph\" w:styleId=\"Heading" + k + "\"><w:name w:val=\"heading " + k +
               "\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:uiPriority w:val=\"9\"/><w:qFormat/><w:pPr><w:keepNext/>"
               "<w:keepLines/><w:outlineLvl w:val=\"" + std::to_string(i - 1) + "\"/></w:pPr><w:rPr><w:b/><w:bCs/></w:rPr></w:style>";
    }
    // Each level is indented 360 further, which is 18 points: TOC1 at 0, TOC2 at 360 and TOC3 at
    // 720. These three ids are the ones tocXML clamps its levels to.
    for (int i = 1; i <= 3; ++i) {
        const std::string k = std::to_string(i);
        xml += "<w:style w:type=\"paragraph\" w:styleId=\"TOC" + k + "\"><w:name w:val=\"toc " + k +
               "\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:spacing w:before=\"" +
               (i == 1 ? "120" : "40") + "\" w:after=\"40\"/><w:ind w:left=\"" + std::to_string(360 * (i - 1)) +
               "\"/></w:pPr><w:rPr><w:rFonts w:ascii=\"" + n + "\" w:hAnsi=\"" + n + "\"/>" + (i == 1 ? "<w:b/><w:bCs/>" : "") +
               "<w:color w:val=\"" + (i == 1 ? "1F2937" : "374151") + "\"/><w:sz w:val=\"" + (i == 1 ? "22" : "21") +
               "\"/></w:rPr></w:style>";
    }
    xml += "<w:style w:type=\"character\" w:styleId=\"Hyperlink\"><w:name w:val=\"Hyperlink\"/><w:rPr><w:color "
           "w:val=\"1565C0\"/><w:u w:val=\"single\"/></w:rPr></w:style>";
    return xml + "</w:styles>";
}

// Gives each list a definition and an instance with the same id, so separate lists count
// separately. Without lists the part is still written, since the relationships and content types
// name it.
std::string DocxWriter::numberingXML(const std::vector<DocumentBlock>& blocks) const
{
    // Blocks of one list share an id, and the last block seen supplies its start and kind. The map
    // also puts the definitions in a fixed order by id.
    std::map<std::int64_t, DocumentBlock::ListInfo> lists;
    for (const auto& block : blocks)
        if (block.list) lists[block.list->id] = *block.list;
    // The schema wants the abstractNum elements ahead of the num elements, so the two are
    // collected apart and joined at the end.
    std::string abstracts;
    std::string instances;
    for (const auto& [id, info] : lists) {
        const std::string k = std::to_string(id);
        abstracts += "<w:abstractNum w:abstractNumId=\"" + k + "\"><w:multiLevelType w:val=\"hybridMultilevel\"/>";
        // Word has nine list levels, 0 to 8, and all are defined so that a nested item finds its
        // format.
        for (int level = 0; level < 9; ++level) {
            // The start number of the list applies to the outermost level; nested levels begin at
            // 1.
            const std::string start = info.ordered && level == 0 ? std::to_string(info.start) : "1";
            const std::string format = info.ordered ? "decimal" : "bullet";
            // The placeholder counts from one while the level counts from zero: level 0 shows
            // "%1." and level 2 shows "%3.", so a nested item shows its own number without those
            // above it.
            const std::string text = info.ordered ? "%" + std::to_string(level + 1) + "." : "\u2022";
            abstracts += "<w:lvl w:ilvl=\"" + std::to_string(level) + "\"><w:start w:val=\"" + start + "\"/><w:numFmt w:val=\"" +
                         format + "\"/><w:lvlText w:val=\"" + text + "\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"" +
                         std::to_string(360 * (level + 1)) + "\" w:hanging=\"240\"/></w:pPr><w:rPr><w:b/><w:color w:val=\"" +
                         accent_ + "\"/></w:rPr></w:lvl>";
        }
        abstracts += "</w:abstractNum>";
        instances += "<w:num w:numId=\"" + k + "\"><w:abstractNumId w:val=\"" + k + "\"/></w:num>";
    }
    return std::string(xmlDeclaration) + "<w:numbering xmlns:w=\"" + W() + "\">" + abstracts + instances + "</w:numbering>";
}

// With a contents list, updateFields has Word refresh the fields on opening, which replaces the
// estimated page numbers. Compatibility mode 15 keeps Word from opening the document in the layout
// mode of an older release.
std::string DocxWriter::settingsXML() const
{
    return std::string(xmlDeclaration) + "<w:settings xmlns:w=\"" + W() + "\"><w:defaultTabStop w:val=\"708\"/>" +
           (style_.toc ? "<w:updateFields w:val=\"true\"/>" : "") +
           "<w:compat><w:compatSetting w:name=\"compatibilityMode\" w:uri=\"http://schemas.microsoft.com/office/word\" "
           "w:val=\"15\"/></w:compat></w:settings>";
}

// The page number is a complex field in five runs: begin, instruction, separator, stored result
// and end. The "1" is what a reader shows until it works out the field. Each run repeats the look,
// because formatting belongs to the run and not to the field.
std::string DocxWriter::footerXML() const
{
    const std::string n = xmlEscaped(font_);
    const std::string look = "<w:b/><w:color w:val=\"" + accent_ + "\"/><w:sz w:val=\"18\"/>";
    return std::string(xmlDeclaration) + "<w:ftr xmlns:w=\"" + W() + "\" xmlns:r=\"" + std::string(OfficeNamespaces::relationships) +
           "\"><w:p><w:pPr><w:pBdr><w:top w:val=\"single\" w:sz=\"4\" w:space=\"6\" w:color=\"E3E7ED\"/></w:pBdr><w:jc "
           "w:val=\"right\"/></w:pPr>" +
           "<w:r><w:rPr><w:rFonts w:ascii=\"" + n + "\" w:hAnsi=\"" + n + "\"/>" + look +
           "</w:rPr><w:fldChar w:fldCharType=\"begin\"/></w:r>" + "<w:r><w:rPr>" + look +
           "</w:rPr><w:instrText xml:space=\"preserve\"> PAGE </w:instrText></w:r>" + "<w:r><w:rPr>" + look +
           "</w:rPr><w:fldChar w:fldCharType=\"separate\"/></w:r>" + "<w:r><w:rPr>" + look + "</w:rPr><w:t>1</w:t></w:r>" +
           "<w:r><w:rPr>" + look + "</w:rPr><w:fldChar w:fldCharType=\"end\"/></w:r></w:p></w:ftr>";
}

// Gives an A4 page with side margins of an inch; top is in twentieths of a point, so 1440 is 72
// points. The order of the elements is fixed by the schema. The start value of 1 makes numbering
// begin again, so that a cover before this section is not counted.
std::string sectionPropertiesXML(int top, bool footer, bool pageNumbers)
{
    return std::string("<w:sectPr>") + (footer ? "<w:footerReference w:type=\"default\" r:id=\"rId4\"/>" : "") +
           "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"" + std::to_string(top) +
           "\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/>" +
           (pageNumbers ? "<w:pgNumType w:start=\"1\"/>" : "") + "</w:sectPr>";
}

std::string corePropertiesXML(std::string_view title, std::chrono::system_clock::time_point time)
{
    // The stamp carries "Z", so it is the UTC time: formatting the time point itself would give the
    // local clock time under that suffix.
    const std::string stamp = fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", fmt::gmtime(std::chrono::system_clock::to_time_t(time)));
    // The title is cut to 250 characters before it is escaped; the other way round, the cut could
    // fall inside an entity and spoil the XML. Both dates carry the same moment, since the
    // document is new.
    return std::string(xmlDeclaration) +
           "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:title>" +
           xmlEscaped(DesktopCore::prefixGraphemes(title, 250)) +
           "</dc:title><dc:creator></dc:creator><dcterms:created xsi:type=\"dcterms:W3CDTF\">" + stamp +
           "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + stamp + "</dcterms:modified></cp:coreProperties>";
}

// The path docProps/app.xml under which write stores this part also appears in
// packageRelationshipsXML and contentTypesXML, and the three have to agree.
std::string appPropertiesXML()
{
    return std::string(xmlDeclaration) +
           "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\"><Application>Velmora</Application></Properties>";
}

} // namespace ToolsOffice
