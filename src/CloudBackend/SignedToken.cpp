// How signed tokens are made and verified with HMAC-SHA256.

#include "CloudBackend/SignedToken.h"

#include "DesktopCore/Base64.h"
#include "DesktopCore/Cryptography.h"
#include "DesktopCore/JSONValue.h"

#include <array>
#include <cassert>

namespace CloudBackend {

namespace {

// The header is fixed, so a token naming another algorithm ("none") never verifies.
constexpr std::string_view header = R"({"alg":"HS256","typ":"JWT"})";

// Gives the 32-byte HMAC-SHA256 of `message` under `key`. signToken and verifyToken both come
// through here, so the same text under the same key gives the same digest on both sides.
std::array<std::uint8_t, 32> hmac(std::string_view message, std::span<const std::uint8_t> key)
{
    std::array<std::uint8_t, 32> digest{};
    [[maybe_unused]] const bool ok = DesktopCore::requiredCryptography().hmac(
        DesktopCore::Cryptography::Hash::sha256, key, {reinterpret_cast<const std::uint8_t*>(message.data()), message.size()},
        digest);
    assert(ok && "HMAC-SHA256 fails only on allocation failure");
    return digest;
}

// A view, not a copy: `text` must outlive the returned span.
std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string encode(std::span<const std::uint8_t> bytes)
{
    return DesktopCore::base64Encode(bytes, DesktopCore::Base64Alphabet::url);
}

} // namespace

// Builds "header.claims" first and signs that encoded text, not the JSON behind it. verifyToken
// can therefore check the bytes as they arrived, without having to write the claims in the same
// form again.
std::string signToken(const DesktopCore::AnyValue::Map& claims, std::span<const std::uint8_t> key)
{
    const auto payload = DesktopCore::JSONValue::fromAny(DesktopCore::AnyValue(claims)).jsonString();
    auto signingInput = encode(bytesOf(header)) + "." + encode(bytesOf(payload));
    const auto signature = hmac(signingInput, key);
    return signingInput + "." + encode(signature);
}

std::optional<DesktopCore::AnyValue::Map> verifyToken(std::string_view token, std::span<const std::uint8_t> key)
{
    const auto firstDot = token.find('.');
    if (firstDot == std::string_view::npos) return std::nullopt;
    const auto secondDot = token.find('.', firstDot + 1);
    // Exactly two dots are accepted: "a.b" and "a.b.c.d" both end here.
    if (secondDot == std::string_view::npos || token.find('.', secondDot + 1) != std::string_view::npos) return std::nullopt;

    const auto signingInput = token.substr(0, secondDot);
    const auto signature = DesktopCore::base64URLDecode(token.substr(secondDot + 1));
    const auto expected = hmac(signingInput, key);
    // Checked before the header and claims are decoded, so no JSON is parsed from a token this key
    // did not sign.
    if (!signature || !DesktopCore::constantTimeEqual(*signature, expected)) return std::nullopt;

    const auto decodedHeader = DesktopCore::base64URLDecode(token.substr(0, firstDot));
    // Compared as text, so the same members in another order or with added spaces are refused too.
    if (!decodedHeader || DesktopCore::stringOf(*decodedHeader) != header) return std::nullopt;
    // For "aa.bbb.cc" the dots are at 2 and 6, which gives 3 characters from position 3: "bbb".
    const auto payload = DesktopCore::base64URLDecode(token.substr(firstDot + 1, secondDot - firstDot - 1));
    if (!payload) return std::nullopt;
    const auto json = DesktopCore::JSONValue::parse(DesktopCore::stringOf(*payload));
    if (!json) return std::nullopt;
    auto value = json->anyValue();
    auto* claims = value.mapValue();
    // Valid JSON that is no object, such as a list or a number, has no claims to give.
    if (!claims) return std::nullopt;
    return std::move(*claims);
}

} // namespace CloudBackend
