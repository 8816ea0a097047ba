// A new XLSX file from sheets of values and formulas.

#pragma once

#include "ToolsOffice/CellFormats.h"
#include "ToolsOffice/CellValue.h"
#include "ToolsOffice/SheetLayout.h"
#include "ToolsOffice/SpreadsheetCharts.h"
#include "ToolsOffice/OfficeXML.h"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace DesktopCore {
class JSONValue;
}

namespace ToolsOffice {

class WorkbookPackage;

// A constant, or a formula without its leading "=".
struct InputCell {
    std::variant<CellValue, std::string> content;
    static InputCell value(CellValue v) { return InputCell{std::move(v)}; }
    static InputCell formula(std::string text) { return InputCell{std::move(text)}; }
    bool isFormula() const { return content.index() == 1; }
    friend bool operator==(const InputCell& a, const InputCell& b) { return a.content == b.content; }

    // One row of a tool call's sheet; appends a problem and gives none when it is no list (defined
    // with the spreadsheet tools, which read the call).
    static std::optional<std::vector<InputCell>> parseRow(const DesktopCore::JSONValue& row,
                                                          std::vector<std::string>& problems);
};

struct InputSheet {
    std::string name;
    std::vector<std::vector<InputCell>> rows; // row 1 first, column A first

    // Element `index` of a tool call's "sheets"; appends a problem and gives none when it has no text
    // name or no row list (defined with the spreadsheet tools, which read the call).
    static std::optional<InputSheet> parse(std::size_t index, const DesktopCore::JSONValue& sheet,
                                           std::vector<std::string>& problems);
};

// A complete XLSX file from sheets of values and formulas: cached formula results computed by the
// engine, a frozen bold header row on `headerColour` (six hexadecimal digits), widths from content.
std::expected<std::string, ToolsOfficeError> createWorkbook(const std::vector<InputSheet>& sheets, std::string_view headerColour);

// A written file and the lines that report its formats ("Opmaak: Blad1!B2:D20; Blad1: kolombreedtes").
struct WrittenWorkbook {
    std::string bytes;
    std::vector<std::string> lines;
};
std::expected<WrittenWorkbook, ToolsOfficeError> createWorkbook(const std::vector<InputSheet>& sheets, std::string_view headerColour,
                                                                const std::vector<FormatInput>& formats, const std::vector<SheetLayoutInput>& layouts);
std::expected<WrittenWorkbook, ToolsOfficeError> createWorkbook(const std::vector<InputSheet>& sheets, std::string_view headerColour,
                                                                const std::vector<ChartInput>& charts, const std::vector<FormatInput>& formats,
                                                                const std::vector<SheetLayoutInput>& layouts);
// The format step shared by the writer and the editor: formats and layouts, reported in one line.
std::expected<std::vector<std::string>, ToolsOfficeError> applyFormats(WorkbookPackage& workbook, const std::vector<FormatInput>& formats,
                                                                       const std::vector<SheetLayoutInput>& layouts);
// The text of one worksheet part.
std::string worksheetXML(const std::vector<std::vector<InputCell>>& rows);
// Semicolons outside double-quoted text become commas.
std::string normalizeFormulaSeparators(std::string_view formula);
// Functions newer than the file format's first edition carry the "_xlfn." prefix in files; without it
// spreadsheet applications show #NAME? for them (CONCAT).
std::string prefixFutureFunctions(std::string_view formula);

} // namespace ToolsOffice
