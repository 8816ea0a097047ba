#include "Korvane/Admin/Records/RowIndex.h"

#include <algorithm>

namespace Korvane::Admin {

void FoldedSearch::addRow(std::initializer_list<QString> texts)
{
    std::size_t added = 0;
    for (const auto& text : texts) {
        if (added++ == stride_) break;
        texts_.push_back(text.toCaseFolded());
    }
    for (; added < stride_; ++added) texts_.emplace_back();
    haveLast_ = false;
}

const RowPositions& FoldedSearch::matching(const QString& needle)
{
    const auto folded = needle.toCaseFolded();
    const auto holds = [&](std::uint32_t row) {
        const auto* texts = texts_.data() + static_cast<std::size_t>(row) * stride_;
        for (std::size_t at = 0; at < stride_; ++at)
            if (texts[at].contains(folded)) return true;
        return false;
    };
    if (haveLast_ && folded == lastNeedle_) return last_;
    RowPositions found;
    if (haveLast_ && folded.contains(lastNeedle_)) {
        // Every row that holds the longer text holds the shorter one.
        for (const auto row : last_)
            if (holds(row)) found.push_back(row);
    } else {
        const auto count = static_cast<std::uint32_t>(rows());
        found.reserve(count);
        for (std::uint32_t row = 0; row < count; ++row)
            if (folded.isEmpty() || holds(row)) found.push_back(row);
    }
    last_ = std::move(found);
    lastNeedle_ = folded;
    haveLast_ = true;
    return last_;
}

RowPositions byRank(const RowPositions& positions, const std::vector<std::uint32_t>& ranks, bool ascending)
{
    std::uint32_t highest = 0;
    for (const auto position : positions) highest = std::max(highest, ranks[position]);
    std::vector<std::uint32_t> starts(static_cast<std::size_t>(highest) + 2, 0);
    for (const auto position : positions) {
        const auto rank = ascending ? ranks[position] : highest - ranks[position];
        ++starts[rank + 1];
    }
    for (std::size_t at = 1; at < starts.size(); ++at) starts[at] += starts[at - 1];
    RowPositions ordered(positions.size());
    for (const auto position : positions) {
        const auto rank = ascending ? ranks[position] : highest - ranks[position];
        ordered[starts[rank]++] = position;
    }
    return ordered;
}

std::vector<std::uint32_t> combinedRanks(const std::vector<const std::vector<std::uint32_t>*>& levels,
                                         const std::vector<bool>& ascending)
{
    if (levels.empty()) return {};
    const auto count = levels.front()->size();
    std::vector<std::uint32_t> rows(count);
    for (std::uint32_t index = 0; index < count; ++index) rows[index] = index;
    const auto order = [&](std::uint32_t a, std::uint32_t b) {
        for (std::size_t level = 0; level < levels.size(); ++level) {
            const auto left = (*levels[level])[a];
            const auto right = (*levels[level])[b];
            if (left != right) return ascending[level] ? left < right : left > right;
        }
        return false;
    };
    return ranksOf(rows, order);
}

} // namespace Korvane::Admin
