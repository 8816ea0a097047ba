// The version of the running application.

#include "Korvane/Edition/ApplicationVersion.h"

namespace Korvane {

std::string applicationVersion()
{
    return KORVANE_VERSION;
}

} // namespace Korvane
