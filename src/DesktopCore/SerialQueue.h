// One worker thread that runs submitted work in order.

#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace DesktopCore {

// One worker thread that runs submitted work in order: an object's own serial executor.
// Blocking destructor: work queued before (or by work running during) destruction still runs,
// then the thread is joined. Destroying a queue from its own thread is a programmer error.
class SerialQueue {
public:
    // The name (at most 15 bytes are kept) labels the thread in debuggers and `top -H`.
    explicit SerialQueue(std::string name = "SerialQueue");
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> work);

    // Runs the callable on the queue and returns its result. Called from the queue itself it runs
    // inline instead of waiting for itself.
    template <typename F>
    std::invoke_result_t<F&> sync(F&& work);

    // Whether the caller runs on this queue's thread.
    bool isCurrent() const { return std::this_thread::get_id() == threadID_; }

private:
    void run();
    // Queues the work and blocks until it ran.
    void runAndWait(std::function<void()> work);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
    std::thread::id threadID_;
};

template <typename F>
std::invoke_result_t<F&> SerialQueue::sync(F&& work)
{
    using Result = std::invoke_result_t<F&>;
    if (isCurrent()) return work();
    if constexpr (std::is_void_v<Result>) {
        runAndWait([&work] { work(); });
    } else {
        std::optional<Result> result;
        runAndWait([&work, &result] { result.emplace(work()); });
        return std::move(*result);
    }
}

} // namespace DesktopCore
