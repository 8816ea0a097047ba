// The local backend server's identity routes: signing in and refreshing tokens.

#include "CloudBackend/Server/BackendServer.h"

#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "CloudBackend/Server/DocumentRules.h"
#include "CloudBackend/Server/GroupFunctions.h"
#include "CloudBackend/Wire/CallableWire.h"
#include "CloudBackend/Wire/CommitWire.h"
#include "CloudBackend/Wire/DocumentWire.h"
#include "CloudBackend/Wire/ErrorWire.h"
#include "CloudBackend/Wire/IdentityWire.h"
#include "CloudBackend/Wire/QueryWire.h"
#include "CloudBackend/Wire/ResourceNameWire.h"
#include "CloudBackend/Wire/StorageWire.h"
#include "CloudBackend/Wire/TransactionWire.h"
#include "DesktopCore/Base64.h"
#include "DesktopCore/Digest.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/JSONValue.h"
#include "DesktopCore/Log.h"
#include "DesktopCore/PercentEncoding.h"

#include <fmt/format.h>
#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cctype>
#include <exception>
#include <charconv>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>
#include "BackendServerState.h"

namespace CloudBackend {

using DesktopCore::AnyValue;

using DesktopCore::Bytes;

using DesktopCore::CancellationToken;

using DesktopCore::JSONValue;

using DesktopCore::Timestamp;

namespace {

// A member of the wrong type counts as absent: both {"email": 5} and {} give nullopt. An empty
// string is returned as such, so callers that need a value test for empty as well.
std::optional<std::string> optionalString(const JSONValue& json, std::string_view key)
{
    const auto* value = json[key];
    if (!value || !value->stringValue()) return std::nullopt;
    return *value->stringValue();
}

// Shared by both sign-in methods and the refresh. The display name is not part of it; the sign-in
// replies pass that separately.
RestWire::TokenReply tokenReply(const TokenGrant& grant)
{
    RestWire::TokenReply reply;
    reply.idToken = grant.idToken;
    reply.refreshToken = grant.refreshToken;
    // The wire wants a lifetime, not a moment: issued at 12:00:00 and expiring at 13:00:00 gives
    // 3600. Fractions of a second are cut off.
    reply.expiresIn = std::chrono::duration_cast<std::chrono::seconds>(grant.expiresAt - grant.issuedAt);
    reply.localID = grant.user.uid;
    reply.email = grant.user.email;
    return reply;
}

} // namespace

// Serves the sign-in, lookup and update methods, told apart by name. The HTTP method and the API
// key are checked before the body is read, and the body before the name, so an unknown name is
// refused last.
Result BackendServer::State::identity(std::string_view method, const httplib::Request& request, BodyReader& reader)
{
    if (request.method != "POST") return std::unexpected(notFound(Service::auth, "no such endpoint"));
    // Without a configured key no key is asked for. With one, a request lacking the parameter
    // compares as an empty string and is refused like a wrong key.
    if (options.apiKey && request.get_param_value("key") != *options.apiKey)
        return std::unexpected(invalidRequest(Service::auth, "API key not valid. Please pass a valid API key."));
    const auto body = TRY(readJSON(request, reader, Service::auth));
    std::optional<std::string> tenant = optionalString(body, "tenantId");
    // An empty tenantId means the same as none, so the identity service sees one form of "no
    // tenant".
    if (tenant && tenant->empty()) tenant.reset();
    auto& identity = backend->identity();

    if (method == "signInWithPassword") {
        // A missing email is passed on as an empty string and left to the identity service to
        // refuse, while a missing password is answered here with its wire code.
        const auto email = optionalString(body, "email").value_or("");
        const auto password = optionalString(body, "password");
        if (!password || password->empty()) return std::unexpected(invalidRequest(Service::auth, "MISSING_PASSWORD"));
        const auto grant = TRY(identity.signInWithPassword(tenant, email, *password));
        return Reply::json(RestWire::encodeSignInReply(tokenReply(grant), grant.user.displayName));
    }
    if (method == "signInWithCustomToken") {
        const auto token = optionalString(body, "token");
        if (!token || token->empty()) return std::unexpected(invalidRequest(Service::auth, "MISSING_CUSTOM_TOKEN"));
        const auto grant = TRY(identity.signInWithCustomToken(tenant, *token));
        return Reply::json(RestWire::encodeSignInReply(tokenReply(grant), grant.user.displayName));
    }
    // Read once for lookup and update, which each refuse its absence themselves; an unknown method
    // must still end in "no such endpoint".
    const auto idToken = optionalString(body, "idToken");
    if (method == "lookup") {
        if (!idToken) return std::unexpected(invalidRequest(Service::auth, "MISSING_ID_TOKEN"));
        const auto record = TRY(identity.lookup(*idToken));
        return Reply::json(RestWire::encodeLookupReply(record.user, record.disabled, record.customClaims));
    }
    if (method == "update") {
        if (!idToken) return std::unexpected(invalidRequest(Service::auth, "MISSING_ID_TOKEN"));
        // The members are checked before any provider is unlinked, so a request with an
        // unsupported one, say displayName, changes nothing. The dereference relies on readJSON
        // having returned an object.
        for (const auto& [key, value] : *body.objectValue()) {
            (void)value;
            // returnSecureToken and tenantId are accepted but have no effect on an update.
            if (key != "idToken" && key != "deleteProvider" && key != "returnSecureToken" && key != "tenantId")
                return std::unexpected(
                    invalidRequest(Service::auth, fmt::format("updating {} is not supported", key.substr(0, 64))));
        }
        // Looked up first so that an update without deleteProvider still has a record to answer
        // with.
        auto record = TRY(identity.lookup(*idToken));
        if (const auto* providers = body["deleteProvider"]) {
            if (!providers->arrayValue())
                return std::unexpected(invalidRequest(Service::auth, "deleteProvider: expected an array"));
            for (const auto& provider : *providers->arrayValue()) {
                if (!provider.stringValue())
                    return std::unexpected(invalidRequest(Service::auth, "deleteProvider: expected provider names"));
                // Each unlink returns the record as it then stands, so the reply shows the state
                // after the last one. An empty array leaves the looked-up record.
                record = TRY(identity.unlinkProvider(*idToken, *provider.stringValue()));
            }
        }
        auto reply = RestWire::encodeUserInfo(record.user, record.disabled, record.customClaims);
        // The user's encoding is reused for this reply, so the kind is set on top of it; this
        // relies on the encoder giving a JSON object.
        reply.objectValue()->insertOrAssign("kind", "identitytoolkit#SetAccountInfoResponse");
        return Reply::json(reply);
    }
    return std::unexpected(notFound(Service::auth, "no such endpoint"));
}

// Unlike the other identity routes, this one takes a form as well as JSON, so it reads the raw
// body and parses it itself.
Result BackendServer::State::refreshToken(const httplib::Request& request, BodyReader& reader)
{
    if (request.method != "POST") return std::unexpected(notFound(Service::auth, "no such endpoint"));
    if (options.apiKey && request.get_param_value("key") != *options.apiKey)
        return std::unexpected(invalidRequest(Service::auth, "API key not valid. Please pass a valid API key."));
    const auto body = TRY(readBody(request, reader, options.maxRequestBytes, Service::auth));
    std::optional<std::string> grantType;
    std::optional<std::string> token;
    // A prefix test, so "application/json; charset=utf-8" counts too. Any other type, or none, is
    // parsed as a form.
    if (request.get_header_value("Content-Type").starts_with("application/json")) {
        auto json = JSONValue::parse(body);
        if (!json || !json->objectValue())
            return std::unexpected(invalidRequest(Service::auth, "the body is not a JSON object"));
        grantType = optionalString(*json, "grant_type");
        token = optionalString(*json, "refresh_token");
    } else {
        const auto pairs = DesktopCore::parseFormBody(body);
        if (!pairs) return std::unexpected(invalidRequest(Service::auth, "the body is not a form"));
        // Unknown fields are skipped, and of a repeated field the last value counts.
        for (const auto& [key, value] : *pairs) {
            if (key == "grant_type") grantType = value;
            if (key == "refresh_token") token = value;
        }
    }
    // An empty optional is unequal to the text, so a missing grant type is refused here together
    // with a wrong one.
    if (grantType != "refresh_token") return std::unexpected(invalidRequest(Service::auth, "INVALID_GRANT_TYPE"));
    if (!token || token->empty()) return std::unexpected(invalidRequest(Service::auth, "MISSING_REFRESH_TOKEN"));
    const auto grant = TRY(backend->identity().refresh(*token));
    return Reply::json(RestWire::encodeRefreshReply(tokenReply(grant), project));
}

} // namespace CloudBackend
