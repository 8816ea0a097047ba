// Decoding the charts, formats and layout entries the workbook tools accept.

#include "ToolsOffice/WorkbookExtras.h"

#include "ToolsOffice/OfficeToolArguments.h"
#include "ToolsOffice/Utf8Prefix.h"

#include <algorithm>
#include <charconv>

namespace ToolsOffice {

using DesktopCore::JSONValue;
using DesktopAgent::ToolFailure;

namespace {

// Turns the charts, formats and layout arguments of a workbook tool call into typed inputs.
// parseWorkbookExtras passes each of the three keys through entries(), which yields a list as it
// is, wraps a lone object in a one-element list and gives nothing for other kinds. Each entry then
// goes to the parse method of its type, which reads optional members through text() and flag(), so
// a member of the wrong JSON kind counts as absent. Charts and formats can fail and end the call
// at the first bad entry; layout entries cannot.
JSONValue::Array entries(const JSONValue& arguments, std::string_view key)
{
    const auto* value = arguments[key];
    if (!value) return {};
    if (const auto* list = value->arrayValue()) return *list;
    if (value->objectValue()) return {*value};
    return {};
}

std::optional<std::string> text(const JSONValue& object, std::string_view key)
{
    const auto* value = object[key];
    const auto* string = value ? value->stringValue() : nullptr;
    return string ? std::optional<std::string>(*string) : std::nullopt;
}

// The kind is checked before the value is taken, so the string "true" or the number 1 leaves the
// flag absent instead of switching it on.
std::optional<bool> flag(const JSONValue& object, std::string_view key)
{
    const auto* value = object[key];
    return value && value->kind() == JSONValue::Kind::Bool ? value->boolValue() : std::nullopt;
}

} // namespace

// Only the type decides whether a chart is accepted. The comparison is exact, so "Column" is
// refused just like a missing type or an entry that is not an object. Sheet, ranges and anchor are
// carried over as text without a check here.
std::expected<ChartInput, ToolsOfficeError> ChartInput::parse(const JSONValue& chart)
{
    const auto type = chart.objectValue() ? text(chart, "type") : std::nullopt;
    if (!type || (*type != "column" && *type != "bar" && *type != "line" && *type != "pie"))
        return std::unexpected(ToolsOfficeError{"Gebruik als grafiektype column, bar, line of pie."});
    ChartInput input{.type = *type,
                     .sheet = text(chart, "sheet"),
                     .title = text(chart, "title"),
                     .dataRange = text(chart, "dataRange"),
                     .categoryColumn = text(chart, "categoryColumn"),
                     .valueColumns = std::nullopt,
                     .anchor = text(chart, "anchor")};
    if (input.title) input.title = firstCharacters(*input.title, 200);
    // Entries that are not strings are dropped, so ["B", 3, "C"] gives B and C. A list without a
    // single string still yields a present but empty vector, which differs from the nullopt left
    // when the key is absent or not a list.
    if (const auto* columns = chart["valueColumns"]; columns && columns->arrayValue()) {
        std::vector<std::string> names;
        for (const auto& column : *columns->arrayValue())
            if (const auto* name = column.stringValue()) names.push_back(*name);
        input.valueColumns = std::move(names);
    }
    return input;
}

// The range is the one required member and its text is not examined here. The other members stay
// optional, so an absent bold remains distinct from bold set to false.
std::expected<FormatInput, ToolFailure> FormatInput::parse(const JSONValue& format)
{
    auto range = format.objectValue() ? text(format, "range") : std::nullopt;
    if (!range) return std::unexpected(ToolFailure{"Missing required argument 'range' (a string)."});
    return FormatInput{.sheet = text(format, "sheet"),
                       .range = std::move(*range),
                       .numberFormat = text(format, "numberFormat"),
                       .bold = flag(format, "bold"),
                       .italic = flag(format, "italic"),
                       .fontColor = text(format, "fontColor"),
                       .fill = text(format, "fill"),
                       .align = text(format, "align"),
                       .wrap = flag(format, "wrap")};
}

// An entry that is not an object becomes an empty input rather than an error, and it still counts
// towards the limit on layout entries.
SheetLayoutInput SheetLayoutInput::parse(const JSONValue& layout)
{
    if (!layout.objectValue()) return {};
    SheetLayoutInput input{.sheet = text(layout, "sheet"), .columnWidths = std::nullopt, .freeze = text(layout, "freeze")};
    if (const auto* widths = layout["columnWidths"]; widths && widths->objectValue()) {
        // The object's members are held in key order already.
        std::vector<std::pair<std::string, double>> pairs;
        for (const auto& [key, value] : *widths->objectValue()) {
            // Zero is the outcome for every width that cannot be read: "12px", "abc", null or a
            // number too large for a double. The column keeps its pair in the list all the same.
            double width = 0;
            if (value.kind() == JSONValue::Kind::Number) {
                width = *value.doubleValue();
            } else if (const auto* digits = value.stringValue()) {
                // A number as C reads it, locale aside: from_chars alone refuses the explicit plus sign.
                std::string_view number = *digits;
                // The plus sign is removed only when something other than a second sign follows.
                // "+12.5" is read as 12.5, while "+-5" keeps its plus, fails in from_chars and
                // ends as 0.
                if (number.size() > 1 && number.front() == '+' && number[1] != '-' && number[1] != '+') number.remove_prefix(1);
                double parsed = 0;
                const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), parsed);
                // Parsing must reach the end of the text; otherwise "12px" would pass as 12.
                if (error == std::errc() && end == number.data() + number.size()) width = parsed;
            }
            pairs.emplace_back(key, width);
        }
        input.columnWidths = std::move(pairs);
    }
    return input;
}

std::expected<WorkbookExtras, WorkbookExtras::Failure> OfficeTools::parseWorkbookExtras(const JSONValue& arguments, std::string_view toolName)
{
    WorkbookExtras extras;
    // Charts are parsed before formats, so when both lists hold a bad entry the chart's error is
    // the one returned.
    for (const auto& chart : entries(arguments, "charts")) {
        auto parsed = ChartInput::parse(chart);
        if (!parsed) return std::unexpected(parsed.error());
        extras.charts.push_back(std::move(*parsed));
    }
    for (const auto& format : entries(arguments, "formats")) {
        auto parsed = FormatInput::parse(format);
        if (!parsed) return std::unexpected(parsed.error());
        extras.formats.push_back(std::move(*parsed));
    }
    for (const auto& layout : entries(arguments, "layout")) extras.layout.push_back(SheetLayoutInput::parse(layout));
    // The limits are inclusive: 10 charts pass and 11 are refused. The lists are not shortened to
    // fit; one list that is too long rejects the whole call.
    if (extras.charts.size() > 10 || extras.formats.size() > 100 || extras.layout.size() > 20)
        return std::unexpected(ToolsOfficeError{OfficeToolArguments::shapeError(toolName, {"charts: at most 10, formats: at most 100, layout: at most 20"})});
    return extras;
}

} // namespace ToolsOffice
