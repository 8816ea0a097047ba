// Writing a complete XLSX file from sheets of values and formulas.

#include "ToolsOffice/WorkbookWriter.h"

#include "DesktopCore/Expected.h"
#include "DesktopCore/TextMeasures.h"
#include "ToolsOffice/CellReference.h"
#include "ToolsOffice/DocxWriter.h"
#include "ToolsOffice/WorkbookPackage.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <set>

namespace ToolsOffice {

namespace {

// Each declaration begins with a space so it can be appended straight after an element name. The
// worksheet and workbook roots share this text, and the workbook root needs the "r" prefix because
// its sheet elements carry "r:id" attributes.
constexpr std::string_view mainNamespaces =
    " xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
// A stem that the content type entries complete with a suffix such as ".worksheet+xml" or
// ".styles+xml".
constexpr std::string_view spreadsheetType = "application/vnd.openxmlformats-officedocument.spreadsheetml";
// Used both as the namespace stem of relationship types and, completed with "/worksheet" or
// "/styles", as the type of one relationship.
constexpr std::string_view relationshipType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// ^[^\\/?*\[\]:]{1,31}$ over code points.
bool validSheetName(std::string_view name)
{
    // The length limit counts code points, not bytes: "é" takes two bytes in UTF-8 but counts as
    // one, so a name of 31 accented letters still passes.
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    const int32_t length = unicode.countChar32();
    if (length < 1 || length > 31) return false;
    // A byte search is enough here, because the forbidden characters are ASCII and no byte of a
    // multi-byte UTF-8 sequence falls in that range.
    return name.find_first_of("\\/?*[]:") == std::string_view::npos;
}

std::string lowered(std::string_view text) { return lowercased(text); }

// Decides whether a cell gets an element at all. Formulas do, nulls do not, and neither do NaN and
// the infinities, which have no numeric form in a sheet. A skipped cell also loses its style, so a
// null in the first row shows without the header fill.
bool writesCell(const InputCell& cell)
{
    if (cell.isFormula()) return true;
    const CellValue& value = std::get<CellValue>(cell.content);
    if (value.isNull()) return false;
    return !value.isNumber() || std::isfinite(value.asNumber());
}

// Gives the width in characters of a zero-based column: the longest text plus 2 for padding, held
// between 8 and 60. A longest text of 12 graphemes gives 14, one of 5 gives 8, and one of 90 gives
// 60.
std::int64_t columnWidth(const std::vector<std::vector<InputCell>>& rows, std::size_t column)
{
    std::size_t longest = 0;
    for (const auto& row : rows) {
        // Rows that end before this column count as empty text, which can never lift the width
        // above the minimum.
        std::size_t length = 2;
        if (column < row.size()) {
            const InputCell& cell = row[column];
            // A formula has no result yet at this point, so it counts as a fixed 10 instead of
            // being measured by its own text.
            length = cell.isFormula() ? 10 : 2 + DesktopCore::graphemeCount(textForm(std::get<CellValue>(cell.content)));
        }
        longest = std::max(longest, length);
    }
    if (longest <= 8) return 8;
    if (longest >= 60) return 60;
    return static_cast<std::int64_t>(longest);
}

// Builds the style part that worksheetXML relies on by position: cell format 0 is the plain
// default, and format 1 is the header, with font 1 (bold white) and fill 2 (solid). Reordering
// these lists changes what s="1" means in the sheets, and the count attributes must follow any
// addition. The first two fills are the ones spreadsheet applications reserve, so the header fill
// has to come third. The colour goes in as it is after the opaque "FF", so it must be six
// hexadecimal digits.
std::string stylesXML(std::string_view headerColour)
{
    return std::string(xmlDeclaration) + "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
           "<fonts count=\"2\"><font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/><scheme val=\"minor\"/></font>"
           "<font><b/><sz val=\"11\"/><color rgb=\"FFFFFFFF\"/><name val=\"Calibri\"/></font></fonts>"
           "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>"
           "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF" + std::string(headerColour) + "\"/><bgColor indexed=\"64\"/></patternFill></fill></fills>"
           "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
           "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
           "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" applyFill=\"1\"/></cellXfs>"
           "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";
}

} // namespace

std::string normalizeFormulaSeparators(std::string_view formula)
{
    std::string result(formula);
    bool quoted = false;
    for (char& c : result) {
        // A doubled quote inside a text toggles the flag twice and leaves it as it was, so escaped
        // quotes need no case of their own. IF(A1;"x;y";2) becomes IF(A1,"x;y",2).
        if (c == '"') quoted = !quoted;
        else if (c == ';' && !quoted) c = ',';
    }
    return result;
}

// Copies the formula character by character and inserts the prefix just before a matching name, so
// the name keeps its own upper and lower case. concat(A1,B1) becomes _xlfn.concat(A1,B1), while
// CONCATENATE(A1,B1) stays as it is because an "E" follows the six letters instead of a bracket.
std::string prefixFutureFunctions(std::string_view formula)
{
    auto isName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; };
    std::string result;
    bool quoted = false;
    for (std::size_t i = 0; i < formula.size(); ++i) {
        const char c = formula[i];
        if (c == '"') quoted = !quoted;
        // A match may start only where no name character precedes it. This also keeps a formula
        // that already has the prefix from getting a second one, since the "." before CONCAT
        // counts as a name character. The length test ensures that six characters are there to
        // compare.
        if (!quoted && (i == 0 || !isName(formula[i - 1])) && formula.size() - i >= 6) {
            std::string word(formula.substr(i, 6));
            for (char& w : word) w = static_cast<char>(std::toupper(static_cast<unsigned char>(w)));
            // Blanks between the name and its bracket are skipped for the test only; the main loop
            // still copies them.
            std::size_t after = i + 6;
            while (after < formula.size() && (formula[after] == ' ' || formula[after] == '\t')) ++after;
            if (word == "CONCAT" && after < formula.size() && formula[after] == '(' && (i + 6 == formula.size() || !isName(formula[i + 6])))
                result += "_xlfn.";
        }
        result += c;
    }
    return result;
}

// Writes the sheet's elements in the order the format prescribes: dimension, views, format
// defaults, columns, data, margins. Applications can refuse a sheet whose elements are out of
// order, so a new one must go in at its proper place.
std::string worksheetXML(const std::vector<std::vector<InputCell>>& rows)
{
    // The widest row sets the column count, since rows may differ in length.
    std::size_t columns = 0;
    for (const auto& row : rows) columns = std::max(columns, row.size());
    std::string xml = std::string(xmlDeclaration) + "<worksheet" + std::string(mainNamespaces) + ">";
    // Three columns and five rows give "A1:C5". Without any cell the reference falls back to "A1",
    // as there is no last column to name.
    xml += rows.empty() || columns == 0 ? "<dimension ref=\"A1\"/>"
                                        : "<dimension ref=\"A1:" + columnLetters(static_cast<std::int64_t>(columns)) + std::to_string(rows.size()) + "\"/>";
    // The split freezes row 1 and starts the scrolling part at A2. A sheet without rows has no
    // header to freeze.
    xml += rows.empty() ? "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
                        : "<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/></sheetView></sheetViews>";
    xml += "<sheetFormatPr defaultRowHeight=\"15\"/>";
    // The cols element must hold at least one col, so it is left out when there are no columns.
    if (columns >= 1) {
        xml += "<cols>";
        for (std::size_t k = 1; k <= columns; ++k)
            xml += "<col min=\"" + std::to_string(k) + "\" max=\"" + std::to_string(k) + "\" width=\"" + std::to_string(columnWidth(rows, k - 1)) + "\" customWidth=\"1\"/>";
        xml += "</cols>";
    }
    if (rows.empty()) xml += "<sheetData/>";
    else xml += "<sheetData>";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string cells;
        for (std::size_t k = 0; k < rows[i].size(); ++k) {
            const InputCell& cell = rows[i][k];
            if (!writesCell(cell)) continue;
            // Indexes count from zero but references from one: i = 0 and k = 1 give "B1". Only the
            // first row gets the header style.
            std::string c = "<c r=\"" + columnLetters(static_cast<std::int64_t>(k + 1)) + std::to_string(i + 1) + "\"" + (i == 0 ? " s=\"1\"" : "");
            if (cell.isFormula()) {
                // Separators are normalised first, then functions are prefixed, and escaping comes
                // last so that the earlier steps see real quotes and not entities. No value is
                // written, because results come from the calculation that createWorkbook runs
                // afterwards.
                c += "><f>" + xmlEscaped(prefixFutureFunctions(normalizeFormulaSeparators(std::get<std::string>(cell.content)))) + "</f></c>";
            } else {
                const CellValue& value = std::get<CellValue>(cell.content);
                switch (value.kind()) {
                case CellValue::Kind::number: c += "><v>" + formatCellNumber(value.asNumber()) + "</v></c>"; break;
                // Text is stored in the cell itself, so the file needs no shared string table. The
                // space attribute keeps leading and trailing blanks from being dropped.
                case CellValue::Kind::string: c += " t=\"inlineStr\"><is><t xml:space=\"preserve\">" + xmlEscaped(value.asText()) + "</t></is></c>"; break;
                case CellValue::Kind::boolean: c += std::string(" t=\"b\"><v>") + (value.asBoolean() ? "1" : "0") + "</v></c>"; break;
                // Not reached, as writesCell has already filtered out nulls; it keeps the switch
                // complete.
                case CellValue::Kind::null: break;
                }
            }
            cells += c;
        }
        xml += cells.empty() ? "<row r=\"" + std::to_string(i + 1) + "\"/>" : "<row r=\"" + std::to_string(i + 1) + "\">" + cells + "</row>";
    }
    if (!rows.empty()) xml += "</sheetData>";
    xml += "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></worksheet>";
    return xml;
}

std::expected<std::vector<std::string>, ToolsOfficeError> applyFormats(WorkbookPackage& workbook, const std::vector<FormatInput>& formats,
                                                                       const std::vector<SheetLayoutInput>& layouts)
{
    workbook.save();
    const auto formatLines = TRY(applyFormatting(workbook, formats, layouts));
    // Nothing to report gives an empty list, not a line holding only the label.
    if (formatLines.empty()) return std::vector<std::string>{};
    std::string line = "Opmaak: ";
    for (std::size_t i = 0; i < formatLines.size(); ++i) line += (i ? "; " : "") + formatLines[i];
    return std::vector<std::string>{line};
}

// Runs the formats before the charts, so the single format line precedes the chart lines, one for
// each chart reported. The workbook is changed in place: an error from the charts arrives after
// the formats step has already run.
std::expected<std::vector<std::string>, ToolsOfficeError> WorkbookPackage::applyFormatsAndCharts(const std::vector<ChartInput>& charts,
                                                                                                 const std::vector<FormatInput>& formats,
                                                                                                 const std::vector<SheetLayoutInput>& layouts)
{
    auto lines = TRY(applyFormats(*this, formats, layouts));
    for (std::string& line : TRY(SpreadsheetCharts::addCharts(*this, charts))) lines.push_back("Grafiek: " + std::move(line));
    return lines;
}

// For callers that want only the bytes: it passes no formats or layouts and drops the report
// lines. Both shorter overloads end in the one that takes charts, so the checks and build steps
// exist once.
std::expected<std::string, ToolsOfficeError> createWorkbook(const std::vector<InputSheet>& sheets, std::string_view headerColour)
{
    auto written = TRY(createWorkbook(sheets, headerColour, {}, {}));
    return std::move(written.bytes);
}

std::expected<WrittenWorkbook, ToolsOfficeError> createWorkbook(const std::vector<InputSheet>& sheets, std::string_view headerColour,
                                                                const std::vector<FormatInput>& formats, const std::vector<SheetLayoutInput>& layouts)
{
    return createWorkbook(sheets, headerColour, {}, formats, layouts);
}

std::expected<WrittenWorkbook, ToolsOfficeError> createWorkbook(const std::vector<InputSheet>& sheets, std::string_view headerColour,
                                                                const std::vector<ChartInput>& charts, const std::vector<FormatInput>& formats,
                                                                const std::vector<SheetLayoutInput>& layouts)
{
    // All limits are checked before anything is built. The later use of the first sheet's name for
    // the document properties depends on there being at least one sheet.
    if (sheets.empty() || sheets.size() > 20) return std::unexpected(ToolsOfficeError{"Geef 1 tot 20 werkbladen."});
    std::set<std::string> taken;
    for (const InputSheet& sheet : sheets) {
        // Names are compared in lower case, so "Data" and "data" count as duplicates. The insert
        // reports false for a name already in the set.
        if (!validSheetName(sheet.name) || !taken.insert(lowered(sheet.name)).second)
            return std::unexpected(ToolsOfficeError{"Ongeldige of dubbele werkbladnaam: " + sheet.name});
        // Each row is measured, because one long row among short ones is enough to exceed the
        // limit. A sheet with no rows at all is accepted.
        const bool tooWide = std::any_of(sheet.rows.begin(), sheet.rows.end(), [](const auto& row) { return row.size() > 200; });
        if (sheet.rows.size() > 10000 || tooWide)
            return std::unexpected(ToolsOfficeError{"Een werkblad mag hooguit 10.000 rijen en 200 kolommen hebben."});
    }
    ZipPackage package;
    std::string overrides;
    std::string sheetElements;
    std::string relationships;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        // One number ties the part name, the sheet id and the relationship id together. The second
        // sheet is sheet2.xml, sheetId 2 and rId2, and the workbook finds its part only while
        // these agree.
        const std::string n = std::to_string(i + 1);
        package.setEntry("xl/worksheets/sheet" + n + ".xml", worksheetXML(sheets[i].rows));
        overrides += "<Override PartName=\"/xl/worksheets/sheet" + n + ".xml\" ContentType=\"" + std::string(spreadsheetType) + ".worksheet+xml\"/>";
        sheetElements += "<sheet name=\"" + xmlEscaped(sheets[i].name) + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        relationships += "<Relationship Id=\"rId" + n + "\" Type=\"" + std::string(relationshipType) + "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    }
    package.setEntry("[Content_Types].xml",
                     std::string(xmlDeclaration) + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">" +
                         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                         "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + std::string(spreadsheetType) + ".sheet.main+xml\"/>"
                         "<Override PartName=\"/xl/styles.xml\" ContentType=\"" + std::string(spreadsheetType) + ".styles+xml\"/>"
                         "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
                         "<Override PartName=\"/docProps/app.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>" +
                         overrides + "</Types>");
    package.setEntry(relationshipsPartName(""), packageRelationshipsXML("xl/workbook.xml"));
    package.setEntry("docProps/core.xml", corePropertiesXML(sheets.front().name, std::chrono::system_clock::now()));
    package.setEntry("docProps/app.xml", appPropertiesXML());
    package.setEntry("xl/workbook.xml", std::string(xmlDeclaration) + "<workbook" + std::string(mainNamespaces) +
                                            "><workbookPr/><bookViews><workbookView/></bookViews><sheets>" + sheetElements + "</sheets></workbook>");
    // The styles take the first id after the sheets: with three sheets that is rId4. Ids must be
    // unique within the relationships part.
    const std::string styleRelationship = "<Relationship Id=\"rId" + std::to_string(sheets.size() + 1) + "\" Type=\"" + std::string(relationshipType) +
                                          "/styles\" Target=\"styles.xml\"/>";
    package.setEntry("xl/_rels/workbook.xml.rels", std::string(xmlDeclaration) +
                                                       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                                                       relationships + styleRelationship + "</Relationships>");
    package.setEntry("xl/styles.xml", stylesXML(headerColour));

    // The package is moved into the workbook here, so from this point on it is reached only
    // through workbook.package().
    WorkbookPackage workbook = TRY(WorkbookPackage::open(std::move(package)));
    // Calculation runs before formats and charts are applied, and finalizeCalculation closes the
    // sequence just before the archive is made. Each step can end the function with its error, in
    // which case no bytes are returned.
    TRY(workbook.recalculate());
    TRY(workbook.applyFractionFormat());
    auto lines = TRY(workbook.applyFormatsAndCharts(charts, formats, layouts));
    TRY(workbook.finalizeCalculation());
    auto bytes = workbook.package().archive();
    // The archive step has its own error type, so only its message is carried over.
    if (!bytes) return std::unexpected(ToolsOfficeError{bytes.error().message});
    return WrittenWorkbook{std::move(*bytes), std::move(lines)};
}

} // namespace ToolsOffice
