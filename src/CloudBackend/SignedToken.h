// The embedded engine's signed tokens.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace CloudBackend {

// The engine's tokens: JWT compact form ("header.claims.signature", base64url without padding)
// with an HMAC-SHA256 signature ("alg": "HS256") under the engine's key. Claims go through JSON, so
// integers keep their value up to 9e15 (times, counts) and bytes become their description.
std::string signToken(const DesktopCore::AnyValue::Map& claims, std::span<const std::uint8_t> key);

// The claims of a well-formed token whose signature matches; none otherwise (the comparison is
// constant-time). Expiry and audience are for the caller to check.
std::optional<DesktopCore::AnyValue::Map> verifyToken(std::string_view token, std::span<const std::uint8_t> key);

} // namespace CloudBackend
