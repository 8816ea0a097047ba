/*
 * Compares hashing, HMAC, PBKDF2, name-based UUIDs, AES-GCM opening and byte comparison with fixed
 * expected results. Digests, MACs and derived keys come from the loaded module through library()
 * and land in buffers the caller has already sized, so the buffer length is part of each request.
 * Results are compared as lowercase hex, or the expected hex is turned into bytes first.
 */
#include "DesktopCore/AESGCM.h"
#include "DesktopCore/Cryptography.h"
#include "DesktopCore/Digest.h"
#include "DesktopCore/NameBasedUUID.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace DesktopCore;
using Hash = Cryptography::Hash;

// The span only points into the text, so the text must outlive it; string literals do. A literal's
// closing zero is not counted: "abc" gives three bytes.
std::span<const std::uint8_t> bytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Takes two digits at a time, so "ab6e" becomes 0xab, 0x6e. An odd last digit is dropped, and a
// pair that does not start with a hex digit makes std::stoi throw.
Bytes fromHex(std::string_view hex)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// The module's file is where the build put it; without it the program ends, with the log saying why.
const Cryptography& library() { return requiredCryptography(); }

// Stored hashes, tokens and sealed files were made by libcrypto called directly: the module must hand
// each algorithm the same inputs (hash mapping, key and nonce lengths, pieces), so published vectors
// must come out exactly.
TEST(Cryptography, DigestsMatchPublishedVectorsInOnePieceOrMany)
{
    struct Case {
        Hash hash;
        std::string_view hex;
    };
    const std::vector<Case> cases = {
        {Hash::sha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {Hash::sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {Hash::sha512, "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        // The second split puts an empty piece between "a" and "bc": an empty update must succeed
        // and leave the result unchanged.
        for (const std::vector<std::string_view>& pieces : {std::vector<std::string_view>{"abc"}, {"a", "", "bc"}}) {
            const auto digest = library().digest(c.hash);
            ASSERT_TRUE(digest);
            for (const auto piece : pieces) ASSERT_TRUE(digest->update(bytes(piece)));
            // Two hex digits stand for one byte, so the 40 digits of the SHA-1 row ask for a
            // 20-byte buffer.
            Bytes out(c.hex.size() / 2);
            ASSERT_TRUE(digest->finish(out));
            EXPECT_EQ(hexString(out), c.hex);
        }
        // A buffer of the wrong size is refused, not overrun.
        Bytes wrong(c.hex.size() / 2 - 1);
        EXPECT_FALSE(library().digest(c.hash)->finish(wrong));
    }
    SHA512Hasher hasher;
    hasher.update("ab");
    hasher.update("c");
    // Index 2 is the SHA-512 row; reordering the table breaks this check.
    EXPECT_EQ(hasher.finishHex(), cases[2].hex);
}

TEST(Cryptography, NameBasedUUIDMatchesThePublishedExample)
{
    EXPECT_EQ(nameBasedUUID("6ba7b810-9dad-11d1-80b4-00c04fd430c8", "www.example.com"),
              "2ed6657d-e927-568b-95e1-2665a8aea6a2");
}

TEST(Cryptography, HMACAndPBKDF2MatchPublishedVectors)
{
    Bytes mac(32);
    ASSERT_TRUE(library().hmac(Hash::sha256, bytes("Jefe"), bytes("what do ya want for nothing?"), mac));
    EXPECT_EQ(hexString(mac), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");

    struct Case {
        Hash hash;
        int iterations;
        std::string_view hex;
    };
    const std::vector<Case> cases = {
        {Hash::sha1, 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
        {Hash::sha1, 4096, "4b007901b765489abead49d926f721d065a429c1"},
        {Hash::sha256, 1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        // The buffer's size sets how much key is derived: 20 bytes for the SHA-1 rows, 32 for the
        // SHA-256 row.
        Bytes key(c.hex.size() / 2);
        ASSERT_TRUE(library().pbkdf2(c.hash, bytes("password"), bytes("salt"), c.iterations, key));
        EXPECT_EQ(hexString(key), c.hex);
    }
}

TEST(Cryptography, AESGCMOpensThePublishedVectorAndRefusesAWrongTag)
{
    // Zero key and nonce, one zero block: nonce | tag | ciphertext.
    const Bytes key(16, 0);
    Bytes sealed(12, 0);
    const Bytes tag = fromHex("ab6e47d42cec13bdf53a67b21257bddf");
    const Bytes ciphertext = fromHex("0388dace60b6a392f328c2b971b2fe78");
    // The tag goes in front of the ciphertext here, giving 12 + 16 + 16 = 44 bytes. DataProtection
    // blobs carry their tag at the end, so the two layouts are not interchangeable.
    sealed.insert(sealed.end(), tag.begin(), tag.end());
    sealed.insert(sealed.end(), ciphertext.begin(), ciphertext.end());
    const auto opened = AESGCM::open(key, sealed);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(*opened, Bytes(16, 0));

    // Byte 12 is the first tag byte, straight after the nonce. Nonce and ciphertext stay as they
    // were, so the refusal can only come from comparing the tag.
    sealed[12] ^= 1;
    EXPECT_EQ(AESGCM::open(key, sealed).error(), AESGCMError::authenticationFailure);
}

TEST(Cryptography, ConstantTimeEqualComparesWholeStrings)
{
    struct Case {
        Bytes a, b;
        bool equal;
    };
    // The unequal rows differ in the first byte, in the last byte and in length. A comparison that
    // stopped at the shorter length would call {1, 2, 3} and {1, 2} equal.
    const std::vector<Case> cases = {
        {{}, {}, true},
        {{1, 2, 3}, {1, 2, 3}, true},
        {{1, 2, 3}, {0, 2, 3}, false},
        {{1, 2, 3}, {1, 2, 4}, false},
        {{1, 2, 3}, {1, 2}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(constantTimeEqual(c.a, c.b), c.equal);
}

} // namespace
