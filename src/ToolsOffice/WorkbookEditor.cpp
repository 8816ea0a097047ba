// Applying cell changes to a copy of a workbook and checking the file it produced.

#include "ToolsOffice/WorkbookEditor.h"

#include "DesktopCore/Expected.h"
#include "DesktopCore/TextMeasures.h"
#include "ToolsOffice/CellReference.h"
#include "ToolsOffice/WorkbookPackage.h"
#include "ToolsOffice/WorkbookWriter.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

namespace ToolsOffice {

namespace {

// Applies cell changes, charts, formats and layout to an XLSX held in memory and returns new
// bytes. editWorkbook checks the input, opens its own package, writes the cells, refits the
// touched sheets, recalculates and archives, then runs checkWorkbook again on the result. Failures
// travel up as ToolsOfficeError through TRY, so a failed edit returns no bytes at all.
const std::string spreadsheet(spreadsheetNamespace);
constexpr std::size_t maximumFileBytes = 52'428'800;
constexpr std::size_t maximumChanges = 2000;

// The whole text must be a number: a missing attribute, "12px" or a value too large for 64 bits
// gives nullopt.
std::optional<std::int64_t> integerAttribute(pugi::xml_node element, const char* name)
{
    const std::string_view text = element.attribute(name).value();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Takes the letters of the reference and drops the row digits, so "AB7" passes "AB" to
// columnNumber.
std::int64_t cellColumn(pugi::xml_node cell)
{
    std::string letters;
    for (const char c : std::string_view(cell.attribute("r").value()))
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) letters += c;
    return columnNumber(letters);
}

// Turns a package error into a ToolsOfficeError, so callers can use TRY with their own error type.
std::expected<ZipPackage, ToolsOfficeError> readPackage(std::string_view bytes)
{
    auto package = ZipPackage::init(bytes, 5'000, 104'857'600);
    if (!package) return std::unexpected(ToolsOfficeError{package.error().message});
    return std::move(*package);
}

} // namespace

// Adds widths only for columns that no existing col covers, so widths already in the workbook stay
// as they are.
void fitColumnWidths(pugi::xml_document& worksheet)
{
    pugi::xml_node root = worksheet.document_element();
    if (!root) return;
    pugi::xml_node cols = firstChild(root, "cols", spreadsheet);
    // Described columns kept as bounds, so a col up to 1,000,000 costs no more than any other.
    std::vector<std::pair<std::int64_t, std::int64_t>> described;
    if (cols) {
        for (const pugi::xml_node col : children(cols, "col", spreadsheet)) {
            const std::int64_t lo = integerAttribute(col, "min").value_or(0);
            const std::int64_t hi = integerAttribute(col, "max").value_or(0);
            // Ranges that are reversed or start past the last column are ignored, and the upper
            // bound is cut to maximumColumn.
            if (hi >= lo && lo <= maximumColumn) described.emplace_back(lo, std::min(hi, maximumColumn));
        }
    }
    auto isDescribed = [&described](std::int64_t column) {
        return std::any_of(described.begin(), described.end(), [column](const auto& bounds) { return column >= bounds.first && column <= bounds.second; });
    };
    std::map<std::int64_t, std::size_t> lengths;
    for (const pugi::xml_node cell : descendants(root, "c", spreadsheet)) {
        const std::int64_t column = cellColumn(cell);
        if (isDescribed(column)) continue;
        std::string text;
        // Text may be split over several t elements, so the pieces are joined before measuring;
        // without any, the v element is used.
        for (const pugi::xml_node t : descendants(cell, "t", spreadsheet)) text += t.text().get();
        if (text.empty()) text = firstChild(cell, "v", spreadsheet).text().get();
        // Looking up the column creates an entry of 0, so a column with only empty cells still
        // gets the minimum width.
        std::size_t& longest = lengths[column];
        longest = std::max(longest, DesktopCore::graphemeCount(text));
    }
    // Leaving here avoids adding a cols element without children.
    if (lengths.empty()) return;
    // The worksheet schema wants cols ahead of sheetData, hence the insertion point.
    if (!cols) cols = appendSpreadsheetChild(root, "cols", firstChild(root, "sheetData", spreadsheet));
    for (const auto& [column, length] : lengths) {
        // Two characters of room are added, within 8 to 60: length 5 gives 8, 20 gives 22 and 100
        // gives 60.
        const std::size_t width = std::clamp<std::size_t>(length + 2 < 9 ? 8 : length + 2, 8, 60);
        pugi::xml_node before;
        for (const pugi::xml_node col : children(cols, "col", spreadsheet)) {
            const auto min = integerAttribute(col, "min");
            // The new col goes before the first one that starts further right, which keeps the
            // list in ascending order.
            if (min && *min > column) {
                before = col;
                break;
            }
        }
        pugi::xml_node col = appendSpreadsheetChild(cols, "col", before);
        col.append_attribute("min") = std::to_string(column).c_str();
        col.append_attribute("max") = std::to_string(column).c_str();
        col.append_attribute("width") = std::to_string(width).c_str();
        col.append_attribute("customWidth") = "1";
    }
}

// Opens the bytes as a package of its own and walks every sheet, so a missing or unreadable part
// is found here. The returned sentence also gives each sheet's used range.
std::expected<std::string, ToolsOfficeError> checkWorkbook(std::string_view bytes)
{
    if (bytes.size() > maximumFileBytes) return std::unexpected(ToolsOfficeError{"Werkmap is groter dan 50 MB."});
    ZipPackage package = TRY(readPackage(bytes));
    if (!package.entries().contains("[Content_Types].xml") || !package.entries().contains("xl/workbook.xml"))
        return std::unexpected(ToolsOfficeError{"Ongeldige Excel-structuur."});
    WorkbookPackage workbook = TRY(WorkbookPackage::open(std::move(package)));
    if (workbook.parts().empty()) return std::unexpected(ToolsOfficeError{"Werkmap bevat geen werkbladen."});
    std::string descriptions;
    for (const SheetPart& sheet : workbook.parts()) {
        if (!workbook.package().entries().contains(sheet.part)) return std::unexpected(ToolsOfficeError{"Werkblad " + sheet.name + " ontbreekt."});
        pugi::xml_document* document = TRY(workbook.document(sheet.part));
        std::int64_t largestColumn = 0;
        std::int64_t largestRow = 0;
        if (const pugi::xml_node root = document->document_element()) {
            for (const pugi::xml_node cell : descendants(root, "c", spreadsheet)) {
                const pugi::xml_attribute r = cell.attribute("r");
                const auto reference = parseCellReference(r ? r.value() : "A1");
                // A cell with an absent or unreadable reference counts as A1, so it can't fail the
                // check.
                const CellReference at = reference ? *reference : CellReference{1, 1};
                // Column and row are tracked apart: cells C2 and A7 together give A1:C7, even if
                // C7 itself is empty.
                largestColumn = std::max(largestColumn, at.column);
                largestRow = std::max(largestRow, at.row);
            }
        }
        if (!descriptions.empty()) descriptions += "; ";
        // The row stays 0 only when the sheet has no cells, which is reported as "(leeg)".
        descriptions += largestRow < 1 ? sheet.name + " (leeg)" : sheet.name + " (A1:" + columnLetters(largestColumn) + std::to_string(largestRow) + ")";
    }
    const std::size_t count = workbook.parts().size();
    return "Excel-structuur gecontroleerd: " + std::to_string(count) + " " + (count == 1 ? "werkblad" : "werkbladen") + ": " + descriptions + ".";
}

std::expected<WrittenWorkbook, ToolsOfficeError> editWorkbook(std::string_view bytes, const std::vector<CellChange>& changes,
                                                              const std::vector<ChartInput>& charts, const std::vector<FormatInput>& formats,
                                                              const std::vector<SheetLayoutInput>& layouts)
{
    // Changes may be empty as long as there is a chart, format or layout to apply; the limit of
    // 2000 counts cell changes only.
    if ((changes.empty() && charts.empty() && formats.empty() && layouts.empty()) || changes.size() > maximumChanges)
        return std::unexpected(ToolsOfficeError{"Geef 1 tot 2000 celwijzigingen, of grafieken of opmaak."});
    // Only a failure matters here; the description is dropped.
    TRY(checkWorkbook(bytes));
    WorkbookPackage workbook = TRY(WorkbookPackage::open(TRY(readPackage(bytes))));
    std::set<std::string> touched;
    for (const CellChange& change : changes) {
        const SheetPart sheet = TRY(workbook.sheet(change.sheet));
        pugi::xml_document* document = TRY(workbook.document(sheet.part));
        pugi::xml_node cell = TRY(findOrCreateCell(*document, change.cell, true));
        const pugi::xml_node shared = firstChild(cell, "f", spreadsheet);
        // The cell with "ref" holds the formula text that the other cells of the group depend on,
        // so overwriting it would leave them without one.
        if (shared && std::string_view(shared.attribute("t").value()) == "shared" && shared.attribute("ref"))
            return std::unexpected(ToolsOfficeError{"Cel " + change.cell + " bevat een gedeelde formule voor meer cellen; pas die cellen elk apart aan. Er is geen bestand opgeslagen."});
        std::optional<std::string> formula;
        std::optional<CellValue> value;
        if (change.formula) {
            std::string_view text = *change.formula;
            if (text.starts_with('=')) text.remove_prefix(1);
            // Text such as "=A1+1" becomes the formula A1+1, while a lone "=" stays text.
            formula = std::string(text);
        } else if (change.value && change.value->isText() && change.value->asText().starts_with('=') &&
                   DesktopCore::graphemeCount(change.value->asText()) >= 2) {
            formula = change.value->asText().substr(1);
        } else {
            // Without a formula or a value the cell is emptied.
            value = change.value.value_or(CellValue::null());
        }
        if (formula) formula = prefixFutureFunctions(normalizeFormulaSeparators(*formula));
        writeCellValue(cell, value, formula);
        touched.insert(sheet.part);
    }
    // Runs after all changes, so each touched sheet is measured once, with its final cell
    // contents.
    for (const std::string& part : touched) {
        fitColumnWidths(*TRY(workbook.document(part)));
        workbook.markChanged(part);
    }
    // Keep this order: the edited documents are saved into the package before recalculation, and
    // the archive is made last so that it contains the outcome of every step.
    workbook.save();
    TRY(workbook.recalculate());
    auto lines = TRY(workbook.applyFormatsAndCharts(charts, formats, layouts));
    TRY(workbook.finalizeCalculation());
    auto result = workbook.package().archive();
    if (!result) return std::unexpected(ToolsOfficeError{result.error().message});
    // The produced file must pass the same check as the input before it is handed back.
    TRY(checkWorkbook(*result));
    return WrittenWorkbook{std::move(*result), std::move(lines)};
}

} // namespace ToolsOffice
