// Writing a Word document's body, styles, numbering, cover and table of contents from Markdown.

#include "ToolsOffice/DocxWriter.h"

#include "DesktopCore/TextMeasures.h"
#include "ToolsOffice/MathNode.h"
#include "ToolsOffice/OfficeXML.h"
#include "ToolsOffice/SlideText.h"
#include "ToolsOffice/TableColumns.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace ToolsOffice {

namespace {

using Kind = InlineToken::Kind;
// Width shared out among table columns, in twentieths of a point. tableXML writes the same figure
// as a literal in w:tblW, so the two must change together.
constexpr std::int64_t usableWidth = 9026;

// Sets one font for all four script slots, so Latin, complex and East Asian text in a run do not
// fall back to different fonts. The name is escaped because it lands inside an attribute.
std::string F(std::string_view font)
{
    const std::string n = xmlEscaped(font);
    return "<w:rFonts w:ascii=\"" + n + "\" w:hAnsi=\"" + n + "\" w:cs=\"" + n + "\" w:eastAsia=\"" + n + "\"/>";
}
// Takes half-points, so 22 means 11 points. The second element repeats the size for complex
// scripts such as Arabic, which ignore w:sz.
std::string S(int size) { return "<w:sz w:val=\"" + std::to_string(size) + "\"/><w:szCs w:val=\"" + std::to_string(size) + "\"/>"; }
// The colour goes into the XML unescaped, so callers must pass plain hex digits.
std::string C(std::string_view color) { return "<w:color w:val=\"" + std::string(color) + "\"/>"; }
// Width counts eighths of a point and space counts whole points: a width of 18 draws a line of
// 2.25 points. None of the strings are escaped.
std::string E(std::string_view side, std::string_view style, int width, int space, std::string_view color)
{
    return "<w:" + std::string(side) + " w:val=\"" + std::string(style) + "\" w:sz=\"" + std::to_string(width) + "\" w:space=\"" +
           std::to_string(space) + "\" w:color=\"" + std::string(color) + "\"/>";
}
// The properties are finished XML and go in as they are, while the text is escaped here; escaping
// it earlier would show entities to the reader. Without xml:space="preserve" Word drops leading
// and trailing spaces, which would lose code indentation and the gaps between neighbouring runs.
std::string R(std::string_view properties, std::string_view text)
{
    return "<w:r><w:rPr>" + std::string(properties) + "</w:rPr><w:t xml:space=\"preserve\">" + xmlEscaped(text) + "</w:t></w:r>";
}

std::string trimmedSpacesAndTabs(std::string_view text)
{
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

std::int64_t roundedHalfAway(double value) { return static_cast<std::int64_t>(std::round(value)); }

} // namespace

// Checks characters only, not structure: "abc" passes without a scheme, while empty text, a space,
// a control character or one of the listed signs fails. The loop variable is unsigned so that
// bytes of non-ASCII letters do not turn negative and count as control characters.
bool parsesAsURL(std::string_view text)
{
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F || std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
    return true;
}

// Both arguments are finished XML. The properties must precede the content, because w:pPr has to
// be the first child of w:p.
std::string paragraphXML(std::string_view content, std::string_view properties)
{
    std::string xml = "<w:p>";
    if (!properties.empty()) xml += "<w:pPr>" + std::string(properties) + "</w:pPr>";
    return xml + std::string(content) + "</w:p>";
}

// The result keeps the order of the sides given, and callers must pass them in the order the
// schema sets for the enclosing border element.
std::vector<std::string> borderElements(const std::vector<std::string>& sides, std::string_view value, int size, std::string_view color)
{
    std::vector<std::string> result;
    for (const auto& side : sides) result.push_back(E(side, value, size, 0, color));
    return result;
}

// Estimates whether a cell stays under 30 full lines, counting a character as 11/20 of the font
// size wide. With width 2256 and size 22, the font is 11 points, a line holds 2256 / 121 = 18
// characters, and up to 539 characters fit. An index past the last width uses the last one, and
// both lower limits of 1 prevent division by zero.
bool cellFitsWithoutSplit(std::size_t index, const InlineTokens& tokens, const std::vector<std::int64_t>& widths, int size)
{
    if (widths.empty()) return true;
    const auto k = static_cast<std::int64_t>(DesktopCore::graphemeCount(plainText(tokens)));
    const std::int64_t width = widths[std::min(index, widths.size() - 1)];
    const std::int64_t points = std::max(size / 2, 1);
    const std::int64_t perLine = std::max<std::int64_t>(width / (11 * points), 1);
    return k / perLine < 30;
}

DocxWriter DocxWriter::init(DocumentStyle style)
{
    return DocxWriter(std::move(style));
}

// Settles the colours and font once, so that the XML builders can insert them without checking
// again. The accent falls back to the primary colour, so the primary has to be set first.
DocxWriter::DocxWriter(DocumentStyle style) : style_(std::move(style))
{
    // Upper case makes the later comparison of accent and primary independent of how the hex
    // digits were typed: "1a2b3c" and "1A2B3C" count as the same colour.
    auto colour = [](const std::optional<std::string>& text) -> std::optional<std::string> {
        if (!text || !isHexColor(*text)) return std::nullopt;
        std::string upper = *text;
        for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    };
    primary_ = colour(style_.primaryColor).value_or(std::string(houseColor));
    accent_ = colour(style_.accentColor).value_or(primary_);
    font_ = trimmedSpacesAndTabs(style_.font.value_or(""));
    if (font_.empty()) font_ = "Arial";
    if (accent_ == primary_) {
        noteFill_ = "EEF4FA";
    } else {
        const auto rgb = hexColorValue(accent_);
        // Mixes 12% accent with 88% white, since 224.4 is 0.88 times 255. A channel of 0 becomes
        // 224.4, 100 becomes 236.4 and 255 stays 255, so the fill is pale for every accent.
        noteFill_ = hexColorString(rgb[0] * 0.12 + 224.4, rgb[1] * 0.12 + 224.4, rgb[2] * 0.12 + 224.4);
    }
}

// Passes the whole list with an index, because a block's layout can depend on its neighbours.
// Rendering also collects relationships and media in the writer, so a second call on the same
// blocks registers their links and pictures again.
std::string DocxWriter::bodyXML(const std::vector<DocumentBlock>& blocks)
{
    std::string xml;
    for (std::size_t i = 0; i < blocks.size(); ++i) xml += blockXML(blocks, i);
    return xml;
}

// Code, tables, rules and page breaks return from the switch; headings and paragraphs share the
// code after it. The properties there are appended in the order the w:pPr schema demands, from
// pStyle to jc, so a new one must go in its schema position rather than at the end.
std::string DocxWriter::blockXML(const std::vector<DocumentBlock>& blocks, std::size_t index)
{
    const auto& block = blocks[index];
    const bool rtl = isRightToLeft(block.text);
    // An empty paragraph adding 4 points of space. After a table it also keeps Word from joining
    // that table to one that follows directly.
    static const std::string spacer = "<w:p><w:pPr><w:spacing w:after=\"80\"/></w:pPr></w:p>";
    switch (block.kind) {
    // Writes one paragraph per source line; equal shading and zero spacing make them look like one
    // block. "a\n\nb" gives three paragraphs, and empty text still gives one.
    case DocumentBlock::Kind::code: {
        std::string xml;
        std::size_t start = 0;
        while (true) {
            auto end = block.text.find('\n', start);
            std::string line = block.text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (line.empty()) line = " ";
            xml += paragraphXML(R(F("Courier New") + "<w:color w:val=\"1F2937\"/>" + S(18), line),
                                "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F3F5F8\"/><w:spacing w:before=\"0\" "
                                "w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/><w:ind w:left=\"120\" w:right=\"120\"/>");
            // Tested after writing, so the last line is kept even without a closing newline.
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return xml + spacer;
    }
    case DocumentBlock::Kind::table: return tableXML(block, rtl) + spacer;
    case DocumentBlock::Kind::rule:
        return "<w:p><w:pPr><w:pBdr>" + E("bottom", "single", 6, 0, "E3E7ED") +
               "</w:pBdr><w:spacing w:before=\"160\" w:after=\"160\"/></w:pPr></w:p>";
    case DocumentBlock::Kind::pageBreak: return "<w:p><w:pPr><w:pageBreakBefore/></w:pPr></w:p>";
    case DocumentBlock::Kind::heading:
    case DocumentBlock::Kind::paragraph: break;
    }

    const bool heading = block.kind == DocumentBlock::Kind::heading;
    // Keeps the index into headingSizes and the Heading1 to Heading6 style name in range, whatever
    // level the block carries.
    const std::int64_t level = std::clamp<std::int64_t>(block.level, 1, 6);
    const int base = style_.largeText ? 28 : 22;
    static constexpr int headingSizes[] = {48, 32, 26, 23, 22, 22};
    int size = base;
    std::optional<std::string> color;
    if (heading) {
        // The table holds half-points for a base of 22 and is scaled to the actual base.
        // Multiplying first keeps precision in whole numbers: level 1 in large text gives 48 * 28
        // / 22 = 61, or 30.5 points.
        size = base * headingSizes[level - 1] / 22;
        if (level == 2)
            color = primary_;
        else if (level == 3)
            color = accent_ == primary_ ? "1F2937" : accent_;
        else
            color = "1F2937";
    }
    const bool note = block.kind == DocumentBlock::Kind::paragraph && block.quote;
    std::string properties;
    if (heading) properties += "<w:pStyle w:val=\"Heading" + std::to_string(level) + "\"/>";
    if (keepWithNext(blocks, index)) properties += "<w:keepNext/>";
    properties += "<w:widowControl/>";
    // The note look wins over list numbering. Its top and bottom borders have the fill's own
    // colour, so they only extend the tinted area, while the left one shows as a 3-point accent
    // bar.
    if (note) {
        properties += "<w:pBdr>" + E("top", "single", 4, 5, noteFill_) + E("left", "single", 24, 8, accent_) +
                      E("bottom", "single", 4, 5, noteFill_) + "</w:pBdr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" +
                      noteFill_ + "\"/>";
    } else if (block.list && block.list->item) {
        properties += "<w:numPr><w:ilvl w:val=\"" + std::to_string(block.list->level) + "\"/><w:numId w:val=\"" +
                      std::to_string(block.list->id) + "\"/></w:numPr>";
    }
    if (heading && block.level <= 1) properties += "<w:pBdr>" + E("bottom", "single", 18, 6, accent_) + "</w:pBdr>";
    if (rtl) properties += "<w:bidi/>";
    int before = 0;
    int after = 160;
    if (heading) {
        before = level == 1 ? 0 : level == 2 ? 360 : level == 3 ? 280 : 200;
        after = block.level < 2 ? 280 : 120;
    } else if (note) {
        before = 120;
        after = 200;
    } else if (block.list) {
        after = 80;
    }
    // With the auto rule, line spacing counts in 240ths of a single line: 288 is 1.2 lines and 360
    // is 1.5.
    properties += "<w:spacing w:before=\"" + std::to_string(before) + "\" w:after=\"" + std::to_string(after) + "\" w:line=\"" +
                  std::string(style_.largeText ? "360" : "288") + "\" w:lineRule=\"auto\"/>";
    if (note)
        properties += "<w:ind w:left=\"200\" w:right=\"200\"/>";
    else if (block.list && !block.list->item)
        properties += "<w:ind w:left=\"" + std::to_string((block.list->level + 1) * 360) + "\"/>";
    // In a paragraph marked bidi, Word takes "left" as the leading edge, so right-to-left text
    // still starts at the right.
    properties += "<w:jc w:val=\"left\"/>";
    return paragraphXML(runsXML(block.inline_, size, color, heading), properties);
}

// Each call adds a new external relationship, even for a target seen before, so it should run once
// per hyperlink element, when that element is certain to be written.
std::string DocxWriter::hyperlinkID(const std::string& target)
{
    ++hyperlinkCount_;
    std::string id = "rIdLink" + std::to_string(hyperlinkCount_);
    relationships_.push_back({id, "hyperlink", target, true});
    return id;
}

// Walks the flat token list. Opening and closing tokens write nothing themselves but set flags
// that later text and code runs read; boldArgument forces bold throughout, as headings and table
// header rows need.
std::string DocxWriter::runsXML(const InlineTokens& tokens, int size, const std::optional<std::string>& color, bool boldArgument)
{
    bool bold = false;
    bool italic = false;
    bool strike = false;
    std::string xml;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const auto& token = tokens[i];
        switch (token.kind) {
        case Kind::strongOpen: bold = true; break;
        case Kind::strongClose: bold = false; break;
        case Kind::emOpen: italic = true; break;
        case Kind::emClose: italic = false; break;
        case Kind::strikeOpen: strike = true; break;
        case Kind::strikeClose: strike = false; break;
        case Kind::linkClose: break;
        case Kind::text:
        case Kind::code: {
            const bool code = token.kind == Kind::code;
            // Run properties follow the schema's order too: fonts, bold, italic, strike, colour,
            // size, shading.
            std::string properties = F(code ? "Courier New" : font_);
            if (bold || boldArgument) properties += "<w:b/><w:bCs/>";
            if (italic) properties += "<w:i/><w:iCs/>";
            if (strike) properties += "<w:strike/>";
            if (color) properties += C(*color);
            properties += S(size);
            if (code) properties += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F1F3F5\"/>";
            xml += R(properties, token.text);
            break;
        }
        // A line break in the source that is not a hard one becomes a space, so the text reflows.
        case Kind::softBreak: xml += R(F(font_) + S(size), " "); break;
        case Kind::hardBreak: xml += "<w:r><w:br/></w:r>"; break;
        // The formula element stands beside the w:r runs, not inside one, and takes no size or
        // colour from this call.
        case Kind::math: {
            MathCursor cursor(token.text);
            xml += "<m:oMath>" + mathOMML(MathNode::makeGroup(parseMathList(cursor))) + "</m:oMath>";
            break;
        }
        case Kind::linkOpen: {
            // Gathers the tokens up to linkClose and renders them by a recursive call, so that one
            // hyperlink element can wrap several runs. A link that is never closed takes all
            // remaining tokens.
            InlineTokens inner;
            std::size_t k = i + 1;
            while (k < tokens.size() && tokens[k].kind != Kind::linkClose) inner.push_back(tokens[k++]);
            i = k; // continues after the linkClose (or at the end)
            const std::string url = trimmedSpacesAndTabs(token.text);
            const auto linkColor = url.empty() ? color : std::optional<std::string>("1565C0");
            const std::string runs = runsXML(inner, size, linkColor, bold || boldArgument);
            // An address that fails the check still keeps its text, and no relationship is
            // registered for it.
            if (!url.empty() && parsesAsURL(url))
                xml += "<w:hyperlink r:id=\"" + hyperlinkID(url) + "\" w:history=\"1\">" + runs + "</w:hyperlink>";
            else
                xml += runs;
            break;
        }
        case Kind::image: xml += pictureXML(token, size, color); break;
        }
    }
    return xml;
}

// Tries three forms in turn: an embedded drawing, a hyperlink showing the label, and the label in
// italics. Bytes that do not load as an image also fall through to the label.
std::string DocxWriter::pictureXML(const InlineToken& token, int size, const std::optional<std::string>& color)
{
    const std::string& src = token.text;
    // A data address without bytes is no picture here: its alt text is written instead.
    if (auto bytes = embeddableImageBytes(src); bytes && !bytes->empty()) {
        if (auto image = OfficeImage::load(*bytes, token.alt)) {
            const double w = static_cast<double>(image->width);
            const double h = static_cast<double>(image->height);
            // Fits the picture into 500 by 320 at its own proportions, and the 1.0 prevents
            // enlarging. A 1000 by 400 image gets min(0.5, 0.8, 1.0) and becomes 500 by 200.
            const double scale = std::min({500.0 / w, 320.0 / h, 1.0});
            return drawingXML(*image, static_cast<double>(roundedHalfAway(w * scale)),
                              static_cast<double>(roundedHalfAway(h * scale)));
        }
    }
    const std::string label = token.alt.empty() ? src : token.alt;
    if (src.starts_with("http") && parsesAsURL(src))
        return "<w:hyperlink r:id=\"" + hyperlinkID(src) + "\" w:history=\"1\">" +
               R(F(font_) + "<w:color w:val=\"1565C0\"/>" + S(size), label) + "</w:hyperlink>";
    return R(F(font_) + "<w:i/><w:iCs/>" + (color ? C(*color) : std::string()) + S(size), label);
}

// Registers the image file and its relationship in the writer and returns the run that refers to
// them, so the markup only works in a package that also receives both lists.
std::string DocxWriter::drawingXML(const OfficeImage& image, double width, double height)
{
    ++drawingID_;
    const std::string d = std::to_string(drawingID_);
    // Taken before the push below, so the file name and the relationship id carry the same number,
    // starting at 1.
    const std::size_t n = media_.size() + 1;
    const std::string name = "velmora-image-" + std::to_string(n) + "." + image.fileExtension;
    media_.push_back({name, image.data});
    const std::string id = "rIdImage" + std::to_string(n);
    relationships_.push_back({id, "image", "media/" + name, false});
    // Drawing sizes are in EMU, of which 9525 make one pixel at 96 per inch: 500 pixels become
    // 4762500.
    const std::string cx = std::to_string(static_cast<std::int64_t>(width) * 9525);
    const std::string cy = std::to_string(static_cast<std::int64_t>(height) * 9525);
    // Shortened before escaping, so the cut cannot fall in the middle of an entity.
    const std::string description = xmlEscaped(DesktopCore::prefixGraphemes(image.description, 500));
    return "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"" + cx + "\" cy=\"" + cy +
           "\"/><wp:docPr id=\"" + d + "\" name=\"Afbeelding " + d + "\" descr=\"" + description +
           "\"/><wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr><a:graphic><a:graphicData uri=\"" +
           std::string(OfficeNamespaces::drawingPicture) + "\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"" + d + "\" name=\"Afbeelding " + d +
           "\" descr=\"" + description + "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" + id +
           "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + cx +
           "\" cy=\"" + cy + "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

// Goes over the rows twice: first to gather cell texts, from which the column widths are set, then
// to write the grid and the cells with those widths.
std::string DocxWriter::tableXML(const DocumentBlock& block, bool rightToLeft)
{
    std::vector<std::vector<std::string>> texts;
    // The widest row sets the column count, and starting at 1 gives a table with no cells one
    // column.
    std::size_t columns = 1;
    for (const auto& row : block.rows) {
        std::vector<std::string> cells;
        for (const auto& cell : row) cells.push_back(tableCellText(cell));
        columns = std::max(columns, row.size());
        texts.push_back(std::move(cells));
    }
    const auto widths = tableColumnWidths(texts, usableWidth);
    // More columns get smaller text: 11 points up to four, 10 for five or six, 9 beyond that. Five
    // columns in large text get 12 points, so size is 24 half-points.
    int points = columns <= 4 ? 11 : columns <= 6 ? 10 : 9;
    if (style_.largeText) points += 2;
    const int size = points * 2;

    std::string xml = "<w:tbl><w:tblPr>";
    if (rightToLeft) xml += "<w:bidiVisual/>";
    xml += "<w:tblW w:w=\"9026\" w:type=\"dxa\"/><w:tblBorders>";
    for (const auto& border : borderElements({"top", "left", "bottom", "right", "insideH", "insideV"}, "single", 4, "E3E7ED")) xml += border;
    // Fixed layout makes Word keep the widths given here instead of resizing columns to their
    // content.
    xml += "</w:tblBorders><w:tblLayout w:type=\"fixed\"/><w:tblCellMar><w:top w:w=\"90\" w:type=\"dxa\"/><w:left w:w=\"120\" "
           "w:type=\"dxa\"/><w:bottom w:w=\"90\" w:type=\"dxa\"/><w:right w:w=\"120\" w:type=\"dxa\"/></w:tblCellMar><w:tblLook "
           "w:val=\"04A0\"/></w:tblPr><w:tblGrid>";
    for (auto width : widths) xml += "<w:gridCol w:w=\"" + std::to_string(width) + "\"/>";
    xml += "</w:tblGrid>";
    const std::string headerColor = contrastTextColor(primary_);
    for (std::size_t r = 0; r < block.rows.size(); ++r) {
        const auto& row = block.rows[r];
        bool fits = true;
        // One long cell is enough to let the whole row break across pages; otherwise cantSplit
        // keeps the row together.
        for (std::size_t c = 0; c < row.size(); ++c) fits = fits && cellFitsWithoutSplit(c, row[c], widths, size);
        xml += "<w:tr><w:trPr>";
        if (fits) xml += "<w:cantSplit/>";
        // The first row is always the header, and this repeats it on every page the table reaches.
        if (r == 0) xml += "<w:tblHeader/>";
        xml += "</w:trPr>";
        for (std::size_t c = 0; c < columns; ++c) {
            // Stands in for the cells a short row lacks, so every row fills the grid. It is static
            // so that the reference below can bind to it without copying.
            static const InlineTokens empty;
            const InlineTokens& cell = c < row.size() ? row[c] : empty;
            std::string shading;
            // The header takes the primary colour, and rows 2, 4 and so on a light tint; odd rows
            // stay unshaded.
            if (r == 0)
                shading = "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" + primary_ + "\"/>";
            else if (r % 2 == 0)
                shading = "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F5F7FA\"/>";
            std::string properties;
            if (rightToLeft || isRightToLeft(plainText(cell))) properties += "<w:bidi/>";
            properties += "<w:spacing w:before=\"0\" w:after=\"40\" w:line=\"240\" w:lineRule=\"auto\"/><w:jc w:val=\"left\"/>";
            // An empty cell still gets a paragraph, because Word requires one in every w:tc.
            xml += "<w:tc><w:tcPr><w:tcW w:w=\"" + std::to_string(widths[std::min(c, widths.size() - 1)]) + "\" w:type=\"dxa\"/>" +
                   shading + "</w:tcPr>" +
                   paragraphXML(runsXML(cell, size, r == 0 ? std::optional<std::string>(headerColor) : std::nullopt, r == 0), properties) +
                   "</w:tc>";
        }
        xml += "</w:tr>";
    }
    return xml + "</w:tbl>";
}

} // namespace ToolsOffice
