#include "ToolsDocuments/TextTools.h"

#include "DesktopCore/TextMeasures.h"
#include "DesktopCore/UnicodeText.h"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <charconv>

namespace ToolsDocuments::TextTools {

std::vector<char32_t> scalars(std::string_view text)
{
    std::vector<char32_t> out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char32_t value = 0;
        int extra = 0;
        if (c < 0x80) { value = c; }
        else if ((c & 0xE0) == 0xC0) { value = c & 0x1F; extra = 1; }
        else if ((c & 0xF0) == 0xE0) { value = c & 0x0F; extra = 2; }
        else if ((c & 0xF8) == 0xF0) { value = c & 0x07; extra = 3; }
        else { out.push_back(0xFFFD); ++i; continue; }
        bool ok = true;
        for (int k = 1; ok && k <= extra; ++k) {
            if (i + k >= text.size()) { ok = false; break; }
            unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) { ok = false; break; }
            value = (value << 6) | (d & 0x3F);
        }
        if (!ok || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) ||
            (extra == 1 && value < 0x80) || (extra == 2 && value < 0x800) || (extra == 3 && value < 0x10000)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(value);
        i += extra + 1;
    }
    return out;
}

void appendUTF8(std::string& out, char32_t c)
{
    if (c < 0x80) out.push_back(static_cast<char>(c));
    else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool isWhiteSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }
bool isSpaceOrTab(char32_t c) { return c == '\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

static std::string trimBy(std::string_view text, bool (*test)(char32_t))
{
    auto list = scalars(text);
    std::size_t begin = 0, end = list.size();
    while (begin < end && test(list[begin])) ++begin;
    while (end > begin && test(list[end - 1])) --end;
    std::string out;
    for (std::size_t i = begin; i < end; ++i) appendUTF8(out, list[i]);
    return out;
}

std::string trimWhitespace(std::string_view text) { return trimBy(text, &isWhiteSpace); }
std::string trimSpacesTabs(std::string_view text) { return trimBy(text, &isSpaceOrTab); }

std::string collapseWhitespace(std::string_view text)
{
    std::string out;
    bool inRun = false;
    for (char32_t c : scalars(text)) {
        if (isWhiteSpace(c)) {
            if (!inRun) out.push_back(' ');
            inRun = true;
        } else {
            appendUTF8(out, c);
            inRun = false;
        }
    }
    return out;
}

std::size_t countNonWhitespaceScalars(std::string_view text)
{
    std::size_t count = 0;
    for (char32_t c : scalars(text))
        if (!isWhiteSpace(c)) ++count;
    return count;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to)
{
    if (from.empty()) return text;
    std::string out;
    std::size_t position = 0;
    while (true) {
        std::size_t found = text.find(from, position);
        if (found == std::string::npos) break;
        out.append(text, position, found - position);
        out.append(to);
        position = found + from.size();
    }
    out.append(text, position, std::string::npos);
    return out;
}

std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t found = text.find(separator, start);
        if (found == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, found - start));
        start = found + 1;
    }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

std::string prefixCharacters(std::string_view text, std::size_t limit)
{
    return std::string(DesktopCore::prefixGraphemes(text, limit));
}

std::string utf16Prefix(std::string_view text, std::int64_t limit)
{
    if (limit <= 0) return {};
    return std::string(DesktopCore::prefixUTF16(text, static_cast<std::size_t>(limit), DesktopCore::TextBoundary::grapheme));
}

std::int64_t utf16Length(std::string_view text) { return static_cast<std::int64_t>(DesktopCore::utf16Length(text)); }

std::string decodeUTF8Lossy(std::string_view bytes) { return DesktopCore::repairedUTF8(bytes); }

std::string utf16ToUTF8(std::u16string_view units)
{
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUTF8(out, c);
    }
    return out;
}

std::string tidyLines(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t newlines = 0;
    for (char c : text) {
        if (c == '\n') {
            while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
            if (++newlines > 2) continue;
        } else {
            newlines = 0;
        }
        out.push_back(c);
    }
    return trimWhitespace(out);
}

std::string lowercased(std::string_view text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

bool parseInteger(std::string_view text, std::int64_t& value)
{
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return false;
    }
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace ToolsDocuments::TextTools
