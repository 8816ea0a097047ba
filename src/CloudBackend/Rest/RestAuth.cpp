// The identity service over REST: sign-in, token refresh, user changes and the kept session.

#include "CloudBackend/Rest/RestAuth.h"

#include "CloudBackend/Wire/IdentityWire.h"
#include "DesktopCore/Base64.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/Log.h"
#include "DesktopCore/PercentEncoding.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace CloudBackend {

namespace {

using DesktopCore::JSONValue;

// A token this close to expiry is refreshed before use, so it cannot expire in flight.
constexpr auto refreshMargin = std::chrono::minutes(5);

BackendError cancelledError() { return BackendError(Service::auth, StatusCode::cancelled, "cancelled"); }

std::optional<std::int64_t> integerClaim(const DesktopCore::AnyValue::Map& claims, std::string_view name)
{
    const auto found = claims.find(name);
    if (found == claims.end()) return std::nullopt;
    if (const auto integer = found->second.intValue()) return integer;
    if (const auto number = found->second.doubleValue()) return static_cast<std::int64_t>(*number);
    return std::nullopt;
}

} // namespace

RestAuth::RestAuth(std::shared_ptr<RestContext> context)
    : context_(std::move(context)), stateListeners_(std::make_shared<AuthStateListeners>("RestAuthState"))
{
}

namespace {

JSONValue userJSON(const User& user)
{
    JSONValue::Array providers;
    for (const auto& provider : user.providerIDs) providers.emplace_back(provider);
    std::vector<JSONValue::Member> members{{"uid", user.uid},
                                           {"email", user.email},
                                           {"displayName", user.displayName},
                                           {"photoURL", user.photoURL},
                                           {"isAnonymous", user.isAnonymous},
                                           {"providerIDs", JSONValue(std::move(providers))}};
    if (user.tenantID) members.emplace_back("tenantID", *user.tenantID);
    return JSONValue(JSONValue::Object::fromMembers(std::move(members)));
}

std::optional<User> userFromJSON(const JSONValue& json)
{
    const auto text = [&](std::string_view key) -> std::optional<std::string> {
        const auto* value = json[key];
        return value && value->stringValue() ? std::optional(*value->stringValue()) : std::nullopt;
    };
    const auto uid = text("uid");
    if (!uid || uid->empty()) return std::nullopt;
    User user;
    user.uid = *uid;
    user.email = text("email").value_or("");
    user.displayName = text("displayName").value_or("");
    user.photoURL = text("photoURL").value_or("");
    if (const auto* anonymous = json["isAnonymous"]) user.isAnonymous = anonymous->boolValue().value_or(false);
    if (const auto* providers = json["providerIDs"]; providers && providers->arrayValue())
        for (const auto& provider : *providers->arrayValue())
            if (provider.stringValue()) user.providerIDs.push_back(*provider.stringValue());
    user.tenantID = text("tenantID");
    return user;
}

DesktopCore::Logger authLog() { return DesktopCore::Logger("CloudBackend", "Rest"); }

} // namespace

// The store is read on first use, not at creation, so that creating the backend on the main thread
// never waits for a secret service being started or unlocked.
void RestAuth::restore() const
{
    // The one write of the restored session behind a const reader; call_once orders it before
    // every other access.
    std::call_once(restored_, [this] { const_cast<RestAuth*>(this)->restoreStored(); });
}

void RestAuth::restoreStored()
{
    const auto& settings = context_->settings();
    if (!settings.sessionStore) return;
    const auto stored = settings.sessionStore->read(settings.sessionStoreService, settings.projectID);
    if (!stored) {
        if (stored.error() != DesktopCore::KeychainStatus::itemNotFound)
            authLog().error("the stored session could not be read (status {})", stored.error());
        return;
    }
    const auto json = JSONValue::parse(std::string_view(reinterpret_cast<const char*>(stored->data()), stored->size()));
    const auto* refresh = json ? (*json)["refreshToken"] : nullptr;
    const auto user = json && (*json)["user"] ? userFromJSON(*(*json)["user"]) : std::nullopt;
    if (!refresh || !refresh->stringValue() || refresh->stringValue()->empty() || !user) {
        authLog().error("the stored session is malformed and was removed");
        settings.sessionStore->remove(settings.sessionStoreService, settings.projectID);
        return;
    }
    // The ID token is not kept: the first use refreshes it with the stored refresh token.
    Session session;
    session.user = *user;
    session.refreshToken = *refresh->stringValue();
    std::lock_guard lock(mutex_);
    session_ = std::move(session);
    tenantID_ = user->tenantID;
}

bool RestAuth::persist(const std::optional<Session>& session)
{
    const auto& settings = context_->settings();
    if (!settings.sessionStore) return true;
    std::int32_t status = DesktopCore::KeychainStatus::success;
    if (session) {
        const JSONValue record =
            JSONValue::object({{"refreshToken", session->refreshToken}, {"user", userJSON(session->user)}});
        const std::string text = record.jsonString();
        status = settings.sessionStore->write(
            settings.sessionStoreService, settings.projectID, "Sign-in session",
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    } else {
        status = settings.sessionStore->remove(settings.sessionStoreService, settings.projectID);
        if (status == DesktopCore::KeychainStatus::itemNotFound) status = DesktopCore::KeychainStatus::success;
    }
    if (status == DesktopCore::KeychainStatus::success) {
        if (session) remembered_ = true;
        return true;
    }
    // No secret service here: the session simply lives in memory, as it would without a store.
    if (status == DesktopCore::KeychainStatus::notAvailable) {
        if (session) remembered_ = false;
        return true;
    }
    authLog().error("the session could not be {} (status {})", session ? "stored" : "removed", status);
    return false;
}

RestAuth::~RestAuth() = default;

std::optional<User> RestAuth::currentUser() const
{
    restore();
    std::lock_guard lock(mutex_);
    if (!session_) return std::nullopt;
    return session_->user;
}

std::optional<std::string> RestAuth::tenantID() const
{
    restore();
    std::lock_guard lock(mutex_);
    return tenantID_;
}

void RestAuth::setTenantID(std::optional<std::string> tenantID)
{
    restore();
    std::lock_guard lock(mutex_);
    tenantID_ = std::move(tenantID);
}

std::expected<JSONValue, BackendError> RestAuth::identityCall(std::string_view method, JSONValue::Object body,
                                                               const DesktopCore::CancellationToken& token)
{
    const auto& settings = context_->settings();
    auto request = context_->request("POST", fmt::format("{}/v1/accounts:{}?key={}", settings.identityBase, method,
                                                         DesktopCore::percentEncode(settings.apiKey)));
    return context_->exchangeJSON(Service::auth, std::move(request), JSONValue(std::move(body)), token);
}

std::expected<IDToken, BackendError> RestAuth::decodeIDToken(const std::string& token, std::chrono::seconds expiresIn) const
{
    // The claims are read, not verified: the backend verifies the token on every request.
    const auto firstDot = token.find('.');
    const auto secondDot = firstDot == std::string::npos ? firstDot : token.find('.', firstDot + 1);
    if (secondDot == std::string::npos) return std::unexpected(malformedReply(Service::auth, "the ID token is not a JWT"));
    const auto payload =
        DesktopCore::base64URLDecode(std::string_view(token).substr(firstDot + 1, secondDot - firstDot - 1));
    const auto json = payload ? JSONValue::parse(DesktopCore::stringOf(*payload))
                              : std::unexpected(DesktopCore::JSONError{"not base64url"});
    if (!json || !json->objectValue())
        return std::unexpected(malformedReply(Service::auth, "the ID token's claims are unreadable"));

    IDToken result;
    result.token = token;
    result.claims = std::move(*json->anyValue().mapValue());
    const auto now = context_->clock().wallNow();
    const auto issued = integerClaim(result.claims, "iat");
    const auto expires = integerClaim(result.claims, "exp");
    result.issuedAt = issued ? std::chrono::system_clock::time_point(std::chrono::seconds(*issued)) : now;
    result.expiresAt = expires ? std::chrono::system_clock::time_point(std::chrono::seconds(*expires)) : now + expiresIn;
    return result;
}

std::expected<User, BackendError> RestAuth::signIn(std::string_view method, JSONValue::Object body,
                                                   const DesktopCore::CancellationToken& token)
{
    if (token.isCancelled()) return std::unexpected(cancelledError());
    body.insertOrAssign("returnSecureToken", true);
    if (const auto tenant = tenantID()) body.insertOrAssign("tenantId", *tenant);
    restore();
    const auto json = TRY(identityCall(method, std::move(body), token));
    // A right password of an account with a second factor answers with a pending credential
    // instead of tokens; this client offers no second factor.
    if (json["mfaPendingCredential"])
        return std::unexpected(BackendError::auth(AuthReason::secondFactorRequired, "a second factor is required"));
    const auto reply = TRY(readReply(Service::auth, RestWire::decodeSignInReply(json)));

    Session session;
    session.idToken = TRY(decodeIDToken(reply.idToken, reply.expiresIn));
    session.refreshToken = reply.refreshToken;
    // Without "localId" (custom-token sign-ins) the token's claims name the user.
    std::string uid = reply.localID;
    for (const auto* claim : {"user_id", "sub"}) {
        const auto found = session.idToken.claims.find(claim);
        if (uid.empty() && found != session.idToken.claims.end() && found->second.stringValue())
            uid = *found->second.stringValue();
    }
    if (uid.empty()) return std::unexpected(malformedReply(Service::auth, "the sign-in names no user"));
    const auto lookup = TRY(identityCall("lookup", JSONValue::Object{{"idToken", reply.idToken}}, token));
    session.user = TRY(readReply(Service::auth, RestWire::decodeLookupReply(lookup)));
    if (session.user.uid != uid)
        return std::unexpected(malformedReply(Service::auth, "the account lookup names another user than the sign-in"));
    if (!session.user.tenantID) {
        // The lookup of a project user names no tenant; the token says which tenant signed in.
        if (const auto firebase = session.idToken.claims.find("firebase"); firebase != session.idToken.claims.end())
            if (const auto* tenant = firebase->second["tenant"]; tenant && tenant->stringValue())
                session.user.tenantID = *tenant->stringValue();
    }
    auto user = session.user;
    if (!persist(session))
        return std::unexpected(
            BackendError::auth(AuthReason::sessionStoreFailed, "the session cannot be stored securely on this device"));
    setSession(std::move(session));
    return user;
}

std::expected<User, BackendError> RestAuth::signInWithPassword(std::string_view email, std::string_view password,
                                                               const DesktopCore::CancellationToken& token)
{
    return signIn("signInWithPassword", JSONValue::Object{{"email", email}, {"password", password}}, token);
}

std::expected<User, BackendError> RestAuth::signInWithCustomToken(std::string_view customToken,
                                                                  const DesktopCore::CancellationToken& token)
{
    return signIn("signInWithCustomToken", JSONValue::Object{{"token", customToken}}, token);
}

void RestAuth::signOut()
{
    restore();
    persist(std::nullopt);
    setSession(std::nullopt);
}

std::expected<IDToken, BackendError> RestAuth::idToken(bool forceRefresh, const DesktopCore::CancellationToken& token)
{
    restore();
    if (token.isCancelled()) return std::unexpected(cancelledError());
    const auto fresh = [&](const Session& session) {
        return session.idToken.expiresAt - context_->clock().wallNow() > refreshMargin;
    };
    std::optional<Session> session;
    {
        std::lock_guard lock(mutex_);
        if (!session_) return std::unexpected(BackendError::auth(AuthReason::noCurrentUser, "nobody is signed in"));
        if (!forceRefresh && fresh(*session_)) return session_->idToken;
        session = session_;
    }

    std::lock_guard refreshing(refreshMutex_);
    {
        std::lock_guard lock(mutex_);
        // Another caller may have refreshed while this one waited.
        if (!session_) return std::unexpected(BackendError::auth(AuthReason::noCurrentUser, "nobody is signed in"));
        if (session_->refreshToken != session->refreshToken && fresh(*session_)) return session_->idToken;
        session = session_;
    }

    const auto& settings = context_->settings();
    auto request = context_->request("POST", fmt::format("{}/v1/token?key={}", settings.secureTokenBase,
                                                         DesktopCore::percentEncode(settings.apiKey)));
    request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    request.body = "grant_type=refresh_token&refresh_token=" + DesktopCore::percentEncode(session->refreshToken);
    auto json = context_->exchangeJSON(Service::auth, std::move(request), std::nullopt, token);
    auto reply = json ? readReply(Service::auth, RestWire::decodeRefreshReply(*json))
                      : std::expected<RestWire::TokenReply, BackendError>(std::unexpected(json.error()));
    auto decoded = reply ? decodeIDToken(reply->idToken, reply->expiresIn)
                         : std::expected<IDToken, BackendError>(std::unexpected(reply.error()));
    std::lock_guard lock(mutex_);
    // A sign-out or another sign-in while refreshing wins.
    const bool current = session_ && session_->refreshToken == session->refreshToken;
    if (!decoded) {
        const auto reason = decoded.error().authReason;
        // The account is gone or disabled, or the session was revoked: nobody is signed in now.
        if (current && (reason == AuthReason::userDisabled || reason == AuthReason::userNotFound
                        || reason == AuthReason::invalidRefreshToken)) {
            session_.reset();
            persist(std::nullopt);
            notifyLocked();
        }
        return decoded;
    }
    if (current) {
        session_->idToken = *decoded;
        const bool rotated = session_->refreshToken != reply->refreshToken;
        session_->refreshToken = reply->refreshToken;
        if (rotated) persist(session_);
    }
    return decoded;
}

std::expected<std::optional<DesktopCore::HttpHeader>, BackendError> RestAuth::authorization(const DesktopCore::CancellationToken& token)
{
    auto current = idToken(false, token);
    if (!current) {
        if (current.error().authReason == AuthReason::noCurrentUser) return std::nullopt;
        return std::unexpected(current.error());
    }
    return DesktopCore::HttpHeader{"Authorization", "Bearer " + current->token};
}

std::expected<User, BackendError> RestAuth::reload(const DesktopCore::CancellationToken& token)
{
    const auto current = TRY(idToken(false, token));
    const auto json = TRY(identityCall("lookup", JSONValue::Object{{"idToken", current.token}}, token));
    auto user = TRY(readReply(Service::auth, RestWire::decodeLookupReply(json)));
    updateUser(user);
    return currentUser().value_or(user);
}

std::expected<User, BackendError> RestAuth::unlink(std::string_view providerID, const DesktopCore::CancellationToken& token)
{
    const auto user = currentUser();
    if (!user) return std::unexpected(BackendError::auth(AuthReason::noCurrentUser, "nobody is signed in"));
    // As the original client does: unlinking a method the user does not have never reaches the backend.
    if (std::ranges::find(user->providerIDs, providerID) == user->providerIDs.end())
        return std::unexpected(BackendError::auth(AuthReason::noSuchProvider,
                                                  fmt::format("the user has no {} sign-in", providerID)));
    const auto current = TRY(idToken(false, token));
    const auto json = TRY(identityCall(
        "update", JSONValue::Object{{"idToken", current.token}, {"deleteProvider", JSONValue::array({providerID})}}, token));
    auto updated = TRY(readReply(Service::auth, RestWire::decodeUserInfo(json)));
    updateUser(updated);
    return currentUser().value_or(updated);
}

void RestAuth::updateUser(const User& user)
{
    std::lock_guard lock(mutex_);
    if (!session_ || session_->user.uid != user.uid) return;
    const auto tenant = session_->user.tenantID;
    session_->user = user;
    if (!session_->user.tenantID) session_->user.tenantID = tenant;
}

void RestAuth::notifyLocked()
{
    stateListeners_->announce(session_ ? std::optional<User>(session_->user) : std::nullopt);
}

void RestAuth::setSession(std::optional<Session> session)
{
    std::lock_guard lock(mutex_);
    const auto identity = [](const std::optional<Session>& value) {
        return value ? std::optional(std::pair(value->user.tenantID, value->user.uid)) : std::nullopt;
    };
    const bool changed = identity(session_) != identity(session);
    session_ = std::move(session);
    if (changed) notifyLocked();
}

ListenerRegistration RestAuth::addStateListener(StateListener listener)
{
    restore();
    std::lock_guard lock(mutex_);
    return stateListeners_->add(std::move(listener), session_ ? std::optional<User>(session_->user) : std::nullopt);
}

} // namespace CloudBackend
