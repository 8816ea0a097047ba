// The condition language of workflow branches.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <expected>
#include <string>
#include <string_view>

namespace CloudBackend {

// The condition language of workflow branches: literals (numbers, negative ones too, quoted texts
// with the escapes \\ \' \" \n \t \r, true, false, null, lists), the variables "input" and "state"
// with ".field" and "[index]", the comparisons == != < <= > >=, "&&", "||", "!", "in",
// parentheses, size(x) or x.size(), x.contains(y) and x.startsWith(y). Anything else is refused
// with a message that names it; so is a missing field, a comparison of unlike kinds and a branch
// whose result is no Boolean, unless the other side of "&&" (false) or "||" (true) decides it.
std::expected<DesktopCore::AnyValue, std::string> evaluateExpression(std::string_view expression,
                                                                     const DesktopCore::AnyValue& input,
                                                                     const DesktopCore::AnyValue& state);
std::expected<bool, std::string> evaluateCondition(std::string_view expression, const DesktopCore::AnyValue& input,
                                                   const DesktopCore::AnyValue& state);

} // namespace CloudBackend
