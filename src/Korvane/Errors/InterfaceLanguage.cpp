// Reading and installing the interface language setting, and the texts of the "Chat" table in that language.

#include "Korvane/Errors/InterfaceLanguage.h"

#include "DesktopCore/Log.h"

#include <mutex>
#include <utility>

namespace Korvane {

namespace {

// Holds the settings object that the interface language is read from and looks up "Chat" texts in
// that language. setDefaults installs the object, current and stored read the code from it, and
// chatText asks for the language anew on each call, so a changed setting shows in the next text.
// Before anything is installed, current gives the source language and stored gives none.
struct Defaults {
    std::mutex mutex;
    std::shared_ptr<const DesktopCore::UserDefaults> defaults;
};

Defaults& installedDefaults()
{
    static Defaults instance;
    return instance;
}

} // namespace

namespace InterfaceLanguageSetting {

std::optional<std::string> stored()
{
    // The pointer is copied under the lock and the setting is read after it is released. The copy
    // keeps the object alive if setDefaults replaces it meanwhile.
    std::shared_ptr<const DesktopCore::UserDefaults> defaults;
    {
        auto& state = installedDefaults();
        std::lock_guard lock(state.mutex);
        defaults = state.defaults;
    }
    if (!defaults) return std::nullopt;
    return defaults->string(defaultsKey);
}

std::string current()
{
    std::shared_ptr<const DesktopCore::UserDefaults> defaults;
    {
        auto& state = installedDefaults();
        std::lock_guard lock(state.mutex);
        defaults = state.defaults;
    }
    if (!defaults) return std::string(NamedStringTable::sourceLanguage);
    // Only an absent value falls back to the source language; a stored one is passed on unchecked.
    return defaults->string(defaultsKey).value_or(std::string(NamedStringTable::sourceLanguage));
}

void setDefaults(std::shared_ptr<const DesktopCore::UserDefaults> defaults)
{
    auto& state = installedDefaults();
    std::lock_guard lock(state.mutex);
    state.defaults = std::move(defaults);
}

} // namespace InterfaceLanguageSetting

LocalizedBundle localizedBundle(std::string_view language)
{
    return LocalizedBundle{std::string(language)};
}

std::string chatText(std::string_view key)
{
    const auto table = localizedBundle(InterfaceLanguageSetting::current()).table("Chat");
    if (!table) {
        DesktopCore::Logger("Korvane", "Strings").error("{}", table.error().message());
        // Showing the key keeps the caller going without a table, so callers need no error path of
        // their own.
        return std::string(key);
    }
    return (*table)->text(key);
}

} // namespace Korvane
