#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace DesktopCore {

using SHA256Digest = std::array<std::uint8_t, 32>;

SHA256Digest sha256(std::span<const std::uint8_t> data);
SHA256Digest sha256(std::string_view text);

// The SHA-256 digest as 64 lower-case hexadecimal digits; used as a content fingerprint.
std::string sha256Hex(std::span<const std::uint8_t> data);
std::string sha256Hex(std::string_view text);

// Lower-case hexadecimal, two digits a byte, no separators.
std::string hexString(std::span<const std::uint8_t> data);

} // namespace DesktopCore
