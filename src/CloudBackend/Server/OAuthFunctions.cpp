// The local server's browser sign-ins of connectors and tool servers: attempts, callbacks and tokens.

#include "CloudBackend/Server/OAuthFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/Server/IntegrationFunctions.h"
#include "DesktopCore/HttpClient.h"
#include "DesktopCore/JSONValue.h"
#include "DesktopCore/PercentEncoding.h"
#include "DesktopCore/SystemRandom.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

// Runs browser sign-ins as a small state machine kept in memory. A start function records an
// attempt under a random id and hands out the authorization address; the callback finds the
// attempt by that id, trades the code for a token, stores it in the database and sends the browser
// back to the application, which then polls or finishes with the receipt. The handlers share one
// state object whose mutex guards the attempts and settings, and it is released during the token
// exchange and database work. Stored tokens outlive the attempts, and the last three functions
// read or remove them without touching that state.
constexpr auto attemptLifetime = std::chrono::minutes(15);
// The only return addresses the browser is sent on to: the three editions' own schemes.
constexpr std::array<std::string_view, 3> applicationIDs = {"school-desktop", "corporate-desktop", "public-desktop"};

// Decides which payload fields a start reads and which collection receives the token. It is also
// part of the attempt lookup, so the connector status function does not find a tool-server
// attempt.
enum class Kind { connector, toolServer };

// One sign-in from start to expiry. While it is pending, completed and failed are both false and
// the receipt is empty; the callback fills in the receipt first and sets the two flags after the
// exchange.
struct Attempt {
    Kind kind = Kind::connector;
    std::string uid;
    // The provider of a connector attempt, the connector id of a tool-server attempt.
    std::string subject;
    std::vector<std::string> scopes;
    std::string applicationID;
    // A steady clock keeps the age right when the system time is changed.
    std::chrono::steady_clock::time_point created;
    bool completed = false;
    bool failed = false;
    std::string receipt;
};

// Gives 36 lowercase hex digits from 18 random bytes, or an empty string when the system gives no
// randomness. Hex digits can go into an address without percent-encoding, which the authorization
// and return addresses rely on.
std::string randomToken()
{
    std::array<unsigned char, 18> bytes{};
    if (!DesktopCore::fillRandom({bytes.data(), bytes.size()})) return {};
    std::string text;
    for (const unsigned char byte : bytes) text += fmt::format("{:02x}", byte);
    return text;
}

// A missing member and one that is not a string both give null, so callers need one check. The
// pointer looks into the given value and is valid only as long as that value is.
const std::string* text(const AnyValue& value, std::string_view key)
{
    const AnyValue* member = value[key];
    return member ? member->stringValue() : nullptr;
}

BackendError invalid(std::string_view message) { return functionsError(StatusCode::invalidArgument, std::string(message)); }

std::expected<std::string, BackendError> signedIn(const CallContext& context)
{
    if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "Niet aangemeld."));
    return *context.uid;
}

// These keys become document ids or map keys in the database, and a slash would split a document
// path: "a/b" is refused, "a-b" passes. The limit of 200 counts bytes, not characters.
bool usableKey(std::string_view key) { return !key.empty() && key.size() <= 200 && key.find('/') == std::string_view::npos; }

} // namespace

// Held by shared pointer, so the registered handlers keep it alive after the flows object is gone.
// The mutex guards the server settings, the callback address and the attempts. It is not
// recursive: dropExpired and ownAttempt expect the caller to hold it, while exchange takes it
// itself and must be called without it.
struct OAuthFlows::State {
    std::optional<OAuthServerSettings> server;
    DesktopCore::HttpClient http;
    std::mutex mutex;
    std::string callbackAddress;
    std::map<std::string, Attempt, std::less<>> attempts;

    // There is no timer; old attempts go when a start, status, finish or callback comes by. One
    // aged exactly fifteen minutes is still kept, as only a greater age is dropped. Erasing
    // invalidates pointers to the erased attempts.
    void dropExpired()
    {
        const auto now = std::chrono::steady_clock::now();
        std::erase_if(attempts, [&](const auto& entry) { return now - entry.second.created > attemptLifetime; });
    }

    // The caller's own attempt; another account's reads as unknown.
    std::expected<Attempt*, BackendError> ownAttempt(const AnyValue& payload, const std::string& uid, Kind kind)
    {
        const auto* id = text(payload, "attemptId");
        if (!id || id->empty()) return std::unexpected(invalid("attemptId ontbreekt."));
        // Expired attempts go first, so a late request gets the same "unknown" answer as a made-up
        // id.
        dropExpired();
        const auto found = attempts.find(*id);
        if (found == attempts.end() || found->second.uid != uid || found->second.kind != kind)
            return std::unexpected(functionsError(StatusCode::notFound, "Onbekende aanmeldpoging."));
        // Points into the map, so it may be used only while the caller still holds the mutex.
        return &found->second;
    }

    // Trades the code for tokens at the authorization server; the access token, or why not.
    std::expected<std::string, std::string> exchange(const std::string& code)
    {
        // The settings are copied under the lock and used after it is released. Otherwise a slow
        // token endpoint, allowed 30 seconds here, would block all other sign-ins for that time.
        std::optional<OAuthServerSettings> settings;
        std::string callback;
        {
            const std::lock_guard lock(mutex);
            settings = server;
            callback = callbackAddress;
        }
        if (!settings) return std::unexpected(std::string("no authorization server"));
        DesktopCore::HttpRequest request;
        request.method = "POST";
        request.url = settings->tokenEndpoint;
        request.timeout = std::chrono::seconds(30);
        request.certificateAuthorities = settings->certificateAuthorities;
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
        // OAuth requires the redirect address here to equal the one in the authorization request,
        // so both are built from the same callback address. The values are percent-encoded because
        // a "&" or "=" in a code or secret would break up the form.
        request.body = fmt::format("grant_type=authorization_code&code={}&redirect_uri={}&client_id={}&client_secret={}",
                                   DesktopCore::percentEncode(code), DesktopCore::percentEncode(callback),
                                   DesktopCore::percentEncode(settings->clientID), DesktopCore::percentEncode(settings->clientSecret));
        const auto reply = http.send(request);
        if (!reply) return std::unexpected(fmt::format("token endpoint: {}", DesktopCore::httpFailureName(reply.error().failure)));
        if (!reply->isSuccess()) return std::unexpected(fmt::format("token endpoint answered {}", reply->status));
        const auto body = DesktopCore::JSONValue::parse(reply->body);
        const auto* object = body ? body->objectValue() : nullptr;
        const auto* token = object ? object->find("access_token") : nullptr;
        // An empty token counts as a failure, so it is not stored as a connection.
        if (!token || !token->stringValue() || token->stringValue()->empty())
            return std::unexpected(std::string("token endpoint gave no access token"));
        return *token->stringValue();
    }
};

OAuthFlows::OAuthFlows(std::optional<OAuthServerSettings> server) : state_(std::make_shared<State>())
{
    state_->server = std::move(server);
}

OAuthFlows::~OAuthFlows() = default;

void OAuthFlows::setCallbackAddress(std::string address)
{
    const std::lock_guard lock(state_->mutex);
    state_->callbackAddress = std::move(address);
}

// The settings are read again at each exchange, so an attempt already under way has its code
// traded at the new server.
void OAuthFlows::setServer(OAuthServerSettings server)
{
    const std::lock_guard lock(state_->mutex);
    state_->server = std::move(server);
}

// For project "demo" the path after the base is "/demo/", the default region, then
// "/oauthCallback". The base should have no trailing slash, since one is added here.
std::string oauthCallbackAddress(std::string_view functionsBase, std::string_view project)
{
    return fmt::format("{}/{}/{}/oauthCallback", functionsBase, project, defaultFunctionsRegion);
}

namespace {

// A catalogue preset's server, registered as the caller's own tool server signed in through the browser.
std::expected<std::string, BackendError> registerPreset(Firestore& db, const std::string& uid, const std::string& presetID)
{
    if (!usableKey(presetID)) return std::unexpected(invalid("presetId ontbreekt."));
    auto preset = db.collection("mcpPresets").document(presetID).get();
    if (!preset) return std::unexpected(preset.error());
    // A preset that does not exist leaves both pointers null, so it falls into the same "unknown
    // preset" answer as one without a usable name or https address.
    const AnyValue* address = preset->exists() ? preset->get("baseUrl") : nullptr;
    const AnyValue* name = preset->exists() ? preset->get("name") : nullptr;
    if (!address || !address->stringValue() || !address->stringValue()->starts_with("https://") || !name || !name->stringValue())
        return std::unexpected(functionsError(StatusCode::notFound, "Onbekende preset."));
    // The id is derived from the caller and the address alone, so registering the same server
    // again writes to the same document and adds no second one.
    const auto connectorID = personalConnectorID(uid, *address->stringValue());
    AnyValue::Map registration{{"ownerUid", uid},
                               {"name", *name->stringValue()},
                               {"baseUrl", *address->stringValue()},
                               {"authType", "oauth"},
                               {"presetId", presetID},
                               {"allowedTools", AnyValue::array({"*"})},
                               {"allowedRoles", AnyValue::array({"owner"})}};
    if (const AnyValue* description = preset->get("description"); description && description->stringValue())
        registration["description"] = *description->stringValue();
    if (auto written = db.collection("mcpPersonalConnectors").document(connectorID).set(registration); !written)
        return std::unexpected(written.error());
    return connectorID;
}

} // namespace

void registerOAuthFunctions(LocalBackend& backend, std::shared_ptr<OAuthFlows> flows)
{
    auto& registry = backend.functionRegistry();
    // The handlers capture copies of these pointers, so they do not depend on the locals of this
    // function.
    auto db = backend.firestore();
    auto state = flows->state_;

    // Takes the kind and returns the handler for it, so both start functions share one body. The
    // attempt is filled in locally and enters the map only at the end; an early error return
    // leaves no attempt behind.
    const auto start = [state, db](Kind kind) {
        return [state, db, kind](const AnyValue& payload, const CallContext& context,
                                 const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            const auto uid = signedIn(context);
            if (!uid) return std::unexpected(uid.error());
            const AnyValue* completion = payload["completion"];
            const auto* applicationID = completion ? text(*completion, "appId") : nullptr;
            // The id later becomes the scheme of the address the browser is sent to, so anything
            // outside the fixed list is refused before an attempt exists.
            if (!applicationID || std::ranges::find(applicationIDs, *applicationID) == applicationIDs.end())
                return std::unexpected(invalid("completion.appId is geen bekende toepassing."));
            Attempt attempt;
            attempt.kind = kind;
            attempt.uid = *uid;
            attempt.applicationID = *applicationID;
            attempt.created = std::chrono::steady_clock::now();
            AnyValue::Map reply;
            if (kind == Kind::connector) {
                const auto* provider = text(payload, "provider");
                if (!provider || !usableKey(*provider)) return std::unexpected(invalid("provider ontbreekt."));
                attempt.subject = *provider;
                // Scopes are optional: a missing or non-array value gives none, and entries that
                // are not strings are skipped.
                if (const AnyValue* scopes = payload["scopes"]; scopes && scopes->arrayValue())
                    for (const auto& scope : *scopes->arrayValue())
                        if (scope.stringValue()) attempt.scopes.push_back(*scope.stringValue());
            } else {
                const auto* connector = text(payload, "connectorId");
                // Declared outside the if below because connector may point to it until the end of
                // this branch.
                std::string registered;
                // An explicit connectorId wins; the preset is looked at only without one. After
                // registration both routes go on as the same connector id.
                if (const auto* preset = text(payload, "presetId"); preset && !connector) {
                    auto made = registerPreset(*db, *uid, *preset);
                    if (!made) return std::unexpected(made.error());
                    registered = std::move(*made);
                    connector = &registered;
                }
                if (!connector || !usableKey(*connector)) return std::unexpected(invalid("connectorId ontbreekt."));
                attempt.subject = *connector;
                auto registration = db->collection("mcpPersonalConnectors").document(*connector).get();
                if (!registration) return std::unexpected(registration.error());
                // The server description goes into the reply only when the registration exists and
                // belongs to the caller. In other cases the attempt goes on and the reply has no
                // "server".
                if (const AnyValue* owner = registration->exists() ? registration->get("ownerUid") : nullptr;
                    owner && owner->stringValue() && *owner->stringValue() == *uid) {
                    AnyValue::Map server{{"id", *connector}, {"connectorId", *connector}, {"transport", "http"}, {"authType", "oauth"}};
                    // The stored "baseUrl" is called "url" in the reply; fields the registration
                    // lacks are left out.
                    for (const auto& [from, to] : {std::pair{"name", "name"}, {"description", "description"}, {"baseUrl", "url"}})
                        if (const AnyValue* value = registration->get(from)) server[to] = *value;
                    reply["server"] = AnyValue(std::move(server));
                }
            }
            // Taken only after the database calls, so those do not hold up other sign-ins. It is
            // kept until the return, so the settings checked next are the ones written into the
            // address.
            const std::lock_guard lock(state->mutex);
            if (!state->server || state->callbackAddress.empty())
                return std::unexpected(functionsError(StatusCode::failedPrecondition,
                                                      "Aanmelden in de browser kan hier niet: deze backend heeft geen OAuth-server ingesteld."));
            const auto id = randomToken();
            if (id.empty()) return std::unexpected(functionsError(StatusCode::internal, "Geen willekeurige bytes."));
            std::string scope;
            // Scopes are joined by single spaces, the OAuth list form: "a" and "b" become "a b",
            // which is percent-encoded below. A tool-server attempt has no scopes and sends an
            // empty value.
            for (const auto& item : attempt.scopes) scope += (scope.empty() ? "" : " ") + item;
            reply["attemptId"] = id;
            // An endpoint that already has a query is extended with "&", another with "?". The
            // attempt id travels as the OAuth state, which the authorization server returns
            // unchanged, and that is how the callback finds the attempt.
            reply["authorizationUrl"] = fmt::format(
                "{}{}response_type=code&client_id={}&redirect_uri={}&scope={}&state={}", state->server->authorizeEndpoint,
                state->server->authorizeEndpoint.find('?') == std::string::npos ? "?" : "&", DesktopCore::percentEncode(state->server->clientID),
                DesktopCore::percentEncode(state->callbackAddress), DesktopCore::percentEncode(scope), id);
            // Clearing here keeps abandoned sign-ins from piling up, as they get no callback that
            // would clear them.
            state->dropExpired();
            state->attempts.insert_or_assign(id, std::move(attempt));
            return AnyValue(std::move(reply));
        };
    };
    // Meant for polling: both flags false means the browser has not come back or the exchange is
    // still running. The lock covers the whole handler because the attempt pointer leads into the
    // shared map.
    const auto status = [state](Kind kind) {
        return [state, kind](const AnyValue& payload, const CallContext& context,
                             const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            const auto uid = signedIn(context);
            if (!uid) return std::unexpected(uid.error());
            const std::lock_guard lock(state->mutex);
            const auto attempt = state->ownAttempt(payload, *uid, kind);
            if (!attempt) return std::unexpected(attempt.error());
            return AnyValue::map({{"completed", (*attempt)->completed}, {"failed", (*attempt)->failed}});
        };
    };
    const auto finish = [state](Kind kind) {
        return [state, kind](const AnyValue& payload, const CallContext& context,
                             const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            const auto uid = signedIn(context);
            if (!uid) return std::unexpected(uid.error());
            const auto* receipt = text(payload, "receipt");
            const std::lock_guard lock(state->mutex);
            const auto attempt = state->ownAttempt(payload, *uid, kind);
            if (!attempt) return std::unexpected(attempt.error());
            // The receipt reaches the application through the return address, so a match ties this
            // call to that browser round trip. An empty stored receipt matches nothing, and a
            // right receipt still gives false when storing the token failed. The attempt is not
            // removed, so repeating the call gives the same answer until it expires.
            const bool completed = receipt && !(*attempt)->receipt.empty() && *receipt == (*attempt)->receipt && (*attempt)->completed;
            return AnyValue::map({{"completed", completed}});
        };
    };
    registry.registerFunction("startConnectorOAuth", start(Kind::connector));
    registry.registerFunction("startMcpOAuth", start(Kind::toolServer));
    registry.registerFunction("getConnectorOAuthStatus", status(Kind::connector));
    registry.registerFunction("getMcpOAuthStatus", status(Kind::toolServer));
    registry.registerFunction("finishConnectorOAuth", finish(Kind::connector));
    registry.registerFunction("finishMcpOAuth", finish(Kind::toolServer));

    registry.registerFunction(
        "oauthCallback",
        [state, db](const AnyValue& payload, const CallContext&, const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            const auto* id = text(payload, "state");
            // A copy is worked on after the lock is released, since another request could
            // meanwhile drop the entry from the map.
            Attempt attempt;
            {
                const std::lock_guard lock(state->mutex);
                state->dropExpired();
                const auto found = id ? state->attempts.find(*id) : state->attempts.end();
                // Each attempt comes back once: a replayed address finds nothing.
                if (found == state->attempts.end() || !found->second.receipt.empty())
                    return std::unexpected(functionsError(StatusCode::notFound, "Onbekende of verlopen aanmeldpoging."));
                // Setting the receipt before the exchange marks the attempt as used, so a second
                // callback arriving during the exchange is turned away.
                found->second.receipt = randomToken();
                attempt = found->second;
            }
            const auto* code = text(payload, "code");
            // Starts as a failure and is replaced only when there is a code and no "error"
            // parameter. A sign-in the user declined thus takes the same path as a failed
            // exchange, without a request to the token endpoint.
            std::expected<std::string, std::string> token = std::unexpected(std::string("no code"));
            if (code && !code->empty() && !payload["error"]) token = state->exchange(*code);
            bool stored = false;
            if (token) {
                if (attempt.kind == Kind::connector) {
                    // The maps are nested under the provider and written as a merge, so only this
                    // provider's entry changes: with "a" stored, signing in to "b" keeps both. A
                    // plain set would drop the others.
                    const AnyValue::Map fields{{"accessTokens", AnyValue::map({{attempt.subject, *token}})},
                                               {"scopes", AnyValue::map({{attempt.subject, AnyValue::Array(attempt.scopes.begin(), attempt.scopes.end())}})}};
                    stored = db->collection("connectorOAuthTokens").document(attempt.uid).set(fields, true).has_value();
                } else {
                    const AnyValue::Map fields{{"tokens", AnyValue::map({{attempt.subject, *token}})}};
                    stored = db->collection("mcpOAuthGrants").document(attempt.uid).set(fields, true).has_value();
                }
            }
            {
                const std::lock_guard lock(state->mutex);
                // Looked up again because the attempt may have expired and been dropped during the
                // exchange; the token then stays stored and only the flags are skipped. The id
                // cannot be null here, as the first lookup would have returned.
                if (const auto found = state->attempts.find(*id); found != state->attempts.end()) {
                    // From here exactly one of the two flags is true. A token that was received
                    // but could not be written counts as failed.
                    found->second.completed = stored;
                    found->second.failed = !stored;
                }
            }
            // The browser is sent back after a failure too; the address does not tell which it
            // was, so the application has to ask the status or finish function.
            return AnyValue::map({{"httpRedirect", fmt::format("{}://oauth-return?attempt={}&receipt={}", attempt.applicationID,
                                                               *id, attempt.receipt)}});
        },
        true);

    registry.registerFunction(
        "getConnectorOAuthTokens",
        [db](const AnyValue& payload, const CallContext& context, const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            const auto uid = signedIn(context);
            if (!uid) return std::unexpected(uid.error());
            const AnyValue* providers = payload["providers"];
            if (!providers || !providers->arrayValue()) return std::unexpected(invalid("providers ontbreekt."));
            const auto snapshot = db->collection("connectorOAuthTokens").document(*uid).get();
            if (!snapshot) return std::unexpected(snapshot.error());
            // An account without a token document leaves this null, and the reply is then an empty
            // list, not an error.
            const AnyValue* tokens = snapshot->exists() ? snapshot->get("accessTokens") : nullptr;
            AnyValue::Array connected;
            // Only the names of connected providers go back, never the tokens. The reply keeps the
            // order of the request and repeats a name asked twice; entries that are not strings
            // are skipped.
            for (const auto& provider : *providers->arrayValue())
                if (provider.stringValue() && tokens)
                    if (const AnyValue* token = (*tokens)[*provider.stringValue()]; token && token->stringValue())
                        connected.emplace_back(*provider.stringValue());
            return AnyValue::map({{"connectedProviders", AnyValue(std::move(connected))}});
        });
    registry.registerFunction(
        "disconnectConnectorOAuth",
        [db](const AnyValue& payload, const CallContext& context, const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            const auto uid = signedIn(context);
            if (!uid) return std::unexpected(uid.error());
            const auto* provider = text(payload, "provider");
            if (!provider || !usableKey(*provider)) return std::unexpected(invalid("provider ontbreekt."));
            auto reference = db->collection("connectorOAuthTokens").document(*uid);
            const auto snapshot = reference.get();
            if (!snapshot) return std::unexpected(snapshot.error());
            // Without a document there is nothing to remove, and the call still succeeds, so
            // disconnecting twice does no harm.
            if (snapshot->exists()) {
                // The delete markers sit inside a merge, so this provider's token and scopes go
                // while other providers keep theirs. Both maps are cleared in one write, which
                // leaves no scopes behind without a token.
                const AnyValue::Map fields{{"accessTokens", AnyValue::map({{*provider, FieldValue::deleteField()}})},
                                           {"scopes", AnyValue::map({{*provider, FieldValue::deleteField()}})}};
                if (auto written = reference.set(fields, true); !written) return std::unexpected(written.error());
            }
            return AnyValue::map({{"success", true}});
        });
    registry.registerFunction(
        "getMcpOAuthConnections",
        [db](const AnyValue& payload, const CallContext& context, const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            const auto uid = signedIn(context);
            if (!uid) return std::unexpected(uid.error());
            const AnyValue* ids = payload["connectorIds"];
            if (!ids || !ids->arrayValue()) return std::unexpected(invalid("connectorIds ontbreekt."));
            const auto snapshot = db->collection("mcpOAuthGrants").document(*uid).get();
            if (!snapshot) return std::unexpected(snapshot.error());
            const AnyValue* tokens = snapshot->exists() ? snapshot->get("tokens") : nullptr;
            AnyValue::Array connected;
            // An id counts as connected when the caller's grants hold a string token under it;
            // whether the token has expired or been withdrawn is not checked. The connector's
            // registration is not consulted either.
            for (const auto& id : *ids->arrayValue())
                if (id.stringValue() && tokens)
                    if (const AnyValue* token = (*tokens)[*id.stringValue()]; token && token->stringValue())
                        connected.emplace_back(*id.stringValue());
            return AnyValue::map({{"connectedConnectorIds", AnyValue(std::move(connected))}});
        });
}

} // namespace CloudBackend
