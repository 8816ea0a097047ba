// How samples are pushed into and popped from the growing ring.

#include "Korvane/Media/SampleQueue.h"

#include <algorithm>

namespace Korvane {

// Hands samples from a pushing thread to a popping one through a ring: head_ is the oldest sample
// and size_ the number queued. Copies are split where they pass the ring's end. grow relies on
// push already holding the mutex, and unrolls the ring so that the oldest sample lands at index 0.
void SampleQueue::grow(std::size_t more)
{
    std::vector<std::int16_t> larger(std::max(ring_.size() * 2, size_ + more));
    const auto first = std::min(size_, ring_.size() - head_);
    std::copy_n(ring_.data() + head_, first, larger.data());
    std::copy_n(ring_.data(), size_ - first, larger.data() + first);
    ring_ = std::move(larger);
    head_ = 0;
}

void SampleQueue::push(std::span<const std::int16_t> samples)
{
    {
        const std::lock_guard lock(mutex_);
        if (closed_) return;
        if (samples.size() > ring_.size() - size_) grow(samples.size());
        const auto tail = (head_ + size_) % ring_.size();
        // With a ring of 8, head_ 6 and size_ 1, three samples start at index 7: one goes there,
        // two to indexes 0 and 1.
        const auto first = std::min(samples.size(), ring_.size() - tail);
        std::copy_n(samples.data(), first, ring_.data() + tail);
        std::copy_n(samples.data() + first, samples.size() - first, ring_.data());
        size_ += samples.size();
    }
    ready_.notify_one();
}

std::size_t SampleQueue::pop(std::span<std::int16_t> into)
{
    std::unique_lock lock(mutex_);
    // Checking size_ and closed_ under the lock also covers a push or close that came before the
    // wait.
    ready_.wait(lock, [this] { return size_ > 0 || closed_; });
    const auto count = std::min(into.size(), size_);
    if (count == 0) return 0;
    const auto first = std::min(count, ring_.size() - head_);
    std::copy_n(ring_.data() + head_, first, into.data());
    std::copy_n(ring_.data(), count - first, into.data() + first);
    head_ = (head_ + count) % ring_.size();
    size_ -= count;
    return count;
}

void SampleQueue::close()
{
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

} // namespace Korvane
