// How a stored password is hashed, written, read back and verified.

#include "CloudBackend/Local/PasswordHash.h"

#include "DesktopCore/Cryptography.h"
#include "DesktopCore/Digest.h"
#include "DesktopCore/SystemRandom.h"

#include <cassert>
#include <charconv>

namespace CloudBackend {

namespace {

// Length of newly made salts. Decoding treats it as a lower bound, so a stored record with a
// longer salt still loads.
constexpr std::size_t saltSize = 16;
// Sizes the buffer that derive fills, and is the one hash length that decode and verify accept.
// Changing it turns away records stored with the old length.
constexpr std::size_t hashSize = 32;
// Written as the first field of the encoded text and compared exactly on decoding, so a different
// derivation needs a different name here.
constexpr std::string_view scheme = "pbkdf2-sha256";
// A stored count beyond this is corrupt or hostile: verifying it would stall sign-in for minutes.
constexpr std::uint32_t maximumIterations = 10'000'000;

// Shared by make and verify, so the same password, salt and count give the same bytes on both
// paths. The count is narrowed to int for the call; the maximum that decode enforces fits easily.
DesktopCore::Bytes derive(std::string_view password, const DesktopCore::Bytes& salt, std::uint32_t iterations)
{
    DesktopCore::Bytes out(hashSize);
    [[maybe_unused]] const bool ok = DesktopCore::requiredCryptography().pbkdf2(
        DesktopCore::Cryptography::Hash::sha256, {reinterpret_cast<const std::uint8_t*>(password.data()), password.size()},
        salt, static_cast<int>(iterations), out);
    assert(ok && "PBKDF2 fails only on allocation failure");
    return out;
}

// Turns each pair of digits into one byte: "0aff" gives 0x0A, 0xFF. Empty text gives an empty
// result rather than a failure, so callers check the length themselves.
std::optional<DesktopCore::Bytes> fromHex(std::string_view text)
{
    if (text.size() % 2 != 0) return std::nullopt;
    DesktopCore::Bytes bytes(text.size() / 2);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        const auto* begin = text.data() + 2 * index;
        const auto result = std::from_chars(begin, begin + 2, bytes[index], 16);
        // Parsing stops at the first character that is no hex digit. In "1g" it succeeds after one
        // character, and only the end-pointer test refuses the pair.
        if (result.ec != std::errc() || result.ptr != begin + 2) return std::nullopt;
    }
    return bytes;
}

} // namespace

PasswordHash PasswordHash::make(std::string_view password, std::uint32_t iterations)
{
    PasswordHash result;
    result.iterations = std::max(iterations, minimumIterations);
    result.salt.resize(saltSize);
    [[maybe_unused]] const bool ok = DesktopCore::fillRandom({result.salt.data(), result.salt.size()});
    assert(ok && "the system's random source failed");
    // Runs after the salt is filled and with the raised count, because verify later derives from
    // exactly these two stored fields.
    result.hash = derive(password, result.salt, result.iterations);
    return result;
}

std::string PasswordHash::encoded() const
{
    return std::string(scheme) + "$" + std::to_string(iterations) + "$" + DesktopCore::hexString(salt) + "$" +
           DesktopCore::hexString(hash);
}

std::optional<PasswordHash> PasswordHash::decode(std::string_view text)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto dollar = text.find('$', start);
        // Empty fields are kept, so "a$$b" gives three parts and a missing field cannot shift the
        // later ones. The views point into the caller's text.
        parts.push_back(text.substr(start, dollar == std::string_view::npos ? std::string_view::npos : dollar - start));
        if (dollar == std::string_view::npos) break;
        start = dollar + 1;
    }
    if (parts.size() != 4 || parts[0] != scheme) return std::nullopt;
    PasswordHash result;
    const auto parsed = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), result.iterations);
    // The whole field must be digits: "100000x" parses as 100000 but leaves the pointer before the
    // x.
    if (parsed.ec != std::errc() || parsed.ptr != parts[1].data() + parts[1].size()) return std::nullopt;
    if (result.iterations < minimumIterations || result.iterations > maximumIterations) return std::nullopt;
    auto salt = fromHex(parts[2]);
    auto hash = fromHex(parts[3]);
    if (!salt || salt->size() < saltSize || !hash || hash->size() != hashSize) return std::nullopt;
    result.salt = std::move(*salt);
    result.hash = std::move(*hash);
    return result;
}

bool PasswordHash::verify(std::string_view password) const
{
    // A default-constructed record has an empty hash and is refused here, before the costly
    // derivation.
    if (hash.size() != hashSize) return false;
    const auto candidate = derive(password, salt, iterations);
    return DesktopCore::constantTimeEqual(candidate, hash);
}

} // namespace CloudBackend
