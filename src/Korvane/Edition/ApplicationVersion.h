// The version of the running application.

#pragma once

#include <string>

namespace Korvane {

// The version of the running application ("0.1.0"), the one source the update checks compare.
std::string applicationVersion();

} // namespace Korvane
