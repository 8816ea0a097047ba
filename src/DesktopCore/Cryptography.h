// The interface to OpenSSL's libcrypto, which lives in a module the first digest, cipher or signature
// check opens.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace DesktopCore {

// libcrypto was the largest library the window loaded (linked with immediate binding, thousands of
// symbols resolved at every start, megabytes resident) for work no first screen does. It stays in the
// module below; random bytes come from the kernel (SystemRandom.h) and need no library at all.
class Cryptography {
public:
    enum class Hash { sha1, sha256, sha512 };
    enum class Cipher { aes128GCM, aes192GCM, aes256GCM, aes128CBC };

    // One digest fed piece by piece.
    class Digest {
    public:
        virtual ~Digest() = default;
        virtual bool update(std::span<const std::uint8_t> bytes) = 0;
        // `out` holds exactly the hash's size; the digest is spent afterwards.
        virtual bool finish(std::span<std::uint8_t> out) = 0;
    };

    // One encryption or decryption. Sizes are whole buffers: the module cuts what its library takes.
    class CipherRun {
    public:
        virtual ~CipherRun() = default;
        // Authenticated data of GCM, before any text.
        virtual bool associate(std::span<const std::uint8_t> data) = 0;
        // Writes the bytes this step gives (the same count as read for GCM, block-aligned for CBC);
        // `out` may be `in`.
        virtual std::optional<std::size_t> update(std::uint8_t* out, const std::uint8_t* in, std::size_t size) = 0;
        // GCM's expected tag, set before a decryption finishes.
        virtual bool expectTag(std::span<const std::uint8_t> tag) = 0;
        // The rest (CBC's last block, padding checked) and, for GCM, the authentication check.
        virtual std::optional<std::size_t> finish(std::uint8_t* out) = 0;
        // GCM's tag, after an encryption finishes.
        virtual bool tag(std::span<std::uint8_t> out) = 0;
    };

    virtual ~Cryptography() = default;
    virtual std::unique_ptr<Digest> digest(Hash hash) const = 0;
    virtual bool hmac(Hash hash, std::span<const std::uint8_t> key, std::span<const std::uint8_t> data,
                      std::span<std::uint8_t> out) const = 0;
    virtual bool pbkdf2(Hash hash, std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                        int iterations, std::span<std::uint8_t> out) const = 0;
    // Null when the key or the nonce does not fit the cipher or the library refuses them.
    virtual std::unique_ptr<CipherRun> cipher(Cipher cipher, bool encrypt, std::span<const std::uint8_t> key,
                                              std::span<const std::uint8_t> iv) const = 0;
    // The raw 32 bytes of an Ed25519 public key in PEM; none for anything else.
    virtual std::optional<std::array<std::uint8_t, 32>> ed25519FromPEM(std::string_view pem) const = 0;
    virtual bool verifyEd25519(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> message,
                               std::span<const std::uint8_t> signature) const = 0;
};

// The module's library, opened once (thread-safe) and kept for the process's life; the error says
// where the module was looked for and why it could not be opened (also logged, once).
std::expected<const Cryptography*, std::string> cryptography();

// The library where a caller has no way to fail (a digest): a program without its module cannot work
// with its own files, as it could not start without libcrypto, so this ends it after the log says why.
const Cryptography& requiredCryptography();

// Overwrites secret bytes in a way the compiler keeps; nothing for none (a null pointer with size 0 is
// an empty buffer here, which explicit_bzero itself does not accept).
void wipe(void* data, std::size_t size);

// Equality of two byte strings in a time that does not depend on where they differ.
bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

} // namespace DesktopCore
