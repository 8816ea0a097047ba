// The locks that let only one change of a path run at a time.

#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace DesktopAgent {

// Serialises changes to one path: two tool calls, or a tool call and a revert, never change the same
// file at once, and the commands of one folder start one after another. A path is a plain text key
// compared exactly (no normalising, no case folding; a folder's lock does not cover its contents),
// so callers pass the resolved absolute path. Waiters of one path are served first in, first out;
// different paths run in parallel. Not re-entrant, and waiting is not ended by cancellation.
class WorkspaceLocks {
public:
    WorkspaceLocks() = default;
    WorkspaceLocks(const WorkspaceLocks&) = delete;
    WorkspaceLocks& operator=(const WorkspaceLocks&) = delete;

    // The process-wide instance, made on first use and never released.
    static WorkspaceLocks& shared();

    // Blocks until the caller holds the path's lock.
    void acquire(std::string_view path);
    // Hands the lock straight to the oldest waiter, so no newcomer can take it in between, or frees
    // it. Releasing a path nobody holds changes nothing.
    void release(std::string_view path);

    // Runs `operation` holding the path's lock and releases it afterwards, whatever it returns.
    template <class Operation> auto withLock(std::string_view path, Operation&& operation)
    {
        acquire(path);
        const Releaser releaser{*this, std::string(path)};
        return std::forward<Operation>(operation)();
    }

    bool isHeld(std::string_view path) const;
    // How many callers wait for the path right now.
    std::size_t waiterCount(std::string_view path) const;

private:
    struct Waiter {
        bool granted = false;
    };
    struct PathState {
        bool held = false;
        std::deque<std::shared_ptr<Waiter>> waiters;
    };
    struct Releaser {
        WorkspaceLocks& locks;
        std::string path;
        ~Releaser() { locks.release(path); }
    };

    mutable std::mutex mutex_;
    std::condition_variable handedOver_;
    std::map<std::string, PathState, std::less<>> paths_;
};

} // namespace DesktopAgent
