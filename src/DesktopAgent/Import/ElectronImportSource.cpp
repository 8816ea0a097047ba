// The stored names of the former desktop application's data folders.

#include "DesktopAgent/Import/ElectronImportSource.h"

namespace DesktopAgent {

std::string_view ElectronImportSource::rawValue(Kind kind)
{
    return kind == Kind::brand ? "brand" : "shared385";
}

} // namespace DesktopAgent
