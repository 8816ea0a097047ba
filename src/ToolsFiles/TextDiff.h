// The change review's text diff: its hunks, references to them and its limits.

#pragma once

#include "DesktopAgent/Support/JSONCoding.h"

#include "DesktopCore/Clock.h"
#include "DesktopCore/JSONValue.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ToolsFiles {

// One unified-diff hunk as the review shows it: lines prefixed " ", "-" or "+", without their
// terminators, with "\ No newline at end of file" after a line that had none.
struct DiffHunk {
    std::int64_t oldStart = 0;
    std::int64_t oldLines = 0;
    std::int64_t newStart = 0;
    std::int64_t newLines = 0;
    std::vector<std::string> lines;

    // {"oldStart", "oldLines", "newStart", "newLines", "lines"}; reading needs all five with their types.
    DesktopCore::JSONValue toJSON() const;
    static std::expected<DiffHunk, DesktopAgent::CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const DiffHunk&, const DiffHunk&) = default;
};

// The hunk a user chose to revert: its place in the hunk list of the change and its numbers, so a
// change that moved on since is recognised as stale.
struct HunkReference {
    std::int64_t index = 0;
    std::int64_t oldStart = 0;
    std::int64_t oldLines = 0;
    std::int64_t newStart = 0;
    std::int64_t newLines = 0;

    // {"index", "oldStart", "oldLines", "newStart", "newLines"}; reading needs all five as whole numbers.
    DesktopCore::JSONValue toJSON() const;
    static std::expected<HunkReference, DesktopAgent::CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const HunkReference&, const HunkReference&) = default;
};

// Line diff of two texts (as bytes): Myers' greedy forward search over lines, a removal taken
// before an addition at an equal old position, the paths' runs shared as backward chains, bounded
// by a time limit on a monotonic clock read between edit lengths. The script is a shortest one.
// Every failure, a time-out included, is the result none.
namespace TextDiff {

inline constexpr std::int64_t contextLines = 3;
inline constexpr std::chrono::milliseconds hunkTimeLimit{100};
inline constexpr std::chrono::milliseconds countTimeLimit{10};
inline constexpr std::string_view noNewlineMarker = "\\ No newline at end of file";

// A time limit measured on `clock` from the moment the search starts.
struct Limit {
    const DesktopCore::Clock* clock = nullptr;
    DesktopCore::Clock::Duration duration{};

    static Limit of(std::chrono::milliseconds duration,
                    const DesktopCore::Clock& clock = *DesktopCore::SystemClock::shared())
    {
        return Limit{&clock, std::chrono::duration_cast<DesktopCore::Clock::Duration>(duration)};
    }
};

struct ByteHunk {
    std::int64_t oldStart = 0;
    std::int64_t oldLines = 0;
    std::int64_t newStart = 0;
    std::int64_t newLines = 0;
    std::vector<std::string> lines;

    friend bool operator==(const ByteHunk&, const ByteHunk&) = default;
};

// One run of the diff. Removed runs hold old lines, added and common runs new lines; each line
// keeps its terminator. Views into the texts given to diffLines.
struct Component {
    std::vector<std::string_view> lines;
    bool added = false;
    bool removed = false;
};

// Cut after every LF; a rest without LF is a last line; empty input gives no lines. CR is content.
std::vector<std::string_view> splitLines(std::string_view bytes);

std::optional<std::vector<Component>> diffLines(const std::vector<std::string_view>& oldLines,
                                                const std::vector<std::string_view>& newLines,
                                                std::optional<Limit> limit = std::nullopt);

std::optional<std::vector<ByteHunk>> byteHunks(std::string_view oldBytes, std::string_view newBytes,
                                               std::int64_t context, std::optional<Limit> limit = std::nullopt);

// Lines decoded as UTF-8 with invalid sequences replaced by U+FFFD.
std::optional<std::vector<DiffHunk>> hunks(std::string_view oldText, std::string_view newText, std::int64_t context,
                                           std::optional<Limit> limit = std::nullopt);

// (additions, deletions) in lines.
std::optional<std::pair<std::int64_t, std::int64_t>> lineCounts(std::string_view oldText, std::string_view newText,
                                                                 std::optional<Limit> limit = std::nullopt);

ByteHunk reversed(const ByteHunk& hunk);
// Applies the hunk lines at `oldStart` (or the nearest place they fit, the later one first).
std::optional<std::string> applyHunk(std::string_view text, std::int64_t oldStart, std::int64_t oldLines,
                                     const std::vector<std::string>& lines);

// Undoes the hunk `reference` of the change oldText -> newText in `present`; none when the
// reference is stale or the reversed hunk fits nowhere.
std::optional<std::string> revertHunk(std::string_view present, const std::optional<std::string>& oldText,
                                      const std::optional<std::string>& newText, const HunkReference& reference,
                                      const DesktopCore::Clock& clock = *DesktopCore::SystemClock::shared());

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string repairUTF8(std::string_view bytes);

} // namespace TextDiff

} // namespace ToolsFiles

template <> struct std::hash<ToolsFiles::DiffHunk> {
    std::size_t operator()(const ToolsFiles::DiffHunk& hunk) const noexcept;
};
template <> struct std::hash<ToolsFiles::HunkReference> {
    std::size_t operator()(const ToolsFiles::HunkReference& hunk) const noexcept;
};
