// Base64 in its standard and address alphabets.

#pragma once

#include "DesktopCore/Bytes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace DesktopCore {

enum class Base64Alphabet {
    standard, // "+" and "/", padded with "=" (bytes in JSON)
    url,      // "-" and "_", without padding (tokens, addresses)
};

std::string base64Encode(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet = Base64Alphabet::standard);

// Either alphabet, padding optional. None for any other character, a length no encoder gives, or
// bits set past the last byte.
std::optional<Bytes> base64Decode(std::string_view text);
// Only the standard alphabet with the padding an encoder writes: nothing else, no line breaks.
std::optional<Bytes> base64StandardDecode(std::string_view text);
// Only the url alphabet without padding, so every byte string has exactly one spelling (what a
// signature check needs).
std::optional<Bytes> base64URLDecode(std::string_view text);

} // namespace DesktopCore
