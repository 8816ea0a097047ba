// How samples are pushed into and popped from the fixed ring without waiting.

#include "Korvane/Media/SampleQueue.h"

#include <algorithm>

namespace Korvane {

void SampleQueue::push(std::span<const std::int16_t> samples)
{
    {
        const std::lock_guard lock(mutex_);
        if (closed_) return;
        const auto room = ring_.size() - size_;
        if (samples.size() > room) {
            dropped_ += samples.size() - room;
            samples = samples.first(room);
        }
        auto tail = (head_ + size_) % ring_.size();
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
    ready_.wait(lock, [this] { return size_ > 0 || closed_; });
    const auto count = std::min(into.size(), size_);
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
