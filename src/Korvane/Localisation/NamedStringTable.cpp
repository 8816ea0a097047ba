#include "Korvane/Localisation/NamedStringTable.h"

#include "DesktopCore/JSONValue.h"
#include "DesktopCore/Log.h"

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <tuple>

namespace Korvane {

namespace {

struct Loaded {
    std::mutex mutex;
    std::filesystem::path resources{KORVANE_RESOURCES_DIR};
    std::map<std::tuple<std::string, std::string, std::string>, std::shared_ptr<const NamedStringTable>> tables;
};

Loaded& loaded()
{
    static Loaded instance;
    return instance;
}

// None when the file does not exist; a file that is not an object of texts is logged and read
// as empty, so its keys fall back.
std::optional<std::map<std::string, std::string, std::less<>>> readTable(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return std::nullopt;
    std::ostringstream text;
    text << stream.rdbuf();
    std::map<std::string, std::string, std::less<>> texts;
    const auto parsed = DesktopCore::JSONValue::parse(text.str());
    const auto* object = parsed ? parsed->objectValue() : nullptr;
    if (!object) {
        DesktopCore::Logger("Korvane", "Strings").error("{}: not a JSON object", file.string());
        return texts;
    }
    for (const auto& [key, value] : *object) {
        if (const auto* string = value.stringValue()) texts.emplace(key, *string);
    }
    return texts;
}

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

std::shared_ptr<const NamedStringTable> NamedStringTable::load(std::string_view table, std::string_view language)
{
    return load(resourcesFolder(), table, language);
}

std::shared_ptr<const NamedStringTable> NamedStringTable::load(const std::filesystem::path& resources,
                                                               std::string_view table, std::string_view language)
{
    auto& state = loaded();
    auto key = std::make_tuple(resources.string(), std::string(table), std::string(language));
    std::lock_guard lock(state.mutex);
    if (const auto found = state.tables.find(key); found != state.tables.end()) return found->second;

    const auto folder = resources / table;
    auto source = readTable(folder / (std::string(sourceLanguage) + ".json"));
    // A language code never names a file outside the table's folder.
    std::optional<Texts> texts;
    if (language == sourceLanguage) {
        texts = source;
    } else if (isPlainLanguageCode(language)) {
        texts = readTable(folder / (std::string(language) + ".json"));
    }
    const bool hasLanguage = texts.has_value();
    std::shared_ptr<const NamedStringTable> result(
        new NamedStringTable(std::move(texts).value_or(Texts{}), std::move(source).value_or(Texts{}), hasLanguage));
    state.tables.emplace(std::move(key), result);
    return result;
}

std::filesystem::path NamedStringTable::resourcesFolder()
{
    auto& state = loaded();
    std::lock_guard lock(state.mutex);
    return state.resources;
}

void NamedStringTable::setResourcesFolder(std::filesystem::path folder)
{
    auto& state = loaded();
    std::lock_guard lock(state.mutex);
    state.resources = std::move(folder);
}

std::string NamedStringTable::text(std::string_view key) const
{
    if (const auto found = texts_.find(key); found != texts_.end()) return found->second;
    if (const auto found = source_.find(key); found != source_.end()) return found->second;
    return std::string(key);
}

} // namespace Korvane
