#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ToolsOffice {

// The first `count` Unicode scalars of UTF-8 text, counted by their lead bytes, so a cut never
// falls inside a character (what the tools quote back to the model in their messages).
inline std::string firstCharacters(std::string_view text, std::size_t count)
{
    std::size_t at = 0;
    for (std::size_t taken = 0; at < text.size() && taken < count; ++taken) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return std::string(text.substr(0, at));
}

} // namespace ToolsOffice
