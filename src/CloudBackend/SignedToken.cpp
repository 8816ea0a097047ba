#include "CloudBackend/SignedToken.h"

#include "DesktopCore/JSONValue.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cassert>

namespace CloudBackend {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// The header is fixed, so a token naming another algorithm ("none") never verifies.
constexpr std::string_view header = R"({"alg":"HS256","typ":"JWT"})";

std::array<std::uint8_t, 32> hmac(std::string_view message, std::span<const std::uint8_t> key)
{
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    [[maybe_unused]] const auto* result =
        HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
             message.size(), digest.data(), &length);
    assert(result && length == digest.size() && "HMAC-SHA256 fails only on allocation failure");
    return digest;
}

std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

std::string base64URLEncode(std::span<const std::uint8_t> bytes)
{
    std::string text;
    text.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t index = 0;
    for (; index + 3 <= bytes.size(); index += 3) {
        const std::uint32_t group = (bytes[index] << 16) | (bytes[index + 1] << 8) | bytes[index + 2];
        for (int shift = 18; shift >= 0; shift -= 6) text.push_back(alphabet[(group >> shift) & 0x3F]);
    }
    const auto rest = bytes.size() - index;
    if (rest == 1) {
        const std::uint32_t group = bytes[index] << 16;
        text.push_back(alphabet[(group >> 18) & 0x3F]);
        text.push_back(alphabet[(group >> 12) & 0x3F]);
    } else if (rest == 2) {
        const std::uint32_t group = (bytes[index] << 16) | (bytes[index + 1] << 8);
        text.push_back(alphabet[(group >> 18) & 0x3F]);
        text.push_back(alphabet[(group >> 12) & 0x3F]);
        text.push_back(alphabet[(group >> 6) & 0x3F]);
    }
    return text;
}

std::optional<std::string> base64URLDecode(std::string_view text)
{
    if (text.size() % 4 == 1) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() * 3 / 4);
    std::uint32_t group = 0;
    int bits = 0;
    for (const char c : text) {
        const auto position = alphabet.find(c);
        if (position == std::string_view::npos) return std::nullopt;
        group = (group << 6) | static_cast<std::uint32_t>(position);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((group >> bits) & 0xFF));
        }
    }
    // Leftover bits must be zero, so every token has exactly one spelling.
    if (bits > 0 && (group & ((1u << bits) - 1)) != 0) return std::nullopt;
    return bytes;
}

std::string signToken(const DesktopCore::AnyValue::Map& claims, std::span<const std::uint8_t> key)
{
    const auto payload = DesktopCore::JSONValue::fromAny(DesktopCore::AnyValue(claims)).jsonString();
    auto signingInput = base64URLEncode(bytesOf(header)) + "." + base64URLEncode(bytesOf(payload));
    const auto signature = hmac(signingInput, key);
    return signingInput + "." + base64URLEncode(signature);
}

std::optional<DesktopCore::AnyValue::Map> verifyToken(std::string_view token, std::span<const std::uint8_t> key)
{
    const auto firstDot = token.find('.');
    if (firstDot == std::string_view::npos) return std::nullopt;
    const auto secondDot = token.find('.', firstDot + 1);
    if (secondDot == std::string_view::npos || token.find('.', secondDot + 1) != std::string_view::npos) return std::nullopt;

    const auto signingInput = token.substr(0, secondDot);
    const auto signature = base64URLDecode(token.substr(secondDot + 1));
    const auto expected = hmac(signingInput, key);
    if (!signature || signature->size() != expected.size() ||
        CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0)
        return std::nullopt;

    const auto decodedHeader = base64URLDecode(token.substr(0, firstDot));
    if (!decodedHeader || *decodedHeader != header) return std::nullopt;
    const auto payload = base64URLDecode(token.substr(firstDot + 1, secondDot - firstDot - 1));
    if (!payload) return std::nullopt;
    const auto json = DesktopCore::JSONValue::parse(*payload);
    if (!json) return std::nullopt;
    auto value = json->anyValue();
    auto* claims = value.mapValue();
    if (!claims) return std::nullopt;
    return std::move(*claims);
}

} // namespace CloudBackend
