/*
 * Checks password hashing from creation through the stored text and back: make() salts and hashes,
 * encoded() and decode() convert to and from one line of text, and verify() tests a candidate
 * against the result. One test decodes a hash computed elsewhere, so an error shared by make() and
 * verify() cannot hide.
 */
#include "CloudBackend/Local/PasswordHash.h"

#include "DesktopCore/Digest.h"

#include <gtest/gtest.h>

namespace CloudBackend {
namespace {

TEST(PasswordHash, VerifiesOnlyTheRightPassword)
{
    const auto stored = PasswordHash::make("correct horse");
    EXPECT_TRUE(stored.verify("correct horse"));
    // The near misses cover a change of case in the last letter, a trailing space and a bare
    // prefix, so a trimmed or partial comparison would be noticed.
    for (const auto* wrong : {"correct horsE", "correct horse ", "", "correct"}) EXPECT_FALSE(stored.verify(wrong)) << wrong;
}

TEST(PasswordHash, SaltsAreFreshAndRoundsNeverBelowTheMinimum)
{
    // The request for a single round is raised to the minimum, not refused.
    const auto first = PasswordHash::make("same", 1);
    const auto second = PasswordHash::make("same");
    EXPECT_EQ(first.iterations, PasswordHash::minimumIterations);
    EXPECT_EQ(first.salt.size(), 16u);
    EXPECT_NE(first.salt, second.salt);
    EXPECT_NE(first.hash, second.hash) << "equal passwords must not give equal hashes";
}

TEST(PasswordHash, MatchesAnIndependentPBKDF2)
{
    // Python: hashlib.pbkdf2_hmac('sha256', b'correct horse', bytes(range(16)), 100000).hex()
    PasswordHash stored;
    // Gives the bytes 0 to 15, the same salt as bytes(range(16)).
    for (std::uint8_t byte = 0; byte < 16; ++byte) stored.salt.push_back(byte);
    stored.iterations = 100'000;
    const auto encoded = "pbkdf2-sha256$100000$" + DesktopCore::hexString(stored.salt) +
                         "$57f2c2f0739748d516419b062a884666323c583ea4ae165504a81f7b53c62a09";
    const auto decoded = PasswordHash::decode(encoded);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->verify("correct horse"));
    EXPECT_FALSE(decoded->verify("correct horse!"));
}

TEST(PasswordHash, EncodedFormRoundTripsAndHoldsNoPassword)
{
    const auto stored = PasswordHash::make("Sup3r-secret");
    const auto text = stored.encoded();
    EXPECT_EQ(text.find("Sup3r-secret"), std::string::npos);
    const auto decoded = PasswordHash::decode(text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->salt, stored.salt);
    EXPECT_EQ(decoded->hash, stored.hash);
    EXPECT_EQ(decoded->iterations, stored.iterations);
    EXPECT_TRUE(decoded->verify("Sup3r-secret"));
}

TEST(PasswordHash, MalformedStoredFormsAreRefused)
{
    // In hexadecimal these are a 16-byte salt and a 32-byte hash.
    const std::string salt(32, 'a');
    const std::string hash(64, 'b');
    // Apart from the empty text, each case spoils one part of a form that is otherwise accepted.
    // 4000000000 still fits an unsigned 32-bit integer, so it takes an upper bound to refuse it,
    // not just an overflow check.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"other scheme", "bcrypt$100000$" + salt + "$" + hash},
        {"too few rounds", "pbkdf2-sha256$1000$" + salt + "$" + hash},
        {"absurd rounds", "pbkdf2-sha256$4000000000$" + salt + "$" + hash},
        {"rounds not a number", "pbkdf2-sha256$1e5$" + salt + "$" + hash},
        {"short salt", "pbkdf2-sha256$100000$abcd$" + hash},
        {"short hash", "pbkdf2-sha256$100000$" + salt + "$abcd"},
        {"not hexadecimal", "pbkdf2-sha256$100000$" + std::string(32, 'z') + "$" + hash},
        {"odd length", "pbkdf2-sha256$100000$" + salt + "a$" + hash},
        {"extra part", "pbkdf2-sha256$100000$" + salt + "$" + hash + "$x"},
    };
    for (const auto& [name, text] : cases) EXPECT_FALSE(PasswordHash::decode(text)) << name;
    // The unspoiled form decodes, which shows that the refusals above come from the altered part.
    EXPECT_TRUE(PasswordHash::decode("pbkdf2-sha256$100000$" + salt + "$" + hash));
}

} // namespace
} // namespace CloudBackend
