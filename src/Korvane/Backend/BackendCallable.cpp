// One call of a backend function, routed through its function group when that group is on.

#include "Korvane/Backend/BackendCallable.h"

#include "DesktopCore/Expected.h"
#include "Korvane/Backend/FunctionGroupRouter.h"

#include <cassert>
#include <chrono>
#include <cmath>
#include <utility>

namespace Korvane {

// Calls a backend function after asking the router where its name currently leads. The three kinds
// of call follow one path: route the name, take a callable with the time-out, then send the
// payload either wrapped in the group's envelope or as it is. They change no field of the object.
// The router is a plain pointer that is not owned, so one passed in must outlive the object.
BackendCallable::BackendCallable(std::shared_ptr<CloudBackend::Functions> functions, std::string name,
                                 std::optional<double> timeoutInterval, const FunctionGroupRouter* router)
    : functions_(std::move(functions)), name_(std::move(name)), timeoutInterval_(timeoutInterval), router_(router)
{
    assert(functions_ && "a backend call needs the callable functions of a region");
    // Infinity would pass the test for a positive number alone, yet timeout() could not turn it
    // into whole milliseconds.
    assert((!timeoutInterval_ || (std::isfinite(*timeoutInterval_) && *timeoutInterval_ > 0)) &&
           "a time-out is a positive number of seconds");
}

std::expected<DesktopCore::AnyValue, CloudBackend::BackendError>
BackendCallable::call(std::optional<DesktopCore::AnyValue> payload, const DesktopCore::CancellationToken& token) const
{
    const auto& router = router_ ? *router_ : FunctionGroupRouter::shared();
    // A routing failure, such as a cancellation, returns from here before a callable is made.
    auto route = TRY(router.route(name_, token));

    auto callable = functions_->callable(std::move(route.function), timeout());
    // An action is present only for a grouped name. The envelope receives an absent payload as
    // absent, while the ungrouped call below replaces it with a null value.
    if (route.action) return callable.call(functionGroupEnvelope(std::move(*route.action), std::move(payload)), token);
    return callable.call(payload ? std::move(*payload) : DesktopCore::AnyValue(), token);
}

std::expected<DesktopCore::AnyValue, CloudBackend::BackendError>
BackendCallable::stream(std::optional<DesktopCore::AnyValue> payload, const CloudBackend::StreamMessageHandler& onMessage,
                        const DesktopCore::CancellationToken& token) const
{
    const auto& router = router_ ? *router_ : FunctionGroupRouter::shared();
    auto route = TRY(router.route(name_, token));

    // From here on the time-out applies to the function's callable; routing above is given only
    // the token.
    auto callable = functions_->callable(std::move(route.function), timeout());
    if (route.action)
        return callable.stream(functionGroupEnvelope(std::move(*route.action), std::move(payload)), onMessage, token);
    return callable.stream(payload ? std::move(*payload) : DesktopCore::AnyValue(), onMessage, token);
}

std::expected<DesktopCore::AnyValue, CloudBackend::BackendError> BackendCallable::streamWithResults(
    std::optional<DesktopCore::AnyValue> payload, const CloudBackend::StreamMessageHandler& onMessage,
    const CloudBackend::StreamResultHandler& onResult, const DesktopCore::CancellationToken& token) const
{
    const auto& router = router_ ? *router_ : FunctionGroupRouter::shared();
    auto route = TRY(router.route(name_, token));

    auto callable = functions_->callable(std::move(route.function), timeout());
    // Both handlers are passed on by reference in either branch, so grouping changes what is sent,
    // not who receives the answers.
    if (route.action)
        return callable.streamWithResults(functionGroupEnvelope(std::move(*route.action), std::move(payload)),
                                          onMessage, onResult, token);
    return callable.streamWithResults(payload ? std::move(*payload) : DesktopCore::AnyValue(), onMessage, onResult,
                                      token);
}

std::chrono::milliseconds BackendCallable::timeout() const
{
    if (!timeoutInterval_) return CloudBackend::defaultCallableTimeout;
    // Rounds to the nearest millisecond instead of cutting off: 1.2346 seconds becomes 1235 ms,
    // not 1234. A positive interval below half a millisecond becomes zero.
    return std::chrono::round<std::chrono::milliseconds>(std::chrono::duration<double>(*timeoutInterval_));
}

} // namespace Korvane
