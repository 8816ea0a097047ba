// Reading a workbook's cell styles for the sheet renderer.

#include "ToolsOffice/SheetRenderer.h"

#include "ToolsOffice/OfficeAttributes.h"
#include "ToolsOffice/WorkbookPackage.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace ToolsOffice {

namespace {

// An index into a list, or none when it is missing, unreadable, negative or too large.
std::optional<std::size_t> listIndex(pugi::xml_node element, const char* name, std::size_t size)
{
    const auto index = integerNumber(attribute(element, name));
    // The index must lie below the list's size: with three fonts, 0 to 2 pass and 3 gives none.
    // Callers can therefore subscript the list with the result without a check of their own.
    if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= size) return std::nullopt;
    return static_cast<std::size_t>(*index);
}

} // namespace

bool SheetRenderer::fontFlag(pugi::xml_node element)
{
    const auto value = attribute(element, "val");
    // A missing val equals neither string, so a bare "b" element turns bold on. An absent element
    // has no val to switch it off either, so cellStyle asks only about elements it has found.
    return !(value == "0" || value == "false");
}

std::optional<std::string> SheetRenderer::rgbColor(pugi::xml_node element)
{
    if (!element) return std::nullopt;
    const auto rgb = attribute(element, "rgb");
    if (!rgb || rgb->size() <= 5) return std::nullopt;
    // An eight-digit value starts with its alpha, which is dropped: "FF1f4e79" becomes "1f4e79"
    // and then "1F4E79". The length test above keeps the subtraction from wrapping below zero.
    std::string last = rgb->substr(rgb->size() - 6);
    std::ranges::transform(last, last.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return last;
}

SheetRenderer::CellStyle SheetRenderer::cellStyle(pugi::xml_node xf, const std::map<std::int64_t, std::string>& formats,
                                                  const std::vector<pugi::xml_node>& fonts,
                                                  const std::vector<pugi::xml_node>& fills)
{
    CellStyle style;
    const std::int64_t formatId = integerNumber(attribute(xf, "numFmtId")).value_or(0);
    // The map goes first, so a format from the workbook wins over the fallback by id. Of the ids
    // it lacks, 22 becomes "dd-mm-yyyy" and 37 becomes "General".
    if (auto found = formats.find(formatId); found != formats.end()) style.numberFormat = found->second;
    else style.numberFormat = formatId >= 14 && formatId <= 22 ? "dd-mm-yyyy" : "General";
    // Without a usable font index the style keeps its defaults: not bold, not italic, no colour
    // and size 11.
    if (auto font = listIndex(xf, "fontId", fonts.size())) {
        const pugi::xml_node element = fonts[*font];
        if (auto bold = firstChild(element, "b", spreadsheetNamespace)) style.bold = fontFlag(bold);
        if (auto italic = firstChild(element, "i", spreadsheetNamespace)) style.italic = fontFlag(italic);
        style.color = rgbColor(firstChild(element, "color", spreadsheetNamespace));
        style.size = decimalNumber(attribute(firstChild(element, "sz", spreadsheetNamespace), "val")).value_or(11);
    }
    if (auto fill = listIndex(xf, "fillId", fills.size())) {
        const auto pattern = firstChild(fills[*fill], "patternFill", spreadsheetNamespace);
        // In a solid pattern the visible colour is fgColor, not bgColor. Other pattern types leave
        // the cell without a fill.
        if (pattern && attribute(pattern, "patternType") == "solid")
            style.fill = rgbColor(firstChild(pattern, "fgColor", spreadsheetNamespace));
    }
    if (auto alignment = firstChild(xf, "alignment", spreadsheetNamespace)) style.align = attribute(alignment, "horizontal");
    return style;
}

std::vector<SheetRenderer::CellStyle> SheetRenderer::readStyles(const PartEntries& entries)
{
    const auto bytes = lookupPartData("xl/styles.xml", entries);
    if (!bytes) return {CellStyle{}};
    auto parsed = parseXMLRootElement(*bytes);
    if (!parsed || !parsed->element()) return {CellStyle{}};
    const pugi::xml_node root = parsed->element();
    // These formats are known by id alone. The loop below assigns over them, so a numFmt with the
    // same id replaces the entry here.
    std::map<std::int64_t, std::string> formats{{0, "General"},    {1, "0"},           {2, "0.00"},
                                                {3, "#,##0"},      {4, "#,##0.00"},    {9, "0%"},
                                                {10, "0.00%"},     {14, "dd-mm-yyyy"}, {49, "@"}};
    for (auto format : children(firstChild(root, "numFmts", spreadsheetNamespace), "numFmt", spreadsheetNamespace))
        if (auto id = integerNumber(attribute(format, "numFmtId"))) formats[*id] = attribute(format, "formatCode").value_or("General");
    // The nodes in both lists point into the parsed document, so "parsed" must stay alive until
    // the last cellStyle call.
    const auto fonts = children(firstChild(root, "fonts", spreadsheetNamespace), "font", spreadsheetNamespace);
    const auto fills = children(firstChild(root, "fills", spreadsheetNamespace), "fill", spreadsheetNamespace);
    std::vector<CellStyle> styles;
    for (auto xf : children(firstChild(root, "cellXfs", spreadsheetNamespace), "xf", spreadsheetNamespace))
        styles.push_back(cellStyle(xf, formats, fonts, fills));
    return styles;
}

} // namespace ToolsOffice
