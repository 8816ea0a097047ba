// The groups features' own error domain, and the text of a failed groups or administration operation.

#pragma once

#include "Korvane/Errors/ErrorMessages.h"

#include <string>
#include <string_view>

namespace Korvane {

// The error domain the groups features raise their own, already translated, failures in.
inline constexpr std::string_view groupsErrorDomain = "VelmoraGroups";

// The text for a failed administration or groups operation: the groups' own failures and a
// callable's invalid-argument, permission-denied or failed-precondition message as sent; every
// other error as userMessage words it.
std::string adminErrorMessage(const ErrorInfo& error);

} // namespace Korvane
