// A shortest edit script between two texts' lines.

#include "ToolsGit/LineDiff.h"

#include <string>
#include <unordered_map>

namespace ToolsGit {

namespace {

// Turns two texts into the list of lines removed from the first and added in the second. Each text
// is cut into lines, equal lines get equal integers, and a recursive search over those integers
// marks positions in two flag vectors, one per text. A final walk then reads both vectors side by
// side to build the output. The search must finish before that walk, which takes an unmarked
// position as a line both texts share.
std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto feed = text.find('\n', start);
        // The cut falls after the feed, so "a\n\nb" gives "a\n", "\n" and "b". A closing feed adds
        // no empty last line, and an empty text gives no lines.
        const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Marks removed positions of `a` and inserted positions of `b` with the divide-and-conquer form
// of Myers' algorithm, so memory stays linear in the input whatever the distance.
class Differ {
public:
    // Keeps references, so both vectors must outlive this object. The marks mean something only
    // after run().
    Differ(const std::vector<int>& a, const std::vector<int>& b)
        : a_(a), b_(b), removed(a.size(), false), inserted(b.size(), false)
    {
    }

    void run() { compare(0, static_cast<long>(a_.size()), 0, static_cast<long>(b_.size())); }

    const std::vector<int>& a_;
    const std::vector<int>& b_;
    std::vector<bool> removed;
    std::vector<bool> inserted;

private:
    struct Snake {
        long x, y, u, v;
    };

    void compare(long aLo, long aHi, long bLo, long bHi)
    {
        while (aLo < aHi && bLo < bHi && a_[aLo] == b_[bLo]) ++aLo, ++bLo;
        while (aLo < aHi && bLo < bHi && a_[aHi - 1] == b_[bHi - 1]) --aHi, --bHi;
        if (aLo == aHi) {
            for (long j = bLo; j < bHi; ++j) inserted[j] = true;
            return;
        }
        if (bLo == bHi) {
            for (long i = aLo; i < aHi; ++i) removed[i] = true;
            return;
        }
        // Both ranges are non-empty and differ at both ends here, so at least two edits remain and
        // each half receives at least one, which makes the recursion shrink. The snake itself is a
        // run of equal lines and stays unmarked. For a = {0, 1} and b = {1, 2} it runs from (1, 0)
        // to (2, 1), leaving a[0] to remove and b[1] to insert.
        const Snake snake = middleSnake(aLo, aHi, bLo, bHi);
        compare(aLo, snake.x, bLo, snake.y);
        compare(snake.u, aHi, snake.v, bHi);
    }

    Snake middleSnake(long aLo, long aHi, long bLo, long bHi)
    {
        const long n = aHi - aLo;
        const long m = bHi - bLo;
        const long delta = n - m;
        const bool odd = (delta & 1) != 0;
        const long limit = (n + m + 1) / 2 + 1;
        const long offset = limit + 1;
        // Diagonals k = x - y can be negative, hence the offset; the outermost slots let k - 1 and
        // k + 1 be read at the borders. Recursive calls can reuse both buffers because the snake
        // is returned by value before the next search refills them.
        forward_.assign(static_cast<std::size_t>(2 * offset + 1), -1);
        backward_.assign(static_cast<std::size_t>(2 * offset + 1), -1);
        forward_[offset + 1] = 0;
        backward_[offset + 1] = 0;
        const auto A = [&](long i) { return a_[aLo + i]; };
        const auto B = [&](long j) { return b_[bLo + j]; };
        const auto rA = [&](long i) { return a_[aHi - 1 - i]; };
        const auto rB = [&](long j) { return b_[bHi - 1 - j]; };

        for (long d = 0; d <= limit; ++d) {
            for (long k = -d; k <= d; k += 2) {
                // Takes the neighbour that reaches further: from k + 1 an insertion keeps x, from
                // k - 1 a removal adds one.
                long x = (k == -d || (k != d && forward_[offset + k - 1] < forward_[offset + k + 1]))
                             ? forward_[offset + k + 1]
                             : forward_[offset + k - 1] + 1;
                long y = x - k;
                const long x0 = x, y0 = y;
                while (x < n && y < m && A(x) == B(y)) ++x, ++y;
                forward_[offset + k] = x;
                const long c = delta - k;
                // An odd delta means an odd number of edits, so the paths meet in a forward step,
                // against backward values of round d - 1. The range test also keeps c inside the
                // buffer.
                if (odd && c >= -(d - 1) && c <= d - 1 && forward_[offset + k] + backward_[offset + c] >= n)
                    return Snake{aLo + x0, bLo + y0, aLo + x, bLo + y};
            }
            for (long c = -d; c <= d; c += 2) {
                long x = (c == -d || (c != d && backward_[offset + c - 1] < backward_[offset + c + 1]))
                             ? backward_[offset + c + 1]
                             : backward_[offset + c - 1] + 1;
                long y = x - c;
                const long x0 = x, y0 = y;
                while (x < n && y < m && rA(x) == rB(y)) ++x, ++y;
                backward_[offset + c] = x;
                const long k = delta - c;
                if (!odd && k >= -d && k <= d && forward_[offset + k] + backward_[offset + c] >= n)
                    return Snake{aLo + (n - x), bLo + (m - y), aLo + (n - x0), bLo + (m - y0)};
            }
        }
        // Unreachable: the two searches always meet by d = (n + m + 1) / 2.
        return Snake{aLo, bLo, aLo, bLo};
    }

    std::vector<long> forward_;
    std::vector<long> backward_;
};

std::string_view withoutFeed(std::string_view line)
{
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return line;
}

} // namespace

LineDiffResult lineDiff(std::string_view oldText, std::string_view newText)
{
    const auto oldLines = splitLines(oldText);
    const auto newLines = splitLines(newText);
    std::unordered_map<std::string_view, int> numbers;
    const auto number = [&](std::string_view line) {
        // A new line gets the next free number and a known one keeps its own: "a\nb\na\n" becomes
        // 0, 1, 0.
        return numbers.emplace(line, static_cast<int>(numbers.size())).first->second;
    };
    std::vector<int> a, b;
    a.reserve(oldLines.size());
    b.reserve(newLines.size());
    for (auto line : oldLines) a.push_back(number(line));
    for (auto line : newLines) b.push_back(number(line));

    Differ differ(a, b);
    differ.run();

    LineDiffResult result;
    std::size_t i = 0, j = 0;
    while (i < oldLines.size() || j < newLines.size()) {
        if (i < oldLines.size() && differ.removed[i]) {
            result.lines.push_back("- " + std::string(withoutFeed(oldLines[i])));
            ++result.removed;
            ++i;
        } else if (j < newLines.size() && differ.inserted[j]) {
            result.lines.push_back("+ " + std::string(withoutFeed(newLines[j])));
            ++result.added;
            ++j;
        } else {
            // Neither side is marked, so these lines match and both indexes advance together.
            ++i;
            ++j;
        }
    }
    return result;
}

} // namespace ToolsGit
