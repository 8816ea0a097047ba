// The version and build number of the running application.

#pragma once

#include <string>

namespace Korvane {

// The version of the running application ("0.1.0"), the one source the update checks compare.
std::string applicationVersion();
// The running version as the update checks compare it and the update texts name it: the version,
// "0" when the build gave none.
std::string appShortVersion();
// The build number the build was given (KORVANE_BUILD_NUMBER), "" when it was given none.
std::string applicationBuild();

} // namespace Korvane
