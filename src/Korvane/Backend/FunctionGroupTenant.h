// The signed-in session's tenant key as function routing reads it.

#pragma once

#include <optional>
#include <string>

namespace Korvane {

// The tenant key of the signed-in session ("default" for the public environment), absent while
// nobody is signed in. The sign-in session writes it; routing reads it at each routed call.
// One process-wide mutex guards every read and write, for the copy of the value only.
namespace FunctionGroupTenant {

std::optional<std::string> current();
void setCurrent(std::optional<std::string> tenant);

} // namespace FunctionGroupTenant

} // namespace Korvane
