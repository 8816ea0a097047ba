// Decoding a spreadsheet query and running it over a sheet's table.

#include "ToolsOffice/SpreadsheetQuery.h"

#include "DesktopAgent/Tools/ToolArguments.h"
#include "DesktopCore/Expected.h"
#include "ToolsOffice/CellReference.h"
#include "ToolsOffice/SheetLayout.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numeric>
#include <unordered_map>

namespace ToolsOffice {

using DesktopCore::JSONValue;

namespace {

// queryOperator accepts only these exact spellings, with no trimming or case folding.
// conditionMatches ends its comparison chains in ">=", so an operator added here without a branch
// of its own there would act as ">=".
constexpr std::array<std::string_view, 9> operators{"=", "!=", "<", "<=", ">", ">=", "contains", "empty", "notEmpty"};
// A name added here also needs a branch in aggregateValue, which gives nothing for a name it does
// not know. Without an entry in aggregateWords, the generated label falls back to the name itself.
constexpr std::array<std::string_view, 7> functions{"avg", "sum", "count", "min", "max", "median", "stdev"};

// Builds the word list for refusal messages from the same tables the checks use, so the message
// and the check cannot drift apart.
template <std::size_t N>
std::string vocabulary(const std::array<std::string_view, N>& words)
{
    std::string text;
    for (std::string_view word : words) text += (text.empty() ? "" : ", ") + std::string(word);
    return text;
}

// An absent key or null → nothing; an array → its elements; any other value → itself.
std::vector<const JSONValue*> listForm(const JSONValue* value)
{
    // The pointers refer to elements inside the caller's JSON value, so the list may not outlive
    // it. Because a lone value counts as a list of one, a request may give "filters" as a single
    // object instead of an array.
    std::vector<const JSONValue*> list;
    if (!value || value->isNull()) return list;
    if (const auto* array = value->arrayValue()) {
        for (const JSONValue& element : *array) list.push_back(&element);
        return list;
    }
    list.push_back(value);
    return list;
}

// A value that is not an object gives null, which stringOf and listForm both accept, so calls can
// be nested without a check in between.
const JSONValue* member(const JSONValue& object, std::string_view key) { return object.objectValue() ? object[key] : nullptr; }

// Only a JSON string counts; a value of another kind is treated as absent rather than converted.
std::optional<std::string> stringOf(const JSONValue* value)
{
    if (value && value->stringValue()) return *value->stringValue();
    return std::nullopt;
}

// Column references and names: trimmed of white space (line breaks stay), then lower-cased.
std::string folded(std::string_view text) { return lowercased(trimmedWhitespace(text, false)); }

// Cell and value texts in conditions: trimmed of white space and line breaks, then lower-cased.
std::string foldedValue(std::string_view text) { return lowercased(trimmedWhitespace(text, true)); }

// A null pointer stands for a cell beyond the end of a short row and counts as empty, like a null
// cell or blank text. The number 0 and the boolean false are filled cells.
bool isEmptyCell(const CellValue* cell) { return !cell || cell->isNull() || (cell->isText() && isBlankText(cell->asText())); }

// countWhere and the aggregates test these words before looking up a header, so a header that is
// itself called "alle" means all numeric columns there. Filters, groupBy, columns and sort do not
// use this test.
bool isAllColumns(std::string_view reference)
{
    const std::string text = folded(reference);
    return text == "*" || text == "all" || text == "alle" || text == "alles";
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator)
{
    std::string result;
    for (std::size_t i = 0; i < texts.size(); ++i) result += (i ? std::string(separator) : "") + texts[i];
    return result;
}

// Formatting for display only: rows keep their full values through grouping and sorting, and
// rounding happens when the final lines are written.
std::string cellText(const CellValue& value)
{
    auto escaped = [](std::string text) {
        std::string result;
        // A bare "|" would end the Markdown cell and a line break would end the table row, so the
        // first is escaped and the second becomes a space.
        for (char c : text) result += c == '|' ? std::string("\\|") : c == '\n' ? std::string(" ") : std::string(1, c);
        return result;
    };
    switch (value.kind()) {
    case CellValue::Kind::string: return escaped(value.asText());
    case CellValue::Kind::boolean: return value.asBoolean() ? "true" : "false";
    case CellValue::Kind::null: return {};
    case CellValue::Kind::number: {
        double x = value.asNumber();
        // Rounds to two decimals, so 3.14159 becomes 314.159, then 314, then 3.14. Whole and
        // non-finite numbers skip the rounding.
        if (std::isfinite(x) && x != std::trunc(x)) x = std::round(x * 100) / 100;
        return formatCellNumber(x);
    }
    }
    return {};
}

} // namespace

// Header names are tried before column letters, so a header called "B" wins over sheet column B.
// With duplicate headers the leftmost one is found.
std::expected<std::size_t, ToolsOfficeError> resolveQueryColumn(const std::string& reference, const std::vector<std::string>& header, std::int64_t firstColumn)
{
    const std::string wanted = folded(reference);
    for (std::size_t i = 0; i < header.size(); ++i)
        if (folded(header[i]) == wanted) return i;
    const std::string letters(trimmedWhitespace(reference, false));
    // The cast to unsigned char is needed because std::isalpha is undefined for negative values,
    // which the bytes of accented UTF-8 letters can be.
    if (!letters.empty() && letters.size() <= 3 && std::all_of(letters.begin(), letters.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })) {
        // Turns a sheet column into a position in the table. For a table that starts in column C,
        // "E" gives index 2, while "B" gives -1 and ends in the refusal below.
        const std::int64_t index = columnNumber(letters) - firstColumn;
        if (index >= 0 && static_cast<std::size_t>(index) < header.size()) return static_cast<std::size_t>(index);
    }
    return std::unexpected(ToolsOfficeError{"Kolom \"" + reference + "\" bestaat niet. Kolommen: " + joined(header, ", ") + "."});
}

// The fallback's index refers to the table header but is also valid in the working header, because
// execute builds that as the table header with at most one count column appended. Keep that order
// if more computed columns are added.
std::expected<std::size_t, ToolsOfficeError> resolveWorkingColumn(const std::string& reference, const std::vector<std::string>& working,
                                                                  const std::vector<std::string>& header, std::int64_t firstColumn)
{
    const std::string wanted = folded(reference);
    for (std::size_t i = 0; i < working.size(); ++i)
        if (folded(working[i]) == wanted) return i;
    return resolveQueryColumn(reference, header, firstColumn);
}

// Both rows must have a cell at the column, as there is no bounds check. The rows execute builds
// satisfy this, since each has one cell per result header.
bool compareRowsForSort(const std::vector<CellValue>& a, const std::vector<CellValue>& b, std::size_t column, bool descending)
{
    // One collator per thread: made once, never shared between threads.
    thread_local const std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale("nl"), status));
        // If the collator cannot be made, this thread keeps a null one and orders texts by their
        // bytes from then on.
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    const CellValue& x = a[column];
    const CellValue& y = b[column];
    int order = 0;
    const auto nx = queryNumber(x);
    const auto ny = queryNumber(y);
    // Numeric order needs both cells to read as numbers; if only one does, the pair is compared by
    // text.
    if (nx && ny) {
        order = *nx < *ny ? -1 : (*nx > *ny ? 1 : 0);
    } else if (collator) {
        UErrorCode status = U_ZERO_ERROR;
        order = collator->compareUTF8(textForm(x), textForm(y), status);
    } else {
        order = textForm(x).compare(textForm(y));
    }
    // Descending flips the comparison instead of negating the result, so equal cells give false in
    // both directions. std::stable_sort requires that, and it leaves ties in their earlier order.
    return descending ? order > 0 : order < 0;
}

std::vector<std::string> resultRowLines(const std::vector<std::vector<CellValue>>& rows, std::size_t begin, std::size_t end)
{
    std::vector<std::string> lines;
    // An end past the last row is cut back, and a begin at or past it gives no lines.
    for (std::size_t i = begin; i < std::min(end, rows.size()); ++i) {
        std::vector<std::string> texts;
        for (const CellValue& value : rows[i]) texts.push_back(cellText(value));
        lines.push_back("| " + joined(texts, " | ") + " |");
    }
    return lines;
}

std::vector<std::string> queryTextList(const JSONValue* value)
{
    std::vector<std::string> texts;
    for (const JSONValue* element : listForm(value)) {
        // A column name may arrive as a JSON number, such as a year used as a header, and is then
        // turned into text. Elements that are neither string nor number are dropped without a
        // refusal.
        if (const auto* text = element->stringValue()) texts.push_back(*text);
        else if (const auto number = element->doubleValue()) texts.push_back(formatCellNumber(*number));
    }
    return texts;
}

std::expected<std::string, ToolsOfficeError> queryOperator(const JSONValue* value)
{
    // A missing operator or one that is not a string gets the same refusal as an unknown one.
    if (const auto text = stringOf(value); text && std::find(operators.begin(), operators.end(), *text) != operators.end()) return *text;
    return std::unexpected(ToolsOfficeError{"Gebruik als op een van: " + vocabulary(operators) + "."});
}

std::expected<SpreadsheetQuery::Aggregate, ToolsOfficeError> SpreadsheetQuery::Aggregate::parse(const JSONValue& value)
{
    const auto fn = stringOf(member(value, "fn"));
    if (!fn || std::find(functions.begin(), functions.end(), *fn) == functions.end())
        return std::unexpected(ToolsOfficeError{"Gebruik als fn een van: " + vocabulary(functions) + "."});
    Aggregate aggregate{*fn, stringOf(member(value, "column")), std::nullopt, stringOf(member(value, "as"))};
    // An empty list is stored as present but empty; execute treats that as no list and falls back
    // to the single column.
    if (const JSONValue* columns = member(value, "columns")) aggregate.columns = queryTextList(columns);
    return aggregate;
}

// Stops at the first refusal. Errors from queryOperator and Aggregate::parse become a RequestError
// through its one-argument constructor, which leaves missingArgument false.
std::expected<SpreadsheetQuery, SpreadsheetQuery::RequestError> SpreadsheetQuery::parse(const JSONValue& arguments)
{
    SpreadsheetQuery query;
    query.sheet = stringOf(member(arguments, "sheet"));
    for (const JSONValue* element : listForm(member(arguments, "filters"))) {
        // The column is checked before the operator, so a filter lacking both is reported as a
        // missing argument.
        auto column = DesktopAgent::requiredStringArgument("column", *element);
        if (!column) return std::unexpected(RequestError{column.error().message, true});
        const std::string op = TRY(queryOperator(member(*element, "op")));
        std::optional<JSONValue> value;
        if (const JSONValue* v = member(*element, "value")) value = *v;
        query.filters.push_back({*column, op, value});
    }
    // A countWhere that is not an object is skipped without a refusal, and the query runs without
    // a count column.
    if (const JSONValue* count = member(arguments, "countWhere"); count && count->objectValue()) {
        CountWhere where{queryTextList(member(*count, "columns")), TRY(queryOperator(member(*count, "op"))), std::nullopt, std::nullopt, stringOf(member(*count, "as"))};
        if (const JSONValue* v = member(*count, "value")) where.value = *v;
        if (const JSONValue* atLeast = member(*count, "atLeast")) where.atLeast = atLeast->intValue();
        // Without columns the count would be 0 for every row, so the request is refused here
        // instead of giving a meaningless column.
        if (where.columns.empty()) return std::unexpected(ToolsOfficeError{"countWhere.columns moet minstens één kolom bevatten."});
        query.countWhere = std::move(where);
    }
    query.groupBy = queryTextList(member(arguments, "groupBy"));
    for (const JSONValue* element : listForm(member(arguments, "aggregates"))) query.aggregates.push_back(TRY(Aggregate::parse(*element)));
    query.columns = queryTextList(member(arguments, "columns"));
    // A sort entry without a textual column is skipped, and a missing descending means ascending.
    for (const JSONValue* element : listForm(member(arguments, "sort")))
        if (const auto column = stringOf(member(*element, "column")))
            query.sort.push_back({*column, member(*element, "descending") && member(*element, "descending")->boolValue().value_or(false)});
    if (const JSONValue* limit = member(arguments, "limit")) query.limit = limit->intValue();
    return query;
}

// Tries a numeric comparison first and falls back to folded text when either side is not a number.
// Filters and countWhere both go through here, so a change affects both.
bool conditionMatches(const CellValue* cell, const std::string& op, const std::optional<JSONValue>& value)
{
    const bool empty = isEmptyCell(cell);
    if (op == "empty") return empty;
    if (op == "notEmpty") return !empty;
    // An empty cell fails every operator below, "!=" included: a blank cell does not satisfy "!=
    // 5". Only "empty" selects it.
    if (empty) return false;
    if (op != "contains") {
        std::optional<double> wanted;
        if (value && value->doubleValue()) wanted = value->doubleValue();
        else if (value && value->stringValue()) wanted = queryNumber(CellValue::text(*value->stringValue()));
        const auto number = queryNumber(*cell);
        if (number && wanted) {
            const double a = *number;
            const double b = *wanted;
            // Numbers are compared exactly, without tolerance or rounding, so a cell shown as 3.14
            // need not equal 3.14.
            return op == "=" ? a == b : op == "!=" ? a != b : op == "<" ? a < b : op == "<=" ? a <= b : op == ">" ? a > b : a >= b;
        }
    }
    // Stays empty when the condition has no value; "contains" then matches each filled cell, since
    // an empty text is found at position 0.
    std::string valueText;
    if (value && value->stringValue()) valueText = *value->stringValue();
    else if (value && value->doubleValue()) valueText = formatCellNumber(*value->doubleValue());
    const std::string a = foldedValue(textForm(*cell));
    const std::string b = foldedValue(valueText);
    // A number cell is searched in its text form, which is why "contains" skips the numeric
    // comparison above.
    if (op == "contains") return a.find(b) != std::string::npos;
    // Equal texts are canonically equivalent ones: a precomposed letter matches its decomposed form.
    const int order = compareFoldedTexts(a, b);
    if (op == "=") return order == 0;
    if (op == "!=") return order != 0;
    return op == "<" ? order < 0 : op == "<=" ? order <= 0 : op == ">" ? order > 0 : order >= 0;
}

// "count" counts filled cells of any kind, while the other functions use only cells that read as
// numbers. For 10, "x", a blank and 20, count is 3, sum is 30 and avg is 15.
std::optional<double> aggregateValue(const std::string& fn, const std::vector<CellValue>& cells)
{
    if (fn == "count") return static_cast<double>(std::count_if(cells.begin(), cells.end(), [](const CellValue& c) { return !isEmptyCell(&c); }));
    std::vector<double> values;
    for (const CellValue& cell : cells)
        if (const auto number = queryNumber(cell)) values.push_back(*number);
    // Without numbers there is no result, not even 0 for "sum"; execute then shows an empty cell.
    if (values.empty()) return std::nullopt;
    const double sum = std::accumulate(values.begin(), values.end(), 0.0);
    const auto count = static_cast<double>(values.size());
    if (fn == "sum") return sum;
    if (fn == "avg") return sum / count;
    if (fn == "min") return *std::min_element(values.begin(), values.end());
    if (fn == "max") return *std::max_element(values.begin(), values.end());
    if (fn == "median") {
        // Sorts the local copy, so the caller's cells keep their order. For 4, 1, 3, 2 the middle
        // is 2, and the median is (2 + 3) / 2 = 2.5.
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }
    if (fn == "stdev") {
        // This is the sample deviation, which divides by count - 1, so a single value would divide
        // by zero. For 2, 4, 6 the mean is 4, the squares add up to 8, and the result is the root
        // of 8 / 2, which is 2.
        if (values.size() < 2) return std::nullopt;
        const double mean = sum / count;
        double squares = 0;
        for (double x : values) squares += (x - mean) * (x - mean);
        return std::sqrt(squares / (count - 1));
    }
    return std::nullopt;
}

// Works in a fixed order: pick the numeric columns, filter, add the count column, project or
// group, sort, then cut to the limit. Later steps rely on earlier ones: grouping can name the
// count column, and sorting sees only the result's own headers. The table is not changed, since
// rows are copied.
std::expected<std::string, ToolsOfficeError> SpreadsheetQuery::execute(const QueryTable& table) const
{
    const auto& header = table.header;
    std::vector<std::string> groupNames;
    for (const std::string& reference : groupBy) groupNames.push_back(folded(reference));
    // The columns that "*" stands for. They are chosen from the unfiltered table, so a filter does
    // not change which columns take part.
    std::vector<std::string> numericColumns;
    for (std::size_t k = 0; k < header.size(); ++k) {
        std::size_t filled = 0;
        std::size_t numeric = 0;
        for (const auto& row : table.rows) {
            if (k >= row.size() || isEmptyCell(&row[k])) continue;
            ++filled;
            if (queryNumber(row[k])) ++numeric;
        }
        // At least 80% of the filled cells must be numbers: with 10 filled cells, 8 numbers
        // qualify and 7 do not. A wholly empty column is left out, as is one that groupBy names.
        if (filled > 0 && static_cast<double>(numeric) >= 0.8 * static_cast<double>(filled) &&
            std::find(groupNames.begin(), groupNames.end(), folded(header[k])) == groupNames.end())
            numericColumns.push_back(header[k]);
    }
    std::vector<std::size_t> filterIndexes;
    // Resolved before any row is read, so an unknown column is refused even when the table has no
    // rows.
    for (const Condition& condition : filters) filterIndexes.push_back(TRY(resolveQueryColumn(condition.column, header, table.firstColumn)));
    std::vector<std::vector<CellValue>> rows;
    for (const auto& row : table.rows) {
        bool keep = true;
        // All filters must hold, and the loop stops at the first that fails. A row too short for
        // the column passes null, which counts as an empty cell.
        for (std::size_t i = 0; i < filters.size() && keep; ++i)
            keep = conditionMatches(filterIndexes[i] < row.size() ? &row[filterIndexes[i]] : nullptr, filters[i].op, filters[i].value);
        if (keep) rows.push_back(row);
    }
    std::vector<std::string> working = header;
    if (countWhere) {
        std::vector<std::size_t> indexes;
        for (const std::string& reference : countWhere->columns) {
            if (isAllColumns(reference)) {
                for (const std::string& name : numericColumns) indexes.push_back(TRY(resolveQueryColumn(name, header, table.firstColumn)));
            } else {
                // Indexes are not deduplicated, so a column listed twice adds two to the count
                // when it matches.
                indexes.push_back(TRY(resolveQueryColumn(reference, header, table.firstColumn)));
            }
        }
        working.push_back(countWhere->label && !countWhere->label->empty() ? *countWhere->label : "aantal");
        std::vector<std::vector<CellValue>> counted;
        for (auto& row : rows) {
            double count = 0;
            for (std::size_t index : indexes)
                if (conditionMatches(index < row.size() ? &row[index] : nullptr, countWhere->op, countWhere->value)) ++count;
            // Brings the row to header width so that the count lands under its label, the last
            // name in working. With 5 headers, a row of 3 cells gets 2 padding cells and the count
            // goes to index 5.
            row.resize(header.size());
            row.push_back(CellValue::number(count));
            // Rows below the threshold disappear here, so groups, aggregates and the number of
            // matching rows in the summary leave them out.
            if (!countWhere->atLeast || count >= static_cast<double>(*countWhere->atLeast)) counted.push_back(std::move(row));
        }
        rows = std::move(counted);
    }
    const auto resolveWorking = [&](const std::string& reference) { return resolveWorkingColumn(reference, working, header, table.firstColumn); };
    auto at = [](const std::vector<CellValue>& row, std::size_t index) { return index < row.size() ? row[index] : CellValue::null(); };
    std::vector<std::string> resultHeader;
    std::vector<std::vector<CellValue>> result;
    // Plain listing: without requested columns it shows the whole working header, count column
    // included. The columns list is used only in this branch, not when grouping or aggregating.
    if (groupBy.empty() && aggregates.empty()) {
        std::vector<std::size_t> indexes;
        if (columns.empty()) {
            for (std::size_t i = 0; i < working.size(); ++i) indexes.push_back(i);
        } else {
            for (const std::string& reference : columns) indexes.push_back(TRY(resolveWorking(reference)));
        }
        for (std::size_t index : indexes) resultHeader.push_back(working[index]);
        for (const auto& row : rows) {
            std::vector<CellValue> line;
            for (std::size_t index : indexes) line.push_back(at(row, index));
            result.push_back(std::move(line));
        }
    } else {
        std::vector<std::size_t> groupIndexes;
        for (const std::string& reference : groupBy) groupIndexes.push_back(TRY(resolveWorking(reference)));
        struct Item {
            std::string fn;
            std::optional<std::size_t> column;
            std::string label;
        };
        std::vector<Item> plan;
        // Grouping without aggregates gives the number of rows per group.
        const std::vector<Aggregate> requested = aggregates.empty() && !groupBy.empty() ? std::vector<Aggregate>{{"count", std::nullopt, std::nullopt, std::nullopt}} : aggregates;
        for (const Aggregate& aggregate : requested) {
            std::vector<std::string> references;
            // A non-empty columns list goes before the single column. With neither, "count" counts
            // rows and the other functions take all numeric columns.
            if (aggregate.columns && !aggregate.columns->empty()) references = *aggregate.columns;
            else if (aggregate.column) references = {*aggregate.column};
            else if (aggregate.fn != "count") references = {"*"};
            std::vector<std::size_t> indexes;
            for (const std::string& reference : references) {
                if (isAllColumns(reference)) {
                    for (const std::string& name : numericColumns) indexes.push_back(TRY(resolveWorking(name)));
                } else {
                    indexes.push_back(TRY(resolveWorking(reference)));
                }
            }
            const bool labelled = aggregate.label && !aggregate.label->empty();
            // Reached when no column was given for "count", or when "*" found no numeric columns.
            // "count" then counts rows; other functions have nothing to work on and are refused.
            if (indexes.empty()) {
                if (aggregate.fn != "count") return std::unexpected(ToolsOfficeError{"Geef een kolom voor " + aggregate.fn + "."});
                plan.push_back({"count", std::nullopt, labelled ? *aggregate.label : "aantal rijen"});
                continue;
            }
            const auto word = std::find_if(aggregateWords.begin(), aggregateWords.end(), [&](const auto& entry) { return entry.first == aggregate.fn; });
            // A requested label is used only for a single column, because several would share it.
            // A sum over Bedrag and Btw labelled "totaal" therefore gets the headers "som Bedrag"
            // and "som Btw".
            for (std::size_t index : indexes)
                plan.push_back({aggregate.fn, index,
                                labelled && indexes.size() == 1 ? *aggregate.label
                                                                : std::string(word != aggregateWords.end() ? word->second : aggregate.fn) + " " + working[index]});
        }
        // Groups in the order their first row appears, found by hash so many groups stay linear.
        std::vector<std::pair<std::vector<CellValue>, std::vector<const std::vector<CellValue>*>>> groups;
        // Hashing and comparing look at the key's contents, not its address, so a freshly built
        // key finds the stored key of an earlier row.
        const auto keyHash = [](const std::vector<CellValue>* key) {
            std::size_t hash = key->size();
            for (const CellValue& value : *key) hash = hash * 1'000'003 ^ CellValueHash{}(value);
            return hash;
        };
        const auto keyEqual = [](const std::vector<CellValue>* a, const std::vector<CellValue>* b) { return *a == *b; };
        std::unordered_map<const std::vector<CellValue>*, std::size_t, decltype(keyHash), decltype(keyEqual)> groupIndex(16, keyHash, keyEqual);
        // Owns the keys that groupIndex points to. Each key is its own heap object, so its address
        // stays valid when this vector grows.
        std::vector<std::unique_ptr<std::vector<CellValue>>> keys;
        for (const auto& row : rows) {
            auto key = std::make_unique<std::vector<CellValue>>();
            bool comparable = true; // a NaN equals nothing, so its row starts a group of its own
            for (std::size_t index : groupIndexes) {
                CellValue value = at(row, index);
                // Texts that differ only in surrounding white space or line breaks share a group.
                // Case is not folded here, unlike in conditions.
                if (value.isText()) value = CellValue::text(std::string(trimmedWhitespace(value.asText(), true)));
                comparable = comparable && !(value.isNumber() && std::isnan(value.asNumber()));
                key->push_back(std::move(value));
            }
            const auto found = comparable ? groupIndex.find(key.get()) : groupIndex.end();
            if (found != groupIndex.end()) {
                // Groups hold pointers into rows, so rows may not be resized or reordered until
                // the aggregates are computed.
                groups[found->second].second.push_back(&row);
                continue;
            }
            // Takes a copy of the key, because the original then moves into keys to stay alive for
            // the index.
            groups.push_back({*key, {&row}});
            if (comparable) {
                groupIndex.emplace(key.get(), groups.size() - 1);
                keys.push_back(std::move(key));
            }
        }
        // Aggregates without groupBy give one line even when no row is left: a row count of 0, and
        // an empty cell for a sum.
        if (groupIndexes.empty() && groups.empty()) groups.push_back({{}, {}});
        for (std::size_t index : groupIndexes) resultHeader.push_back(working[index]);
        for (const Item& item : plan) resultHeader.push_back(item.label);
        for (const auto& [key, members] : groups) {
            std::vector<CellValue> line = key;
            for (const Item& item : plan) {
                // Without a column the number of rows in the group is given, whatever their cells
                // hold.
                if (!item.column) {
                    line.push_back(CellValue::number(static_cast<double>(members.size())));
                    continue;
                }
                std::vector<CellValue> cells;
                for (const auto* member : members) cells.push_back(at(*member, *item.column));
                const auto value = aggregateValue(item.fn, cells);
                line.push_back(value ? CellValue::number(*value) : CellValue::null());
            }
            result.push_back(std::move(line));
        }
    }
    // Sorts by the last key first and relies on stable sorting, so the first key decides. For
    // Regio then Bedrag, the rows are ordered by Bedrag and then by Regio, which keeps the Bedrag
    // order within each Regio.
    for (auto key = sort.rbegin(); key != sort.rend(); ++key) {
        // Only names in the result header count, not column letters, so a generated label has to
        // be given in full, such as "som Bedrag".
        const auto found = std::find_if(resultHeader.begin(), resultHeader.end(), [&](const std::string& name) { return folded(name) == folded(key->column); });
        if (found == resultHeader.end())
            return std::unexpected(ToolsOfficeError{"Sorteerkolom \"" + key->column + "\" staat niet in het resultaat (" + joined(resultHeader, ", ") + ")."});
        const auto index = static_cast<std::size_t>(found - resultHeader.begin());
        const bool descending = key->descending;
        std::stable_sort(result.begin(), result.end(), [&](const auto& a, const auto& b) { return compareRowsForSort(a, b, index, descending); });
    }
    // The limit defaults to 50 and is held between 1 and 1000, so 0 shows one row and 5000 shows
    // 1000. The cut comes after sorting, so a descending sort with limit 10 gives the ten highest.
    const std::size_t shown = std::min<std::size_t>(result.size(), static_cast<std::size_t>(limit ? std::clamp<std::int64_t>(*limit, 1, 1000) : 50));
    std::vector<std::string> lines;
    std::string summary = "Blad " + table.sheetName + ": " + std::to_string(rows.size()) + " van " + std::to_string(table.rows.size()) + " " +
                          (table.rows.size() == 1 ? "rij voldoet" : "rijen voldoen");
    // Counts all groups, including those the limit leaves out of the table.
    if (!groupBy.empty()) summary += ", " + std::to_string(result.size()) + " " + (result.size() == 1 ? "groep" : "groepen");
    lines.push_back(summary + ".");
    std::vector<std::string> names;
    // Header names go through cellText as well, since a "|" or line break in one would break the
    // table just as in a cell.
    for (const std::string& name : resultHeader) names.push_back(cellText(CellValue::text(name)));
    lines.push_back("| " + joined(names, " | ") + " |");
    lines.push_back("| " + joined(std::vector<std::string>(resultHeader.size(), "---"), " | ") + " |");
    for (std::string& line : resultRowLines(result, 0, shown)) lines.push_back(std::move(line));
    // With 120 result rows and a limit of 50, this reports 70 rows not shown.
    if (shown < result.size()) lines.push_back("(" + std::to_string(result.size() - shown) + " rijen niet getoond; verhoog limit of filter verder.)");
    // Lists the sheet's own headers rather than the result's, so columns left out of this result
    // are still named.
    lines.push_back("Kolommen in het blad: " + joined(nonEmptyStrings(header), ", ") + ".");
    lines.push_back("Berekend door de app (afgerond op 2 decimalen): neem deze getallen over in je antwoord en reken ze niet zelf na.");
    return joined(lines, "\n");
}

} // namespace ToolsOffice
