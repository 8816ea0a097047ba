// How a safe storage value is decrypted.

#include "DesktopCore/SafeStorageCipher.h"

#include "DesktopCore/Cryptography.h"

namespace DesktopCore::SafeStorageCipher {

namespace {

constexpr std::array<std::uint8_t, 16> initialisationVector{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                                            ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

} // namespace

std::optional<Bytes> decrypt(const Key& key, std::span<const std::uint8_t> ciphertext)
{
    // Key files are small; an int length is never a limit here, but refuse rather than truncate.
    if (ciphertext.size() > (std::size_t(1) << 30)) return std::nullopt;
    const auto library = cryptography();
    if (!library) return std::nullopt;
    const auto run = (*library)->cipher(Cryptography::Cipher::aes128CBC, false, key, initialisationVector);
    if (!run) return std::nullopt;
    Bytes plain(ciphertext.size() + 16);
    const auto written = run->update(plain.data(), ciphertext.data(), ciphertext.size());
    if (!written) return std::nullopt;
    const auto last = run->finish(plain.data() + *written);
    if (!last) return std::nullopt;
    plain.resize(*written + *last);
    return plain;
}

} // namespace DesktopCore::SafeStorageCipher
