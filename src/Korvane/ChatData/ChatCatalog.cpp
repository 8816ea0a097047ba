// The readers of the chat records the workspace lists: chat summaries, the model catalogue and the access policy.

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

// Accepts a null map, so the result of a nested lookup can be passed in untested. A missing map
// and a missing key both give no timestamp.
std::optional<DesktopCore::Timestamp> timestampField(const AnyValue* map, std::string_view key)
{
    const AnyValue* value = map ? (*map)[key] : nullptr;
    return value ? value->timestampValue() : std::nullopt;
}

// Absent or null is fine; present with another kind fails.
bool readOptionalText(const AnyValue& map, std::string_view key, std::optional<std::string>& out)
{
    // `out` is written only when text is found. Absent, null and wrong-kind values leave it as the
    // caller set it, and only the return value tells the wrong kind from the other two.
    const AnyValue* value = map[key];
    if (!value || value->isNull()) return true;
    const std::string* text = value->stringValue();
    if (!text) return false;
    out = *text;
    return true;
}

} // namespace

// Reading a summary cannot fail: a missing field falls back to an empty title, no date or false,
// so an incomplete record still gives a summary. The id and project come from the caller, not from
// the document.
NativeChatSummary NativeChatSummary::fromDocument(std::string id, const AnyValue& document,
                                                  std::optional<std::string> projectID)
{
    NativeChatSummary summary;
    summary.id = std::move(id);
    summary.title = textOr(document, "titel", "");
    // May be null when the record has no such map; timestampField() then leaves both dates empty.
    // The expiry date is read from the document itself, not from this map.
    const AnyValue* meta = document["_fl_meta_"];
    summary.created = timestampField(meta, "createdDate");
    summary.modified = timestampField(meta, "lastModifiedDate");
    summary.expires = timestampField(&document, "vervaltOp");
    summary.pinned = boolField(document, "pinned").value_or(false);
    summary.archived = boolField(document, "archived").value_or(false);
    summary.projectID = std::move(projectID);
    return summary;
}

std::optional<ChatModelOption> ChatModelOption::fromAny(const AnyValue& value)
{
    const std::string* identifier = textField(value, "identifier");
    const std::string* label = textField(value, "label");
    auto legacy = strictTextList(value["legacyIdentifiers"]);
    // An option needs all three parts. Without an identifier, a label or a list of legacy
    // identifiers it is refused, not filled with defaults.
    if (!identifier || !label || !legacy) return std::nullopt;
    return ChatModelOption{*identifier, *label, std::move(*legacy)};
}

// Writes the same three keys that fromAny() requires. The legacy list is written even when it is
// empty.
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
    // The three model names start empty, and readOptionalText() fills in those present. A pair
    // with only a provider is therefore valid, while a model name of another kind refuses the
    // whole pair.
    Pair pair{*provider, std::nullopt, std::nullopt, std::nullopt};
    if (!readOptionalText(value, "topQualityTextModel", pair.topQualityTextModel) ||
        !readOptionalText(value, "highQualityTextModel", pair.highQualityTextModel) ||
        !readOptionalText(value, "costEffectiveTextModel", pair.costEffectiveTextModel))
        return std::nullopt;
    return pair;
}

// All or nothing: one bad model or pair refuses the whole catalogue, so a caller never gets a
// shortened one. Both lists must be present, but either may be empty; their order is kept.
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

// Gives the same empty result for text that is not JSON and for JSON of the wrong shape. load()
// keeps those two apart.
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
    // A read failure is passed on unchanged. The two failures below have no system error of their
    // own, so they carry EINVAL with the file's path and a text saying which step failed.
    if (!text) return std::unexpected(text.error());
    // Parses here instead of calling fromJSON(), which would lose the parser's message.
    auto parsed = DesktopCore::JSONValue::parse(*text);
    if (!parsed) return std::unexpected(DesktopCore::PathError{file, EINVAL, "not JSON: " + parsed.error().message});
    auto catalog = fromAny(parsed->anyValue());
    if (!catalog) return std::unexpected(DesktopCore::PathError{file, EINVAL, "not the catalogue's shape"});
    return std::move(*catalog);
}

std::optional<NativeAccessPolicy> NativeAccessPolicy::fromAny(const AnyValue& value)
{
    NativeAccessPolicy policy;
    // Pairs each key with the member it fills, so one loop reads them all. A new flag needs a row
    // here and one in anyValue(), or a written policy will not read back complete.
    for (auto [key, field] : {std::pair<const char*, bool*>{"geslotenModus", &policy.geslotenModus},
                              {"transcriptionAllowed", &policy.transcriptionAllowed},
                              {"fileUploadAllowed", &policy.fileUploadAllowed},
                              {"assistantsAllowed", &policy.assistantsAllowed},
                              {"supportAllowed", &policy.supportAllowed}}) {
        const auto flag = boolField(value, key);
        // Each flag is required, unlike the summary's flags, which default to false. With four
        // flags present and "supportAllowed" missing, the result is no policy at all; the partly
        // filled local one is dropped.
        if (!flag) return std::nullopt;
        *field = *flag;
    }
    return policy;
}

// Writes all five flags, also the false ones, because fromAny() refuses a policy that lacks any of
// them.
AnyValue NativeAccessPolicy::anyValue() const
{
    return AnyValue::map({{"geslotenModus", geslotenModus},
                          {"transcriptionAllowed", transcriptionAllowed},
                          {"fileUploadAllowed", fileUploadAllowed},
                          {"assistantsAllowed", assistantsAllowed},
                          {"supportAllowed", supportAllowed}});
}

} // namespace Korvane
