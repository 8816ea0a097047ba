// The repair of the Office tools' arguments towards the shape their schemas describe.

#pragma once

#include "DesktopCore/JSONValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsOffice::OfficeToolArguments {

// Models call the Office tools with arguments in many shapes: a JSON object sent as text, other key
// names, a single value where a list belongs, cells as objects, numbers as text, operators as
// words. These rules rewrite an argument object towards the one shape the tool's schema describes.
// Nothing here refuses: what cannot be repaired passes on unchanged for the handler to report with
// shapeError.

using Object = DesktopCore::JSONValue::Object;

struct Context {
    // Numbers written as text become numbers where the rules say so.
    bool coerce = false;
    // The user's request; orders the columns of record rows.
    std::string request;
};

DesktopCore::JSONValue normalize(std::string_view toolName, DesktopCore::JSONValue arguments, bool coerce = false,
                                 std::string request = {});
// What the model reads when the repaired arguments still do not decode: the problems (five at most)
// and a correct call of the tool.
std::string shapeError(std::string_view toolName, const std::vector<std::string>& problems);

DesktopCore::JSONValue coerceNumber(const DesktopCore::JSONValue& value);
void normalizePath(Object& arguments, std::string_view key, std::optional<std::string_view> defaultExtension);
void normalizeCreateDocument(Object& arguments);
// A text split at "," and ";" into trimmed, non-empty names; any other value unchanged.
std::optional<DesktopCore::JSONValue> splitColumnList(const DesktopCore::JSONValue* value);

// Spreadsheet content.
void normalizeCreateSpreadsheet(Object& arguments, const Context& context);
void normalizeEditSpreadsheet(Object& arguments, const Context& context);
DesktopCore::JSONValue normalizeSheet(std::size_t position, const DesktopCore::JSONValue& sheet, const Context& context);
std::string sheetName(const DesktopCore::JSONValue* name, std::size_t position);
DesktopCore::JSONValue normalizeRows(const DesktopCore::JSONValue& rows, const Context& context);
struct CellEntry {
    std::int64_t column = 0;
    std::int64_t row = 0;
    DesktopCore::JSONValue value;
};
std::optional<CellEntry> cellEntry(const DesktopCore::JSONValue& value);
DesktopCore::JSONValue normalizeChange(const DesktopCore::JSONValue& change, const Context& context);
std::vector<std::string> orderByMention(std::vector<std::string> names, std::string_view request);

// Charts, formats and layout.
void normalizeChartsAndFormats(Object& arguments);
std::optional<DesktopCore::JSONValue> normalizeCharts(const DesktopCore::JSONValue* value);
DesktopCore::JSONValue normalizeChart(const DesktopCore::JSONValue& chart);
DesktopCore::JSONValue chartType(const DesktopCore::JSONValue& value);
// The first mention of a chart in a request, unless a negation shortly before it in the same
// sentence takes it back; and what a workbook made without the asked-for chart tells the model.
std::optional<std::string> chartMention(std::string_view request);
std::string_view missingChartMessage();

// Queries.
void normalizeQuery(Object& arguments, const Context& context);
void normalizeCondition(Object& condition, const Context& context);
DesktopCore::JSONValue normalizeAggregate(const DesktopCore::JSONValue& aggregate);

// Spaces, tabs and other horizontal white space removed at both ends; line breaks stay.
std::string trimmedHorizontal(std::string_view text);

} // namespace ToolsOffice::OfficeToolArguments
