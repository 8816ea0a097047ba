// How the identity protocol's sign-in grants, refreshed tokens and user records are written and read.

#include "CloudBackend/Wire/IdentityWire.h"

#include "CloudBackend/Wire/WireSupport.h"
#include "DesktopCore/Expected.h"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

namespace CloudBackend::RestWire {

using DesktopCore::AnyValue;
using Member = JSONValue::Member;

namespace {

constexpr std::string_view authRestKind = "identitytoolkit#VerifyPasswordResponse";

std::expected<std::chrono::seconds, BackendError> decodeSeconds(const JSONValue& json, std::string_view key)
{
    const auto* value = json[key];
    const auto seconds = value ? jsonInteger(*value) : std::nullopt;
    if (!seconds || *seconds < 0) return std::unexpected(invalid(fmt::format("{}: expected a number of seconds", key)));
    return std::chrono::seconds(*seconds);
}

BackendError authWireError(BackendError error)
{
    error.service = Service::auth;
    return error;
}

} // namespace

JSONValue encodeSignInReply(const TokenReply& reply, std::string_view displayName)
{
    return JSONValue::object({{"kind", authRestKind},
                              {"localId", reply.localID},
                              {"email", reply.email},
                              {"displayName", displayName},
                              {"idToken", reply.idToken},
                              {"refreshToken", reply.refreshToken},
                              {"expiresIn", std::to_string(reply.expiresIn.count())},
                              {"registered", true}});
}

JSONValue encodeRefreshReply(const TokenReply& reply, std::string_view project)
{
    const auto expires = std::to_string(reply.expiresIn.count());
    return JSONValue::object({{"access_token", reply.idToken},
                              {"expires_in", expires},
                              {"token_type", "Bearer"},
                              {"refresh_token", reply.refreshToken},
                              {"id_token", reply.idToken},
                              {"user_id", reply.localID},
                              {"project_id", project}});
}

std::expected<TokenReply, BackendError> decodeSignInReply(const JSONValue& json)
{
    TokenReply reply;
    const auto read = [&](std::string_view key, std::string& target) -> std::expected<void, BackendError> {
        auto text = requireString(json, key);
        if (!text) return std::unexpected(authWireError(text.error()));
        target = std::move(*text);
        return {};
    };
    TRY(read("idToken", reply.idToken));
    TRY(read("refreshToken", reply.refreshToken));
    // The identity service leaves the user out of a custom-token sign-in's reply; the ID token's
    // claims name it then.
    if (json["localId"]) TRY(read("localId", reply.localID));
    if (const auto* email = json["email"]; email && email->stringValue()) reply.email = *email->stringValue();
    auto expires = decodeSeconds(json, "expiresIn");
    if (!expires) return std::unexpected(authWireError(expires.error()));
    reply.expiresIn = *expires;
    return reply;
}

std::expected<TokenReply, BackendError> decodeRefreshReply(const JSONValue& json)
{
    TokenReply reply;
    for (const auto& [key, target] :
         {std::pair{"id_token", &reply.idToken}, std::pair{"refresh_token", &reply.refreshToken},
          std::pair{"user_id", &reply.localID}}) {
        auto text = requireString(json, key);
        if (!text) return std::unexpected(authWireError(text.error()));
        *target = std::move(*text);
    }
    auto expires = decodeSeconds(json, "expires_in");
    if (!expires) return std::unexpected(authWireError(expires.error()));
    reply.expiresIn = *expires;
    return reply;
}

JSONValue encodeUserInfo(const User& user, bool disabled, const DesktopCore::AnyValue::Map& customClaims)
{
    JSONValue::Array providers;
    for (const auto& provider : user.providerIDs) {
        std::vector<Member> info{{"providerId", provider}, {"rawId", user.uid}};
        if (!user.email.empty()) info.emplace_back("email", user.email);
        providers.push_back(makeObject(std::move(info)));
    }
    std::vector<Member> members{
        {"localId", user.uid}, {"providerUserInfo", JSONValue(std::move(providers))}, {"disabled", disabled}};
    if (!user.email.empty()) members.emplace_back("email", user.email);
    if (!user.displayName.empty()) members.emplace_back("displayName", user.displayName);
    if (!user.photoURL.empty()) members.emplace_back("photoUrl", user.photoURL);
    if (user.tenantID) members.emplace_back("tenantId", *user.tenantID);
    if (!customClaims.empty())
        members.emplace_back("customAttributes", JSONValue::fromAny(AnyValue(customClaims)).jsonString());
    return makeObject(std::move(members));
}

std::expected<User, BackendError> decodeUserInfo(const JSONValue& json)
{
    if (!json.objectValue()) return std::unexpected(authWireError(invalid("user: expected an object")));
    User user;
    auto uid = requireString(json, "localId");
    if (!uid) return std::unexpected(authWireError(uid.error()));
    user.uid = std::move(*uid);
    for (const auto& [key, target] : {std::pair{"email", &user.email}, std::pair{"displayName", &user.displayName},
                                      std::pair{"photoUrl", &user.photoURL}}) {
        if (const auto* text = json[key]; text && text->stringValue()) *target = *text->stringValue();
    }
    if (const auto* tenant = json["tenantId"]; tenant && tenant->stringValue()) user.tenantID = *tenant->stringValue();
    if (const auto* providers = json["providerUserInfo"]; providers && providers->arrayValue()) {
        for (const auto& provider : *providers->arrayValue()) {
            const auto* id = provider["providerId"];
            if (!id || !id->stringValue())
                return std::unexpected(authWireError(invalid("providerUserInfo: expected providerId")));
            user.providerIDs.push_back(*id->stringValue());
        }
    }
    user.isAnonymous = user.providerIDs.empty() && user.email.empty();
    return user;
}

JSONValue encodeLookupReply(const User& user, bool disabled, const DesktopCore::AnyValue::Map& customClaims)
{
    return JSONValue::object({{"kind", "identitytoolkit#GetAccountInfoResponse"},
                              {"users", JSONValue::array({encodeUserInfo(user, disabled, customClaims)})}});
}

std::expected<User, BackendError> decodeLookupReply(const JSONValue& json)
{
    const auto* users = json["users"];
    if (!users || !users->arrayValue() || users->arrayValue()->empty())
        return std::unexpected(BackendError::auth(AuthReason::userNotFound, "no such user"));
    return decodeUserInfo(users->arrayValue()->front());
}

} // namespace CloudBackend::RestWire
