// The ordering of version texts by semantic-version precedence.

#pragma once

#include <string_view>

namespace DesktopCore {

// Orders two version texts by semantic-version precedence: -1 when `lhs` is older, 0 when equal,
// 1 when newer. Lenient: surrounding spaces, a leading "v" or "V" and build metadata after "+" are
// ignored, missing components count as 0 and unreadable ones as 0; a pre-release orders before its
// release. Never fails.
int compareVersions(std::string_view lhs, std::string_view rhs);

} // namespace DesktopCore
