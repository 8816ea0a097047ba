// A stored password's hash, as the embedded identity service keeps it.

#pragma once

#include "DesktopCore/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace CloudBackend {

// A stored password: PBKDF2-HMAC-SHA256 over a random 16-byte salt, 32-byte result. The password
// itself is never kept.
struct PasswordHash {
    static constexpr std::uint32_t minimumIterations = 100'000;

    DesktopCore::Bytes salt;
    std::uint32_t iterations = minimumIterations;
    DesktopCore::Bytes hash;

    // Hashes with a fresh salt; fewer iterations than the minimum are raised to it.
    static PasswordHash make(std::string_view password, std::uint32_t iterations = minimumIterations);

    // "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
    std::string encoded() const;
    // None for text not in that form (or with too few iterations, a short salt, a wrong hash length).
    static std::optional<PasswordHash> decode(std::string_view text);

    // Recomputes the hash with the stored salt and rounds and compares in constant time.
    bool verify(std::string_view password) const;
};

} // namespace CloudBackend
