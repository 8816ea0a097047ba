// The embedded backend engine: its options, the users, tokens and function registry it offers the server.

#pragma once

#include "CloudBackend/Backend.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/Bytes.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CloudBackend {

struct LocalBackendOptions {
    // The SQLite file holding documents, users and object metadata; ":memory:" for tests.
    std::string databaseFile = ":memory:";
    // Where object contents live. Empty: a fresh private folder in the temporary directory,
    // removed with the engine.
    std::filesystem::path storageFolder;
    // Time of commits, token issue and expiry, call time-outs. Default: the system clock.
    std::shared_ptr<DesktopCore::Clock> clock;
    // The HMAC-SHA256 key signing ID and custom tokens. Empty: a random key made once and kept in
    // the database, so tokens outlive a restart of a file-backed engine.
    DesktopCore::Bytes signingKey;
    std::string projectID = "korvane-local";
    std::string storageBucket = "korvane-local.appspot.com";
    // PBKDF2-HMAC-SHA256 rounds for new password hashes; values below 100,000 are raised to it.
    std::uint32_t passwordIterations = 100'000;
    // The debug token AppCheck hands out; none: App Check off.
    std::optional<std::string> appCheckDebugToken;
};

// --- Identity: users, tokens ---

struct NewUser {
    // None: a user of the project itself, not of a tenant.
    std::optional<std::string> tenantID;
    // Empty: a fresh identifier.
    std::string uid;
    std::string email;
    // None: no password sign-in.
    std::optional<std::string> password;
    std::string displayName;
    std::string photoURL;
    DesktopCore::AnyValue::Map customClaims;
    bool disabled = false;
    // Further linked sign-in methods ("google.com", ...), besides "password" when a password is set.
    std::vector<std::string> providerIDs;
};

struct UserRecord {
    User user;
    DesktopCore::AnyValue::Map customClaims;
    bool disabled = false;
};

// What a sign-in or a refresh hands out.
struct TokenGrant {
    User user;
    // A signed ID token valid for one hour. Never log it.
    std::string idToken;
    // Exchanged for a new ID token by refresh(). Never log it.
    std::string refreshToken;
    std::chrono::system_clock::time_point issuedAt;
    std::chrono::system_clock::time_point expiresAt;
};

// The engine's identity service, independent of any signed-in user: the local server answers the
// identity protocol with it, tests seed users through it. Passwords are kept only as salted
// PBKDF2-HMAC-SHA256 hashes. Errors carry service auth and an AuthReason.
class LocalIdentity {
public:
    virtual ~LocalIdentity() = default;

    // alreadyExists (emailAlreadyInUse) for an e-mail address already used in the tenant.
    virtual std::expected<UserRecord, BackendError> createUser(const NewUser& user) = 0;
    virtual std::expected<UserRecord, BackendError> user(const std::optional<std::string>& tenantID,
                                                         std::string_view uid) = 0;
    virtual std::expected<void, BackendError> setCustomClaims(const std::optional<std::string>& tenantID,
                                                              std::string_view uid,
                                                              const DesktopCore::AnyValue::Map& claims) = 0;
    virtual std::expected<void, BackendError> setDisabled(const std::optional<std::string>& tenantID,
                                                          std::string_view uid, bool disabled) = 0;
    virtual std::expected<void, BackendError> deleteUser(const std::optional<std::string>& tenantID,
                                                         std::string_view uid) = 0;

    // A token for signInWithCustomToken, valid for one hour. The user is made on first sign-in
    // when missing; `claims` become custom claims of the ID tokens.
    virtual std::expected<std::string, BackendError> createCustomToken(const std::optional<std::string>& tenantID,
                                                                       std::string_view uid,
                                                                       const DesktopCore::AnyValue::Map& claims = {}) = 0;

    // Refused with wrongPassword / userNotFound / userDisabled / invalidEmail; after ten failures
    // for one address within an hour with tooManyAttempts for the rest of that hour.
    virtual std::expected<TokenGrant, BackendError> signInWithPassword(const std::optional<std::string>& tenantID,
                                                                       std::string_view email,
                                                                       std::string_view password) = 0;
    // invalidCustomToken for a bad signature or shape, tokenExpired, tenantMismatch.
    virtual std::expected<TokenGrant, BackendError> signInWithCustomToken(const std::optional<std::string>& tenantID,
                                                                          std::string_view customToken) = 0;
    virtual std::expected<TokenGrant, BackendError> refresh(std::string_view refreshToken) = 0;
    // Checks signature and expiry (invalidIDToken, tokenExpired) and that the user still exists
    // and is enabled.
    virtual std::expected<IDToken, BackendError> verifyIDToken(std::string_view idToken) = 0;
    // The user an ID token belongs to.
    virtual std::expected<UserRecord, BackendError> lookup(std::string_view idToken) = 0;
    virtual std::expected<UserRecord, BackendError> unlinkProvider(std::string_view idToken,
                                                                   std::string_view providerID) = 0;
};

// --- Callable functions ---

struct CallContext {
    // None when the caller is not signed in (possible for public functions only).
    std::optional<std::string> uid;
    // The caller's verified ID-token claims.
    DesktopCore::AnyValue::Map claims;
    std::optional<std::string> appCheckToken;
    // Cancelled when the caller cancels or the call times out; long handlers watch it.
    DesktopCore::CancellationToken cancellation;
    // Set by a caller that sends the result on as callable JSON text: a handler with a large result
    // may write the reply's whole text there ({"result": ...}) and return null, rather than build
    // the result only for it to be written and freed. Only a successful call's text is used.
    std::shared_ptr<std::string> resultText;
};

// The error a function answers its caller with.
BackendError functionsError(StatusCode code, std::string message);
// What a call carries: a call through a function group arrives as {"action", "data"}, its payload
// under "data"; any other request is the payload itself.
const DesktopCore::AnyValue& callPayload(const DesktopCore::AnyValue& request);

// A function's body: the payload, the caller, and an emitter that streams one message to a
// streaming caller (ignored for a plain call). Returns the result or the error the caller sees.
using FunctionHandler = std::function<std::expected<DesktopCore::AnyValue, BackendError>(
    const DesktopCore::AnyValue& payload, const CallContext& context, const StreamMessageHandler& emit)>;

// The callables the engine serves: the application, a test or the local server registers them.
class LocalFunctionRegistry {
public:
    virtual ~LocalFunctionRegistry() = default;

    // A public function may be called without signing in; others need a caller uid
    // (unauthenticated otherwise). Registering a name again replaces its handler, unless repeated
    // names are refused (below).
    virtual void registerFunction(std::string name, FunctionHandler handler, bool isPublic = false) = 0;
    // Swaps the handler of a name on purpose (a test's fake, a reseeded list); registers it when absent.
    virtual void replaceFunction(std::string name, FunctionHandler handler, bool isPublic = false) = 0;
    // From now on a name is registered once: a second registration would silently replace a function
    // another part of the server relies on, so it is refused as the programmer error it is, naming the
    // function on standard error, and the process stops. A server assembling its lists turns this on;
    // `replaceFunction` still swaps on purpose.
    virtual void refuseRepeatedNames() = 0;
    virtual void unregisterFunction(std::string_view name) = 0;
    virtual bool contains(std::string_view name) const = 0;
    virtual bool isPublic(std::string_view name) const = 0;

    // Runs the handler on its own thread; messages reach `onMessage` on the calling thread, in
    // order, before the result. Unknown name → notFound. The time-out (engine clock) gives
    // deadlineExceeded and the token cancelled, at once, while the handler's context is cancelled.
    virtual std::expected<DesktopCore::AnyValue, BackendError> invoke(std::string_view name,
                                                                      const DesktopCore::AnyValue& payload,
                                                                      CallContext context,
                                                                      std::chrono::milliseconds timeout,
                                                                      const StreamMessageHandler& onMessage,
                                                                      const DesktopCore::CancellationToken& token) = 0;
};

// The embedded engine: the whole backend in this process, documents and users in SQLite and
// objects in a folder. It is also the backend that `korvane-backend` serves over HTTP.
//
// auth() is this process's client (one signed-in user); functions() calls as that user.
// firestore() and storage() act with full rights: the engine enforces no security rules.
class LocalBackend final : public Backend {
public:
    static std::expected<std::shared_ptr<LocalBackend>, BackendError> open(LocalBackendOptions options = {});
    ~LocalBackend() override;
    LocalBackend(const LocalBackend&) = delete;
    LocalBackend& operator=(const LocalBackend&) = delete;

    std::shared_ptr<Auth> auth() override;
    std::shared_ptr<Firestore> firestore(std::string_view databaseName = defaultDatabaseName) override;
    std::shared_ptr<Functions> functions(std::string_view region = defaultFunctionsRegion) override;
    std::shared_ptr<Storage> storage() override;
    std::shared_ptr<AppCheck> appCheck() override;

    LocalIdentity& identity();
    LocalFunctionRegistry& functionRegistry();
    const LocalBackendOptions& options() const;
    DesktopCore::Clock& clock() const;
    // Raised by every commit of documents: a function may keep what it derived from documents
    // while this is unchanged.
    std::uint64_t documentGeneration() const;
    // A query of the default database answered where the engine keeps its documents, in the query's
    // order and without a copy: for a function that reads a large collection whole. `kept` holds
    // the documents alive; they never change (a commit replaces them).
    struct DocumentsInPlace {
        std::shared_ptr<const std::vector<DocumentSnapshot>> kept;
        std::vector<const DocumentSnapshot*> documents;
    };
    std::expected<DocumentsInPlace, BackendError> queryInPlace(const QuerySpec& query);

    // The address a client downloads an object from: the serving server's link once one serves
    // this engine (setServedDownloadURL), else the storage's own (a local file).
    std::expected<std::string, BackendError> downloadAddress(std::string_view objectPath);
    void setServedDownloadURL(std::function<std::string(std::string_view objectPath)> link);

    struct Engine;

private:
    explicit LocalBackend(std::unique_ptr<Engine> engine);
    std::unique_ptr<Engine> engine_;
};

} // namespace CloudBackend
