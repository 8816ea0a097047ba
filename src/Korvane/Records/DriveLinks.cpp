// The kinds of external drive link: their titles, symbols and target folders.

#include "Korvane/Records/DriveLinks.h"

#include <array>
#include <utility>

namespace Korvane {

namespace {

// Turns the stored "type" text of a drive link into a title key and a symbol by looking it up in
// one constant table. An unknown, missing or non-text type finds no row, and each caller then
// supplies the general title or symbol. The target folder is read straight from the link's map and
// does not depend on the type.
struct Kind {
    std::string_view type;
    std::string_view suffix;
    std::string_view symbol;
};

constexpr std::string_view genericSymbol = "externaldrive.connected.to.line.below";
// The suffix is spelled out because it does not always follow from the type: "gedeelde_drive"
// becomes SHARED_DRIVE. Keep the array size equal to the number of rows, since a spare row would
// have an empty type and match an empty text.
constexpr std::array<Kind, 4> kinds{{{"google_drive", "GOOGLE_DRIVE", genericSymbol},
                                     {"gedeelde_drive", "SHARED_DRIVE", "person.2"},
                                     {"sharepoint", "SHAREPOINT", "building.2"},
                                     {"onedrive", "ONEDRIVE", "cloud"}}};

// The result points into the constant table, not into `data`, so it stays valid after the map is
// gone.
const Kind* kindOf(const DesktopCore::AnyValue::Map& data)
{
    const auto found = data.find("type");
    const auto* type = found == data.end() ? nullptr : found->second.stringValue();
    if (!type) return nullptr;
    for (const auto& kind : kinds)
        if (kind.type == *type) return &kind;
    return nullptr;
}

const std::string* textField(const DesktopCore::AnyValue::Map& data, std::string_view key)
{
    const auto found = data.find(key);
    return found == data.end() ? nullptr : found->second.stringValue();
}

} // namespace

std::string driveTypeTitleKey(const DesktopCore::AnyValue::Map& data)
{
    const auto* kind = kindOf(data);
    return kind ? "SETTINGS.EXTERNAL_DRIVE.TYPES." + std::string(kind->suffix) : std::string("SETTINGS.EXTERNAL_DRIVE.TITLE");
}

std::optional<std::string> driveLinkTargetFolder(const DesktopCore::AnyValue::Map& data)
{
    if (const auto* path = textField(data, "doelFolderPad")) return *path;
    if (const auto* name = textField(data, "doelFolderNaam")) return *name;
    return std::nullopt;
}

std::string_view driveTypeSymbol(const DesktopCore::AnyValue::Map& data)
{
    const auto* kind = kindOf(data);
    return kind ? kind->symbol : genericSymbol;
}

} // namespace Korvane
