// How the local server finds the tenant key of a caller's token.

#include "CloudBackend/Server/CallerTenant.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"

namespace CloudBackend {

// Resolves the tenant of a token in two layers. The first takes the identity-provider tenant from
// the claims and looks it up in "tenants", keeping three outcomes apart: an error, no usable key,
// and a key. The second adds the sign-in check and turns the empty outcome into a refusal.
std::expected<std::optional<std::string>, BackendError> callerTenantKey(LocalBackend& engine,
                                                                        const DesktopCore::AnyValue& claims)
{
    const auto* firebase = claims["firebase"];
    const auto* identity = firebase ? (*firebase)["tenant"] : nullptr;
    const auto* identityTenant = identity ? identity->stringValue() : nullptr;
    // A token without a "firebase" claim, or with a "tenant" in it that is not text, ends here
    // without a database read.
    if (!identityTenant) return std::optional<std::string>("default");
    auto tenants = engine.firestore()->collection("tenants").where("tenantId", FilterOperator::equal, *identityTenant).limit(1).get();
    if (!tenants) return std::unexpected(tenants.error());
    if (tenants->empty()) return std::optional<std::string>();
    const auto& record = tenants->documents.front();
    const auto* key = record.get("tenant");
    std::string tenant = key && key->stringValue() ? *key->stringValue() : std::string(record.id());
    if (!isValidPathSegmentID(tenant)) return std::optional<std::string>();
    return std::optional<std::string>(std::move(tenant));
}

std::expected<std::string, BackendError> signedInTenant(LocalBackend& engine, const CallContext& context)
{
    if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "sign in first"));
    auto tenant = callerTenantKey(engine, DesktopCore::AnyValue(context.claims));
    if (!tenant) return std::unexpected(tenant.error());
    // The read's error has been returned above, so an empty optional here means the lookup worked
    // but gave no usable key.
    if (!*tenant) return std::unexpected(functionsError(StatusCode::failedPrecondition, "the account's tenant is unknown"));
    return std::move(**tenant);
}

} // namespace CloudBackend
