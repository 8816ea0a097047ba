// How bytes are written and read in base64.

#include "DesktopCore/Base64.h"

#include <array>

namespace DesktopCore {

namespace {

// Turns bytes into base64 text and back, three bytes to four characters. Encoding indexes an
// alphabet string; the public decoders differ in how they treat padding and in the value table
// they hand to the shared decode(), which refuses bad characters and lengths. The tables are built
// at compile time from the same alphabet strings, so both directions agree.
constexpr std::string_view standardAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view urlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The value of each character in `alphabet`, -1 for the others.
constexpr std::array<int, 256> valueTable(std::string_view alphabet)
{
    std::array<int, 256> table{};
    for (auto& entry : table)
        entry = -1;
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    return table;
}

constexpr auto standardValues = valueTable(standardAlphabet);
constexpr auto urlValues = valueTable(urlAlphabet);
constexpr auto eitherValues = [] {
    auto table = valueTable(standardAlphabet);
    // Same values as "+" and "/", so one text may even mix both spellings.
    table['-'] = 62;
    table['_'] = 63;
    return table;
}();

std::optional<Bytes> decode(std::string_view text, const std::array<int, 256>& values)
{
    // A lone last character carries six bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    Bytes bytes;
    bytes.reserve(text.size() * 3 / 4);
    std::uint32_t chunk = 0;
    int bits = 0;
    for (const char c : text) {
        const int value = values[static_cast<unsigned char>(c)];
        if (value < 0) return std::nullopt;
        // Old bits are never masked off: they shift out of the unsigned top, and at most 12 are
        // pending.
        chunk = (chunk << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>((chunk >> bits) & 0xFF));
        }
    }
    // Leftover bits must be zero, or two texts would decode to the same bytes.
    if ((chunk & ((1u << bits) - 1)) != 0) return std::nullopt;
    return bytes;
}

} // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet)
{
    const auto characters = alphabet == Base64Alphabet::url ? urlAlphabet : standardAlphabet;
    const bool pad = alphabet == Base64Alphabet::standard;
    std::string text;
    // Exact with padding, an upper bound without: 4 bytes reserve 8 characters, the url form uses
    // 6.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t chunk = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            text += characters[(chunk >> shift) & 63];
    }
    if (const auto rest = bytes.size() - i; rest > 0) {
        // Missing bytes count as zero, which decode() demands of leftover bits: 0x41 gives "QQ",
        // while "QR" is refused.
        const std::uint32_t chunk = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
        text += characters[(chunk >> 18) & 63];
        text += characters[(chunk >> 12) & 63];
        if (rest == 2)
            text += characters[(chunk >> 6) & 63];
        else if (pad)
            text += '=';
        if (pad) text += '=';
    }
    return text;
}

std::optional<Bytes> base64Decode(std::string_view text)
{
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    return decode(text, eitherValues);
}

std::optional<Bytes> base64StandardDecode(std::string_view text)
{
    if (text.size() % 4 != 0) return std::nullopt;
    // A third "=" stays in the text and fails in decode(), as in "A===".
    for (int padding = 0; padding < 2 && !text.empty() && text.back() == '='; ++padding)
        text.remove_suffix(1);
    return decode(text, standardValues);
}

std::optional<Bytes> base64URLDecode(std::string_view text)
{
    // "=" has no value in this table, so padded text gives none.
    return decode(text, urlValues);
}

} // namespace DesktopCore
