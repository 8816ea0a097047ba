// The entry of the writer and the front matter: cover page, table of contents, content types,
// relationships and the package itself.
#include "ToolsOffice/DocxWriter.h"

#include "DesktopCore/TextMeasures.h"
#include "ToolsOffice/BlockParser.h"
#include "ToolsOffice/OfficeXML.h"

#include <algorithm>
#include <cmath>

namespace ToolsOffice {

namespace {

// Turns Markdown into the bytes of a .docx archive: write parses the text into blocks, joins the
// front matter and body XML, and stores them with the other parts in a ZipPackage. Order matters,
// because documentRelationshipsXML and contentTypesXML describe what relationships_ and media_
// hold when they run, so the body has to be built first. Part names, relationship ids and content
// types are spelled out in several functions and must stay in step. The short helpers build run
// properties and text runs. Page numbers in the table of contents are estimates, which Word
// replaces when it updates the field.
constexpr std::string_view usableWidth = "9026";

// The name fills all four font slots, so Latin, complex-script and East Asian characters ask for
// the same font. It is escaped once here, so callers pass the plain name.
std::string F(std::string_view font)
{
    const std::string n = xmlEscaped(font);
    return "<w:rFonts w:ascii=\"" + n + "\" w:hAnsi=\"" + n + "\" w:cs=\"" + n + "\" w:eastAsia=\"" + n + "\"/>";
}
// Sizes are in half points, so S(22) is 11 points. Complex scripts ignore sz and read szCs, hence
// both.
std::string S(int size) { return "<w:sz w:val=\"" + std::to_string(size) + "\"/><w:szCs w:val=\"" + std::to_string(size) + "\"/>"; }
std::string C(std::string_view color) { return "<w:color w:val=\"" + std::string(color) + "\"/>"; }
// The text is escaped here, but properties is markup and goes in as it stands, so it has to be
// well-formed already. Without xml:space="preserve" Word would drop spaces at the start and end of
// the run.
std::string R(std::string_view properties, std::string_view text)
{
    return "<w:r><w:rPr>" + std::string(properties) + "</w:rPr><w:t xml:space=\"preserve\">" + xmlEscaped(text) + "</w:t></w:r>";
}
std::string RT() { return std::string(OfficeNamespaces::relationships); }

} // namespace

// Targets are relative to the package root, so documentPath has no leading slash. It is inserted
// as given and must already be valid attribute text.
std::string packageRelationshipsXML(std::string_view documentPath)
{
    return std::string(xmlDeclaration) + "<Relationships xmlns=\"" + std::string(OfficeNamespaces::packageRelationships) +
           "\"><Relationship Id=\"rId1\" Type=\"" + RT() + "/officeDocument\" Target=\"" + std::string(documentPath) +
           "\"/><Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
           "Target=\"docProps/core.xml\"/><Relationship Id=\"rId3\" Type=\"" + RT() +
           "/extended-properties\" Target=\"docProps/app.xml\"/></Relationships>";
}

// Ids rId1 to rId4 are taken by the fixed parts, so entries in relationships_ need other ids. The
// footer must stay rId4, because sectionPropertiesXML refers to it by that id.
std::string DocxWriter::documentRelationshipsXML() const
{
    std::string xml = std::string(xmlDeclaration) + "<Relationships xmlns=\"" + std::string(OfficeNamespaces::packageRelationships) +
                      "\"><Relationship Id=\"rId1\" Type=\"" + RT() + "/styles\" Target=\"styles.xml\"/><Relationship Id=\"rId2\" Type=\"" +
                      RT() + "/numbering\" Target=\"numbering.xml\"/><Relationship Id=\"rId3\" Type=\"" + RT() +
                      "/settings\" Target=\"settings.xml\"/><Relationship Id=\"rId4\" Type=\"" + RT() + "/footer\" Target=\"footer1.xml\"/>";
    // External targets are marked as such; otherwise Word would look for the target as a part
    // inside the package. The target is escaped because a web address may well contain an
    // ampersand.
    for (const auto& relationship : relationships_)
        xml += "<Relationship Id=\"" + relationship.id + "\" Type=\"" + RT() + "/" + relationship.type + "\" Target=\"" +
               xmlEscaped(relationship.target) + "\"" + (relationship.external ? " TargetMode=\"External\"" : "") + "/>";
    return xml + "</Relationships>";
}

std::string DocxWriter::contentTypesXML() const
{
    const std::string word = "application/vnd.openxmlformats-officedocument.wordprocessingml";
    std::string xml = std::string(xmlDeclaration) + "<Types xmlns=\"" + std::string(OfficeNamespaces::contentTypes) +
                      "\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    // A picture type is declared when a name in media_ has that ending. The comparison is
    // case-sensitive, so the names must end in exactly ".png" or ".jpg".
    auto any = [&](std::string_view suffix) {
        return std::any_of(media_.begin(), media_.end(), [&](const Media& m) { return m.name.ends_with(suffix); });
    };
    if (any(".png")) xml += "<Default Extension=\"png\" ContentType=\"image/png\"/>";
    if (any(".jpg")) xml += "<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>";
    // The default for "xml" is the generic application/xml, which does not tell Word what a part
    // is, so these parts get a type of their own. Part names start with a slash here, while the
    // same entries in write have none.
    const std::pair<std::string, std::string> overrides[] = {
        {"/word/document.xml", word + ".document.main+xml"},
        {"/word/styles.xml", word + ".styles+xml"},
        {"/word/numbering.xml", word + ".numbering+xml"},
        {"/word/settings.xml", word + ".settings+xml"},
        {"/word/footer1.xml", word + ".footer+xml"},
        {"/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"},
        {"/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml"},
    };
    for (const auto& [name, type] : overrides) xml += "<Override PartName=\"" + name + "\" ContentType=\"" + type + "\"/>";
    return xml + "</Types>";
}

std::string DocxWriter::coverXML(const DocumentStyle::Cover& cover)
{
    std::string xml;
    // A logo without a positive width and height takes the placeholder branch, which also keeps
    // the division by the longer side below away from zero.
    if (cover.logo && cover.logo->width > 0 && cover.logo->height > 0) {
        const double w = static_cast<double>(cover.logo->width);
        const double h = static_cast<double>(cover.logo->height);
        // The longer side becomes 160 and the other keeps the proportion: 400 by 200 gives m = 400
        // and a drawing of 160 by 80. Smaller logos are enlarged in the same way.
        const double m = std::max(w, h);
        xml += "<w:p>" + drawingXML(*cover.logo, std::round(w * 160 / m), std::round(h * 160 / m)) + "</w:p>";
    } else {
        xml += "<w:tbl><w:tblPr><w:tblW w:w=\"2600\" w:type=\"dxa\"/><w:tblBorders>";
        for (const auto& border : borderElements({"top", "left", "bottom", "right"}, "dashed", 8, "A0A7B4")) xml += border;
        xml += "</w:tblBorders><w:tblLayout w:type=\"fixed\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"2600\"/></w:tblGrid><w:tr><w:trPr>"
               "<w:trHeight w:val=\"1300\" w:hRule=\"exact\"/></w:trPr><w:tc><w:tcPr><w:tcW w:w=\"2600\" w:type=\"dxa\"/><w:vAlign "
               "w:val=\"center\"/></w:tcPr>" +
               paragraphXML(R(F(font_) + C("8A93A3") + S(22), "Logo"), "<w:jc w:val=\"center\"/>") + "</w:tc></w:tr></w:tbl>";
    }
    // This paragraph pushes the title down by 3600 twentieths of a point, which is 180 points. It
    // also stands between the placeholder and the title table, which Word would otherwise join
    // into one table.
    xml += "<w:p><w:pPr><w:spacing w:before=\"3600\"/></w:pPr></w:p>";
    // The width is that of the text column set by sectionPropertiesXML: 11906 for the page less
    // two margins of 1440 leaves 9026. A change of page or margins has to be carried into
    // usableWidth too.
    xml += "<w:tbl><w:tblPr><w:tblW w:w=\"" + std::string(usableWidth) + "\" w:type=\"dxa\"/><w:tblBorders>";
    // The sides are listed in the order the schema prescribes for table borders. Border sizes are
    // eighths of a point, so the 48 of the bottom edge draws a 6 point line in the accent colour.
    for (const std::string side : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
        if (side == "bottom")
            xml += "<w:bottom w:val=\"single\" w:sz=\"48\" w:space=\"0\" w:color=\"" + accent_ + "\"/>";
        else
            xml += "<w:" + side + " w:val=\"none\" w:sz=\"0\" w:space=\"0\" w:color=\"FFFFFF\"/>";
    }
    xml += "</w:tblBorders><w:tblLayout w:type=\"fixed\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"" + std::string(usableWidth) +
           "\"/></w:tblGrid><w:tr><w:tc><w:tcPr><w:tcW w:w=\"" + std::string(usableWidth) +
           "\" w:type=\"dxa\"/><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" + primary_ +
           "\"/><w:tcMar><w:top w:w=\"480\" w:type=\"dxa\"/><w:left w:w=\"400\" w:type=\"dxa\"/><w:bottom w:w=\"480\" "
           "w:type=\"dxa\"/><w:right w:w=\"400\" w:type=\"dxa\"/></w:tcMar></w:tcPr>";
    // The title sits on a cell filled with primary_, so its colour is derived from that fill; the
    // subtitle gets the same one.
    const std::string titleColor = contrastTextColor(primary_);
    xml += paragraphXML(R(F(font_) + "<w:b/><w:bCs/>" + C(titleColor) + S(64), cover.title),
                        "<w:spacing w:after=\"" + std::string(cover.subtitle ? "160" : "0") + "\"/>");
    if (cover.subtitle) xml += coverSubtitleXML(*cover.subtitle, titleColor);
    xml += "</w:tc></w:tr></w:tbl>";
    // The first line stands 24 points below the title block, the following ones 3 points below the
    // line before.
    for (std::size_t k = 0; k < cover.lines.size(); ++k)
        xml += paragraphXML(R(F(font_) + C("4B5563") + S(24), cover.lines[k]),
                            "<w:spacing w:before=\"" + std::string(k == 0 ? "480" : "60") + "\"/>");
    return xml;
}

std::string DocxWriter::coverSubtitleXML(const std::string& subtitle, const std::string& titleColor) const
{
    return paragraphXML(R(F(font_) + C(titleColor) + S(30), subtitle), "");
}

// Estimates the page of each heading without any layout, by adding up rough line counts and
// dividing by 46 lines a page. Headings below level 3 take up space but get no entry, in line with
// the "1-3" range of the field in tocXML.
std::vector<DocxWriter::TOCEntry> tocEntries(const std::vector<DocumentBlock>& blocks, std::int64_t firstPage)
{
    constexpr double linesPerPage = 46;
    double counter = 0;
    std::vector<DocxWriter::TOCEntry> entries;
    for (const auto& block : blocks) {
        switch (block.kind) {
        case DocumentBlock::Kind::heading:
            // The heading's own lines are added before its page is worked out. At 44 lines a level
            // 1 heading brings the count to 48, and floor(48 / 46) = 1 puts it one page after
            // firstPage.
            counter += block.level == 1 ? 4 : 3;
            if (block.level <= 3)
                entries.push_back({block.text, block.level, firstPage + static_cast<std::int64_t>(std::floor(counter / linesPerPage))});
            break;
        case DocumentBlock::Kind::table:
            // Ten rows count as 10 * 1.6 + 1 = 17 lines; a table without rows counts as one row.
            counter += static_cast<double>(std::max<std::size_t>(block.rows.size(), 1)) * 1.6 + 1;
            break;
        // Rounds up to the next full page: 50 lines become 92, so what follows starts on the third
        // page counted.
        case DocumentBlock::Kind::pageBreak: counter = std::ceil(counter / linesPerPage) * linesPerPage; break;
        default: {
            const auto images = std::count_if(block.inline_.begin(), block.inline_.end(),
                                              [](const InlineToken& t) { return t.kind == InlineToken::Kind::image; });
            const double characters = static_cast<double>(DesktopCore::graphemeCount(plainText(block.inline_)));
            // An image counts as 18 lines and text as 95 characters a line, with at least one line
            // and half a line of spacing. A paragraph of 200 characters without images takes 3 +
            // 0.5 lines.
            counter += 18.0 * static_cast<double>(images) + std::max(std::ceil(characters / 95.0), 1.0) + 0.5;
        }
        }
    }
    if (!entries.empty()) {
        // Levels are shifted so that the highest heading present becomes 1: a document with levels
        // 2 and 3 gets entries of levels 1 and 2 and is not indented throughout. The check for an
        // empty list is needed because the minimum is dereferenced.
        const auto smallest = std::min_element(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.level < b.level; })->level;
        for (auto& entry : entries) entry.level = entry.level - smallest + 1;
    }
    return entries;
}

// The whole list is the stored result of one TOC field, so the field opens in the first paragraph
// and closes in the last. With a single entry both fall in the same paragraph.
std::string DocxWriter::tocXML(const std::vector<TOCEntry>& entries) const
{
    // The dirty flag marks the field as out of date, so that Word recalculates the estimated page
    // numbers.
    const std::string begin = "<w:r><w:fldChar w:fldCharType=\"begin\" w:dirty=\"true\"/></w:r><w:r><w:instrText "
                              "xml:space=\"preserve\"> TOC \\o \"1-3\" \\h \\z \\u </w:instrText></w:r><w:r><w:fldChar "
                              "w:fldCharType=\"separate\"/></w:r>";
    const std::string end = "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
    // Without entries no paragraph would carry the field, so this one holds it around a hint that
    // tells the reader to update it.
    if (entries.empty())
        return paragraphXML(begin + R(F(font_) + C("6B7280"), "Werk de inhoudsopgave bij in Word (rechtermuisknop, Veld bijwerken).") + end, "");
    std::string xml;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        const std::string content = (i == 0 ? begin : std::string()) + R(F(font_), entry.text) + "<w:r><w:tab/></w:r>" +
                                    R(F(font_), std::to_string(entry.page)) + (i + 1 == entries.size() ? end : std::string());
        // The right tab with dots ends at the edge of the text column, which lines up the page
        // numbers. The clamp keeps the style name within TOC1 to TOC3, the ones stylesXML defines.
        xml += paragraphXML(content, "<w:pStyle w:val=\"TOC" + std::to_string(std::clamp<std::int64_t>(entry.level, 1, 3)) +
                                         "\"/><w:tabs><w:tab w:val=\"right\" w:leader=\"dot\" w:pos=\"" + std::string(usableWidth) +
                                         "\"/></w:tabs>");
    }
    return xml;
}

std::expected<std::string, ZipPackage::ZipError> DocxWriter::write(std::string_view markdown)
{
    const auto blocks = parseMarkdown(markdown);
    std::string body;
    // Section properties inside a paragraph end the section there, so the cover stands apart,
    // without footer or page number restart.
    if (style_.cover) body += coverXML(*style_.cover) + "<w:p><w:pPr>" + sectionPropertiesXML(1200, false, false) + "</w:pPr></w:p>";
    if (style_.toc) {
        body += paragraphXML(R(F(font_) + "<w:b/><w:bCs/>" + C(primary_) + S(32), *style_.toc), "<w:spacing w:after=\"240\"/>");
        // The last section starts again at page 1 and the contents list is counted as that page,
        // so the text is taken to begin on page 2.
        body += tocXML(tocEntries(blocks, 2));
        body += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
    }
    body += bodyXML(blocks);
    // The properties of the last section must be the final child of the body.
    body += sectionPropertiesXML(1440, true, true);
    // The prefixes used by the body fragments are declared once here. The r prefix is needed even
    // without links or pictures, since the footer reference uses r:id.
    const std::string document = std::string(xmlDeclaration) + "<w:document xmlns:w=\"" + std::string(OfficeNamespaces::wordMain) +
                                 "\" xmlns:r=\"" + RT() + "\" xmlns:wp=\"" + std::string(OfficeNamespaces::drawingWord) +
                                 "\" xmlns:a=\"" + std::string(OfficeNamespaces::drawingMain) + "\" xmlns:pic=\"" +
                                 std::string(OfficeNamespaces::drawingPicture) + "\" xmlns:m=\"" + std::string(OfficeNamespaces::math) +
                                 "\"><w:body>" + body + "</w:body></w:document>";
    ZipPackage package;
    package.setEntry("[Content_Types].xml", contentTypesXML());
    package.setEntry("_rels/.rels", packageRelationshipsXML("word/document.xml"));
    package.setEntry("docProps/core.xml", corePropertiesXML(documentTitle(markdown), now));
    package.setEntry("docProps/app.xml", appPropertiesXML());
    package.setEntry("word/document.xml", document);
    package.setEntry("word/styles.xml", stylesXML());
    package.setEntry("word/numbering.xml", numberingXML(blocks));
    package.setEntry("word/settings.xml", settingsXML());
    package.setEntry("word/footer1.xml", footerXML());
    package.setEntry("word/_rels/document.xml.rels", documentRelationshipsXML());
    // The names match the ones contentTypesXML tests for their ending, so both have to work from
    // the same media_.
    for (const auto& picture : media_) package.setEntry("word/media/" + picture.name, picture.data);
    return package.archive();
}

} // namespace ToolsOffice
