// The token that cancels work, and the registration of a callback on it.

#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace DesktopCore {

class CancellationToken;

// Keeps a cancellation callback registered; destroying it (or reset()) unregisters the callback.
// Once unregistration returns the callback is neither running nor going to run, except when it is
// the callback itself that unregisters (then it simply finishes).
class CancellationRegistration {
public:
    CancellationRegistration() = default;
    CancellationRegistration& operator=(CancellationRegistration&& other) noexcept;
    CancellationRegistration(const CancellationRegistration&) = delete;
    CancellationRegistration& operator=(const CancellationRegistration&) = delete;
    ~CancellationRegistration();

    void reset();

private:
    friend class CancellationToken;
    struct State;
    CancellationRegistration(std::weak_ptr<State> state, std::uint64_t id);

    std::weak_ptr<State> state_;
    std::uint64_t id_ = 0;
};

// A copyable handle on shared cancellation state: every copy sees and triggers the same state.
// Cancellation is one-way and happens once.
class CancellationToken {
public:
    CancellationToken();

    // Idempotent. Runs the registered callbacks on this thread, each exactly once, without holding
    // any lock, then cancels the child tokens (which are callbacks too).
    void cancel() const;
    bool isCancelled() const;

    // Runs the callback when the token is cancelled; at once, on this thread, when it already is
    // (the returned registration is then inactive). Keep the registration for as long as the
    // callback may run.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const;

    // A new token that is cancelled with this one, and can also be cancelled on its own without
    // affecting this one.
    CancellationToken child() const;

    friend bool operator==(const CancellationToken& a, const CancellationToken& b) { return a.state_ == b.state_; }

private:
    using State = CancellationRegistration::State;
    std::shared_ptr<State> state_;
};

} // namespace DesktopCore
