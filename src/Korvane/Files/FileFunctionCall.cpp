// Calling a backend function for the file services, unavailable when no backend is configured.

#include "Korvane/Files/FileFunctionCall.h"

#include "Korvane/Backend/BackendCallable.h"

namespace Korvane {

std::expected<DesktopCore::AnyValue, CloudBackend::BackendError>
callFileFunction(const std::shared_ptr<CloudBackend::Functions>& functions, std::string name, std::optional<double> timeout,
                 const FunctionGroupRouter* router, DesktopCore::AnyValue payload, const DesktopCore::CancellationToken& token)
{
    if (!functions)
        return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::unavailable,
                                                          "No backend functions are configured."));
    return BackendCallable(functions, std::move(name), timeout, router).call(std::move(payload), token);
}

} // namespace Korvane
