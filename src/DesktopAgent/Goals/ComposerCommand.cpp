// How the composer's text is read as a slash command.

#include "DesktopAgent/Goals/ComposerCommand.h"

#include "DesktopAgent/Support/AgentText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <initializer_list>

namespace DesktopAgent {

namespace {

// The length in bytes of the white space (Unicode White_Space) at the start of the text.
std::size_t leadingWhitespace(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) return static_cast<std::size_t>(start);
    }
    return text.size();
}

bool equalsIgnoringASCIICase(std::string_view text, std::string_view lowerWord)
{
    if (text.size() != lowerWord.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerWord[i]) return false;
    }
    return true;
}

} // namespace

std::string_view ComposerCommand::rawValue(Kind kind) { return kind == Kind::plan ? "plan" : "goal"; }

std::optional<ComposerCommand> ComposerCommand::parse(std::string_view text)
{
    text.remove_prefix(leadingWhitespace(text));
    if (text.empty() || text.front() != '/') return std::nullopt;
    text.remove_prefix(1);
    for (const Kind kind : {Kind::plan, Kind::goal}) {
        const std::string_view word = rawValue(kind);
        if (text.size() < word.size() || !equalsIgnoringASCIICase(text.substr(0, word.size()), word)) continue;
        const auto rest = text.substr(word.size());
        // The word ends the text or is followed by at least one white-space character.
        if (!rest.empty() && leadingWhitespace(rest) == 0) return std::nullopt;
        return ComposerCommand{kind, std::string(trimWhitespaceAndNewlines(rest))};
    }
    return std::nullopt;
}

} // namespace DesktopAgent
