// One named string table in one language, with the Dutch table behind it.

#pragma once

#include "DesktopCore/AppFolders.h"

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// One named string table ("Chat", "Admin", ...) in one language: the JSON object of dotted keys
// and texts in "<resources>/<Table>/<language>.json". A key the language lacks is read from the
// Dutch table, the source language; a key neither has reads as the key itself. Tables are loaded
// once per folder, table and language and kept for the run; thread-safe.
class NamedStringTable {
public:
    static constexpr std::string_view sourceLanguage = "nl";

    // From resourcesFolder().
    static std::expected<std::shared_ptr<const NamedStringTable>, DesktopCore::PathError>
    load(std::string_view table, std::string_view language);
    // A missing Dutch table, or a table file that is not a JSON object, is an error naming the file; a
    // language without a file of its own reads the Dutch table.
    static std::expected<std::shared_ptr<const NamedStringTable>, DesktopCore::PathError>
    load(const std::filesystem::path& resources, std::string_view table, std::string_view language);

    // The folder the application set, else the one DesktopCore::ResourceFolder finds.
    static std::expected<std::filesystem::path, DesktopCore::PathError> resourcesFolder();

    // Whether the language has a file of its own for this table.
    bool hasLanguage() const { return hasLanguage_; }
    std::string text(std::string_view key) const;

private:
    using Texts = std::map<std::string, std::string, std::less<>>;
    NamedStringTable(Texts texts, Texts source, bool hasLanguage)
        : texts_(std::move(texts)), source_(std::move(source)), hasLanguage_(hasLanguage)
    {
    }

    Texts texts_;
    Texts source_;
    bool hasLanguage_;
};

} // namespace Korvane
