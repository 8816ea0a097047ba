// How bytes are sealed and opened with AES-GCM.

#include "DesktopCore/AESGCM.h"

#include "DesktopCore/SystemRandom.h"

#include <algorithm>
#include <memory>

#include <openssl/evp.h>

namespace DesktopCore::AESGCM {

namespace {

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

const EVP_CIPHER* cipherFor(std::size_t keySize)
{
    switch (keySize) {
    case 16:
        return EVP_aes_128_gcm();
    case 24:
        return EVP_aes_192_gcm();
    case 32:
        return EVP_aes_256_gcm();
    default:
        return nullptr;
    }
}

// EVP takes int lengths; larger buffers go through in pieces.
constexpr std::size_t maxPiece = std::size_t(1) << 30;

bool update(EVP_CIPHER_CTX* context, bool encrypt, std::uint8_t* out, std::span<const std::uint8_t> in)
{
    const std::uint8_t* from = in.data();
    std::size_t size = in.size();
    while (size > 0) {
        const int piece = static_cast<int>(std::min(size, maxPiece));
        int written = 0;
        const int ok = encrypt ? EVP_EncryptUpdate(context, out, &written, from, piece)
                               : EVP_DecryptUpdate(context, out, &written, from, piece);
        if (ok != 1 || written != piece) return false;
        out += piece;
        from += piece;
        size -= static_cast<std::size_t>(piece);
    }
    return true;
}

bool addAssociatedData(EVP_CIPHER_CTX* context, bool encrypt, std::span<const std::uint8_t> data)
{
    const std::uint8_t* from = data.data();
    std::size_t size = data.size();
    while (size > 0) {
        const int piece = static_cast<int>(std::min(size, maxPiece));
        int written = 0;
        const int ok = encrypt ? EVP_EncryptUpdate(context, nullptr, &written, from, piece)
                               : EVP_DecryptUpdate(context, nullptr, &written, from, piece);
        if (ok != 1) return false;
        from += piece;
        size -= static_cast<std::size_t>(piece);
    }
    return true;
}

} // namespace

std::expected<Bytes, AESGCMError> seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext,
                                       std::span<const std::uint8_t> associatedData)
{
    const EVP_CIPHER* cipher = cipherFor(key.size());
    if (!cipher) return std::unexpected(AESGCMError::invalidKey);
    Bytes out(overhead + plaintext.size());
    if (!fillRandom({out.data(), nonceSize})) return std::unexpected(AESGCMError::cipherFailure);

    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || EVP_EncryptInit_ex(context.get(), cipher, nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), out.data()) != 1 ||
        !addAssociatedData(context.get(), true, associatedData) ||
        !update(context.get(), true, out.data() + overhead, plaintext))
        return std::unexpected(AESGCMError::cipherFailure);
    int finalSize = 0;
    if (EVP_EncryptFinal_ex(context.get(), out.data() + overhead + plaintext.size(), &finalSize) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSize), out.data() + nonceSize) != 1)
        return std::unexpected(AESGCMError::cipherFailure);
    return out;
}

std::expected<Bytes, AESGCMError> open(std::span<const std::uint8_t> key, std::span<const std::uint8_t> sealed,
                                       std::span<const std::uint8_t> associatedData)
{
    const EVP_CIPHER* cipher = cipherFor(key.size());
    if (!cipher) return std::unexpected(AESGCMError::invalidKey);
    if (sealed.size() < overhead) return std::unexpected(AESGCMError::tooShort);
    const auto nonce = sealed.first(nonceSize);
    Bytes tag(sealed.begin() + nonceSize, sealed.begin() + overhead);
    const auto ciphertext = sealed.subspan(overhead);
    Bytes out(ciphertext.size());

    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || EVP_DecryptInit_ex(context.get(), cipher, nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceSize), nullptr) != 1 ||
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce.data()) != 1 ||
        !addAssociatedData(context.get(), false, associatedData) || !update(context.get(), false, out.data(), ciphertext) ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), tag.data()) != 1)
        return std::unexpected(AESGCMError::cipherFailure);
    int finalSize = 0;
    if (EVP_DecryptFinal_ex(context.get(), out.data() + out.size(), &finalSize) != 1)
        return std::unexpected(AESGCMError::authenticationFailure);
    return out;
}

} // namespace DesktopCore::AESGCM
