// How SHA-256 and SHA-512 digests are computed.

#include "DesktopCore/Digest.h"

#include "DesktopCore/Cryptography.h"

#include <cassert>

namespace DesktopCore {

SHA256Digest sha256(std::span<const std::uint8_t> data)
{
    SHA256Digest digest{};
    const auto context = requiredCryptography().digest(Cryptography::Hash::sha256);
    // A digest fails only where memory runs out.
    [[maybe_unused]] const bool ok = context && context->update(data) && context->finish(digest);
    // The hashing is done in the statement before, not inside the assert, whose expression is not
    // evaluated when NDEBUG is defined.
    assert(ok && "SHA-256 cannot fail on valid input");
    return digest;
}

SHA256Digest sha256(std::string_view text)
{
    return sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string hexString(std::span<const std::uint8_t> data)
{
    static constexpr char digits[] = "0123456789abcdef";
    // Sized up front: byte i owns characters 2i and 2i+1, and empty input gives an empty string.
    std::string hex(data.size() * 2, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        // High half first: 0xA7 gives digits[10] and digits[7], "a7". The bytes are unsigned, so
        // both indexes stay within 0 to 15.
        hex[2 * i] = digits[data[i] >> 4];
        hex[2 * i + 1] = digits[data[i] & 0x0f];
    }
    return hex;
}

std::string sha256Hex(std::span<const std::uint8_t> data)
{
    return hexString(sha256(data));
}

std::string sha256Hex(std::string_view text)
{
    return hexString(sha256(text));
}

struct SHA512Hasher::Context {
    std::unique_ptr<Cryptography::Digest> digest = requiredCryptography().digest(Cryptography::Hash::sha512);
};

SHA512Hasher::SHA512Hasher() : context_(std::make_unique<Context>())
{
    assert(context_->digest && "SHA-512 is always available");
}

// Defaulted here rather than in the header, because unique_ptr needs the complete Context to
// delete it.
SHA512Hasher::~SHA512Hasher() = default;

void SHA512Hasher::update(std::string_view bytes)
{
    // Where the pieces are split does not affect the digest: "ab" then "c" hashes like "abc".
    if (context_->digest) context_->digest->update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::string SHA512Hasher::finishHex()
{
    std::array<std::uint8_t, 64> digest{};
    if (context_->digest) context_->digest->finish(digest);
    return hexString(digest);
}

} // namespace DesktopCore
