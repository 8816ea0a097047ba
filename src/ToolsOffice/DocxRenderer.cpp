// How a Word document's paragraphs, tables, lists and pictures are laid out into PDF pages.

#include "ToolsOffice/DocxRenderer.h"

#include "DesktopCore/TextMeasures.h"
#include "ToolsOffice/MathNode.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <regex>

namespace ToolsOffice {

namespace {

// Turns a .docx package into a PDF by walking its XML and appending styled text, tables and
// pictures to one AttributedDocument, which PDFComposer then divides into pages. init opens the
// package; render loads styles, numbering and relationships, settles the page size and then walks
// the body, because the walk relies on all of these. Blocks lead to paragraphs and tables,
// paragraphs to runs, and cells back to blocks. The walk shares state in members: the document,
// the nesting depth, the list counters, the table count and whether it is inside a field
// instruction. Unknown elements and missing resources are mostly passed over instead of failing
// the document.
constexpr std::string_view W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view M = "http://schemas.openxmlformats.org/officeDocument/2006/math";
constexpr std::string_view A = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view WP = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";

constexpr std::string_view tableTooWide = "Een tabel is breder dan de tekstbreedte en valt buiten de marge.";
constexpr std::string_view imageTooWide = "Een afbeelding is breder dan de tekstbreedte en valt buiten de marge.";

// Callers pass the result of w() without testing it, so they count on a missing element giving no
// value.
std::optional<std::string> wAttribute(pugi::xml_node element, std::string_view name) { return attributeValue(element, name, W, "w:" + std::string(name)); }

// For attributes without a namespace, such as cx and cy on a picture's extent.
std::optional<std::string> unprefixed(pugi::xml_node element, const char* name)
{
    auto found = element.attribute(name);
    return found ? std::optional<std::string>(found.value()) : std::nullopt;
}

// Accepts a number only if the whole text is one, so "12pt" gives nothing. The plus sign is
// skipped because from_chars does not take it, and the finite check is there because from_chars
// does accept "inf" and "nan".
std::optional<double> decimal(const std::optional<std::string>& text)
{
    if (!text) return std::nullopt;
    double value = 0;
    const char* first = text->data();
    const char* last = first + text->size();
    if (first != last && *first == '+') ++first;
    auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc{} || end != last || !std::isfinite(value)) return std::nullopt;
    return value;
}

// As decimal, but for whole numbers: "12.5" leaves text over and is refused, and a number too
// large for 64 bits gives nothing instead of wrapping.
std::optional<std::int64_t> integer(const std::optional<std::string>& text)
{
    if (!text) return std::nullopt;
    std::int64_t value = 0;
    const char* first = text->data();
    const char* last = first + text->size();
    if (first != last && *first == '+') ++first;
    auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc{} || end != last) return std::nullopt;
    return value;
}

// Calls are nested, as in w(w(style, "pPr"), "outlineLvl"), so a missing step has to carry through
// as an empty node.
pugi::xml_node w(pugi::xml_node element, std::string_view name) { return firstChild(element, name, W); }

// Keeps out values such as "auto", which the format allows where a colour may stand. The unsigned
// char matters, because isxdigit is undefined for negative values.
bool isSixHexDigits(std::string_view text)
{
    return text.size() == 6 && std::ranges::all_of(text, [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string lowered(std::string_view text)
{
    std::string result(text);
    std::ranges::transform(result, result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// A missing part and one that does not parse both give nothing, after which loadStyles and
// loadNumbering leave the defaults in place.
std::optional<XMLRoot> parsedPart(const ZipPackage& package, std::string_view name)
{
    auto text = lookupPartText(name, package.entries());
    if (!text) return std::nullopt;
    auto root = parseXMLRootElement(*text);
    if (!root || !root->element()) return std::nullopt;
    return std::move(*root);
}

// Code points of a UTF-8 text; ill-formed bytes count as one replacement each.
std::vector<char32_t> scalars(std::string_view text)
{
    std::vector<char32_t> result;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The leading bits of the first byte give the length: 0xE2 shifted right by 4 is 14, so
        // three bytes. A continuation byte in this place matches none of the patterns and gives 0.
        int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            result.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the payload of the first byte, 0x0F for three bytes. E2 80 A2 starts with
        // 2, becomes 0x80 after the second byte and 0x2022 after the third.
        char32_t value = length == 1 ? c : c & (0x7F >> length);
        for (int k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        result.push_back(value);
        i += length;
    }
    return result;
}

// Scripts are written as the document generator's math writes them, so both give one text.
std::string scriptsText(const std::string& base, const std::optional<std::string>& sub, const std::optional<std::string>& sup)
{
    MathNode scripts{MathNode::Kind::scripts, {}, {MathNode::makeText(base)}, {}, {}, {}};
    if (sub) scripts.sub = std::make_shared<MathNode>(MathNode::makeText(*sub));
    if (sup) scripts.sup = std::make_shared<MathNode>(MathNode::makeText(*sup));
    return mathText(scripts);
}

// Keeps the meaning when a formula is written on one line: "a+b" over "2" becomes "(a+b)/2", while
// "12", "ab" and a lone character need no brackets.
std::string bracketed(const std::string& text)
{
    if (DesktopCore::graphemeCount(text) > 1 && !DocxRenderer::isLettersAndDigits(text)) return "(" + text + ")";
    return text;
}

// A missing child gives an empty string, so an incomplete formula still yields the parts it has.
std::string mathChild(int depth, pugi::xml_node element, std::string_view name)
{
    auto child = firstChild(element, name, M);
    return child ? DocxRenderer::mathText(child, depth + 1) : std::string();
}

} // namespace

// Checks that the main document part is there but does not parse it; broken XML shows up in
// render. The package is moved into the renderer, which reads further parts from it later.
std::expected<DocxRenderer, DocxRenderer::Failure> DocxRenderer::init(std::string_view bytes)
{
    auto package = ZipPackage::init(bytes, ZipPackage::defaultMaxEntries, ZipPackage::defaultMaxBytes);
    if (!package) return std::unexpected(Failure{package.error()});
    if (!package->entries().contains("word/document.xml"))
        return std::unexpected(Failure{ToolsOfficeError{"Ongeldige Office-documentstructuur."}});
    DocxRenderer renderer;
    renderer.package_ = std::move(*package);
    return renderer;
}

// An element without a value counts as on, as in a bare w:b. A missing element would therefore
// also read as on, so callers first test that it exists.
bool DocxRenderer::isOn(pugi::xml_node element)
{
    auto value = wAttribute(element, "val");
    if (!value) return true;
    return *value != "0" && *value != "false" && *value != "off";
}

// Sizes in points. headingLevel can return values outside 1 to 6, and the clamp keeps those within
// the table: level 9 gets 11 points.
double DocxRenderer::headingSize(int level)
{
    static constexpr double sizes[] = {20, 16, 13, 12, 11, 11};
    return sizes[std::clamp(level, 1, 6) - 1];
}

// Size, bold and colour are recorded as the style itself states them; basedOn is kept for
// headingLevel, which follows it. If an id occurs twice, the last style counts.
void DocxRenderer::loadStyles()
{
    auto root = parsedPart(package_, "word/styles.xml");
    if (!root) return;
    const auto element = root->element();
    if (auto defaults = w(element, "docDefaults")) {
        auto rPrs = descendants(defaults, "rPr", W);
        if (!rPrs.empty()) {
            // The file stores half points, so a value of 22 becomes 11 points.
            if (auto size = decimal(wAttribute(w(rPrs.front(), "sz"), "val"))) defaultSize_ = *size * 0.5;
            if (auto fonts = w(rPrs.front(), "rFonts"))
                if (auto ascii = wAttribute(fonts, "ascii")) defaultFont_ = *ascii;
        }
    }
    for (auto style : children(element, "style", W)) {
        auto id = wAttribute(style, "styleId");
        if (!id) continue;
        Style record;
        if (auto outline = w(w(style, "pPr"), "outlineLvl"))
            if (auto value = integer(wAttribute(outline, "val")))
                record.outline = static_cast<int>(std::clamp<std::int64_t>(*value, -1000, 1000));
        if (auto rPr = w(style, "rPr")) {
            if (auto size = decimal(wAttribute(w(rPr, "sz"), "val"))) record.size = *size * 0.5;
            if (auto bold = w(rPr, "b")) record.bold = isOn(bold);
            if (auto color = w(rPr, "color")) record.color = wAttribute(color, "val");
        }
        // A style without a name goes by its id, so the name tests in headingLevel still have
        // something to look at.
        record.name = wAttribute(w(style, "name"), "val").value_or(*id);
        record.basedOn = wAttribute(w(style, "basedOn"), "val");
        styles_[*id] = std::move(record);
    }
}

// A paragraph names a num, which in turn names an abstractNum with the levels. Abstract
// definitions are gathered first, so the order of the two kinds in the file does not matter, and
// each num gets its own copy of the levels.
void DocxRenderer::loadNumbering()
{
    auto root = parsedPart(package_, "word/numbering.xml");
    if (!root) return;
    std::map<std::string, std::map<int, Level>> abstracts;
    for (auto abstract : children(root->element(), "abstractNum", W)) {
        auto id = wAttribute(abstract, "abstractNumId");
        if (!id) continue;
        std::map<int, Level> levels;
        for (auto lvl : children(abstract, "lvl", W)) {
            // A level without a readable number counts as level 0, and the limit keeps the cast to
            // int in range.
            const int level = static_cast<int>(std::clamp<std::int64_t>(integer(wAttribute(lvl, "ilvl")).value_or(0), -1000, 1000));
            Level record;
            if (auto format = wAttribute(w(lvl, "numFmt"), "val")) record.format = *format;
            if (auto text = wAttribute(w(lvl, "lvlText"), "val")) record.text = *text;
            record.start = integer(wAttribute(w(lvl, "start"), "val")).value_or(1);
            levels[level] = record;
        }
        abstracts[*id] = std::move(levels);
    }
    for (auto num : children(root->element(), "num", W)) {
        auto id = wAttribute(num, "numId");
        if (!id) continue;
        auto abstractId = wAttribute(w(num, "abstractNumId"), "val");
        if (!abstractId) continue;
        auto found = abstracts.find(*abstractId);
        // A num that points at an unknown definition is stored without levels, so listMarker works
        // with the default Level for it.
        numbering_[*id] = found == abstracts.end() ? std::map<int, Level>{} : found->second;
    }
}

// Runs before the walk, since renderDrawing and renderInlines look up pictures and links by
// relationship id. Types are recognised by their ending, whatever the start of the address is.
void DocxRenderer::loadRelationships()
{
    for (const auto& relation : readRelationships(package_.entries(), "word/document.xml")) {
        if (relation.type.ends_with("/image")) {
            const auto part = resolvePartTarget(relation.target, "word/document.xml");
            // If an id occurs twice the last one decides, so a picture whose data is missing also
            // removes what an earlier one stored under that id.
            if (auto data = lookupPartData(part, package_.entries())) images_[relation.id] = std::move(*data);
            else images_.erase(relation.id);
        } else if (relation.type.ends_with("/hyperlink")) {
            links_[relation.id] = relation.target;
        }
    }
}

// Tries the style id, then its outline level, then its name, and then does the same for the style
// it is based on. A custom style based on "Heading2" is thus found in the second round as level 2.
std::optional<int> DocxRenderer::headingLevel(const std::string& styleId) const
{
    static const std::regex pattern("^(Heading|Kop|heading)(\\d)$");
    std::string id = styleId;
    // The limit of eight styles ends the search when styles are based on each other in a circle.
    for (int examined = 0; examined < 8; ++examined) {
        std::smatch match;
        if (std::regex_match(id, match, pattern)) return match[2].str()[0] - '0';
        auto found = styles_.find(id);
        if (found == styles_.end()) return std::nullopt;
        const Style& style = found->second;
        // Outline levels 0 to 8 stand for headings 1 to 9, while 9 means body text and so does not
        // make a heading.
        if (style.outline && *style.outline < 9) return *style.outline + 1;
        const std::string name = lowered(style.name);
        // The name is in lower case by now, so "Heading 3" matches too; the number starts after
        // the eight characters of "heading ".
        if (name.starts_with("heading "))
            if (auto number = integer(name.substr(8))) return static_cast<int>(std::clamp<std::int64_t>(*number, -1000, 1000));
        if (name == "title") return 1;
        if (!style.basedOn) return std::nullopt;
        id = *style.basedOn;
    }
    return std::nullopt;
}

std::string DocxRenderer::listNumberText(std::int64_t number, std::string_view format)
{
    // Letters reach from 1 to 26, so 3 gives "c"; 27 falls through to the last line and shows as
    // "27".
    if ((format == "lowerLetter" || format == "upperLetter") && number >= 1 && number <= 26)
        return std::string(1, static_cast<char>((format == "lowerLetter" ? 'a' : 'A') + number - 1));
    if (format == "lowerRoman" || format == "upperRoman") {
        // Numerals of millions of letters help nobody: beyond this the decimal digits are shown.
        if (number > 100'000) return std::to_string(number);
        // The values run from high to low and include the pairs such as "cm" and "iv", so taking
        // the largest that fits gives the usual form: 14 takes 10 and then 4, which makes "xiv".
        // Zero and below take nothing and give an empty text.
        static constexpr std::pair<int, std::string_view> numerals[] = {
            {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
            {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},   {4, "iv"},  {1, "i"}};
        std::string result;
        for (auto [value, letters] : numerals)
            while (number >= value) result += letters, number -= value;
        if (format == "upperRoman") std::ranges::transform(result, result.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return result;
    }
    return std::to_string(number);
}

// Each call moves the counter of the list on, so it must be called once for each list paragraph
// and in document order. Counters are kept per numbering id, which lets a list go on after text
// that interrupts it.
std::string DocxRenderer::listMarker(const std::string& numberingId, int level)
{
    Level record;
    if (auto list = numbering_.find(numberingId); list != numbering_.end())
        if (auto found = list->second.find(level); found != list->second.end()) record = found->second;
    auto& levels = counters_[numberingId];
    std::int64_t number = record.start;
    if (auto last = levels.find(level); last != levels.end())
        number = last->second == INT64_MAX ? last->second : last->second + 1;
    levels[level] = number;
    // An item ends the deeper lists below it. After 1.1 and 1.2 the item 2 drops the counter of
    // the second level, so the next item there is 2.1 and not 2.3.
    levels.erase(levels.upper_bound(level), levels.end());
    if (record.format == "bullet") {
        auto codes = scalars(record.text);
        // Word often stores bullets as private characters of a symbol font, such as U+F0B7, which
        // other fonts cannot show. Empty text and characters above U+EFFF therefore become a plain
        // bullet.
        if (codes.empty() || codes.front() > 0xEFFF) return "\xE2\x80\xA2";
        return record.text;
    }
    std::string text = record.text;
    // Fills in the item's own level and those above it, each in its own format. With "%1.%2." at
    // level 1 and counters 2 and 3 the text becomes "2.3.". A higher level that has had no item
    // yet counts as 1.
    for (int k = 1; k <= level + 1 && k <= 9; ++k) {
        const std::string placeholder = "%" + std::to_string(k);
        std::int64_t value = 1;
        if (auto found = levels.find(k - 1); found != levels.end()) value = found->second;
        std::string format = "decimal";
        if (auto list = numbering_.find(numberingId); list != numbering_.end())
            if (auto found = list->second.find(k - 1); found != list->second.end()) format = found->second.format;
        const std::string replacement = listNumberText(value, format);
        // The search goes on after the inserted text, so a replacement is not searched again.
        for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + replacement.size()))
            text.replace(at, placeholder.size(), replacement);
    }
    return text;
}

bool DocxRenderer::isLettersAndDigits(std::string_view text)
{
    // A character is a letter or a number by its first scalar; combining marks belong to the one before.
    bool first = true;
    // Empty text gives true. A mark at the very start has nothing to belong to, so it is tested
    // like any other character and gives false.
    for (char32_t c : scalars(text)) {
        const auto category = U_GET_GC_MASK(static_cast<UChar32>(c));
        if (!first && (category & U_GC_M_MASK)) continue;
        first = false;
        if (!(category & (U_GC_L_MASK | U_GC_N_MASK))) return false;
    }
    return true;
}

// Writes a formula as one line of text, by recursion over its elements. The depth limit guards the
// call stack against deep nesting, and what lies beyond it yields no text.
std::string DocxRenderer::mathText(pugi::xml_node element, int depth)
{
    std::string result;
    if (depth > maximumDepth) return result;
    for (auto child : childElements(element)) {
        const auto name = elementLocalName(child);
        // Elements of other namespaces may wrap pieces of a formula, so their children are still
        // visited.
        if (namespaceURI(child) != M) {
            result += mathText(child, depth + 1);
            continue;
        }
        if (name == "r") {
            for (auto t : descendants(child, "t", M)) result += t.text().get();
        } else if (name == "f") {
            result += bracketed(mathChild(depth, child, "num")) + "/" + bracketed(mathChild(depth, child, "den"));
        } else if (name == "sSup") {
            result += scriptsText(mathChild(depth, child, "e"), std::nullopt, mathChild(depth, child, "sup"));
        } else if (name == "sSub") {
            result += scriptsText(mathChild(depth, child, "e"), mathChild(depth, child, "sub"), std::nullopt);
        } else if (name == "sSubSup") {
            result += scriptsText(mathChild(depth, child, "e"), mathChild(depth, child, "sub"), mathChild(depth, child, "sup"));
        } else if (name == "rad") {
            const auto degree = mathChild(depth, child, "deg");
            // The degree stands in front of the root sign: a third root of x+1 becomes "3√(x+1)",
            // and a square root without degree just "√x".
            result += (degree.empty() ? "" : degree) + "\xE2\x88\x9A" + bracketed(mathChild(depth, child, "e"));
        } else if (name == "d") {
            std::string joined;
            // Several arguments are set apart by commas, so elements a and b give "(a, b)".
            for (auto e : children(child, "e", M)) joined += (joined.empty() ? "" : ", ") + mathText(e, depth + 1);
            result += "(" + joined + ")";
        } else if (name == "rPr" || name == "fPr" || name == "radPr" || name == "sSupPr" || name == "sSubPr" || name == "dPr" ||
                   name == "ctrlPr") {
        } else {
            // Constructs without a form of their own contribute the text of their children in
            // document order.
            result += mathText(child, depth + 1);
        }
    }
    return result;
}

// Needs the final page_, so it serves after render has read the section. Positions are twentieths
// of a point: 9026 becomes 451.3, exactly the column of an A4 page with 72 point margins. A stop
// beyond the column is moved to its edge, so that text aligned there stays on the page.
std::optional<TabStop> DocxRenderer::tabStop(pugi::xml_node tab) const
{
    auto position = decimal(wAttribute(tab, "pos"));
    if (!position) return std::nullopt;
    const double textWidth = page_.width - 2 * page_.margin;
    const auto value = wAttribute(tab, "val").value_or("");
    TabStop stop{std::min(*position / 20, textWidth), TabStop::Alignment::left};
    if (value == "right" || value == "end")
        stop.alignment = TabStop::Alignment::right;
    else if (value == "center")
        stop.alignment = TabStop::Alignment::center;
    return stop;
}

std::vector<TabStop> DocxRenderer::tabStops(pugi::xml_node tabs) const
{
    std::vector<TabStop> result;
    for (auto tab : children(tabs, "tab", W))
        if (auto stop = tabStop(tab)) result.push_back(*stop);
    return result;
}

// Looks for PAGE in the raw XML of the footer parts, which is the field code footerXML writes. The
// footer itself is not laid out; its presence decides whether pageNumberText is used.
bool DocxRenderer::hasPageNumberFooter() const
{
    for (const auto& name : package_.names())
        if (name.starts_with("word/footer")) {
            auto text = lookupPartText(name, package_.entries());
            if (text && text->find("PAGE") != std::string::npos) return true;
        }
    return false;
}

// The loaders come first because the walk reads what they fill, and the page size comes before the
// document because pageWidth follows from it. A missing document text is parsed as an empty
// string, so it ends in the same error as broken XML.
std::expected<DocxRenderer::Output, ToolsOfficeError> DocxRenderer::render()
{
    loadStyles();
    loadNumbering();
    loadRelationships();
    auto text = lookupPartText("word/document.xml", package_.entries());
    auto root = parseXMLRootElement(text.value_or(""));
    if (!root) return std::unexpected(ToolsOfficeError{"Ongeldige XML in het document."});
    auto body = root->element() ? w(root->element(), "body") : pugi::xml_node{};
    if (!body) return std::unexpected(ToolsOfficeError{"Word-document zonder inhoud."});
    auto sections = children(body, "sectPr", W);
    if (!sections.empty()) {
        // The section properties directly under the body belong to the last section, and its size
        // is used for the whole PDF. Sections that end inside a paragraph just cause a page break
        // in renderParagraph.
        auto section = sections.back();
        if (auto size = w(section, "pgSz")) {
            if (auto width = decimal(wAttribute(size, "w")); width && *width > 0) page_.width = *width / 20;
            if (auto height = decimal(wAttribute(size, "h")); height && *height > 0) page_.height = *height / 20;
        }
        // The left margin stands for the margin on both sides, as page_ has a single value.
        if (auto margins = w(section, "pgMar"))
            if (auto left = decimal(wAttribute(margins, "left")); left && *left >= 0) page_.margin = *left / 20;
    }
    // A page of no size, or a margin that leaves no column, would lay every character on a page
    // of its own: such values keep the defaults, and the margin leaves a column of 72 points.
    page_.margin = std::min(page_.margin, std::min(page_.width, page_.height) / 2 - 36);
    // On a page narrower than 72 points the line above goes below zero: a width of 50 gives 25 -
    // 36 = -11, which becomes no margin.
    page_.margin = std::max(page_.margin, 0.0);
    document_ = std::make_shared<AttributedDocument>();
    document_->setFont(defaultFont_);
    // Pictures and tables are measured against this width, so it has to be set before the walk.
    document_->pageWidth = page_.width - 2 * page_.margin;
    renderBlocks(body, nullptr);
    const bool numbers = hasPageNumberFooter();
    PDFComposer::Footer footer = [&](int number) -> std::optional<AttributedDocument::Run> {
        if (!numbers) return std::nullopt;
        return pageNumberText(number);
    };
    auto composed = PDFComposer::render(*document_, footer, page_);
    return Output{std::move(composed.pdf), uniqueWarnings(document_->warnings)};
}

// Takes its attributes from document_, so it can be used once render has created the document.
AttributedDocument::Run DocxRenderer::pageNumberText(int number) const
{
    AttributedDocument::RunStyle style;
    style.size = 9;
    style.bold = true;
    style.color = "6B7280";
    return AttributedDocument::Run{std::to_string(number), document_->attributes(style, {}), std::nullopt};
}

// Keeps the order of first appearance and stops at twenty, so a document with hundreds of wide
// tables does not repeat one message for each.
std::vector<std::string> DocxRenderer::uniqueWarnings(const std::vector<std::string>& warnings)
{
    std::vector<std::string> unique;
    for (const auto& warning : warnings)
        if (std::ranges::find(unique, warning) == unique.end() && unique.size() < 20) unique.push_back(warning);
    return unique;
}

// A cell that is not null means the content belongs to a table cell, and it is passed down so that
// each paragraph can carry it as its block.
void DocxRenderer::renderBlocks(pugi::xml_node parent, const TextBlock* cell)
{
    if (depth_ >= maximumDepth) return;
    // Counts the level on entry and gives it back however the function is left. depth_ is shared
    // with renderInlines, so nesting of blocks and of inline elements counts towards one limit.
    struct Nesting {
        int& depth;
        explicit Nesting(int& d) : depth(++d) {}
        ~Nesting() { --depth; }
    } nesting(depth_);
    for (auto child : childElements(parent)) {
        if (namespaceURI(child) != W) continue;
        const auto name = elementLocalName(child);
        if (name == "p") {
            renderParagraph(child, cell);
        } else if (name == "tbl") {
            // A table inside a cell is not laid out as a table: its cells are walked in order and
            // their paragraphs land in the outer cell.
            if (!cell) {
                renderTable(child);
                continue;
            }
            for (auto row : children(child, "tr", W))
                for (auto tc : children(row, "tc", W)) renderBlocks(tc, cell);
        } else if (name == "sdt") {
            // A content control keeps its settings next to its content, so just the content
            // element is entered.
            if (auto content = w(child, "sdtContent")) renderBlocks(content, cell);
        } else if (name == "customXml" || name == "smartTag") {
            renderBlocks(child, cell);
        }
    }
}

void DocxRenderer::renderParagraph(pugi::xml_node paragraph, const TextBlock* cell)
{
    auto& document = *document_;
    const auto pPr = w(paragraph, "pPr");
    const auto styleId = wAttribute(w(pPr, "pStyle"), "val");
    const auto level = styleId ? headingLevel(*styleId) : std::nullopt;
    // Inside a cell the request is ignored, because a page break there would cut through the
    // table.
    if (auto breakBefore = w(pPr, "pageBreakBefore"); breakBefore && isOn(breakBefore) && !cell) document.appendPageBreak();

    const Style* style = nullptr;
    if (styleId)
        if (auto found = styles_.find(*styleId); found != styles_.end()) style = &found->second;
    AttributedDocument::RunStyle base;
    // The style's own size goes first, then the size for the heading level, then the document
    // default. Bold follows the same order, with headings bold unless their style says otherwise.
    base.size = style && style->size ? *style->size : level ? headingSize(*level) : defaultSize_;
    base.bold = style && style->bold ? *style->bold : level.has_value();
    base.color = style && style->color ? (*style->color == "auto" ? "000000" : *style->color) : "000000";

    ParagraphStyle paragraphStyle;
    const auto justification = wAttribute(w(pPr, "jc"), "val").value_or("");
    if (justification == "center") paragraphStyle.alignment = ParagraphStyle::Alignment::center;
    else if (justification == "right" || justification == "end") paragraphStyle.alignment = ParagraphStyle::Alignment::right;
    else if (justification == "both") paragraphStyle.alignment = ParagraphStyle::Alignment::justified;
    const auto spacing = w(pPr, "spacing");
    paragraphStyle.spacingBefore = decimal(wAttribute(spacing, "before")).value_or(0) / 20;
    // Without a stated value a paragraph gets 160 / 20 = 8 points after it, and none in a cell,
    // where the padding already gives room.
    paragraphStyle.spacingAfter = decimal(wAttribute(spacing, "after")).value_or(cell ? 0 : 160) / 20;
    // Line spacing is in 240ths of a line: 276 gives 1.15. Without a value 1.08 is used.
    paragraphStyle.lineHeightMultiple = decimal(wAttribute(spacing, "line")).transform([](double v) { return v / 240; }).value_or(1.08);
    const auto indentation = w(pPr, "ind");
    // The format knows this side as "left" and as "start"; the first that can be read counts, and
    // 720 becomes 36 points.
    double indent = decimal(wAttribute(indentation, "left")).or_else([&] { return decimal(wAttribute(indentation, "start")); }).value_or(0) / 20;

    // A paragraph gets at most one block, and the table cell goes first, since the cell places the
    // paragraph in its table. Next come shading and last a bottom border.
    if (cell) {
        paragraphStyle.blocks.push_back(*cell);
    } else if (auto fill = wAttribute(w(pPr, "shd"), "fill"); fill && isSixHexDigits(*fill)) {
        // Shading together with a coloured left border is drawn as a callout; shading alone
        // becomes a plain filled block.
        auto left = w(w(pPr, "pBdr"), "left");
        auto accent = wAttribute(left, "color");
        if (left && accent && isSixHexDigits(*accent)) paragraphStyle.blocks.push_back(AttributedDocument::calloutBlock(*fill, *accent));
        else paragraphStyle.blocks.push_back(AttributedDocument::shadedBlock(*fill));
    } else if (auto bottom = w(w(pPr, "pBdr"), "bottom")) {
        const auto value = wAttribute(bottom, "val").value_or("none");
        if (value != "none" && value != "nil") {
            auto color = wAttribute(bottom, "color").value_or("");
            // Border widths are eighths of a point, so 6 gives 0.75; without a width the line is
            // half a point.
            const double width = decimal(wAttribute(bottom, "sz")).transform([](double v) { return v * 0.125; }).value_or(0.5);
            paragraphStyle.blocks.push_back(AttributedDocument::ruleBlock(isSixHexDigits(color) ? color : "000000", width, 4));
        }
    }

    std::string marker;
    const auto numPr = w(pPr, "numPr");
    // A numbering id of 0 is how the format switches off a list that a style would bring, so it
    // gives no marker.
    if (auto numberingId = wAttribute(w(numPr, "numId"), "val"); numberingId && *numberingId != "0") {
        // The file format has list levels 0 to 8; a level outside them would indent off the page.
        const int listLevel = static_cast<int>(std::clamp<std::int64_t>(integer(wAttribute(w(numPr, "ilvl"), "val")).value_or(0), 0, 8));
        marker = listMarker(*numberingId, listLevel);
        // Without an indent on the paragraph each level moves in 18 points: level 0 stands at 18
        // and level 1 at 36.
        if (indent == 0) indent = (listLevel + 1) * 18.0;
    }
    const double markerWidth = marker.empty() ? 0 : 14;
    // "bidi" is an on/off property: LibreOffice writes val="0" on every left-to-right paragraph.
    if (auto bidi = w(pPr, "bidi")) paragraphStyle.rightToLeft = isOn(bidi);
    paragraphStyle.headIndent = indent;
    // The marker starts 14 points before the text. With an indent of 36 it stands at 22, and the
    // tab after it jumps to the stop at 36, where the following lines begin as well.
    paragraphStyle.firstLineHeadIndent = indent - markerWidth;
    if (markerWidth > 0) {
        paragraphStyle.tabStops = {{indent, TabStop::Alignment::left}};
        paragraphStyle.defaultTabInterval = 36;
    }

    if (auto tabs = w(pPr, "tabs"); tabs && w(tabs, "tab")) {
        // The paragraph's own stops replace the ones set above, in a copy that the text and its
        // closing newline share. Contents lines with a right-aligned page number come this way.
        ParagraphStyle copy = paragraphStyle;
        copy.tabStops = tabStops(tabs);
        renderInlines(paragraph, base, copy, cell, std::nullopt);
        document.append("\n", base, copy);
        return;
    }
    if (!marker.empty()) document.append(marker + "\t", base, paragraphStyle);
    renderInlines(paragraph, base, paragraphStyle, cell, std::nullopt);
    // The newline closes the paragraph and carries its style, so an empty paragraph still takes up
    // a line of the right height.
    document.append("\n", base, paragraphStyle);
    // Section properties in a paragraph end a section, so the break comes after the text. Without
    // a type the next section starts on a new page; a continuous one goes on where it is.
    if (auto section = w(pPr, "sectPr"); section && !cell)
        if (wAttribute(w(section, "type"), "val").value_or("") != "continuous") document.appendPageBreak();
}

// Walks the elements that may wrap runs and hands the runs themselves to renderRun. Tracked
// insertions are entered but deletions are not in the list, so the text appears as if the changes
// were accepted.
void DocxRenderer::renderInlines(pugi::xml_node parent, const AttributedDocument::RunStyle& base,
                                 const ParagraphStyle& paragraph, const TextBlock* cell,
                                 const std::optional<std::string>& link)
{
    if (depth_ >= maximumDepth) return;
    struct Nesting {
        int& depth;
        explicit Nesting(int& d) : depth(++d) {}
        ~Nesting() { --depth; }
    } nesting(depth_);
    for (auto child : childElements(parent)) {
        const auto uri = namespaceURI(child);
        const auto name = elementLocalName(child);
        if (uri == M && (name == "oMath" || name == "oMathPara")) {
            auto style = base;
            style.italic = true;
            document_->append(mathText(child), style, paragraph);
            continue;
        }
        if (uri != W) continue;
        if (name == "r") {
            renderRun(child, base, paragraph, link);
        } else if (name == "hyperlink") {
            // Starts empty, so a hyperlink without a known relationship, such as one to a
            // bookmark, shows its text without a link.
            std::optional<std::string> target;
            if (auto id = attributeValue(child, "id", R, "r:id"))
                if (auto found = links_.find(*id); found != links_.end()) target = found->second;
            renderInlines(child, base, paragraph, cell, target);
        } else if (name == "ins" || name == "smartTag" || name == "customXml" || name == "fldSimple") {
            // A simple field holds its last result as ordinary runs, and those are shown.
            renderInlines(child, base, paragraph, cell, link);
        } else if (name == "sdt") {
            if (auto content = w(child, "sdtContent")) renderInlines(content, base, paragraph, cell, link);
        }
    }
}

void DocxRenderer::renderRun(pugi::xml_node run, const AttributedDocument::RunStyle& base, const ParagraphStyle& paragraph,
                             const std::optional<std::string>& link)
{
    // Starts from the paragraph's style and changes just what the run states, so a run can also
    // switch off bold that a heading brought in.
    auto style = base;
    if (auto rPr = w(run, "rPr")) {
        if (auto b = w(rPr, "b")) style.bold = isOn(b);
        if (auto i = w(rPr, "i")) style.italic = isOn(i);
        if (auto strike = w(rPr, "strike")) style.strike = isOn(strike);
        // Any kind of underline, such as double or wavy, counts as underlined; "none" removes it.
        if (auto underline = wAttribute(w(rPr, "u"), "val")) style.underline = *underline != "none";
        if (auto size = decimal(wAttribute(w(rPr, "sz"), "val"))) style.size = *size * 0.5;
        // A value such as "auto" is no hex colour and leaves the colour of the paragraph.
        if (auto color = wAttribute(w(rPr, "color"), "val"); color && isSixHexDigits(*color)) style.color = *color;
        if (auto fill = wAttribute(w(rPr, "shd"), "fill"); fill && isSixHexDigits(*fill)) style.background = *fill;
        if (auto ascii = wAttribute(w(rPr, "rFonts"), "ascii"); ascii && lowered(*ascii).find("courier") != std::string::npos)
            style.monospace = true;
        const auto vertical = wAttribute(w(rPr, "vertAlign"), "val").value_or("");
        style.superscript = vertical == "superscript";
        style.subscript = vertical == "subscript";
    }
    style.link = link;
    auto& document = *document_;
    for (auto child : childElements(run)) {
        if (namespaceURI(child) != W) continue;
        const auto name = elementLocalName(child);
        if (name == "fldChar") {
            const auto type = wAttribute(child, "fldCharType").value_or("");
            // A field runs from begin through its instruction to separate, and then its result to
            // end. Text between begin and separate is held back and the result is shown. The flag
            // is a member because these marks are usually spread over several runs. End clears it
            // too, for fields without a result.
            if (type == "begin") inFieldInstruction_ = true;
            else if (type == "separate" || type == "end") inFieldInstruction_ = false;
        } else if (name == "t") {
            if (!inFieldInstruction_) document.append(child.text().get(), style, paragraph);
        } else if (name == "tab") {
            if (!inFieldInstruction_) document.append("\t", style, paragraph);
        } else if (name == "br") {
            if (inFieldInstruction_) continue;
            if (wAttribute(child, "type").value_or("") == "page") {
                // The newline first closes the line in progress, so the page break falls between
                // paragraphs.
                document.append("\n", style, paragraph);
                document.appendPageBreak();
            } else {
                // U+2028 starts a new line within the same paragraph, so no paragraph spacing or
                // first-line indent comes in between.
                document.append("\xE2\x80\xA8", style, paragraph);
            }
        } else if (name == "drawing") {
            renderDrawing(child, paragraph);
        }
    }
}

// Draws the first picture of the drawing, with data that loadRelationships stored under its id.
// Without a reference or without data nothing is drawn.
void DocxRenderer::renderDrawing(pugi::xml_node drawing, const ParagraphStyle& paragraph)
{
    auto blips = descendants(drawing, "blip", A);
    if (blips.empty()) return;
    auto id = attributeValue(blips.front(), "embed", R, "r:embed");
    if (!id) return;
    auto found = images_.find(*id);
    if (found == images_.end()) return;
    // Sizes are in EMU, 12,700 to a point. Without a stated extent the picture is about 157.5 by
    // 118.1 points.
    double width = 2'000'000 / 12'700.0, height = 1'500'000 / 12'700.0;
    auto extents = descendants(drawing, "extent", WP);
    if (!extents.empty()) {
        if (auto cx = decimal(unprefixed(extents.front(), "cx"))) width = *cx / 12'700;
        if (auto cy = decimal(unprefixed(extents.front(), "cy"))) height = *cy / 12'700;
    }
    auto& document = *document_;
    if (width > document.pageWidth + 1) {
        document.warnings.emplace_back(imageTooWide);
        // The height is worked out first because it needs the old width: 600 by 300 in a column of
        // 450 gives 300 * 450 / 600 = 225, and then the width becomes 450. A point of excess is
        // tolerated, so rounding gives no warning.
        height = height * document.pageWidth / width;
        width = document.pageWidth;
    }
    if (width <= 0 || height <= 0) return;
    if (auto attachment = AttributedDocument::imageAttachment(found->second, width, height, paragraph))
        document.append(std::move(*attachment));
}

// The widths stay in twentieths of a point; renderTable divides the total by 20 where it needs
// points.
std::vector<double> DocxRenderer::gridColumnWidths(const std::vector<pugi::xml_node>& gridColumns)
{
    std::vector<double> widths;
    for (auto column : gridColumns)
        if (auto width = decimal(wAttribute(column, "w"))) widths.push_back(*width);
    return widths;
}

// Returns the column after the cell: from column 3 a span of 2 gives 5. Both the column count and
// the placing of cells go through here, so they treat odd spans alike. A span of 0 does not move
// on.
int DocxRenderer::cellSpan(int runningCount, pugi::xml_node cell)
{
    auto value = integer(wAttribute(w(w(cell, "tcPr"), "gridSpan"), "val")).value_or(1);
    // At most a thousand columns: a span of millions would make a table of millions of columns. A
    // negative span counts as one.
    if (value < 0) value = 1;
    return runningCount + static_cast<int>(std::min<std::int64_t>(value, 1000));
}

std::vector<int> DocxRenderer::rowColumnCounts(const std::vector<pugi::xml_node>& rows)
{
    std::vector<int> counts;
    counts.reserve(rows.size());
    for (auto row : rows) {
        int sum = 0;
        for (auto cell : children(row, "tc", W)) sum = cellSpan(sum, cell);
        counts.push_back(sum);
    }
    return counts;
}

// A border without a value counts as drawn, so one such edge is enough to keep the lines.
bool DocxRenderer::bordersAreNone(pugi::xml_node borders)
{
    for (auto edge : childElements(borders)) {
        auto value = wAttribute(edge, "val");
        if (!value || (*value != "none" && *value != "nil")) return false;
    }
    return true;
}

void DocxRenderer::renderTable(pugi::xml_node table)
{
    auto rows = children(table, "tr", W);
    if (rows.empty()) return;
    const std::vector<double> grid = gridColumnWidths(children(w(table, "tblGrid"), "gridCol", W));
    int columns = static_cast<int>(grid.size());
    bool hasCells = false;
    for (auto row : rows) hasCells = hasCells || !children(row, "tc", W).empty();
    // Rows may reach beyond the grid, or the grid may be missing, so the widest of them sets the
    // number of columns.
    for (int count : rowColumnCounts(rows)) columns = std::max(columns, count);
    // Cells that all span no column still show their text: one column, not a division by zero.
    if (columns == 0 && hasCells) columns = 1;
    if (columns == 0) return;
    double total = 0;
    for (double width : grid) total += width;
    auto& document = *document_;
    const double textWidth = document.pageWidth;
    // Up to 4 points beyond the column passes without a warning.
    if (total / 20 > textWidth + 4) document.warnings.emplace_back(tableTooWide);
    // In a column of 451.3 points a grid total of 2600 is 130 points or about 28.8 percent. Wider
    // tables are held at 100, and without widths the table fills the column.
    const double tablePercent = total > 0 ? std::min(total / 20 / textWidth * 100, 100.0) : 100;
    double border = 0.5;
    if (auto borders = w(w(table, "tblPr"), "tblBorders"); borders && bordersAreNone(borders)) border = 0;
    // The number tells the cells of one table from those of the next, also when two tables follow
    // each other directly.
    const int tableId = tables_++;
    int rowIndex = 0;
    for (auto row : rows) {
        int column = 0;
        for (auto tc : children(row, "tc", W)) {
            const int next = cellSpan(column, tc);
            const int span = next - column;
            double percent = 100.0 / columns;
            if (!grid.empty()) {
                double sum = 0;
                // Adds the widths of the columns the cell covers. With a grid of 2000, 3000 and
                // 5000, a cell over the first two gets 50 percent. The second bound keeps a row
                // that is wider than the grid from reading past its end.
                for (int k = column; k < next && k < static_cast<int>(grid.size()); ++k) sum += grid[static_cast<std::size_t>(k)];
                percent = sum / std::max(total, 1.0) * 100;
            }
            TextBlock block;
            block.kind = TextBlock::Kind::cell;
            block.table = tableId;
            block.row = rowIndex;
            // A cell that covers no column may stand after the last one; it is moved back into the
            // last column and given a span of at least one, so the block stays within the table.
            block.column = std::min(column, columns - 1);
            block.columnSpan = std::max(std::min(columns - column, span), 1);
            block.widthPercent = percent;
            block.tableWidthPercent = tablePercent;
            block.columnCount = columns;
            block.borderWidth = border;
            block.border = AttributedDocument::color(std::string("A0A7B4"));
            if (auto fill = wAttribute(w(w(tc, "tcPr"), "shd"), "fill"); fill && isSixHexDigits(*fill))
                block.background = AttributedDocument::color(*fill);
            block.paddingTop = block.paddingBottom = block.paddingLeft = block.paddingRight = 4;
            const auto before = document.length();
            renderBlocks(tc, &block);
            // Text exists in the table through the paragraphs that carry its block, so a cell that
            // added nothing gets an empty one. Without it the cell, with its fill and borders,
            // would be missing from the row.
            if (document.length() == before) {
                AttributedDocument::RunStyle style;
                style.size = defaultSize_;
                style.color = "374151";
                ParagraphStyle empty;
                empty.lineHeightMultiple = 1.2;
                empty.blocks.push_back(block);
                document.append("\n", style, empty);
            }
            column = next;
        }
        ++rowIndex;
    }
}

} // namespace ToolsOffice
