// The diff's search against a plain transcription of the same search kept here: per-step shared
// nodes, an optional path per diagonal and lines compared as bytes. On a table of generated pairs
// both must give the same components, hunks and counts, and give up at the same edit length.
#include "ToolsFiles/TextDiff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace ToolsFiles;

namespace {

// ---- The plain search -------------------------------------------------------------------------

struct Node {
    // Number of lines in this run. With both flags false the lines are common to both texts; at
    // most one flag is set.
    std::int64_t count;
    bool added;
    bool removed;
    // The run before this one, null at the start of the texts. Nodes are never changed once made,
    // so paths on different diagonals can share their beginnings.
    std::shared_ptr<const Node> previous;
};

// The furthest point reached on one diagonal. oldPos is the index of the last old line used, -1
// before the first. The new position is not stored, because it follows from the diagonal: newPos =
// oldPos - diagonal.
struct PathState {
    std::int64_t oldPos = -1;
    std::shared_ptr<const Node> last;
};

// Adds one edited line to a path. A line of the same kind as the last run replaces that run by a
// copy one longer, linked to the same predecessor: after two added lines, a third gives a node of
// count 3, not a second node. The old node stays as it was, since another path may still hold it.
std::shared_ptr<const Node> extended(const std::shared_ptr<const Node>& last, bool added, bool removed)
{
    if (last && last->added == added && last->removed == removed)
        return std::make_shared<const Node>(Node{last->count + 1, added, removed, last->previous});
    return std::make_shared<const Node>(Node{1, added, removed, last});
}

// Turns a path's runs back into lines. The parameter keeps the whole chain alive while raw
// pointers to its nodes are in use.
std::vector<TextDiff::Component> componentsOf(std::shared_ptr<const Node> last, const std::vector<std::string_view>& oldLines,
                                              const std::vector<std::string_view>& newLines)
{
    std::vector<const Node*> chain;
    for (const Node* node = last.get(); node; node = node->previous.get()) chain.push_back(node);
    // The links lead from the last run to the first, but the cursors below can only move forward,
    // so the order is turned round.
    std::reverse(chain.begin(), chain.end());
    std::vector<TextDiff::Component> components;
    std::size_t oldAt = 0;
    std::size_t newAt = 0;
    for (const Node* node : chain) {
        TextDiff::Component component{{}, node->added, node->removed};
        const auto count = static_cast<std::size_t>(node->count);
        const auto& from = node->removed ? oldLines : newLines;
        // Removed lines are read from the old text, added and common ones from the new. A common
        // run moves both cursors. For runs of 2 common, 1 removed and 1 added, the removed line is
        // old[2] and the added one new[2], and both cursors end at 3.
        auto& cursor = node->removed ? oldAt : newAt;
        component.lines.assign(from.begin() + static_cast<std::ptrdiff_t>(cursor),
                               from.begin() + static_cast<std::ptrdiff_t>(cursor + count));
        cursor += count;
        if (!node->added && !node->removed) oldAt += count;
        components.push_back(std::move(component));
    }
    return components;
}

// Greedy search for a shortest edit script: for each edit length d it keeps, per diagonal k =
// oldPos - newPos, the path that got furthest. A removal leads from diagonal k - 1 to k, an
// addition from k + 1 to k. The result is empty only when the limit runs out.
std::optional<std::vector<TextDiff::Component>> plainDiff(const std::vector<std::string_view>& oldLines,
                                                          const std::vector<std::string_view>& newLines,
                                                          std::optional<TextDiff::Limit> limit)
{
    std::optional<DesktopCore::Clock::MonotonicTime> deadline;
    // First reading of the clock. Without a limit the clock is never read.
    if (limit) deadline = limit->clock->monotonicNow() + limit->duration;
    const auto n = static_cast<std::int64_t>(oldLines.size());
    const auto m = static_cast<std::int64_t>(newLines.size());
    const auto oldLine = [&](std::int64_t at) { return oldLines[static_cast<std::size_t>(at)]; };
    const auto newLine = [&](std::int64_t at) { return newLines[static_cast<std::size_t>(at)]; };
    // Moves a path over all equal lines that follow and returns the new position reached. The run
    // can be appended without merging, because the path is either empty or has just ended in an
    // edit, never in a common run.
    const auto follow = [&](PathState& path, std::int64_t diagonal) {
        std::int64_t newPos = path.oldPos - diagonal;
        std::int64_t common = 0;
        while (path.oldPos + 1 < n && newPos + 1 < m && oldLine(path.oldPos + 1) == newLine(newPos + 1)) {
            ++path.oldPos;
            ++newPos;
            ++common;
        }
        if (common > 0) path.last = std::make_shared<const Node>(Node{common, false, false, path.last});
        return newPos;
    };
    PathState start;
    // Equal texts, two empty ones included, end here before the deadline is ever checked, so they
    // give a result even under a limit of 0.
    if (const auto newPos = follow(start, 0); start.oldPos + 1 >= n && newPos + 1 >= m)
        return componentsOf(start.last, oldLines, newLines);
    // Diagonals run from -(n + m) to n + m, and each step also looks at both neighbours. For n = m
    // = 1 that is -3 to 3, which slot maps to indices 1 to 7 of 9.
    std::vector<std::optional<PathState>> frontier(static_cast<std::size_t>(2 * (n + m) + 5));
    const auto slot = [&](std::int64_t diagonal) -> std::optional<PathState>& {
        return frontier[static_cast<std::size_t>(diagonal + n + m + 2)];
    };
    slot(0) = start;
    // Bounds on the diagonals still worth visiting. They start at the extremes so that at first
    // only d limits the loop.
    std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    for (std::int64_t d = 1; d <= n + m; ++d) {
        // One reading before each edit length, and only a time strictly past the deadline stops
        // the search. With a limit of 2 ms and a clock moving 1 ms a reading, entry reads 1 and
        // sets the deadline to 3; lengths 1 and 2 read 2 and 3 and go on, and length 3 reads 4 and
        // gives up.
        if (deadline && limit->clock->monotonicNow() > *deadline) return std::nullopt;
        // Steps of two, because d edits can only reach diagonals of the same parity as d. The
        // slots in between hold the paths of length d - 1 that this round reads.
        for (std::int64_t k = std::max(lowest, -d); k <= std::min(highest, d); k += 2) {
            std::optional<PathState> removal = slot(k - 1);
            // Diagonals are visited upwards, so k - 2 has already read this slot as its addition
            // and k is its last reader. Clearing it lets go of the path's nodes.
            slot(k - 1).reset();
            const std::optional<PathState> addition = slot(k + 1);
            // The line to add has index oldPos - k, counted from the path on diagonal k + 1, and
            // must lie within the new text.
            const bool canAdd = addition && addition->oldPos - k >= 0 && addition->oldPos - k <= m - 1;
            const bool canRemove = removal && removal->oldPos + 1 < n;
            if (!canAdd && !canRemove) {
                // An unreachable diagonal must be left empty, or the next length would build on a
                // path that does not belong to this one.
                slot(k).reset();
                continue;
            }
            PathState path;
            // Keeps whichever move gets further in the old text. From old positions 4 and 4 the
            // removal reaches 5 and wins; from removal 3 and addition 4 both reach 4, and the
            // addition wins. This tie rule chooses among equally short scripts, so another rule
            // could give different components.
            if (!canRemove || (canAdd && removal->oldPos < addition->oldPos))
                path = PathState{addition->oldPos, extended(addition->last, true, false)};
            else
                path = PathState{removal->oldPos + 1, extended(removal->last, false, true)};
            const auto newPos = follow(path, k);
            if (path.oldPos + 1 >= n && newPos + 1 >= m) return componentsOf(path.last, oldLines, newLines);
            slot(k) = path;
            // All old lines are used, so only additions are left for this path, and they lead to
            // lower diagonals; k and those above need no further visit. The loop condition reads
            // the bound afresh and stops this round too.
            if (path.oldPos + 1 >= n) highest = std::min(highest, k - 1);
            // The mirror case: with the new text used up only removals remain, and they lead to
            // higher diagonals.
            if (newPos + 1 >= m) lowest = std::max(lowest, k + 1);
        }
    }
    // Removing all n old lines and adding all m new ones takes n + m edits, so the search has
    // reached both ends before the loop runs out.
    return std::nullopt;
}

// Groups the components into hunks with up to `context` common lines on either side, then gives
// the lines their final form. An exhausted limit passes through as an empty result.
std::optional<std::vector<TextDiff::ByteHunk>> plainHunks(std::string_view old, std::string_view updated, std::int64_t context,
                                                          std::optional<TextDiff::Limit> limit)
{
    const auto oldLines = TextDiff::splitLines(old);
    const auto newLines = TextDiff::splitLines(updated);
    auto components = plainDiff(oldLines, newLines, limit);
    if (!components) return std::nullopt;
    // An empty common component at the end closes a hunk that is still open after the last change.
    components->push_back({});
    std::vector<TextDiff::ByteHunk> hunks;
    // Numbers of the next line on each side, counted from 1.
    std::int64_t oldLine = 1;
    std::int64_t newLine = 1;
    std::int64_t oldStart = 0;
    std::int64_t newStart = 0;
    bool open = false;
    std::vector<std::string> lines;
    const auto size = static_cast<std::int64_t>(components->size());
    for (std::int64_t i = 0; i < size; ++i) {
        const auto& component = (*components)[static_cast<std::size_t>(i)];
        const auto count = static_cast<std::int64_t>(component.lines.size());
        if (component.added || component.removed) {
            if (!open) {
                open = true;
                oldStart = oldLine;
                newStart = newLine;
                // A hunk can only open after a common run or at the very start, so the previous
                // component holds nothing but context. After 10 common lines oldLine is 11; with a
                // context of 3 the hunk takes the last three and starts at 8.
                if (i > 0 && context > 0) {
                    const auto& previous = (*components)[static_cast<std::size_t>(i - 1)].lines;
                    const auto take = std::min<std::int64_t>(context, static_cast<std::int64_t>(previous.size()));
                    for (auto at = previous.size() - static_cast<std::size_t>(take); at < previous.size(); ++at)
                        lines.push_back(" " + std::string(previous[at]));
                    oldStart -= take;
                    newStart -= take;
                }
            }
            for (const auto line : component.lines) lines.push_back((component.added ? "+" : "-") + std::string(line));
            (component.added ? newLine : oldLine) += count;
            continue;
        }
        if (open) {
            // A common run short enough for the context of both neighbours stays whole and keeps
            // the hunk open: with a context of 3, six lines join two changes and seven split them.
            // The size - 2 bound excludes the last real component and the empty one after it,
            // which have no change behind them and must close the hunk.
            if (count <= 2 * context && i < size - 2) {
                for (const auto line : component.lines) lines.push_back(" " + std::string(line));
            } else {
                const auto take = std::min(count, context);
                for (std::int64_t at = 0; at < take; ++at)
                    lines.push_back(" " + std::string(component.lines[static_cast<std::size_t>(at)]));
                hunks.push_back({oldStart, oldLine - oldStart + take, newStart, newLine - newStart + take, std::move(lines)});
                // A vector that was moved from has no guaranteed content, so it is emptied before
                // the next hunk fills it.
                lines.clear();
                open = false;
            }
        }
        oldLine += count;
        newLine += count;
    }
    for (auto& hunk : hunks) {
        std::vector<std::string> marked;
        for (auto& line : hunk.lines) {
            // back() has a character to read even for an empty source line, since each line here
            // starts with its space, plus or minus sign.
            const bool terminated = line.back() == '\n';
            if (terminated) line.pop_back();
            marked.push_back(line);
            // The marker becomes a line of its own, directly after the line that lacks a newline.
            if (!terminated) marked.emplace_back(TextDiff::noNewlineMarker);
        }
        hunk.lines = std::move(marked);
    }
    return hunks;
}

// Added lines come first in the pair, removed ones second.
std::optional<std::pair<std::int64_t, std::int64_t>> plainCounts(std::string_view old, std::string_view updated,
                                                                std::optional<TextDiff::Limit> limit)
{
    const auto components = plainDiff(TextDiff::splitLines(old), TextDiff::splitLines(updated), limit);
    if (!components) return std::nullopt;
    std::pair<std::int64_t, std::int64_t> counts{0, 0};
    for (const auto& component : *components) {
        if (component.added) counts.first += static_cast<std::int64_t>(component.lines.size());
        if (component.removed) counts.second += static_cast<std::int64_t>(component.lines.size());
    }
    return counts;
}

// ---- The pairs ---------------------------------------------------------------------------------

// A monotonic clock that moves on by `step` at every reading.
class SteppingClock final : public DesktopCore::Clock {
public:
    explicit SteppingClock(Duration step) : step_(step) {}
    WallTime wallNow() const override { return WallTime{}; }
    // Moves first and returns after, so the first reading is one step, not zero.
    MonotonicTime monotonicNow() const override { return now_ += step_; }
    bool sleepUntil(MonotonicTime, const DesktopCore::CancellationToken&) const override { return true; }

private:
    Duration step_;
    // Mutable because reading is const yet must move the time. After r readings it stands at r
    // steps, so the time also tells how often a search has looked at the clock.
    mutable MonotonicTime now_{};
};

// Code-like lines with the repeats real sources have: blank lines, braces, comment borders.
std::vector<std::string> codeLines(std::mt19937& random, int count)
{
    static const std::vector<std::string> common = {"\n", "}\n", "{\n", " */\n", "/*\n", "#endif\n", "\treturn 0;\n", "};\n"};
    std::vector<std::string> lines;
    for (int at = 0; at < count; ++at) {
        // About a third of the lines come from the common set. The others carry their index and so
        // never repeat within one call.
        if (random() % 3 == 0)
            lines.push_back(common[random() % common.size()]);
        else
            lines.push_back("\tint value_" + std::to_string(random() % 400) + " = call(" + std::to_string(at) + ");\n");
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines) text += line;
    return text;
}

// Each line changed, removed, or preceded by a new line with probability `percent` in all.
std::vector<std::string> edited(std::mt19937& random, std::vector<std::string> lines, int percent)
{
    std::vector<std::string> result;
    for (auto& line : lines) {
        // The roll both decides whether to edit and selects the edit. At 10 percent, rolls 0, 3, 6
        // and 9 replace the line, 1, 4 and 7 put a new one before it, and 2, 5 and 8 drop it. At 1
        // percent only roll 0 edits, so there are only replacements.
        const auto roll = static_cast<int>(random() % 100);
        if (roll >= percent) {
            result.push_back(std::move(line));
        } else if (roll % 3 == 0) {
            result.push_back("\tchanged(" + std::to_string(random() % 50) + ");\n");
        } else if (roll % 3 == 1) {
            result.push_back(codeLines(random, 1).front());
            result.push_back(std::move(line));
        }
    }
    return result;
}

struct Pair {
    std::string name;
    std::string old;
    std::string updated;
};

std::vector<Pair> generatedPairs()
{
    // The seed is fixed and the standard fixes this generator's output, so both tests see the same
    // pairs on every run. A draw added in the middle changes all pairs generated after it.
    std::mt19937 random(20270102);
    std::vector<Pair> pairs;
    const auto add = [&](std::string name, std::string old, std::string updated) {
        pairs.push_back({std::move(name), std::move(old), std::move(updated)});
    };
    add("two empty texts", "", "");
    add("into an empty text", "", joined(codeLines(random, 40)));
    add("everything removed", joined(codeLines(random, 40)), "");
    for (int round = 0; round < 40; ++round) {
        const auto lines = codeLines(random, 20 + round * 5);
        for (const int percent : {1, 10, 40}) add("code edited " + std::to_string(percent) + "%", joined(lines), joined(edited(random, lines, percent)));
    }
    for (int round = 0; round < 200; ++round) {
        // Few distinct lines: equal lines everywhere, many paths of equal length.
        std::string old;
        std::string updated;
        // Between 2 and 8 distinct lines. The sizes below run from 0 to 59, so either side can be
        // empty.
        const int alphabet = 2 + round % 7;
        for (int at = 0, size = static_cast<int>(random() % 60); at < size; ++at) old += "l" + std::to_string(random() % alphabet) + "\n";
        for (int at = 0, size = static_cast<int>(random() % 60); at < size; ++at) updated += "l" + std::to_string(random() % alphabet) + "\n";
        // Takes off the final newline of the old side every third round and of the new side every
        // fifth, so rounds divisible by 15 do both. An empty text has nothing to take off.
        if (round % 3 == 0 && !old.empty()) old.pop_back();
        if (round % 5 == 0 && !updated.empty()) updated.pop_back();
        add("few distinct lines", old, updated);
    }
    {
        // Long texts of few distinct lines: thousands of edit lengths, so many runs that the
        // search lets go of those no path holds any more, several times over.
        std::string old;
        std::string updated;
        for (int at = 0; at < 3000; ++at) old += "l" + std::to_string(random() % 6) + "\n";
        for (int at = 0; at < 2500; ++at) updated += "l" + std::to_string(random() % 6) + "\n";
        add("long texts of few distinct lines", old, updated);
    }
    {
        const auto lines = codeLines(random, 300);
        auto inserted = lines;
        auto deleted = lines;
        const auto block = codeLines(random, 30);
        inserted.insert(inserted.begin() + 100, block.begin(), block.end());
        inserted.insert(inserted.begin() + 250, block.begin(), block.end());
        // The later range goes first, so that both ranges refer to the original line numbers.
        deleted.erase(deleted.begin() + 200, deleted.begin() + 240);
        deleted.erase(deleted.begin() + 20, deleted.begin() + 60);
        add("inserted blocks", joined(lines), joined(inserted));
        add("deleted blocks", joined(lines), joined(deleted));
        auto moved = lines;
        std::rotate(moved.begin() + 50, moved.begin() + 100, moved.begin() + 220);
        add("a moved block", joined(lines), joined(moved));
        auto every = lines;
        for (std::size_t at = 1; at < every.size(); at += 2) every[at] = "\tother(" + std::to_string(at) + ");\n";
        add("every other line changed", joined(lines), joined(every));
        auto reversed = lines;
        std::reverse(reversed.begin(), reversed.end());
        add("reversed", joined(lines), joined(reversed));
        add("equal texts", joined(lines), joined(lines));
        // Far shorter against far longer: the search meets the edges of the edit graph early.
        add("a few lines among many", joined({lines[3], lines[7], lines[8]}), joined(lines));
        // The picked lines are out of order, so no path can keep them all by their original
        // positions.
        add("many lines against a few", joined(lines), joined({lines[290], lines[1], lines[150], lines[299]}));
    }
    {
        auto lines = codeLines(random, 120);
        auto old = joined(lines);
        auto updated = joined(edited(random, lines, 10));
        old.pop_back();
        add("no final newline on the old side", old, updated);
        updated.pop_back();
        add("no final newline on either side", old, updated + "x");
        // The newline is part of the line, so this difference makes the last line a removal and an
        // addition.
        add("only the final newline differs", old, old + "\n");
        std::string crlf;
        // Puts the carriage return before the newline. The loop works on a copy, so `lines` still
        // has its plain endings for the old side.
        for (auto line : lines) crlf += line.insert(line.size() - 1, "\r");
        add("CR LF against LF", joined(lines), crlf);
    }
    {
        // Long lines, lines that differ only in their last bytes or their length, one huge line.
        std::vector<std::string> wide;
        for (int at = 0; at < 80; ++at) wide.push_back(std::string(2000 + at % 3, static_cast<char>('a' + at % 4)) + "\n");
        auto changed = wide;
        for (std::size_t at = 0; at < changed.size(); at += 7) changed[at][changed[at].size() - 2] = 'z';
        for (std::size_t at = 3; at < changed.size(); at += 11) changed[at].insert(0, "a");
        add("long lines", joined(wide), joined(changed));
        const std::string huge(1 << 20, 'h');
        std::string other = huge;
        // Both huge lines have the same length and differ in one byte in the middle, so neither
        // the length nor the two ends tell them apart.
        other[other.size() / 2] = 'i';
        const auto around = codeLines(random, 20);
        add("one huge line changed", joined(around) + huge + "\n" + joined(around), joined(around) + other + "\n" + joined(around));
        add("one huge line without a newline", huge, huge + "\n");
    }
    return pairs;
}

// Writes one sign and a line count per component for failure messages: two added lines followed by
// five common ones read as "+2  5 ".
std::string described(const std::vector<TextDiff::Component>& components)
{
    std::string text;
    for (const auto& component : components)
        text += (component.added ? "+" : component.removed ? "-" : " ") + std::to_string(component.lines.size()) + " ";
    return text;
}

bool sameComponents(const std::vector<TextDiff::Component>& a, const std::vector<TextDiff::Component>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t at = 0; at < a.size(); ++at)
        if (a[at].added != b[at].added || a[at].removed != b[at].removed || a[at].lines != b[at].lines) return false;
    return true;
}

TEST(TextDiffSearch, GivesThePlainSearchsComponentsHunksAndCounts)
{
    for (const auto& pair : generatedPairs()) {
        SCOPED_TRACE(pair.name + "\nold:\n" + pair.old.substr(0, 2000) + "\nnew:\n" + pair.updated.substr(0, 2000));
        const auto oldLines = TextDiff::splitLines(pair.old);
        const auto newLines = TextDiff::splitLines(pair.updated);
        const auto expected = plainDiff(oldLines, newLines, std::nullopt);
        const auto components = TextDiff::diffLines(oldLines, newLines);
        ASSERT_TRUE(expected && components);
        EXPECT_TRUE(sameComponents(*components, *expected)) << described(*components) << "\nplain: " << described(*expected);
        // Context 0 closes a hunk at every common run, while 1 and 3 also reach the joining of
        // neighbouring changes.
        for (const std::int64_t context : {0, 1, 3})
            EXPECT_EQ(TextDiff::byteHunks(pair.old, pair.updated, context), plainHunks(pair.old, pair.updated, context, std::nullopt))
                << "context " << context;
        EXPECT_EQ(TextDiff::lineCounts(pair.old, pair.updated), plainCounts(pair.old, pair.updated, std::nullopt));
    }
}

// A clock that moves 1 ms a reading passes a limit of L ms at the (L + 1)th edit length: both
// searches must have read it as often by then, once on entry and once before each length.
TEST(TextDiffSearch, GivesUpAtTheSameEditLengthAsThePlainSearch)
{
    for (const auto& pair : generatedPairs()) {
        // Leaves out the pairs with long and huge lines, since each pair is searched many times
        // over below.
        if (pair.old.size() + pair.updated.size() > 100000) continue;
        SCOPED_TRACE(pair.name);
        for (const int limit : {0, 1, 2, 5, 20, 60}) {
            // Every search gets a clock of its own, because each reading moves the time and a
            // shared clock would shorten the second search's limit.
            const SteppingClock ours(std::chrono::milliseconds(1));
            const SteppingClock plain(std::chrono::milliseconds(1));
            const auto hunks = TextDiff::byteHunks(pair.old, pair.updated, 3, TextDiff::Limit::of(std::chrono::milliseconds(limit), ours));
            EXPECT_EQ(hunks, plainHunks(pair.old, pair.updated, 3, TextDiff::Limit::of(std::chrono::milliseconds(limit), plain)))
                << "limit " << limit;
            // These two readings move both clocks by the same step, so they agree only if both
            // searches read the time equally often, even where both gave up or both finished.
            EXPECT_EQ(ours.monotonicNow(), plain.monotonicNow()) << "limit " << limit;
            const SteppingClock ourCounts(std::chrono::milliseconds(1));
            const SteppingClock plainCountsClock(std::chrono::milliseconds(1));
            EXPECT_EQ(TextDiff::lineCounts(pair.old, pair.updated, TextDiff::Limit::of(std::chrono::milliseconds(limit), ourCounts)),
                      plainCounts(pair.old, pair.updated, TextDiff::Limit::of(std::chrono::milliseconds(limit), plainCountsClock)));
        }
    }
}

} // namespace
