// // Reading the catalogue of chat models from its resource file.

#include "Korvane/ChatData/ChatCatalog.h"

#include "Korvane/Backend/RecordFields.h"
#include "Korvane/Errors/ErrorMessages.h"

#include "DesktopCore/JSONValue.h"
#include "DesktopCore/ResourceFolder.h"

#include <cerrno>
#include <iterator>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Absent or null is fine; present with another kind fails.
bool readOptionalText(const AnyValue& map, std::string_view key, std::optional<std::string>& out)
{
    const AnyValue* value = map[key];
    if (!value || value->isNull()) return true;
    const std::string* text = value->stringValue();
    if (!text) return false;
    out = *text;
    return true;
}

} // namespace

std::optional<ChatModelOption> ChatModelOption::fromAny(const AnyValue& value)
{
    const std::string* identifier = textField(value, "identifier");
    const std::string* label = textField(value, "label");
    auto legacy = strictTextList(value["legacyIdentifiers"]);
    if (!identifier || !label || !legacy) return std::nullopt;
    return ChatModelOption{*identifier, *label, std::move(*legacy)};
}

AnyValue ChatModelOption::anyValue() const
{
    return AnyValue::map({{"identifier", identifier},
                          {"label", label},
                          {"legacyIdentifiers", AnyValue::Array(legacyIdentifiers.begin(), legacyIdentifiers.end())}});
}

std::optional<ChatCatalog::Pair> ChatCatalog::Pair::fromAny(const AnyValue& value)
{
    const std::string* provider = textField(value, "provider");
    if (!provider) return std::nullopt;
    Pair pair{*provider, std::nullopt, std::nullopt, std::nullopt};
    if (!readOptionalText(value, "topQualityTextModel", pair.topQualityTextModel) ||
        !readOptionalText(value, "highQualityTextModel", pair.highQualityTextModel) ||
        !readOptionalText(value, "costEffectiveTextModel", pair.costEffectiveTextModel))
        return std::nullopt;
    return pair;
}

std::optional<ChatCatalog> ChatCatalog::fromAny(const AnyValue& value)
{
    const AnyValue* models = value["models"];
    const AnyValue* pairs = value["pairs"];
    if (!models || !models->arrayValue() || !pairs || !pairs->arrayValue()) return std::nullopt;
    ChatCatalog catalog;
    for (const AnyValue& element : *models->arrayValue()) {
        auto model = ChatModelOption::fromAny(element);
        if (!model) return std::nullopt;
        catalog.models.push_back(std::move(*model));
    }
    for (const AnyValue& element : *pairs->arrayValue()) {
        auto pair = Pair::fromAny(element);
        if (!pair) return std::nullopt;
        catalog.pairs.push_back(std::move(*pair));
    }
    return catalog;
}

std::optional<ChatCatalog> ChatCatalog::fromJSON(std::string_view json)
{
    auto parsed = DesktopCore::JSONValue::parse(json);
    if (!parsed) return std::nullopt;
    return fromAny(parsed->anyValue());
}

std::expected<ChatCatalog, DesktopCore::PathError> ChatCatalog::load(const std::filesystem::path& resources)
{
    const auto file = resources / resourceName;
    const auto text = DesktopCore::ResourceFolder::readFile(file);
    if (!text) return std::unexpected(text.error());
    auto parsed = DesktopCore::JSONValue::parse(*text);
    if (!parsed) return std::unexpected(DesktopCore::PathError{file, EINVAL, "not JSON: " + parsed.error().message});
    auto catalog = fromAny(parsed->anyValue());
    if (!catalog) return std::unexpected(DesktopCore::PathError{file, EINVAL, "not the catalogue's shape"});
    return std::move(*catalog);
}

} // namespace Korvane
