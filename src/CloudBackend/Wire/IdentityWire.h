// The wire form of the identity protocol.

#pragma once

// The identity protocol: sign-in grants, refreshed tokens and user records.

#include "CloudBackend/Auth.h"
#include "CloudBackend/BackendError.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/JSONValue.h"

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace CloudBackend::RestWire {

using DesktopCore::JSONValue;

// The reply of accounts:signInWithPassword and accounts:signInWithCustomToken, and the refreshed
// tokens of the token endpoint (whose spelling differs: id_token, refresh_token, expires_in,
// user_id).
struct TokenReply {
    std::string idToken;
    std::string refreshToken;
    std::chrono::seconds expiresIn{0};
    std::string localID;
    std::string email;
};
// {"kind", "localId", "email", "displayName", "idToken", "refreshToken", "expiresIn": "3600",
// "registered": true}.
JSONValue encodeSignInReply(const TokenReply& reply, std::string_view displayName = {});
// {"access_token", "expires_in", "token_type": "Bearer", "refresh_token", "id_token", "user_id",
// "project_id"}.
JSONValue encodeRefreshReply(const TokenReply& reply, std::string_view project);
// "localId" may be absent (a custom-token sign-in): localID is empty then.
std::expected<TokenReply, BackendError> decodeSignInReply(const JSONValue& json);
std::expected<TokenReply, BackendError> decodeRefreshReply(const JSONValue& json);

// A user of accounts:lookup / accounts:update: {"localId", "email", "displayName", "photoUrl",
// "disabled", "providerUserInfo": [{"providerId"}], "customAttributes": "<JSON text>", "tenantId"}.
JSONValue encodeUserInfo(const User& user, bool disabled, const DesktopCore::AnyValue::Map& customClaims);
// A user without a provider and without an e-mail address is anonymous.
std::expected<User, BackendError> decodeUserInfo(const JSONValue& json);
// {"kind", "users": [user]}; decode takes the first user (notFound when there is none).
JSONValue encodeLookupReply(const User& user, bool disabled, const DesktopCore::AnyValue::Map& customClaims);
std::expected<User, BackendError> decodeLookupReply(const JSONValue& json);

} // namespace CloudBackend::RestWire
