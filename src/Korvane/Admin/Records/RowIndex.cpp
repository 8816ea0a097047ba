// What a console table prepares once per load: folded search texts and a rank per sort column.

#include "Korvane/Admin/Records/RowIndex.h"

#include <algorithm>

namespace Korvane::Admin {

namespace {

// Ends every text in the buffer; a match running over it spans two texts and does not count.
constexpr QChar separator = u'\n';

} // namespace

QString FoldedSearch::foldCase(const QString& text) const
{
    // The locale lowers its own letters first; folding then joins the forms lowering leaves apart
    // (a final "ς" and "σ").
    return locale_.toLower(text).toCaseFolded();
}

void FoldedSearch::addRow(std::initializer_list<QString> texts)
{
    std::size_t added = 0;
    for (const auto& text : texts) {
        if (added++ == stride_) break;
        buffer_ += foldCase(text);
        buffer_ += separator;
        starts_.push_back(buffer_.size());
    }
    for (; added < stride_; ++added) {
        buffer_ += separator;
        starts_.push_back(buffer_.size());
    }
    haveLast_ = false;
}

bool FoldedSearch::holds(std::uint32_t row, const QString& folded) const
{
    const auto first = static_cast<std::size_t>(row) * stride_;
    for (std::size_t at = first; at < first + stride_; ++at) {
        const QStringView text(buffer_.constData() + starts_[at], starts_[at + 1] - starts_[at] - 1);
        if (text.contains(folded)) return true;
    }
    return false;
}

RowPositions FoldedSearch::scan(const QString& folded) const
{
    RowPositions found;
    const QStringView all(buffer_);
    qsizetype from = 0;
    while (true) {
        const auto hit = all.indexOf(folded, from);
        if (hit < 0) break;
        // The text the match begins in; starts_ counts up, so the first start past the hit ends it.
        const auto next = std::upper_bound(starts_.begin(), starts_.end(), hit);
        const auto text = static_cast<std::size_t>(next - starts_.begin()) - 1;
        if (hit + folded.size() < *next) {
            const auto row = static_cast<std::uint32_t>(text / stride_);
            found.push_back(row);
            // The row is in; its other texts need no look.
            from = starts_[(static_cast<std::size_t>(row) + 1) * stride_];
        } else {
            from = hit + 1;
        }
    }
    return found;
}

const RowPositions& FoldedSearch::matching(const QString& needle)
{
    const auto folded = foldCase(needle);
    if (haveLast_ && folded == lastNeedle_) return last_;
    RowPositions found;
    const auto count = static_cast<std::uint32_t>(rows());
    if (folded.isEmpty()) {
        found.resize(count);
        for (std::uint32_t row = 0; row < count; ++row) found[row] = row;
    } else if (haveLast_ && folded.contains(lastNeedle_)) {
        // Every row that holds the longer text holds the shorter one. Where nearly every row matches, a
        // look per row also beats the scan, which restarts its search after every hit.
        for (const auto row : last_)
            if (holds(row, folded)) found.push_back(row);
    } else {
        found = scan(folded);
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
