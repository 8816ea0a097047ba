// How the local server answers a chat run's generation policy and closed-mode restrictions.

#include "CloudBackend/Server/RunPolicyFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/Server/WorkflowRunFunctions.h"

#include <algorithm>
#include <string>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;

// Registers the functions that tell a client what a tenant allows: its generation policy, its
// closed-mode restrictions and its offline policy. The three handlers here work alike: they
// require a signed-in caller, check the "locale" id, read one map field of "tenants/<locale>" and
// fill in what the tenant left unset. A failed read is returned as an error and is not mistaken
// for an unset policy. The defaults differ: generation and closed mode are open when nothing is
// stored, offline use is not.
bool isDocumentID(std::string_view id)
{
    return !id.empty() && id.size() <= 128 && std::ranges::all_of(id, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// Returns the id only if it is a text of 1 to 128 letters, digits, "_" or "-". As "/" is excluded,
// joining it to "tenants/" cannot reach another level of the path.
std::expected<std::string, BackendError> documentID(const AnyValue& payload, std::string_view key)
{
    const AnyValue* value = payload[key];
    if (!value || !value->stringValue() || !isDocumentID(*value->stringValue()))
        return std::unexpected(functionsError(StatusCode::invalidArgument, std::string(key) + " ontbreekt of is ongeldig."));
    return *value->stringValue();
}

// Looks only at whether there is a user id. The handlers call it first, so a caller who is not
// signed in gets that error before the payload is examined.
std::expected<void, BackendError> signedIn(const CallContext& context)
{
    if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "Niet aangemeld."));
    return {};
}

// A map field of a document; an absent document or field gives none.
std::expected<std::optional<AnyValue::Map>, BackendError> mapField(Firestore& db, const std::string& path,
                                                                   std::string_view field)
{
    auto reference = db.document(path);
    // A reference can carry an error from a malformed path; it is reported before any read is
    // tried.
    if (reference.error()) return std::unexpected(*reference.error());
    auto snapshot = reference.get();
    if (!snapshot) return std::unexpected(snapshot.error());
    const AnyValue* value = snapshot->exists() ? snapshot->get(field) : nullptr;
    // A field of another type counts as absent, so the caller's defaults apply. Errors stay
    // separate: they come back as unexpected, absence as an empty optional.
    if (!value || !value->mapValue()) return std::optional<AnyValue::Map>{};
    // The map is copied because the snapshot it sits in ends with this function.
    return std::optional<AnyValue::Map>(*value->mapValue());
}

} // namespace

void registerRunPolicyFunctions(LocalBackend& backend)
{
    auto& registry = backend.functionRegistry();
    // The handlers capture "db" by value, since they run long after this function has returned.
    auto db = backend.firestore();
    registry.registerFunction(
        "prepareLocalGenerationPolicy",
        [db](const AnyValue& payload, const CallContext& context,
             const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            if (auto ok = signedIn(context); !ok) return std::unexpected(ok.error());
            auto tenant = documentID(payload, "locale");
            if (!tenant) return std::unexpected(tenant.error());
            auto policy = mapField(*db, "tenants/" + *tenant, "localGenerationPolicy");
            if (!policy) return std::unexpected(policy.error());
            // No stored policy gives an empty map, which passes the next check and so allows
            // generation.
            AnyValue::Map data = policy->value_or(AnyValue::Map{});
            // Only an explicit false refuses; a missing "allowed" or one that is not a Boolean
            // lets the run go on.
            if (const auto allowed = data.find("allowed"); allowed != data.end() && allowed->second.boolValue() == false) {
                const auto message = data.find("message");
                // A refusal by policy is a normal reply with success false, not an error, so the
                // client can show the tenant's message or the general one.
                return AnyValue::map({{"success", false},
                                      {"message", message != data.end() && message->second.stringValue()
                                                      ? *message->second.stringValue()
                                                      : std::string("Geen toegang tot deze functie.")}});
            }
            // These two fields steer the decision above and are not part of the policy data sent
            // back.
            data.erase("allowed");
            data.erase("message");
            // The run's tool switches are the user's, where the organisation set none of its own.
            AnyValue::Map toolSettings;
            // Only text values are taken from the request; anything else in it is dropped without
            // an error.
            if (const AnyValue* asked = payload["toolSettings"]; asked && asked->mapValue())
                for (const auto& [key, value] : *asked->mapValue())
                    if (value.stringValue()) toolSettings.insert_or_assign(key, value);
            // Applied after the user's, so the tenant wins on the same key. With the user's
            // {"web": "on", "code": "auto"} and the tenant's {"web": "off"}, the result is web
            // "off" and code "auto".
            if (const auto tenantSettings = data.find("toolSettings");
                tenantSettings != data.end() && tenantSettings->second.mapValue())
                for (const auto& [key, value] : *tenantSettings->second.mapValue()) toolSettings.insert_or_assign(key, value);
            // Replaces the stored map with the merged one, and only now, because the loop above
            // still reads the stored one inside "data". The field is present even when both sides
            // are empty.
            data.insert_or_assign("toolSettings", AnyValue(std::move(toolSettings)));
            return AnyValue::map({{"success", true}, {"data", AnyValue(std::move(data))}});
        });
    registerWorkflowRunFunctions(backend);
    registry.registerFunction(
        "checkClosedModeRestrictions",
        [db](const AnyValue& payload, const CallContext& context,
             const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            if (auto ok = signedIn(context); !ok) return std::unexpected(ok.error());
            auto tenant = documentID(payload, "locale");
            if (!tenant) return std::unexpected(tenant.error());
            auto closed = mapField(*db, "tenants/" + *tenant, "closedMode");
            if (!closed) return std::unexpected(closed.error());
            // A tenant without a closed-mode record is open: every feature allowed, no tool denied.
            AnyValue::Map decision = closed->value_or(AnyValue::Map{});
            // Only missing keys are filled in, so a tenant may store just the restrictions it
            // wants; a stored value is passed on as it is.
            for (const auto* key : {"transcriptionAllowed", "fileUploadAllowed", "assistantsAllowed", "supportAllowed"})
                if (!decision.contains(key)) decision.emplace(key, true);
            if (!decision.contains("geslotenModus")) decision.emplace("geslotenModus", false);
            if (!decision.contains("deniedTools")) decision.emplace("deniedTools", AnyValue::Array{});
            // The decision is the reply data itself, its five Booleans at the top.
            decision.insert_or_assign("success", true);
            return AnyValue(std::move(decision));
        });
    registry.registerFunction(
        "getDesktopOfflinePolicy",
        [db](const AnyValue& payload, const CallContext& context,
             const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            if (auto ok = signedIn(context); !ok) return std::unexpected(ok.error());
            auto tenant = documentID(payload, "locale");
            if (!tenant) return std::unexpected(tenant.error());
            auto policy = mapField(*db, "tenants/" + *tenant, "offlinePolicy");
            if (!policy) return std::unexpected(policy.error());
            AnyValue::Map data = policy->value_or(AnyValue::Map{});
            // Without a stored choice offline use is refused, so a tenant has to turn it on; other
            // fields of the policy pass through unchanged.
            if (!data.contains("offlineModeAllowed")) data.emplace("offlineModeAllowed", false);
            return AnyValue::map({{"success", true}, {"data", AnyValue(std::move(data))}});
        });
}

} // namespace CloudBackend
