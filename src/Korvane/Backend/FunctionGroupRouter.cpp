// Where each backend function call goes: its group function or the function itself.

#include "Korvane/Backend/FunctionGroupRouter.h"

#include "Korvane/Backend/FunctionGroupFlagCache.h"
#include "Korvane/Backend/FunctionGroupTenant.h"
#include "Korvane/Backend/SignedInUser.h"

#include <fmt/format.h>

#include <cassert>
#include <utility>

namespace Korvane {

using CloudBackend::BackendError;
using DesktopCore::AnyValue;

// The payload is moved into the envelope. A missing one becomes a default AnyValue, so both keys
// are present either way.
DesktopCore::AnyValue functionGroupEnvelope(std::string action, std::optional<DesktopCore::AnyValue> data)
{
    return AnyValue::map({{"action", std::move(action)}, {"data", data ? std::move(*data) : AnyValue()}});
}

BackendError routingCancelled(std::string_view name)
{
    return BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::cancelled,
                        fmt::format("call of {} abandoned before it was sent", name));
}

const FunctionGroupRouter::Table& FunctionGroupRouter::groupFunctions()
{
    return CloudBackend::groupFunctions();
}

const FunctionGroupRouter::Table& FunctionGroupRouter::callableGroups()
{
    return CloudBackend::callableGroups();
}

FunctionGroupRouter::FunctionGroupRouter(std::shared_ptr<FunctionGroupFlagCache> flags) : flags_(std::move(flags))
{
    assert(flags_ && "a router needs a flag cache");
}

const FunctionGroupRouter& FunctionGroupRouter::shared()
{
    static const FunctionGroupRouter router(FunctionGroupFlagCache::shared());
    return router;
}

// Looks up the name's group in one table and the group's function in the other, then asks the
// flags whether the group is on for the tenant. For a name "x" in group "chat", the route is
// "backendChat" with action "x" when the group is on, and "x" with no action when it is off.
std::expected<FunctionGroupRoute, BackendError>
FunctionGroupRouter::route(std::string_view name, const DesktopCore::CancellationToken& token) const
{
    const auto& callables = callableGroups();
    const auto group = callables.find(name);
    if (group == callables.end()) return FunctionGroupRoute{std::string(name), std::nullopt};

    // Read before the flags, because getting them can wait on a server load; the comparison at the
    // end needs the user from before that wait.
    const auto userBefore = SignedInUser::uid();
    const auto flags = flags_->flags(token);
    // None means the token was cancelled. A failed load still arrives as flags, with every group
    // off, and the call then goes to the function itself.
    if (!flags) return std::unexpected(routingCancelled(name));
    const auto tenant = FunctionGroupTenant::current();

    FunctionGroupRoute result{std::string(name), std::nullopt};
    const auto& groups = groupFunctions();
    if (const auto function = groups.find(group->second);
        function != groups.end() && flags->isEnabled(group->second, tenant)) {
        result = FunctionGroupRoute{std::string(function->second), std::string(name)};
    }

    if (token.isCancelled()) return std::unexpected(routingCancelled(name));
    // Signed in, signed out or another user while the flags were read: the call belongs to
    // nobody any more.
    if (SignedInUser::uid() != userBefore) return std::unexpected(routingCancelled(name));
    return result;
}

} // namespace Korvane
