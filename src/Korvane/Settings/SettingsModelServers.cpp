// The settings model's integrations: connector and tool-server lists, and saving or removing personal servers.

#include "Korvane/Settings/SettingsModel.h"
#include "Korvane/Settings/IntegrationRules.h"
#include "Korvane/Settings/LocalModeRules.h"

#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/BackendCallable.h"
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
#include "DesktopCore/NaturalText.h"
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

namespace {

// Unicode white space too: a name of no-break spaces is empty.
std::string trimmedText(std::string_view text)
{
    // Makes an owning string, so a caller can assign the result back to the very string it passed
    // in.
    return std::string(DesktopCore::trimmedWhiteSpace(text));
}

} // namespace

// Works out in the background whether this person may use tool servers, then asks which connector
// providers are already connected. Access is withdrawn while the check runs, and
// integrationsChanged follows once both answers are in. Loads may overlap: the newest one decides
// the state, while an overtaken one still calls its done.
void SettingsModel::loadIntegrations(std::function<void()> done)
{
    // Numbers this load. Both callbacks compare their number with the counter: if load 1 answers
    // after load 2 has started, 1 != 2 and its result is dropped.
    const auto load = ++integrationLoads_;
    // The lists below are empty without access, so listeners are told at once when it is
    // withdrawn; with no access before, nothing changes and no signal is needed.
    if (hasMcpAccess_) {
        hasMcpAccess_ = false;
        Q_EMIT integrationsChanged();
    }
    // The session's values are copied here, on the calling side, so the background work does not
    // read context_ while the model may change it.
    inBackground([guard = QPointer<SettingsModel>(this), databases = environment_.databases, uid = context_.uid,
                  tenant = context_.tenant.tenant, email = context_.email, roles = context_.roles(), load,
                  done = std::move(done)]() mutable {
        // Access has to be earned: the "default" tenant, or one without a database, keeps this
        // false without a query.
        bool access = false;
        // Before the backend is configured the provider hands out no database.
        if (tenant != "default" && databases && databases(std::string_view(tenant))) {
            const FlamelinkStore store(uid, tenant, databases);
            std::optional<Fields> limits;
            if (auto query = store.query("limieten"))
                if (const auto snapshot = query->limit(1).get(); snapshot && !snapshot->empty())
                    limits = snapshot->documents.front().data();
            const auto collection = Integrations::personCollection(roles);
            std::optional<Fields> person;
            // The person's own record is looked up only when a limits document was found and the
            // roles map to a collection; otherwise the rule below gets a null person.
            if (limits && collection) {
                std::string lowered = email;
                std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                if (auto query = store.query(collection->collection))
                    if (const auto snapshot = query->where("email", CloudBackend::FilterOperator::equal, AnyValue(lowered)).limit(1).get();
                        snapshot && !snapshot->empty())
                        person = snapshot->documents.front().data();
            }
            access = Integrations::toolServerAccess(tenant, limits ? &*limits : nullptr, roles, person ? &*person : nullptr);
        }
        onMainThread(guard, [access, load, done = std::move(done)](SettingsModel& model) {
            // A newer load decides; this one only ends.
            if (load != model.integrationLoads_) {
                if (done) done();
                return;
            }
            // Must be set before availableConnectors() is called below, since that returns nothing
            // without access.
            model.hasMcpAccess_ = access;
            // The shared ending of the paths that were not overtaken: marks the lists loaded,
            // signals once and answers the caller. It holds its own guard because it may run
            // later, from the reply of the second call.
            const auto loaded = [guard = QPointer<SettingsModel>(&model), done] {
                if (guard) {
                    guard->integrationsLoaded_ = true;
                    Q_EMIT guard->integrationsChanged();
                }
                if (done) done();
            };
            // A set, so two connectors that sign in through the same provider ask about it once.
            std::set<std::string> providers;
            for (const auto& connector : model.availableConnectors())
                providers.insert(connector.oauthProvider);
            if (!access || providers.empty()) return loaded();
            // Which providers already have a connection; a failed answer keeps the set as it was.
            model.callSettingsFunction("getConnectorOAuthTokens", {{"providers", AnyValue(AnyValue::Array(providers.begin(), providers.end()))}},
                                       [guard = QPointer<SettingsModel>(&model), load, loaded, done](CallResult reply) {
                                           // Overtaken while it asked: the newer load's answer stands.
                                           if (guard && load != guard->integrationLoads_) {
                                               if (done) done();
                                               return;
                                           }
                                           if (guard && reply) {
                                               const auto list = Integrations::texts((*reply)["connectedProviders"]);
                                               // Replaces the whole set, so a provider that is no
                                               // longer connected drops out.
                                               guard->connectedProviders_ = std::set<std::string>(list.begin(), list.end());
                                           }
                                           loaded();
                                       });
        });
    });
}

// The nested preferences map of the account, as a copy. A missing field or one that is not a map
// reads as no preferences, so callers need no check of their own.
SettingsModel::Fields SettingsModel::integrationPreferences() const
{
    const auto found = account_.find("mcpIntegrationPreferences");
    const auto* map = found == account_.end() ? nullptr : found->second.mapValue();
    return map ? *map : Fields{};
}

std::vector<std::string> SettingsModel::enabledConnectorTypes() const
{
    const auto preferences = integrationPreferences();
    const auto found = preferences.find("enabledConnectors");
    return Integrations::texts(found == preferences.end() ? nullptr : &found->second);
}

std::vector<std::string> SettingsModel::enabledEnvironmentServerIds() const
{
    const auto preferences = integrationPreferences();
    const auto found = preferences.find("enabledEnvironmentMcpServerIds");
    return Integrations::texts(found == preferences.end() ? nullptr : &found->second);
}

// Local and remote servers together, straight from the account and without an access check;
// activeToolServers applies that check.
std::vector<SettingsModel::Fields> SettingsModel::personalServers() const
{
    const auto found = account_.find("mcpServers");
    return Integrations::maps(found == account_.end() ? nullptr : &found->second);
}

std::vector<SettingsModel::Fields> SettingsModel::personalRemoteServers() const
{
    auto servers = personalServers();
    std::erase_if(servers, [](const Fields& server) { return Integrations::isLocal(server); });
    return servers;
}

// Connectors the organisation offers and the catalogue can describe, in the order the availability
// rule gives. Empty until access is granted and a catalogue is present.
std::vector<NativeSettingsCatalog::Connector> SettingsModel::availableConnectors() const
{
    if (!hasMcpAccess_ || !catalog_) return {};
    const auto& tenant = context_.session.tenant;
    std::vector<std::string> offered;
    if (const auto connectors = tenant.find("mcpConnectors"); connectors != tenant.end())
        offered = Integrations::texts(connectors->second["enabledConnectors"]);
    std::vector<NativeSettingsCatalog::Connector> available;
    for (const auto& type : Integrations::availableConnectorTypes(offered, &tenant)) {
        const auto connector = std::ranges::find(catalog_->connectors, type, &NativeSettingsCatalog::Connector::type);
        // A type the catalogue does not list has no name or provider to show, so it is left out.
        if (connector != catalog_->connectors.end()) available.push_back(*connector);
    }
    return available;
}

std::vector<SettingsModel::Fields> SettingsModel::organisationToolServers() const
{
    if (!hasMcpAccess_) return {};
    return Integrations::organisationServers(context_.session.tenant);
}

// Combines what the person switched on with what is on offer now. Without access the offered list
// is empty, because availableConnectors() returns nothing.
std::vector<std::string> SettingsModel::activeConnectorTypes() const
{
    std::vector<std::string> offered;
    for (const auto& connector : availableConnectors())
        offered.push_back(connector.type);
    return Integrations::activeConnectorTypes(enabledConnectorTypes(), offered);
}

std::vector<SettingsModel::Fields> SettingsModel::activeToolServers() const
{
    // Without access the person's own servers are inactive too, even though they stay stored in
    // the account.
    if (!hasMcpAccess_) return {};
    return Integrations::activeToolServers(personalServers(), organisationToolServers(), enabledEnvironmentServerIds());
}

std::string_view SettingsModel::messageKey(SettingsError error)
{
    // There is no default label, so a compiler can warn when a new error has no key here; the
    // return after the switch covers a value outside the listed ones.
    switch (error) {
    case SettingsError::access: return "SETTINGS.INTEGRATIONS.NO_ACCESS";
    case SettingsError::invalidServer: return "MCP.STORE.ERROR";
    case SettingsError::secret: return "MCP.DIALOG.API_KEY_REQUIRED";
    case SettingsError::authorization: return "SETTINGS.INTEGRATIONS.RECONNECT_REQUIRED";
    }
    return "MCP.STORE.ERROR";
}

std::string SettingsModel::message(SettingsError error) const
{
    return translate(messageKey(error), {});
}

std::string SettingsModel::Server::id() const
{
    return Integrations::connectorID(data);
}

// Calls a backend function by name in the background and hands the reply to done on the main
// thread. A successful reply is flattened to a plain map first, so callers can look up keys
// directly. done is called without a check, so it must not be empty.
void SettingsModel::callSettingsFunction(std::string name, Fields payload, std::function<void(CallResult)> done)
{
    // The provider is asked here, before the work moves to the background. If it has no client,
    // the caller gets an ordinary error reply and needs no separate path for that case.
    auto functions = environment_.functions ? environment_.functions() : nullptr;
    inBackground([guard = QPointer<SettingsModel>(this), functions = std::move(functions), router = environment_.router,
                  name = std::move(name), payload = std::move(payload), done = std::move(done)]() mutable {
        // Through the function groups like every other call, with the client's own time-out.
        CallResult result = functions ? BackendCallable(functions, name, std::nullopt, router).call(AnyValue(std::move(payload)))
                                      : std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions,
                                                                                   CloudBackend::StatusCode::unavailable,
                                                                                   "Backend not configured"));
        // Some functions wrap their answer in "data"; any reply that is no map reads as an empty one.
        if (result) {
            // For example {"data": {"connectorId": "x"}} becomes {"connectorId": "x"}, while
            // {"status": "active"} stays as it is, and so does a reply whose "data" is not a map.
            const auto* outer = result->mapValue();
            const auto inner = outer ? outer->find("data") : AnyValue::Map::const_iterator{};
            // Tested first because inner is a blank iterator when there is no outer map and may
            // not be compared then.
            if (!outer)
                *result = AnyValue(AnyValue::Map{});
            else if (inner != outer->end() && inner->second.mapValue())
                *result = AnyValue(*inner->second.mapValue());
        }
        onMainThread(guard, [done = std::move(done), result = std::move(result)](SettingsModel&) mutable { done(std::move(result)); });
    });
}

// Adds or edits a remote server in a fixed order: check the input, register the connector, store
// its secret or sign in, and write the account entry last. A step that fails ends the chain, so
// the account does not list a server whose set-up stopped halfway. done gets no value on success,
// otherwise the message to show.
void SettingsModel::saveRemoteServer(std::optional<Fields> existing, std::string name, std::string description, std::string url,
                               std::string authType, std::string secret, std::string headerName, Outcome done)
{
    const auto fail = [&](SettingsError error) { done(message(error)); };
    if (!hasMcpAccess_) return fail(SettingsError::access);
    name = trimmedText(name);
    // What the person typed is used only in its validated form; an address the rule refuses ends
    // the save here.
    const auto address = LocalMode::validatedServerURL(url);
    if (name.empty() || !address) return fail(SettingsError::invalidServer);
    if (authType != "none" && authType != "oauth" && authType != "bearer" && authType != "api-key")
        return fail(SettingsError::invalidServer);
    secret = trimmedText(secret);
    const std::string* oldConnector = existing ? fieldText(*existing, "connectorId") : nullptr;
    const std::string* oldType = existing ? fieldText(*existing, "authType") : nullptr;
    // A blank secret means "keep the stored one" when the entry already has a connector and the
    // same sign-in type. Editing a bearer server without retyping its token passes, while changing
    // it from bearer to api-key asks for a new secret. An entry without a type counts as "none".
    const bool keepSecret = oldConnector && (oldType ? *oldType : std::string("none")) == authType && secret.empty();
    const bool needsSecret = authType == "bearer" || authType == "api-key";
    if (needsSecret && secret.empty() && !keepSecret) return fail(SettingsError::secret);
    headerName = trimmedText(headerName);
    // An api-key server always needs a header to send its key in, so a blank name gets this
    // default.
    if (headerName.empty()) headerName = "X-API-Key";

    Fields request{{"tenantId", tenantIdentifier()},
                   {"name", name},
                   {"baseUrl", address->toString(QUrl::FullyEncoded).toStdString()},
                   {"authType", authType},
                   {"allowedRoles", AnyValue::array({"owner"})}};
    const auto copied = [&](std::string_view key) -> std::optional<AnyValue> {
        if (!existing) return std::nullopt;
        const auto found = existing->find(key);
        return found == existing->end() ? std::nullopt : std::optional(found->second);
    };
    // An edit carries over the tool choice and scopes the entry already had, since this method has
    // no parameters for them. A new server starts with all tools ("*") and no scopes.
    request["allowedTools"] = copied("enabledTools").value_or(AnyValue::array({"*"}));
    request["requiredScopes"] = copied("requiredScopes").value_or(AnyValue(AnyValue::Array{}));
    if (authType == "api-key") request["apiKeyHeader"] = headerName;

    description = trimmedText(description);
    // Two identities are kept: replacing finds the list entry to overwrite, while
    // previousConnector comes from the connectorId field alone and tells below whether the
    // registration is still the same one.
    std::optional<std::string> replacing = existing ? std::optional(Integrations::connectorID(*existing)) : std::nullopt;
    std::optional<std::string> previousConnector = oldConnector ? std::optional(*oldConnector) : std::nullopt;
    callSettingsFunction(
        "registerPersonalMcpHttpConnector", std::move(request),
        [this, name, authType, secret, headerName, description = description.empty() ? name : description, replacing,
         previousConnector, needsSecret, done](CallResult reply) {
            const auto failWith = [&](SettingsError error) { done(message(error)); };
            if (!reply) return done(callMessage(reply.error(), message(SettingsError::invalidServer)));
            const AnyValue* connector = (*reply)["connectorId"];
            const AnyValue* status = (*reply)["status"];
            // A successful call is not enough: the reply must name a connector and report it as
            // "active", or nothing further is stored.
            if (!connector || !connector->stringValue() || connector->stringValue()->empty() || !status || !status->stringValue() ||
                *status->stringValue() != "active")
                return failWith(SettingsError::invalidServer);
            const std::string connectorID = *connector->stringValue();
            // A kept secret belongs to the old registration; a new one would run without it.
            if (needsSecret && secret.empty() && previousConnector != connectorID)
                return failWith(SettingsError::secret);
            // The last step, kept as a function because it is reached directly or after the secret
            // has been saved. It copies what it needs, since the reply handler has returned by the
            // time it may run.
            auto store = [this, connectorID, name, authType, description, replacing, done] {
                const Fields record{{"id", connectorID},
                                    {"connectorId", connectorID},
                                    {"name", name},
                                    {"description", description},
                                    {"transport", "http"},
                                    {"authType", authType},
                                    {"environments", AnyValue::map({{"school", true}, {"corporate", true}, {"public", true}})},
                                    {"enabled", true}};
                const auto upsert = [this, record, replacing, done] {
                    const auto error = upsertPersonalServer(record, replacing);
                    done(error ? std::optional(message(*error)) : std::nullopt);
                };
                // The other types have nothing left to arrange here, but an OAuth server enters
                // the account only after the person has signed in.
                if (authType != "oauth") return upsert();
                authorize(false, {{"connectorId", connectorID}}, [upsert, done](std::expected<Fields, Failure> signedIn) {
                    if (signedIn) return upsert();
                    // A cancelled sign-in stores nothing and says nothing: an empty message.
                    done(signedIn.error().cancelled ? std::string() : signedIn.error().message);
                });
            };
            // Reached with a blank secret only when the check above found the connector unchanged,
            // so the stored secret is left alone.
            if (!needsSecret || secret.empty()) return store();
            Fields secretRequest{{"connectorId", connectorID}, {"authType", authType}, {"secret", secret}};
            if (authType == "api-key") secretRequest["headerName"] = headerName;
            callSettingsFunction("saveMcpStaticSecret", std::move(secretRequest),
                                 [this, store, done](CallResult saved) {
                                     if (!saved)
                                         return done(callMessage(saved.error(), message(SettingsError::invalidServer)));
                                     store();
                                 });
        });
}

// Disconnects the server at the backend first and drops it from the account after that. If the
// disconnect fails, the entry stays, so the person can still see it and try again.
void SettingsModel::removePersonalServer(Fields server, Outcome done)
{
    const auto remove = [this, identity = Integrations::connectorID(server), done] {
        // Read when the removal runs, not when it was asked for, so servers added while the
        // disconnect was under way are kept.
        auto kept = personalServers();
        // Compares by identity and not by content, so an entry edited meanwhile still goes, as
        // does a duplicate with the same identity.
        std::erase_if(kept, [&](const Fields& entry) { return Integrations::connectorID(entry) == identity; });
        AnyValue::Array list(kept.begin(), kept.end());
        save({{"mcpServers", AnyValue(std::move(list))}}, "SETTINGS.INTEGRATIONS.SAVED");
        done(std::nullopt);
    };
    const auto* connector = fieldText(server, "connectorId");
    // An entry without a connector has nothing to disconnect and goes straight from the list.
    if (!connector) return remove();
    callSettingsFunction("disconnectMcpOAuth", {{"connectorId", *connector}}, [this, remove, done](CallResult reply) {
        if (!reply) return done(callMessage(reply.error(), message(SettingsError::invalidServer)));
        remove();
    });
}

// Puts one entry into the personal list and saves the list as a whole, because the account holds
// it as a single field. When the list rule refuses the entry, nothing is saved and the error goes
// back to the caller.
std::optional<SettingsModel::SettingsError> SettingsModel::upsertPersonalServer(const Fields& server, const std::optional<std::string>& replacing)
{
    auto list = Integrations::withServerEntry(personalServers(), server, replacing);
    if (!list) return SettingsError::invalidServer;
    save({{"mcpServers", AnyValue(AnyValue::Array(list->begin(), list->end()))}}, "SETTINGS.INTEGRATIONS.SAVED");
    return std::nullopt;
}

} // namespace Korvane
