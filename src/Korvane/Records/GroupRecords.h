// The groups features' own error domain, and the text of a failed groups or administration operation.

#pragma once

#include "Korvane/Errors/ErrorMessages.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// The error domain the groups features raise their own, already translated, failures in.
inline constexpr std::string_view groupsErrorDomain = "VelmoraGroups";

// A refusal whose message is already in the user's words, shown as it stands. The operations return
// it as their error, in the groups' own domain, with a code where a caller tells refusals apart.
struct AdminFailure {
    std::string message;

    ErrorInfo error(std::int64_t code = 0) const { return {std::string(groupsErrorDomain), code, message}; }
    // The refusal an error carries, if it is one.
    static std::optional<AdminFailure> of(const ErrorInfo& error);
};

// The text for a failed administration or groups operation: the groups' own failures and a
// callable's invalid-argument, permission-denied or failed-precondition message as sent; every
// other error as userMessage words it.
std::string adminErrorMessage(const ErrorInfo& error);

} // namespace Korvane
