/*
 * Translates an entry's kind to text and back through one table, and builds its identifier from
 * that text.
 */
#include "Korvane/Assistants/NativeAssistant.h"

#include <array>

namespace Korvane {

namespace {

// Follows the order of the Kind enumerators, since positions are cast to kinds: "lesson" at 2 is
// Kind::lesson.
constexpr std::array<std::string_view, 5> kindTexts{"role", "assistant", "lesson", "voice", "tool"};

} // namespace

std::optional<NativeAssistant::Kind> NativeAssistant::kindFromText(std::string_view text)
{
    for (std::size_t i = 0; i < kindTexts.size(); ++i)
        if (kindTexts[i] == text) return static_cast<Kind>(i);
    return std::nullopt;
}

std::string_view NativeAssistant::text(Kind kind)
{
    return kindTexts[static_cast<std::size_t>(kind)];
}

std::string NativeAssistant::id() const
{
    return std::string(text(kind)) + ":" + sourceID;
}

} // namespace Korvane
