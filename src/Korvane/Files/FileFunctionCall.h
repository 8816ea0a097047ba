// The file services' one way to call a backend function.

#pragma once

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Functions.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/CancellationToken.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace Korvane {

class FunctionGroupRouter;

// A backend function's reply for the file services; without the callable functions (no backend)
// the call is unavailable instead of failing later on a missing client.
std::expected<DesktopCore::AnyValue, CloudBackend::BackendError>
callFileFunction(const std::shared_ptr<CloudBackend::Functions>& functions, std::string name, std::optional<double> timeout,
                 const FunctionGroupRouter* router, DesktopCore::AnyValue payload,
                 const DesktopCore::CancellationToken& token = {});

} // namespace Korvane
