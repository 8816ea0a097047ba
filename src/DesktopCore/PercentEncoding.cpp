// How texts are percent-encoded and decoded, and form bodies read.

#include "DesktopCore/PercentEncoding.h"

namespace DesktopCore {

namespace {

// Takes an unsigned char so that bytes from 0x80 up lie above all the ranges; the bytes of UTF-8
// letters are therefore escaped one by one.
bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes `text`; a malformed escape ends it with none, or stays as written with `keepMalformed`.
std::optional<std::string> decode(std::string_view text, bool plusIsSpace, bool keepMalformed)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // An escape cut off by the end of the text, such as "%2", counts as malformed like one
            // with wrong digits.
            const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            if (high >= 0 && low >= 0) {
                decoded += static_cast<char>(high * 16 + low);
                // Together with the loop's own step this passes the whole escape. Decoded bytes
                // are not looked at again: "%252F" gives "%2F", not "/".
                i += 2;
            } else if (keepMalformed) {
                // Only the percent sign is copied and reading goes on right after it, so "%%41"
                // gives "%A".
                decoded += '%';
            } else {
                return std::nullopt;
            }
        } else if (plusIsSpace && text[i] == '+') {
            // Tested on the raw text, so an escaped plus, "%2B", stays a plus even in form bodies.
            decoded += ' ';
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

} // namespace

std::string percentEncode(std::string_view text, std::string_view keep)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The percent sign is escaped as well unless kept, so encoding twice turns "%2F" into
        // "%252F". "é" becomes "%C3%A9" and a space "%20", not a plus.
        if (isUnreserved(byte) || keep.find(c) != std::string_view::npos) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 15];
        }
    }
    return encoded;
}

std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace)
{
    return decode(text, plusIsSpace, false);
}

std::string percentDecodeKeepingMalformed(std::string_view text)
{
    // The dereference holds because decode() returns none only when malformed escapes are not
    // kept.
    return *decode(text, false, true);
}

// Splits before decoding, so an escaped "&" or "=" stays inside its key or value. Repeated keys
// are all kept.
std::optional<std::vector<std::pair<std::string, std::string>>> parseFormBody(std::string_view body)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!body.empty()) {
        const auto end = body.find('&');
        const auto part = body.substr(0, end);
        body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
        if (part.empty()) continue;
        // Only the first equals sign divides: "a=b=c" gives "a" and "b=c", while "a" alone gives
        // an empty value.
        const auto equals = part.find('=');
        auto key = percentDecode(part.substr(0, equals), true);
        auto value =
            percentDecode(equals == std::string_view::npos ? std::string_view() : part.substr(equals + 1), true);
        if (!key || !value) return std::nullopt;
        pairs.emplace_back(std::move(*key), std::move(*value));
    }
    return pairs;
}

} // namespace DesktopCore
