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

} // namespace CloudBackend
