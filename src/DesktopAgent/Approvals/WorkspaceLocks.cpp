// How a path's lock is taken, waited for in turn and released.

#include "DesktopAgent/Approvals/WorkspaceLocks.h"

namespace DesktopAgent {

WorkspaceLocks& WorkspaceLocks::shared()
{
    // Never destroyed: tools on other threads may still release during shutdown.
    static WorkspaceLocks* const instance = new WorkspaceLocks();
    return *instance;
}

void WorkspaceLocks::acquire(std::string_view path)
{
    std::unique_lock guard(mutex_);
    auto found = paths_.find(path);
    if (found == paths_.end()) found = paths_.emplace(std::string(path), PathState{}).first;
    PathState& state = found->second;
    if (!state.held) {
        state.held = true;
        return;
    }
    const auto waiter = std::make_shared<Waiter>();
    state.waiters.push_back(waiter);
    // Map nodes are stable, and the entry stays while the path is held.
    handedOver_.wait(guard, [&] { return waiter->granted; });
}

void WorkspaceLocks::release(std::string_view path)
{
    const std::lock_guard guard(mutex_);
    const auto found = paths_.find(path);
    if (found == paths_.end()) return;
    PathState& state = found->second;
    if (state.waiters.empty()) {
        paths_.erase(found);
        return;
    }
    state.waiters.front()->granted = true;
    state.waiters.pop_front();
    handedOver_.notify_all();
}

bool WorkspaceLocks::isHeld(std::string_view path) const
{
    const std::lock_guard guard(mutex_);
    const auto found = paths_.find(path);
    return found != paths_.end() && found->second.held;
}

std::size_t WorkspaceLocks::waiterCount(std::string_view path) const
{
    const std::lock_guard guard(mutex_);
    const auto found = paths_.find(path);
    return found == paths_.end() ? 0 : found->second.waiters.size();
}

} // namespace DesktopAgent
