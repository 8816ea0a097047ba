// The stored names of the former desktop application's data folders.

#include "DesktopAgent/Import/ElectronImportSource.h"

#include "DesktopAgent/Support/Hashing.h"

namespace DesktopAgent {

std::string_view ElectronImportSource::rawValue(Kind kind)
{
    return kind == Kind::brand ? "brand" : "shared385";
}

std::optional<ElectronImportSource::Kind> ElectronImportSource::kindFromRawValue(std::string_view text)
{
    for (const auto kind : {Kind::brand, Kind::shared385})
        if (rawValue(kind) == text) return kind;
    return std::nullopt;
}

} // namespace DesktopAgent

std::size_t std::hash<DesktopAgent::ElectronImportSource>::operator()(const DesktopAgent::ElectronImportSource& source) const noexcept
{
    return DesktopAgent::Hashing::all(source.profile.native(), static_cast<int>(source.kind), source.projectId);
}
