// How SHA-256 and SHA-512 digests are computed.

#include "DesktopCore/Digest.h"

#include <cassert>

#include <openssl/evp.h>

namespace DesktopCore {

SHA256Digest sha256(std::span<const std::uint8_t> data)
{
    SHA256Digest digest{};
    unsigned int length = 0;
    // One-shot EVP_Digest fetches the implementation itself; it only fails on allocation failure.
    [[maybe_unused]] int ok = EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr);
    assert(ok == 1 && length == digest.size() && "SHA-256 cannot fail on valid input");
    return digest;
}

SHA256Digest sha256(std::string_view text)
{
    return sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string hexString(std::span<const std::uint8_t> data)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex(data.size() * 2, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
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
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(digest); }
};

SHA512Hasher::SHA512Hasher() : context_(std::make_unique<Context>())
{
    [[maybe_unused]] const int ok = context_->digest ? EVP_DigestInit_ex(context_->digest, EVP_sha512(), nullptr) : 0;
    assert(ok == 1 && "SHA-512 is always available");
}

SHA512Hasher::~SHA512Hasher() = default;

void SHA512Hasher::update(std::string_view bytes)
{
    if (!bytes.empty()) EVP_DigestUpdate(context_->digest, bytes.data(), bytes.size());
}

std::string SHA512Hasher::finishHex()
{
    std::array<std::uint8_t, 64> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->digest, digest.data(), &length);
    return hexString(digest);
}

} // namespace DesktopCore
