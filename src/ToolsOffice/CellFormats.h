// Formatting requests for a rectangle of a sheet, and applying them to a workbook.

#pragma once

#include "ToolsOffice/OfficeXML.h"
#include "ToolsOffice/SheetLayout.h"

#include "DesktopAgent/Tools/ToolContract.h"
#include "DesktopCore/JSONValue.h"

#include <pugixml.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsOffice {

class WorkbookPackage;

// One formatting request for a rectangle of one sheet; absent members leave the cells as they are.
struct FormatInput {
    std::optional<std::string> sheet;
    std::string range; // B2:D20, B2 or A:C
    std::optional<std::string> numberFormat; // preset name or format code
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<std::string> fontColor;
    std::optional<std::string> fill;
    std::optional<std::string> align;
    std::optional<bool> wrap;

    // One format entry of a tool's arguments: a text range is required, other fields of the wrong
    // JSON kind are left absent.
    static std::expected<FormatInput, DesktopAgent::ToolFailure> parse(const DesktopCore::JSONValue& json);
};

struct FormatRange {
    std::int64_t firstRow = 0;
    std::int64_t firstColumn = 0;
    std::int64_t lastRow = 0;
    std::int64_t lastColumn = 0;
    friend bool operator==(const FormatRange&, const FormatRange&) = default;
};

// Applies the formats, then the layouts; one line per request ("Blad1!B2:D20", "Blad1: kolombreedtes").
std::expected<std::vector<std::string>, ToolsOfficeError> applyFormatting(WorkbookPackage& workbook, const std::vector<FormatInput>& formats,
                                                                          const std::vector<SheetLayoutInput>& layouts);
std::expected<FormatRange, ToolsOfficeError> parseFormatRange(std::string_view range, std::int64_t lastRow);
// "FF" and six upper-case hexadecimal digits.
std::expected<std::string, ToolsOfficeError> parseFormatColor(std::string_view color);
std::string resolveNumberFormat(std::string_view numberFormat);
// The id of a format code, adding a numFmt record to the styles when the code is neither built in nor present.
std::int64_t numberFormatId(std::string_view code, pugi::xml_node stylesRoot);

} // namespace ToolsOffice
