// The version and build number of the running application.

#include "Korvane/Edition/ApplicationVersion.h"

namespace Korvane {

std::string applicationVersion()
{
    return KORVANE_VERSION;
}

std::string appShortVersion()
{
    const auto version = applicationVersion();
    return version.empty() ? std::string("0") : version;
}

std::string applicationBuild()
{
    return KORVANE_BUILD_NUMBER;
}

} // namespace Korvane
