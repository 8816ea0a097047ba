// A shortest edit script between two texts' lines.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsGit {

struct LineDiffResult {
    std::int64_t added = 0;
    std::int64_t removed = 0;
    // "- " + a removed line or "+ " + an inserted line, without line feeds; each run of changes
    // gives its removed lines, then its inserted ones.
    std::vector<std::string> lines;
};

// A shortest edit script between the two texts' lines (Myers, in linear space). A line includes its
// line feed, so a last line without one differs from the same text with one.
LineDiffResult lineDiff(std::string_view oldText, std::string_view newText);

} // namespace ToolsGit
