// The local server's agent integration functions: connector tokens, tool server registrations and the relay.

#include "CloudBackend/Server/IntegrationFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "DesktopCore/Log.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;

// The relay carries out none of these. The list separates a known tool, answered as not available,
// from a misspelt one, answered as an invalid argument.
constexpr std::array<std::string_view, 7> namedTools = {"internet_search", "search_images", "get_weather", "wolfram_alpha",
                                                        "detect_ai",       "google_routes", "google_places"};
// The "kind" values for sources, used in the same way. "tool" is not among them because the relay
// handles that kind earlier.
constexpr std::array<std::string_view, 4> sourceKinds = {"slo", "app-help", "tasks", "documents"};

// Failed-precondition tells the client that the request was well formed but cannot be met here,
// unlike the invalid-argument answers. The argument opens the sentence, so it must read as its
// subject: "Afbeeldingen maken" gives "Afbeeldingen maken is niet beschikbaar…".
BackendError notAvailable(std::string_view what)
{
    return functionsError(StatusCode::failedPrecondition,
                          fmt::format("{} is niet beschikbaar op deze lokale backend: daarvoor is een externe dienst nodig.", what));
}

// Null for a missing member as well as for one that is not a string. The pointer refers into the
// given value and must not outlive it.
const std::string* text(const AnyValue& value, std::string_view key)
{
    const AnyValue* member = value[key];
    return member ? member->stringValue() : nullptr;
}



// Exact, case-sensitive names. A registration may use all four, but a static secret can be stored
// only for "bearer" and "api-key".
bool isAuthType(std::string_view type)
{
    return type == "none" || type == "oauth" || type == "bearer" || type == "api-key";
}

BackendError invalid(std::string_view message)
{
    return functionsError(StatusCode::invalidArgument, std::string(message));
}

// The caller's own registration; another owner's reads as missing.
std::expected<DocumentSnapshot, BackendError> ownRegistration(Firestore& db, std::string_view uid, std::string_view connectorID)
{
    // The identifier is used as a single document name. A slash would make it a longer path, so it
    // is refused before the first read.
    if (connectorID.empty() || connectorID.find('/') != std::string_view::npos) return std::unexpected(invalid("connectorId ontbreekt."));
    // Personal registrations are tried first, so when both collections hold the identifier and the
    // caller owns the personal one, that one is returned.
    auto snapshot = db.collection("mcpPersonalConnectors").document(std::string(connectorID)).get();
    if (!snapshot) return std::unexpected(snapshot.error());
    const AnyValue* owner = snapshot->exists() ? snapshot->get("ownerUid") : nullptr;
    if (owner && owner->stringValue() && *owner->stringValue() == uid) return *snapshot;
    // An organisation's server takes its secret from the administrator who registered it.
    auto tenantServer = db.collection("mcpConnectors").document(std::string(connectorID)).get();
    if (!tenantServer) return std::unexpected(tenantServer.error());
    const AnyValue* registrar = tenantServer->exists() ? tenantServer->get("registeredBy") : nullptr;
    if (registrar && registrar->stringValue() && *registrar->stringValue() == uid) return *tenantServer;
    // An identifier that does not exist and one that belongs to somebody else get the same answer,
    // so the caller cannot learn which identifiers are in use.
    return std::unexpected(functionsError(StatusCode::notFound, "Onbekende toolserver."));
}

// A connector asked for must be in this list and in the organisation's own, so another kind of
// connector that the organisation has enabled is not reported as a Microsoft one.
constexpr std::array<std::string_view, 4> microsoftConnectors = {"outlook_email", "outlook_calendar", "microsoft_teams",
                                                                "sharepoint"};

// What the caller's Microsoft connection may do: of the connectors asked for, the Microsoft ones the
// organisation offers ("mcpConnectors"."enabledConnectors" of its tenant record), once the caller has
// connected a Microsoft account; the write actions the organisation allows
// ("mcpConnectors"."microsoftWriteActions", Booleans).
std::expected<AnyValue, BackendError> microsoftCapabilities(LocalBackend& engine, const AnyValue& payload,
                                                            const CallContext& context)
{
    AnyValue::Array connectors;
    AnyValue::Map writeActions;
    // Moves both collections out, so it may run only once, as the return value. The early returns
    // call it while both are still empty: the caller then reads that nothing is possible, not an
    // error.
    const auto reply = [&] {
        return AnyValue::map({{"connectors", AnyValue(std::move(connectors))},
                              {"config", AnyValue::map({{"microsoftWriteActions", AnyValue(std::move(writeActions))}})}});
    };
    // The order matters for the answer: tenant, its settings, then the caller's token. Each of
    // these being absent gives the empty reply, while a failed read is passed on as an error.
    auto tenant = callerTenantKey(engine, AnyValue(context.claims));
    if (!tenant) return std::unexpected(tenant.error());
    if (!*tenant) return reply();
    auto record = engine.firestore()->document("tenants/" + **tenant).get();
    if (!record) return std::unexpected(record.error());
    const AnyValue* settings = record->exists() ? record->get("mcpConnectors") : nullptr;
    if (!settings) return reply();
    // The uid is dereferenced without a test, so the calling handler must have refused a caller
    // without one.
    auto tokens = engine.firestore()->collection("connectorOAuthTokens").document(*context.uid).get();
    if (!tokens) return std::unexpected(tokens.error());
    const AnyValue* stored = tokens->exists() ? tokens->get("accessTokens") : nullptr;
    const AnyValue* token = stored ? (*stored)["Microsoft"] : nullptr;
    // An empty token string counts as no connected account, the same as a missing one.
    if (!token || !token->stringValue() || token->stringValue()->empty()) return reply();
    std::vector<std::string> offered;
    if (const AnyValue* enabled = (*settings)["enabledConnectors"]; enabled && enabled->arrayValue())
        for (const auto& entry : *enabled->arrayValue())
            if (entry.stringValue()) offered.push_back(*entry.stringValue());
    if (const AnyValue* asked = payload["connectors"]; asked && asked->arrayValue())
        for (const auto& entry : *asked->arrayValue()) {
            const auto* id = entry.stringValue();
            // Three tests: a Microsoft connector, offered by the organisation, not yet in the
            // answer. With "sharepoint" offered, asking for "sharepoint", "sharepoint" and
            // "outlook_email" gives only one "sharepoint". The order of the question is kept.
            if (!id || std::ranges::find(microsoftConnectors, *id) == microsoftConnectors.end() ||
                std::ranges::find(offered, *id) == offered.end() ||
                std::ranges::any_of(connectors, [&](const AnyValue& kept) { return *kept.stringValue() == *id; }))
                continue;
            connectors.emplace_back(*id);
        }
    // Actions stored as false are passed on as false; entries that are no Booleans are dropped.
    // The connectors asked for have no influence on this part.
    if (const AnyValue* allowed = (*settings)["microsoftWriteActions"]; allowed && allowed->mapValue())
        for (const auto& [action, value] : *allowed->mapValue())
            if (value.boolValue()) writeActions.emplace(action, *value.boolValue());
    return reply();
}

} // namespace

// Personal tool servers: one registration per owner and address, so saving the same server again
// keeps its identifier (and the secret stored under it).
std::string personalConnectorID(std::string_view uid, std::string_view baseURL)
{
    // A 64-bit FNV-1a hash: per byte an exclusive or, then a multiplication that wraps around in
    // unsigned arithmetic. The result names stored documents, so any change to the constants, the
    // order or the separator would cut existing registrations and secrets off from their servers.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto mix = [&](std::string_view part) {
        // The cast keeps bytes from 0x80 up from being sign-extended where char is signed;
        // otherwise the same address could give another identifier on another platform.
        for (const char c : part) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    };
    mix(uid);
    // The line break marks where the uid ends, so uid "ab" with address "c" is hashed differently
    // from uid "a" with address "bc".
    mix(std::string_view("\n", 1));
    mix(baseURL);
    // Padded to 16 hexadecimal digits, so the name always has 25 characters and no slash, as
    // ownRegistration requires. The address is hashed as typed: a trailing slash makes another
    // registration.
    return fmt::format("personal-{:016x}", hash);
}

// The gate for integrationRelay, which treats each mode other than "retrieval" and "image" as
// "provider-files". A mode added here needs its own branch there.
bool isIntegrationRelayMode(std::string_view mode) { return mode == "retrieval" || mode == "image" || mode == "provider-files"; }

// Checks the request first and only then says that the service is not available, so a client still
// learns about its own mistakes. The one request that succeeds is the "delete" action.
std::expected<AnyValue, BackendError> integrationRelay(std::string_view mode, const AnyValue& body)
{
    if (mode == "retrieval") {
        const auto* kind = text(body, "kind");
        const AnyValue* input = body["input"];
        // The input must be a map, even an empty one; its contents are not looked at.
        if (!kind || !input || !input->mapValue())
            return std::unexpected(functionsError(StatusCode::invalidArgument, "kind en input zijn verplicht."));
        if (*kind == "tool") {
            const auto* name = text(body, "name");
            if (!name || std::ranges::find(namedTools, *name) == namedTools.end())
                return std::unexpected(functionsError(StatusCode::invalidArgument, "Onbekende tool."));
            return std::unexpected(notAvailable(fmt::format("De tool \"{}\"", *name)));
        }
        // Reached for kinds other than "tool". The name is checked before it is repeated in the
        // message, so only known names appear there.
        if (std::ranges::find(sourceKinds, *kind) == sourceKinds.end())
            return std::unexpected(functionsError(StatusCode::invalidArgument, "Onbekende bron."));
        return std::unexpected(notAvailable(fmt::format("De bron \"{}\"", *kind)));
    }
    if (mode == "image") {
        const AnyValue* input = body["input"];
        // For "images" only its presence is tested, not its type or whether it holds anything.
        if (!input || !input->mapValue() || !body["images"])
            return std::unexpected(functionsError(StatusCode::invalidArgument, "input en images zijn verplicht."));
        return std::unexpected(notAvailable("Afbeeldingen maken"));
    }
    const auto* action = text(body, "action");
    // Succeeds without doing anything: uploads are refused just below, so this relay has put no
    // file anywhere that would have to go.
    if (action && *action == "delete") return AnyValue::map({{"success", true}, {"data", AnyValue::Map{}}});
    if (action && *action == "upload") return std::unexpected(notAvailable("Bestanden naar de modelaanbieder sturen"));
    // A missing action, or one that is not a string, ends here as well.
    return std::unexpected(functionsError(StatusCode::invalidArgument, "Onbekende actie."));
}

void registerIntegrationFunctions(LocalBackend& backend)
{
    auto& registry = backend.functionRegistry();
    // The handlers capture this handle by value and share the one database. The handler that needs
    // the whole engine holds a plain pointer instead, so the backend must outlive it.
    auto db = backend.firestore();
    registry.registerFunction(
        "getConnectorOAuthRuntimeTokens",
        [db](const AnyValue& payload, const CallContext& context,
             const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            // Must come before the uid is dereferenced for the document name. The other handlers
            // here open with the same test for the same reason.
            if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "Niet aangemeld."));
            const AnyValue* providers = payload["providers"];
            if (!providers || !providers->arrayValue())
                return std::unexpected(functionsError(StatusCode::invalidArgument, "providers ontbreekt."));
            // The document is named after the caller's uid, not after anything in the payload, so
            // a request cannot point at another user's tokens.
            auto reference = db->collection("connectorOAuthTokens").document(*context.uid);
            auto snapshot = reference.get();
            if (!snapshot) return std::unexpected(snapshot.error());
            const AnyValue* stored = snapshot->exists() ? snapshot->get("accessTokens") : nullptr;
            AnyValue::Map tokens;
            // The answer holds only providers with a stored string token. Asking for two of which
            // one is connected gives a map with one entry, and a caller without a token document
            // gets an empty map.
            for (const auto& provider : *providers->arrayValue()) {
                if (!provider.stringValue() || !stored) continue;
                if (const AnyValue* token = (*stored)[*provider.stringValue()]; token && token->stringValue())
                    tokens.emplace(*provider.stringValue(), *token->stringValue());
            }
            return AnyValue::map({{"accessTokens", AnyValue(std::move(tokens))}});
        });
    registry.registerFunction(
        "executeMicrosoftDesktopTool",
        [engine = &backend](const AnyValue& payload, const CallContext& context,
                            const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "Niet aangemeld."));
            // Carrying a tool out needs Microsoft's own service, which nothing on this machine plays.
            if (const auto* tool = text(payload, "toolName")) return std::unexpected(notAvailable(fmt::format("De tool \"{}\"", *tool)));
            // A payload without a string "toolName" is taken as the question what the connection
            // may do. The uid has been checked above, as microsoftCapabilities needs.
            return microsoftCapabilities(*engine, payload, context);
        });
    registry.registerFunction(
        "registerPersonalMcpHttpConnector",
        [db](const AnyValue& payload, const CallContext& context,
             const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "Niet aangemeld."));
            const auto* name = text(payload, "name");
            const auto* baseURL = text(payload, "baseUrl");
            const auto* authType = text(payload, "authType");
            if (!name || name->empty()) return std::unexpected(invalid("name ontbreekt."));
            if (!baseURL || !(baseURL->starts_with("https://") || baseURL->starts_with("http://")))
                return std::unexpected(invalid("baseUrl moet een http(s)-adres zijn."));
            if (!authType || !isAuthType(*authType)) return std::unexpected(invalid("Onbekend authType."));
            const auto connectorID = personalConnectorID(*context.uid, *baseURL);
            // The owner comes from the call's context. ownRegistration later compares this field
            // with the caller, so it must not be taken from the payload.
            AnyValue::Map registration{{"ownerUid", *context.uid}, {"name", *name}, {"baseUrl", *baseURL}, {"authType", *authType}};
            // Optional fields are copied with whatever type they arrive in, and absent ones are
            // not written.
            for (const char* key : {"tenantId", "allowedTools", "requiredScopes", "allowedRoles", "apiKeyHeader"})
                if (const AnyValue* value = payload[key]) registration[key] = *value;
            // Replaces the whole record instead of merging. Saving the same address again without
            // "allowedTools" therefore removes an earlier list, while the secret, kept in another
            // collection under the same identifier, stays.
            if (auto written = db->collection("mcpPersonalConnectors").document(connectorID).set(registration); !written)
                return std::unexpected(written.error());
            return AnyValue::map({{"connectorId", connectorID}, {"status", "active"}});
        });
    registry.registerFunction(
        "saveMcpStaticSecret",
        [db](const AnyValue& payload, const CallContext& context,
             const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "Niet aangemeld."));
            const auto* connectorID = text(payload, "connectorId");
            const auto* authType = text(payload, "authType");
            const auto* secret = text(payload, "secret");
            // The other two kinds, "none" and "oauth", have no fixed secret to keep.
            if (!authType || (*authType != "bearer" && *authType != "api-key")) return std::unexpected(invalid("Onbekend authType."));
            if (!secret || secret->empty()) return std::unexpected(invalid("secret ontbreekt."));
            // A missing identifier is passed on as an empty string, which ownRegistration refuses.
            // Beyond this line the pointer is therefore not null and the caller is the owner or
            // registrar, and the write below relies on both.
            if (auto own = ownRegistration(*db, *context.uid, connectorID ? *connectorID : ""); !own) return std::unexpected(own.error());
            const auto* header = text(payload, "headerName");
            AnyValue::Map stored{{"ownerUid", *context.uid}, {"authType", *authType}, {"secret", *secret}};
            // Only an API key travels in a header of its own choice: an absent or empty
            // "headerName" becomes "X-API-Key". For "bearer" the field is not stored, even when it
            // was sent.
            if (*authType == "api-key") stored["headerName"] = header && !header->empty() ? *header : std::string("X-API-Key");
            // One secret per connector: storing again replaces the earlier one together with its
            // type and header.
            if (auto written = db->collection("mcpConnectorSecrets").document(*connectorID).set(stored); !written)
                return std::unexpected(written.error());
            // Its arrival, never its value.
            DesktopCore::Logger("KorvaneBackend", "Integrations").notice("static secret stored for connector {}", *connectorID);
            return AnyValue::map({{"success", true}});
        });
    registry.registerFunction(
        "disconnectMcpOAuth",
        [db](const AnyValue& payload, const CallContext& context,
             const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "Niet aangemeld."));
            const auto* connectorID = text(payload, "connectorId");
            // Checked here as well as in ownRegistration, because the grant is cleaned up even
            // when the caller does not own the registration, and that step uses the identifier
            // too.
            if (!connectorID || connectorID->empty() || connectorID->find('/') != std::string::npos)
                return std::unexpected(invalid("connectorId ontbreekt."));
            // Only the caller's own secrets go; another owner's connector is left alone.
            if (ownRegistration(*db, *context.uid, *connectorID))
                if (auto removed = db->collection("mcpConnectorSecrets").document(*connectorID).remove(); !removed)
                    return std::unexpected(removed.error());
            // The caller's browser sign-in grant for the server goes too.
            auto grants = db->collection("mcpOAuthGrants").document(*context.uid);
            // The existence test keeps the merge from creating an empty grant document. Merging
            // with a delete marker removes one entry: from tokens for "a" and "b", disconnecting
            // "a" leaves "b" in place.
            if (auto snapshot = grants.get(); snapshot && snapshot->exists())
                if (auto written = grants.set({{"tokens", AnyValue::map({{*connectorID, FieldValue::deleteField()}})}}, true); !written)
                    return std::unexpected(written.error());
            return AnyValue::map({{"success", true}});
        });
    registry.registerFunction(
        "getMcpOAuthRuntimeTokens",
        [db](const AnyValue& payload, const CallContext& context,
             const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "Niet aangemeld."));
            const AnyValue* ids = payload["connectorIds"];
            if (!ids || !ids->arrayValue()) return std::unexpected(invalid("connectorIds ontbreekt."));
            AnyValue::Array servers;
            AnyValue::Map tokens;
            // Read once for all connectors, since one document holds all of the caller's grants. A
            // failed read is treated as having no grants, so servers with a stored secret are
            // still answered.
            const auto grant = db->collection("mcpOAuthGrants").document(*context.uid).get();
            for (const auto& id : *ids->arrayValue()) {
                if (!id.stringValue()) continue;
                // Ownership is tested per identifier, and one that is unknown or belongs to
                // another is left out without failing the rest. The stored secret is read only
                // after this test.
                const auto own = ownRegistration(*db, *context.uid, *id.stringValue());
                if (!own) continue;
                AnyValue::Map server{{"id", *id.stringValue()}, {"connectorId", *id.stringValue()}, {"transport", "http"}};
                // Stored field names on the left, those the client expects on the right: "baseUrl"
                // goes out as "url" and "allowedTools" as "enabledTools". Fields the registration
                // lacks are left out.
                for (const auto& [from, to] : {std::pair{"name", "name"}, {"baseUrl", "url"}, {"authType", "authType"},
                                               {"apiKeyHeader", "apiKeyHeader"}, {"allowedTools", "enabledTools"}})
                    if (const AnyValue* value = own->get(from)) server[to] = *value;
                // Added before a token is looked for, so a server without one, such as one with
                // authType "none", is still listed. Clients must expect servers without an entry
                // in "tokens".
                servers.emplace_back(std::move(server));
                const auto secret = db->collection("mcpConnectorSecrets").document(*id.stringValue()).get();
                // A stored secret goes before a browser grant; the grant is consulted only when
                // there is no string secret. Both go out as "accessToken", so the receiver has to
                // look at the server's "authType" to know how to send it.
                if (const AnyValue* value = secret && secret->exists() ? secret->get("secret") : nullptr; value && value->stringValue()) {
                    tokens[*id.stringValue()] = AnyValue::map({{"accessToken", *value->stringValue()}});
                } else if (const AnyValue* granted = grant && grant->exists() ? grant->get("tokens") : nullptr) {
                    // A server signed in through the browser carries the grant's token.
                    if (const AnyValue* token = (*granted)[*id.stringValue()]; token && token->stringValue())
                        tokens[*id.stringValue()] = AnyValue::map({{"accessToken", *token->stringValue()}});
                }
            }
            return AnyValue::map({{"servers", AnyValue(std::move(servers))}, {"tokens", AnyValue(std::move(tokens))}});
        });
}

} // namespace CloudBackend
