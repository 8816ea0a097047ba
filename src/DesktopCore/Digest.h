// The SHA-256 and SHA-512 digests.

#pragma once

#include <array>
#include <cstdint>
#include <memory>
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

// SHA-512 fed piece by piece, for files too large to hold at once.
class SHA512Hasher {
public:
    SHA512Hasher();
    ~SHA512Hasher();
    SHA512Hasher(const SHA512Hasher&) = delete;
    SHA512Hasher& operator=(const SHA512Hasher&) = delete;

    void update(std::string_view bytes);
    // 128 lower-case hexadecimal digits; the hasher is spent afterwards.
    std::string finishHex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// Lower-case hexadecimal, two digits a byte, no separators.
std::string hexString(std::span<const std::uint8_t> data);

} // namespace DesktopCore
