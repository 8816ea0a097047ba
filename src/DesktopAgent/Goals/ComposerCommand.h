// The composer's slash commands for plan mode and the chat's goal.

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace DesktopAgent {

// The composer's slash commands: "/plan" switches the chat to plan mode, "/goal" sets its goal.
struct ComposerCommand {
    enum class Kind { plan, goal };

    Kind kind = Kind::plan;
    // What follows the command word, trimmed; may be empty and may span several lines.
    std::string text;

    // None when the text is no command. Leading white space is ignored; the word is matched without
    // regard to case and must be followed by white space or the end ("/goal:" and "/planning" are no
    // commands).
    static std::optional<ComposerCommand> parse(std::string_view text);
    // "plan" or "goal": the command word in lower case.
    static std::string_view rawValue(Kind kind);

    friend bool operator==(const ComposerCommand&, const ComposerCommand&) = default;
};

} // namespace DesktopAgent
