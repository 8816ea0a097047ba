// The word-by-word difference of two versions of an answer.

#include "Korvane/Messages/TrackedChanges.h"

#include "Korvane/Messages/AttributedMarkdown.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <set>
#include <vector>

namespace Korvane {

namespace {

// Myers' greedy search for the shortest edit script: round d holds, for each diagonal k = x - y,
// the furthest x that d edits reach, and walking back from the end through the rounds gives the
// script. Keeping every round's row for that walk would take D rows of n + m entries (gigabytes for a
// long answer reworded throughout); instead each half of the rounds is searched again from its first
// row, only over the diagonals from which the known end of that half can still be reached, and the
// diagonal the walk crosses in the middle is carried forward. The script is the same, the memory
// grows with n + m, and the time is a few times that of one search.
class ShortestEdit {
public:
    ShortestEdit(const QStringList& a, const QStringList& b, std::set<qsizetype>& removed,
                 std::set<qsizetype>& inserted)
        : m_removed(removed), m_inserted(inserted)
    {
        // Tokens as numbers: comparing them is what the search does most.
        QHash<QString, qsizetype> numbers;
        const auto number = [&numbers](const QStringList& tokens) {
            std::vector<qsizetype> result;
            result.reserve(size_t(tokens.size()));
            for (const QString& token : tokens) {
                auto found = numbers.constFind(token);
                if (found == numbers.constEnd()) found = numbers.insert(token, numbers.size());
                result.push_back(found.value());
            }
            return result;
        };
        m_a = number(a);
        m_b = number(b);
    }

    void run()
    {
        const qsizetype n = qsizetype(m_a.size());
        const qsizetype m = qsizetype(m_b.size());
        Row first;
        first.x = {slide(0, 0)};
        // The number of edits D: the first round in which some diagonal reaches the end.
        Row row = first;
        Row next;
        qsizetype edits = 0;
        while (!reachesEnd(row, n, m)) {
            ++edits;
            advance(row, next, edits, -edits, edits);
            std::swap(row, next);
        }
        row = {};
        next = {};
        if (edits > 0) walkBack(first, 0, 0, edits, n - m);
    }

private:
    // The furthest x of one round on the diagonals from `low` on (those of the other parity unused);
    // while the walk's middle is sought, `origin` holds the diagonal each one's path crossed there.
    struct Row {
        qsizetype low = 0;
        std::vector<qsizetype> x;
        std::vector<qsizetype> origin;
        qsizetype at(qsizetype k) const { return x[size_t(k - low)]; }
    };

    // Round d's path on diagonal k comes down from k + 1 (an insertion) rather than across from
    // k - 1 (a removal) when that reaches at least as far, and always on the round's lowest diagonal.
    static bool fromAbove(const Row& previous, qsizetype k, qsizetype d)
    {
        return k == -d || (k != d && previous.at(k - 1) < previous.at(k + 1));
    }

    // The end of the run of equal tokens on diagonal k from x.
    qsizetype slide(qsizetype x, qsizetype k) const
    {
        const qsizetype n = qsizetype(m_a.size());
        const qsizetype m = qsizetype(m_b.size());
        while (x < n && x - k < m && m_a[size_t(x)] == m_b[size_t(x - k)])
            ++x;
        return x;
    }

    static bool reachesEnd(const Row& row, qsizetype n, qsizetype m)
    {
        for (qsizetype k = row.low; k < row.low + qsizetype(row.x.size()); k += 2)
            if (row.at(k) >= n && row.at(k) - k >= m) return true;
        return false;
    }

    // Round d from round d - 1, on the diagonals [low, high] that round d reaches.
    void advance(const Row& previous, Row& next, qsizetype d, qsizetype low, qsizetype high) const
    {
        low = std::max(low, -d);
        high = std::min(high, d);
        if ((low - d) % 2 != 0) ++low;
        next.low = low;
        next.x.assign(size_t(std::max<qsizetype>(high - low + 1, 0)), 0);
        const bool follow = !previous.origin.empty();
        next.origin.assign(follow ? next.x.size() : 0, 0);
        for (qsizetype k = low; k <= high; k += 2) {
            const bool above = fromAbove(previous, k, d);
            const qsizetype from = above ? k + 1 : k - 1;
            next.x[size_t(k - low)] = slide(above ? previous.at(from) : previous.at(from) + 1, k);
            if (follow) next.origin[size_t(k - low)] = previous.origin[size_t(from - previous.low)];
        }
    }

    // The script's edits of rounds d0 + 1 … d1, whose walk is on diagonal k0 after round d0 (`start`)
    // and on k1 after round d1.
    void walkBack(const Row& start, qsizetype d0, qsizetype k0, qsizetype d1, qsizetype k1)
    {
        if (d1 - d0 == 1) {
            const qsizetype x = start.at(k0);
            if (k1 == k0 - 1)
                m_inserted.insert(x - k0);
            else
                m_removed.insert(x);
            return;
        }
        const qsizetype middle = d0 + (d1 - d0) / 2;
        Row kept;
        qsizetype crossed = 0;
        {
            Row row;
            Row next;
            const Row* previous = &start;
            for (qsizetype d = d0 + 1; d <= d1; ++d) {
                // Only diagonals within d1 - d of k1 can still lead to it.
                advance(*previous, next, d, k1 - (d1 - d), k1 + (d1 - d));
                std::swap(row, next);
                previous = &row;
                if (d == middle) {
                    kept = row;
                    row.origin.resize(row.x.size());
                    for (size_t i = 0; i < row.origin.size(); ++i)
                        row.origin[i] = row.low + qsizetype(i);
                }
            }
            crossed = row.origin[size_t(k1 - row.low)];
        }
        walkBack(start, d0, k0, middle, crossed);
        walkBack(kept, middle, crossed, d1, k1);
    }

    std::vector<qsizetype> m_a;
    std::vector<qsizetype> m_b;
    std::set<qsizetype>& m_removed;
    std::set<qsizetype>& m_inserted;
};

// Myers' shortest edit script: the token offsets removed from `a` and inserted into `b`.
void shortestEdit(const QStringList& a, const QStringList& b, std::set<qsizetype>& removed,
                  std::set<qsizetype>& inserted)
{
    ShortestEdit(a, b, removed, inserted).run();
}

} // namespace

QStringList TrackedChanges::diffTokens(const QString& text)
{
    QStringList tokens;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype tokenStart = 0;
    qsizetype start = 0;
    std::optional<bool> previousSpace;
    while (true) {
        const qsizetype end = graphemes.toNextBoundary();
        if (end < 0)
            break;
        const bool space = text[start].isSpace();
        if (previousSpace && *previousSpace != space) {
            tokens.append(text.mid(tokenStart, start - tokenStart));
            tokenStart = start;
        }
        previousSpace = space;
        start = end;
    }
    if (tokenStart < text.size())
        tokens.append(text.mid(tokenStart));
    return tokens;
}

QList<TrackedChanges::Run> TrackedChanges::runsOfPlainText(const QString& earlier, const QString& later)
{
    const QStringList a = diffTokens(earlier);
    const QStringList b = diffTokens(later);
    std::set<qsizetype> removed;
    std::set<qsizetype> inserted;
    shortestEdit(a, b, removed, inserted);
    QList<Run> runs;
    auto append = [&runs](const QString& token, Mark mark) {
        if (!runs.isEmpty() && runs.last().mark == mark)
            runs.last().text += token;
        else
            runs.append({token, mark});
    };
    qsizetype j = 0;
    qsizetype k = 0;
    while (true) {
        while (j < a.size() && removed.contains(j))
            append(a[j++], Mark::removed);
        if (k >= b.size())
            break;
        if (inserted.contains(k)) {
            append(b[k++], Mark::inserted);
            continue;
        }
        append(b[k], Mark::kept);
        ++j;
        ++k;
    }
    return runs;
}

QList<TrackedChanges::Run> TrackedChanges::runs(const QString& earlierMarkdown, const QString& laterMarkdown)
{
    return runsOfPlainText(markdownAttributedText(earlierMarkdown).plainText(),
                           markdownAttributedText(laterMarkdown).plainText());
}

std::optional<int> TrackedChanges::currentIndex(std::optional<int> chosen, int count)
{
    if (count <= 0)
        return std::nullopt;
    return std::max(0, std::min(count - 1, chosen.value_or(count - 1)));
}

} // namespace Korvane
