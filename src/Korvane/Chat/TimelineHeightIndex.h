// The heights of the timeline's rows and their running sums.

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Korvane {

// The heights of the timeline's rows and their running sums, so the row at a scroll offset and the
// offset of a row are found in logarithmic time among thousands of rows. A row's height starts as
// an estimate and is replaced once the row has been measured. Structural edits (insert, erase)
// rebuild the sums on the next query, once per batch of edits.
class TimelineHeightIndex {
public:
    std::size_t size() const { return heights_.size(); }
    bool empty() const { return heights_.empty(); }

    void clear();
    void insert(std::size_t position, std::size_t count, int height);
    void erase(std::size_t position, std::size_t count);

    int height(std::size_t row) const { return heights_[row]; }
    // Negative heights count as 0.
    void setHeight(std::size_t row, int height);

    // The sum of the heights of the rows before `row`; `row` may equal size().
    std::int64_t offsetOf(std::size_t row) const;
    std::int64_t total() const;
    // The row that covers offset `y`: the last row whose offset is at most y; 0 for y below 0 and
    // the last row for y past the end. Only for a non-empty index.
    std::size_t rowAt(std::int64_t y) const;

private:
    void rebuild() const;

    std::vector<int> heights_;
    // A Fenwick tree over heights_, one-based.
    mutable std::vector<std::int64_t> tree_;
    mutable bool dirty_ = false;
};

} // namespace Korvane
