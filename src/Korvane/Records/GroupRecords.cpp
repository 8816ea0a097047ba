// Which failures of a groups or administration operation show their own text, and which the common line.

#include "Korvane/Records/GroupRecords.h"

namespace Korvane {

std::optional<AdminFailure> AdminFailure::of(const ErrorInfo& error)
{
    if (error.domain != groupsErrorDomain) return std::nullopt;
    return AdminFailure{error.description};
}

std::string adminErrorMessage(const ErrorInfo& error)
{
    if (const auto failure = AdminFailure::of(error)) return failure->message;
    if (error.domain == ErrorDomain::functions && (error.code == 3 || error.code == 7 || error.code == 9))
        return error.description;
    return userMessage(error);
}

} // namespace Korvane
