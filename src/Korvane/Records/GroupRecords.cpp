// Which failures of a groups or administration operation show their own text, and which the common line.

#include "Korvane/Records/GroupRecords.h"

namespace Korvane {

std::string adminErrorMessage(const ErrorInfo& error)
{
    if (error.domain == groupsErrorDomain) return error.description;
    if (error.domain == ErrorDomain::functions && (error.code == 3 || error.code == 7 || error.code == 9))
        return error.description;
    return userMessage(error);
}

} // namespace Korvane
