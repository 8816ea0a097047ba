// How cancellation is signalled and its callbacks run and unregistered.

#include "DesktopCore/CancellationToken.h"

#include <atomic>
#include <cassert>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace DesktopCore {

struct CancellationRegistration::State {
    std::mutex mutex;
    std::condition_variable callbackFinished;
    std::atomic<bool> cancelled = false;
    std::uint64_t nextID = 1;
    // Ordered by id, so callbacks run in registration order.
    std::map<std::uint64_t, std::function<void()>> callbacks;
    // The callback cancel() is running right now, so unregistration from another thread can wait for it.
    std::uint64_t runningID = 0;
    std::thread::id runningThread;
    // A child's link to its parent; dropped with the child, which unregisters it there.
    CancellationRegistration parentLink;

    void cancel()
    {
        std::unique_lock lock(mutex);
        if (cancelled.load(std::memory_order_relaxed)) return;
        cancelled.store(true, std::memory_order_release);
        while (!callbacks.empty()) {
            auto node = callbacks.extract(callbacks.begin());
            runningID = node.key();
            runningThread = std::this_thread::get_id();
            lock.unlock();
            node.mapped()();
            // Whatever the callback captured is released before unregistration may return.
            node = {};
            lock.lock();
            runningID = 0;
            runningThread = {};
            callbackFinished.notify_all();
        }
    }

    void unregister(std::uint64_t id)
    {
        std::unique_lock lock(mutex);
        if (auto node = callbacks.extract(id)) {
            lock.unlock();
            return; // the callback is destroyed here, outside the lock
        }
        if (runningID == id && runningThread != std::this_thread::get_id())
            callbackFinished.wait(lock, [&] { return runningID != id; });
    }
};

CancellationRegistration::CancellationRegistration(std::weak_ptr<State> state, std::uint64_t id)
    : state_(std::move(state)), id_(id)
{
}

CancellationRegistration& CancellationRegistration::operator=(CancellationRegistration&& other) noexcept
{
    if (this != &other) {
        reset();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

CancellationRegistration::~CancellationRegistration() { reset(); }

void CancellationRegistration::reset()
{
    if (id_ == 0) return;
    if (auto state = state_.lock()) state->unregister(id_);
    state_.reset();
    id_ = 0;
}

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const { state_->cancel(); }

bool CancellationToken::isCancelled() const { return state_->cancelled.load(std::memory_order_acquire); }

CancellationRegistration CancellationToken::onCancel(std::function<void()> callback) const
{
    assert(callback && "onCancel needs a callback");
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->cancelled.load(std::memory_order_relaxed)) {
            const auto id = state_->nextID++;
            state_->callbacks.emplace(id, std::move(callback));
            return CancellationRegistration(state_, id);
        }
    }
    callback();
    return {};
}

CancellationToken CancellationToken::child() const
{
    CancellationToken child;
    std::weak_ptr<State> weakChild = child.state_;
    // The link is stored in the child only after registering; if the parent is already cancelled the
    // callback runs at once and the child starts out cancelled.
    auto link = onCancel([weakChild] {
        if (auto state = weakChild.lock()) state->cancel();
    });
    std::lock_guard lock(child.state_->mutex);
    child.state_->parentLink = std::move(link);
    return child;
}

} // namespace DesktopCore
