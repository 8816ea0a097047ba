// One entry of the user's library of assistants.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <string>

namespace Korvane {

// One entry of the user's library of assistants, carrying the fields of the backend record it
// was read from.
struct NativeAssistant {
    enum class Kind { role, assistant, lesson, voice, tool };

    std::string sourceID;
    Kind kind = Kind::assistant;
    DesktopCore::AnyValue::Map data;

    friend bool operator==(const NativeAssistant&, const NativeAssistant&) = default;
};

} // namespace Korvane
