// Comparing two texts into the change review's hunks, with a deadline, and reverting a chosen hunk.

#include "ToolsFiles/TextDiff.h"

#include "DesktopAgent/Support/Hashing.h"

#include "DesktopCore/UnicodeText.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

namespace ToolsFiles {

using DesktopCore::JSONValue;

namespace {

// Equal lines get equal numbers, so the search compares integers; equality stays byte equality
// (length first, then the bytes), each line's bytes hashed once. A line's number is the place of
// its first occurrence among all lines, the old ones first. Each side ends in a sentinel that
// equals nothing, so following a diagonal needs no bounds check.
struct NumberedLines {
    std::vector<std::uint32_t> old;
    std::vector<std::uint32_t> updated;
};

constexpr std::uint32_t oldSentinel = 0xFFFFFFFEu;
constexpr std::uint32_t newSentinel = 0xFFFFFFFFu;

NumberedLines numberLines(const std::vector<std::string_view>& oldLines, const std::vector<std::string_view>& newLines)
{
    const std::size_t total = oldLines.size() + newLines.size();
    const auto lineAt = [&](std::size_t at) { return at < oldLines.size() ? oldLines[at] : newLines[at - oldLines.size()]; };
    // Open addressing, at most three quarters full: each slot holds a hash's low bits and a number + 1.
    std::size_t capacity = 16;
    while (capacity < total + total / 3 + 1) capacity *= 2;
    struct Slot {
        std::uint32_t hash;
        std::uint32_t numberPlusOne;
    };
    std::vector<Slot> table(capacity, Slot{0, 0});
    const std::size_t mask = capacity - 1;
    const auto number = [&](std::size_t at) -> std::uint32_t {
        const auto line = lineAt(at);
        const std::size_t hash = std::hash<std::string_view>{}(line);
        const auto low = static_cast<std::uint32_t>(hash);
        for (std::size_t probe = (hash ^ (hash >> 32)) & mask;; probe = (probe + 1) & mask) {
            Slot& slot = table[probe];
            if (slot.numberPlusOne == 0) {
                slot = Slot{low, static_cast<std::uint32_t>(at + 1)};
                return static_cast<std::uint32_t>(at);
            }
            if (slot.hash != low) continue;
            const auto other = lineAt(slot.numberPlusOne - 1);
            if (other.size() == line.size() && std::memcmp(other.data(), line.data(), line.size()) == 0)
                return slot.numberPlusOne - 1;
        }
    };
    NumberedLines result;
    result.old.reserve(oldLines.size() + 1);
    for (std::size_t at = 0; at < oldLines.size(); ++at) result.old.push_back(number(at));
    result.old.push_back(oldSentinel);
    result.updated.reserve(newLines.size() + 1);
    for (std::size_t at = 0; at < newLines.size(); ++at) result.updated.push_back(number(oldLines.size() + at));
    result.updated.push_back(newSentinel);
    return result;
}

struct Deadline {
    const DesktopCore::Clock* clock;
    DesktopCore::Clock::MonotonicTime at;

    bool passed() const { return clock->monotonicNow() > at; }
};

enum class RunKind : std::uint8_t { common = 0, added = 1, removed = 2 };

// One run of the script: its kind and its number of lines.
struct Run {
    RunKind kind;
    std::int64_t count;
};

using NodeIndex = std::uint32_t;

// One run of a search path: `count` lines of one kind after the run `previous` (an index into the
// pool of runs, 0: none). A run in the pool is never changed; paths share them.
template <typename Int> struct Node {
    Int count;
    NodeIndex previous;
    RunKind kind;
};

// The furthest point of the best path on one diagonal: `oldPos`, the index of the last old line it
// consumed (-1 before the first, `noPath` on a diagonal no path reaches), and `last`, its newest
// run (count 0: none). The newest run is held by value, so a step of its kind makes the path a new
// one of count + 1 on the same predecessor without writing to the pool, and paths that share it
// each hold their own copy; it joins the pool when a run of another kind follows it.
template <typename Int> struct PathState {
    Int oldPos;
    Node<Int> last;
};

// The runs of the search's paths: persistent chains read backwards that share their earlier runs,
// as indices into one pool. Runs nobody holds any more are dropped when the pool has grown to
// three times what was held after the last sweep.
template <typename Int> class RunPool {
public:
    using Index = NodeIndex;

    RunPool()
    {
        nodes_.reserve(minimumSweep);
        nodes_.push_back(Node<Int>{});
    }

    bool full() const { return nodes_.size() >= sweepAt_; }

    // The index of a copy of `node` in the pool, or none when the pool cannot hold more.
    std::optional<Index> keep(const Node<Int>& node)
    {
        if (nodes_.size() >= std::numeric_limits<Index>::max()) return std::nullopt;
        nodes_.push_back(node);
        return static_cast<Index>(nodes_.size() - 1);
    }

    // The runs of the chain that `last` ends, oldest first.
    std::vector<Run> runsOf(const Node<Int>& last) const
    {
        std::vector<Run> runs;
        if (last.count > 0) runs.push_back(Run{last.kind, static_cast<std::int64_t>(last.count)});
        for (auto at = last.previous; at; at = nodes_[at].previous)
            runs.push_back(Run{nodes_[at].kind, static_cast<std::int64_t>(nodes_[at].count)});
        std::reverse(runs.begin(), runs.end());
        return runs;
    }

    // Keeps the runs the given chains hold, in their order (a run's predecessor always comes
    // before it), and points each holder at the new place of its run.
    template <typename Holders> void sweep(Holders&& eachHolder)
    {
        moved_.assign(nodes_.size(), 0);
        eachHolder([&](Index& held) {
            for (auto at = held; at && !moved_[at]; at = nodes_[at].previous) moved_[at] = 1;
        });
        Index kept = 1;
        for (std::size_t at = 1; at < nodes_.size(); ++at) {
            if (!moved_[at]) continue;
            Node<Int> node = nodes_[at];
            node.previous = moved_[node.previous];
            nodes_[kept] = node;
            moved_[at] = kept++;
        }
        nodes_.resize(kept);
        eachHolder([&](Index& held) { held = moved_[held]; });
        sweepAt_ = std::max<std::size_t>(minimumSweep, 3 * static_cast<std::size_t>(kept));
    }

private:
    // A sweep walks the pool and the frontier: rare enough to cost little beside the search, and
    // the pool small enough (3 MiB at first) to stay beside the search's other data in the caches.
    static constexpr std::size_t minimumSweep = 1 << 18;
    std::vector<Node<Int>> nodes_;
    std::vector<Index> moved_;
    std::size_t sweepAt_ = minimumSweep;
};

// Myers' greedy forward search over line numbers. The frontier holds one `PathState` per diagonal
// (old position minus new position, at `offset`). Of its 2(N + M) + 5 entries only those the search
// reaches are ever written, so the rest take no memory. `Int` is wide enough for every count of
// lines.
template <typename Int> std::optional<std::vector<Run>> search(const NumberedLines& numbered, std::optional<Deadline> deadline)
{
    const std::uint32_t* const oldNumbers = numbered.old.data();
    const std::uint32_t* const newNumbers = numbered.updated.data();
    const auto oldCount = static_cast<Int>(numbered.old.size() - 1);
    const auto newCount = static_cast<Int>(numbered.updated.size() - 1);
    const Int lastOld = oldCount - 1;
    const Int lastNew = newCount - 1;
    // The sentinels end every run of equal lines at the ends of the texts.
    const auto follow = [&](Int oldAt, Int newAt) {
        const Int start = oldAt;
        while (oldNumbers[oldAt] == newNumbers[newAt]) {
            ++oldAt;
            ++newAt;
        }
        return static_cast<Int>(oldAt - start);
    };

    RunPool<Int> pool;
    using Path = PathState<Int>;
    constexpr Int noPath = -2;
    // A new newest run after the path's newest one, which joins the pool.
    const auto link = [&](Path& path, RunKind kind, Int count) {
        if (path.last.count > 0) {
            const auto kept = pool.keep(path.last);
            if (!kept) return false;
            path.last.previous = *kept;
        }
        path.last.kind = kind;
        path.last.count = count;
        return true;
    };

    const std::int64_t total = static_cast<std::int64_t>(oldCount) + newCount;
    const std::int64_t offset = total + 2;
    const std::unique_ptr<Path[]> frontier(new Path[static_cast<std::size_t>(2 * total + 5)]);
    Path* const at = frontier.get() + offset;
    constexpr Path none{noPath, Node<Int>{0, 0, RunKind::common}};
    at[-1] = at[1] = none;
    {
        const Int common = follow(0, 0);
        const Path start{static_cast<Int>(common - 1), Node<Int>{common, 0, RunKind::common}};
        if (common >= oldCount && common >= newCount) return pool.runsOf(start.last);
        at[0] = start;
    }
    std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    for (std::int64_t length = 1; length <= total; ++length) {
        // The clock is read between edit lengths only: one length is always searched whole.
        if (deadline && deadline->passed()) return std::nullopt;
        // Every path this length can read lies within the last length's diagonals.
        if (pool.full())
            pool.sweep([&](auto&& visit) {
                for (auto diagonal = -length; diagonal <= length; ++diagonal)
                    if (at[diagonal].oldPos != noPath) visit(at[diagonal].last.previous);
            });
        at[-length - 1] = at[length + 1] = none;
        const std::int64_t to = std::min(highest, length);
        for (std::int64_t diagonal = std::max(lowest, -length); diagonal <= to; diagonal += 2) {
            Path* const slot = at + diagonal;
            // The removal candidate leaves its slot at once.
            const Path removal = slot[-1];
            slot[-1].oldPos = noPath;
            const Path addition = slot[1];
            // Unsigned comparisons fold "no path" and the edges into one test each.
            const bool canAdd = (addition.oldPos != noPath) & (static_cast<std::uint64_t>(addition.oldPos - diagonal) <
                                                               static_cast<std::uint64_t>(newCount));
            const bool canRemove = static_cast<std::uint64_t>(static_cast<std::int64_t>(removal.oldPos) + 1) <
                                   static_cast<std::uint64_t>(oldCount);
            if (!(canAdd | canRemove)) {
                slot->oldPos = noPath;
                continue;
            }
            // At an equal old position the removal is taken.
            const bool takeAddition = (!canRemove) | (canAdd & (removal.oldPos < addition.oldPos));
            Path path = takeAddition ? addition : removal;
            path.oldPos += takeAddition ? 0 : 1;
            const RunKind kind = takeAddition ? RunKind::added : RunKind::removed;
            if (path.last.kind == kind) {
                ++path.last.count;
            } else if (!link(path, kind, 1)) {
                return std::nullopt;
            }
            const Int next = path.oldPos + 1;
            const Int common = follow(next, static_cast<Int>(next - diagonal));
            if (common > 0) {
                if (!link(path, RunKind::common, common)) return std::nullopt;
                path.oldPos += common;
            }
            *slot = path;
            const bool oldDone = path.oldPos >= lastOld;
            const bool newDone = path.oldPos - diagonal >= lastNew;
            if (oldDone | newDone) {
                if (oldDone && newDone) return pool.runsOf(path.last);
                // No path past these diagonals can end sooner.
                if (oldDone) highest = std::min(highest, diagonal - 1);
                if (newDone) lowest = std::max(lowest, diagonal + 1);
            }
        }
    }
    return std::nullopt;
}

std::optional<std::vector<Run>> runsBetween(const std::vector<std::string_view>& oldLines,
                                            const std::vector<std::string_view>& newLines,
                                            std::optional<TextDiff::Limit> limit)
{
    std::optional<Deadline> deadline;
    if (limit && limit->clock) deadline = Deadline{limit->clock, limit->clock->monotonicNow() + limit->duration};
    // Numbers are 32 bits wide, two of them kept for the sentinels.
    const std::size_t total = oldLines.size() + newLines.size();
    if (total >= oldSentinel) return std::nullopt;
    const auto numbered = numberLines(oldLines, newLines);
    if (total < static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 2))
        return search<std::int32_t>(numbered, deadline);
    return search<std::int64_t>(numbered, deadline);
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

std::expected<DiffHunk, DesktopAgent::CodingError> DiffHunk::fromJSON(const JSONValue& value)
{
    using namespace DesktopAgent::Coding;
    auto fields = object(value, "a diff hunk");
    if (!fields) return std::unexpected(fields.error());
    DiffHunk hunk;
    for (const auto& [key, field] : {std::pair{"oldStart", &hunk.oldStart}, std::pair{"oldLines", &hunk.oldLines},
                                     std::pair{"newStart", &hunk.newStart}, std::pair{"newLines", &hunk.newLines}}) {
        auto number = requiredInteger(**fields, key);
        if (!number) return std::unexpected(number.error());
        *field = *number;
    }
    auto lines = requiredStringList(**fields, "lines");
    if (!lines) return std::unexpected(lines.error());
    hunk.lines = std::move(*lines);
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

std::expected<HunkReference, DesktopAgent::CodingError> HunkReference::fromJSON(const JSONValue& value)
{
    using namespace DesktopAgent::Coding;
    auto fields = object(value, "a hunk reference");
    if (!fields) return std::unexpected(fields.error());
    HunkReference reference;
    for (const auto& [key, field] :
         {std::pair{"index", &reference.index}, std::pair{"oldStart", &reference.oldStart},
          std::pair{"oldLines", &reference.oldLines}, std::pair{"newStart", &reference.newStart},
          std::pair{"newLines", &reference.newLines}}) {
        auto number = requiredInteger(**fields, key);
        if (!number) return std::unexpected(number.error());
        *field = *number;
    }
    return reference;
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
    const auto runs = runsBetween(oldLines, newLines, limit);
    if (!runs) return std::nullopt;
    std::vector<Component> components;
    components.reserve(runs->size());
    std::size_t oldAt = 0;
    std::size_t newAt = 0;
    for (const auto& run : *runs) {
        const auto count = static_cast<std::size_t>(run.count);
        Component component;
        component.added = run.kind == RunKind::added;
        component.removed = run.kind == RunKind::removed;
        const auto& from = component.removed ? oldLines : newLines;
        const auto start = static_cast<std::ptrdiff_t>(component.removed ? oldAt : newAt);
        component.lines.assign(from.begin() + start, from.begin() + start + static_cast<std::ptrdiff_t>(count));
        if (run.kind != RunKind::added) oldAt += count;
        if (run.kind != RunKind::removed) newAt += count;
        components.push_back(std::move(component));
    }
    return components;
}

std::optional<std::vector<ByteHunk>> byteHunks(std::string_view oldBytes, std::string_view newBytes,
                                               std::int64_t context, std::optional<Limit> limit)
{
    const auto oldLines = splitLines(oldBytes);
    const auto newLines = splitLines(newBytes);
    auto diffed = runsBetween(oldLines, newLines, limit);
    if (!diffed) return std::nullopt;
    auto& runs = *diffed;
    runs.push_back(Run{RunKind::common, 0});

    // Where each run starts on both sides; a removed run's lines are old lines, any other's new ones.
    std::vector<std::pair<std::int64_t, std::int64_t>> starts;
    starts.reserve(runs.size());
    {
        std::int64_t oldAt = 0;
        std::int64_t newAt = 0;
        for (const auto& run : runs) {
            starts.emplace_back(oldAt, newAt);
            if (run.kind != RunKind::added) oldAt += run.count;
            if (run.kind != RunKind::removed) newAt += run.count;
        }
    }
    const auto lineOf = [&](std::size_t run, std::int64_t at) {
        return runs[run].kind == RunKind::removed ? oldLines[static_cast<std::size_t>(starts[run].first + at)]
                                                  : newLines[static_cast<std::size_t>(starts[run].second + at)];
    };

    std::vector<ByteHunk> result;
    std::int64_t oldLine = 1;
    std::int64_t newLine = 1;
    std::int64_t oldRangeStart = 0;
    std::int64_t newRangeStart = 0;
    bool open = false;
    std::vector<std::string> current;
    // A hunk line without its terminator; a line that had none is followed by the marker.
    const auto add = [&](char prefix, std::string_view line) {
        const bool terminated = !line.empty() && line.back() == '\n';
        std::string text;
        text.reserve(line.size() + (terminated ? 0 : 1));
        text += prefix;
        text.append(line.data(), line.size() - (terminated ? 1 : 0));
        current.push_back(std::move(text));
        if (!terminated) current.emplace_back(noNewlineMarker);
    };
    const auto runCount = static_cast<std::int64_t>(runs.size());

    for (std::int64_t i = 0; i < runCount; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const auto& run = runs[index];
        const auto count = run.count;
        if (run.kind != RunKind::common) {
            if (!open) {
                open = true;
                oldRangeStart = oldLine;
                newRangeStart = newLine;
                if (i > 0 && context > 0) {
                    const auto previous = runs[index - 1].count;
                    const auto take = std::min(context, previous);
                    for (auto at = previous - take; at < previous; ++at) add(' ', lineOf(index - 1, at));
                    oldRangeStart -= take;
                    newRangeStart -= take;
                }
            }
            const char prefix = run.kind == RunKind::added ? '+' : '-';
            for (std::int64_t at = 0; at < count; ++at) add(prefix, lineOf(index, at));
            if (run.kind == RunKind::added)
                newLine += count;
            else
                oldLine += count;
            continue;
        }
        if (open) {
            if (count <= 2 * context && i < runCount - 2) {
                for (std::int64_t at = 0; at < count; ++at) add(' ', lineOf(index, at));
            } else {
                const auto take = std::min(count, context);
                for (std::int64_t at = 0; at < take; ++at) add(' ', lineOf(index, at));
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
    const auto runs = runsBetween(splitLines(oldText), splitLines(newText), limit);
    if (!runs) return std::nullopt;
    std::int64_t additions = 0;
    std::int64_t deletions = 0;
    for (const auto& run : *runs) {
        if (run.kind == RunKind::added) additions += run.count;
        if (run.kind == RunKind::removed) deletions += run.count;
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

std::size_t std::hash<ToolsFiles::DiffHunk>::operator()(const ToolsFiles::DiffHunk& hunk) const noexcept
{
    return DesktopAgent::Hashing::all(hunk.oldStart, hunk.oldLines, hunk.newStart, hunk.newLines, hunk.lines);
}

std::size_t std::hash<ToolsFiles::HunkReference>::operator()(const ToolsFiles::HunkReference& hunk) const noexcept
{
    return DesktopAgent::Hashing::all(hunk.index, hunk.oldStart, hunk.oldLines, hunk.newStart, hunk.newLines);
}
