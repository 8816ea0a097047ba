// The prompts of the quick edits in the tracked-changes view.

#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Korvane {

// The fixed Dutch instructions of the quick edits in the tracked-changes view: the text to
// rework is embedded whole, then the instructions, then the label after which the model writes.
struct QuickEditPrompts {
    struct AccuracyTool {
        std::string_view tool;
        std::string_view setting;
        std::optional<std::string_view> key;
        std::string_view name;
        std::string_view instruction;

        // The fixed list of tools, in the order the menu offers them.
        static const std::span<const AccuracyTool> all;
    };

    static std::string length(std::string_view text, std::string_view level);
    static std::string difficulty(std::string_view text, std::string_view level);
    static std::string style(std::string_view text, std::string_view style);
    static std::string accuracy(std::string_view text, std::string_view tool);
};

} // namespace Korvane
