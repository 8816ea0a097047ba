// AES-GCM sealing in the layout of the sealed texts and recordings, and why it fails.

#pragma once

#include "DesktopCore/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

namespace DesktopCore {

// Why an AES-GCM seal or open failed.
enum class AESGCMError {
    invalidKey,            // not 16, 24 or 32 bytes
    tooShort,              // fewer bytes than nonce and tag
    authenticationFailure, // wrong key, altered bytes or other associated data
    cipherFailure,         // the cipher library refused
};

// AES-GCM with the parts laid out nonce (12) | tag (16) | ciphertext, the order of the "AES1:" text
// form and of the recording container's records. (DataProtection's "VMR1" form puts the tag last.)
// The key's length picks AES-128, -192 or -256. Every seal draws a fresh random nonce.
namespace AESGCM {

inline constexpr std::size_t nonceSize = 12;
inline constexpr std::size_t tagSize = 16;
inline constexpr std::size_t overhead = nonceSize + tagSize;

std::expected<Bytes, AESGCMError> seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext,
                                       std::span<const std::uint8_t> associatedData = {});
std::expected<Bytes, AESGCMError> open(std::span<const std::uint8_t> key, std::span<const std::uint8_t> sealed,
                                       std::span<const std::uint8_t> associatedData = {});

} // namespace AESGCM

} // namespace DesktopCore
