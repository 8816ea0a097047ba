// How the local server's group functions hand a call on to the function it names.

#include "CloudBackend/Server/FunctionGroupFunctions.h"

#include "CloudBackend/FunctionGroups.h"
#include "CloudBackend/Local/LocalBackend.h"

#include <chrono>
#include <string>

namespace CloudBackend {

void registerFunctionGroupFunctions(LocalFunctionRegistry& registry)
{
    for (const auto& [group, function] : groupFunctions()) {
        const std::string groupFunction(function);
        // Public: whether the caller must be signed in is the named function's rule, checked when
        // it is invoked.
        registry.registerFunction(
            groupFunction,
            [&registry, groupFunction](const DesktopCore::AnyValue& payload, const CallContext& context,
                                       const StreamMessageHandler& emit) -> std::expected<DesktopCore::AnyValue, BackendError> {
                const auto* action = payload["action"] ? payload["action"]->stringValue() : nullptr;
                if (!action || groupFunctionOf(*action) != groupFunction)
                    return std::unexpected(functionsError(StatusCode::invalidArgument,
                                                          groupFunction + " serves no action of that name"));
                const auto* data = payload["data"];
                // The group function's own call carries the caller's time-out; the named function
                // ends with it through the cancellation.
                return registry.invoke(*action, data ? *data : DesktopCore::AnyValue(), context,
                                       std::chrono::hours(24), emit, context.cancellation);
            },
            true);
    }
}

} // namespace CloudBackend
