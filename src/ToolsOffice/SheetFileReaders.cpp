// Reading one sheet of a CSV, TSV, XLSX or ODS file.

#include "ToolsOffice/SheetFileReaders.h"

#include "ToolsOffice/CellValueText.h"

#include "DesktopCore/Expected.h"
#include "ToolsOffice/CellReference.h"
#include "ToolsOffice/FormulaEvaluator.h"
#include "ToolsOffice/OfficeAttributes.h"
#include "ToolsOffice/OfficeXML.h"
#include "ToolsOffice/WorkbookPackage.h"
#include "ToolsOffice/WorksheetScanner.h"

#include <re2/re2.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

namespace ToolsOffice {

// Turns CSV, TSV, XLSX and ODS bytes into cells keyed by zero-based row and column, and feeds them
// to QueryTable. Delimited text is decoded and split in one pass, with the delimiter guessed from
// the first line unless the file is tab-separated. Workbooks go through a fast scan of the sheet's
// XML first and fall back to the parsed document and the formula engine when that scan stops.
// OpenDocument sheets are walked row by row while their repeat counts are expanded. Empty places
// are left out of the results instead of being stored as blanks.
char detectDelimiter(std::string_view line)
{
    std::array<std::size_t, 4> counts{};
    constexpr std::array<char, 4> candidates{',', ';', '\t', '|'};
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (c == candidates[i]) ++counts[i];
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < candidates.size(); ++i)
        if (counts[i] > counts[best]) best = i; // strictly more: the comma wins ties
    return counts[best] == 0 ? ',' : candidates[best];
}

SheetReading readDelimitedSheet(std::string_view bytes, bool tabSeparated)
{
    // Each maximal ill-formed subsequence of UTF-8 becomes one U+FFFD, as the Unicode standard
    // recommends; one leading byte-order mark is dropped.
    std::string text;
    text.reserve(bytes.size() + 1);
    const auto* units = reinterpret_cast<const uint8_t*>(bytes.data());
    for (std::size_t at = 0; at < bytes.size();) {
        // A code point takes at most four bytes, so a window of four decides each step.
        const auto window = static_cast<int32_t>(std::min<std::size_t>(bytes.size() - at, 4));
        int32_t next = 0;
        UChar32 c = 0;
        U8_NEXT(units + at, next, window, c);
        if (c < 0) text += "\xEF\xBF\xBD";
        else text.append(bytes.substr(at, static_cast<std::size_t>(next)));
        at += static_cast<std::size_t>(next);
    }
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    // Only the text before the first line break is examined. Without a line break find_first_of
    // gives npos and substr takes everything.
    const char delimiter = tabSeparated ? '\t' : detectDelimiter(std::string_view(text).substr(0, text.find_first_of("\r\n")));
    // Closes a last record that has no line break of its own. When the file already ends with one,
    // this adds an empty record, which stores nothing.
    text += '\n';

    SheetReading reading{"Sheet1", {"Sheet1"}, {}};
    bool inQuotes = false;
    bool wasQuoted = false;
    std::string field;
    std::int64_t record = 0;
    std::int64_t column = 0;
    auto endField = [&] {
        // An empty field stores no cell but still moves the column on: "a,,b" fills columns 0 and
        // 2. A quoted empty field is stored, as an empty text.
        if (!field.empty() || wasQuoted) reading.cells[record][column] = CellValue::text(field);
        field.clear();
        wasQuoted = false;
        ++column;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Going byte by byte is sound because every special character is ASCII and the bytes of
        // longer UTF-8 sequences are all 0x80 or higher.
        const char c = text[i];
        if (inQuotes) {
            if (c == '"') {
                // Two quotes inside a quoted field stand for one: "a""b" in the file becomes a"b.
                // Skipping the second keeps it from closing the field.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                // Delimiters and line breaks within quotes are content, so one record can span
                // several lines.
                field += c;
            }
            continue;
        }
        // A quote opens a quoted field only at its start, so the one in 5" pijp stays an ordinary
        // character.
        if (c == '"' && field.empty()) {
            inQuotes = true;
            wasQuoted = true;
        } else if (c == delimiter) {
            endField();
        } else if (c == '\n' || c == '\r') {
            // A carriage return and line feed together end one record; without the skip each line
            // would be followed by an empty one.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            endField();
            // Also moves on for an empty line, so later rows keep their distance from the top.
            ++record;
            column = 0;
        } else {
            field += c;
        }
    }
    // A quoted field still open at the end is never stored.
    return reading;
}

namespace {


// from_chars does not take a leading plus sign, hence its removal. The whole text has to be a
// number: "14a", " 5", an empty text and a value beyond 64 bits all give none.
std::optional<std::int64_t> integerText(std::string_view text)
{
    if (text.starts_with('+')) text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool blank(std::string_view text) { return isBlankText(text); }

// Gives the index of the requested sheet, ignoring case and surrounding white space, or the first
// sheet when none is requested. Of names that become equal this way the first wins. The error for
// an unknown name lists the existing ones so the caller can choose again.
std::expected<std::size_t, ToolsOfficeError> chooseSheet(const std::vector<std::string>& names, const std::optional<std::string>& requested)
{
    if (!requested) {
        if (names.empty()) return std::unexpected(ToolsOfficeError{"Werkmap bevat geen werkbladen."});
        return 0;
    }
    // The workbook's names are trimmed as the request is: a sheet named with a leading space would
    // otherwise be out of reach of every request.
    const std::string wanted = lowercased(trimmedWhitespace(*requested, true));
    for (std::size_t i = 0; i < names.size(); ++i)
        if (lowercased(trimmedWhitespace(names[i], true)) == wanted) return i;
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    return std::unexpected(ToolsOfficeError{"Werkblad \"" + *requested + "\" bestaat niet (er zijn: " + list + ")."});
}

std::expected<ZipPackage, ToolsOfficeError> openPackage(std::string_view bytes)
{
    auto package = ZipPackage::init(bytes, 5'000, 104'857'600);
    if (!package) return std::unexpected(ToolsOfficeError{package.error().message});
    return std::move(*package);
}

} // namespace

bool isDateNumberFormat(std::int64_t id, const std::map<std::int64_t, std::string>& customFormats)
{
    // Built-in formats are known by number because a file normally carries no format code for
    // them; the codes are consulted for other ids only.
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58)) return true;
    const auto custom = customFormats.find(id);
    if (custom == customFormats.end()) return false;
    // Quoted texts, bracketed sections and escaped characters say nothing about dates.
    static const RE2 literal(R"re("[^"]*"|\[[^\]]*\]|\\.)re");
    std::string code = custom->second;
    // Without this step the "d" of "[Red]0.00" would make a date of a plain number. After it only
    // "0.00" is left, while "yyyy-mm-dd" keeps its letters and counts as a date.
    RE2::GlobalReplace(&code, literal, "");
    for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return code.find_first_of("dmy") != std::string::npos;
}

// Gives the style positions that show a number as a date. When the styles part is absent or cannot
// be parsed the set is empty, and such cells stay plain numbers.
std::set<std::int64_t> dateStyleIndices(const std::map<std::string, std::string, std::less<>>& parts)
{
    std::set<std::int64_t> indices;
    const auto styles = parts.find("xl/styles.xml");
    if (styles == parts.end()) return indices;
    auto root = parseXMLRootElement(styles->second);
    if (!root) return indices;
    const std::string spreadsheet(spreadsheetNamespace);
    std::map<std::int64_t, std::string> custom;
    for (const pugi::xml_node format : children(firstChild(root->element(), "numFmts", spreadsheet), "numFmt", spreadsheet))
        if (const auto id = integerText(format.attribute("numFmtId").value())) custom[*id] = format.attribute("formatCode").value();
    std::int64_t index = 0;
    for (const pugi::xml_node xf : children(firstChild(root->element(), "cellXfs", spreadsheet), "xf", spreadsheet)) {
        // A missing or unreadable format id is taken as 0, which lies outside the built-in date
        // ranges.
        if (isDateNumberFormat(integerText(xf.attribute("numFmtId").value()).value_or(0), custom)) indices.insert(index);
        // A cell's style attribute is a position in this list, so the index moves on for every xf,
        // date or not.
        ++index;
    }
    return indices;
}

namespace {

// One sheet's stored cells, in the order the part holds them.
struct WorkbookCells {
    std::string sheetName;
    std::vector<std::string> sheetNames;
    // May hold the same place twice when the part does. Both users settle that in favour of the
    // later cell.
    std::vector<SheetCell> cells;
};

std::expected<WorkbookCells, ToolsOfficeError> readWorkbookCells(std::string_view bytes, const std::optional<std::string>& sheet)
{
    WorkbookPackage workbook = TRY(WorkbookPackage::open(TRY(openPackage(bytes))));
    std::vector<std::string> names;
    for (const SheetPart& part : workbook.parts()) names.push_back(part.name);
    const std::size_t chosen = TRY(chooseSheet(names, sheet));
    WorkbookCells reading{names[chosen], names, {}};
    const auto strings = workbook.sharedStrings();
    const auto dates = dateStyleIndices(workbook.package().entries());
    // Shared by both reading paths so they store alike: cells with an unreadable reference, no
    // value or only blank text are dropped.
    auto keep = [&](std::string_view reference, CellValue value, std::string_view style) {
        const auto at = parseCellReference(reference);
        if (!at || value.isNull() || (value.isText() && blank(value.asText()))) return;
        if (value.isNumber()) {
            const auto index = integerText(style);
            // A number with a date style becomes text here, so further on the cell is no longer
            // numeric. Without a readable style index it stays a number.
            if (index && dates.contains(*index)) value = CellValue::text(serialDateText(value.asNumber()));
        }
        // References count from one and stored positions from zero: "B3" becomes row 2, column 1.
        reading.cells.push_back({at->row - 1, at->column - 1, std::move(value)});
    };

    // Sheet writers' XML is read in one pass; formulas without a stored result, and XML the pass
    // does not take, go through the document and the formula engine.
    const std::string& part = workbook.parts()[chosen].part;
    if (const auto text = workbook.package().entries().find(part); text != workbook.package().entries().end()) {
        WorksheetScanner scanner(text->second, strings);
        // A rough estimate of one cell per forty bytes of XML, meant to spare reallocations; a
        // wrong guess costs only memory or time.
        reading.cells.reserve(text->second.size() / 40);
        const bool scanned = scanner.scan([&](ScannedCell& cell) {
            // Returning false stops the scan. The scanner sees one cell at a time and cannot
            // calculate, so a single formula without a stored result sends the whole sheet to the
            // slower path.
            if (cell.content.formula && !cell.hasValue && cell.type != "inlineStr") return false;
            keep(cell.reference, std::move(cell.content.value), cell.style);
            return true;
        });
        if (scanned) return reading;
        // The slower path starts again at the first cell, so what the scan had already kept must
        // go or it would be in the list twice.
        reading.cells.clear();
    }

    pugi::xml_document* document = TRY(workbook.document(part));
    const pugi::xml_node root = document->document_element();
    if (!root) return reading;
    const std::string spreadsheet(spreadsheetNamespace);
    std::optional<std::unordered_map<std::string, CellValue>> computed;
    for (const pugi::xml_node cell : descendants(root, "c", spreadsheet)) {
        if (!parseCellReference(cell.attribute("r").value())) continue;
        FormulaCell content = readCellValue(cell, strings);
        const std::string_view type = cell.attribute("t").value();
        if (content.formula && !firstChild(cell, "v", spreadsheet) && type != "inlineStr") {
            // Evaluated at most once, at the first cell that needs it, and for the whole workbook,
            // since a formula can refer to other sheets.
            if (!computed) computed = FormulaEvaluator::evaluateAll(TRY(workbook.readSheets()));
            std::string key = names[chosen] + "!";
            // The results are looked up by sheet name, exclamation mark and upper-case reference,
            // so "b3" on Blad1 is sought as "Blad1!B3".
            for (const char c : std::string_view(cell.attribute("r").value())) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            const auto result = computed->find(key);
            // A formula the engine gives no result for is left out, like an empty cell.
            if (result == computed->end()) continue;
            content.value = result->second;
        }
        keep(cell.attribute("r").value(), std::move(content.value), cell.attribute("s").value());
    }
    return reading;
}

} // namespace

std::expected<SheetReading, ToolsOfficeError> readWorkbookSheet(std::string_view bytes, const std::optional<std::string>& sheet)
{
    WorkbookCells cells = TRY(readWorkbookCells(bytes, sheet));
    SheetReading reading{std::move(cells.sheetName), std::move(cells.sheetNames), {}};
    // Cells arrive in file order, so a place written twice ends with the later value, the same
    // rule QueryTable::load applies.
    for (SheetCell& cell : cells.cells) reading.cells[cell.row][cell.column] = std::move(cell.value);
    return reading;
}

std::expected<SheetReading, ToolsOfficeError> readOpenDocumentSheet(std::string_view bytes, const std::optional<std::string>& sheet)
{
    const ZipPackage package = TRY(openPackage(bytes));
    const auto content = package.entries().find("content.xml");
    if (content == package.entries().end()) return std::unexpected(ToolsOfficeError{"Ongeldig OpenDocument-rekenblad."});
    auto root = parseXMLRootElement(content->second);
    if (!root) {
        // Only the general parse error is reworded for this file type; other errors keep their own
        // message.
        if (root.error().message == "Ongeldige XML.") return std::unexpected(ToolsOfficeError{"Ongeldig OpenDocument-rekenblad."});
        return std::unexpected(root.error());
    }
    constexpr std::string_view table = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
    constexpr std::string_view textNamespace = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
    constexpr std::string_view officeNamespace = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
    // By local name in the table or office namespace, whatever prefix the file binds to it.
    auto attributeOf = [&](pugi::xml_node element, std::string_view qualified) {
        // The part after the colon is the local name, and the part before it selects the
        // namespace: "table:name" looks for "name" in the table namespace, and other prefixes are
        // looked up in the office one.
        const std::string_view local = qualified.substr(qualified.find(':') + 1);
        const std::string_view uri = qualified.starts_with("table:") ? table : officeNamespace;
        return attributeValue(element, local, uri, qualified).value_or("");
    };
    const auto sheets = descendants(root->element(), "table", table);
    std::vector<std::string> names;
    for (const pugi::xml_node s : sheets) names.push_back(attributeOf(s, "table:name"));
    const std::size_t chosen = TRY(chooseSheet(names, sheet));
    SheetReading reading{names[chosen], names, {}};
    auto repeat = [&](pugi::xml_node element, std::string_view name, std::int64_t cap) {
        // A missing or unreadable count means the element stands once. The cap bounds the work for
        // the long runs of empty rows or columns that sheets often end with.
        const auto count = integerText(attributeOf(element, name));
        // A count below zero would move the index back over what was read; it repeats nothing, as 0 does.
        return count ? std::clamp(*count, std::int64_t{0}, cap) : 1;
    };
    std::int64_t rowIndex = 0;
    for (const pugi::xml_node row : descendants(sheets[chosen], "table-row", table)) {
        const std::int64_t rows = repeat(row, "table:number-rows-repeated", 100000);
        // The row is built once and then copied for each repetition.
        std::map<std::int64_t, CellValue> cells;
        std::int64_t column = 0;
        for (const pugi::xml_node cell : childElements(row)) {
            const std::string_view local = elementLocalName(cell);
            // Cells covered by a merged one still take up a column, so skipping them would shift
            // everything to their right.
            if (local != "table-cell" && local != "covered-table-cell") continue;
            const std::int64_t columns = repeat(cell, "table:number-columns-repeated", 500);
            std::optional<CellValue> value;
            const std::string type = attributeOf(cell, "office:value-type");
            if (type == "float" || type == "percentage" || type == "currency") {
                const std::string number = attributeOf(cell, "office:value");
                double parsed = 0;
                // A number that is empty, starts with white space or does not parse leaves value
                // unset, and the cell is stored as empty.
                if (!number.empty() && !std::isspace(static_cast<unsigned char>(number.front())) && readPosixNumber(number, parsed)) value = CellValue::number(parsed);
            } else if (type == "date") {
                // The first ten characters are the date, so "2024-03-05T10:00:00" becomes
                // "2024-03-05".
                value = CellValue::text(attributeOf(cell, "office:date-value").substr(0, 10));
            } else if (type == "boolean") {
                value = CellValue::boolean(attributeOf(cell, "office:boolean-value") == "true");
            } else if (!type.empty()) {
                std::string text;
                bool firstParagraph = true;
                for (const pugi::xml_node paragraph : descendants(cell, "p", textNamespace)) {
                    // Paragraphs are joined with a line break between them and none at the ends.
                    if (!firstParagraph) text += '\n';
                    firstParagraph = false;
                    for (pugi::xml_node node = paragraph.first_child(); node && node != paragraph; ) {
                        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) text += node.value();
                        // Depth-first through the paragraph's spans, staying inside it.
                        if (node.first_child()) {
                            node = node.first_child();
                            continue;
                        }
                        while (node != paragraph && !node.next_sibling()) node = node.parent();
                        if (node != paragraph) node = node.next_sibling();
                    }
                }
                value = CellValue::text(text);
            }
            if (value && value->isText() && blank(value->asText())) value.reset();
            if (value)
                for (std::int64_t k = 0; k < columns; ++k) cells[column + k] = *value;
            column += columns;
        }
        // An empty row stores nothing, however often it repeats, but the index below still moves
        // past it.
        if (!cells.empty())
            for (std::int64_t k = 0; k < rows; ++k) reading.cells[rowIndex + k] = cells;
        rowIndex += rows;
    }
    return reading;
}

// Chooses the reader by extension, which is compared as given, dot and lower case included. The
// sheet argument has no effect for CSV and TSV, which have one sheet. Any extension not named here
// is tried as an XLSX workbook.
std::expected<QueryTable, ToolsOfficeError> QueryTable::load(std::string_view bytes, std::string_view extension, const std::optional<std::string>& sheet)
{
    if (extension == ".csv") return buildQueryTable(readDelimitedSheet(bytes, false));
    if (extension == ".tsv") return buildQueryTable(readDelimitedSheet(bytes, true));
    if (extension == ".ods") return buildQueryTable(TRY(readOpenDocumentSheet(bytes, sheet)));
    if (extension == ".xls")
        return std::unexpected(ToolsOfficeError{"Een oud .xls-bestand kan de app niet zelf lezen; sla het in Excel of Numbers op als .xlsx en vraag het opnieuw."});
    {
        WorkbookCells read = TRY(readWorkbookCells(bytes, sheet));
        // Row by row, left to right; where a place is written twice the later element wins. Sheet
        // writers store cells in that order already.
        const auto before = [](const SheetCell& a, const SheetCell& b) { return a.row != b.row ? a.row < b.row : a.column < b.column; };
        // The sort has to be stable: cells of the same place must stay in file order, or the step
        // below could not tell which was written later.
        if (!std::is_sorted(read.cells.begin(), read.cells.end(), before)) std::stable_sort(read.cells.begin(), read.cells.end(), before);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < read.cells.size(); ++i) {
            // Stepping back makes the later cell overwrite the earlier one. With A1=1, A1=2 and
            // B1=3 the second cell lands on position 0 again and the result is A1=2, B1=3. This
            // works only because the sort has put equal places side by side.
            if (kept > 0 && read.cells[kept - 1].row == read.cells[i].row && read.cells[kept - 1].column == read.cells[i].column) --kept;
            // Skipped while nothing has been dropped yet, since a cell would then be moved onto
            // itself.
            if (kept != i) read.cells[kept] = std::move(read.cells[i]);
            ++kept;
        }
        // Cuts off the tail, whose cells have been dropped or moved forward.
        read.cells.resize(kept);
        return buildQueryTable(std::move(read.sheetName), std::move(read.sheetNames), std::move(read.cells));
    }
}

} // namespace ToolsOffice
