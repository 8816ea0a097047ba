// The cryptography module: libcrypto's digests, HMAC, PBKDF2, AES and Ed25519, and its entry point.

#include "DesktopCore/Cryptography.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>

#include <algorithm>
#include <climits>
#include <new>

namespace {

using DesktopCore::Cryptography;

// Serves the Cryptography interface from libcrypto. One object without fields does the one-shot
// work itself and hands out digests and cipher runs that each own an EVP context. A cipher run has
// a fixed order: associated data, then text through update, then finish. When encrypting with GCM
// the tag is read after finish; when decrypting the expected tag is set before it, because finish
// is where the two are compared. Failures come back as false, null or nullopt.
const EVP_MD* hashFor(Cryptography::Hash hash)
{
    switch (hash) {
    case Cryptography::Hash::sha1:
        return EVP_sha1();
    case Cryptography::Hash::sha256:
        return EVP_sha256();
    case Cryptography::Hash::sha512:
        return EVP_sha512();
    }
    return nullptr;
}

// Fetched once: an explicit fetch spares every use the implicit lookup behind EVP_aes_256_gcm(), the
// cipher of every sealed record. An EVP_CIPHER is immutable after the fetch and may be shared.
const EVP_CIPHER* aes256GCM()
{
    // The initialiser of a local static runs once even when threads race to it. The fetched cipher
    // is kept until the process ends, so pointers to it stay valid; if the fetch fails, the
    // built-in cipher takes its place.
    static const EVP_CIPHER* const cipher = [] {
        EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
        return fetched ? static_cast<const EVP_CIPHER*>(fetched) : EVP_aes_256_gcm();
    }();
    return cipher;
}

const EVP_CIPHER* cipherFor(Cryptography::Cipher cipher)
{
    switch (cipher) {
    case Cryptography::Cipher::aes128GCM:
        return EVP_aes_128_gcm();
    case Cryptography::Cipher::aes192GCM:
        return EVP_aes_192_gcm();
    case Cryptography::Cipher::aes256GCM:
        return aes256GCM();
    case Cryptography::Cipher::aes128CBC:
        return EVP_aes_128_cbc();
    }
    return nullptr;
}

// EVP takes int lengths; larger buffers go through in pieces.
constexpr std::size_t maxPiece = std::size_t(1) << 30;

// Takes over the context it is given and frees it, hence no copies: two owners would free it
// twice. The context is not set up again after finish, so one object gives one hash.
class OpenSSLDigest final : public Cryptography::Digest {
public:
    explicit OpenSSLDigest(EVP_MD_CTX* context) : context_(context) {}
    ~OpenSSLDigest() override { EVP_MD_CTX_free(context_); }
    OpenSSLDigest(const OpenSSLDigest&) = delete;
    OpenSSLDigest& operator=(const OpenSSLDigest&) = delete;

    bool update(std::span<const std::uint8_t> bytes) override
    {
        // An empty span may hold a null pointer, so it counts as done without a call.
        return bytes.empty() || EVP_DigestUpdate(context_, bytes.data(), bytes.size()) == 1;
    }

    bool finish(std::span<std::uint8_t> out) override
    {
        // EVP_DigestFinal_ex writes the whole digest without knowing the room in out, so the size
        // must match exactly: 32 bytes for sha256. A wrong size is refused before the digest is
        // finalised.
        if (out.size() != static_cast<std::size_t>(EVP_MD_CTX_get_size(context_))) return false;
        unsigned int length = 0;
        return EVP_DigestFinal_ex(context_, out.data(), &length) == 1 && length == out.size();
    }

private:
    EVP_MD_CTX* context_;
};

// One encryption or decryption over a context that cipher() has already given its key and nonce.
// The encrypt flag must be the direction the context was initialised with, because it picks the
// EVP calls.
class OpenSSLCipherRun final : public Cryptography::CipherRun {
public:
    OpenSSLCipherRun(EVP_CIPHER_CTX* context, bool encrypt) : context_(context), encrypt_(encrypt) {}
    ~OpenSSLCipherRun() override { EVP_CIPHER_CTX_free(context_); }
    OpenSSLCipherRun(const OpenSSLCipherRun&) = delete;
    OpenSSLCipherRun& operator=(const OpenSSLCipherRun&) = delete;

    bool associate(std::span<const std::uint8_t> data) override
    {
        const std::uint8_t* from = data.data();
        std::size_t size = data.size();
        while (size > 0) {
            // A buffer of 2.5 GiB goes through as 1 GiB, 1 GiB and 0.5 GiB.
            const int piece = static_cast<int>(std::min(size, maxPiece));
            int written = 0;
            // With a null output pointer GCM takes the input as associated data: it counts towards
            // the tag and yields no output.
            if (step(nullptr, &written, from, piece) != 1) return false;
            from += piece;
            size -= static_cast<std::size_t>(piece);
        }
        return true;
    }

    std::optional<std::size_t> update(std::uint8_t* out, const std::uint8_t* in, std::size_t size) override
    {
        std::size_t total = 0;
        while (size > 0) {
            const int piece = static_cast<int>(std::min(size, maxPiece));
            int written = 0;
            if (step(out + total, &written, in, piece) != 1 || written < 0) return std::nullopt;
            // Output advances by what was written, not by what was read. CBC holds back an
            // unfinished block: encrypting 20 bytes writes 16 here, and the other 4 wait for the
            // next call or for finish.
            total += static_cast<std::size_t>(written);
            in += piece;
            size -= static_cast<std::size_t>(piece);
        }
        return total;
    }

    // Needed before finish when decrypting with GCM. Text that update has already handed out is
    // unverified until finish succeeds, so a caller must not act on it earlier.
    bool expectTag(std::span<const std::uint8_t> tag) override
    {
        // The ctrl takes a non-const pointer but only reads it.
        return EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()),
                                   const_cast<std::uint8_t*>(tag.data())) == 1;
    }

    // CBC padding is left on, so encryption writes one last block here and out needs room for it:
    // 16 bytes of text become 32 in all. GCM writes nothing and gives 0. When decrypting, nullopt
    // means a tag that does not match or broken padding.
    std::optional<std::size_t> finish(std::uint8_t* out) override
    {
        int written = 0;
        const int ok = encrypt_ ? EVP_EncryptFinal_ex(context_, out, &written) : EVP_DecryptFinal_ex(context_, out, &written);
        if (ok != 1 || written < 0) return std::nullopt;
        return static_cast<std::size_t>(written);
    }

    // For GCM encryption, after finish; the size of out chooses how many bytes of the tag are
    // given, up to 16.
    bool tag(std::span<std::uint8_t> out) override
    {
        return EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_GCM_GET_TAG, static_cast<int>(out.size()), out.data()) == 1;
    }

private:
    int step(std::uint8_t* out, int* written, const std::uint8_t* in, int size)
    {
        return encrypt_ ? EVP_EncryptUpdate(context_, out, written, in, size) : EVP_DecryptUpdate(context_, out, written, in, size);
    }

    EVP_CIPHER_CTX* context_;
    bool encrypt_;
};

class OpenSSLCryptography final : public Cryptography {
public:
    std::unique_ptr<Digest> digest(Hash hash) const override
    {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        if (!context) return nullptr;
        auto digest = std::make_unique<OpenSSLDigest>(context);
        // The digest already owns the context here, so a failed init frees it on return.
        if (EVP_DigestInit_ex(context, hashFor(hash), nullptr) != 1) return nullptr;
        return digest;
    }

    bool hmac(Hash hash, std::span<const std::uint8_t> key, std::span<const std::uint8_t> data,
              std::span<std::uint8_t> out) const override
    {
        const EVP_MD* md = hashFor(hash);
        // HMAC takes the key length as an int and writes a full hash into out, so both sizes are
        // checked before the call.
        if (key.size() > INT_MAX || out.size() != static_cast<std::size_t>(EVP_MD_get_size(md))) return false;
        unsigned int length = 0;
        return HMAC(md, key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &length) &&
               length == out.size();
    }

    bool pbkdf2(Hash hash, std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt, int iterations,
                std::span<std::uint8_t> out) const override
    {
        // All three lengths reach libcrypto as int. The output need not match the hash size: 48
        // bytes with sha256 take one whole 32-byte block and half of a second.
        if (password.size() > INT_MAX || salt.size() > INT_MAX || out.size() > INT_MAX) return false;
        return PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()),
                                 salt.data(), static_cast<int>(salt.size()), iterations, hashFor(hash),
                                 static_cast<int>(out.size()), out.data()) == 1;
    }

    std::unique_ptr<CipherRun> cipher(Cipher cipher, bool encrypt, std::span<const std::uint8_t> key,
                                      std::span<const std::uint8_t> iv) const override
    {
        const EVP_CIPHER* type = cipherFor(cipher);
        // EVP gets the key as a bare pointer and reads as many bytes as the cipher wants, so a
        // shorter key would be read past its end.
        if (!type || key.size() != static_cast<std::size_t>(EVP_CIPHER_get_key_length(type))) return nullptr;
        const bool gcm = cipher != Cipher::aes128CBC;
        // CBC needs a vector of exactly one block, 16 bytes, while GCM takes a nonce of other
        // lengths as long as it is not empty.
        if (!gcm && iv.size() != static_cast<std::size_t>(EVP_CIPHER_get_iv_length(type))) return nullptr;
        if (gcm && (iv.empty() || iv.size() > INT_MAX)) return nullptr;
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        if (!context) return nullptr;
        // From here the run owns the context, so every failed return below frees it.
        auto run = std::make_unique<OpenSSLCipherRun>(context, encrypt);
        const auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
        // GCM's default nonce is 12 bytes, set up in one call; another length is set before the key
        // and nonce go in.
        if (!gcm || iv.size() == 12) return init(context, type, nullptr, key.data(), iv.data()) == 1 ? std::move(run) : nullptr;
        // The first call picks the cipher, the second sets the nonce length and the third, with a
        // null type that keeps the cipher, loads key and nonce. Loaded earlier, a 16-byte nonce
        // would be read as 12 bytes.
        if (init(context, type, nullptr, nullptr, nullptr) != 1 ||
            EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) != 1 ||
            init(context, nullptr, nullptr, key.data(), iv.data()) != 1)
            return nullptr;
        return run;
    }

    std::optional<std::array<std::uint8_t, 32>> ed25519FromPEM(std::string_view pem) const override
    {
        if (pem.size() > INT_MAX) return std::nullopt;
        // The BIO reads the caller's bytes in place; the explicit length means pem needs no
        // terminating zero.
        std::unique_ptr<BIO, decltype(&BIO_free)> input(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
        if (!input) return std::nullopt;
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PUBKEY(input.get(), nullptr, nullptr, nullptr),
                                                                EVP_PKEY_free);
        // The PEM reader accepts other kinds of public key, such as RSA, so the type is checked
        // before the raw bytes are taken.
        if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return std::nullopt;
        std::array<std::uint8_t, 32> raw{};
        std::size_t length = raw.size();
        if (EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &length) != 1 || length != raw.size()) return std::nullopt;
        return raw;
    }

    bool verifyEd25519(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> message,
                       std::span<const std::uint8_t> signature) const override
    {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> handle(
            EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
        if (!handle) return false;
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        // Ed25519 does its own hashing, so no digest is named and the whole message goes in at
        // once. Only 1 means a valid signature: a mismatch gives 0 and an error may be negative.
        return context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, handle.get()) == 1 &&
               EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) void* korvaneCryptography()
{
    // Never destroyed, and in the module's own storage: work a pool still runs while the process exits
    // may call it after the module's exit work.
    alignas(OpenSSLCryptography) static unsigned char storage[sizeof(OpenSSLCryptography)];
    static auto* const library = new (storage) OpenSSLCryptography;
    // The cast to the base comes before the pointer turns into void*, so the receiver must cast
    // back to Cryptography* and to no other type.
    return static_cast<Cryptography*>(library);
}
