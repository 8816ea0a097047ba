#include "ToolsFiles/TextDiff.h"

#include "DesktopCore/UnicodeText.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace ToolsFiles {

using DesktopCore::JSONValue;

namespace {

std::optional<std::int64_t> intMember(const JSONValue& value, std::string_view key)
{
    const auto* member = value[key];
    return member ? member->intValue() : std::nullopt;
}

// Equal lines get equal numbers (0 to count - 1), so the search compares integers; equality stays
// byte equality.
struct NumberedLines {
    std::vector<std::int32_t> old;
    std::vector<std::int32_t> updated;
    std::size_t count = 0;
};

NumberedLines internLines(const std::vector<std::string_view>& oldLines, const std::vector<std::string_view>& newLines)
{
    std::unordered_map<std::string_view, std::int32_t> numbers;
    numbers.reserve(oldLines.size() + newLines.size());
    const auto number = [&](std::string_view line) {
        return numbers.try_emplace(line, static_cast<std::int32_t>(numbers.size())).first->second;
    };
    NumberedLines result;
    result.old.reserve(oldLines.size());
    for (const auto line : oldLines)
        result.old.push_back(number(line));
    result.updated.reserve(newLines.size());
    for (const auto line : newLines)
        result.updated.push_back(number(line));
    result.count = numbers.size();
    return result;
}

struct Deadline {
    const DesktopCore::Clock* clock;
    DesktopCore::Clock::MonotonicTime at;

    bool passed() const { return clock->monotonicNow() > at; }
};

// Marks a shortest edit script between two number sequences: the search runs from both ends at
// once, splits the problem where the two meet and solves the halves the same way (Myers' linear
// space form). A search that passes `costLimit` edits without meeting splits at the furthest point
// either side reached instead, which keeps the script correct, at worst a little longer, and the
// time near linear on texts that share little.
class LineMatcher {
public:
    LineMatcher(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b, std::optional<Deadline> deadline)
        : a_(a), b_(b), deadline_(deadline), removed_(a.size(), 0), added_(b.size(), 0),
          forward_(a.size() + b.size() + 3), backward_(a.size() + b.size() + 3),
          offset_(static_cast<std::ptrdiff_t>(b.size()) + 1)
    {
        std::ptrdiff_t root = 1;
        while (root * root < static_cast<std::ptrdiff_t>(a.size() + b.size()))
            ++root;
        costLimit_ = std::max<std::ptrdiff_t>(256, root);
    }

    // False when the deadline passed first.
    bool run()
    {
        std::vector<Box> pending{{0, static_cast<std::ptrdiff_t>(a_.size()), 0, static_cast<std::ptrdiff_t>(b_.size())}};
        while (!pending.empty()) {
            auto box = pending.back();
            pending.pop_back();
            while (box.oldLow < box.oldHigh && box.newLow < box.newHigh && a_[at(box.oldLow)] == b_[at(box.newLow)]) {
                ++box.oldLow;
                ++box.newLow;
            }
            while (box.oldLow < box.oldHigh && box.newLow < box.newHigh &&
                   a_[at(box.oldHigh - 1)] == b_[at(box.newHigh - 1)]) {
                --box.oldHigh;
                --box.newHigh;
            }
            if (box.oldLow == box.oldHigh || box.newLow == box.newHigh) {
                std::fill(removed_.begin() + box.oldLow, removed_.begin() + box.oldHigh, 1);
                std::fill(added_.begin() + box.newLow, added_.begin() + box.newHigh, 1);
                continue;
            }
            const auto split = middle(box);
            if (!split) return false;
            pending.push_back({split->first, box.oldHigh, split->second, box.newHigh});
            pending.push_back({box.oldLow, split->first, box.newLow, split->second});
        }
        return true;
    }

    const std::vector<char>& removed() const { return removed_; }
    const std::vector<char>& added() const { return added_; }

private:
    struct Box {
        std::ptrdiff_t oldLow, oldHigh, newLow, newHigh;
    };
    static constexpr std::ptrdiff_t none = -1;

    static std::size_t at(std::ptrdiff_t index) { return static_cast<std::size_t>(index); }

    // A point on a shortest path through the box (or, past the cost limit, on a good one), strictly
    // inside it so that both halves are smaller. Diagonal k holds the points with x - y = k; the
    // tables keep the furthest x each search reached on each diagonal, `none` where it reached none.
    std::optional<std::pair<std::ptrdiff_t, std::ptrdiff_t>> middle(const Box& box)
    {
        const std::ptrdiff_t n = box.oldHigh - box.oldLow;
        const std::ptrdiff_t m = box.newHigh - box.newLow;
        const std::int32_t* a = a_.data() + box.oldLow;
        const std::int32_t* b = b_.data() + box.newLow;
        const std::ptrdiff_t delta = n - m;
        const bool odd = (delta & 1) != 0;
        std::ptrdiff_t* forward = forward_.data() + offset_;
        std::ptrdiff_t* backward = backward_.data() + offset_;
        const auto inside = [&](std::ptrdiff_t x, std::ptrdiff_t y) {
            return std::pair{box.oldLow + x, box.newLow + y};
        };

        forward[0] = 0;
        backward[delta] = n;
        std::ptrdiff_t forwardLow = 0;
        std::ptrdiff_t forwardHigh = 0;
        std::ptrdiff_t backwardLow = delta;
        std::ptrdiff_t backwardHigh = delta;
        for (std::ptrdiff_t cost = 1;; ++cost) {
            if (deadline_ && deadline_->passed()) return std::nullopt;

            std::ptrdiff_t low = forwardLow - 1 < -m ? forwardLow + 1 : forwardLow - 1;
            std::ptrdiff_t high = forwardHigh + 1 > n ? forwardHigh - 1 : forwardHigh + 1;
            for (std::ptrdiff_t k = low; k <= high; k += 2) {
                std::ptrdiff_t x = none;
                if (k - 1 >= forwardLow && forward[k - 1] != none && forward[k - 1] < n) x = forward[k - 1] + 1;
                if (k + 1 <= forwardHigh && forward[k + 1] != none && forward[k + 1] - (k + 1) < m)
                    x = std::max(x, forward[k + 1]);
                if (x == none) {
                    forward[k] = none;
                    continue;
                }
                std::ptrdiff_t y = x - k;
                while (x < n && y < m && a[x] == b[y]) {
                    ++x;
                    ++y;
                }
                forward[k] = x;
                if (odd && k >= backwardLow && k <= backwardHigh && backward[k] != none && backward[k] <= x)
                    return inside(x, y);
            }
            forwardLow = low;
            forwardHigh = high;

            low = backwardLow - 1 < -m ? backwardLow + 1 : backwardLow - 1;
            high = backwardHigh + 1 > n ? backwardHigh - 1 : backwardHigh + 1;
            for (std::ptrdiff_t k = low; k <= high; k += 2) {
                std::ptrdiff_t x = none;
                if (k + 1 <= backwardHigh && backward[k + 1] != none && backward[k + 1] > 0) x = backward[k + 1] - 1;
                if (k - 1 >= backwardLow && backward[k - 1] != none && backward[k - 1] - (k - 1) > 0)
                    x = x == none ? backward[k - 1] : std::min(x, backward[k - 1]);
                if (x == none) {
                    backward[k] = none;
                    continue;
                }
                std::ptrdiff_t y = x - k;
                while (x > 0 && y > 0 && a[x - 1] == b[y - 1]) {
                    --x;
                    --y;
                }
                backward[k] = x;
                if (!odd && k >= forwardLow && k <= forwardHigh && forward[k] != none && x <= forward[k])
                    return inside(x, y);
            }
            backwardLow = low;
            backwardHigh = high;

            if (cost < costLimit_) continue;
            // Neither search can reach a corner before they meet, so either furthest point lies
            // strictly inside.
            std::ptrdiff_t forwardBest = none;
            std::ptrdiff_t forwardSum = -1;
            for (std::ptrdiff_t k = forwardLow; k <= forwardHigh; k += 2)
                if (forward[k] != none && 2 * forward[k] - k > forwardSum) {
                    forwardSum = 2 * forward[k] - k;
                    forwardBest = k;
                }
            std::ptrdiff_t backwardBest = none;
            std::ptrdiff_t backwardSum = n + m + 1;
            for (std::ptrdiff_t k = backwardLow; k <= backwardHigh; k += 2)
                if (backward[k] != none && 2 * backward[k] - k < backwardSum) {
                    backwardSum = 2 * backward[k] - k;
                    backwardBest = k;
                }
            if (forwardSum >= n + m - backwardSum)
                return inside(forward[forwardBest], forward[forwardBest] - forwardBest);
            return inside(backward[backwardBest], backward[backwardBest] - backwardBest);
        }
    }

    const std::vector<std::int32_t>& a_;
    const std::vector<std::int32_t>& b_;
    std::optional<Deadline> deadline_;
    std::vector<char> removed_;
    std::vector<char> added_;
    std::vector<std::ptrdiff_t> forward_;
    std::vector<std::ptrdiff_t> backward_;
    std::ptrdiff_t offset_;
    std::ptrdiff_t costLimit_ = 256;
};

// Moves each run of changed lines to one place among those it could equally take: a run slides by
// a line when the line after it equals its first line (or the line before it its last), which keeps
// the script and its length. The run goes as far down as it can, unless it passes a place beside a
// run of changes on the other side; then it stays at the last such place, so that a replaced block
// reads as its removal next to its addition. A run that slides into the next one joins it.
void slideRuns(std::vector<char>& changed, const std::vector<std::int32_t>& lines, const std::vector<char>& otherChanged)
{
    // besideOther[k]: whether the other side changes lines between its unchanged lines k - 1 and k;
    // both sides have the same unchanged lines, so k counts them on either.
    std::vector<char> besideOther;
    char pending = 0;
    for (const char mark : otherChanged) {
        if (mark) {
            pending = 1;
        } else {
            besideOther.push_back(pending);
            pending = 0;
        }
    }
    besideOther.push_back(pending);

    const std::size_t count = changed.size();
    std::size_t start = 0;
    std::size_t unchangedBefore = 0;
    for (;;) {
        while (start < count && !changed[start]) {
            ++start;
            ++unchangedBefore;
        }
        if (start == count) return;
        std::size_t end = start;
        while (end < count && changed[end])
            ++end;
        std::size_t besideAt = std::string_view::npos; // the end of the run at the last place beside the other side's changes
        for (;;) {
            const std::size_t size = end - start;
            while (start > 0 && lines[start - 1] == lines[end - 1]) {
                changed[--start] = 1;
                changed[--end] = 0;
                --unchangedBefore;
                while (start > 0 && changed[start - 1])
                    --start;
            }
            besideAt = besideOther[unchangedBefore] ? end : std::string_view::npos;
            while (end < count && lines[start] == lines[end]) {
                changed[start++] = 0;
                changed[end++] = 1;
                ++unchangedBefore;
                while (end < count && changed[end])
                    ++end;
                if (besideOther[unchangedBefore]) besideAt = end;
            }
            if (end - start == size) break;
        }
        // The last pass joined nothing, so the way back up is the way it came down.
        while (besideAt != std::string_view::npos && end > besideAt) {
            changed[--start] = 1;
            changed[--end] = 0;
            --unchangedBefore;
        }
        start = end;
    }
}

std::vector<std::string_view> splitPieces(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The output of one placement attempt, or none when the hunk does not fit there.
std::optional<std::pair<std::vector<std::string_view>, std::size_t>>
tryPlacement(const std::vector<std::string_view>& pieces, std::size_t position, const std::vector<std::string>& lines)
{
    std::vector<std::string_view> output;
    std::size_t cursor = position;
    std::size_t trailing = 0;
    for (const auto& line : lines) {
        const char operation = line.empty() ? ' ' : line.front();
        const std::string_view content = line.empty() ? std::string_view() : std::string_view(line).substr(1);
        if (operation == ' ' || operation == '-') {
            if (cursor >= pieces.size() || pieces[cursor] != content) return std::nullopt;
            if (operation == ' ') {
                output.push_back(pieces[cursor]);
                ++trailing;
            } else {
                trailing = 0;
            }
            ++cursor;
        } else if (operation == '+') {
            output.push_back(content);
            trailing = 0;
        }
    }
    output.resize(output.size() - trailing);
    cursor -= trailing;
    return std::pair{std::move(output), cursor};
}

} // namespace

JSONValue DiffHunk::toJSON() const
{
    JSONValue::Array texts;
    for (const auto& line : lines)
        texts.push_back(JSONValue(line));
    return JSONValue::object({{"oldStart", oldStart},
                              {"oldLines", oldLines},
                              {"newStart", newStart},
                              {"newLines", newLines},
                              {"lines", JSONValue(std::move(texts))}});
}

std::optional<DiffHunk> DiffHunk::fromJSON(const JSONValue& value)
{
    DiffHunk hunk;
    const auto oldStart = intMember(value, "oldStart");
    const auto oldLines = intMember(value, "oldLines");
    const auto newStart = intMember(value, "newStart");
    const auto newLines = intMember(value, "newLines");
    const auto* lines = value["lines"];
    if (!oldStart || !oldLines || !newStart || !newLines || !lines || !lines->arrayValue()) return std::nullopt;
    for (const auto& line : *lines->arrayValue()) {
        if (!line.stringValue()) return std::nullopt;
        hunk.lines.push_back(*line.stringValue());
    }
    hunk.oldStart = *oldStart;
    hunk.oldLines = *oldLines;
    hunk.newStart = *newStart;
    hunk.newLines = *newLines;
    return hunk;
}

JSONValue HunkReference::toJSON() const
{
    return JSONValue::object({{"index", index},
                              {"oldStart", oldStart},
                              {"oldLines", oldLines},
                              {"newStart", newStart},
                              {"newLines", newLines}});
}

std::optional<HunkReference> HunkReference::fromJSON(const JSONValue& value)
{
    const auto index = intMember(value, "index");
    const auto oldStart = intMember(value, "oldStart");
    const auto oldLines = intMember(value, "oldLines");
    const auto newStart = intMember(value, "newStart");
    const auto newLines = intMember(value, "newLines");
    if (!index || !oldStart || !oldLines || !newStart || !newLines) return std::nullopt;
    return HunkReference{*index, *oldStart, *oldLines, *newStart, *newLines};
}

namespace TextDiff {

std::vector<std::string_view> splitLines(std::string_view bytes)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const auto end = bytes.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, end + 1 - start));
        start = end + 1;
    }
    return lines;
}

std::optional<std::vector<Component>> diffLines(const std::vector<std::string_view>& oldLines,
                                                const std::vector<std::string_view>& newLines, std::optional<Limit> limit)
{
    std::optional<Deadline> deadline;
    if (limit && limit->clock) deadline = Deadline{limit->clock, limit->clock->monotonicNow() + limit->duration};

    const auto numbered = internLines(oldLines, newLines);
    const auto& oldNumbers = numbered.old;
    const auto& newNumbers = numbered.updated;
    const auto oldCount = oldNumbers.size();
    const auto newCount = newNumbers.size();
    std::vector<char> removed(oldCount, 0);
    std::vector<char> added(newCount, 0);

    std::size_t prefix = 0;
    while (prefix < oldCount && prefix < newCount && oldNumbers[prefix] == newNumbers[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < oldCount - prefix && suffix < newCount - prefix &&
           oldNumbers[oldCount - 1 - suffix] == newNumbers[newCount - 1 - suffix])
        ++suffix;

    // A line found on one side only is an edit whatever the script, so the search never sees it;
    // what is left keeps the same shortest scripts and is often much shorter.
    std::vector<char> inOld(numbered.count, 0);
    std::vector<char> inNew(numbered.count, 0);
    for (auto at = prefix; at < oldCount - suffix; ++at)
        inOld[static_cast<std::size_t>(oldNumbers[at])] = 1;
    for (auto at = prefix; at < newCount - suffix; ++at)
        inNew[static_cast<std::size_t>(newNumbers[at])] = 1;
    std::vector<std::int32_t> oldKept;
    std::vector<std::size_t> oldPlace;
    for (auto at = prefix; at < oldCount - suffix; ++at) {
        if (inNew[static_cast<std::size_t>(oldNumbers[at])]) {
            oldKept.push_back(oldNumbers[at]);
            oldPlace.push_back(at);
        } else {
            removed[at] = 1;
        }
    }
    std::vector<std::int32_t> newKept;
    std::vector<std::size_t> newPlace;
    for (auto at = prefix; at < newCount - suffix; ++at) {
        if (inOld[static_cast<std::size_t>(newNumbers[at])]) {
            newKept.push_back(newNumbers[at]);
            newPlace.push_back(at);
        } else {
            added[at] = 1;
        }
    }

    LineMatcher matcher(oldKept, newKept, deadline);
    if (!matcher.run()) return std::nullopt;
    for (std::size_t at = 0; at < oldKept.size(); ++at)
        if (matcher.removed()[at]) removed[oldPlace[at]] = 1;
    for (std::size_t at = 0; at < newKept.size(); ++at)
        if (matcher.added()[at]) added[newPlace[at]] = 1;

    slideRuns(removed, oldNumbers, added);
    slideRuns(added, newNumbers, removed);

    // Each run of edits lists its removed lines before its added ones.
    std::vector<Component> components;
    std::size_t oldAt = 0;
    std::size_t newAt = 0;
    const auto take = [&](bool isRemoved, bool isAdded, auto&& belongs) {
        Component component;
        component.removed = isRemoved;
        component.added = isAdded;
        while (belongs()) {
            if (isRemoved) {
                component.lines.push_back(oldLines[oldAt++]);
            } else {
                component.lines.push_back(newLines[newAt++]);
                if (!isAdded) ++oldAt;
            }
        }
        components.push_back(std::move(component));
    };
    while (oldAt < oldCount || newAt < newCount) {
        if (oldAt < oldCount && removed[oldAt])
            take(true, false, [&] { return oldAt < oldCount && removed[oldAt]; });
        else if (newAt < newCount && added[newAt])
            take(false, true, [&] { return newAt < newCount && added[newAt]; });
        else
            take(false, false, [&] { return oldAt < oldCount && newAt < newCount && !removed[oldAt] && !added[newAt]; });
    }
    return components;
}

std::optional<std::vector<ByteHunk>> byteHunks(std::string_view oldBytes, std::string_view newBytes,
                                               std::int64_t context, std::optional<Limit> limit)
{
    const auto oldLines = splitLines(oldBytes);
    const auto newLines = splitLines(newBytes);
    auto diffed = diffLines(oldLines, newLines, limit);
    if (!diffed) return std::nullopt;
    auto& components = *diffed;
    components.push_back(Component{});

    std::vector<ByteHunk> result;
    std::int64_t oldLine = 1;
    std::int64_t newLine = 1;
    std::int64_t oldRangeStart = 0;
    std::int64_t newRangeStart = 0;
    bool open = false;
    std::vector<std::string> current;
    const auto componentCount = static_cast<std::int64_t>(components.size());

    for (std::int64_t i = 0; i < componentCount; ++i) {
        const auto& component = components[static_cast<std::size_t>(i)];
        const auto count = static_cast<std::int64_t>(component.lines.size());
        if (component.added || component.removed) {
            if (!open) {
                open = true;
                oldRangeStart = oldLine;
                newRangeStart = newLine;
                if (i > 0 && context > 0) {
                    const auto& previous = components[static_cast<std::size_t>(i - 1)].lines;
                    const auto take = std::min<std::int64_t>(context, static_cast<std::int64_t>(previous.size()));
                    for (auto at = previous.size() - static_cast<std::size_t>(take); at < previous.size(); ++at)
                        current.push_back(" " + std::string(previous[at]));
                    oldRangeStart -= take;
                    newRangeStart -= take;
                }
            }
            for (const auto line : component.lines)
                current.push_back((component.added ? "+" : "-") + std::string(line));
            if (component.added)
                newLine += count;
            else
                oldLine += count;
            continue;
        }
        if (open) {
            if (count <= 2 * context && i < componentCount - 2) {
                for (const auto line : component.lines)
                    current.push_back(" " + std::string(line));
            } else {
                const auto take = std::min(count, context);
                for (std::int64_t at = 0; at < take; ++at)
                    current.push_back(" " + std::string(component.lines[static_cast<std::size_t>(at)]));
                result.push_back(ByteHunk{oldRangeStart, oldLine - oldRangeStart + take, newRangeStart,
                                          newLine - newRangeStart + take, std::move(current)});
                current.clear();
                open = false;
                oldRangeStart = 0;
                newRangeStart = 0;
            }
        }
        oldLine += count;
        newLine += count;
    }

    for (auto& hunk : result) {
        std::vector<std::string> marked;
        marked.reserve(hunk.lines.size() + 2);
        for (auto& line : hunk.lines) {
            if (!line.empty() && line.back() == '\n') {
                line.pop_back();
                marked.push_back(std::move(line));
            } else {
                marked.push_back(std::move(line));
                marked.emplace_back(noNewlineMarker);
            }
        }
        hunk.lines = std::move(marked);
    }
    return result;
}

std::string repairUTF8(std::string_view bytes)
{
    if (DesktopCore::isValidUTF8(bytes)) return std::string(bytes);
    return DesktopCore::repairedUTF8(bytes);
}

std::optional<std::vector<DiffHunk>> hunks(std::string_view oldText, std::string_view newText, std::int64_t context,
                                           std::optional<Limit> limit)
{
    auto bytes = byteHunks(oldText, newText, context, limit);
    if (!bytes) return std::nullopt;
    std::vector<DiffHunk> result;
    result.reserve(bytes->size());
    for (auto& hunk : *bytes) {
        DiffHunk text{hunk.oldStart, hunk.oldLines, hunk.newStart, hunk.newLines, {}};
        text.lines.reserve(hunk.lines.size());
        for (const auto& line : hunk.lines)
            text.lines.push_back(repairUTF8(line));
        result.push_back(std::move(text));
    }
    return result;
}

std::optional<std::pair<std::int64_t, std::int64_t>> lineCounts(std::string_view oldText, std::string_view newText,
                                                                 std::optional<Limit> limit)
{
    const auto components = diffLines(splitLines(oldText), splitLines(newText), limit);
    if (!components) return std::nullopt;
    std::int64_t additions = 0;
    std::int64_t deletions = 0;
    for (const auto& component : *components) {
        if (component.added) additions += static_cast<std::int64_t>(component.lines.size());
        if (component.removed) deletions += static_cast<std::int64_t>(component.lines.size());
    }
    return std::pair{additions, deletions};
}

ByteHunk reversed(const ByteHunk& hunk)
{
    ByteHunk result{hunk.newStart, hunk.newLines, hunk.oldStart, hunk.oldLines, hunk.lines};
    for (auto& line : result.lines) {
        if (line.starts_with('+'))
            line.front() = '-';
        else if (line.starts_with('-'))
            line.front() = '+';
    }
    return result;
}

std::optional<std::string> applyHunk(std::string_view text, std::int64_t oldStart, std::int64_t oldLines,
                                     const std::vector<std::string>& lines)
{
    std::vector<std::string_view> pieces = splitPieces(text);

    bool resultWithoutNewline = false;
    bool presentWithoutNewline = false;
    for (std::size_t at = 1; at < lines.size(); ++at) {
        if (lines[at].empty() || lines[at].front() != '\\') continue;
        if (lines[at - 1].starts_with('+')) resultWithoutNewline = true;
        if (lines[at - 1].starts_with('-')) presentWithoutNewline = true;
    }
    if (resultWithoutNewline && presentWithoutNewline) {
        if (pieces.back().empty()) return std::nullopt;
    } else if (resultWithoutNewline) {
        if (!pieces.back().empty()) return std::nullopt;
        pieces.pop_back();
    } else if (presentWithoutNewline) {
        if (pieces.back().empty()) return std::nullopt;
        pieces.emplace_back();
    }

    const std::int64_t first = oldStart - 1;
    const std::int64_t lowest = 0;
    const std::int64_t highest = static_cast<std::int64_t>(pieces.size()) - oldLines;
    const auto attempt = [&](std::int64_t position) -> std::optional<std::string> {
        if (position < 0) return std::nullopt;
        auto placed = tryPlacement(pieces, static_cast<std::size_t>(position), lines);
        if (!placed) return std::nullopt;
        std::vector<std::string_view> joined;
        const auto before = std::min(static_cast<std::size_t>(position), pieces.size());
        joined.insert(joined.end(), pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(before));
        joined.insert(joined.end(), placed->first.begin(), placed->first.end());
        if (placed->second < pieces.size())
            joined.insert(joined.end(), pieces.begin() + static_cast<std::ptrdiff_t>(placed->second), pieces.end());
        std::string result;
        for (std::size_t at = 0; at < joined.size(); ++at) {
            if (at > 0) result += '\n';
            result += joined[at];
        }
        return result;
    };
    if (auto result = attempt(first)) return result;
    bool forwardDone = false;
    bool backwardDone = false;
    for (std::int64_t distance = 1; !forwardDone || !backwardDone; ++distance) {
        if (!forwardDone) {
            if (first + distance > highest)
                forwardDone = true;
            else if (auto result = attempt(first + distance))
                return result;
        }
        if (!backwardDone) {
            if (first - distance < lowest)
                backwardDone = true;
            else if (auto result = attempt(first - distance))
                return result;
        }
    }
    return std::nullopt;
}

std::optional<std::string> revertHunk(std::string_view present, const std::optional<std::string>& oldText,
                                      const std::optional<std::string>& newText, const HunkReference& reference,
                                      const DesktopCore::Clock& clock)
{
    const auto list = byteHunks(oldText.value_or(""), newText.value_or(""), contextLines, Limit::of(hunkTimeLimit, clock));
    if (!list) return std::nullopt;
    if (reference.index < 0 || reference.index >= static_cast<std::int64_t>(list->size())) return std::nullopt;
    const auto& hunk = (*list)[static_cast<std::size_t>(reference.index)];
    if (hunk.oldStart != reference.oldStart || hunk.oldLines != reference.oldLines ||
        hunk.newStart != reference.newStart || hunk.newLines != reference.newLines)
        return std::nullopt;
    const auto back = reversed(hunk);
    auto applied = applyHunk(present, back.oldStart, back.oldLines, back.lines);
    if (!applied) return std::nullopt;
    return repairUTF8(*applied);
}

} // namespace TextDiff

} // namespace ToolsFiles
