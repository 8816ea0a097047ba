#include "ToolsOffice/SheetFileReaders.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace ToolsOffice {

char detectDelimiter(std::string_view line)
{
    std::array<std::size_t, 4> counts{};
    constexpr std::array<char, 4> candidates{',', ';', '\t', '|'};
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (c == candidates[i]) ++counts[i];
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < candidates.size(); ++i)
        if (counts[i] > counts[best]) best = i; // strictly more: the comma wins ties
    return counts[best] == 0 ? ',' : candidates[best];
}

SheetReading readDelimitedSheet(std::string_view bytes, bool tabSeparated)
{
    // Ill-formed UTF-8 becomes U+FFFD; one leading byte-order mark is dropped.
    std::string text;
    text.reserve(bytes.size() + 1);
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool valid = length > 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        if (valid && length > 1) {
            std::uint32_t code = c & (0xFF >> (length + 1));
            for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
            const std::uint32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
            valid = code >= minimum && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        }
        if (valid) {
            text.append(bytes.substr(i, length));
            i += length;
        } else {
            text += "\xEF\xBF\xBD";
            ++i;
        }
    }
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    const char delimiter = tabSeparated ? '\t' : detectDelimiter(std::string_view(text).substr(0, text.find_first_of("\r\n")));
    text += '\n';

    SheetReading reading{"Sheet1", {"Sheet1"}, {}};
    bool inQuotes = false;
    bool wasQuoted = false;
    std::string field;
    std::int64_t record = 0;
    std::int64_t column = 0;
    auto endField = [&] {
        if (!field.empty() || wasQuoted) reading.cells[record][column] = CellValue::text(field);
        field.clear();
        wasQuoted = false;
        ++column;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inQuotes) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == '"' && field.empty()) {
            inQuotes = true;
            wasQuoted = true;
        } else if (c == delimiter) {
            endField();
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            endField();
            ++record;
            column = 0;
        } else {
            field += c;
        }
    }
    // A quoted field still open at the end is never stored.
    return reading;
}

std::string serialDateText(double serial)
{
    if (!std::isfinite(serial)) return formatCellNumber(serial);
    const double floored = std::floor(serial);
    // Far beyond any calendar year the conversion below can hold.
    if (std::fabs(floored) > 1e9) return formatCellNumber(serial);
    auto days = static_cast<std::int64_t>(floored);
    if (days > 59) --days; // the calendar's 29 February 1900 never existed
    using namespace std::chrono;
    const sys_days date = sys_days{year{1899} / December / 31} + std::chrono::days{days};
    const year_month_day ymd{date};
    if (!ymd.ok()) return formatCellNumber(serial);
    std::array<char, 32> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buffer.data();
}

} // namespace ToolsOffice
