// Writing a workbook's sheets as ordered JSON lines, with their header rows or columns.

#include "ToolsDocuments/SpreadsheetReader.h"

#include "ToolsDocuments/TextTools.h"

#include "DesktopCore/UnicodeText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <ranges>

namespace ToolsDocuments {

namespace {

// ECMAScript's Number::toString appended to `out`, without a string of its own: sheets write
// hundreds of thousands of numbers.
void appendNumberText(std::string& out, double number)
{
    // Only numberText can bring NaN or an infinity this far; JSON output goes through
    // appendNumber, which writes null for them.
    if (std::isnan(number)) {
        out += "NaN";
        return;
    }
    if (std::isinf(number)) {
        out += number > 0 ? "Infinity" : "-Infinity";
        return;
    }
    // Negative zero compares equal to 0 as well, so it is written without a sign.
    if (number == 0) {
        out += '0';
        return;
    }
    char buffer[64];
    // Below 2^53 every integer is a double of its own, so its shortest digits are all of its digits.
    if (std::fabs(number) < 9007199254740992.0 && std::trunc(number) == number) {
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(number));
        (void)error;
        out.append(buffer, end);
        return;
    }
    // Below 2^53 the shortest digits that read back, in fixed notation whenever that is no longer
    // than the exponent form, are the digits and the notation ECMAScript writes; above it fixed
    // notation spells out the exact integer instead.
    if (auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
        std::fabs(number) < 9007199254740992.0 && error == std::errc() && std::find(buffer, end, 'e') == end) {
        out.append(buffer, end);
        return;
    }
    // Uses the absolute value so that no minus sign ends up among the digits; the sign is written
    // separately below. This overwrites whatever the attempt above left in the buffer.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(number), std::chars_format::scientific);
    (void)error;
    const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
    const auto e = scientific.find('e');
    // Holds the k significant digits without the point. They are copied out because the buffer is
    // reused for the exponent at the end.
    char digits[32];
    int k = 0;
    for (char c : scientific.substr(0, e))
        if (c != '.' && k < static_cast<int>(sizeof digits)) digits[k++] = c;
    while (k > 1 && digits[k - 1] == '0') --k;
    std::string_view exponentText = scientific.substr(e + 1);
    const bool negativeExponent = exponentText.starts_with('-');
    // std::from_chars does not accept a leading plus sign, so the sign is taken off and applied by
    // hand.
    if (exponentText.starts_with('+') || negativeExponent) exponentText.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    if (negativeExponent) exponent = -exponent;
    // n is the place of the decimal point counted from the first digit: the value equals 0.digits
    // times 10 to the power n. For 1.5e+300 the digits are "15", k is 2 and n is 301.
    const int n = exponent + 1;
    const auto count = [](int value) { return static_cast<std::size_t>(value); };
    if (number < 0) out += '-';
    // Whole numbers up to 21 digits are padded with zeros: 1e20 has k = 1 and n = 21 and becomes a
    // 1 with twenty zeros, while 1e21 has n = 22 and is written as "1e+21".
    if (k <= n && n <= 21) {
        out.append(digits, count(k));
        out.append(count(n - k), '0');
    } else if (0 < n && n <= 21) {
        out.append(digits, count(n));
        out += '.';
        out.append(digits + n, count(k - n));
    } else if (-6 < n && n <= 0) {
        // Small fractions that std::to_chars prefers to write with an exponent end up here: 1e-5
        // has n = -4 and becomes "0.00001". At 1e-7 n is -6, which falls through to the exponent
        // form.
        out += "0.";
        out.append(count(-n), '0');
        out.append(digits, count(k));
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits + 1, count(k - 1));
        }
        out += 'e';
        out += (n - 1 >= 0) ? '+' : '-';
        // The exponent is written anew because std::to_chars pads it to two digits: "1e-07" has to
        // become "1e-7".
        auto [stop, failed] = std::to_chars(buffer, buffer + sizeof buffer, std::abs(n - 1));
        (void)failed;
        out.append(buffer, stop);
    }
}

void appendNumber(std::string& out, double number)
{
    // JSON has no literal for NaN or the infinities.
    if (std::isfinite(number)) appendNumberText(out, number);
    else out += "null";
}

} // namespace

std::string JSValue::numberText(double number)
{
    std::string out;
    appendNumberText(out, number);
    return out;
}

namespace {

void appendEscaped(std::string& out, char32_t c)
{
    switch (c) {
    case 0x08: out += "\\b"; break;
    case 0x09: out += "\\t"; break;
    case 0x0A: out += "\\n"; break;
    case 0x0C: out += "\\f"; break;
    case 0x0D: out += "\\r"; break;
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    default:
        if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            TextTools::appendUTF8(out, c);
        }
    }
}

// The literal appended to `out`. Escapes are all ASCII, so well-formed UTF-8 is escaped byte by
// byte and copied in runs; only ill-formed text is decoded, to replace its bad sequences.
void appendJSONString(std::string& out, std::string_view text)
{
    // Remembered so that the output can be rolled back if the text turns out to be ill-formed
    // halfway through.
    const std::size_t start = out.size();
    out.push_back('"');
    std::size_t run = 0;
    bool checked = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        // Validity is checked at the first non-ASCII byte and at most once, so plain ASCII text
        // never pays for it.
        if (c >= 0x80 && !checked) {
            if (!DesktopCore::isValidUTF8(text)) {
                // Drops all that was written after the opening quote, since the loop below decodes
                // the text again from its start.
                out.resize(start + 1);
                for (char32_t scalar : TextTools::scalars(text))
                    appendEscaped(out, scalar);
                out.push_back('"');
                return;
            }
            checked = true;
        }
        // Every byte of a multi-byte UTF-8 sequence is 0x80 or higher, so none can be mistaken for
        // a quote, a backslash or a control character.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // Copies the pending run up to the special character, then starts a new run after it. For
        // a"b this writes a, then the escaped quote; the b follows after the loop.
        out.append(text.substr(run, at - run));
        appendEscaped(out, c);
        run = at + 1;
    }
    out.append(text.substr(run));
    out.push_back('"');
}

} // namespace

std::string jsonStringLiteral(std::string_view text)
{
    std::string out;
    // Room for the two quotes and the text unescaped; escapes may still make it grow.
    out.reserve(text.size() + 2);
    appendJSONString(out, text);
    return out;
}

// True for keys JavaScript treats as array indexes: plain decimal without leading zeros, at most
// 2^32 - 2. "0" and "4294967294" qualify, "01" and "4294967295" don't. The length limit of 10
// keeps the sum far from overflow. The index is meaningful only when the result is true.
static bool isArrayIndex(const std::string& key, std::uint64_t& index)
{
    if (key.empty() || key.size() > 10 || (key.size() > 1 && key[0] == '0')) return false;
    index = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return false;
        index = index * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return index <= 4'294'967'294ULL;
}

// Puts members in the order of a JavaScript object: index keys first in rising order, then the
// others as they were first added. A repeated key keeps its first position but takes the last
// value, so keys b, 10, a, 2, b come out as 2, 10, b, a with the second b's value.
std::vector<JSValue::Member> JSValue::orderMembers(std::vector<Member> members)
{
    std::vector<Member> merged;
    std::map<std::string, std::size_t> positions;
    for (Member& member : members) {
        if (auto found = positions.find(member.first); found != positions.end()) merged[found->second].second = std::move(member.second);
        else {
            // The key is copied into the map before the next line moves the member away; the other
            // way round would register an emptied key.
            positions.emplace(member.first, merged.size());
            merged.push_back(std::move(member));
        }
    }
    std::vector<std::pair<std::uint64_t, Member>> indexes;
    std::vector<Member> others;
    for (Member& member : merged) {
        std::uint64_t index = 0;
        if (isArrayIndex(member.first, index)) indexes.emplace_back(index, std::move(member));
        else others.push_back(std::move(member));
    }
    std::stable_sort(indexes.begin(), indexes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Member> ordered;
    for (auto& [index, member] : indexes) ordered.push_back(std::move(member));
    for (Member& member : others) ordered.push_back(std::move(member));
    return ordered;
}

static void writeJSON(const JSValue& value, std::string& out);

// An object's text, written straight from its members: sheets hold hundreds of thousands of rows.
static void writeObject(const std::vector<JSValue::Member>& members, std::string& out)
{
    // Members are written in the order given, with no sorting or merging, so a caller that needs
    // JavaScript order must have applied orderMembers beforehand.
    out += '{';
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i) out += ',';
        appendJSONString(out, members[i].first);
        out += ':';
        writeJSON(members[i].second, out);
    }
    out += '}';
}

static void writeJSON(const JSValue& value, std::string& out)
{
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // The type of the stored value selects the branch at compile time; a type without a
            // branch, such as Null, is written as null.
            if constexpr (std::is_same_v<T, bool>) out += v ? "true" : "false";
            else if constexpr (std::is_same_v<T, double>) appendNumber(out, v);
            else if constexpr (std::is_same_v<T, std::string>) appendJSONString(out, v);
            else if constexpr (std::is_same_v<T, std::vector<JSValue>>) {
                out += '[';
                for (std::size_t i = 0; i < v.size(); ++i) {
                    if (i) out += ',';
                    writeJSON(v[i], out);
                }
                out += ']';
            } else if constexpr (std::is_same_v<T, std::vector<JSValue::Member>>) {
                writeObject(v, out);
            } else {
                out += "null";
            }
        },
        value.value);
}

std::string JSValue::jsonText(const JSValue& value)
{
    std::string out;
    writeJSON(value, out);
    return out;
}

std::string JSValue::objectText(const std::vector<Member>& members)
{
    std::string out;
    writeObject(members, out);
    return out;
}

namespace SpreadsheetReader {

namespace {
constexpr std::int64_t maxDataRows = 200'000;
// Measured in UTF-16 code units, not bytes. A line holding a single large row may exceed it.
constexpr std::int64_t lineBudget = 6'000;

std::string headerName(const Cell* cell)
{
    // A column without a header cell still needs a key; headerLayout numbers the repeats, giving
    // "__EMPTY", "__EMPTY_1" and so on.
    if (!cell) return "__EMPTY";
    if (auto number = std::get_if<double>(&cell->value)) return JSValue::numberText(*number);
    if (auto text = std::get_if<std::string>(&cell->value)) return *text;
    if (auto logical = std::get_if<bool>(&cell->value)) return *logical ? "TRUE" : "FALSE";
    return errorText(std::get<std::uint8_t>(cell->value));
}

// The header row's names, made unique, and the columns in the member order of every row: the names
// are unique, so that order is the same for all rows and worked out once.
struct HeaderLayout {
    std::vector<std::string> headers;
    std::vector<std::int64_t> columnsInOrder;
};

// Dereferences the sheet's range, so the caller must have checked that there is one.
HeaderLayout headerLayout(const Sheet& sheet)
{
    HeaderLayout layout;
    const CellRange& range = *sheet.range;
    std::map<std::string, std::int64_t> counters;
    for (std::int64_t column = range.startColumn; column <= range.endColumn; ++column) {
        std::string name = headerName(sheet.cell(range.startRow, column));
        auto found = counters.find(name);
        if (found == counters.end()) {
            counters.emplace(name, 1);
            layout.headers.push_back(std::move(name));
            continue;
        }
        // The stored count is the next suffix to try. Headers A, A, A_1, A become A, A_1, A_1_1,
        // A_2: the second A claims A_1, so the real A_1 has to give way.
        std::int64_t c = found->second;
        std::string candidate;
        while (true) {
            candidate = name + "_" + std::to_string(c);
            if (!counters.contains(candidate)) break;
            ++c;
        }
        counters[name] = c + 1;
        // The generated name is registered too, so a later header with the same text counts as a
        // repeat.
        counters.emplace(candidate, 1);
        layout.headers.push_back(std::move(candidate));
    }
    if (range.endRow <= range.startRow) return layout;
    std::vector<JSValue::Member> named;
    // Each name carries its position as its value, so that after sorting the original column can
    // be read back. Names b, 2, 1 from column 3 on come out as 1, 2, b, which gives columns 5, 4,
    // 3.
    for (std::size_t i = 0; i < layout.headers.size(); ++i) named.emplace_back(layout.headers[i], JSValue{static_cast<double>(i)});
    for (const auto& member : JSValue::orderMembers(std::move(named)))
        layout.columnsInOrder.push_back(range.startColumn + static_cast<std::int64_t>(std::get<double>(member.second.value)));
    return layout;
}

using SheetCells = decltype(Sheet::cells);

// The data rows under the header row, within the row limit.
std::ranges::subrange<SheetCells::const_iterator> dataRows(const Sheet& sheet, bool withFirst)
{
    const CellRange& range = *sheet.range;
    // The limit is on row numbers, not on stored rows, so gaps in the sheet count towards it.
    const std::int64_t last = std::min(range.endRow, range.startRow + maxDataRows);
    const auto begin = withFirst ? sheet.cells.lower_bound(range.startRow) : sheet.cells.upper_bound(range.startRow);
    // If the first candidate is already past the last row, it serves as its own end. The end can
    // therefore never come before the beginning, which would make the loop run off the map. The
    // iterators point into the sheet, which must outlive them unchanged.
    const auto end = begin == sheet.cells.end() || begin->first > last ? begin : sheet.cells.upper_bound(last);
    return {begin, end};
}

} // namespace

// Reads the first row as keys and each later stored row as an object with all of those keys. Rows
// the sheet doesn't store are passed over.
std::vector<std::vector<JSValue::Member>> headerRows(const Sheet& sheet)
{
    std::vector<std::vector<JSValue::Member>> rows;
    if (!sheet.range) return rows;
    const CellRange& range = *sheet.range;
    const HeaderLayout layout = headerLayout(sheet);
    if (range.endRow <= range.startRow) return rows;
    for (const auto& [row, columns] : dataRows(sheet, false)) {
        std::vector<JSValue::Member> members;
        members.reserve(layout.columnsInOrder.size());
        // Numbers, texts and logical values set this, even an empty text; error cells don't. Rows
        // that hold nothing but empty texts therefore remain here and are removed by workbookText.
        bool hasValue = false;
        for (const std::int64_t column : layout.columnsInOrder) {
            // Columns are visited in member order, while headers is stored in sheet order, so the
            // name is looked up by its offset from the first column.
            const std::string& key = layout.headers[static_cast<std::size_t>(column - range.startColumn)];
            // A column without a cell keeps this empty string, so every row has the same members.
            JSValue value{std::string()};
            if (const auto found = columns.find(column); found != columns.end()) {
                const Cell& cell = found->second;
                if (auto number = std::get_if<double>(&cell.value)) { value = JSValue{*number}; hasValue = true; }
                else if (auto text = std::get_if<std::string>(&cell.value)) { value = JSValue{*text}; hasValue = true; }
                else if (auto logical = std::get_if<bool>(&cell.value)) { value = JSValue{*logical}; hasValue = true; }
                else if (std::get<std::uint8_t>(cell.value) == 0x00) value = JSValue{JSValue::Null{}};
            }
            members.emplace_back(key, std::move(value));
        }
        if (hasValue) rows.push_back(std::move(members));
    }
    return rows;
}

// Reads a sheet without treating any row as headers, so the first row counts as data. Only filled
// cells become members, which means rows can differ in their keys; empty texts and error cells are
// left out.
std::vector<std::vector<JSValue::Member>> columnRows(const Sheet& sheet)
{
    std::vector<std::vector<JSValue::Member>> rows;
    if (!sheet.range) return rows;
    const CellRange& range = *sheet.range;
    for (const auto& [row, columns] : dataRows(sheet, true)) {
        std::vector<JSValue::Member> members;
        for (auto cell = columns.lower_bound(range.startColumn); cell != columns.end() && cell->first <= range.endColumn; ++cell) {
            // Counted from the start of the range, beginning at 1: with a range starting at column
            // 2, a cell in column 4 becomes "col_3".
            std::string key = "col_" + std::to_string(cell->first - range.startColumn + 1);
            const Cell& value = cell->second;
            if (auto number = std::get_if<double>(&value.value)) members.emplace_back(key, JSValue{*number});
            else if (auto text = std::get_if<std::string>(&value.value); text && !text->empty()) members.emplace_back(key, JSValue{*text});
            else if (auto logical = std::get_if<bool>(&value.value)) members.emplace_back(key, JSValue{*logical});
        }
        if (!members.empty()) rows.push_back(JSValue::orderMembers(std::move(members)));
    }
    return rows;
}

namespace {

bool isEmptyTextOrNull(const JSValue::Member& member)
{
    const auto* text = std::get_if<std::string>(&member.second.value);
    return (text && text->empty()) || std::holds_alternative<JSValue::Null>(member.second.value);
}

// A line's members: the sheet, its header names and the rows given.
std::vector<JSValue::Member> lineMembers(const std::string& sheet, const std::vector<std::string>& headers,
                                         std::vector<JSValue> rows)
{
    std::vector<JSValue> names;
    names.reserve(headers.size());
    for (const auto& header : headers) names.push_back(JSValue{header});
    return {{"sheet", JSValue{sheet}}, {"headers", JSValue{std::move(names)}}, {"rows", JSValue{std::move(rows)}}};
}

} // namespace

// Writes the buffered rows as one line and moves them out, then clears the buffer and its size so
// that the caller can go on filling both. The sheet name and headers are repeated on every line,
// so each line can be read by itself.
void emitChunk(std::vector<std::string>& lines, const std::string& sheet, const std::vector<std::string>& headers,
               std::vector<std::vector<JSValue::Member>>& rows, std::int64_t& size)
{
    std::vector<JSValue> objects;
    objects.reserve(rows.size());
    for (auto& row : rows) objects.push_back(JSValue{std::move(row)});
    lines.push_back(JSValue::objectText(lineMembers(sheet, headers, std::move(objects))));
    rows.clear();
    size = 0;
}

std::string workbookText(const std::vector<Sheet>& sheets)
{
    std::vector<std::string> lines;
    for (const Sheet& sheet : sheets) {
        auto rows = headerRows(sheet);
        // Must come before the emptiness test below, so that a sheet whose data rows are all blank
        // also falls back to columnRows.
        std::erase_if(rows, [](const auto& row) { return std::ranges::all_of(row, isEmptyTextOrNull); });
        // A sheet with a single row has nothing under its headers, so that row is written as data
        // with col_ keys instead of being lost. A sheet without a range is empty both ways and is
        // skipped.
        if (rows.empty()) rows = columnRows(sheet);
        if (rows.empty()) continue;
        std::vector<std::string> headers;
        // Taken from the row's members, so the list follows member order, which can differ from
        // column order when a header is a number.
        for (const auto& member : rows.front()) headers.push_back(member.first);
        // What every line of the sheet carries besides its rows.
        const std::int64_t base = TextTools::utf16Length(JSValue::objectText(lineMembers(sheet.name, headers, {})));
        std::vector<std::vector<JSValue::Member>> buffer;
        std::int64_t size = 0;
        for (auto& row : rows) {
            // The extra 2 more than covers the comma between rows, so the estimate is never below
            // the real length and a line with several rows stays within the budget.
            const std::int64_t cost = TextTools::utf16Length(JSValue::objectText(row)) + 2;
            // With a base of 50 and two rows costing 3000 each, the second would make 6050, so the
            // first is written out before it is added. The test for an empty buffer lets an
            // oversized row have a line of its own instead of first writing a line without rows.
            if (!buffer.empty() && size + cost + base > lineBudget) emitChunk(lines, sheet.name, headers, buffer, size);
            buffer.push_back(std::move(row));
            size += cost;
        }
        // Writes the rows left after the last full line.
        if (!buffer.empty()) emitChunk(lines, sheet.name, headers, buffer, size);
    }
    std::size_t length = 0;
    for (const auto& line : lines) length += line.size() + 1;
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Line breaks go between lines and not after the last one. Breaks inside cell text are
        // escaped by appendJSONString, so each line of the output is one complete JSON object.
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

} // namespace SpreadsheetReader

} // namespace ToolsDocuments
