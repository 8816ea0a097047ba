#pragma once

#include "DesktopCore/AnyValue.h"

#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// One entry of the user's library of assistants, carrying the fields of the backend record it
// was read from.
struct NativeAssistant {
    enum class Kind { role, assistant, lesson, voice, tool };

    std::string sourceID;
    Kind kind = Kind::assistant;
    DesktopCore::AnyValue::Map data;

    // Exact comparison: "Role" and "" are no kind.
    static std::optional<Kind> kindFromText(std::string_view text);
    static std::string_view text(Kind kind);

    // kind ":" sourceID, so entries of different kinds with one source identifier stay apart.
    std::string id() const;

    friend bool operator==(const NativeAssistant&, const NativeAssistant&) = default;
};

} // namespace Korvane
