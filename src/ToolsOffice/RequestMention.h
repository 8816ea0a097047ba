// How early the user's request mentions a candidate.

#pragma once

#include <cstddef>
#include <string_view>

namespace ToolsOffice {

// How early the user's request mentions a candidate: the smallest position (in user-perceived
// characters) of one of the candidate's words of three or more characters, words of six or more
// searched without their last two characters as a crude stem. SIZE_MAX when none is mentioned, so
// sorting by it puts the candidates the user named first in front.
std::size_t requestMentionPosition(std::string_view request, std::string_view candidate);

} // namespace ToolsOffice
