// The drawing of a workbook's worksheets as grids on PDF pages without an Office suite.

#pragma once

#include "ToolsOffice/CellValue.h"
#include "ToolsOffice/OfficeXML.h"
#include "ToolsOffice/ZipPackage.h"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ToolsOffice {

// Draws every worksheet of an XLSX or XLSM workbook as a grid on landscape A4 PDF pages, without an
// Office suite: cell texts under their number formats and styles, column widths and row heights,
// fills, light gridlines and the places of anchored charts; formulas without a cached value are
// computed, or shown as their formula in grey.
class SheetRenderer {
public:
    struct CellStyle {
        std::string numberFormat = "General";
        bool bold = false;
        bool italic = false;
        std::optional<std::string> color;
        std::optional<std::string> fill;
        std::optional<std::string> align;
        double size = 11;
        friend bool operator==(const CellStyle&, const CellStyle&) = default;
    };
    struct Output {
        std::string pdf;
        std::vector<std::string> warnings;
        std::vector<std::string> chartNotes;
    };
    using Failure = std::variant<ZipPackage::ZipError, ToolsOfficeError>;

    static constexpr std::int64_t maximumRows = 300;
    static constexpr std::int64_t maximumColumns = 40;
    static constexpr double pageWidth = 841.89;
    static constexpr double pageHeight = 595.28;

    static std::expected<Output, Failure> render(std::string_view bytes);

    // One style per xf of cellXfs, in order; one default style when the style sheet is missing or unreadable.
    static std::vector<CellStyle> readStyles(const PartEntries& entries);
    // The style of one xf element, given the number formats by id and the style sheet's fonts and fills.
    static CellStyle cellStyle(pugi::xml_node xf, const std::map<std::int64_t, std::string>& formats,
                               const std::vector<pugi::xml_node>& fonts, const std::vector<pugi::xml_node>& fills);
    // The on/off value of a font child such as "b": only "0" and "false" are off.
    static bool fontFlag(pugi::xml_node element);
    // The last six hex digits of an "rgb" attribute in upper case; none without one of at least six.
    static std::optional<std::string> rgbColor(pugi::xml_node element);
    // The text of a cell's value under its number-format code, as a Dutch spreadsheet roughly shows it.
    static std::string formatValue(const CellValue& value, std::string_view formatCode);
    // A column width in character units as points: (w × 7 + 5) × 0.75, 0 for hidden columns.
    static double columnPoints(double width) { return width > 0 ? (width * 7 + 5) * 0.75 : 0; }
};

} // namespace ToolsOffice
