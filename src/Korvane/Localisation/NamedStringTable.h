#pragma once

#include <filesystem>
#include <map>
#include <memory>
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
    static std::shared_ptr<const NamedStringTable> load(std::string_view table, std::string_view language);
    static std::shared_ptr<const NamedStringTable> load(const std::filesystem::path& resources, std::string_view table,
                                                        std::string_view language);

    // The installed resources (the build's resources folder until the application sets another).
    static std::filesystem::path resourcesFolder();
    static void setResourcesFolder(std::filesystem::path folder);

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
