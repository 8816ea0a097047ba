// The identity service reached over its REST interface, with its session kept in the secret store.

#pragma once

#include "CloudBackend/Auth.h"
#include "CloudBackend/AuthStateListeners.h"
#include "DesktopCore/HttpClient.h"
#include "CloudBackend/Rest/RestContext.h"
#include "DesktopCore/SerialQueue.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace CloudBackend {

// The identity service over its REST interface: password and custom-token sign-in, token refresh
// through the secure-token service, user lookup and provider unlink. The session (refresh token and
// user) is kept in the settings' secret store when there is one, and restored from it at creation;
// where no store is reachable it lives in memory only. It is never written anywhere else.
class RestAuth final : public Auth, public std::enable_shared_from_this<RestAuth> {
public:
    explicit RestAuth(std::shared_ptr<RestContext> context);
    ~RestAuth() override;

    std::optional<User> currentUser() const override;
    std::optional<std::string> tenantID() const override;
    void setTenantID(std::optional<std::string> tenantID) override;
    std::expected<IDToken, BackendError> idToken(bool forceRefresh = false,
                                                 const DesktopCore::CancellationToken& token = {}) override;
    std::expected<User, BackendError> signInWithPassword(std::string_view email, std::string_view password,
                                                         const DesktopCore::CancellationToken& token = {}) override;
    std::expected<User, BackendError> signInWithCustomToken(std::string_view customToken,
                                                            const DesktopCore::CancellationToken& token = {}) override;
    void signOut() override;
    bool remembersSession() const override { return remembered_; }
    std::expected<User, BackendError> reload(const DesktopCore::CancellationToken& token = {}) override;
    std::expected<User, BackendError> unlink(std::string_view providerID,
                                             const DesktopCore::CancellationToken& token = {}) override;
    ListenerRegistration addStateListener(StateListener listener) override;

    // "Authorization: Bearer <ID token>" for a request made as the signed-in user (refreshing the
    // token when needed); none when nobody is signed in.
    std::expected<std::optional<DesktopCore::HttpHeader>, BackendError> authorization(const DesktopCore::CancellationToken& token);

private:
    struct Session {
        User user;
        IDToken idToken;
        std::string refreshToken;
    };

    std::expected<User, BackendError> signIn(std::string_view method, DesktopCore::JSONValue::Object body,
                                             const DesktopCore::CancellationToken& token);
    std::expected<DesktopCore::JSONValue, BackendError> identityCall(std::string_view method,
                                                                     DesktopCore::JSONValue::Object body,
                                                                     const DesktopCore::CancellationToken& token);
    std::expected<IDToken, BackendError> decodeIDToken(const std::string& token, std::chrono::seconds expiresIn) const;
    void setSession(std::optional<Session> session);
    // Stores (or, for none, removes) the session's item; false when the store refused, which a
    // sign-in reports as the session-store failure. An unreachable store keeps memory only.
    bool persist(const std::optional<Session>& session);
    void restore() const;
    void restoreStored();
    void updateUser(const User& user);
    void notifyLocked();

    std::shared_ptr<RestContext> context_;
    mutable std::mutex mutex_;
    std::optional<Session> session_;
    std::optional<std::string> tenantID_;
    // One refresh at a time: concurrent callers wait for it and share its token.
    std::mutex refreshMutex_;
    std::shared_ptr<AuthStateListeners> stateListeners_;
    mutable std::once_flag restored_;
    // Cleared when the last session written found no secret store to keep it in.
    std::atomic<bool> remembered_{true};
};

} // namespace CloudBackend
