// How the sign-in session loads tenants, signs in and out, and restores and switches the user.

#include "Korvane/Session/DesktopSession.h"

#include "DesktopCore/Expected.h"
#include "DesktopCore/Log.h"
#include "DesktopCore/NaturalText.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/FunctionGroupTenant.h"
#include "Korvane/Backend/RecordFields.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

namespace Korvane {

using CloudBackend::BackendError;
using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

namespace {

// Drives signing in and out: it loads the tenants, obtains a user from the browser, a password or
// an earlier session, and turns that user into a signed-in context or a failure. Blocking calls
// run on the thread pool through inBackground, and their results return to the main thread, where
// the session's fields are changed. Every way in ends in resolveUser and resolveUserIn, which load
// the account and publish context and phase. An epoch number, raised by each attempt and by
// sign-out, lets a late sign-in result be recognised and dropped. Failures go through fail, which
// returns to the signed-out phase.
constexpr std::string_view storedTenantsKey = "native.loginTenants";
constexpr std::string_view lastTenantKey = "velmora:last-login-tenant";
constexpr std::string_view identityProviderKey = "native.identityProvider";
constexpr std::string_view expiredKey = "LOGIN.DESKTOP.ERRORS.EXPIRED";
constexpr auto tenantListTimeout = std::chrono::seconds(15);
// A token older than this is refreshed before its claims decide the roles.
constexpr auto tokenFreshness = std::chrono::seconds(600);

// The platform's URL-loading failures the sign-in messages know.
constexpr std::int64_t badServerResponse = -1011;
constexpr std::int64_t notConnectedToInternet = -1009;

std::string localText(std::string_view key, const TranslationParameters& parameters = {})
{
    return L10n::shared().text(key, parameters);
}

ErrorInfo urlError(std::int64_t code, std::string description)
{
    return ErrorInfo{std::string(ErrorDomain::network), code, std::move(description)};
}

ErrorInfo authError(std::int64_t code)
{
    return ErrorInfo{std::string(ErrorDomain::auth), code, {}};
}

// Every white space and line break at either end, a no-break or ideographic space copied with the
// address too.
std::string trimmedEmail(std::string_view email)
{
    return std::string(trimmedText(email));
}

// Null when the value is no map or lacks the key. The pointer refers into `value`, so it must not
// outlive it.
const std::string* textMember(const AnyValue& value, std::string_view key)
{
    const auto* map = value.mapValue();
    if (!map) return nullptr;
    const auto it = map->find(key);
    return it == map->end() ? nullptr : it->second.stringValue();
}

// Runs `work` on the thread pool and hands its result to `then` on the main thread; dropped when
// the session is gone by then. `work` must not touch the session.
template <typename Work, typename Then> void inBackground(DesktopSession* session, Work work, Then then)
{
    QPointer<DesktopSession> self(session);
    QThreadPool::globalInstance()->start([self, work = std::move(work), then = std::move(then)]() mutable {
        auto result = std::make_shared<decltype(work())>(work());
        // The call is queued on the application object, not on the session, which may be gone by
        // now. The guarded pointer is looked at only once the call runs on the main thread, where
        // it cannot change in between.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result, then]() mutable {
                if (self) then(std::move(*result));
            },
            Qt::QueuedConnection);
    });
}

} // namespace

struct DesktopSession::Private {
    Services services;
    NativeBrand edition = NativeBrand::school;
    std::shared_ptr<FirebaseAccountService> accounts;
    DesktopCore::Logger logger{"korvane", "Session"};
    // Sign-in attempts and sign-out each begin a new epoch; a result of an older one publishes nothing.
    std::uint64_t epoch = 0;
    DesktopCore::CancellationToken attemptToken;

    std::uint64_t beginEpoch()
    {
        // The old token is cancelled before it is replaced, so calls of the earlier attempt are
        // told to stop while the new attempt starts with a fresh one. Callbacks keep the returned
        // number: when an attempt got 4 and sign-out made it 5, the result carrying 4 no longer
        // matches.
        attemptToken.cancel();
        attemptToken = DesktopCore::CancellationToken();
        return ++epoch;
    }
};

const DesktopSession::Services& DesktopSession::services() const { return d->services; }

DesktopSession::DesktopSession(Services services, QObject* parent) : QObject(parent), d(std::make_unique<Private>())
{
    d->services = std::move(services);
    // From here on everything reads d->services, because the parameter has been moved from.
    d->edition = d->services.edition.value_or(NativeBrand::current());
    if (const auto bundle = d->edition.bundleIdentifier(); !bundle.empty()) d->logger = DesktopCore::Logger(bundle, "Session");
    d->accounts = std::make_shared<FirebaseAccountService>(d->services.databases, d->services.functions,
                                                           d->services.defaults);
    browser_ = std::make_unique<BrowserLoginServer>(d->services.openBrowser);
    // Usage sessions measure their waits across sleep: the boot clock unless a test gave one.
    std::shared_ptr<DesktopCore::Clock> sessionClock = d->services.clock;
    // The order matters: sessionClock was copied while services.clock could still be empty. If the
    // system clock were filled in first, the usage sessions would get that one instead of the boot
    // clock.
    if (!sessionClock) sessionClock = DesktopCore::BootClock::shared();
    if (!d->services.clock) d->services.clock = std::make_shared<DesktopCore::SystemClock>();
    sessions_ = std::make_unique<FirebaseSessionService>(
        d->services.databases ? d->services.databases(std::nullopt) : nullptr, std::move(sessionClock));
}

DesktopSession::~DesktopSession()
{
    // Nothing started here may publish into a session that is going away.
    d->beginEpoch();
}

// --- Observable fields -------------------------------------------------------------------------

namespace {

// Tells whether the value changed, so that a setter signals only a real change and setting the
// same value twice stays silent.
template <typename T> bool assign(T& field, T value)
{
    if (field == value) return false;
    field = std::move(value);
    return true;
}

} // namespace

void DesktopSession::setPhase(Phase phase)
{
    if (assign(phase_, phase)) Q_EMIT phaseChanged();
}

void DesktopSession::setContext(std::optional<SignedInContext> context)
{
    context_ = std::move(context);
    // Set before the signal, so a listener that calls the backend in response already finds the
    // new tenant. Unlike the other setters this one compares nothing and signals on each call.
    FunctionGroupTenant::setCurrent(context_ ? std::optional<std::string>(context_->tenant.tenant) : std::nullopt);
    Q_EMIT contextChanged();
}

void DesktopSession::setTenants(std::vector<LoginTenant> tenants)
{
    if (assign(tenants_, std::move(tenants))) Q_EMIT tenantsChanged();
}

void DesktopSession::setTenantsFailed(bool failed)
{
    if (assign(tenantsFailed_, failed)) Q_EMIT tenantsFailedChanged();
}

void DesktopSession::setErrorMessage(std::optional<std::string> message)
{
    if (assign(errorMessage_, std::move(message))) Q_EMIT errorMessageChanged();
}

// --- Tenants -----------------------------------------------------------------------------------

void DesktopSession::loadTenants(std::function<void()> done)
{
    // Cleared at once, so an earlier failure is not shown while a new attempt is loading.
    setTenantsFailed(false);
    auto http = d->services.http;
    const std::string url = d->services.tenantListURL;
    inBackground(
        this,
        [http, url]() -> std::optional<std::vector<LoginTenant>> {
            // Every failure on this path gives nullopt, be it a missing client, another status
            // than 200, unreadable JSON or a list that cannot be read. The handler treats them
            // alike and turns to the stored list.
            if (!http || url.empty()) return std::nullopt;
            DesktopCore::HttpRequest request;
            request.url = url;
            request.timeout = tenantListTimeout;
            const auto response = http->send(request);
            if (!response || response->status != 200) return std::nullopt;
            const auto json = JSONValue::parse(response->body);
            if (!json || !json->objectValue()) return std::nullopt;
            const auto* list = (*json)["tenants"];
            if (!list) return std::nullopt;
            auto tenants = LoginTenant::listFromJSON(*list);
            if (!tenants) return std::nullopt;
            return std::move(*tenants);
        },
        [this, done = std::move(done)](std::optional<std::vector<LoginTenant>> loaded) {
            const auto& defaults = d->services.defaults;
            if (loaded) {
                if (defaults) {
                    // Kept as JSON text in a single string. If the list cannot be encoded the
                    // entry is removed, so that an outdated list does not stay behind as if it
                    // were the latest.
                    const auto encoded = LoginTenant::listToJSON(*loaded).write();
                    const auto stored = encoded ? defaults->set(storedTenantsKey, JSONValue(*encoded))
                                                : defaults->remove(storedTenantsKey);
                    if (!stored) d->logger.error("the tenant list could not be stored");
                }
                setTenants(std::move(*loaded));
            } else if (const auto stored = defaults ? defaults->string(storedTenantsKey) : std::nullopt) {
                // An unreadable stored list is ignored and leaves the tenants already in memory as
                // they were.
                if (const auto json = JSONValue::parse(*stored))
                    if (auto tenants = LoginTenant::listFromJSON(*json)) setTenants(std::move(*tenants));
            }
            // Failure means there is nothing to show, not that the request failed: offline with
            // three stored tenants this is false.
            setTenantsFailed(tenants_.empty());
            if (done) done();
        });
}

// Leaves out the admin environment, which adminTenant returns instead. Tenants with equal titles
// keep the order in which the list gave them.
std::vector<LoginTenant> DesktopSession::loginTenants() const
{
    std::vector<LoginTenant> result;
    for (const auto& tenant : tenants_)
        if (!tenant.isAdminEnvironment()) result.push_back(tenant);

    // In the rules of the interface language: the process locale may be POSIX.
    DesktopCore::NaturalOrder(interfaceLanguageCode()).stableSort(result, [](const LoginTenant& tenant) -> const std::string& { return tenant.titel; });
    return result;
}

std::optional<LoginTenant> DesktopSession::adminTenant() const
{
    for (const auto& tenant : tenants_)
        if (tenant.isAdminEnvironment()) return tenant;
    return std::nullopt;
}

// --- Start, resolving a user ---------------------------------------------------------------------

void DesktopSession::start(std::function<void()> done)
{
    // The tenants come first, because resolving a restored user means finding that user's tenant
    // among them.
    loadTenants([this, done = std::move(done)] {
        auto auth = d->services.auth;
        inBackground(
            this, [auth] { return auth ? auth->currentUser() : std::nullopt; },
            [this, done](std::optional<CloudBackend::User> user) {
                if (!user) {
                    setPhase(Phase::signedOut);
                    if (done) done();
                    return;
                }
                // Begun only when there is a user to restore. The phase set below makes
                // attemptRunning true, so no other sign-in can start while the restore runs.
                const auto epoch = d->beginEpoch();
                d->services.auth->setTenantID(user->tenantID);
                setPhase(Phase::signingIn);
                resolveUser(*user, epoch, [this, done](std::optional<Failure> failure) {
                    if (failure) fail(*failure);
                    if (done) done();
                });
            });
    });
}

void DesktopSession::resolveUser(const CloudBackend::User& user, std::uint64_t epoch,
                                 std::function<void(std::optional<Failure>)> done)
{
    // A user without a tenant ID belongs to the entry whose tenantId is "default";
    // signInWithPassword makes the same translation the other way round.
    const std::string wanted = user.tenantID.value_or("default");
    const auto findTenant = [this, wanted]() -> std::optional<LoginTenant> {
        for (const auto& tenant : tenants_)
            if (tenant.tenantId == wanted) return tenant;
        return std::nullopt;
    };
    if (auto tenant = findTenant()) {
        resolveUserIn(user, *tenant, epoch, std::move(done));
        return;
    }
    // The list in memory may come from storage and lack a newer tenant, so it is loaded once more
    // before the user is given up.
    loadTenants([this, user, epoch, findTenant, done = std::move(done)] {
        if (d->epoch != epoch) return;
        if (auto tenant = findTenant()) {
            resolveUserIn(user, *tenant, epoch, done);
            return;
        }
        // The user is signed out before the failure is reported; otherwise the next start would
        // find the same user and end here again.
        auto auth = d->services.auth;
        inBackground(
            this, [auth] { auth->signOut(); return true; },
            [this, epoch, done](bool) {
                if (d->epoch == epoch) done(AccountLoadFailure::tenantMissing);
            });
    });
}

void DesktopSession::resolveUserIn(const CloudBackend::User& user, const LoginTenant& tenant, std::uint64_t epoch,
                                   std::function<void(std::optional<Failure>)> done)
{
    // Set ahead of the background work, so the calls made while the account loads already run
    // under this tenant. setContext sets it again on success, and fail clears it.
    FunctionGroupTenant::setCurrent(tenant.tenant);

    struct Resolved {
        CloudBackend::IDToken token;
        std::vector<std::string> roles;
        SchoolSession session;
    };
    using Outcome = std::expected<Resolved, Failure>;
    auto auth = d->services.auth;
    auto clock = d->services.clock;
    auto accounts = d->accounts;
    const NativeBrand edition = d->edition;
    inBackground(
        this,
        [auth, clock, accounts, edition, user, tenant]() -> Outcome {
            auto token = auth->idToken(false);
            // A token issued 660 seconds ago is refreshed, one of 540 seconds is used as it is.
            // When the refresh fails its error takes the place of the older token, and the sign-in
            // fails with it.
            if (token && clock->wallNow() - token->issuedAt > tokenFreshness) token = auth->idToken(true);
            if (!token) return std::unexpected(Failure(errorInfo(token.error())));
            Resolved resolved;
            resolved.roles = BrandPolicy(edition).roles(token->claims, user.isAnonymous);
            const std::optional<std::string> fallback =
                user.email.empty() ? std::nullopt : std::optional<std::string>(user.email);
            // There is no account record yet, so the address for the lookup comes from the claims
            // or the user. It is resolved again below, once the record has been loaded.
            const std::string email = resolveLoginEmail(token->claims, nullptr, fallback);
            auto session = accounts->loadSchoolSession(user.uid, email, tenant, resolved.roles, user.isAnonymous,
                                                       CloudBackend::Source::server, {});
            if (!session) {
                // Only an account failure signs the user out. After a backend error, such as a
                // lost connection, the user stays with the auth service, and a later start can try
                // again.
                if (const auto* failure = std::get_if<AccountLoadFailure>(&session.error())) {
                    auth->signOut();
                    return std::unexpected(Failure(*failure));
                }
                return std::unexpected(Failure(errorInfo(std::get<BackendError>(session.error()))));
            }
            resolved.token = std::move(*token);
            resolved.session = std::move(*session);
            return resolved;
        },
        [this, user, tenant, epoch, done = std::move(done)](Outcome outcome) {
            // A sign-out or newer attempt has taken over, so nothing of this result may reach the
            // account, the context or the phase.
            if (d->epoch != epoch) return;
            if (!outcome) {
                done(outcome.error());
                return;
            }
            auto& resolved = *outcome;
            const Record* account = resolved.session.account ? &*resolved.session.account : nullptr;
            const auto optionalText = [](const std::string& text) {
                return text.empty() ? std::nullopt : std::optional<std::string>(text);
            };
            const std::string email = resolveLoginEmail(resolved.token.claims, account, optionalText(user.email));
            const std::string name = resolveLoginName(resolved.token.claims, account, optionalText(user.displayName));
            // Set before the context, so listeners to contextChanged already find the right
            // account.
            CurrentAccount::set({user.uid, email, name});

            SignedInContext context;
            context.uid = user.uid;
            context.email = email;
            context.displayName = name;
            context.photoURL = optionalText(user.photoURL);
            context.tenant = tenant;
            context.identity = LoginIdentity{email, resolved.roles.empty(), name, resolved.roles, account != nullptr};
            context.session = std::move(resolved.session);
            // Both sets of claims start out the same because no role view is active at sign-in;
            // setViewAs later replaces the context with one derived from it.
            context.claims = resolved.token.claims;
            context.realClaims = resolved.token.claims;
            context.viewAs = SignedInContext::RoleView::none;
            context.anonymous = user.isAnonymous;
            context.realRoles = resolved.roles;
            // Read out here because the context is moved into setContext below and is not to be
            // read afterwards.
            const auto schoolID = context.session.schoolID;
            const bool hasRoles = !resolved.roles.empty();
            setContext(std::move(context));
            // A user without roles does get a context, so the account check can show who signed
            // in, but no usage session is started and the use is not registered.
            if (hasRoles) {
                sessions_->start(user.uid, tenant.tenant, schoolID);
                setPhase(Phase::signedIn);
                // Put off to the next turn of the event loop, so the listeners to the new phase
                // and `done` run first.
                QTimer::singleShot(0, this, [this, tenant] { registerDesktopUse(tenant); });
            } else {
                setPhase(Phase::accountCheck);
            }
            done(std::nullopt);
        });
}

// --- Failure -------------------------------------------------------------------------------------

std::string DesktopSession::failureMessage(const Failure& error, const std::optional<std::string>& message,
                                           NativeBrand edition)
{
    if (const auto* failure = std::get_if<BrowserLoginServer::Failure>(&error))
        return BrowserLoginServer::message(*failure);
    if (const auto* missing = std::get_if<AccountLoadFailure>(&error)) return loginErrorMessage(*missing, edition);
    const auto& info = std::get<ErrorInfo>(error);
    if (info.domain == ErrorDomain::functions) return message ? *message : localText(expiredKey);
    if (info.domain == ErrorDomain::auth && info.code == 17078)
        return localText("NATIVE.LOGIN.SECOND_FACTOR_BROWSER",
                         {{"button", localText("LOGIN.DESKTOP.LOGIN_WITH_BROWSER")}});
    return loginErrorMessage(info, edition);
}

void DesktopSession::fail(const Failure& error, const std::optional<std::string>& message)
{
    // The kind of error only: its message may carry addresses or server text.
    std::string kind = "ErrorInfo";
    if (std::holds_alternative<BrowserLoginServer::Failure>(error)) kind = "BrowserLoginServer.Failure";
    else if (std::holds_alternative<AccountLoadFailure>(error)) kind = "AccountLoadFailure";
    else kind = std::get<ErrorInfo>(error).domain;
    d->logger.error("Sign-in failed: {}", kind);

    // The phase changes last, so a listener to phaseChanged finds the message in place and the
    // account and context gone. Clearing the context also clears the current function group
    // tenant.
    setErrorMessage(failureMessage(error, message, d->edition));
    CurrentAccount::clear();
    setContext(std::nullopt);
    setPhase(Phase::signedOut);
}

// --- Sign-out, role view, school -------------------------------------------------------------

bool DesktopSession::takeUnrememberedNotice()
{
    // True once at most until the next signOut, which resets the flag. It stays false, without
    // using up the notice, as long as nobody is signed in or the session is remembered.
    if (unrememberedTold_ || phase_ != Phase::signedIn || !d->services.auth || d->services.auth->remembersSession())
        return false;
    unrememberedTold_ = true;
    return true;
}

void DesktopSession::signOut(std::function<void()> done)
{
    // The epoch must be raised before the browser is cancelled. cancel calls the handler of
    // loginWithBrowser straight away, and the older epoch makes that handler leave the phase
    // alone.
    const auto epoch = d->beginEpoch();
    unrememberedTold_ = false;
    browser_->cancel();
    // The usage session is stopped first, while the user is still signed in; the auth service
    // signs out after that.
    sessions_->stop([this, epoch, done = std::move(done)] {
        auto auth = d->services.auth;
        inBackground(
            this, [auth] { if (auth) auth->signOut(); return true; },
            [this, epoch, done](bool) {
                // A sign-in begun meanwhile owns the session now.
                if (d->epoch == epoch) {
                    CurrentAccount::clear();
                    if (d->services.defaults && !d->services.defaults->remove(identityProviderKey))
                        d->logger.error("the identity provider could not be removed");
                    if (d->services.auth) d->services.auth->setTenantID(std::nullopt);
                    setContext(std::nullopt);
                    setPhase(Phase::signedOut);
                }
                // Called even when a newer sign-in has taken over, so the caller is not left
                // waiting.
                if (done) done();
            });
    });
}

void DesktopSession::setViewAs(SignedInContext::RoleView view)
{
    if (!context_) return;
    // Works as a toggle: choosing the view that is already active goes back to the user's own
    // roles.
    const auto chosen = context_->viewAs == view ? SignedInContext::RoleView::none : view;
    setContext(context_->withViewAs(chosen));
}

void DesktopSession::switchSchool(const std::string& schoolID, std::function<void()> done)
{
    // Holds `done` by reference, which is fine because it is called only before this method
    // returns. The last path does not use it and moves `done` into the reload.
    const auto finish = [&done] {
        if (done) done();
    };
    if (!context_) return finish();
    const auto& session = context_->session;
    // Only a school from the user's own list is accepted. An unknown school, the current one or a
    // profile without a text id changes nothing and just reports done.
    if (std::find(session.allSchoolIDs.begin(), session.allSchoolIDs.end(), schoolID) == session.allSchoolIDs.end())
        return finish();
    if (session.schoolID == schoolID) return finish();
    if (!session.profile) return finish();
    const auto id = session.profile->find("id");
    if (id == session.profile->end() || !id->second.stringValue()) return finish();
    if (d->services.defaults) {
        // The choice must be stored before the reload, which is given no school of its own. The
        // key holds the tenant and the profile's id, so choices of different users or tenants do
        // not overwrite each other.
        const auto key = FirebaseAccountService::schoolChoiceKey(context_->tenant.tenant, *id->second.stringValue());
        if (!d->services.defaults->set(key, JSONValue(schoolID))) d->logger.error("the school choice could not be stored");
    }
    reloadContext(std::move(done));
}

void DesktopSession::reloadContext(std::function<void()> done)
{
    auto auth = d->services.auth;
    inBackground(
        this, [auth] { return auth ? auth->currentUser() : std::nullopt; },
        [this, done = std::move(done)](std::optional<CloudBackend::User> user) {
            // Without a user the present context is left as it is; only a failed resolve leads to
            // signing out of the interface.
            if (!user) {
                if (done) done();
                return;
            }
            // Takes the running epoch instead of beginning one, since a reload is no sign-in
            // attempt and should cancel nothing. The phase stays as it is until the user has been
            // resolved.
            resolveUser(*user, d->epoch, [this, done](std::optional<Failure> failure) {
                if (failure) fail(*failure);
                if (done) done();
            });
        });
}

void DesktopSession::registerDesktopUse(const LoginTenant& tenant)
{
    auto functions = d->services.functions;
    if (!functions) return;
    const std::string key = tenant.tenant;
    inBackground(
        this,
        [functions, key] {
            // The reply and any failure are of no consequence to the session.
            return static_cast<bool>(
                BackendCallable(functions, "registerDesktopUse").call(AnyValue::map({{"tenant", AnyValue(key)}})));
        },
        [](bool) {});
}

// --- Sign-in flows -------------------------------------------------------------------------------

bool DesktopSession::attemptRunning() const
{
    // Guards both sign-in methods against a second start. Restoring a user at start also counts,
    // as it sets signingIn.
    return phase_ == Phase::waitingForBrowser || phase_ == Phase::signingIn;
}

void DesktopSession::rememberTenant(const LoginTenant& tenant)
{
    if (tenant.isAdminEnvironment() || !d->services.defaults) return;
    if (!d->services.defaults->set(lastTenantKey, JSONValue(tenant.tenant)))
        d->logger.error("the last tenant could not be stored");
}

// Each condition protects someone who may stay: with the same epoch the result is not late, and a
// running attempt, another phase or a present context means the auth service may already hold a
// newer user, whom signing out would hit.
void DesktopSession::discardLateSignIn(std::uint64_t epoch)
{
    // An attempt ended by sign-out whose sign-in went through after all: nobody asked for that user.
    if (d->epoch == epoch || attemptRunning() || phase_ != Phase::signedOut || context_) return;
    auto auth = d->services.auth;
    inBackground(this, [auth] { auth->signOut(); return true; }, [](bool) {});
}

void DesktopSession::loginWithBrowser(const std::optional<LoginTenant>& tenant, std::function<void()> done)
{
    if (attemptRunning()) {
        if (done) done();
        return;
    }
    // Epoch and phase must be set before the browser server starts, because it can call its
    // handler before start returns, for instance on a refused address.
    const auto epoch = d->beginEpoch();
    setErrorMessage(std::nullopt);
    if (tenant) rememberTenant(*tenant);
    setPhase(Phase::waitingForBrowser);
    const std::optional<std::string> key = tenant ? std::optional<std::string>(tenant->tenant) : std::nullopt;
    browser_->start(d->services.webOrigin, key, [this, epoch, key, done](BrowserLoginServer::Result result) {
        const auto finish = [done] {
            if (done) done();
        };
        if (d->epoch != epoch) return finish();
        if (!result) {
            if (const auto* failure = std::get_if<BrowserLoginServer::Failure>(&result.error())) fail(*failure);
            // The listener's own error, as any other: the sign-in sentence, not the expired text.
            else if (const auto* error = std::get_if<std::error_code>(&result.error()))
                fail(ErrorInfo{std::string(ErrorDomain::platformStatus), error->value(), error->message()});
            return finish();
        }
        switch (result->kind) {
        case BrowserLoginServer::Outcome::Kind::cancelled:
            // A cancelled attempt is no error: the phase goes back without a message or a log
            // line.
            setPhase(Phase::signedOut);
            return finish();
        case BrowserLoginServer::Outcome::Kind::timeout:
            // A time-out has no failure of its own. listenerFailed is used for its text, since
            // message gives the expired sentence for it.
            fail(BrowserLoginServer::Failure::listenerFailed);
            return finish();
        case BrowserLoginServer::Outcome::Kind::code:
            break;
        }
        setPhase(Phase::signingIn);
        // The redeeming call has to run under the tenant chosen for this attempt. Without a chosen
        // tenant the current one is cleared, so none is left over from before.
        FunctionGroupTenant::setCurrent(key);
        redeemCode(result->code, result->verifier, epoch, done);
    });
}

void DesktopSession::redeemCode(const std::string& code, const std::string& verifier, std::uint64_t epoch,
                                std::function<void()> done)
{
    auto functions = d->services.functions;
    // A copy of this attempt's token goes with the call; the next beginEpoch cancels it.
    auto token = d->attemptToken;
    inBackground(
        this,
        [functions, code, verifier, token] {
            return BackendCallable(functions, "redeemDesktopLoginCode")
                .call(AnyValue::map({{"code", AnyValue(code)}, {"verifier", AnyValue(verifier)}}), token);
        },
        [this, epoch, done](std::expected<AnyValue, BackendError> reply) {
            const auto finish = [done] {
                if (done) done();
            };
            if (d->epoch != epoch) return finish();
            if (!reply) {
                fail(errorInfo(reply.error()), localText(expiredKey));
                return finish();
            }
            const auto* customToken = textMember(*reply, "customToken");
            if (!customToken) {
                // A reply without a token cannot be used and is reported with the same expired
                // sentence as a failed call.
                fail(BrowserLoginServer::Failure::listenerFailed);
                return finish();
            }
            const auto* tenantID = textMember(*reply, "tenantId");
            // The tenant has to be set before the custom token is used, as the sign-in runs within
            // the tenant set at that moment. A reply without a tenant ID clears whatever an
            // earlier attempt left.
            d->services.auth->setTenantID(tenantID ? std::optional<std::string>(*tenantID) : std::nullopt);
            auto auth = d->services.auth;
            auto attemptToken = d->attemptToken;
            inBackground(
                this, [auth, token = *customToken, attemptToken] { return auth->signInWithCustomToken(token, attemptToken); },
                [this, epoch, done, finish](std::expected<CloudBackend::User, BackendError> user) {
                    // The sign-in may have succeeded after the attempt was replaced or ended. The
                    // caller is told it is done, and the user is signed out again when nobody else
                    // has taken over.
                    if (d->epoch != epoch) {
                        if (user) discardLateSignIn(epoch);
                        return finish();
                    }
                    if (!user) {
                        fail(errorInfo(user.error()), localText(expiredKey));
                        return finish();
                    }
                    resolveUser(*user, epoch, [this, finish](std::optional<Failure> failure) {
                        if (failure) fail(*failure, localText(expiredKey));
                        finish();
                    });
                });
        });
}

void DesktopSession::signInWithPassword(const std::string& email, const std::string& password, const LoginTenant& tenant,
                                        std::function<void()> done)
{
    if (attemptRunning()) {
        if (done) done();
        return;
    }
    const auto epoch = d->beginEpoch();
    setErrorMessage(std::nullopt);
    rememberTenant(tenant);
    setPhase(Phase::signingIn);
    const std::string trimmed = trimmedEmail(email);
    // With the broker a backend function checks the password and returns a custom token; otherwise
    // the password goes to the auth service directly. The default tenant always takes the direct
    // way.
    const bool broker = tenant.tenantId != "default" && tenant.identityBroker == true;
    if (broker) FunctionGroupTenant::setCurrent(tenant.tenant);

    using Outcome = std::expected<CloudBackend::User, Failure>;
    auto auth = d->services.auth;
    auto functions = d->services.functions;
    auto token = d->attemptToken;
    inBackground(
        this,
        [auth, functions, token, trimmed, password, tenant, broker]() -> Outcome {
            if (broker) {
                // TRY leaves with the broker's failure, so the auth tenant is changed only once a
                // usable token is there.
                const auto customToken = TRY(identityBrokerToken(functions, trimmed, password, tenant, token));
                auth->setTenantID(tenant.tenantId);
                auto user = auth->signInWithCustomToken(customToken, token);
                if (!user) return std::unexpected(Failure(errorInfo(user.error())));
                return *user;
            }
            auth->setTenantID(tenant.tenantId == "default" ? std::nullopt : std::optional<std::string>(tenant.tenantId));
            auto user = auth->signInWithPassword(trimmed, password, token);
            if (!user) return std::unexpected(Failure(errorInfo(user.error())));
            return *user;
        },
        [this, epoch, broker, done](Outcome user) {
            const auto finish = [done] {
                if (done) done();
            };
            if (d->epoch != epoch) {
                if (user) discardLateSignIn(epoch);
                return finish();
            }
            if (!user) {
                fail(user.error());
                return finish();
            }
            if (broker && d->services.defaults) {
                // Stored with the uid, so the note can be matched to the user it was made for, and
                // only for broker sign-ins. signOut removes it.
                const auto provider = JSONValue::object({{"uid", JSONValue(user->uid)}, {"provider", JSONValue("password")}});
                if (!d->services.defaults->set(identityProviderKey, provider))
                    d->logger.error("the identity provider could not be stored");
            }
            resolveUser(*user, epoch, [this, finish](std::optional<Failure> failure) {
                if (failure) fail(*failure);
                finish();
            });
        });
}

// Exchanges a password for a custom token and translates the function's status codes into auth and
// network errors. Left in the functions domain, they would all get the expired sentence from
// failureMessage, which says nothing useful about a password.
std::expected<std::string, DesktopSession::Failure>
DesktopSession::identityBrokerToken(const std::shared_ptr<CloudBackend::Functions>& functions, const std::string& email,
                                    const std::string& password, const LoginTenant& tenant,
                                    const DesktopCore::CancellationToken& token)
{
    const auto reply = BackendCallable(functions, "signInWithIdentityPassword")
                           .call(AnyValue::map({{"email", AnyValue(email)},
                                                {"password", AnyValue(password)},
                                                {"tenantId", AnyValue(tenant.tenantId)}}),
                                 token);
    if (!reply) {
        const auto& error = reply.error();
        // A connection failure, or an error from another service than the functions, already
        // describes itself and is passed on untranslated.
        if (error.service != CloudBackend::Service::functions || error.isConnectionFailure())
            return std::unexpected(Failure(errorInfo(error)));
        switch (error.code) {
        case CloudBackend::StatusCode::invalidArgument: return std::unexpected(Failure(authError(17008)));
        case CloudBackend::StatusCode::deadlineExceeded:
        case CloudBackend::StatusCode::unavailable:
            return std::unexpected(Failure(urlError(notConnectedToInternet, "not connected to the internet")));
        case CloudBackend::StatusCode::resourceExhausted: return std::unexpected(Failure(authError(17010)));
        case CloudBackend::StatusCode::unauthenticated: return std::unexpected(Failure(authError(17009)));
        default: return std::unexpected(Failure(authError(17999)));
        }
    }
    const auto* customToken = textMember(*reply, "customToken");
    const auto* tenantID = textMember(*reply, "tenantId");
    // The reply must name the very tenant that was asked for, because the caller sets that tenant
    // on the auth service before using the token. An empty token is refused here as well.
    if (!customToken || customToken->empty() || !tenantID || *tenantID != tenant.tenantId)
        return std::unexpected(Failure(urlError(badServerResponse, "the identity broker's reply is not usable")));
    return *customToken;
}

// Belongs to the signed-out phase: a failure goes through fail, which clears the context and sets
// that phase. It begins no epoch, so it cancels no attempt.
void DesktopSession::sendPasswordReset(const std::string& email, const LoginTenant& tenant, std::function<void(bool)> done)
{
    auto functions = d->services.functions;
    const std::string language = interfaceLanguageCode();
    const AnyValue payload = AnyValue::map({{"email", AnyValue(trimmedEmail(email))},
                                            {"tenantId", AnyValue(tenant.tenantId)},
                                            {"language", AnyValue(language)}});
    inBackground(
        this, [functions, payload] { return BackendCallable(functions, "sendPasswordReset").call(payload); },
        [this, done = std::move(done)](std::expected<AnyValue, BackendError> reply) {
            bool confirmed = false;
            if (!reply) {
                const auto& error = reply.error();
                // Only a refusal by the function itself counts as invalid input and gets the same
                // auth error as in identityBrokerToken. A lost connection keeps its own error.
                const bool invalid = error.service == CloudBackend::Service::functions && !error.isConnectionFailure() &&
                                     error.code == CloudBackend::StatusCode::invalidArgument;
                fail(invalid ? authError(17008) : errorInfo(error));
            } else if (const auto* map = reply->mapValue(); map && map->contains("success") &&
                                                           map->find("success")->second.boolValue() == true) {
                confirmed = true;
            } else {
                // A reply arrived but did not hold "success" as a true boolean. A missing or false
                // value is reported as a failure, so the caller never announces a mail that was
                // not confirmed.
                fail(urlError(badServerResponse, "the password reset was not confirmed"));
            }
            if (done) done(confirmed);
        });
}

std::string DesktopSession::interfaceLanguageCode() const
{
    // As the interface decides it at start: a stored code the interface does not speak gives Dutch.
    const auto stored = d->services.defaults ? d->services.defaults->string(InterfaceLanguageSetting::defaultsKey) : std::nullopt;
    return TranslationLanguage::resolve(stored, LoginLanguage::systemPreferredLanguages());
}

} // namespace Korvane
