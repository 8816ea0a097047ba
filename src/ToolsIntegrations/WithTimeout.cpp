// The watch that ends a tool-server wait once its time limit passes.

#include "ToolsIntegrations/WithTimeout.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ToolsIntegrations {

struct TimeLimitWatch::State {
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    bool expired = false;
};

namespace {

std::chrono::nanoseconds limitOf(double seconds)
{
    if (!(seconds > 0)) return std::chrono::nanoseconds(0);
    // Truncated to whole nanoseconds; beyond about 285 years the clock could not hold the deadline.
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::min(seconds, 9e9) * 1e9));
}

} // namespace

TimeLimitWatch::TimeLimitWatch(double seconds, DesktopCore::CancellationToken limited) : state_(std::make_shared<State>())
{
    const auto deadline = std::chrono::steady_clock::now() + limitOf(seconds);
    thread_ = std::thread([state = state_, limited = std::move(limited), deadline] {
        std::unique_lock guard(state->lock);
        if (state->changed.wait_until(guard, deadline, [&] { return state->released; })) return;
        state->expired = true;
        guard.unlock();
        limited.cancel();
    });
}

TimeLimitWatch::~TimeLimitWatch()
{
    {
        std::lock_guard guard(state_->lock);
        state_->released = true;
    }
    state_->changed.notify_all();
    thread_.join();
}

bool TimeLimitWatch::expired() const
{
    std::lock_guard guard(state_->lock);
    return state_->expired;
}

} // namespace ToolsIntegrations
