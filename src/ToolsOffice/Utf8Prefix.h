// The first user-perceived characters of a UTF-8 text.

#pragma once

#include "DesktopCore/TextMeasures.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace ToolsOffice {

// The first `count` user-perceived characters of UTF-8 text: a letter keeps its accent marks and a
// cut never falls inside a character. The tools' length limits count characters this way.
inline std::string firstCharacters(std::string_view text, std::size_t count)
{
    return std::string(DesktopCore::prefixGraphemes(text, count));
}

} // namespace ToolsOffice
