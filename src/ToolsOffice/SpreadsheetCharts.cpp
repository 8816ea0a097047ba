// Adding native charts to a workbook's worksheets.

#include "ToolsOffice/SpreadsheetCharts.h"

#include "DesktopCore/Expected.h"
#include "ToolsOffice/CellReference.h"
#include "ToolsOffice/ChartCells.h"
#include "ToolsOffice/WorkbookPackage.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <set>

namespace ToolsOffice {

namespace {

constexpr std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view relationshipsNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view chartContentType = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
constexpr std::string_view drawingContentType = "application/vnd.openxmlformats-officedocument.drawing+xml";
// The error message in addCharts spells out this number, so the two must change together.
constexpr std::size_t maximumCharts = 10;
// This and the two point limits below are also written out in the error message of addCharts.
constexpr std::size_t maximumSeries = 255;
constexpr std::int64_t maximumPoints = 32'000;
constexpr std::int64_t maximumTotalPoints = 256'000;
// The anchor's 8 by 15 cells stay inside the sheet.
constexpr std::int64_t lastAnchorColumn = maximumColumn - 8;
constexpr std::int64_t lastAnchorRow = maximumRow - 15;

// Starts with a space because it is appended to a finished sentence.
const std::string noFileSaved = " Er is geen bestand opgeslagen.";

// White space other than line breaks.
std::string_view trimmedBlanks(std::string_view text) { return trimmedWhitespace(text, false); }

// Changes ASCII letters alone, so the bytes of other UTF-8 characters pass through untouched.
std::string upperASCII(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

// The whole text has to be a number: "12" gives 12, while "12a", an empty text and a value too
// large for 64 bits give nothing.
std::optional<std::int64_t> decimalInteger(std::string_view text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A part that is not in the package reads as empty text, so the searches on it simply find
// nothing.
std::string textPart(const ZipPackage& package, std::string_view part) { return lookupPartText(part, package.entries()).value_or(""); }

// Leaves the text as it is when nothing matches, without telling the caller. Callers insert before
// a closing tag by repeating that tag at the end of the replacement.
void replaceFirst(std::string& text, std::string_view what, std::string_view with)
{
    if (const auto at = text.find(what); at != std::string::npos) text.replace(at, what.size(), with);
}

std::optional<std::string> firstCapture(std::string_view pattern, std::string_view text)
{
    auto captures = captureGroupMatches(pattern, text);
    if (captures.empty()) return std::nullopt;
    return std::move(captures.front());
}

// The name is quoted whether or not it needs it, and an apostrophe inside is doubled: Jan's
// becomes 'Jan''s'!.
std::string sheetPrefix(std::string_view sheet)
{
    std::string prefix = "'";
    for (const char c : sheet) prefix += c == '\'' ? std::string("''") : std::string(1, c);
    return prefix + "'!";
}

// Column 3 and row 5 give $C$5, a reference that does not move when a formula is copied.
std::string absolute(std::int64_t column, std::int64_t row) { return "$" + columnLetters(column) + "$" + std::to_string(row); }

// Dutch name for the report line; an unknown type is shown as given.
std::string typeName(std::string_view type)
{
    if (type == "column") return "staafdiagram";
    if (type == "bar") return "liggend staafdiagram";
    if (type == "line") return "lijndiagram";
    if (type == "pie") return "cirkeldiagram";
    return std::string(type);
}


// The drawing element goes before the first of these children of the worksheet.
const std::set<std::string_view>& elementsAfterDrawing()
{
    // The worksheet schema fixes the order of child elements, so a drawing element placed after
    // one of these would make the sheet invalid.
    static const std::set<std::string_view> names{"legacyDrawing", "legacyDrawingHF", "drawingHF", "picture", "oleObjects",
                                                  "controls", "webPublishItems", "tableParts", "extLst"};
    return names;
}

// Writes an empty drawing part, registers its content type and relationship, and then links it
// from the worksheet. The relationship has to come before the link, because the link holds its
// identifier. The counter is passed by reference, so the next new drawing in the same call gets
// another number.
std::expected<std::string, ToolsOfficeError> createDrawing(ZipPackage& package, std::string_view worksheetPart, std::int64_t& highestDrawing)
{
    const std::string drawing = "xl/drawings/drawing" + std::to_string(++highestDrawing) + ".xml";
    package.setEntry(drawing, std::string(declaration) +
                                  "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
                                  "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"" +
                                  std::string(relationshipsNamespace) + "\"></xdr:wsDr>");
    SpreadsheetCharts::addContentTypeOverride(package, drawing, drawingContentType);
    const std::string identifier = SpreadsheetCharts::addRelationship(package, worksheetPart, "drawing", drawing);
    std::string worksheet = textPart(package, worksheetPart);
    // The new element uses r:id, so the root must declare the r prefix. "<worksheet" is 10
    // characters, so only the start of the tag is replaced and its attributes stay.
    if (const auto start = worksheet.find("<worksheet"); start != std::string::npos) {
        const auto end = worksheet.find('>', start);
        if (end != std::string::npos && worksheet.substr(start, end - start).find("xmlns:r=\"") == std::string::npos)
            worksheet.replace(start, 10, "<worksheet xmlns:r=\"" + std::string(relationshipsNamespace) + "\"");
    }
    // Parsed only to learn the order of the children. The edit is made in the text itself, which
    // leaves the rest of the worksheet exactly as it was.
    const auto parsed = parseXMLRootElement(worksheet);
    if (!parsed) return std::unexpected(ToolsOfficeError{"Ongeldige XML in het document."});
    const std::string element = "<drawing r:id=\"" + SpreadsheetCharts::numericXMLEscaped(identifier) + "\"/>";
    bool inserted = false;
    for (const pugi::xml_node child : childElements(parsed->element())) {
        if (!elementsAfterDrawing().contains(elementLocalName(child))) continue;
        re2::StringPiece match;
        // child.name() includes any prefix, as it stands in the text. The character class after it
        // keeps legacyDrawing from matching legacyDrawingHF.
        const RE2 pattern("(<" + RE2::QuoteMeta(child.name()) + "[\\s>/])");
        if (pattern.ok() && RE2::PartialMatch(worksheet, pattern, &match)) {
            // match points into worksheet, so the offset is worked out before the insertion
            // changes the text, and match must not be used afterwards.
            worksheet.insert(static_cast<std::size_t>(match.data() - worksheet.data()), element);
            inserted = true;
        }
        break;
    }
    // With no such child, the drawing becomes the last element of the worksheet.
    if (!inserted) replaceFirst(worksheet, "</worksheet>", element + "</worksheet>");
    package.setEntry(std::string(worksheetPart), std::move(worksheet));
    return drawing;
}

} // namespace

// Collects the first group of successive matches, in text order. A pattern that does not compile
// or has no group gives an empty list, just like a pattern without matches, so a mistake in a
// pattern shows up only as missing results.
std::vector<std::string> captureGroupMatches(std::string_view pattern, std::string_view text)
{
    std::vector<std::string> result;
    RE2::Options options;
    options.set_log_errors(false);
    const RE2 compiled(re2::StringPiece(pattern.data(), pattern.size()), options);
    if (!compiled.ok() || compiled.NumberOfCapturingGroups() < 1) return result;
    const re2::StringPiece input(text.data(), text.size());
    re2::StringPiece groups[2];
    // The full text is passed with a start position rather than a cut-off tail, so ^ and \b still
    // judge by what really comes before. The bound includes the end of the text, where an empty
    // match is possible.
    for (std::size_t position = 0; position <= text.size();) {
        if (!compiled.Match(input, position, text.size(), RE2::UNANCHORED, groups, 2)) break;
        // A group that took no part in the match has a null pointer and is skipped; a group that
        // matched empty text is kept.
        if (groups[1].data() != nullptr) result.emplace_back(groups[1].data(), groups[1].size());
        const auto start = static_cast<std::size_t>(groups[0].data() - text.data());
        // An empty match moves one byte on so the search always ends.
        position = groups[0].empty() ? start + 1 : start + groups[0].size();
    }
    return result;
}

// Header text goes before column letters: if column A is headed "B", the name "B" gives 1, not 2.
// Case and surrounding blanks are ignored, and of equal headers the leftmost wins. The result
// counts from 1.
std::optional<std::int64_t> headerColumnNumber(const std::vector<std::string>& headers, std::string_view name)
{
    const std::string wanted = lowercased(trimmedBlanks(name));
    for (std::size_t i = 0; i < headers.size(); ++i)
        if (lowercased(trimmedBlanks(headers[i])) == wanted) return static_cast<std::int64_t>(i + 1);
    const std::string_view letters = trimmedBlanks(name);
    // Spreadsheet columns end at XFD, so more than three letters cannot be a column. "ab" gives
    // 28; whether the sheet reaches that far is for the caller to check.
    if (letters.empty() || letters.size() > 3) return std::nullopt;
    for (const char c : letters)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return std::nullopt;
    return columnNumber(upperASCII(letters));
}

namespace SpreadsheetCharts {

// Also refuses a column letter beyond the sheet's used columns: "F" on a sheet with 3 columns
// resolves to 6 and fails. The error lists the headers that are not empty, so the user can pick
// one.
std::expected<std::int64_t, ToolsOfficeError> requireColumn(std::string_view name, const std::vector<std::string>& headers, std::int64_t columnCount,
                                                            std::string_view sheet)
{
    const auto column = headerColumnNumber(headers, name);
    if (column && *column <= columnCount) return *column;
    std::string listed;
    for (const std::string& header : headers)
        if (!header.empty()) listed += (listed.empty() ? "" : ", ") + header;
    return std::unexpected(ToolsOfficeError{"Kolom \"" + std::string(name) + "\" bestaat niet op " + std::string(sheet) + " (kolommen: " + listed + ")." +
                                            noFileSaved});
}

// The pattern has to capture the digits of the part name. Gaps are not filled: chart1 and chart3
// give 3, so the next is 4. Without a matching part the result is 0, and the first new number is
// 1.
std::int64_t highestPartNumber(std::string_view pattern, const ZipPackage& package)
{
    std::int64_t highest = 0;
    for (const std::string& name : package.names())
        if (const auto capture = firstCapture(pattern, name))
            if (const auto number = decimalInteger(*capture)) highest = std::max(highest, *number);
    return highest;
}

// Does nothing if the part is already listed, so calling it twice adds one entry. Names in the
// content types list start with a slash, which the package's own names lack.
void addContentTypeOverride(ZipPackage& package, std::string_view part, std::string_view contentType)
{
    auto types = lookupPartText("[Content_Types].xml", package.entries());
    if (!types || types->find("PartName=\"/" + std::string(part) + "\"") != std::string::npos) return;
    replaceFirst(*types, "</Types>", "<Override PartName=\"/" + xmlEscaped(part) + "\" ContentType=\"" + std::string(contentType) + "\"/></Types>");
    package.setEntry("[Content_Types].xml", std::move(*types));
}

// Creates the relationships part of the source if there is none yet, and returns the identifier
// that the source must use in its r:id. The target is written relative to the source, so a target
// must be given as a full part name.
std::string addRelationship(ZipPackage& package, std::string_view source, std::string_view type, std::string_view target)
{
    const std::string part = relationshipsPartName(source);
    std::string text = lookupPartText(part, package.entries())
                           .value_or(std::string(declaration) + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"></Relationships>");
    const auto used = captureGroupMatches("\\sId=\"([^\"]+)\"", text);
    const std::set<std::string> identifiers(used.begin(), used.end());
    // Starts at the count plus one and moves on past used numbers: with rId1 and rId3 it tries
    // rId3, finds it taken and settles on rId4.
    std::size_t n = identifiers.size() + 1;
    while (identifiers.contains("rId" + std::to_string(n))) ++n;
    const std::string identifier = "rId" + std::to_string(n);
    const std::string element = "<Relationship Id=\"" + identifier + "\" Type=\"" + std::string(relationshipsNamespace) + "/" + std::string(type) +
                                "\" Target=\"" + numericXMLEscaped(relativePartTarget(source, target)) + "\"/>";
    if (text.find("</Relationships>") != std::string::npos) {
        replaceFirst(text, "</Relationships>", element + "</Relationships>");
    } else if (const auto last = text.rfind("/>"); last != std::string::npos) {
        // Without a closing tag the root closes itself, so the last "/>" is the root's own. It is
        // opened up to hold the new element.
        text.replace(last, 2, ">" + element + "</Relationships>");
    }
    package.setEntry(part, std::move(text));
    return identifier;
}

// Writes the chart part, finds or creates the sheet's drawing, and adds an anchor that shows the
// chart. Returns the cell where the chart really landed, after limiting it to the sheet, so the
// caller can report the true place.
std::expected<PlacedChart, ToolsOfficeError> placeChart(ZipPackage& package, std::string_view worksheetPart, std::int64_t chartNumber,
                                                        std::int64_t& highestDrawing, const std::string& chartText,
                                                        const std::optional<std::string>& anchor, std::int64_t automaticColumn)
{
    const std::string chart = "xl/charts/chart" + std::to_string(chartNumber) + ".xml";
    package.setEntry(chart, chartText);
    addContentTypeOverride(package, chart, chartContentType);

    std::optional<std::string> drawing;
    // Follows the link in two steps: the worksheet's drawing element gives an identifier, and the
    // worksheet's relationships give its target. If either step finds nothing, a new drawing is
    // made. The identifier is quoted so that it matches literally.
    if (const auto identifier = firstCapture("<drawing\\s[^>]*r:id=\"([^\"]+)\"", textPart(package, worksheetPart)))
        if (const auto target = firstCapture("Id=\"" + RE2::QuoteMeta(*identifier) + "\"[^>]*Target=\"([^\"]+)\"",
                                             textPart(package, relationshipsPartName(worksheetPart))))
            drawing = resolvePartTarget(*target, worksheetPart);
    if (!drawing) drawing = TRY(createDrawing(package, worksheetPart, highestDrawing));

    // Registered with the drawing, not the worksheet, because an r:id is looked up in the
    // relationships of the part that contains it.
    const std::string identifier = addRelationship(package, *drawing, "chart", chart);
    std::string text = textPart(package, *drawing);
    const auto anchors = static_cast<std::int64_t>(captureGroupMatches("<xdr:(twoCellAnchor|oneCellAnchor|absoluteAnchor)\\b", text).size());
    // Object identifiers must be unique within a drawing. With 2 and 5 present the new one is 6;
    // in an empty drawing it is 2.
    std::int64_t largestIdentifier = 1;
    for (const std::string& id : captureGroupMatches("<xdr:cNvPr\\b[^>]*\\sid=\"(\\d+)\"", text))
        if (const auto number = decimalInteger(id)) largestIdentifier = std::max(largestIdentifier, *number);
    PlacedChart placed;
    if (anchor) {
        // The anchor may be typed in lower case, so "f2" is raised to "F2" before parsing.
        const CellReference cell = TRY(parseCellReference(upperASCII(*anchor)));
        placed = {cell.column, cell.row};
    } else {
        // A chart is 15 rows high and gets one free row below it: with no anchors it starts at row
        // 2, with one at row 18 and with two at row 34.
        placed = {automaticColumn, 2 + 16 * anchors};
    }
    placed = {std::min(placed.column, lastAnchorColumn), std::min(placed.row, lastAnchorRow)};
    // Anchor markers count from 0 while cell references count from 1: F2 becomes column 5 and row
    // 1, and the far corner column 13 and row 16.
    const std::string c0 = std::to_string(placed.column - 1);
    const std::string r0 = std::to_string(placed.row - 1);
    const std::string element =
        "<xdr:twoCellAnchor editAs=\"oneCell\"><xdr:from><xdr:col>" + c0 + "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" + r0 +
        "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>" + std::to_string(placed.column - 1 + 8) +
        "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" + std::to_string(placed.row - 1 + 15) +
        "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"" +
        std::to_string(largestIdentifier + 1) + "\" name=\"" + numericXMLEscaped("Grafiek " + std::to_string(chartNumber)) +
        "\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm>"
        "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart xmlns:c=\"" +
        std::string(chartNamespace) + "\" xmlns:r=\"" + std::string(relationshipsNamespace) + "\" r:id=\"" + identifier +
        "\"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor>";
    replaceFirst(text, "</xdr:wsDr>", element + "</xdr:wsDr>");
    package.setEntry(*drawing, std::move(text));
    return placed;
}

// Handles the requests in order and returns one report line per chart. They share one snapshot of
// the cells and one package, so a later chart finds the drawing that an earlier one made on the
// same sheet. An empty list returns before anything is saved.
std::expected<std::vector<std::string>, ToolsOfficeError> addCharts(WorkbookPackage& workbook, const std::vector<ChartInput>& requests)
{
    std::vector<std::string> lines;
    if (requests.empty()) return lines;
    if (requests.size() > maximumCharts) return std::unexpected(ToolsOfficeError{"Hooguit 10 grafieken per keer."});
    // Comes before the snapshot and the package are taken, so both start from the saved workbook.
    workbook.save();
    const CellSnapshot snapshot = TRY(CellSnapshot::read(workbook));
    // The helpers edit this package; the workbook receives the parts through publish.
    ZipPackage package = workbook.package();
    // Read once and then counted up, so parts added in this call do not reuse each other's names.
    std::int64_t chartNumber = highestPartNumber("^xl/charts/chart(\\d+)\\.xml$", package);
    std::int64_t highestDrawing = highestPartNumber("^xl/drawings/drawing(\\d+)\\.xml$", package);
    // Parts written so far stay in the workbook even when a later chart fails; callers then write no file.
    auto publish = [&workbook, &package] {
        for (const std::string& name : package.names())
            if (const auto bytes = package.entries().find(name); bytes != package.entries().end()) workbook.setPart(name, bytes->second);
        workbook.forgetDocuments();
    };
    for (const ChartInput& request : requests) {
        // A lambda called at once, so that TRY and the error returns leave this request and not
        // the whole function. The loop can then publish before it passes the error on.
        auto line = [&]() -> std::expected<std::string, ToolsOfficeError> {
            const SheetPart sheet = TRY(workbook.sheet(request.sheet));
            const CellReference extent = snapshot.extent(sheet.name);
            std::int64_t categoryColumn = 1;
            std::int64_t headerRow = 1;
            std::int64_t lastRow = 0;
            std::vector<std::int64_t> valueColumns;
            // A data range takes precedence: the request's category and value columns are not
            // looked at here. The range's first row holds the headers and its first column the
            // categories.
            if (request.dataRange) {
                std::string range;
                // Dollar signs are dropped and letters raised, so "$a$1:$c$6" reads as A1:C6.
                for (const char c : *request.dataRange)
                    if (c != '$') range += c;
                range = upperASCII(range);
                std::vector<std::string> corners;
                // Splits at colons and skips empty pieces. A single cell such as "A1" gives one
                // corner and is refused below.
                for (std::size_t start = 0; start <= range.size();) {
                    const auto colon = std::min(range.find(':', start), range.size());
                    if (colon > start) corners.push_back(range.substr(start, colon - start));
                    start = colon + 1;
                }
                if (corners.size() != 2)
                    return std::unexpected(ToolsOfficeError{"Ongeldig gegevensbereik \"" + *request.dataRange + "\"; gebruik bijvoorbeeld A1:C6."});
                const CellReference first = TRY(parseCellReference(corners[0]));
                const CellReference last = TRY(parseCellReference(corners[1]));
                categoryColumn = first.column;
                headerRow = first.row;
                // Limits the range to the used cells: A1:Z1000 on a sheet that ends at C6 gives
                // value columns B and C and rows up to 6. The inner max keeps the limit from
                // falling before the range's own start. A reversed range such as C6:A1 leaves no
                // value columns and ends in the error below.
                const std::int64_t lastColumn = std::min(last.column, std::max(first.column, extent.column));
                lastRow = std::min(last.row, std::max(first.row, extent.row));
                for (std::int64_t column = first.column + 1; column <= lastColumn; ++column) valueColumns.push_back(column);
            } else {
                std::vector<std::string> headers;
                // Blank headers are added too, because headerColumnNumber derives the column from
                // the position in this list.
                for (std::int64_t column = 1; column <= extent.column; ++column)
                    headers.push_back(textForm(chartCellValue(snapshot, sheet.name, column, 1)));
                categoryColumn = TRY(requireColumn(request.categoryColumn.value_or("A"), headers, extent.column, sheet.name));
                for (const std::string& name : request.valueColumns.value_or(std::vector<std::string>{})) valueColumns.push_back(TRY(requireColumn(name, headers, extent.column, sheet.name)));
                if (!request.valueColumns || request.valueColumns->empty()) valueColumns = snapshot.numericColumns(sheet.name, extent.column, categoryColumn);
                lastRow = extent.row;
                // The data ends before the first empty category cell: with categories in rows 2 to
                // 6 and a total in row 9, lastRow is 6. An empty row 2 gives lastRow 1, which the
                // check on data rows refuses.
                for (std::int64_t row = 2; row <= extent.row; ++row) {
                    if (!chartCellValue(snapshot, sheet.name, categoryColumn, row).isNull()) continue;
                    lastRow = row - 1;
                    break;
                }
            }
            if (valueColumns.empty())
                return std::unexpected(ToolsOfficeError{"Geef de kolommen met getallen (valueColumns) of een gegevensbereik (dataRange)." + noFileSaved});
            if (headerRow >= lastRow) return std::unexpected(ToolsOfficeError{"De grafiek heeft geen gegevensrijen onder de kopregel." + noFileSaved});
            // A pie shows one series, so the first column is kept. The empty check above must come
            // first, since resizing an empty list would add a column 0.
            if (request.type == "pie") valueColumns.resize(1);
            // One far cell makes a sheet's extent the whole grid, so a range over it would build up to
            // 17 billion points and exhaust memory: the limits are what chart applications draw at most.
            const auto rowCount = lastRow - headerRow;
            // The total matters besides the single limits: 10 columns of 30,000 rows pass the
            // first two tests but make 300,000 points. Those tests also keep the product small
            // enough not to overflow.
            if (valueColumns.size() > maximumSeries || rowCount > maximumPoints || static_cast<std::int64_t>(valueColumns.size()) * rowCount > maximumTotalPoints)
                return std::unexpected(ToolsOfficeError{"Een grafiek toont hooguit 255 reeksen, 32.000 punten per reeks en 256.000 punten in totaal; kies een "
                                                        "kleiner gegevensbereik." + noFileSaved});

            // Read once, after the limits have been checked, and then copied into the series,
            // which share the same categories.
            std::vector<std::string> categories;
            for (std::int64_t row = headerRow + 1; row <= lastRow; ++row)
                categories.push_back(textForm(chartCellValue(snapshot, sheet.name, categoryColumn, row)));
            const std::string prefix = sheetPrefix(sheet.name);
            std::vector<Series> series;
            bool anyNumber = false;
            for (const std::int64_t column : valueColumns) {
                Series one;
                const CellValue name = chartCellValue(snapshot, sheet.name, column, headerRow);
                // A column without a header is named by its letters, such as "C".
                one.name = name.isNull() ? columnLetters(column) : textForm(name);
                one.nameRef = prefix + absolute(column, headerRow);
                // The header row is left out: for a sheet Omzet with headers in row 1 and data to
                // row 6, categories in column A give 'Omzet'!$A$2:$A$6. The values must cover the
                // same rows so that they pair up with the categories.
                one.categoriesRef = prefix + absolute(categoryColumn, headerRow + 1) + ":" + absolute(categoryColumn, lastRow);
                one.valuesRef = prefix + absolute(column, headerRow + 1) + ":" + absolute(column, lastRow);
                one.categories = categories;
                one.values = numericValues(snapshot, sheet.name, column, headerRow, rowCount);
                // One number in one series is enough; other cells may be empty or text.
                anyNumber =
                    anyNumber || std::ranges::any_of(one.values, [](const auto& value) { return value.has_value(); });
                series.push_back(std::move(one));
            }
            if (!anyNumber) {
                std::string letters;
                for (const std::int64_t column : valueColumns) letters += (letters.empty() ? "" : ", ") + columnLetters(column);
                return std::unexpected(ToolsOfficeError{"De kolommen " + letters + " bevatten geen getallen." + noFileSaved});
            }
            // Two columns past the furthest one in use, so one stays free: data up to C puts the
            // chart at E. The value columns are not empty at this point, so there is a maximum to
            // read.
            const std::int64_t automaticColumn =
                std::max({*std::max_element(valueColumns.begin(), valueColumns.end()), extent.column, categoryColumn}) + 2;
            // The chart number goes up only here, after the checks on the data have passed.
            const PlacedChart placed = TRY(placeChart(package, sheet.part, ++chartNumber, highestDrawing, chartXML(request.type, request.title, series),
                                                      request.anchor, automaticColumn));
            const std::int64_t rows = lastRow - headerRow;
            std::string names;
            for (const Series& one : series) names += (names.empty() ? "" : ", ") + one.name;
            // The report line already names the sheet, so 'Omzet'!$A$2:$A$6 is shown as $A$2:$A$6.
            std::string range = series.front().categoriesRef;
            for (auto at = range.find(prefix); at != std::string::npos; at = range.find(prefix, at)) range.erase(at, prefix.size());
            return typeName(request.type) + (request.title && !request.title->empty() ? " \"" + *request.title + "\"" : "") + " op " + sheet.name +
                   " bij " + columnLetters(placed.column) + std::to_string(placed.row) + ": " + names + " over " + std::to_string(rows) + " " +
                   (rows == 1 ? "rij" : "rijen") + " (" + range + ")";
        }();
        if (!line) {
            publish();
            return std::unexpected(line.error());
        }
        lines.push_back(std::move(*line));
    }
    // The parts must be in the workbook before it is saved, so the order of these calls matters.
    publish();
    workbook.save();
    workbook.forgetDocuments();
    return lines;
}

} // namespace SpreadsheetCharts

} // namespace ToolsOffice
