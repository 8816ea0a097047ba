#include "DesktopAgent/Import/ElectronImportSource.h"

namespace DesktopAgent {

std::string_view ElectronImportSource::rawValue(Kind kind)
{
    return kind == Kind::brand ? "brand" : "shared385";
}

} // namespace DesktopAgent
