// Hashing, comparing and writing the values cells hold.

#include "ToolsOffice/CellValue.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/unistr.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>

namespace ToolsOffice {

namespace {

// Gives cell values their equality, hash and text form, and supplies the Unicode text helpers that
// go with them. Equality, hashing, folding and lower-casing all pass non-ASCII text through the
// composed functions, so an accented letter stored as one code point or as a letter plus a mark
// counts as the same. Numbers take one route to text, formatCellNumber, which textForm also uses.
// The white space helpers walk UTF-8 by code point and leave malformed bytes in place. If ICU
// reports a failure, composing falls back to the text as it came.
icu::UnicodeString composed(const icu::UnicodeString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    icu::UnicodeString result = nfc->normalize(text, status);
    return U_FAILURE(status) ? text : result;
}

icu::UnicodeString composed(std::string_view text)
{
    return composed(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))));
}

// ASCII text is its own composed form, so it needs no normalisation.
bool isASCII(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

} // namespace

// Must stay in step with CellValueHash: values that are equal here have to hash alike there.
bool operator==(const CellValue& a, const CellValue& b)
{
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case CellValue::Kind::number: return a.asNumber() == b.asNumber();
    case CellValue::Kind::string:
        if (a.asText() == b.asText()) return true;
        // Both sides must be ASCII for this shortcut. A non-ASCII character can compose to an
        // ASCII one: the Kelvin sign U+212A becomes K and so equals a plain K.
        if (isASCII(a.asText()) && isASCII(b.asText())) return false;
        return composed(a.asText()) == composed(b.asText());
    case CellValue::Kind::boolean: return a.asBoolean() == b.asBoolean();
    case CellValue::Kind::null: return true;
    }
    return false;
}

std::size_t CellValueHash::operator()(const CellValue& value) const
{
    // Starting from the kind keeps the number 1 and the boolean true from starting with the same
    // seed.
    std::size_t seed = static_cast<std::size_t>(value.kind());
    auto mix = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    switch (value.kind()) {
    case CellValue::Kind::number: {
        // 0 and -0 compare equal but differ in their sign bit, so both are hashed as 0.0.
        const double number = value.asNumber() == 0 ? 0.0 : value.asNumber();
        mix(std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(number)));
        break;
    }
    case CellValue::Kind::string: {
        // Hash the composed form so canonically equal texts hash alike.
        if (isASCII(value.asText())) {
            // The raw bytes serve as the composed form here. The standard library guarantees that
            // a string and a view of the same characters hash alike, so this branch agrees with
            // the one below.
            mix(std::hash<std::string_view>{}(value.asText()));
            break;
        }
        std::string utf8;
        composed(value.asText()).toUTF8String(utf8);
        mix(std::hash<std::string>{}(utf8));
        break;
    }
    case CellValue::Kind::boolean: mix(value.asBoolean() ? 1 : 0); break;
    case CellValue::Kind::null: break;
    }
    return seed;
}

std::string formatCellNumber(double number)
{
    if (std::isnan(number)) return "NaN";
    if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
    // Whole numbers below 1e21 have at most 21 digits, which fit the buffer with a sign; larger
    // ones go on to the exponent form.
    if (std::round(number) == number && std::fabs(number) < 1e21) {
        std::array<char, 32> buffer{};
        std::snprintf(buffer.data(), buffer.size(), "%.0f", number);
        return buffer.data();
    }
    // Shortest round-trip digits and the decimal exponent of the first one.
    std::array<char, 64> buffer{};
    // The absolute value is passed so that the digits carry no sign; it is put back when the
    // result is started. For 1234.5 this writes 1.2345e+03, giving digits 12345 and exponent 3.
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(number), std::chars_format::scientific).ptr;
    const std::string scientific(buffer.data(), end);
    const auto e = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, e))
        if (c != '.') digits += c;
    const int exponent = std::stoi(scientific.substr(e + 1));
    std::string result = number < 0 ? "-" : "";
    const bool integral = std::round(number) == number;
    if (exponent >= -4 && !integral) {
        if (exponent >= 0) {
            // The count of digits before the point: exponent 3 means 4, so 12345 splits into
            // 1234.5.
            const auto whole = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= whole) {
                result += digits + std::string(whole - digits.size(), '0');
            } else {
                result += digits.substr(0, whole) + "." + digits.substr(whole);
            }
        } else {
            // 0.00012 has digits 12 and exponent -4, so three zeros go between the point and the
            // digits.
            result += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        }
        return result;
    }
    // Reached by fractions below 0.0001 and by whole numbers from 1e21 up.
    result += digits.substr(0, 1);
    if (digits.size() > 1) result += "." + digits.substr(1);
    // The exponent carries its sign and no leading zeros: 1e-5, 1e+21.
    result += exponent < 0 ? "e-" : "e+";
    result += std::to_string(exponent < 0 ? -exponent : exponent);
    return result;
}

std::string textForm(const CellValue& value)
{
    switch (value.kind()) {
    case CellValue::Kind::number: return formatCellNumber(value.asNumber());
    case CellValue::Kind::string: return value.asText();
    case CellValue::Kind::boolean: return value.asBoolean() ? "true" : "false";
    case CellValue::Kind::null: return {};
    }
    return {};
}

// Lower-casing comes before composing, so the comparison sees composed text even where
// lower-casing yields separate marks. The root locale keeps the result independent of the
// machine's language settings.
int compareFoldedTexts(std::string_view a, std::string_view b)
{
    if (a == b) return 0;
    auto fold = [](std::string_view text) {
        icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
        unicode.toLower(icu::Locale::getRoot());
        return composed(unicode);
    };
    // Code point order differs from plain UTF-16 order: surrogate pairs would otherwise sort
    // before characters from U+E000 to U+FFFF.
    const int order = fold(a).compareCodePointOrder(fold(b));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

std::string lowercased(std::string_view text)
{
    // For ASCII this gives what the ICU route below would give, without the conversions.
    if (isASCII(text)) {
        std::string result(text);
        for (char& c : result)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return result;
    }
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    composed(unicode).toUTF8String(result);
    return result;
}

namespace {

bool isWhitespace(UChar32 c, bool newlines)
{
    if (c == '\t' || u_charType(c) == U_SPACE_SEPARATOR) return true;
    return newlines && ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029);
}

} // namespace

// The result is a view into the text passed in, so that text must outlive it. Text of nothing but
// white space gives an empty view.
std::string_view trimmedWhitespace(std::string_view text, bool newlines)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        // A negative code point marks malformed UTF-8; trimming stops there and the bytes stay.
        if (c < 0 || !isWhitespace(c, newlines)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c = 0;
        // The start already found is the lower bound, so the backward walk cannot pass the forward
        // one.
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !isWhitespace(c, newlines)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

bool isBlankText(std::string_view text) { return trimmedWhitespace(text, true).empty(); }

// Separators only set a flag, and the single space is written when the next other character
// arrives: a, space, tab, line feed, b becomes "a b".
std::string collapsedWhitespace(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    std::string result;
    result.reserve(text.size());
    bool space = false;
    for (int32_t at = 0; at < length;) {
        const int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        // A vertical tab and U+0085 are not separators here, so between words they are kept; the
        // final trim still removes them at the ends.
        const bool separator = c == '\t' || c == '\n' || c == '\f' || c == '\r' || (c >= 0 && (U_GET_GC_MASK(c) & U_GC_Z_MASK));
        if (separator) {
            space = true;
            continue;
        }
        if (space) result += ' ';
        space = false;
        // Copies the original bytes of the character, so malformed sequences pass through
        // unchanged.
        result.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
    if (space) result += ' ';
    return std::string(trimmedWhitespace(result, true));
}

} // namespace ToolsOffice
