// The administration console's callers: who calls, whether they administer the tenant named, and the readers
// the console's functions share.

#pragma once

#include "CloudBackend/Firestore.h"
#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallValues.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "CloudBackend/Server/EngineFunction.h"
#include "DesktopCore/AnyValue.h"

#include <expected>
#include <memory>
#include <string>
#include <string_view>

// Private to the console's function files (AdminFunctions.cpp and those it registers).
namespace CloudBackend::AdminCalls {

using DesktopCore::AnyValue;

using Reply = std::expected<AnyValue, BackendError>;

inline std::string textOr(const AnyValue& value, std::string_view key)
{
    const auto* found = text(value, key);
    return found ? *found : std::string();
}

inline std::string trimmed(std::string_view value)
{
    constexpr std::string_view space = " \t\n\r\v\f";
    const auto first = value.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return std::string(value.substr(first, value.find_last_not_of(space) - first + 1));
}

struct Caller {
    std::string tenant;
    AnyValue claims;
    std::string uid;

    bool rootSuper() const { return tenant == "default" && flag(claims, "super"); }
    bool administers(const std::string& target) const
    {
        // The platform's own tenant is administered by its super administrators only.
        if (rootSuper()) return true;
        if (target == "default") return false;
        return tenant == target && (flag(claims, "admin") || flag(claims, "badmin") || flag(claims, "super"));
    }
};

inline std::shared_ptr<Firestore> tenantDatabase(LocalBackend& engine, const std::string& tenant)
{
    return tenant == "default" ? engine.firestore() : engine.firestore(tenant);
}

// Checks the caller against the tenant the payload names; gives that tenant.
template <typename Handler> FunctionHandler administering(const std::shared_ptr<LocalBackend>& backend,
                                                          std::string_view tenantKey, Handler handler)
{
    return engineFunction(backend, [tenantKey = std::string(tenantKey), handler](LocalBackend& engine, const AnyValue& payload,
                                                                                 const CallContext& context) -> Reply {
        auto tenant = signedInTenant(engine, context);
        if (!tenant) return std::unexpected(tenant.error());
        Caller who{std::move(*tenant), AnyValue(context.claims), *context.uid};
        const auto* target = text(payload, tenantKey);
        if (!target || !isValidPathSegmentID(*target))
            return std::unexpected(functionsError(StatusCode::invalidArgument, "name the tenant"));
        if (!who.administers(*target))
            return std::unexpected(functionsError(StatusCode::permissionDenied, "administrators of the tenant only"));
        return handler(engine, who, *target, payload);
    });
}

} // namespace CloudBackend::AdminCalls
