// Comparing two texts into the change review's hunks, with a deadline, and reverting a chosen hunk.

#include "ToolsFiles/TextDiff.h"

#include "DesktopCore/UnicodeText.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

namespace ToolsFiles {

using DesktopCore::JSONValue;

namespace {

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

// One run of a search path. Paths are chains read backwards that share their earlier nodes; a
// node never changes once made.
struct Node {
    std::int64_t count = 0;
    bool added = false;
    bool removed = false;
    mutable std::shared_ptr<const Node> previous;

    Node(std::int64_t count, bool added, bool removed, std::shared_ptr<const Node> previous)
        : count(count), added(added), removed(removed), previous(std::move(previous))
    {
    }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // A long chain that nobody else holds is let go one node at a time, not by recursion.
    ~Node()
    {
        auto next = std::move(previous);
        while (next && next.use_count() == 1) next = std::move(next->previous);
    }
};

// The furthest point of the best path on one diagonal.
struct PathState {
    std::int64_t oldPos = -1;
    std::shared_ptr<const Node> last;
};

// Extends the path by one added or removed line: a step of the newest node's kind makes that
// node one longer, another starts a new node.
std::shared_ptr<const Node> step(const std::shared_ptr<const Node>& last, bool added, bool removed)
{
    if (last && last->added == added && last->removed == removed)
        return std::make_shared<const Node>(last->count + 1, added, removed, last->previous);
    return std::make_shared<const Node>(1, added, removed, last);
}

std::vector<TextDiff::Component> componentsOf(const std::shared_ptr<const Node>& last, const std::vector<std::string_view>& oldLines,
                                    const std::vector<std::string_view>& newLines)
{
    std::vector<const Node*> chain;
    for (const Node* node = last.get(); node; node = node->previous.get())
        chain.push_back(node);
    std::vector<TextDiff::Component> components;
    components.reserve(chain.size());
    std::size_t oldAt = 0;
    std::size_t newAt = 0;
    for (auto node = chain.rbegin(); node != chain.rend(); ++node) {
        TextDiff::Component component;
        component.added = (*node)->added;
        component.removed = (*node)->removed;
        const auto count = static_cast<std::size_t>((*node)->count);
        if (component.removed) {
            component.lines.assign(oldLines.begin() + static_cast<std::ptrdiff_t>(oldAt),
                                   oldLines.begin() + static_cast<std::ptrdiff_t>(oldAt + count));
            oldAt += count;
        } else {
            component.lines.assign(newLines.begin() + static_cast<std::ptrdiff_t>(newAt),
                                   newLines.begin() + static_cast<std::ptrdiff_t>(newAt + count));
            newAt += count;
            if (!component.added) oldAt += count;
        }
        components.push_back(std::move(component));
    }
    return components;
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

    // Lines are compared by number; equal numbers are byte-equal lines, terminators included.
    const auto numbered = internLines(oldLines, newLines);
    const auto& oldNumbers = numbered.old;
    const auto& newNumbers = numbered.updated;
    const auto oldCount = static_cast<std::int64_t>(oldNumbers.size());
    const auto newCount = static_cast<std::int64_t>(newNumbers.size());
    const auto oldAt = [&](std::int64_t at) { return oldNumbers[static_cast<std::size_t>(at)]; };
    const auto newAt = [&](std::int64_t at) { return newNumbers[static_cast<std::size_t>(at)]; };

    // Follows the diagonal while the next lines are equal, as one common node.
    const auto followCommon = [&](PathState& path, std::int64_t diagonal) {
        std::int64_t newPos = path.oldPos - diagonal;
        std::int64_t common = 0;
        while (path.oldPos + 1 < oldCount && newPos + 1 < newCount && oldAt(path.oldPos + 1) == newAt(newPos + 1)) {
            ++path.oldPos;
            ++newPos;
            ++common;
        }
        if (common > 0) path.last = std::make_shared<const Node>(common, false, false, path.last);
        return newPos;
    };

    const std::int64_t total = oldCount + newCount;
    const std::int64_t offset = total + 2;
    std::vector<std::optional<PathState>> frontier(static_cast<std::size_t>(2 * total + 5));
    const auto slot = [&](std::int64_t diagonal) -> std::optional<PathState>& {
        return frontier[static_cast<std::size_t>(diagonal + offset)];
    };
    {
        PathState start;
        const auto newPos = followCommon(start, 0);
        if (start.oldPos + 1 >= oldCount && newPos + 1 >= newCount) return componentsOf(start.last, oldLines, newLines);
        slot(0) = std::move(start);
    }
    std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    for (std::int64_t length = 1; length <= total; ++length) {
        // The clock is read between edit lengths only: one length is always searched whole.
        if (deadline && deadline->passed()) return std::nullopt;
        for (std::int64_t diagonal = std::max(lowest, -length); diagonal <= std::min(highest, length); diagonal += 2) {
            std::optional<PathState> removal = std::move(slot(diagonal - 1));
            slot(diagonal - 1).reset();
            const std::optional<PathState>& addition = slot(diagonal + 1);
            const bool canAdd = addition && addition->oldPos - diagonal >= 0 && addition->oldPos - diagonal < newCount;
            const bool canRemove = removal && removal->oldPos + 1 < oldCount;
            if (!canAdd && !canRemove) {
                slot(diagonal).reset();
                continue;
            }
            // At an equal old position the removal is taken.
            PathState path;
            if (!canRemove || (canAdd && removal->oldPos < addition->oldPos)) {
                path = PathState{addition->oldPos, step(addition->last, true, false)};
            } else {
                path = PathState{removal->oldPos + 1, step(removal->last, false, true)};
            }
            removal.reset();
            const auto newPos = followCommon(path, diagonal);
            if (path.oldPos + 1 >= oldCount && newPos + 1 >= newCount) return componentsOf(path.last, oldLines, newLines);
            const bool oldDone = path.oldPos + 1 >= oldCount;
            const bool newDone = newPos + 1 >= newCount;
            slot(diagonal) = std::move(path);
            // No path past these diagonals can end sooner.
            if (oldDone) highest = std::min(highest, diagonal - 1);
            if (newDone) lowest = std::max(lowest, diagonal + 1);
        }
    }
    return std::nullopt;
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
