// The published "safe storage" scheme of Chromium-based applications.

#pragma once

#include "DesktopCore/Bytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace DesktopCore {

// The published "safe storage" scheme of Chromium-based applications: a password stretched with
// PBKDF2-HMAC-SHA1 over the fixed salt "saltysalt" into an AES-128 key, and AES-128-CBC with an
// initialisation vector of sixteen spaces and PKCS#7 padding. The iteration count differs per
// platform: 1003 on macOS, 1 on Linux.
namespace SafeStorageCipher {

using Key = std::array<std::uint8_t, 16>;

inline constexpr std::string_view salt = "saltysalt";
inline constexpr int macIterations = 1003;
inline constexpr int linuxIterations = 1;
// The password Linux builds use when no secret store was reachable ("v10" values on Linux).
inline constexpr std::string_view linuxFallbackPassword = "peanuts";

// The plaintext; none for a wrong key (bad padding) or a length that is not whole blocks.
std::optional<Bytes> decrypt(const Key& key, std::span<const std::uint8_t> ciphertext);

} // namespace SafeStorageCipher

} // namespace DesktopCore
