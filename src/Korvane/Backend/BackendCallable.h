// One call of a backend function by the name the caller knows.

#pragma once

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Functions.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/CancellationToken.h"

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace Korvane {

class FunctionGroupRouter;

// One call of a backend function by the name the caller knows, routed through its function group
// when that group is switched on. Blocking and thread-safe; made per call.
class BackendCallable {
public:
    // `functions`: the callables of the edition's region. `timeoutInterval` in seconds (finite,
    // positive); none keeps the client's default. `router` none: FunctionGroupRouter::shared().
    BackendCallable(std::shared_ptr<CloudBackend::Functions> functions, std::string name,
                    std::optional<double> timeoutInterval = std::nullopt, const FunctionGroupRouter* router = nullptr);

    const std::string& name() const { return name_; }
    std::optional<double> timeoutInterval() const { return timeoutInterval_; }

    // Routes, then invokes the function: a routed call sends functionGroupEnvelope(name, payload),
    // an unrouted one the payload unchanged (null when absent). Fails with routingCancelled()
    // before anything is sent, or with the function's own error, unchanged.
    std::expected<DesktopCore::AnyValue, CloudBackend::BackendError>
    call(std::optional<DesktopCore::AnyValue> payload = std::nullopt,
         const DesktopCore::CancellationToken& token = {}) const;

    // As call(), but as a streaming call: each message the function sends reaches `onMessage` on
    // the calling thread, in order, before the final result is returned.
    std::expected<DesktopCore::AnyValue, CloudBackend::BackendError>
    stream(std::optional<DesktopCore::AnyValue> payload, const CloudBackend::StreamMessageHandler& onMessage,
           const DesktopCore::CancellationToken& token = {}) const;
    // As stream(), and every result the function sends reaches `onResult` too, in order with the
    // messages, as it arrives.
    std::expected<DesktopCore::AnyValue, CloudBackend::BackendError>
    streamWithResults(std::optional<DesktopCore::AnyValue> payload, const CloudBackend::StreamMessageHandler& onMessage,
                      const CloudBackend::StreamResultHandler& onResult,
                      const DesktopCore::CancellationToken& token = {}) const;

private:
    std::chrono::milliseconds timeout() const;

    std::shared_ptr<CloudBackend::Functions> functions_;
    std::string name_;
    std::optional<double> timeoutInterval_;
    const FunctionGroupRouter* router_;
};

} // namespace Korvane
