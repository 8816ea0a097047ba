// The application's one sign-in session.

#pragma once

#include "CloudBackend/Auth.h"
#include "CloudBackend/Functions.h"
#include "DesktopCore/Clock.h"
#include "DesktopCore/HttpClient.h"
#include "DesktopCore/UserDefaults.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Session/BrowserLoginServer.h"
#include "Korvane/Session/FirebaseAccountService.h"
#include "Korvane/Session/FirebaseSessionService.h"
#include "Korvane/Session/LoginMessages.h"
#include "Korvane/Session/LoginRecords.h"
#include "Korvane/Session/SignedInContext.h"

#include <QObject>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Korvane {

// The application's one sign-in session: the public tenant list, a user restored from an earlier
// run, the sign-in flows (browser, password, identity broker, password reset), the signed-in
// context, role views, school switches and sign-out. Main thread only: every observable field
// changes there; blocking backend work runs on a worker thread and publishes back.
class DesktopSession : public QObject {
    Q_OBJECT
public:
    enum class Phase { launching, signedOut, waitingForBrowser, signingIn, accountCheck, signedIn };

    // Any error a sign-in attempt ends with.
    using Failure = std::variant<BrowserLoginServer::Failure, AccountLoadFailure, ErrorInfo>;

    // What the session talks to; tests give the embedded engine or a REST client against
    // korvane-backend, and a browser opener that plays the browser.
    struct Services {
        std::shared_ptr<CloudBackend::Auth> auth;
        // The document database of a name (none: the default database).
        FirebaseAccountService::DatabaseProvider databases;
        // The callables of the region "europe-west1".
        std::shared_ptr<CloudBackend::Functions> functions;
        std::shared_ptr<DesktopCore::HttpClient> http;
        std::shared_ptr<DesktopCore::UserDefaults> defaults;
        std::shared_ptr<DesktopCore::Clock> clock;
        BrowserLoginServer::BrowserOpener openBrowser;
        // The public tenant list's address ("…/listPublicLoginTenants?env=production").
        std::string tenantListURL;
        // The web application's origin for the browser sign-in ("https://<project>.web.app").
        std::string webOrigin;
        // None: NativeBrand::current().
        std::optional<NativeBrand> edition;
    };

    explicit DesktopSession(Services services, QObject* parent = nullptr);
    ~DesktopSession() override;

    // What the session talks to, which the signed-in window uses too.
    const Services& services() const;
    Phase phase() const { return phase_; }
    // Also written from outside: the sign-in screen ends a browser wait itself. Observers hear only of
    // a new value.
    void setPhase(Phase phase);
    const std::optional<SignedInContext>& context() const { return context_; }
    const std::vector<LoginTenant>& tenants() const { return tenants_; }
    bool tenantsFailed() const { return tenantsFailed_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    // True once per sign-in that no secret store could keep: the sign-in lasts for this run only.
    bool takeUnrememberedNotice();

    // The ordinary tenants, by title in natural order; and the administration environment.
    std::vector<LoginTenant> loginTenants() const;
    std::optional<LoginTenant> adminTenant() const;

    BrowserLoginServer& browser() { return *browser_; }
    FirebaseSessionService& sessions() { return *sessions_; }

    // Asynchronous operations: each calls `done` (when given) on the main thread once it ended.
    void start(std::function<void()> done = {});
    void loadTenants(std::function<void()> done = {});
    void loginWithBrowser(const std::optional<LoginTenant>& tenant, std::function<void()> done = {});
    void signInWithPassword(const std::string& email, const std::string& password, const LoginTenant& tenant,
                            std::function<void()> done = {});
    // `done` receives whether the backend confirmed the request.
    void sendPasswordReset(const std::string& email, const LoginTenant& tenant, std::function<void(bool)> done = {});
    void signOut(std::function<void()> done = {});
    void setViewAs(SignedInContext::RoleView view);
    void switchSchool(const std::string& schoolID, std::function<void()> done = {});
    void reloadContext(std::function<void()> done = {});

    // Ends a failed attempt: the message for the error, context and current-account record
    // cleared, `signedOut`. The authentication service keeps its user.
    void fail(const Failure& error, const std::optional<std::string>& message = std::nullopt);
    // The sentence fail() shows for an error and an optional given message.
    static std::string failureMessage(const Failure& error, const std::optional<std::string>& message,
                                      NativeBrand edition);
    // Tells the backend the tenant is used from the desktop; the outcome is ignored.
    void registerDesktopUse(const LoginTenant& tenant);

Q_SIGNALS:
    void phaseChanged();
    void contextChanged();
    void tenantsChanged();
    void tenantsFailedChanged();
    void errorMessageChanged();

private:
    void setContext(std::optional<SignedInContext> context);
    void setTenants(std::vector<LoginTenant> tenants);
    void setTenantsFailed(bool failed);
    void setErrorMessage(std::optional<std::string> message);

    // The context of an authenticated user; `done` receives the failure, if any. Nothing is
    // published once `epoch` is no longer the session's.
    void resolveUser(const CloudBackend::User& user, std::uint64_t epoch, std::function<void(std::optional<Failure>)> done);
    void resolveUserIn(const CloudBackend::User& user, const LoginTenant& tenant, std::uint64_t epoch,
                       std::function<void(std::optional<Failure>)> done);
    void redeemCode(const std::string& code, const std::string& verifier, std::uint64_t epoch, std::function<void()> done);
    static std::expected<std::string, Failure> identityBrokerToken(const std::shared_ptr<CloudBackend::Functions>& functions,
                                                                   const std::string& email, const std::string& password,
                                                                   const LoginTenant& tenant,
                                                                   const DesktopCore::CancellationToken& token);
    bool attemptRunning() const;
    void rememberTenant(const LoginTenant& tenant);
    void discardLateSignIn(std::uint64_t epoch);
    std::string interfaceLanguageCode() const;

    struct Private;
    std::unique_ptr<Private> d;
    Phase phase_ = Phase::launching;
    std::optional<SignedInContext> context_;
    std::vector<LoginTenant> tenants_;
    bool tenantsFailed_ = false;
    std::optional<std::string> errorMessage_;
    bool unrememberedTold_ = false;
    std::unique_ptr<BrowserLoginServer> browser_;
    std::unique_ptr<FirebaseSessionService> sessions_;
};

} // namespace Korvane
