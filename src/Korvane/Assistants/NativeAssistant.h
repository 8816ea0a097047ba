// One entry of the user's library of assistants.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Korvane {

// One entry of the user's library of assistants, carrying the fields of the backend record it
// was read from. Entries are told apart by `id()`, not by their data.
struct NativeAssistant {
    enum class Kind { role, assistant, lesson, voice, tool };

    static constexpr std::array<std::pair<Kind, std::string_view>, 5> kindTexts{{
        {Kind::role, "role"},
        {Kind::assistant, "assistant"},
        {Kind::lesson, "lesson"},
        {Kind::voice, "voice"},
        {Kind::tool, "tool"},
    }};

    static constexpr std::string_view rawValue(Kind kind) { return kindTexts[static_cast<std::size_t>(kind)].second; }
    // The kind whose raw text is exactly `text`; none for any other text.
    static constexpr std::optional<Kind> kindFromRawValue(std::string_view text)
    {
        for (const auto& [kind, raw] : kindTexts)
            if (raw == text) return kind;
        return std::nullopt;
    }

    std::string sourceID;
    Kind kind = Kind::assistant;
    DesktopCore::AnyValue::Map data;

    // The kind's raw text, a colon and the source identifier, e.g. "lesson:L1".
    std::string id() const { return std::string(rawValue(kind)) + ":" + sourceID; }
};

} // namespace Korvane

// Kinds hash by their raw text.
template <> struct std::hash<Korvane::NativeAssistant::Kind> {
    std::size_t operator()(Korvane::NativeAssistant::Kind kind) const noexcept
    {
        return std::hash<std::string_view>{}(Korvane::NativeAssistant::rawValue(kind));
    }
};
