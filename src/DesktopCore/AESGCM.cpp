// How bytes are sealed and opened with AES-GCM.

#include "DesktopCore/AESGCM.h"

#include "DesktopCore/Cryptography.h"
#include "DesktopCore/SystemRandom.h"

#include <memory>
#include <optional>

namespace DesktopCore::AESGCM {

namespace {

std::optional<Cryptography::Cipher> cipherFor(std::size_t keySize)
{
    switch (keySize) {
    case 16:
        return Cryptography::Cipher::aes128GCM;
    case 24:
        return Cryptography::Cipher::aes192GCM;
    case 32:
        return Cryptography::Cipher::aes256GCM;
    default:
        return std::nullopt;
    }
}

std::unique_ptr<Cryptography::CipherRun> start(Cryptography::Cipher cipher, bool encrypt, std::span<const std::uint8_t> key,
                                               std::span<const std::uint8_t> nonce)
{
    const auto library = cryptography();
    if (!library) return nullptr;
    return (*library)->cipher(cipher, encrypt, key, nonce);
}

} // namespace

std::expected<Bytes, AESGCMError> seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext,
                                       std::span<const std::uint8_t> associatedData)
{
    const auto cipher = cipherFor(key.size());
    if (!cipher) return std::unexpected(AESGCMError::invalidKey);
    Bytes out(overhead + plaintext.size());
    if (!fillRandom({out.data(), nonceSize})) return std::unexpected(AESGCMError::cipherFailure);

    const auto run = start(*cipher, true, key, std::span<const std::uint8_t>(out).first(nonceSize));
    if (!run || !run->associate(associatedData) ||
        run->update(out.data() + overhead, plaintext.data(), plaintext.size()) != plaintext.size() ||
        !run->finish(out.data() + overhead + plaintext.size()) || !run->tag({out.data() + nonceSize, tagSize}))
        return std::unexpected(AESGCMError::cipherFailure);
    return out;
}

std::expected<Bytes, AESGCMError> open(std::span<const std::uint8_t> key, std::span<const std::uint8_t> sealed,
                                       std::span<const std::uint8_t> associatedData)
{
    const auto cipher = cipherFor(key.size());
    if (!cipher) return std::unexpected(AESGCMError::invalidKey);
    if (sealed.size() < overhead) return std::unexpected(AESGCMError::tooShort);
    const auto nonce = sealed.first(nonceSize);
    const auto tag = sealed.subspan(nonceSize, tagSize);
    const auto ciphertext = sealed.subspan(overhead);
    Bytes out(ciphertext.size());

    const auto run = start(*cipher, false, key, nonce);
    if (!run || !run->associate(associatedData) ||
        run->update(out.data(), ciphertext.data(), ciphertext.size()) != ciphertext.size() || !run->expectTag(tag))
        return std::unexpected(AESGCMError::cipherFailure);
    if (!run->finish(out.data() + out.size())) return std::unexpected(AESGCMError::authenticationFailure);
    return out;
}

} // namespace DesktopCore::AESGCM
