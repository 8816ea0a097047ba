#include "ToolsDocuments/SpreadsheetReader.h"

#include "ToolsDocuments/TextTools.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace ToolsDocuments {

std::string JSValue::numberText(double number)
{
    if (std::isnan(number)) return "NaN";
    if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
    if (number == 0) return "0";
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(number), std::chars_format::scientific);
    (void)error;
    std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
    auto e = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, e))
        if (c != '.') digits.push_back(c);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    int exponent = std::stoi(std::string(scientific.substr(e + 1)));
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;
    std::string out = number < 0 ? "-" : "";
    if (k <= n && n <= 21) out += digits + std::string(static_cast<std::size_t>(n - k), '0');
    else if (0 < n && n <= 21) out += digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
    else if (-6 < n && n <= 0) out += "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
    else {
        out += digits.substr(0, 1);
        if (k > 1) out += "." + digits.substr(1);
        out += "e";
        out += (n - 1 >= 0) ? "+" : "-";
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

std::string jsonStringLiteral(std::string_view text)
{
    // Most cell texts are plain ASCII without anything to escape.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; })) {
        std::string out;
        out.reserve(text.size() + 2);
        out.push_back('"');
        out.append(text);
        out.push_back('"');
        return out;
    }
    std::string out = "\"";
    for (char32_t c : TextTools::scalars(text)) {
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
    return out + "\"";
}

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

std::vector<JSValue::Member> JSValue::orderMembers(std::vector<Member> members)
{
    std::vector<Member> merged;
    std::map<std::string, std::size_t> positions;
    for (Member& member : members) {
        if (auto found = positions.find(member.first); found != positions.end()) merged[found->second].second = std::move(member.second);
        else {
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

static void writeJSON(const JSValue& value, std::string& out)
{
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) out += v ? "true" : "false";
            else if constexpr (std::is_same_v<T, double>) out += std::isfinite(v) ? JSValue::numberText(v) : "null";
            else if constexpr (std::is_same_v<T, std::string>) out += jsonStringLiteral(v);
            else if constexpr (std::is_same_v<T, std::vector<JSValue>>) {
                out += '[';
                for (std::size_t i = 0; i < v.size(); ++i) {
                    if (i) out += ',';
                    writeJSON(v[i], out);
                }
                out += ']';
            } else if constexpr (std::is_same_v<T, std::vector<JSValue::Member>>) {
                out += '{';
                for (std::size_t i = 0; i < v.size(); ++i) {
                    if (i) out += ',';
                    out += jsonStringLiteral(v[i].first);
                    out += ':';
                    writeJSON(v[i].second, out);
                }
                out += '}';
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

std::string JSValue::objectText(const std::vector<Member>& members) { return jsonText(JSValue{members}); }

namespace SpreadsheetReader {

namespace {
constexpr std::int64_t maxDataRows = 200'000;
constexpr std::int64_t lineBudget = 6'000;

std::string headerName(const Cell* cell)
{
    if (!cell) return "__EMPTY";
    if (auto number = std::get_if<double>(&cell->value)) return JSValue::numberText(*number);
    if (auto text = std::get_if<std::string>(&cell->value)) return *text;
    if (auto logical = std::get_if<bool>(&cell->value)) return *logical ? "TRUE" : "FALSE";
    return errorText(std::get<std::uint8_t>(cell->value));
}
} // namespace

std::vector<std::vector<JSValue::Member>> headerRows(const Sheet& sheet)
{
    std::vector<std::vector<JSValue::Member>> rows;
    if (!sheet.range) return rows;
    const CellRange& range = *sheet.range;
    std::vector<std::string> headers;
    std::map<std::string, std::int64_t> counters;
    for (std::int64_t column = range.startColumn; column <= range.endColumn; ++column) {
        std::string name = headerName(sheet.cell(range.startRow, column));
        auto found = counters.find(name);
        if (found == counters.end()) {
            counters.emplace(name, 1);
            headers.push_back(std::move(name));
            continue;
        }
        std::int64_t c = found->second;
        std::string candidate;
        while (true) {
            candidate = name + "_" + std::to_string(c);
            if (!counters.contains(candidate)) break;
            ++c;
        }
        counters[name] = c + 1;
        counters.emplace(candidate, 1);
        headers.push_back(std::move(candidate));
    }
    if (range.endRow <= range.startRow) return rows;
    // The names are unique, so the member order of every row is the same: work it out once.
    std::vector<JSValue::Member> named;
    for (std::size_t i = 0; i < headers.size(); ++i) named.emplace_back(headers[i], JSValue{static_cast<double>(i)});
    std::vector<std::int64_t> columnsInOrder;
    for (const auto& member : JSValue::orderMembers(std::move(named)))
        columnsInOrder.push_back(range.startColumn + static_cast<std::int64_t>(std::get<double>(member.second.value)));
    const std::int64_t last = std::min(range.endRow, range.startRow + maxDataRows);
    for (auto line = std::ranges::upper_bound(sheet.rows, range.startRow, {}, &SheetRow::row); line != sheet.rows.end() && line->row <= last; ++line) {
        std::vector<JSValue::Member> members;
        members.reserve(columnsInOrder.size());
        bool hasValue = false;
        for (std::int64_t column : columnsInOrder) {
            const std::string& key = headers[static_cast<std::size_t>(column - range.startColumn)];
            JSValue value{std::string()};
            if (const Cell* found = line->find(column)) {
                const Cell& cell = *found;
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

std::vector<std::vector<JSValue::Member>> columnRows(const Sheet& sheet)
{
    std::vector<std::vector<JSValue::Member>> rows;
    if (!sheet.range) return rows;
    const CellRange& range = *sheet.range;
    const std::int64_t last = std::min(range.endRow, range.startRow + maxDataRows);
    for (auto line = std::ranges::lower_bound(sheet.rows, range.startRow, {}, &SheetRow::row); line != sheet.rows.end() && line->row <= last; ++line) {
        std::vector<JSValue::Member> members;
        auto first = std::ranges::lower_bound(line->cells, range.startColumn, {}, [](const auto& entry) { return entry.first; });
        for (auto cell = first; cell != line->cells.end() && cell->first <= range.endColumn; ++cell) {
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

std::string workbookText(const std::vector<Sheet>& sheets)
{
    std::vector<std::string> lines;
    for (const Sheet& sheet : sheets) {
        auto rows = headerRows(sheet);
        std::erase_if(rows, [](const std::vector<JSValue::Member>& row) {
            return std::all_of(row.begin(), row.end(), [](const JSValue::Member& member) {
                auto text = std::get_if<std::string>(&member.second.value);
                return (text && text->empty()) || std::holds_alternative<JSValue::Null>(member.second.value);
            });
        });
        if (rows.empty()) rows = columnRows(sheet);
        if (rows.empty()) continue;
        std::vector<JSValue> headers;
        for (const auto& member : rows.front()) headers.push_back(JSValue{member.first});
        // Each row is written once; a line is the sheet's fixed opening, its rows and the closing.
        const std::string opening = "{\"sheet\":" + jsonStringLiteral(sheet.name) + ",\"headers\":" + JSValue::jsonText(JSValue{headers}) + ",\"rows\":[";
        const std::int64_t base = TextTools::utf16Length(opening) + 2;
        std::string buffer;
        std::int64_t size = 0;
        auto emit = [&] {
            lines.push_back(opening + buffer + "]}");
            buffer.clear();
            size = 0;
        };
        for (auto& row : rows) {
            const std::string text = JSValue::jsonText(JSValue{std::move(row)});
            const std::int64_t cost = TextTools::utf16Length(text) + 2;
            if (!buffer.empty() && size + cost + base > lineBudget) emit();
            if (!buffer.empty()) buffer += ',';
            buffer += text;
            size += cost;
        }
        if (!buffer.empty()) emit();
    }
    return TextTools::join(lines, "\n");
}

} // namespace SpreadsheetReader

} // namespace ToolsDocuments
