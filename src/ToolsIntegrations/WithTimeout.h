// The time limit the remote tool-server transports put on every wait.

#pragma once

#include "ToolsIntegrations/MCPClientError.h"

#include "DesktopCore/CancellationToken.h"

#include <expected>
#include <memory>
#include <thread>
#include <utility>

namespace ToolsIntegrations {

// Cancels a token once a time limit (whole nanoseconds of it) has passed, unless released first.
class TimeLimitWatch {
public:
    TimeLimitWatch(double seconds, DesktopCore::CancellationToken limited);
    ~TimeLimitWatch(); // releases the watch and waits for it to end
    TimeLimitWatch(const TimeLimitWatch&) = delete;
    TimeLimitWatch& operator=(const TimeLimitWatch&) = delete;

    // Whether the limit passed and the token was cancelled for it.
    bool expired() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

// Runs `operation` (given a token cancelled when the limit passes or `token` is cancelled) against
// the time limit: its value; "Request timed out" when the limit passed first; the cancellation when
// `token` was cancelled; otherwise its error. Nothing tells the server about an abandoned request.
template <class Operation>
auto withTimeout(double seconds, const DesktopCore::CancellationToken& token, Operation&& operation)
    -> decltype(operation(token))
{
    DesktopCore::CancellationToken limited = token.child();
    bool expired = false;
    auto result = [&] {
        TimeLimitWatch watch(seconds, limited);
        auto outcome = std::forward<Operation>(operation)(std::as_const(limited));
        expired = watch.expired();
        return outcome;
    }();
    if (result) return result;
    if (token.isCancelled()) return std::unexpected(MCPClientError::cancellation());
    if (expired) return std::unexpected(MCPClientError("Request timed out"));
    return result;
}

} // namespace ToolsIntegrations
