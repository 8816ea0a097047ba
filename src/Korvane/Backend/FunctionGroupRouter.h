// Where each backend function call goes: its group function or the function itself.

#pragma once

#include "CloudBackend/BackendError.h"
#include "CloudBackend/FunctionGroups.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/CancellationToken.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Korvane {

class FunctionGroupFlagCache;

// Where a call goes: the group function with the requested name as its action, or the requested
// function itself (no action).
struct FunctionGroupRoute {
    std::string function;
    std::optional<std::string> action;

    friend bool operator==(const FunctionGroupRoute&, const FunctionGroupRoute&) = default;
};

// The form a routed call travels in: {"action": the requested name, "data": the payload, null
// when there is none}. Typed callers that route themselves send this.
DesktopCore::AnyValue functionGroupEnvelope(std::string action, std::optional<DesktopCore::AnyValue> data);

// The error of a routed call abandoned before anything was sent: its task was cancelled, or the
// signed-in user changed while the flags were read. Status cancelled, service functions.
CloudBackend::BackendError routingCancelled(std::string_view name);

// Decides, per call, whether a backend function is reached through its group function. The
// backend gathers its callables into seven groups; a group is switched on for everybody or for a
// list of tenants by the flags document.
class FunctionGroupRouter {
public:
    using Table = CloudBackend::FunctionGroupTable;

    // Group key → group function ("chat" → "backendChat", ...): seven rows.
    static const Table& groupFunctions();
    // Function name → group key: 224 rows. A name outside it is never routed.
    static const Table& callableGroups();

    explicit FunctionGroupRouter(std::shared_ptr<FunctionGroupFlagCache> flags);

    // Over FunctionGroupFlagCache::shared().
    static const FunctionGroupRouter& shared();

    // A name outside the table is returned at once (no flags, no user read). Otherwise reads the
    // signed-in user, the flags and FunctionGroupTenant::current(), and fails with
    // routingCancelled() when the token is cancelled or the signed-in user changed meanwhile.
    std::expected<FunctionGroupRoute, CloudBackend::BackendError>
    route(std::string_view name, const DesktopCore::CancellationToken& token = {}) const;

private:
    std::shared_ptr<FunctionGroupFlagCache> flags_;
};

} // namespace Korvane
