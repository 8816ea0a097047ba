// A filtered, counted, grouped, aggregated and sorted view of one sheet.

#pragma once

#include "DesktopCore/JSONValue.h"
#include "ToolsOffice/OfficeXML.h"
#include "ToolsOffice/QueryTable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ToolsOffice {

// A filtered, counted, grouped, aggregated and sorted view of one sheet, from the spreadsheet
// question tool's arguments; column references are resolved only when the query runs.
struct SpreadsheetQuery {
    struct Condition {
        std::string column;
        std::string op;
        std::optional<DesktopCore::JSONValue> value;
    };
    struct CountWhere {
        std::vector<std::string> columns;
        std::string op;
        std::optional<DesktopCore::JSONValue> value;
        std::optional<std::int64_t> atLeast;
        std::optional<std::string> label;
    };
    struct Aggregate {
        std::string fn;
        std::optional<std::string> column;
        std::optional<std::vector<std::string>> columns;
        std::optional<std::string> label;
        static std::expected<Aggregate, ToolsOfficeError> parse(const DesktopCore::JSONValue& value);
    };
    struct Sort {
        std::string column;
        bool descending = false;
    };

    std::optional<std::string> sheet;
    std::vector<Condition> filters;
    std::optional<CountWhere> countWhere;
    std::vector<std::string> groupBy;
    std::vector<Aggregate> aggregates;
    std::vector<std::string> columns;
    std::vector<Sort> sort;
    std::optional<std::int64_t> limit;

    // A refusal of the request. A filter without its column is the agent's missing-argument failure,
    // which the tool passes on as it stands rather than as a refusal of the query's shape.
    struct RequestError {
        std::string message;
        bool missingArgument = false;
        RequestError(ToolsOfficeError error) : message(std::move(error.message)) {}
        RequestError(std::string text, bool missing) : message(std::move(text)), missingArgument(missing) {}
    };
    static std::expected<SpreadsheetQuery, RequestError> parse(const DesktopCore::JSONValue& arguments);
    // The answer: a summary line, a Markdown table, the sheet's columns and how to use the numbers.
    std::expected<std::string, ToolsOfficeError> execute(const QueryTable& table) const;
};

// The Dutch word of each aggregate function, for generated labels ("som Bedrag").
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 7> aggregateWords{{
    {"avg", "gemiddelde"},
    {"sum", "som"},
    {"count", "aantal"},
    {"min", "minimum"},
    {"max", "maximum"},
    {"median", "mediaan"},
    {"stdev", "standaarddeviatie"},
}};

// The header index a reference names: a header name (trimmed, case-blind) or a sheet column letter
// counted from `firstColumn`; otherwise the message listing the header.
std::expected<std::size_t, ToolsOfficeError> resolveQueryColumn(const std::string& reference, const std::vector<std::string>& header,
                                                                std::int64_t firstColumn);
// As resolveQueryColumn, but a name of the working header (the count label included) is tried first;
// letters and the message still use the table header.
std::expected<std::size_t, ToolsOfficeError> resolveWorkingColumn(const std::string& reference, const std::vector<std::string>& working,
                                                                  const std::vector<std::string>& header, std::int64_t firstColumn);
// Whether row `a` sorts before row `b` on `column`: numbers as numbers, other cells by their text in
// Dutch collation; `descending` reverses it.
bool compareRowsForSort(const std::vector<CellValue>& a, const std::vector<CellValue>& b, std::size_t column, bool descending);
// The Markdown lines "| ... |" of result rows [begin, end).
std::vector<std::string> resultRowLines(const std::vector<std::vector<CellValue>>& rows, std::size_t begin, std::size_t end);

std::vector<std::string> queryTextList(const DesktopCore::JSONValue* value);
std::expected<std::string, ToolsOfficeError> queryOperator(const DesktopCore::JSONValue* value);
bool conditionMatches(const CellValue* cell, const std::string& op, const std::optional<DesktopCore::JSONValue>& value);
std::optional<double> aggregateValue(const std::string& fn, const std::vector<CellValue>& cells);

} // namespace ToolsOffice
