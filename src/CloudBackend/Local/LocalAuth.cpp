// The embedded engine's identity service: users, passwords, tokens, failed-attempt limits and sign-in.

#include "CloudBackend/Local/LocalEngine.h"

#include "CloudBackend/Local/PasswordHash.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/SignedToken.h"
#include "CloudBackend/Local/ValueEncoding.h"
#include "DesktopCore/Base64.h"
#include "DesktopCore/Digest.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/SystemRandom.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace CloudBackend {

namespace {

using DesktopCore::AnyValue;
using namespace std::chrono_literals;

constexpr auto tokenLifetime = std::chrono::hours(1);
constexpr auto refreshMargin = std::chrono::minutes(5);
constexpr std::string_view customTokenAudience = "korvane-custom-token";
constexpr int maxFailedAttempts = 10;
constexpr auto attemptWindow = std::chrono::hours(1);
constexpr std::size_t minimumPasswordLength = 6;

// Claims the identity service sets itself; custom claims may not use them.
constexpr std::array<std::string_view, 16> reservedClaims = {
    "acr", "amr", "at_hash", "aud", "auth_time", "azp", "cnf", "c_hash", "exp", "firebase", "iat", "iss", "jti", "nbf",
    "nonce", "sub"};

BackendError authError(AuthReason reason, std::string message) { return BackendError::auth(reason, std::move(message)); }

BackendError authFailure(StatusCode code, std::string message) { return BackendError(Service::auth, code, std::move(message)); }

std::string tenantKey(const std::optional<std::string>& tenantID) { return tenantID.value_or(""); }

std::optional<std::string> tenantFromKey(const std::string& key)
{
    return key.empty() ? std::nullopt : std::optional<std::string>(key);
}

std::string lowered(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return result;
}

bool looksLikeEmail(std::string_view email)
{
    const auto at = email.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 >= email.size()) return false;
    if (email.find('@', at + 1) != std::string_view::npos) return false;
    return std::none_of(email.begin(), email.end(),
                        [](char c) { return c == ' ' || static_cast<unsigned char>(c) < 0x20; });
}

std::expected<void, BackendError> checkTenant(const std::optional<std::string>& tenantID)
{
    if (tenantID && !isValidPathSegmentID(*tenantID))
        return std::unexpected(authFailure(StatusCode::invalidArgument, "invalid tenant identifier"));
    return {};
}

std::expected<void, BackendError> checkUID(std::string_view uid)
{
    if (uid.empty() || uid.size() > 128)
        return std::unexpected(authFailure(StatusCode::invalidArgument, "a user identifier has 1 to 128 characters"));
    return {};
}

std::expected<void, BackendError> checkClaims(const AnyValue::Map& claims)
{
    for (const auto& [key, value] : claims)
        if (std::find(reservedClaims.begin(), reservedClaims.end(), key) != reservedClaims.end())
            return std::unexpected(authFailure(StatusCode::invalidArgument, "reserved claim name: " + key));
    return {};
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text.push_back(',');
        text += part;
    }
    return text;
}

std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto comma = text.find(',', start);
        const auto end = comma == std::string::npos ? text.size() : comma;
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::int64_t secondsSinceEpoch(std::chrono::system_clock::time_point moment)
{
    return std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
}

std::chrono::system_clock::time_point fromSeconds(std::int64_t seconds)
{
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

std::string randomToken()
{
    std::array<std::uint8_t, 32> bytes{};
    [[maybe_unused]] const bool ok = DesktopCore::fillRandom({bytes.data(), bytes.size()});
    assert(ok && "the system's random source failed");
    return DesktopCore::base64Encode(bytes, DesktopCore::Base64Alphabet::url);
}

struct StoredUser {
    UserRecord record;
    std::optional<PasswordHash> password;
};

std::expected<std::optional<StoredUser>, BackendError> readUser(DesktopCore::SQLiteDatabase& database,
                                                                std::string_view condition,
                                                                std::initializer_list<DesktopCore::SQLValue> parameters)
{
    const auto row = database.queryFirst(
        "SELECT tenant, uid, email, password_hash, display_name, photo_url, custom_claims, providers, disabled FROM users "
        "WHERE " + std::string(condition),
        parameters);
    if (!row) return std::unexpected(storageFailure(Service::auth, row.error()));
    if (!*row) return std::optional<StoredUser>();
    const auto& fields = **row;
    StoredUser stored;
    auto& user = stored.record.user;
    user.uid = fields.string("uid").value_or("");
    user.email = fields.string("email").value_or("");
    user.displayName = fields.string("display_name").value_or("");
    user.photoURL = fields.string("photo_url").value_or("");
    user.providerIDs = split(fields.string("providers").value_or(""));
    user.tenantID = tenantFromKey(fields.string("tenant").value_or(""));
    user.isAnonymous = false;
    stored.record.disabled = fields.boolean("disabled");
    if (const auto claims = fields.data("custom_claims"); claims && !claims->empty()) {
        auto value = TRY(decodeValue(*claims));
        if (auto* members = value.mapValue()) stored.record.customClaims = std::move(*members);
    }
    if (const auto hash = fields.string("password_hash")) {
        stored.password = PasswordHash::decode(*hash);
        if (!stored.password) return std::unexpected(authFailure(StatusCode::dataLoss, "stored password hash is corrupt"));
    }
    return std::optional<StoredUser>(std::move(stored));
}

} // namespace

// --- IdentityService ---

IdentityService::IdentityService(std::shared_ptr<DesktopCore::SQLiteDatabase> database,
                                 std::shared_ptr<DesktopCore::Clock> clock, DesktopCore::Bytes signingKey,
                                 std::string projectID, std::uint32_t passwordIterations)
    : database_(std::move(database)), clock_(std::move(clock)), signingKey_(std::move(signingKey)),
      projectID_(std::move(projectID)), passwordIterations_(std::max(passwordIterations, PasswordHash::minimumIterations))
{
}

std::expected<void, BackendError> IdentityService::writeUser(const UserRecord& record, bool insert)
{
    const auto& user = record.user;
    const auto claims = encodeValue(AnyValue(record.customClaims));
    const auto sql = insert ? "INSERT INTO users (tenant, uid, email, email_key, display_name, photo_url, custom_claims, "
                              "providers, disabled) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"
                            : "UPDATE users SET email = ?3, email_key = ?4, display_name = ?5, photo_url = ?6, "
                              "custom_claims = ?7, providers = ?8, disabled = ?9 WHERE tenant = ?1 AND uid = ?2";
    const auto written = database_->execute(sql, {tenantKey(user.tenantID), user.uid, user.email, lowered(user.email),
                                                 user.displayName, user.photoURL, claims, joined(user.providerIDs),
                                                 record.disabled});
    if (!written) {
        if (written.error().isConstraintViolation())
            return std::unexpected(authError(AuthReason::emailAlreadyInUse, "the e-mail address is already in use"));
        return std::unexpected(storageFailure(Service::auth, written.error()));
    }
    return {};
}

std::expected<UserRecord, BackendError> IdentityService::createUser(const NewUser& newUser)
{
    TRY(checkTenant(newUser.tenantID));
    TRY(checkClaims(newUser.customClaims));
    UserRecord record;
    auto& user = record.user;
    user.uid = newUser.uid.empty() ? autoID() : newUser.uid;
    TRY(checkUID(user.uid));
    if (!newUser.email.empty() && !looksLikeEmail(newUser.email))
        return std::unexpected(authError(AuthReason::invalidEmail, "invalid e-mail address"));
    if (newUser.password && newUser.password->size() < minimumPasswordLength)
        return std::unexpected(authError(AuthReason::weakPassword, "a password has at least 6 characters"));
    user.email = newUser.email;
    user.displayName = newUser.displayName;
    user.photoURL = newUser.photoURL;
    user.tenantID = newUser.tenantID;
    if (newUser.password) user.providerIDs.push_back("password");
    for (const auto& provider : newUser.providerIDs)
        if (std::find(user.providerIDs.begin(), user.providerIDs.end(), provider) == user.providerIDs.end())
            user.providerIDs.push_back(provider);
    record.customClaims = newUser.customClaims;
    record.disabled = newUser.disabled;

    // The slow hash runs before the store is touched.
    std::optional<std::string> hash;
    if (newUser.password) hash = PasswordHash::make(*newUser.password, passwordIterations_).encoded();

    auto created = database_->transaction([&]() -> std::expected<void, EngineError<Service::auth>> {
        const auto existing = TRY(readUser(*database_, "tenant = ?1 AND uid = ?2", {tenantKey(user.tenantID), user.uid}));
        if (existing) return std::unexpected(authFailure(StatusCode::alreadyExists, "a user with this identifier exists"));
        if (!user.email.empty()) {
            const auto sameEmail = TRY(readUser(*database_, "tenant = ?1 AND email_key = ?2",
                                                {tenantKey(user.tenantID), lowered(user.email)}));
            if (sameEmail)
                return std::unexpected(authError(AuthReason::emailAlreadyInUse, "the e-mail address is already in use"));
        }
        TRY(writeUser(record, true));
        if (hash) {
            const auto stored = database_->execute("UPDATE users SET password_hash = ?3 WHERE tenant = ?1 AND uid = ?2",
                                                   {tenantKey(user.tenantID), user.uid, *hash});
            if (!stored) return std::unexpected(storageFailure(Service::auth, stored.error()));
        }
        return {};
    });
    if (!created) return std::unexpected(created.error().error);
    return record;
}

std::expected<UserRecord, BackendError> IdentityService::user(const std::optional<std::string>& tenantID, std::string_view uid)
{
    TRY(checkTenant(tenantID));
    auto stored = TRY(readUser(*database_, "tenant = ?1 AND uid = ?2", {tenantKey(tenantID), uid}));
    if (!stored) return std::unexpected(authError(AuthReason::userNotFound, "no such user"));
    return std::move(stored->record);
}

std::expected<void, BackendError> IdentityService::setCustomClaims(const std::optional<std::string>& tenantID,
                                                                   std::string_view uid, const AnyValue::Map& claims)
{
    TRY(checkClaims(claims));
    auto record = TRY(user(tenantID, uid));
    record.customClaims = claims;
    return writeUser(record, false);
}

std::expected<void, BackendError> IdentityService::setDisabled(const std::optional<std::string>& tenantID,
                                                               std::string_view uid, bool disabled)
{
    auto record = TRY(user(tenantID, uid));
    record.disabled = disabled;
    return writeUser(record, false);
}

std::expected<void, BackendError> IdentityService::deleteUser(const std::optional<std::string>& tenantID,
                                                              std::string_view uid)
{
    TRY(user(tenantID, uid));
    auto deleted = database_->transaction([&]() -> std::expected<void, DesktopCore::SQLiteError> {
        TRY(database_->execute("DELETE FROM users WHERE tenant = ?1 AND uid = ?2", {tenantKey(tenantID), uid}));
        TRY(database_->execute("DELETE FROM refresh_tokens WHERE tenant = ?1 AND uid = ?2", {tenantKey(tenantID), uid}));
        return {};
    });
    if (!deleted) return std::unexpected(storageFailure(Service::auth, deleted.error()));
    return {};
}

std::expected<std::string, BackendError> IdentityService::createCustomToken(const std::optional<std::string>& tenantID,
                                                                            std::string_view uid,
                                                                            const AnyValue::Map& claims)
{
    TRY(checkTenant(tenantID));
    TRY(checkUID(uid));
    TRY(checkClaims(claims));
    const auto now = secondsSinceEpoch(clock_->wallNow());
    AnyValue::Map token{{"aud", AnyValue(customTokenAudience)},
                        {"uid", AnyValue(uid)},
                        {"iat", AnyValue(now)},
                        {"exp", AnyValue(now + std::chrono::seconds(tokenLifetime).count())}};
    if (tenantID) token["tenant_id"] = AnyValue(*tenantID);
    if (!claims.empty()) token["claims"] = AnyValue(claims);
    return signToken(token, signingKey_);
}

std::optional<BackendError> IdentityService::checkAttempts(const std::string& key)
{
    std::lock_guard lock(attemptsMutex_);
    const auto found = attempts_.find(key);
    if (found == attempts_.end()) return std::nullopt;
    if (clock_->wallNow() - found->second.windowStart >= attemptWindow) {
        attempts_.erase(found);
        return std::nullopt;
    }
    if (found->second.failures >= maxFailedAttempts)
        return authError(AuthReason::tooManyAttempts, "too many failed sign-in attempts; try again later");
    return std::nullopt;
}

void IdentityService::recordFailure(const std::string& key)
{
    std::lock_guard lock(attemptsMutex_);
    auto& attempts = attempts_[key];
    if (attempts.failures == 0) attempts.windowStart = clock_->wallNow();
    ++attempts.failures;
}

std::expected<TokenGrant, BackendError> IdentityService::signInWithPassword(const std::optional<std::string>& tenantID,
                                                                            std::string_view email,
                                                                            std::string_view password)
{
    TRY(checkTenant(tenantID));
    if (!looksLikeEmail(email)) return std::unexpected(authError(AuthReason::invalidEmail, "invalid e-mail address"));
    const auto emailKey = lowered(email);
    const auto attemptKey = tenantKey(tenantID) + "\n" + emailKey;
    if (auto refused = checkAttempts(attemptKey)) return std::unexpected(std::move(*refused));

    auto stored = TRY(readUser(*database_, "tenant = ?1 AND email_key = ?2", {tenantKey(tenantID), emailKey}));
    if (!stored) {
        recordFailure(attemptKey);
        return std::unexpected(authError(AuthReason::userNotFound, "no user with this e-mail address"));
    }
    if (!stored->password || !stored->password->verify(password)) {
        recordFailure(attemptKey);
        return std::unexpected(authError(AuthReason::wrongPassword, "the password is wrong"));
    }
    if (stored->record.disabled) return std::unexpected(authError(AuthReason::userDisabled, "the account is disabled"));
    {
        std::lock_guard lock(attemptsMutex_);
        attempts_.erase(attemptKey);
    }
    return grant(stored->record, Session{"password", {}}, std::nullopt);
}

std::expected<TokenGrant, BackendError> IdentityService::signInWithCustomToken(const std::optional<std::string>& tenantID,
                                                                               std::string_view customToken)
{
    TRY(checkTenant(tenantID));
    const auto claims = verifyToken(customToken, signingKey_);
    const auto invalid = [] { return authError(AuthReason::invalidCustomToken, "the custom token is invalid"); };
    if (!claims) return std::unexpected(invalid());
    const auto* audience = (*claims).find("aud") != claims->end() ? claims->at("aud").stringValue() : nullptr;
    const auto* uid = claims->contains("uid") ? claims->at("uid").stringValue() : nullptr;
    const auto expiry = claims->contains("exp") ? claims->at("exp").intValue() : std::nullopt;
    if (!audience || *audience != customTokenAudience || !uid || !expiry) return std::unexpected(invalid());
    if (secondsSinceEpoch(clock_->wallNow()) >= *expiry)
        return std::unexpected(authError(AuthReason::invalidCustomToken, "the custom token has expired"));
    std::optional<std::string> tokenTenant;
    if (const auto found = claims->find("tenant_id"); found != claims->end() && found->second.stringValue())
        tokenTenant = *found->second.stringValue();
    if (tokenTenant != tenantID)
        return std::unexpected(authError(AuthReason::tenantMismatch, "the custom token belongs to another tenant"));

    auto record = user(tenantID, *uid);
    if (!record) {
        if (record.error().authReason != AuthReason::userNotFound) return std::unexpected(record.error());
        NewUser newUser;
        newUser.tenantID = tenantID;
        newUser.uid = *uid;
        record = createUser(newUser);
        if (!record) return std::unexpected(record.error());
    }
    if (record->disabled) return std::unexpected(authError(AuthReason::userDisabled, "the account is disabled"));
    Session session{"custom", {}};
    if (const auto found = claims->find("claims"); found != claims->end() && found->second.mapValue())
        session.claims = *found->second.mapValue();
    return grant(*record, session, std::nullopt);
}

std::expected<TokenGrant, BackendError> IdentityService::grant(const UserRecord& record, const Session& session,
                                                               std::optional<std::string> refreshToken)
{
    const auto& user = record.user;
    const auto now = secondsSinceEpoch(clock_->wallNow());
    const auto expiry = now + std::chrono::seconds(tokenLifetime).count();

    AnyValue::Map claims = record.customClaims;
    for (const auto& [key, value] : session.claims) claims[key] = value;
    claims["iss"] = AnyValue("https://securetoken.google.com/" + projectID_);
    claims["aud"] = AnyValue(projectID_);
    claims["auth_time"] = AnyValue(now);
    claims["user_id"] = AnyValue(user.uid);
    claims["sub"] = AnyValue(user.uid);
    claims["iat"] = AnyValue(now);
    claims["exp"] = AnyValue(expiry);
    if (!user.email.empty()) {
        claims["email"] = AnyValue(user.email);
        claims["email_verified"] = AnyValue(false);
    }
    if (!user.displayName.empty()) claims["name"] = AnyValue(user.displayName);
    if (!user.photoURL.empty()) claims["picture"] = AnyValue(user.photoURL);
    AnyValue::Map firebase{{"identities", AnyValue(AnyValue::Map{})}, {"sign_in_provider", AnyValue(session.provider)}};
    if (user.tenantID) firebase["tenant"] = AnyValue(*user.tenantID);
    claims["firebase"] = AnyValue(std::move(firebase));

    if (!refreshToken) {
        refreshToken = randomToken();
        const auto stored = database_->execute(
            "INSERT INTO refresh_tokens (token_hash, tenant, uid, provider, claims) VALUES (?1, ?2, ?3, ?4, ?5)",
            {DesktopCore::sha256Hex(*refreshToken), tenantKey(user.tenantID), user.uid, session.provider,
             encodeValue(AnyValue(session.claims))});
        if (!stored) return std::unexpected(storageFailure(Service::auth, stored.error()));
    }

    TokenGrant result;
    result.user = user;
    result.idToken = signToken(claims, signingKey_);
    result.refreshToken = std::move(*refreshToken);
    result.issuedAt = fromSeconds(now);
    result.expiresAt = fromSeconds(expiry);
    return result;
}

std::expected<TokenGrant, BackendError> IdentityService::refresh(std::string_view refreshToken)
{
    const auto row = database_->queryFirst("SELECT tenant, uid, provider, claims FROM refresh_tokens WHERE token_hash = ?1",
                                           {DesktopCore::sha256Hex(refreshToken)});
    if (!row) return std::unexpected(storageFailure(Service::auth, row.error()));
    if (!*row) return std::unexpected(authError(AuthReason::invalidRefreshToken, "the refresh token is not valid"));
    const auto tenant = tenantFromKey((*row)->string("tenant").value_or(""));
    auto record = TRY(user(tenant, (*row)->string("uid").value_or("")));
    if (record.disabled) return std::unexpected(authError(AuthReason::userDisabled, "the account is disabled"));
    Session session{(*row)->string("provider").value_or("password"), {}};
    if (const auto claims = (*row)->data("claims"); claims && !claims->empty()) {
        auto value = TRY(decodeValue(*claims));
        if (auto* members = value.mapValue()) session.claims = std::move(*members);
    }
    return grant(record, session, std::string(refreshToken));
}

std::expected<IDToken, BackendError> IdentityService::verifyIDToken(std::string_view idToken)
{
    auto claims = verifyToken(idToken, signingKey_);
    const auto invalid = [] { return authError(AuthReason::invalidIDToken, "the ID token is not valid"); };
    if (!claims) return std::unexpected(invalid());
    const auto text = [&](std::string_view key) -> const std::string* {
        const auto found = claims->find(key);
        return found == claims->end() ? nullptr : found->second.stringValue();
    };
    const auto number = [&](std::string_view key) -> std::optional<std::int64_t> {
        const auto found = claims->find(key);
        return found == claims->end() ? std::nullopt : found->second.intValue();
    };
    const auto* audience = text("aud");
    const auto* subject = text("sub");
    const auto issued = number("iat");
    const auto expiry = number("exp");
    if (!audience || *audience != projectID_ || !subject || subject->empty() || !issued || !expiry)
        return std::unexpected(invalid());
    if (secondsSinceEpoch(clock_->wallNow()) >= *expiry)
        return std::unexpected(authError(AuthReason::tokenExpired, "the ID token has expired"));
    std::optional<std::string> tenant;
    if (const auto* firebase = (*claims)["firebase"].mapValue())
        if (const auto found = firebase->find("tenant"); found != firebase->end() && found->second.stringValue())
            tenant = *found->second.stringValue();
    const auto record = TRY(user(tenant, *subject));
    if (record.disabled) return std::unexpected(authError(AuthReason::userDisabled, "the account is disabled"));

    IDToken token;
    token.token = std::string(idToken);
    token.claims = std::move(*claims);
    token.issuedAt = fromSeconds(*issued);
    token.expiresAt = fromSeconds(*expiry);
    return token;
}

std::expected<UserRecord, BackendError> IdentityService::lookup(std::string_view idToken)
{
    const auto token = TRY(verifyIDToken(idToken));
    const AnyValue claims(token.claims);
    std::optional<std::string> tenant;
    if (const auto* firebase = claims["firebase"])
        if (const auto* value = (*firebase)["tenant"]; value && value->stringValue()) tenant = *value->stringValue();
    return user(tenant, *claims["sub"]->stringValue());
}

std::expected<UserRecord, BackendError> IdentityService::unlinkProvider(std::string_view idToken, std::string_view providerID)
{
    auto record = TRY(lookup(idToken));
    auto& providers = record.user.providerIDs;
    const auto found = std::find(providers.begin(), providers.end(), providerID);
    if (found == providers.end())
        return std::unexpected(authError(AuthReason::noSuchProvider, "the user has no such sign-in method"));
    providers.erase(found);
    TRY(writeUser(record, false));
    if (providerID == "password") {
        const auto cleared = database_->execute("UPDATE users SET password_hash = NULL WHERE tenant = ?1 AND uid = ?2",
                                                {tenantKey(record.user.tenantID), record.user.uid});
        if (!cleared) return std::unexpected(storageFailure(Service::auth, cleared.error()));
    }
    return record;
}

// --- LocalAuth ---

LocalAuth::LocalAuth(std::shared_ptr<IdentityService> identity, std::shared_ptr<DesktopCore::Clock> clock)
    : identity_(std::move(identity)), clock_(std::move(clock)),
      stateListeners_(std::make_shared<AuthStateListeners>("AuthState"))
{
}

LocalAuth::~LocalAuth() { stateListeners_.reset(); }

std::optional<User> LocalAuth::currentUser() const
{
    std::lock_guard lock(mutex_);
    if (!session_) return std::nullopt;
    return session_->user;
}

std::optional<std::string> LocalAuth::tenantID() const
{
    std::lock_guard lock(mutex_);
    return tenantID_;
}

void LocalAuth::setTenantID(std::optional<std::string> tenantID)
{
    std::lock_guard lock(mutex_);
    tenantID_ = std::move(tenantID);
}

void LocalAuth::notifyLocked()
{
    stateListeners_->announce(session_ ? std::optional<User>(session_->user) : std::nullopt);
}

void LocalAuth::setSession(std::optional<TokenGrant> session)
{
    std::lock_guard lock(mutex_);
    const auto uidOf = [](const std::optional<TokenGrant>& grant) {
        return grant ? std::optional<std::pair<std::optional<std::string>, std::string>>({grant->user.tenantID, grant->user.uid})
                     : std::nullopt;
    };
    const bool changed = uidOf(session_) != uidOf(session);
    session_ = std::move(session);
    if (changed) notifyLocked();
}

std::expected<IDToken, BackendError> LocalAuth::idToken(bool forceRefresh, const DesktopCore::CancellationToken& token)
{
    if (token.isCancelled()) return std::unexpected(authFailure(StatusCode::cancelled, "cancelled"));
    std::optional<TokenGrant> session;
    {
        std::lock_guard lock(mutex_);
        session = session_;
    }
    if (!session) return std::unexpected(authError(AuthReason::noCurrentUser, "nobody is signed in"));

    const auto signOutIfGone = [&](const BackendError& error) {
        if (error.authReason == AuthReason::userDisabled || error.authReason == AuthReason::userNotFound ||
            error.authReason == AuthReason::invalidRefreshToken) {
            std::lock_guard lock(mutex_);
            if (session_ && session_->refreshToken == session->refreshToken) {
                session_.reset();
                notifyLocked();
            }
        }
    };

    if (!forceRefresh && session->expiresAt - clock_->wallNow() > refreshMargin) {
        auto verified = identity_->verifyIDToken(session->idToken);
        if (verified || verified.error().authReason != AuthReason::tokenExpired) {
            if (!verified) signOutIfGone(verified.error());
            return verified;
        }
    }
    auto refreshed = identity_->refresh(session->refreshToken);
    if (!refreshed) {
        signOutIfGone(refreshed.error());
        return std::unexpected(refreshed.error());
    }
    {
        std::lock_guard lock(mutex_);
        // A sign-out or another sign-in while refreshing wins.
        if (session_ && session_->refreshToken == session->refreshToken) session_ = *refreshed;
    }
    return identity_->verifyIDToken(refreshed->idToken);
}

std::expected<User, BackendError> LocalAuth::signInWithPassword(std::string_view email, std::string_view password,
                                                                const DesktopCore::CancellationToken& token)
{
    if (token.isCancelled()) return std::unexpected(authFailure(StatusCode::cancelled, "cancelled"));
    auto grant = TRY(identity_->signInWithPassword(tenantID(), email, password));
    auto user = grant.user;
    setSession(std::move(grant));
    return user;
}

std::expected<User, BackendError> LocalAuth::signInWithCustomToken(std::string_view customToken,
                                                                   const DesktopCore::CancellationToken& token)
{
    if (token.isCancelled()) return std::unexpected(authFailure(StatusCode::cancelled, "cancelled"));
    auto grant = TRY(identity_->signInWithCustomToken(tenantID(), customToken));
    auto user = grant.user;
    setSession(std::move(grant));
    return user;
}

void LocalAuth::signOut() { setSession(std::nullopt); }

std::expected<User, BackendError> LocalAuth::reload(const DesktopCore::CancellationToken& token)
{
    const auto current = TRY(idToken(false, token));
    const auto record = TRY(identity_->lookup(current.token));
    std::lock_guard lock(mutex_);
    if (session_ && session_->user.uid == record.user.uid) session_->user = record.user;
    return record.user;
}

std::expected<User, BackendError> LocalAuth::unlink(std::string_view providerID, const DesktopCore::CancellationToken& token)
{
    const auto current = TRY(idToken(false, token));
    const auto record = TRY(identity_->unlinkProvider(current.token, providerID));
    std::lock_guard lock(mutex_);
    if (session_ && session_->user.uid == record.user.uid) session_->user = record.user;
    return record.user;
}

ListenerRegistration LocalAuth::addStateListener(StateListener listener)
{
    std::lock_guard lock(mutex_);
    return stateListeners_->add(std::move(listener), session_ ? std::optional<User>(session_->user) : std::nullopt);
}

} // namespace CloudBackend
