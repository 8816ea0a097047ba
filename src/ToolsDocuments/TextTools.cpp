// The small Unicode text steps the document readers share.

#include "ToolsDocuments/TextTools.h"

#include "DesktopCore/TextMeasures.h"
#include "DesktopCore/UnicodeText.h"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <charconv>

namespace ToolsDocuments::TextTools {

namespace {

// The scalar starting at `at` and its length in bytes; an ill-formed sequence reads as U+FFFD of
// one byte, so the next read starts at the byte after it.
struct Scalar {
    char32_t value;
    std::size_t length;
    // Tells a U+FFFD really present in the text (three bytes, true) from one reported for a bad
    // byte (one byte, false); both carry the same value.
    bool valid;
};

// Needs `at` below text.size(), since the first byte is read unchecked. The lead byte gives the
// top bits and each continuation byte adds six: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC,
// with length 3.
Scalar scalarAt(std::string_view text, std::size_t at)
{
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) return {c, 1, true};
    char32_t value = 0;
    std::size_t extra = 0;
    if ((c & 0xE0) == 0xC0) { value = c & 0x1F; extra = 1; }
    else if ((c & 0xF0) == 0xE0) { value = c & 0x0F; extra = 2; }
    else if ((c & 0xF8) == 0xF0) { value = c & 0x07; extra = 3; }
    else return {0xFFFD, 1, false};
    for (std::size_t k = 1; k <= extra; ++k) {
        if (at + k >= text.size()) return {0xFFFD, 1, false};
        const auto d = static_cast<unsigned char>(text[at + k]);
        if ((d & 0xC0) != 0x80) return {0xFFFD, 1, false};
        value = (value << 6) | (d & 0x3F);
    }
    // Bit patterns alone let through surrogates, values past U+10FFFF and overlong forms. C0 AF
    // would decode to 0x2F, below 0x80, so C0 is reported as ill-formed and AF, which cannot be a
    // lead byte, is then reported on its own.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) || (extra == 1 && value < 0x80) ||
        (extra == 2 && value < 0x800) || (extra == 3 && value < 0x10000))
        return {0xFFFD, 1, false};
    return {value, extra + 1, true};
}

// The scalar's bytes as scalars() and appendUTF8 would give them back: the bytes themselves, or
// U+FFFD for an ill-formed sequence.
void appendScalar(std::string& out, std::string_view text, std::size_t at, const Scalar& scalar)
{
    if (scalar.valid) out.append(text.substr(at, scalar.length));
    else appendUTF8(out, 0xFFFD);
}

// White space of the ASCII range by the same property as isWhiteSpace, looked up once.
const std::array<bool, 128>& asciiWhiteSpace()
{
    // Built on the first call; initialisation of a function-local static is thread-safe, and the
    // table is only read afterwards.
    static const std::array<bool, 128> table = [] {
        std::array<bool, 128> made{};
        for (char32_t c = 0; c < 128; ++c)
            made[c] = u_isUWhiteSpace(static_cast<UChar32>(c));
        return made;
    }();
    return table;
}

// U+FFFD is not white space, so an ill-formed byte counts as content: it stops a trim and ends a
// run of blanks.
bool whiteSpaceAt(const Scalar& scalar)
{
    return scalar.value < 0x80 ? asciiWhiteSpace()[scalar.value] : isWhiteSpace(scalar.value);
}

} // namespace

std::vector<char32_t> scalars(std::string_view text)
{
    std::vector<char32_t> out;
    // A scalar takes at least one byte, so the byte count is an upper bound and the vector never
    // regrows.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Scalar scalar = scalarAt(text, i);
        out.push_back(scalar.value);
        i += scalar.length;
    }
    return out;
}

void appendUTF8(std::string& out, char32_t c)
{
    // Encodes the value without a range check, so callers must pass a real scalar; utf16ToUTF8
    // swaps lone surrogates for U+FFFD before it calls this.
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
// The space separator category includes the no-break space U+00A0 but no line breaks, which is why
// trimSpacesTabs stops at a newline where trimWhitespace goes on.
bool isSpaceOrTab(char32_t c) { return c == '\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

// Works on the bytes: only the scalars at both ends are looked at, and the text between is copied
// unless it holds an ill-formed sequence, which becomes U+FFFD as scalars() reads it.
static std::string trimBy(std::string_view text, bool (*test)(const Scalar&))
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Scalar scalar = scalarAt(text, begin);
        if (!test(scalar)) break;
        begin += scalar.length;
    }
    // Well-formed text, as nearly every text is, drops its trailing ASCII from the back: the
    // forward walk below is only needed past a scalar beyond ASCII at the end.
    if (DesktopCore::isValidUTF8(text.substr(begin))) {
        std::size_t last = text.size();
        // In well-formed UTF-8 a byte below 0x80 is a whole scalar, so stepping back one byte at a
        // time cannot cut a sequence in two.
        while (last > begin && static_cast<unsigned char>(text[last - 1]) < 0x80 &&
               test(Scalar{static_cast<unsigned char>(text[last - 1]), 1, true}))
            --last;
        // The two ends meet only when the leading walk used up the whole text. Otherwise an ASCII
        // byte here is content and the trim is done; any other byte may end a wide blank such as
        // U+00A0, which needs the forward walk.
        if (last == begin || static_cast<unsigned char>(text[last - 1]) < 0x80) return std::string(text.substr(begin, last - begin));
    }
    std::size_t end = begin;
    // Marks the end of the last scalar that must stay, so blanks inside the text survive and only
    // the final run is dropped. For the bytes 61 C2 A0 it stays at 1 and the result is "a".
    std::size_t kept = begin;
    bool valid = true;
    while (end < text.size()) {
        const Scalar scalar = scalarAt(text, end);
        valid = valid && scalar.valid;
        end += scalar.length;
        if (!test(scalar)) kept = end;
    }
    if (valid) return std::string(text.substr(begin, kept - begin));
    std::string out;
    // Copies scalar by scalar because each ill-formed byte grows into the three bytes of U+FFFD.
    for (std::size_t at = begin; at < kept;) {
        const Scalar scalar = scalarAt(text, at);
        appendScalar(out, text, at, scalar);
        at += scalar.length;
    }
    return out;
}

std::string trimWhitespace(std::string_view text) { return trimBy(text, &whiteSpaceAt); }
std::string trimSpacesTabs(std::string_view text)
{
    return trimBy(text, [](const Scalar& scalar) { return isSpaceOrTab(scalar.value); });
}

std::string collapseWhitespace(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Runs at the ends shrink to one space as well and are not removed: two spaces, "a" and a tab
    // give " a ".
    bool inRun = false;
    for (std::size_t at = 0; at < text.size();) {
        const Scalar scalar = scalarAt(text, at);
        if (whiteSpaceAt(scalar)) {
            if (!inRun) out.push_back(' ');
            inRun = true;
        } else {
            appendScalar(out, text, at, scalar);
            inRun = false;
        }
        at += scalar.length;
    }
    return out;
}

bool hasNonWhitespaceScalar(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const Scalar scalar = scalarAt(text, at);
        if (!whiteSpaceAt(scalar)) return true;
        at += scalar.length;
    }
    return false;
}

// Ill-formed bytes count one by one, as scalarAt reports them: a text ending in a cut-off E2 82
// gains two.
std::size_t countNonWhitespaceScalars(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            count += asciiWhiteSpace()[c] ? 0 : 1;
            ++at;
            continue;
        }
        const Scalar scalar = scalarAt(text, at);
        if (!isWhiteSpace(scalar.value)) ++count;
        at += scalar.length;
    }
    return count;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to)
{
    // An empty pattern matches at every position without moving forward, so the loop below would
    // never end.
    if (from.empty()) return text;
    std::size_t found = text.find(from);
    if (found == std::string::npos) return text; // nothing to replace: no copy
    std::string out;
    out.reserve(text.size());
    std::size_t position = 0;
    for (; found != std::string::npos; found = text.find(from, position)) {
        out.append(text, position, found - position);
        out.append(to);
        // The search goes on in the source after the match, so inserted text is not searched again
        // and matches do not overlap: "aaa" with "aa" replaced by "b" gives "ba".
        position = found + from.size();
    }
    out.append(text, position, std::string::npos);
    return out;
}

// Gives one part more than there are separators and keeps empty ones: "a,,b" gives "a", "" and
// "b", and an empty text gives one empty part. join with the same separator restores the text.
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
    // Must come before the cast, which would turn a negative limit into a huge one.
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
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra step of the index then skips the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUTF8(out, c);
    }
    return out;
}

// Working on single bytes is enough, as a space, tab or newline byte never occurs inside a
// multi-byte sequence. Indentation after a line break stays, except at the very start, where the
// final trim removes it.
std::string tidyLines(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n') {
            // Spaces and tabs before a line end go first, so blank lines holding only them count as empty.
            while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
            // Two newlines already end the output, so a third is dropped: "a \n\t\n\nb" becomes
            // "a\n\nb".
            if (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') continue;
        }
        out.push_back(c);
    }
    return trimWhitespace(out);
}

std::string lowercased(std::string_view text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result the same on every machine; under Turkish rules "I" would
    // become a dotless i. The length can change, since U+0130 becomes two scalars.
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

bool parseInteger(std::string_view text, std::int64_t& value)
{
    // std::from_chars takes a minus sign but no plus, so the plus is removed here, and "+-5" is
    // refused before it could pass as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return false;
    }
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "12x" and "12 " fail, though `value` already holds 12 by
    // then. An out-of-range number fails and leaves `value` untouched. Callers should read it only
    // after true.
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace ToolsDocuments::TextTools
