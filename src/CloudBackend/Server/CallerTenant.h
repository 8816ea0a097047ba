// The tenant key of a caller of the local server's functions.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include "DesktopCore/AnyValue.h"

#include <expected>
#include <optional>
#include <string>

namespace CloudBackend {

// The tenant key a caller's token names: "default" without an identity-provider tenant, else the "tenant" of the
// "tenants" record whose "tenantId" it is (the record's id when it has none). Nothing when no record matches or the
// key is not one plain path segment (it names a database and storage folders); each function words that refusal
// itself. A failed read is the read's error.
std::expected<std::optional<std::string>, BackendError> callerTenantKey(LocalBackend& engine,
                                                                        const DesktopCore::AnyValue& claims);

// The tenant key of a signed-in caller whose key is known: unauthenticated without a caller, and
// failedPrecondition when no tenant matches, for the functions that word the refusal the same way.
std::expected<std::string, BackendError> signedInTenant(LocalBackend& engine, const CallContext& context);

} // namespace CloudBackend
