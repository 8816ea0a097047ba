// A cheap estimate of a text's tokens, for context budgets.

#pragma once

#include <cstdint>
#include <string_view>

namespace DesktopAgent {

// A cheap estimate of a text's tokens, for context budgets: each digit one token, other ASCII one
// token per 3.2 characters (rounded up over the text), every other character one token per UTF-8
// byte it takes.
namespace TokenEstimate {

std::int64_t count(std::string_view text);

} // namespace TokenEstimate

} // namespace DesktopAgent
