// The word-by-word difference of two versions of an answer.

#include "Korvane/Messages/TrackedChanges.h"

#include "Korvane/Messages/AttributedMarkdown.h"

#include <QTextBoundaryFinder>

#include <set>
#include <vector>

namespace Korvane {

namespace {

// Myers' shortest edit script: the token offsets removed from `a` and inserted into `b`.
void shortestEdit(const QStringList& a, const QStringList& b, std::set<qsizetype>& removed, std::set<qsizetype>& inserted)
{
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    const qsizetype max = n + m;
    const qsizetype offset = max + 1;
    std::vector<qsizetype> v(size_t(2 * max + 3), 0);
    std::vector<std::vector<qsizetype>> trace;
    qsizetype found = -1;
    for (qsizetype d = 0; d <= max && found < 0; ++d) {
        trace.push_back(v);
        for (qsizetype k = -d; k <= d; k += 2) {
            qsizetype x;
            if (k == -d || (k != d && v[size_t(offset + k - 1)] < v[size_t(offset + k + 1)]))
                x = v[size_t(offset + k + 1)];
            else
                x = v[size_t(offset + k - 1)] + 1;
            qsizetype y = x - k;
            while (x < n && y < m && a[x] == b[y]) {
                ++x;
                ++y;
            }
            v[size_t(offset + k)] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    // Walk back through the saved rounds.
    qsizetype x = n;
    qsizetype y = m;
    for (qsizetype d = found; d > 0; --d) {
        const std::vector<qsizetype>& previous = trace[size_t(d)];
        const qsizetype k = x - y;
        qsizetype previousK;
        if (k == -d || (k != d && previous[size_t(offset + k - 1)] < previous[size_t(offset + k + 1)]))
            previousK = k + 1;
        else
            previousK = k - 1;
        const qsizetype previousX = previous[size_t(offset + previousK)];
        const qsizetype previousY = previousX - previousK;
        while (x > previousX && y > previousY) {
            --x;
            --y;
        }
        if (x == previousX)
            inserted.insert(previousY);
        else
            removed.insert(previousX);
        x = previousX;
        y = previousY;
    }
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
