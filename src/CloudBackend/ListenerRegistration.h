// The registration that keeps a listener alive, and the gate that stops its callbacks once it is removed.

#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace CloudBackend {

// Keeps a listener (snapshot, auth state) alive. remove() or destruction stops it: once that
// returns the callback is neither running nor going to run, except when the callback itself
// removes its own registration (then it simply finishes). Move-only.
class [[nodiscard]] ListenerRegistration {
public:
    ListenerRegistration() = default;
    explicit ListenerRegistration(std::function<void()> remover, std::function<void()> refresher = {})
        : remover_(std::move(remover)), refresher_(std::move(refresher))
    {
    }
    ListenerRegistration(ListenerRegistration&& other) noexcept
        : remover_(std::exchange(other.remover_, {})), refresher_(std::exchange(other.refresher_, {}))
    {
    }
    ListenerRegistration& operator=(ListenerRegistration&& other) noexcept
    {
        if (this != &other) {
            remove();
            remover_ = std::exchange(other.remover_, {});
            refresher_ = std::exchange(other.refresher_, {});
        }
        return *this;
    }
    ListenerRegistration(const ListenerRegistration&) = delete;
    ListenerRegistration& operator=(const ListenerRegistration&) = delete;
    ~ListenerRegistration() { remove(); }

    void remove()
    {
        refresher_ = {};
        if (auto remover = std::exchange(remover_, {})) remover();
    }
    bool isActive() const { return static_cast<bool>(remover_); }
    // Asks a listener that reads at intervals to read again at once (after a read in progress),
    // because the caller knows something changed; a listener told of every change ignores it.
    void refresh() const
    {
        if (refresher_) refresher_();
    }

private:
    std::function<void()> remover_;
    std::function<void()> refresher_;
};

// The shared half of a listener for implementations: deliveries pass through deliver(), and
// close() waits for a delivery running on another thread, so nothing is delivered after close()
// returns. close() from inside a delivery on the same thread does not wait (it would wait for
// itself). One listener's deliveries come one at a time (a serial queue or a polling thread).
class ListenerGate {
public:
    // Runs `delivery` unless the gate is closed; false when closed.
    bool deliver(const std::function<void()>& delivery)
    {
        {
            std::unique_lock lock(mutex_);
            if (closed_) return false;
            ++running_;
            runningThread_ = std::this_thread::get_id();
        }
        delivery();
        {
            std::lock_guard lock(mutex_);
            --running_;
            if (running_ == 0) runningThread_ = {};
        }
        idle_.notify_all();
        return true;
    }

    void close()
    {
        std::unique_lock lock(mutex_);
        closed_ = true;
        if (runningThread_ == std::this_thread::get_id()) return;
        idle_.wait(lock, [this] { return running_ == 0; });
    }

    bool isClosed() const
    {
        std::lock_guard lock(mutex_);
        return closed_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    bool closed_ = false;
    int running_ = 0;
    std::thread::id runningThread_;
};

} // namespace CloudBackend
