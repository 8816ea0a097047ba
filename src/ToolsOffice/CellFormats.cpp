// Applying number formats, fonts, fills and alignment to a workbook's cells.

#include "ToolsOffice/CellFormats.h"

#include "DesktopCore/Expected.h"
#include "ToolsOffice/CellReference.h"
#include "ToolsOffice/WorkbookPackage.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

namespace ToolsOffice {

namespace {

// Turns format requests on cell ranges into style records in a workbook's xl/styles.xml and points
// the cells at them. applyFormatting drives the work: it parses the styles part once, resolves
// range, colours and number format per request, then walks the cells. A cell's present style is
// copied, altered and appended to cellXfs, and its new position goes into the cell's s attribute.
// Fonts and fills are likewise appended, so indexes already in use keep their meaning. The styles
// tree and a cache of finished styles are shared by all requests, and the tree goes back into the
// package just before the save.
const std::string spreadsheet(spreadsheetNamespace);

// Accepts a value only if the whole text is one decimal integer. from_chars stops at the first
// foreign character, so comparing end rejects "12px"; a leading space or plus sign and overflow
// fail too, while "-3" passes. A missing XML attribute reads as empty text and so gives nullopt.
std::optional<std::int64_t> integerValue(std::string_view text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Changes ASCII letters only, so the result does not depend on the locale and multi-byte
// characters pass through untouched.
std::string upper(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

// Returns a view into the caller's characters, so that buffer must outlive the result.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// True for empty text, which is why callers check for emptiness themselves.
bool allOf(std::string_view text, bool (*test)(char)) { return std::all_of(text.begin(), text.end(), test); }
bool isUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// ^[A-Z]{1,3}\d+$
bool isCellPiece(std::string_view piece)
{
    // Counts the leading capitals; what follows must be at least one digit and nothing else.
    // "AB12" gives 2 and passes, "ABCD1" gives 4 and fails, and "AB" fails because no character is
    // left for the row.
    std::size_t letters = 0;
    while (letters < piece.size() && isUpperLetter(piece[letters])) ++letters;
    return letters >= 1 && letters <= 3 && letters < piece.size() && allOf(piece.substr(letters), isDigit);
}

// Must follow every append to a styles list, since count is stored separately from the children it
// describes.
void setCount(pugi::xml_node element) { setAttributeValue(element, "count", std::to_string(childElements(element).size())); }

} // namespace

// Accepts a cell ("B2"), a block ("B2:D20") or whole columns ("B:D"), with corners in any order.
// lastRow matters only for whole columns, which carry no row numbers of their own.
std::expected<FormatRange, ToolsOfficeError> parseFormatRange(std::string_view range, std::int64_t lastRow)
{
    std::string text;
    for (char c : range)
        if (c != '$') text += c;
    // trimmed returns a view into the temporary made by upper; copying it into a std::string
    // within this statement keeps the text alive. "$b$2:d20" becomes "B2:D20" here.
    const std::string cleaned(trimmed(upper(text)));
    const auto colon = cleaned.find(':');
    // The whole-column form needs exactly one colon; any other text falls through to the cell form
    // below.
    if (colon != std::string::npos && cleaned.find(':', colon + 1) == std::string::npos) {
        const std::string_view from = std::string_view(cleaned).substr(0, colon);
        const std::string_view to = std::string_view(cleaned).substr(colon + 1);
        if (!from.empty() && from.size() <= 3 && allOf(from, isUpperLetter) && !to.empty() && to.size() <= 3 && allOf(to, isUpperLetter)) {
            // A row number is added only so that the cell parser accepts a bare column; the row it
            // returns is ignored.
            const CellReference a = TRY(parseCellReference(std::string(from) + "1"));
            const CellReference b = TRY(parseCellReference(std::string(to) + "1"));
            // With lastRow 20, "D:B" becomes rows 1 to 20 of columns B to D. An empty sheet still
            // yields row 1.
            return FormatRange{1, std::min(a.column, b.column), std::max<std::int64_t>(lastRow, 1), std::max(a.column, b.column)};
        }
    }
    // Starts with one piece, so "B2" without a colon serves as both corners below. Empty input
    // leaves one empty piece, which isCellPiece rejects.
    std::vector<std::string> pieces{""};
    for (char c : cleaned) {
        if (c == ':') pieces.emplace_back();
        else pieces.back() += c;
    }
    const auto invalid = std::unexpected(ToolsOfficeError{"Ongeldig bereik \"" + std::string(range) + "\"; gebruik bijvoorbeeld B2:D20. Er is geen bestand opgeslagen."});
    if (pieces.size() > 2) return invalid;
    for (const std::string& piece : pieces)
        if (!isCellPiece(piece)) return invalid;
    const CellReference a = TRY(parseCellReference(pieces.front()));
    const CellReference b = TRY(parseCellReference(pieces.back()));
    // Both corners count, hence the 1: "D20:B2" is 19 rows by 3 columns, 57 cells.
    const std::int64_t height = std::abs(a.row - b.row) + 1;
    const std::int64_t width = std::abs(a.column - b.column) + 1;
    if (height * width > 100000) return std::unexpected(ToolsOfficeError{"Een bereik mag hooguit 100.000 cellen hebben."});
    return FormatRange{std::min(a.row, b.row), std::min(a.column, b.column), std::max(a.row, b.row), std::max(a.column, b.column)};
}

// Takes six hex digits with or without "#", in either case, and puts an opaque alpha byte in
// front, as the rgb attributes expect ARGB: "#1565c0" becomes "FF1565C0". Three-digit and
// eight-digit forms are refused.
std::expected<std::string, ToolsOfficeError> parseFormatColor(std::string_view color)
{
    std::string text = upper(trimmed(color));
    if (text.starts_with('#')) text.erase(0, 1);
    const bool valid = text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) { return isDigit(c) || (c >= 'A' && c <= 'F'); });
    if (!valid) return std::unexpected(ToolsOfficeError{"Ongeldige kleur \"" + std::string(color) + "\"; gebruik een hexcode zoals 1565C0. Er is geen bestand opgeslagen."});
    return "FF" + text;
}

std::string resolveNumberFormat(std::string_view numberFormat)
{
    static const std::map<std::string, std::string, std::less<>> presets{
        {"euro", "\"€\" #,##0.00"}, {"euro0", "\"€\" #,##0"}, {"percent", "0%"}, {"percent1", "0.0%"}, {"decimal1", "0.0"}, {"decimal2", "0.00"},
        {"integer", "0"}, {"thousands", "#,##0"}, {"date", "dd-mm-yyyy"}, {"datetime", "dd-mm-yyyy hh:mm"}, {"time", "hh:mm"}, {"text", "@"},
    };
    // Lowercasing serves the lookup only. "Euro0" finds its preset, but a code that is no preset
    // is returned exactly as given, so its capitals survive.
    std::string lowered(numberFormat);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const auto preset = presets.find(lowered);
    return preset == presets.end() ? std::string(numberFormat) : preset->second;
}

// Finds or creates the id for a format code. Built-in codes need no entry in the styles part;
// others reuse an entry with exactly the same code before a new one is added, so asking twice
// gives the same id.
std::int64_t numberFormatId(std::string_view code, pugi::xml_node stylesRoot)
{
    static const std::map<std::string, std::int64_t, std::less<>> builtIn{
        {"General", 0}, {"0", 1}, {"0.00", 2}, {"#,##0", 3}, {"#,##0.00", 4}, {"0%", 9}, {"0.00%", 10}, {"@", 49},
    };
    if (const auto found = builtIn.find(code); found != builtIn.end()) return found->second;
    pugi::xml_node numFmts = firstChild(stylesRoot, "numFmts", spreadsheet);
    // numFmts has to be the first child of the style sheet, so a new one goes in front of whatever
    // is there.
    if (!numFmts) numFmts = appendSpreadsheetChild(stylesRoot, "numFmts", stylesRoot.first_child());
    // Custom ids start at 164, as lower ones are reserved for built-in formats. With 164 and 170
    // present the new id is 171; gaps are not filled.
    std::int64_t largest = 163;
    for (const pugi::xml_node format : children(numFmts, "numFmt", spreadsheet)) {
        if (std::string_view(format.attribute("formatCode").value()) == code) return integerValue(format.attribute("numFmtId").value()).value_or(0);
        if (const auto id = integerValue(format.attribute("numFmtId").value())) largest = std::max(largest, *id);
    }
    pugi::xml_node format = appendSpreadsheetChild(numFmts, "numFmt");
    format.append_attribute("numFmtId") = std::to_string(largest + 1).c_str();
    format.append_attribute("formatCode") = std::string(code).c_str();
    setCount(numFmts);
    return largest + 1;
}

// Returns one line per format request, plus those the layouts produce. Requests run in order, and
// a later one sees the styles set by an earlier one, so overlapping ranges accumulate. An error
// returns before setPart and save at the end are reached.
std::expected<std::vector<std::string>, ToolsOfficeError> applyFormatting(WorkbookPackage& workbook, const std::vector<FormatInput>& formats,
                                                                          const std::vector<SheetLayoutInput>& layouts)
{
    std::vector<std::string> lines;
    // Nothing requested means the workbook is neither parsed nor saved.
    if (formats.empty() && layouts.empty()) return lines;
    const auto missingCellXfs = std::unexpected(ToolsOfficeError{"De werkmap mist cellXfs in styles.xml."});
    const auto bytes = workbook.package().entries().find("xl/styles.xml");
    if (bytes == workbook.package().entries().end()) return missingCellXfs;
    auto parsed = parseXMLRootElement(bytes->second);
    if (!parsed) return parsed.error().message == "Ongeldige XML." ? missingCellXfs : std::unexpected(parsed.error());
    pugi::xml_node root = parsed->element();
    pugi::xml_node cellXfs = firstChild(root, "cellXfs", spreadsheet);
    if (!cellXfs) return missingCellXfs;
    pugi::xml_node fonts = firstChild(root, "fonts", spreadsheet);
    if (!fonts) return std::unexpected(ToolsOfficeError{"De werkmap mist fonts in styles.xml."});
    // Maps a starting style plus the requested changes to the index of the finished style, so a
    // thousand like cells share one cellXfs entry instead of adding a thousand.
    std::map<std::string, std::string> cache;

    for (const FormatInput& format : formats) {
        const SheetPart sheet = TRY(workbook.sheet(format.sheet));
        pugi::xml_document* document = TRY(workbook.document(sheet.part));
        // Highest row number present in the sheet; it bounds whole-column ranges such as "B:D".
        std::int64_t lastRow = 0;
        if (const pugi::xml_node sheetRoot = document->document_element())
            for (const pugi::xml_node row : descendants(sheetRoot, "row", spreadsheet))
                if (const auto r = integerValue(row.attribute("r").value())) lastRow = std::max(lastRow, *r);
        const FormatRange range = TRY(parseFormatRange(format.range, std::max<std::int64_t>(lastRow, 1)));
        const std::optional<std::string> code = format.numberFormat ? std::optional(resolveNumberFormat(*format.numberFormat)) : std::nullopt;
        std::optional<std::string> fontColor;
        std::optional<std::string> fill;
        if (format.fontColor) fontColor = TRY(parseFormatColor(*format.fontColor));
        if (format.fill) fill = TRY(parseFormatColor(*format.fill));
        // Keeps three states apart in the cache key: "-" leaves a property alone, while "false"
        // actively switches it off.
        auto flag = [](const std::optional<bool>& b) { return b ? (*b ? std::string("true") : std::string("false")) : std::string("-"); };
        auto textOf = [](const std::optional<std::string>& t) { return t ? *t : std::string("-"); };
        for (std::int64_t r = range.firstRow; r <= range.lastRow; ++r) {
            for (std::int64_t c = range.firstColumn; c <= range.lastColumn; ++c) {
                pugi::xml_node cell = TRY(findOrCreateCell(*document, columnLetters(c) + std::to_string(r), false));
                const std::int64_t current = integerValue(cell.attribute("s").value()).value_or(0);
                // Every property that influences the result must appear here, or cells would
                // receive a style made for another request. Bold with two decimals on style 0
                // gives "0|0.00|true|-|-|-|-|-".
                const std::string key = std::to_string(current) + "|" + textOf(code) + "|" + flag(format.bold) + "|" + flag(format.italic) + "|" +
                                        textOf(fontColor) + "|" + textOf(fill) + "|" + textOf(format.align) + "|" + flag(format.wrap);
                if (const auto cached = cache.find(key); cached != cache.end()) {
                    setAttributeValue(cell, "s", cached->second);
                    continue;
                }
                // Read again on each cache miss, because cellXfs grows as styles are added and a
                // cell may already point at a new one.
                const auto templates = childElements(cellXfs);
                if (templates.empty()) continue;
                // A style index outside the list falls back to the first entry.
                const pugi::xml_node base = current >= 0 && static_cast<std::size_t>(current) < templates.size() ? templates[static_cast<std::size_t>(current)] : templates.front();
                // The copy is edited in a separate document, so the base entry, which other cells
                // may use, stays as it is.
                pugi::xml_document scratch;
                pugi::xml_node xf = scratch.append_copy(base);
                if (code) {
                    setAttributeValue(xf, "numFmtId", std::to_string(numberFormatId(*code, root)));
                    setAttributeValue(xf, "applyNumberFormat", "1");
                }
                if (format.bold || format.italic || fontColor) {
                    const auto fontList = childElements(fonts);
                    if (fontList.empty()) continue;
                    const std::int64_t fontIndex = integerValue(xf.attribute("fontId").value()).value_or(0);
                    const pugi::xml_node baseFont = fontIndex >= 0 && static_cast<std::size_t>(fontIndex) < fontList.size() ? fontList[static_cast<std::size_t>(fontIndex)] : fontList.front();
                    // The font is copied for the same reason: changing it in place would restyle
                    // every cell that shares it.
                    pugi::xml_node font = fonts.append_copy(baseFont);
                    // Each element is inserted at the front, so italic goes first to end up behind
                    // bold, giving b before i. An unset flag keeps what the base font had.
                    for (const auto& [flagValue, name] : {std::pair{format.italic, "i"}, std::pair{format.bold, "b"}}) {
                        if (!flagValue) continue;
                        // The old element goes even when the flag is true, which prevents
                        // duplicates.
                        for (const pugi::xml_node child : childElements(font))
                            if (elementLocalName(child) == name) font.remove_child(child);
                        if (*flagValue) appendSpreadsheetChild(font, name, font.first_child());
                    }
                    if (fontColor) {
                        for (const pugi::xml_node child : childElements(font))
                            if (elementLocalName(child) == "color") font.remove_child(child);
                        static const std::set<std::string_view> leading{"b", "i", "strike", "condense", "extend", "outline", "shadow", "u", "vertAlign"};
                        // Becomes the first child that is not in the leading set: in a font with
                        // b, sz and name, color lands in front of sz.
                        pugi::xml_node before;
                        for (const pugi::xml_node child : childElements(font)) {
                            if (!leading.contains(elementLocalName(child))) {
                                before = child;
                                break;
                            }
                        }
                        appendSpreadsheetChild(font, "color", before).append_attribute("rgb") = fontColor->c_str();
                    }
                    setCount(fonts);
                    // Indexes count from zero and the copy was appended last, so its id is the new
                    // size minus one.
                    setAttributeValue(xf, "fontId", std::to_string(childElements(fonts).size() - 1));
                    setAttributeValue(xf, "applyFont", "1");
                }
                if (fill) {
                    pugi::xml_node fills = firstChild(root, "fills", spreadsheet);
                    if (!fills) return std::unexpected(ToolsOfficeError{"De werkmap mist fills in styles.xml."});
                    // parseFormatColor has already limited the colour to hex digits, so it can be
                    // placed in the markup without escaping. In a solid pattern, fgColor is the
                    // visible cell colour.
                    auto element = parseXMLRootElement("<fill xmlns=\"" + spreadsheet + "\"><patternFill patternType=\"solid\"><fgColor rgb=\"" + *fill +
                                                       "\"/><bgColor indexed=\"64\"/></patternFill></fill>");
                    pugi::xml_node added = fills.append_copy(element->element());
                    // The namespace is the fills' own; a prefixed styles part keeps its prefix.
                    added.remove_attribute("xmlns");
                    const std::string_view fillsName = fills.name();
                    // With a parent named "x:fills" the prefix is "x:", and patternFill becomes
                    // "x:patternFill"; without it the new elements would fall outside the
                    // spreadsheet namespace.
                    if (const auto colon = fillsName.find(':'); colon != std::string_view::npos) {
                        const std::string prefix(fillsName.substr(0, colon + 1));
                        for (pugi::xml_node node : allDescendantElements(added)) node.set_name((prefix + node.name()).c_str());
                        added.set_name((prefix + "fill").c_str());
                    }
                    setCount(fills);
                    setAttributeValue(xf, "fillId", std::to_string(childElements(fills).size() - 1));
                    setAttributeValue(xf, "applyFill", "1");
                }
                if (format.align || format.wrap) {
                    pugi::xml_node alignment;
                    for (const pugi::xml_node child : childElements(xf)) {
                        if (elementLocalName(child) == "alignment") {
                            alignment = child;
                            break;
                        }
                    }
                    // An existing alignment is reused, so settings not requested here, such as
                    // vertical, are kept. A new one goes first because alignment precedes
                    // protection in an xf.
                    if (!alignment) alignment = appendSpreadsheetChild(xf, "alignment", xf.first_child());
                    if (format.align) setAttributeValue(alignment, "horizontal", *format.align);
                    if (format.wrap) setAttributeValue(alignment, "wrapText", *format.wrap ? "1" : "0");
                    setAttributeValue(xf, "applyAlignment", "1");
                }
                // Appended only once all properties are set, since this stores a copy and later
                // edits to xf would not reach it.
                cellXfs.append_copy(xf);
                setCount(cellXfs);
                const std::string index = std::to_string(childElements(cellXfs).size() - 1);
                cache[key] = index;
                setAttributeValue(cell, "s", index);
            }
        }
        workbook.markChanged(sheet.part);
        lines.push_back(sheet.name + "!" + format.range);
    }
    // Layouts run after all cell formatting; one that yields no line adds nothing to the result.
    for (const SheetLayoutInput& layout : layouts)
        if (auto line = TRY(applySheetLayout(workbook, layout))) lines.push_back(std::move(*line));
    // All style changes so far live only in the parsed tree, so it must be written back before
    // save; otherwise cells would refer to indexes that the stored part lacks.
    workbook.setPart("xl/styles.xml", serializedPart(*parsed->document));
    workbook.save();
    return lines;
}

} // namespace ToolsOffice
