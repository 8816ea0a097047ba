// How a billing function is checked against the caller's rights and called.

#include "Korvane/Admin/Billing/BillingCalls.h"

#include "Korvane/Backend/BackendCallable.h"

#include <algorithm>
#include <array>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

// Passes a named billing function to the backend only when the scope's rights allow that name, and
// returns its reply as a map. The same check runs before and after the blocking call, so a reply
// is not handed to someone who lost access meanwhile.
AdminResult<AnyValue::Map> callBillingFunction(const AdminScope& scope, std::string_view function, AnyValue::Map payload)
{
    // Doubles as the list of known names: one that is neither here nor handled separately below is
    // refused, even for "super".
    static constexpr std::array<std::string_view, 7> superOnly{"getUsageComparison", "listUsagePrices", "saveUsagePrice",
                                                               "getAllTenantsCosts", "getInvoices", "getSubscriptions",
                                                               "updateInvoice"};
    const auto check = [&]() -> AdminResult<void> {
        if (auto access = scope.requireAccess(); !access) return access;
        // Decided by tenant and role, without canOpen: "support" passes in tenant "default" and is
        // refused in another.
        if (function == "listAdminLogbook") {
            const bool staff = scope.context.tenant.tenant == "default"
                               && (scope.hasRole("super") || scope.hasRole("support") || scope.hasRole("management"));
            return staff ? AdminResult<void>() : std::unexpected(unavailableFailure());
        }
        if (function == "getTenantApiPrepaymentOverview")
            return scope.canOpen && (scope.hasRole("super") || scope.hasRole("badmin")) ? AdminResult<void>()
                                                                                    : std::unexpected(unavailableFailure());
        if (std::ranges::find(superOnly, function) == superOnly.end() || !scope.canOpen || !scope.hasRole("super"))
            return std::unexpected(unavailableFailure());
        return {};
    };
    if (auto allowed = check(); !allowed) return std::unexpected(allowed.error());
    // The timeout is in seconds; other functions keep the callable's default.
    BackendCallable callable(scope.services.functions, std::string(function),
                             function == "getAllTenantsCosts" ? std::optional<double>(600) : std::nullopt);
    auto reply = callable.call(AnyValue(std::move(payload)));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    // Refusing here withholds the reply but undoes nothing: an "updateInvoice" may already have
    // taken effect.
    if (auto allowed = check(); !allowed) return std::unexpected(allowed.error());
    const auto* map = reply->mapValue();
    if (!map) return std::unexpected(unavailableFailure());
    return *map;
}

} // namespace Korvane::Admin
