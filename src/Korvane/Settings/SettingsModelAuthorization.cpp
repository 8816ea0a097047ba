// The settings model's sign-ins to connectors and servers, and switching them on or off.

#include "Korvane/Settings/SettingsModel.h"
#include "Korvane/Settings/IntegrationRules.h"
#include "Korvane/Settings/LocalModeRules.h"

#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Connectors/BrowserOpener.h"
#include "Korvane/Connectors/BrowserSignIn.h"
#include "Korvane/Connectors/OAuthReturnInbox.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Session/RoleRights.h"
#include "Korvane/Workspace/ModelCatalog.h"

#include "CloudBackend/ResourcePaths.h"
#include "DesktopCore/OpenAIPromptCacheChoice.h"

#include <QCollator>
#include <QTimer>
#include <QLocale>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include "SettingsModelFields.h"

namespace Korvane {

using DesktopCore::AnyValue;

// A settings error always counts as a real failure, never as a cancel, so its text is carried
// along to be shown.
SettingsModel::Failure SettingsModel::failure(SettingsError error) const
{
    return Failure{false, message(error)};
}

// A backend error gets its text from callMessage, which is also handed the invalidServer text in
// the interface language.
SettingsModel::Failure SettingsModel::failure(const CloudBackend::BackendError& error) const
{
    return Failure{false, callMessage(error, message(SettingsError::invalidServer))};
}

// Signals only on a real change, so clearing a page that is already cleared stays silent. The
// member is set before the signal, so a connected slot reads the new address.
void SettingsModel::setPendingAuthorization(std::optional<QUrl> address)
{
    if (pendingAuthorization_ == address) return;
    pendingAuthorization_ = std::move(address);
    Q_EMIT authorizationChanged();
}

// Ends nothing by itself: it raises a flag that the running attempt polls through its cancelled
// callback, and takes the waiting notice down at once. The flag stays up until an attempt next
// reports a page to wait for.
void SettingsModel::cancelAuthorization()
{
    cancelledAuthorization_ = true;
    setPendingAuthorization(std::nullopt);
}

// The namespace prefix is needed: without it the name would resolve to this member and call itself
// without end. The opener is not kept in a model, so it serves every model whose environment names
// none.
void SettingsModel::setBrowserOpener(std::function<void(const QUrl&)> opener) { Korvane::setBrowserOpener(std::move(opener)); }

void SettingsModel::openURL(const QUrl& address) const
{
    if (environment_.openURL)
        environment_.openURL(address);
    else
        openInBrowser(address);
}

// Fills a BrowserSignIn with callbacks into this model, runs it and translates its end into a
// Failure. Without access, done is called before this returns and no backend call is made. That
// also happens while loadIntegrations is running, because access reads false until it has decided.
void SettingsModel::authorize(bool connector, Fields payload, std::function<void(std::expected<Fields, Failure>)> done)
{
    if (!hasMcpAccess_) return done(std::unexpected(failure(SettingsError::access)));
    // Written last into the payload, so it replaces a completion entry the caller may have put
    // there.
    payload["completion"] = AnyValue(desktopClientDescriptor(DesktopBrand::current()));
    BrowserSignIn signIn;
    signIn.startFunction = connector ? "startConnectorOAuth" : "startMcpOAuth";
    signIn.statusFunction = connector ? "getConnectorOAuthStatus" : "getMcpOAuthStatus";
    signIn.finishFunction = connector ? "finishConnectorOAuth" : "finishMcpOAuth";
    // A preset's attempt adds the server its start reply describes.
    signIn.expectsServer = payload.contains("presetId");
    // Going through callSettingsFunction gives each step of the sign-in the same time limit, reply
    // unwrapping and main-thread answer as the other integration calls.
    signIn.call = [this](std::string name, Fields request, std::function<void(CallResult)> answer) {
        callSettingsFunction(std::move(name), std::move(request), std::move(answer));
    };
    signIn.open = [this](const QUrl& page) { openURL(page); };
    signIn.takeReceipt = environment_.takeReceipt ? environment_.takeReceipt
                                                  : [](const std::string& attempt) { return OAuthReturnInbox::shared().take(attempt); };
    signIn.cancelled = [this] { return cancelledAuthorization_; };
    signIn.waiting = [this](std::optional<QUrl> page) {
        // A new attempt takes the notice over and starts without an old cancel.
        if (page) cancelledAuthorization_ = false;
        // Clearing the page leaves the cancel flag alone, so a cancel that has just been given can
        // still be read by the attempt.
        setPendingAuthorization(std::move(page));
    };
    signIn.now = environment_.now;
    signIn.pass = environment_.authorizationPass;
    signIn.run(this, std::move(payload), [this, done = std::move(done)](BrowserSignIn::Outcome outcome) {
        if (outcome) return done(std::move(*outcome));
        // Only a cancel gives an empty message with the cancelled mark, which runGuarded passes
        // over in silence. A failed call must carry its error, since it is dereferenced here. A
        // refusal leaves the switch and gets the authorization message below it.
        switch (outcome.error().end) {
        case BrowserSignIn::End::cancelled: return done(std::unexpected(Failure{true, {}}));
        case BrowserSignIn::End::callFailed: return done(std::unexpected(failure(*outcome.error().error)));
        case BrowserSignIn::End::invalidServer: return done(std::unexpected(failure(SettingsError::invalidServer)));
        case BrowserSignIn::End::refused: break;
        }
        done(std::unexpected(failure(SettingsError::authorization)));
    });
}

void SettingsModel::connectProvider(std::string provider, std::vector<std::string> scopes, Finished done)
{
    Fields payload{{"provider", provider}, {"scopes", AnyValue(AnyValue::Array(scopes.begin(), scopes.end()))}};
    // The organisation's own tenant is sent only for this exact provider name and only when the
    // context has one; other providers get just the name and scopes.
    if (provider == "Microsoft" && context_.tenant.microsoftId) payload["microsoftTenantId"] = *context_.tenant.microsoftId;
    authorize(true, std::move(payload), [this, provider, done = std::move(done)](std::expected<Fields, Failure> signedIn) {
        if (!signedIn) return done(std::unexpected(signedIn.error()));
        // A finished sign-in is not yet taken as a connection. The backend is asked which
        // providers it holds, and unless this one is in the reply the operation fails with the
        // authorization message and connectedProviders_ stays as it was.
        callSettingsFunction("getConnectorOAuthTokens", {{"providers", AnyValue::array({provider})}},
                             [this, provider, done](CallResult reply) {
                                 if (!reply) return done(std::unexpected(failure(reply.error())));
                                 const auto connected = Integrations::texts((*reply)["connectedProviders"]);
                                 if (std::ranges::find(connected, provider) == connected.end())
                                     return done(std::unexpected(failure(SettingsError::authorization)));
                                 connectedProviders_.insert(provider);
                                 Q_EMIT integrationsChanged();
                                 done({});
                             });
    });
}

// The presetId in the payload makes authorize expect a server in the start reply. That map is
// stored only after the sign-in succeeded, so a cancelled or failed one leaves the account
// untouched.
void SettingsModel::connectPreset(NativeSettingsCatalog::Preset preset, Finished done)
{
    authorize(false, {{"presetId", preset.id}}, [this, done = std::move(done)](std::expected<Fields, Failure> signedIn) {
        if (!signedIn) return done(std::unexpected(signedIn.error()));
        if (const auto error = upsertPersonalServer(*signedIn, std::nullopt)) return done(std::unexpected(failure(*error)));
        done({});
    });
}

void SettingsModel::ensureServerAuthorized(Fields server, Finished done)
{
    const auto* type = fieldText(server, "authType");
    const auto* connector = fieldText(server, "connectorId");
    // A server with another authType, or without a text connectorId, needs no sign-in and succeeds
    // at once, before this returns and without the access check in authorize.
    if (!type || *type != "oauth" || !connector) return done({});
    const std::string id = *connector;
    callSettingsFunction("getMcpOAuthConnections", {{"connectorIds", AnyValue::array({id})}}, [this, id, done](CallResult reply) {
        if (!reply) return done(std::unexpected(failure(reply.error())));
        const auto connected = Integrations::texts((*reply)["connectedConnectorIds"]);
        // An existing connection is enough, so no browser opens. Otherwise the attempt runs
        // without a presetId, and its result map is ignored because the server is already known.
        if (std::ranges::find(connected, id) != connected.end()) return done({});
        authorize(false, {{"connectorId", id}}, [done](std::expected<Fields, Failure> signedIn) {
            if (!signedIn) return done(std::unexpected(signedIn.error()));
            done({});
        });
    });
}

void SettingsModel::setConnectorEnabled(NativeSettingsCatalog::Connector connector, bool enabled, Finished done)
{
    auto types = enabledConnectorTypes();
    // Removing the type first keeps it in the list at most once: enabling "a" in "a, b" gives "b,
    // a", and disabling it gives "b".
    std::erase(types, connector.type);
    const auto save = [this](std::vector<std::string> list) {
        // The preferences are read when this runs, which may be after a sign-in, and only the
        // connector list is replaced. The other keys, such as the enabled environment servers, are
        // carried over.
        auto preferences = integrationPreferences();
        preferences["enabledConnectors"] = AnyValue(AnyValue::Array(list.begin(), list.end()));
        this->save({{"mcpIntegrationPreferences", AnyValue(std::move(preferences))}}, "SETTINGS.INTEGRATIONS.SAVED");
    };
    const auto available = availableConnectors();
    if (enabled) {
        types.push_back(connector.type);
        // The set merges overlapping scopes. If the active connector needs "files" and "mail" and
        // the new one "files" and "calendar", the request holds "calendar", "files" and "mail".
        std::set<std::string> scopes;
        for (const auto& other : available)
            if (other.oauthProvider == connector.oauthProvider && std::ranges::find(types, other.type) != types.end())
                scopes.insert(other.requiredScopes.begin(), other.requiredScopes.end());
        // Every enabling signs in again, with the scopes of all the provider's active connectors together.
        connectProvider(connector.oauthProvider, std::vector<std::string>(scopes.begin(), scopes.end()),
                        [save, types, done = std::move(done)](std::expected<void, Failure> connected) {
                            if (!connected) return done(connected);
                            save(types);
                            done({});
                        });
        return;
    }
    // The sign-in belongs to the provider, not to one connector. With two active connectors of one
    // provider, switching the first off only saves the list; switching the second off also
    // disconnects the provider.
    const bool providerStays = std::ranges::any_of(available, [&](const NativeSettingsCatalog::Connector& other) {
        return other.oauthProvider == connector.oauthProvider && std::ranges::find(types, other.type) != types.end();
    });
    if (providerStays) {
        save(types);
        return done({});
    }
    // The disconnect comes before the save: when it fails, nothing is written and the connector
    // stays enabled in the account.
    callSettingsFunction("disconnectConnectorOAuth", {{"provider", connector.oauthProvider}},
                         [this, provider = connector.oauthProvider, save, types, done = std::move(done)](CallResult reply) {
                             if (!reply) return done(std::unexpected(failure(reply.error())));
                             connectedProviders_.erase(provider);
                             Q_EMIT integrationsChanged();
                             save(types);
                             done({});
                         });
}

void SettingsModel::setEnvironmentServerEnabled(Fields server, bool enabled, Finished done)
{
    // The identity is taken here because the server is moved into ensureServerAuthorized further
    // down. The list itself is read only when the closure runs, so it includes changes made during
    // the sign-in.
    auto store = [this, identity = Integrations::connectorID(server), enabled, done] {
        auto ids = enabledEnvironmentServerIds();
        std::erase(ids, identity);
        if (enabled) ids.push_back(identity);
        auto preferences = integrationPreferences();
        preferences["enabledEnvironmentMcpServerIds"] = AnyValue(AnyValue::Array(ids.begin(), ids.end()));
        save({{"mcpIntegrationPreferences", AnyValue(std::move(preferences))}}, "SETTINGS.INTEGRATIONS.SAVED");
        done({});
    };
    // Switching off needs no sign-in and leaves the backend's connection in place, so switching on
    // again can find it and skip the browser.
    if (!enabled) return store();
    ensureServerAuthorized(std::move(server), [store, done](std::expected<void, Failure> authorized) {
        if (!authorized) return done(authorized);
        store();
    });
}

void SettingsModel::setPersonalServerEnabled(Fields server, bool enabled, Finished done)
{
    auto store = [this, identity = Integrations::connectorID(server), enabled, done] {
        auto servers = personalServers();
        // Every entry with this identity is changed, and "enabled" is added where it was absent.
        // The whole list is then written back, as the servers share one field.
        for (auto& entry : servers)
            if (Integrations::connectorID(entry) == identity) entry["enabled"] = enabled;
        save({{"mcpServers", AnyValue(AnyValue::Array(servers.begin(), servers.end()))}}, "SETTINGS.INTEGRATIONS.SAVED");
        done({});
    };
    if (!enabled) return store();
    ensureServerAuthorized(std::move(server), [store, done](std::expected<void, Failure> authorized) {
        if (!authorized) return done(authorized);
        store();
    });
}

void SettingsModel::runGuarded(std::function<void(Finished)> operation)
{
    // A count rather than a flag, so that with two overlapping operations saving lasts until the
    // second ends. It is raised before the start because an operation may answer immediately. Each
    // operation must answer exactly once, or the count never returns to zero.
    ++guardedOperations_;
    updateSaving();
    operation([guard = QPointer<SettingsModel>(this)](std::expected<void, Failure> result) {
        // The answer can arrive after the model is destroyed; the guarded pointer is then null and
        // nothing is touched.
        if (!guard) return;
        // The notice is set before the count drops, so a failure's text is already there when
        // saving ends. Success and cancel leave the current notice as it is.
        if (!result && !result.error().cancelled) guard->setNotice(result.error().message);
        --guard->guardedOperations_;
        guard->updateSaving();
    });
}

} // namespace Korvane
