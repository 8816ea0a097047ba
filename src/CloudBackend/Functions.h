// The callable functions service as the application sees it: calls, streaming calls and their time-outs.

#pragma once

#include "CloudBackend/BackendError.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/CancellationToken.h"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace CloudBackend {

inline constexpr std::string_view defaultFunctionsRegion = "europe-west1";
inline constexpr std::chrono::milliseconds defaultCallableTimeout = std::chrono::seconds(70);

class Callable;

// What a streaming call fails with when the stream ends before the function sent its result.
inline BackendError streamWithoutResult()
{
    return BackendError(Service::functions, StatusCode::internal, "the stream ended without a result");
}

using StreamMessageHandler = std::function<void(const DesktopCore::AnyValue& message)>;
using StreamResultHandler = std::function<void(const DesktopCore::AnyValue& result)>;

// Callable functions of one region. Errors carry the function's status, message and details
// (service functions); cancelling the token stops the call with cancelled, the time-out with
// deadlineExceeded.
class Functions : public std::enable_shared_from_this<Functions> {
public:
    virtual ~Functions() = default;

    virtual std::string region() const = 0;

    virtual std::expected<DesktopCore::AnyValue, BackendError> call(std::string_view name,
                                                                    const DesktopCore::AnyValue& payload,
                                                                    std::chrono::milliseconds timeout,
                                                                    const DesktopCore::CancellationToken& token) = 0;
    // Each message of the function goes to `onMessage` (on the calling thread, in order) as it
    // arrives; the function's final result is returned (the last one when it sent several,
    // streamWithoutResult() when it sent none).
    virtual std::expected<DesktopCore::AnyValue, BackendError> stream(std::string_view name,
                                                                      const DesktopCore::AnyValue& payload,
                                                                      std::chrono::milliseconds timeout,
                                                                      const StreamMessageHandler& onMessage,
                                                                      const DesktopCore::CancellationToken& token) = 0;
    // As stream(), and every result also goes to `onResult` when it arrives, between the messages,
    // so that a caller can stop at the first one it cannot read. This default hands over only the
    // final result, after the last message: right for a backend that sends one result at the end.
    virtual std::expected<DesktopCore::AnyValue, BackendError>
    streamWithResults(std::string_view name, const DesktopCore::AnyValue& payload, std::chrono::milliseconds timeout,
                      const StreamMessageHandler& onMessage, const StreamResultHandler& onResult,
                      const DesktopCore::CancellationToken& token)
    {
        auto result = stream(name, payload, timeout, onMessage, token);
        if (result && onResult) onResult(*result);
        return result;
    }

    Callable callable(std::string name, std::chrono::milliseconds timeout = defaultCallableTimeout);
};

// One function by name with its time-out.
class Callable {
public:
    Callable(std::shared_ptr<Functions> functions, std::string name, std::chrono::milliseconds timeout)
        : functions_(std::move(functions)), name_(std::move(name)), timeout_(timeout)
    {
    }

    const std::string& name() const { return name_; }
    std::chrono::milliseconds timeout() const { return timeout_; }

    std::expected<DesktopCore::AnyValue, BackendError> call(const DesktopCore::AnyValue& payload,
                                                            const DesktopCore::CancellationToken& token = {}) const
    {
        return functions_->call(name_, payload, timeout_, token);
    }
    std::expected<DesktopCore::AnyValue, BackendError> stream(const DesktopCore::AnyValue& payload,
                                                              const StreamMessageHandler& onMessage,
                                                              const DesktopCore::CancellationToken& token = {}) const
    {
        return functions_->stream(name_, payload, timeout_, onMessage, token);
    }
    std::expected<DesktopCore::AnyValue, BackendError>
    streamWithResults(const DesktopCore::AnyValue& payload, const StreamMessageHandler& onMessage,
                      const StreamResultHandler& onResult, const DesktopCore::CancellationToken& token = {}) const
    {
        return functions_->streamWithResults(name_, payload, timeout_, onMessage, onResult, token);
    }

private:
    std::shared_ptr<Functions> functions_;
    std::string name_;
    std::chrono::milliseconds timeout_;
};

inline Callable Functions::callable(std::string name, std::chrono::milliseconds timeout)
{
    return Callable(shared_from_this(), std::move(name), timeout);
}

} // namespace CloudBackend
