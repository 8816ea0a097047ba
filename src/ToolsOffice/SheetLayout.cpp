// Applying column widths and a frozen pane to a workbook's sheet.

#include "ToolsOffice/SheetLayout.h"

#include "DesktopCore/Expected.h"
#include "ToolsOffice/CellReference.h"
#include "ToolsOffice/WorkbookPackage.h"

#include <charconv>
#include <cmath>

namespace ToolsOffice {

namespace {

// Applies a requested layout to one sheet by editing the XML tree that the workbook holds, so
// nothing is copied back afterwards. Widths go first and the frozen pane second; both put new
// elements where the worksheet's child order wants them. The part is marked as changed only after
// both steps succeed. An error halfway leaves the earlier edits in the tree, so a caller must not
// save that workbook after a failure. The result is a short Dutch status line naming the sheet and
// what was set.
const std::string spreadsheet(spreadsheetNamespace);

// Missing, malformed or overflowing text gives 0, and so does a number with trailing characters
// such as "3x". Columns count from 1, so a col record whose max reads as 0 covers no column.
std::int64_t integerAttribute(pugi::xml_node element, const char* name)
{
    const std::string_view text = element.attribute(name).value();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return text.empty() || error != std::errc{} || end != text.data() + text.size() ? 0 : value;
}

std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Checks only the form, one to three ASCII letters in either case. Whether the column exists is
// left to parseCellReference.
bool validLetters(std::string_view letters)
{
    if (letters.empty() || letters.size() > 3) return false;
    for (char c : letters)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

} // namespace

std::vector<std::string> nonEmptyStrings(const std::vector<std::string>& texts)
{
    std::vector<std::string> result;
    for (const std::string& text : texts)
        if (!text.empty()) result.push_back(text);
    return result;
}

std::expected<std::optional<std::string>, ToolsOfficeError> applySheetLayout(WorkbookPackage& workbook, const SheetLayoutInput& layout)
{
    const SheetPart sheet = TRY(workbook.sheet(layout.sheet));
    pugi::xml_document* document = TRY(workbook.document(sheet.part));
    pugi::xml_node root = document->document_element();
    if (!root) return std::optional<std::string>{};
    if (layout.columnWidths && !layout.columnWidths->empty()) {
        pugi::xml_node cols = firstChild(root, "cols", spreadsheet);
        // The cols element has to stand before sheetData, so a new one is inserted in front of it.
        if (!cols) cols = appendSpreadsheetChild(root, "cols", firstChild(root, "sheetData", spreadsheet));
        for (const auto& [letters, width] : *layout.columnWidths) {
            // Written as a negated range so that NaN is refused too, along with 0, which is what a
            // width that was no number in the arguments has become.
            if (!validLetters(letters) || !(width > 0 && width <= 255))
                return std::unexpected(ToolsOfficeError{"Ongeldige kolombreedte " + letters + ": " + formatCellNumber(width) + ". Er is geen bestand opgeslagen."});
            const CellReference reference = TRY(parseCellReference(upper(letters) + "1"));
            const std::int64_t n = reference.column;
            // Cuts column n out of a record that spans it. For D (n = 4) and a record 2 to 6, a
            // copy before becomes 2 to 3, a copy after becomes 5 to 6, and the original goes. The
            // copies keep the record's other attributes, so the neighbours look as before.
            for (pugi::xml_node col : children(cols, "col", spreadsheet)) {
                const std::int64_t min = integerAttribute(col, "min");
                const std::int64_t max = integerAttribute(col, "max");
                if (min > n || n > max) continue;
                if (min < n) setAttributeValue(cols.insert_copy_before(col, col), "max", std::to_string(n - 1));
                if (n < max) setAttributeValue(cols.insert_copy_after(col, col), "min", std::to_string(n + 1));
                cols.remove_child(col);
            }
            // Records must stay in ascending order, so the new one goes before the first that
            // starts further right. The variable stays empty when there is none.
            pugi::xml_node before;
            for (const pugi::xml_node col : children(cols, "col", spreadsheet)) {
                if (integerAttribute(col, "min") > n) {
                    before = col;
                    break;
                }
            }
            pugi::xml_node col = appendSpreadsheetChild(cols, "col", before);
            col.append_attribute("min") = std::to_string(n).c_str();
            col.append_attribute("max") = std::to_string(n).c_str();
            col.append_attribute("width") = formatCellNumber(width).c_str();
            col.append_attribute("customWidth") = "1";
        }
    }
    if (layout.freeze) {
        const CellReference at = TRY(parseCellReference(upper(*layout.freeze)));
        pugi::xml_node views = firstChild(root, "sheetViews", spreadsheet);
        if (!views) {
            // sheetViews precedes these three elements in a worksheet, and whichever comes first
            // marks the spot. A cols element added above for the widths is found here too.
            pugi::xml_node before;
            for (const pugi::xml_node child : childElements(root)) {
                const std::string_view name = elementLocalName(child);
                if (name == "sheetFormatPr" || name == "cols" || name == "sheetData") {
                    before = child;
                    break;
                }
            }
            views = appendSpreadsheetChild(root, "sheetViews", before);
            appendSpreadsheetChild(views, "sheetView").append_attribute("workbookViewId") = "0";
        }
        if (pugi::xml_node view = firstChild(views, "sheetView", spreadsheet)) {
            // The old pane goes first, so freezing at A1 simply unfreezes the sheet. Selections go
            // with it because they can name a pane that no longer exists.
            for (const pugi::xml_node child : childElements(view))
                if (elementLocalName(child) == "pane" || elementLocalName(child) == "selection") view.remove_child(child);
            // The splits count the rows and columns that stay put. B3 gives xSplit 1, ySplit 2 and
            // bottomRight; A2 gives only ySplit 1 and bottomLeft; C1 gives only xSplit 2 and
            // topRight. The pane is inserted as the first child of the view.
            if (at.column >= 2 || at.row >= 2) {
                pugi::xml_node pane = appendSpreadsheetChild(view, "pane", view.first_child());
                if (at.column >= 2) pane.append_attribute("xSplit") = std::to_string(at.column - 1).c_str();
                if (at.row >= 2) pane.append_attribute("ySplit") = std::to_string(at.row - 1).c_str();
                pane.append_attribute("topLeftCell") = cellName(at).c_str();
                pane.append_attribute("activePane") = at.row < 2 ? "topRight" : (at.column < 2 ? "bottomLeft" : "bottomRight");
                pane.append_attribute("state") = "frozen";
            }
        }
    }
    workbook.markChanged(sheet.part);
    std::string line;
    // With both parts set, the line reads like "Blad1: kolombreedtes, vastgezet bij B3".
    for (const std::string& piece : nonEmptyStrings({layout.columnWidths ? "kolombreedtes" : "", layout.freeze ? "vastgezet bij " + upper(*layout.freeze) : ""}))
        line += (line.empty() ? "" : ", ") + piece;
    return std::optional<std::string>{sheet.name + ": " + line};
}

} // namespace ToolsOffice
