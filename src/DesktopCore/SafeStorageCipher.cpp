// How a safe storage key is derived and a value decrypted.

#include "DesktopCore/SafeStorageCipher.h"

#include <memory>

#include <openssl/evp.h>

namespace DesktopCore::SafeStorageCipher {

namespace {

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

constexpr std::array<std::uint8_t, 16> initialisationVector{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                                            ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

} // namespace

std::optional<Key> deriveKey(std::span<const std::uint8_t> password, int iterations)
{
    Key key{};
    if (PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()),
                               reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                               iterations, static_cast<int>(key.size()), key.data()) != 1)
        return std::nullopt;
    return key;
}

std::optional<Bytes> decrypt(const Key& key, std::span<const std::uint8_t> ciphertext)
{
    // Key files are small; an int length is never a limit here, but refuse rather than truncate.
    if (ciphertext.size() > (std::size_t(1) << 30)) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    if (!context ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.data(), initialisationVector.data()) != 1)
        return std::nullopt;
    Bytes plain(ciphertext.size() + 16);
    int written = 0;
    if (EVP_DecryptUpdate(context.get(), plain.data(), &written, ciphertext.data(), static_cast<int>(ciphertext.size())) != 1)
        return std::nullopt;
    int last = 0;
    if (EVP_DecryptFinal_ex(context.get(), plain.data() + written, &last) != 1) return std::nullopt;
    plain.resize(static_cast<std::size_t>(written + last));
    return plain;
}

} // namespace DesktopCore::SafeStorageCipher
