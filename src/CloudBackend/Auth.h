// The identity service as the application sees it: the signed-in user, its ID token and the sign-in calls.

#pragma once

#include "CloudBackend/BackendError.h"
#include "CloudBackend/ListenerRegistration.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/CancellationToken.h"

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CloudBackend {

// The signed-in user as the identity service reports it.
struct User {
    std::string uid;
    std::string email;
    std::string displayName;
    std::string photoURL;
    bool isAnonymous = false;
    // One per linked sign-in method: "password", "custom", "google.com", ...
    std::vector<std::string> providerIDs;
    // The tenant the user belongs to; none for the project's own users.
    std::optional<std::string> tenantID;

    friend bool operator==(const User&, const User&) = default;
};

struct IDToken {
    // The signed token as sent in "Authorization: Bearer ...". Never log it.
    std::string token;
    // Its decoded claims: the standard ones ("sub", "iat", "exp", "email", "firebase" with
    // "sign_in_provider" and "tenant") and the user's custom claims at top level.
    DesktopCore::AnyValue::Map claims;
    std::chrono::system_clock::time_point issuedAt;
    std::chrono::system_clock::time_point expiresAt;
};

// The authentication service: one current user per instance. Thread-safe; calls block.
class Auth {
public:
    using StateListener = std::function<void(const std::optional<User>&)>;

    virtual ~Auth() = default;

    virtual std::optional<User> currentUser() const = 0;
    // The tenant new sign-ins go to; none for the project's own users.
    virtual std::optional<std::string> tenantID() const = 0;
    virtual void setTenantID(std::optional<std::string> tenantID) = 0;

    // The current user's ID token, refreshed when it expires within five minutes or when forced.
    // Fails with unauthenticated (noCurrentUser) when nobody is signed in.
    virtual std::expected<IDToken, BackendError> idToken(bool forceRefresh = false,
                                                         const DesktopCore::CancellationToken& token = {}) = 0;

    virtual std::expected<User, BackendError> signInWithPassword(std::string_view email, std::string_view password,
                                                                 const DesktopCore::CancellationToken& token = {}) = 0;
    virtual std::expected<User, BackendError> signInWithCustomToken(std::string_view customToken,
                                                                    const DesktopCore::CancellationToken& token = {}) = 0;
    // Never fails; also when nobody is signed in.
    virtual void signOut() = 0;
    // Whether the last sign-in was kept for the next run; false when no secret store could be
    // reached and the session lives in this process only.
    virtual bool remembersSession() const { return true; }
    // Reads the user's record again (display name, providers, disabled state).
    virtual std::expected<User, BackendError> reload(const DesktopCore::CancellationToken& token = {}) = 0;
    // Removes a linked sign-in method; noSuchProvider when the user has none of that kind.
    virtual std::expected<User, BackendError> unlink(std::string_view providerID,
                                                     const DesktopCore::CancellationToken& token = {}) = 0;

    // Called once with the current user soon after registration, then each time the signed-in
    // user changes (sign-in, sign-out, another user). Off the caller's thread, in order.
    virtual ListenerRegistration addStateListener(StateListener listener) = 0;
};

} // namespace CloudBackend
