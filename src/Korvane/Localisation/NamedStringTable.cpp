// How named string tables are found, read and kept per language.

#include "Korvane/Localisation/NamedStringTable.h"

#include "DesktopCore/JSONValue.h"
#include "DesktopCore/ResourceFolder.h"

#include <cerrno>
#include <mutex>
#include <optional>
#include <tuple>

namespace Korvane {

namespace {

// Finds a table of texts for one language, reads it from JSON together with its Dutch source, and
// shares the result. The state here is common to the process and guarded by its mutex: load looks
// in `tables` first and reads files only for a new combination of folder, table and language. text
// then falls back from the language to Dutch to the key itself.
struct Loaded {
    std::mutex mutex;
    std::optional<std::filesystem::path> resources;
    std::map<std::tuple<std::string, std::string, std::string>, std::shared_ptr<const NamedStringTable>> tables;
};

Loaded& loaded()
{
    static Loaded instance;
    return instance;
}

using Texts = std::map<std::string, std::string, std::less<>>;

// None when the file does not exist; a file that cannot be read or is not an object is an error.
// Members that are not text are left out, so their keys fall back.
std::expected<std::optional<Texts>, DesktopCore::PathError> readTable(const std::filesystem::path& file)
{
    std::error_code missing;
    // Only a certain "not there" counts as missing. If the check itself fails, for instance on
    // permissions, reading goes ahead so that its error is reported.
    if (!std::filesystem::exists(file, missing) && !missing) return std::nullopt;
    const auto text = DesktopCore::ResourceFolder::readFile(file);
    if (!text) return std::unexpected(text.error());
    const auto parsed = DesktopCore::JSONValue::parse(*text);
    // Text that does not parse and JSON that is not an object both end as a null pointer and give
    // the same error.
    const auto* object = parsed ? parsed->objectValue() : nullptr;
    if (!object) return std::unexpected(DesktopCore::PathError{file, EINVAL, "not a JSON object"});
    Texts texts;
    for (const auto& [key, value] : *object) {
        if (const auto* string = value.stringValue()) texts.emplace(key, *string);
    }
    return texts;
}

// Neither a dot nor a slash is allowed, so a code such as "../nl" is refused before it becomes
// part of a path.
bool isPlainLanguageCode(std::string_view language)
{
    if (language.empty() || language.size() > 35) return false;
    for (const char c : language) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

} // namespace

std::expected<std::shared_ptr<const NamedStringTable>, DesktopCore::PathError>
NamedStringTable::load(std::string_view table, std::string_view language)
{
    // This must come before the other overload takes the lock: resourcesFolder locks the same
    // mutex, which is not recursive.
    auto resources = resourcesFolder();
    if (!resources) return std::unexpected(std::move(resources).error());
    return load(*resources, table, language);
}

std::expected<std::shared_ptr<const NamedStringTable>, DesktopCore::PathError>
NamedStringTable::load(const std::filesystem::path& resources, std::string_view table, std::string_view language)
{
    auto& state = loaded();
    auto key = std::make_tuple(resources.string(), std::string(table), std::string(language));
    // Held while the files are read, so callers asking for the same table at once read it only one
    // time. Errors return before the table is stored, so a later call reads again.
    std::lock_guard lock(state.mutex);
    if (const auto found = state.tables.find(key); found != state.tables.end()) return found->second;

    const auto folder = resources / table;
    const auto sourceFile = folder / (std::string(sourceLanguage) + ".json");
    auto source = readTable(sourceFile);
    if (!source) return std::unexpected(std::move(source).error());
    if (!*source) return std::unexpected(DesktopCore::PathError{sourceFile, ENOENT, "the Dutch table is missing"});
    // A language code never names a file outside the table's folder.
    std::optional<Texts> texts;
    if (language == sourceLanguage) {
        // Copied, because the source is moved into the result below.
        texts = **source;
    } else if (isPlainLanguageCode(language)) {
        auto read = readTable(folder / (std::string(language) + ".json"));
        if (!read) return std::unexpected(std::move(read).error());
        texts = std::move(*read);
    }
    // Tells a language without a usable file from one whose table is merely empty. Either way the
    // lookups fall back to Dutch, and the result is kept.
    const bool hasLanguage = texts.has_value();
    std::shared_ptr<const NamedStringTable> result(
        new NamedStringTable(std::move(texts).value_or(Texts{}), std::move(**source), hasLanguage));
    state.tables.emplace(std::move(key), result);
    return result;
}

std::expected<std::filesystem::path, DesktopCore::PathError> NamedStringTable::resourcesFolder()
{
    auto& state = loaded();
    {
        std::lock_guard lock(state.mutex);
        if (state.resources) return *state.resources;
    }
    return DesktopCore::ResourceFolder::find();
}

std::string NamedStringTable::text(std::string_view key) const
{
    // An empty text counts as found and hides the Dutch one.
    if (const auto found = texts_.find(key); found != texts_.end()) return found->second;
    if (const auto found = source_.find(key); found != source_.end()) return found->second;
    return std::string(key);
}

} // namespace Korvane
