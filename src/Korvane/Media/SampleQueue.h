// The queue of audio samples between the capture thread and a worker.

#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace Korvane {

// The samples between the capture's streaming thread and a worker, without limit: the worker reads
// at its own pace (the model may still be loading), and no speech is dropped while it catches up.
// A ring of `initialCapacity` samples is reused while the worker keeps up, so a push then never
// allocates; a burst beyond it grows the ring (the capture's streaming thread is an ordinary one).
class SampleQueue {
public:
    explicit SampleQueue(std::size_t initialCapacity) : ring_(initialCapacity) {}

    void push(std::span<const std::int16_t> samples);
    // Waits until samples are queued or the queue is closed; copies up to `into.size()` samples and
    // gives their number (0 once closed and empty).
    std::size_t pop(std::span<std::int16_t> into);
    // No more pushes: `pop` drains what is left, then gives 0.
    void close();

private:
    // Makes room for `more` samples, keeping the queued ones in order.
    void grow(std::size_t more);

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::int16_t> ring_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    bool closed_ = false;
};

} // namespace Korvane
