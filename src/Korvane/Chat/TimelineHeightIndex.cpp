// The heights of the timeline's rows and their running sums.

#include "Korvane/Chat/TimelineHeightIndex.h"

#include <algorithm>
#include <bit>

namespace Korvane {

void TimelineHeightIndex::clear()
{
    heights_.clear();
    tree_.clear();
    dirty_ = false;
}

void TimelineHeightIndex::insert(std::size_t position, std::size_t count, int height)
{
    position = std::min(position, heights_.size());
    heights_.insert(heights_.begin() + static_cast<std::ptrdiff_t>(position), count, std::max(height, 0));
    dirty_ = true;
}

void TimelineHeightIndex::erase(std::size_t position, std::size_t count)
{
    if (position >= heights_.size()) return;
    count = std::min(count, heights_.size() - position);
    const auto first = heights_.begin() + static_cast<std::ptrdiff_t>(position);
    heights_.erase(first, first + static_cast<std::ptrdiff_t>(count));
    dirty_ = true;
}

void TimelineHeightIndex::setHeight(std::size_t row, int height)
{
    height = std::max(height, 0);
    const int delta = height - heights_[row];
    if (delta == 0) return;
    heights_[row] = height;
    if (dirty_) return;
    for (std::size_t i = row + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
}

void TimelineHeightIndex::rebuild() const
{
    // Linear construction: each node passes its sum on to its parent once.
    tree_.assign(heights_.size() + 1, 0);
    for (std::size_t i = 1; i < tree_.size(); ++i) {
        tree_[i] += heights_[i - 1];
        const std::size_t parent = i + (i & (~i + 1));
        if (parent < tree_.size()) tree_[parent] += tree_[i];
    }
    dirty_ = false;
}

std::int64_t TimelineHeightIndex::offsetOf(std::size_t row) const
{
    if (dirty_) rebuild();
    row = std::min(row, heights_.size());
    std::int64_t sum = 0;
    for (std::size_t i = row; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
}

std::int64_t TimelineHeightIndex::total() const { return offsetOf(heights_.size()); }

std::size_t TimelineHeightIndex::rowAt(std::int64_t y) const
{
    if (heights_.empty()) return 0;
    if (dirty_) rebuild();
    if (y < 0) return 0;
    // Descend the tree for the number of leading rows whose sum stays at or below y.
    std::size_t position = 0;
    std::int64_t remaining = y;
    for (std::size_t step = std::bit_floor(heights_.size()); step > 0; step >>= 1) {
        const std::size_t next = position + step;
        if (next < tree_.size() && tree_[next] <= remaining) {
            position = next;
            remaining -= tree_[next];
        }
    }
    // `position` rows end at or before y, so y lies in row `position`; rows of height 0 are passed.
    return std::min(position, heights_.size() - 1);
}

} // namespace Korvane
