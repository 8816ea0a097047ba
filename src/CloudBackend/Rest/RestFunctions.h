// The callable functions of one region over the callable protocol.

#pragma once

#include "CloudBackend/Functions.h"
#include "CloudBackend/Rest/RestAuth.h"
#include "CloudBackend/Rest/RestContext.h"

#include <memory>
#include <string>

namespace CloudBackend {

// Callable functions of one region over the callable protocol: POST {"data": payload} with the
// caller's ID token and App Check token, reply {"result": ...} or {"error": {...}}; a streaming call
// asks for "text/event-stream" and reads {"message": ...} events, then the result.
class RestFunctions final : public Functions {
public:
    RestFunctions(std::shared_ptr<RestContext> context, std::shared_ptr<RestAuth> auth, std::string region);

    std::string region() const override { return region_; }
    std::expected<DesktopCore::AnyValue, BackendError> call(std::string_view name, const DesktopCore::AnyValue& payload,
                                                            std::chrono::milliseconds timeout,
                                                            const DesktopCore::CancellationToken& token) override;
    std::expected<DesktopCore::AnyValue, BackendError> stream(std::string_view name, const DesktopCore::AnyValue& payload,
                                                              std::chrono::milliseconds timeout,
                                                              const StreamMessageHandler& onMessage,
                                                              const DesktopCore::CancellationToken& token) override;
    std::expected<DesktopCore::AnyValue, BackendError>
    streamWithResults(std::string_view name, const DesktopCore::AnyValue& payload, std::chrono::milliseconds timeout,
                      const StreamMessageHandler& onMessage, const StreamResultHandler& onResult,
                      const DesktopCore::CancellationToken& token) override;

    // The address of a callable under the settings' pattern.
    std::string url(std::string_view name) const;

private:
    std::expected<DesktopCore::HttpRequest, BackendError> makeRequest(std::string_view name, const DesktopCore::AnyValue& payload,
                                                         std::chrono::milliseconds timeout,
                                                         const DesktopCore::CancellationToken& token);

    std::shared_ptr<RestContext> context_;
    std::shared_ptr<RestAuth> auth_;
    std::string region_;
};

} // namespace CloudBackend
