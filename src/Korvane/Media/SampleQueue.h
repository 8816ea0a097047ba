// The fixed ring of audio samples between the capture thread and a worker.

#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace Korvane {

// A fixed ring of samples between the capture's thread and a worker: `push` copies under a short
// lock and never allocates; samples that do not fit are dropped (and counted), since the capture
// must never wait for the decoder.
class SampleQueue {
public:
    explicit SampleQueue(std::size_t capacity) : ring_(capacity) {}

    void push(std::span<const std::int16_t> samples);
    // Waits until samples are queued or the queue is closed; copies up to `into.size()` samples and
    // gives their number (0 once closed and empty).
    std::size_t pop(std::span<std::int16_t> into);
    // No more pushes: `pop` drains what is left, then gives 0.
    void close();

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::int16_t> ring_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    std::size_t dropped_ = 0;
    bool closed_ = false;
};

} // namespace Korvane
