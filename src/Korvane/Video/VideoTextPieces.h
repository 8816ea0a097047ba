// Cutting a text into its pieces at a separator, which the video record checks and the link reader share.

#pragma once

#include <string_view>
#include <vector>

namespace Korvane::Detail {

inline std::vector<std::string_view> split(std::string_view text, char separator, bool keepEmpty)
{
    std::vector<std::string_view> pieces;
    std::size_t begin = 0;
    while (true) {
        const auto end = text.find(separator, begin);
        const std::string_view piece =
            text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
        if (keepEmpty || !piece.empty()) pieces.push_back(piece);
        if (end == std::string_view::npos) break;
        begin = end + 1;
    }
    return pieces;
}

} // namespace Korvane::Detail
