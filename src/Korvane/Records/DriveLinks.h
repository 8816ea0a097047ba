// One link to an external drive, as stored for the account.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// One link to an external drive, as stored under "accounts/<uid>/externe-drive-koppelingen".
struct DriveLink {
    std::string id;
    DesktopCore::AnyValue::Map data;
    friend bool operator==(const DriveLink&, const DriveLink&) = default;
};

inline constexpr std::string_view driveLinkCollection = "externe-drive-koppelingen";

// "SETTINGS.EXTERNAL_DRIVE.TYPES.<KIND>" for the four kinds of "type" (compared exactly), else
// "SETTINGS.EXTERNAL_DRIVE.TITLE".
std::string driveTypeTitleKey(const DesktopCore::AnyValue::Map& data);
// "doelFolderPad" when it is a text (also an empty one), else "doelFolderNaam" when it is a text.
std::optional<std::string> driveLinkTargetFolder(const DesktopCore::AnyValue::Map& data);
// The symbol of the kind; the generic drive symbol for any other.
std::string_view driveTypeSymbol(const DesktopCore::AnyValue::Map& data);

} // namespace Korvane
