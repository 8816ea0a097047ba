// The wrapper that gives a local function's handler the engine, the payload and the caller.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include <memory>

namespace CloudBackend {

// A function whose handler reads the engine, the call's payload and its caller:
// Handler(LocalBackend&, const AnyValue& payload, const CallContext&). The registry lives inside the
// engine, so the function holds it weakly (a strong hold would keep it alive forever) and answers
// unavailable once it is going away.
template <typename Handler> FunctionHandler engineFunction(const std::shared_ptr<LocalBackend>& backend, Handler handler)
{
    return [weak = std::weak_ptr<LocalBackend>(backend), handler](const DesktopCore::AnyValue& request, const CallContext& context,
                                                                  const StreamMessageHandler&)
               -> std::expected<DesktopCore::AnyValue, BackendError> {
        const auto engine = weak.lock();
        if (!engine) return std::unexpected(functionsError(StatusCode::unavailable, "the backend is shutting down"));
        return handler(*engine, callPayload(request), context);
    };
}

} // namespace CloudBackend
