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

// The search's nodes live in one pool and are shared between paths by index; a path dropped from
// the frontier releases the nodes nobody else holds, so memory follows the live frontier.
class NodePool {
public:
    static constexpr std::int32_t none = -1;

    std::int32_t make(std::int64_t count, bool added, bool removed, std::int32_t previous)
    {
        retain(previous);
        std::int32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
            nodes_[static_cast<std::size_t>(index)] = Node{count, previous, 1, added, removed};
        } else {
            index = static_cast<std::int32_t>(nodes_.size());
            nodes_.push_back(Node{count, previous, 1, added, removed});
        }
        return index;
    }
    void retain(std::int32_t index)
    {
        if (index != none) ++nodes_[static_cast<std::size_t>(index)].references;
    }
    void release(std::int32_t index)
    {
        while (index != none) {
            auto& node = nodes_[static_cast<std::size_t>(index)];
            if (--node.references > 0) return;
            free_.push_back(index);
            index = node.previous;
        }
    }

    struct Node {
        std::int64_t count;
        std::int32_t previous;
        std::int32_t references;
        bool added;
        bool removed;
    };
    const Node& operator[](std::int32_t index) const { return nodes_[static_cast<std::size_t>(index)]; }

private:
    std::vector<Node> nodes_;
    std::vector<std::int32_t> free_;
};

// The furthest point of a path on one diagonal. Its newest run is held by value (`count` lines of
// the kind `added`/`removed`, none when `count` is 0) and the runs before it in the shared pool, so
// lengthening the newest run touches no shared node.
struct PathState {
    std::int64_t oldPos = -1;
    std::int32_t last = NodePool::none;
    std::int64_t count = 0;
    bool added = false;
    bool removed = false;
    bool present = false;
};

std::vector<TextDiff::Component> buildComponents(const NodePool& pool, const PathState& path,
                                                 const std::vector<std::string_view>& oldLines,
                                                 const std::vector<std::string_view>& newLines)
{
    struct Run {
        std::int64_t count;
        bool added;
        bool removed;
    };
    std::vector<Run> chain;
    if (path.count > 0) chain.push_back({path.count, path.added, path.removed});
    for (auto at = path.last; at != NodePool::none; at = pool[at].previous)
        chain.push_back({pool[at].count, pool[at].added, pool[at].removed});
    std::ranges::reverse(chain);
    std::vector<TextDiff::Component> components;
    components.reserve(chain.size());
    std::size_t oldCursor = 0;
    std::size_t newCursor = 0;
    for (const auto& node : chain) {
        const auto count = static_cast<std::size_t>(node.count);
        TextDiff::Component component;
        component.added = node.added;
        component.removed = node.removed;
        if (node.removed) {
            component.lines.assign(oldLines.begin() + static_cast<std::ptrdiff_t>(oldCursor),
                                   oldLines.begin() + static_cast<std::ptrdiff_t>(oldCursor + count));
            oldCursor += count;
        } else {
            component.lines.assign(newLines.begin() + static_cast<std::ptrdiff_t>(newCursor),
                                   newLines.begin() + static_cast<std::ptrdiff_t>(newCursor + count));
            newCursor += count;
            if (!node.added) oldCursor += count;
        }
        components.push_back(std::move(component));
    }
    return components;
}

// Equal lines get equal numbers, so the search compares integers; equality stays byte equality.
std::pair<std::vector<std::int32_t>, std::vector<std::int32_t>>
internLines(const std::vector<std::string_view>& oldLines, const std::vector<std::string_view>& newLines)
{
    std::unordered_map<std::string_view, std::int32_t> numbers;
    numbers.reserve(oldLines.size() + newLines.size());
    const auto number = [&](std::string_view line) {
        return numbers.try_emplace(line, static_cast<std::int32_t>(numbers.size())).first->second;
    };
    std::vector<std::int32_t> oldNumbers;
    oldNumbers.reserve(oldLines.size());
    for (const auto line : oldLines)
        oldNumbers.push_back(number(line));
    std::vector<std::int32_t> newNumbers;
    newNumbers.reserve(newLines.size());
    for (const auto line : newLines)
        newNumbers.push_back(number(line));
    return {std::move(oldNumbers), std::move(newNumbers)};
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
    std::optional<DesktopCore::Clock::MonotonicTime> deadline;
    if (limit && limit->clock) deadline = limit->clock->monotonicNow() + limit->duration;

    const auto [oldNumbers, newNumbers] = internLines(oldLines, newLines);
    const auto oldCount = static_cast<std::int64_t>(oldNumbers.size());
    const auto newCount = static_cast<std::int64_t>(newNumbers.size());

    NodePool pool;
    std::int64_t prefix = 0;
    while (prefix < oldCount && prefix < newCount && oldNumbers[static_cast<std::size_t>(prefix)] ==
                                                         newNumbers[static_cast<std::size_t>(prefix)])
        ++prefix;
    PathState start{prefix - 1, NodePool::none, prefix, false, false, true};
    if (prefix == oldCount && prefix == newCount) return buildComponents(pool, start, oldLines, newLines);

    const std::int64_t total = oldCount + newCount;
    const std::int64_t offset = total + 2;
    std::vector<PathState> frontier(static_cast<std::size_t>(2 * total + 5));
    const auto slot = [&](std::int64_t diagonal) -> PathState& {
        return frontier[static_cast<std::size_t>(diagonal + offset)];
    };
    slot(0) = start;
    const auto clear = [&](PathState& state) {
        if (!state.present) return;
        pool.release(state.last);
        state = PathState{};
    };
    std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t highest = std::numeric_limits<std::int64_t>::max();

    for (std::int64_t edit = 1; edit <= total; ++edit) {
        if (deadline && limit->clock->monotonicNow() > *deadline) return std::nullopt;
        const std::int64_t from = std::max(lowest, -edit);
        const std::int64_t to = std::min(highest, edit);
        for (std::int64_t diagonal = from; diagonal <= to; diagonal += 2) {
            PathState removal = slot(diagonal - 1);
            if (removal.present) slot(diagonal - 1) = PathState{}; // the path moves out of the slot
            const PathState& addition = slot(diagonal + 1);
            const bool canAdd = addition.present && addition.oldPos - diagonal >= 0 && addition.oldPos - diagonal < newCount;
            const bool canRemove = removal.present && removal.oldPos + 1 < oldCount;
            if (!canAdd && !canRemove) {
                clear(slot(diagonal));
                pool.release(removal.last);
                continue;
            }
            const bool added = !canRemove || (canAdd && removal.oldPos < addition.oldPos);
            PathState path = added ? addition : removal;
            if (added) pool.retain(path.last); // shared with the path left on the diagonal above
            else removal.last = NodePool::none; // handed over to the new path
            path.oldPos += added ? 0 : 1;
            if (path.count > 0 && path.added == added && path.removed == !added) {
                ++path.count;
            } else {
                if (path.count > 0) {
                    const auto committed = pool.make(path.count, path.added, path.removed, path.last);
                    pool.release(path.last);
                    path.last = committed;
                }
                path.count = 1;
                path.added = added;
                path.removed = !added;
            }
            pool.release(removal.last);

            std::int64_t newPos = path.oldPos - diagonal;
            std::int64_t common = 0;
            while (path.oldPos + 1 < oldCount && newPos + 1 < newCount &&
                   oldNumbers[static_cast<std::size_t>(path.oldPos + 1)] == newNumbers[static_cast<std::size_t>(newPos + 1)]) {
                ++path.oldPos;
                ++newPos;
                ++common;
            }
            if (common > 0) {
                // A common run always follows a step here, so it never lengthens an earlier one.
                const auto committed = pool.make(path.count, path.added, path.removed, path.last);
                pool.release(path.last);
                path.last = committed;
                path.count = common;
                path.added = false;
                path.removed = false;
            }
            if (path.oldPos + 1 >= oldCount && newPos + 1 >= newCount) return buildComponents(pool, path, oldLines, newLines);
            clear(slot(diagonal));
            slot(diagonal) = path;
            if (path.oldPos + 1 >= oldCount) highest = std::min(highest, diagonal - 1);
            if (newPos + 1 >= newCount) lowest = std::max(lowest, diagonal + 1);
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
