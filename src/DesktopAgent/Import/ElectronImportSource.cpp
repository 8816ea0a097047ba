#include "DesktopAgent/Import/ElectronImportSource.h"

namespace DesktopAgent {

std::string_view ElectronImportSource::rawValue(Kind kind)
{
    return kind == Kind::brand ? "brand" : "shared385";
}

std::optional<ElectronImportSource::Kind> ElectronImportSource::kindFromRawValue(std::string_view text)
{
    if (text == "brand") return Kind::brand;
    if (text == "shared385") return Kind::shared385;
    return std::nullopt;
}

} // namespace DesktopAgent
