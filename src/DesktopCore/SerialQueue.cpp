// How the serial queue's thread runs its work in order.

#include "DesktopCore/SerialQueue.h"

#include <algorithm>
#include <cassert>

#include <pthread.h>

namespace DesktopCore {

// Callers append work under the mutex and wake one worker, which takes items from the front and
// runs each with the mutex released, so running work can queue more. A blocking call wraps its
// work in a queued item that signals back when done. Destruction sets a flag and joins, and the
// worker leaves only when that flag is set and the queue is empty.
SerialQueue::SerialQueue(std::string name)
{
    thread_ = std::thread([this] { run(); });
    threadID_ = thread_.get_id();
    // Linux rejects a name longer than 15 bytes plus its terminator instead of shortening it.
    name.resize(std::min<std::size_t>(name.size(), 15));
    pthread_setname_np(thread_.native_handle(), name.c_str());
}

SerialQueue::~SerialQueue()
{
    assert(!isCurrent() && "a serial queue cannot be destroyed from its own thread");
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void SerialQueue::async(std::function<void()> work)
{
    assert(work && "async needs work");
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void SerialQueue::runAndWait(std::function<void()> work)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    async([&] {
        work();
        // Held through the notify, so the waiter cannot return and destroy these stack objects
        // before notify_one is done with them.
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_one();
    });
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return done; });
}

void SerialQueue::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return; // stopping, and everything queued has run
        auto work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        work();
        // Captures are released before the next item and outside the lock.
        work = nullptr;
        lock.lock();
    }
}

} // namespace DesktopCore
