// The interface language setting and the string tables of a language, with the "Chat" table's texts.

#pragma once

#include "DesktopCore/UserDefaults.h"
#include "Korvane/Localisation/NamedStringTable.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// The interface language: the code stored under "native.language", "nl" when absent.
namespace InterfaceLanguageSetting {
inline constexpr std::string_view defaultsKey = "native.language";
std::string current();
// The stored value as it is, none when nothing is stored.
std::optional<std::string> stored();
// The defaults the language is read from; the application installs its own at start-up. None:
// always "nl".
void setDefaults(std::shared_ptr<const DesktopCore::UserDefaults> defaults);
} // namespace InterfaceLanguageSetting

// The tables of one language: a language without its own file reads the Dutch tables.
struct LocalizedBundle {
    std::string language;
    std::expected<std::shared_ptr<const NamedStringTable>, DesktopCore::PathError> table(std::string_view name) const
    {
        return NamedStringTable::load(name, language);
    }
};
LocalizedBundle localizedBundle(std::string_view language);

// A text of the "Chat" table in the interface language; the key itself when the table cannot be
// read (the error, naming the file, is logged).
std::string chatText(std::string_view key);

} // namespace Korvane
