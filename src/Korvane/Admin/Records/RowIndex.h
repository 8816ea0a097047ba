// What a console table prepares once per load so that a keystroke touches no row record.

#pragma once

#include <QLocale>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

// What a console table prepares once per load so that a keystroke touches no row record: each
// row's searched texts folded for case, and a rank per sort column. One thread at a time.
namespace Korvane::Admin {

using RowPositions = std::vector<std::uint32_t>;

// The rows' searched texts, folded once and kept end to end in one buffer, so that a search is one scan
// of the buffer instead of a call per text. A search whose text holds the previous one looks only among
// the previous matches, so typing on narrows instead of starting over. Letter case follows `locale`'s
// rules (in Turkish "I" is the capital of a dotless "ı" and "İ" that of "i"), for the texts and the needle alike.
class FoldedSearch {
public:
    explicit FoldedSearch(std::size_t textsPerRow = 1, const QLocale& locale = QLocale())
        : stride_(textsPerRow == 0 ? 1 : textsPerRow), locale_(locale)
    {
    }

    // One row's texts, as many as `textsPerRow` (missing ones are empty, extra ones ignored).
    void addRow(std::initializer_list<QString> texts);
    std::size_t rows() const { return (starts_.size() - 1) / stride_; }
    const QLocale& locale() const { return locale_; }

    // Positions, in load order, of the rows of which some text holds `needle` without regard to case;
    // every row for an empty needle.
    const RowPositions& matching(const QString& needle);

private:
    QString foldCase(const QString& text) const;
    bool holds(std::uint32_t row, const QString& folded) const;
    RowPositions scan(const QString& folded) const;

    std::size_t stride_;
    QLocale locale_;
    // Every text followed by one separator; starts_[i] is where text i begins, and one more entry
    // marks the end.
    QString buffer_;
    std::vector<qsizetype> starts_{0};
    QString lastNeedle_;
    RowPositions last_;
    bool haveLast_ = false;
};

// Ranks of rows under an order: rows equal under it share a rank, ranks count up from 0 without gaps.
template <class Key, class Less>
std::vector<std::uint32_t> ranksOf(const std::vector<Key>& keys, Less less);
template <class Key>
std::vector<std::uint32_t> ranksOf(const std::vector<Key>& keys)
{
    return ranksOf(keys, [](const Key& a, const Key& b) { return a < b; });
}

// The positions ordered by their ranks, ties kept in the order given (a stable counting sort,
// linear in the positions and the ranks).
RowPositions byRank(const RowPositions& positions, const std::vector<std::uint32_t>& ranks, bool ascending);

// Ranks under several orders at once: the first decides, the next ones break its ties.
std::vector<std::uint32_t> combinedRanks(const std::vector<const std::vector<std::uint32_t>*>& levels,
                                         const std::vector<bool>& ascending);

template <class Key, class Less>
std::vector<std::uint32_t> ranksOf(const std::vector<Key>& keys, Less less)
{
    std::vector<std::uint32_t> positions(keys.size());
    for (std::uint32_t index = 0; index < positions.size(); ++index) positions[index] = index;
    std::sort(positions.begin(), positions.end(), [&](std::uint32_t a, std::uint32_t b) { return less(keys[a], keys[b]); });
    std::vector<std::uint32_t> ranks(keys.size());
    std::uint32_t rank = 0;
    for (std::size_t at = 0; at < positions.size(); ++at) {
        if (at > 0 && less(keys[positions[at - 1]], keys[positions[at]])) ++rank;
        ranks[positions[at]] = rank;
    }
    return ranks;
}

} // namespace Korvane::Admin
