// The settings model's provider cards, favourite providers and per-family tool states.

#include "Korvane/Settings/SettingsModel.h"
#include "Korvane/Settings/IntegrationRules.h"
#include "Korvane/Settings/LocalModeRules.h"

#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Connectors/BrowserOpener.h"
#include "Korvane/Connectors/BrowserSignIn.h"
#include "Korvane/Connectors/OAuthReturnInbox.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Session/RoleRights.h"
#include "Korvane/Workspace/ModelCatalog.h"

#include "CloudBackend/ResourcePaths.h"
#include "DesktopCore/OpenAIPromptCacheChoice.h"

#include <QCollator>
#include <QTimer>
#include <QLocale>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include "SettingsModelFields.h"

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Builds the provider cards from the available models, stores the favourite provider and models,
// and works out the state of each tool per family. Tool states come in layers: the catalogue's
// defaults and the organisation's settings form the defaults, and the account's own settings are
// merged with those. The lists of changed and addable tools are both derived from these layers, so
// they must use the same defaults. Changes to tool states go through a write queue and are
// computed when their turn comes. Without a catalogue those lists are empty and setToolState
// refuses.
constexpr std::string_view favoriteTextProviderKey = "favorietTaalProvider";

constexpr std::string_view favoriteTextModelKey = "favorietTaalmodel";

// Stored apart from the text provider because the two can differ: choosing the Anthropic card
// stores "google" here.
constexpr std::string_view favoriteImageProviderKey = "favorietBeeldProvider";

constexpr std::string_view favoriteImageModelKey = "favorietBeeldmodel";

constexpr std::string_view toolSettingsNotice = "SETTINGS.SNACKBAR_MESSAGES.TOOL_SETTINGS_CHANGED";

// The provider key and the tool family a lower-cased provider name names, first match wins.
struct ProviderWords {
    // Rows with fewer than three words are padded with empty ones, which the search must skip: an
    // empty string is found in every text.
    std::array<std::string_view, 3> words;
    std::string_view key;
    std::string_view family;
};

// The order decides when a name fits more than one row: "azure-claude" contains words of the first
// two and resolves to "openai".
constexpr std::array<ProviderWords, 3> providerWords{{
    {{"openai", "azure", ""}, "openai", "OpenAI"},
    {{"anthropic", "claude", ""}, "anthropic", "Anthropic"},
    {{"google", "gemini", "vertex"}, "google", "Google"},
}};

// Searches for the words anywhere in the name, so "Google Vertex" and "my-gemini" both give the
// Google row. The pointer leads into the constant table and stays valid; null means that no row
// fits.
const ProviderWords* providerOf(std::string_view provider)
{
    std::string lowered(provider);
    for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& candidate : providerWords)
        for (const auto word : candidate.words)
            if (!word.empty() && lowered.find(word) != std::string::npos) return &candidate;
    return nullptr;
}

// The image and speech models of a card come from Google for Anthropic.
std::string imageProviderKey(const std::string& key)
{
    return key == "anthropic" ? "google" : key;
}

// A map of text states; other values are left out.
ToolStates toolStates(const AnyValue& value)
{
    ToolStates result;
    if (const auto* map = value.mapValue())
        for (const auto& [tool, state] : *map)
            if (const auto* text = state.stringValue()) result.emplace(tool, *text);
    return result;
}

// A map of family maps; none of another type reads empty.
FamilyToolStates familyToolStates(const AnyValue::Map& document)
{
    FamilyToolStates result;
    const auto found = document.find(SettingsModel::toolSettingsKey);
    const auto* map = found == document.end() ? nullptr : found->second.mapValue();
    if (!map) return result;
    for (const auto& [family, states] : *map)
        if (states.mapValue()) result.emplace(family, toolStates(states));
    return result;
}

// Hands back a reference into settings, or to a shared empty map. The settings must outlive its
// use, which is why callers hold them in a local variable and do not pass a temporary.
const ToolStates& familyOf(const FamilyToolStates& settings, std::string_view family)
{
    static const ToolStates none;
    const auto found = settings.find(family);
    return found == settings.end() ? none : found->second;
}

} // namespace

// Looks up the page by card id, where "european" stands for the providers no row of the word table
// matches. An id outside this list has no page.
std::optional<std::string> SettingsModel::ProviderCard::newsURL() const
{
    static const std::map<std::string, std::string, std::less<>> pages{
        {"openai", "https://openai.com/news/"},
        {"anthropic", "https://www.anthropic.com/news"},
        {"google", "https://blog.google/technology/ai/"},
        {"european", "https://mistral.ai/news"},
    };
    const auto found = pages.find(id);
    if (found == pages.end()) return std::nullopt;
    return found->second;
}

// The key for cards and favourites. toolFamily uses the same match but names it differently:
// "Azure OpenAI" gives "openai" here and "OpenAI" there, and an unmatched "mistral" gives
// "european" here and "Other" there.
std::string SettingsModel::providerFamily(std::string_view provider)
{
    const auto* found = providerOf(provider);
    return std::string(found ? found->key : "european");
}

std::string SettingsModel::toolFamily(std::string_view provider)
{
    const auto* found = providerOf(provider);
    return std::string(found ? found->family : "Other");
}

std::vector<SettingsModel::ProviderCard> SettingsModel::providerCards() const
{
    if (!environment_.models) return {};
    std::optional<DesktopCore::JSONValue> configuration;
    // A configuration that is not a map is treated as absent, and the model list is then asked for
    // without one.
    if (const auto found = context_.session.tenant.find("aiModelConfig");
        found != context_.session.tenant.end() && found->second.mapValue())
        configuration = DesktopCore::JSONValue::fromAny(found->second);
    const auto lists = environment_.models(configuration, DesktopCore::JSONValue::fromAny(AnyValue(context_.claims)));
    // Keeps the order of first appearance over text, image and speech models. Text models from
    // anthropic and openai with an image model from google give the cards anthropic, openai,
    // google.
    std::vector<std::string> keys;
    for (const auto* list : {&lists.text, &lists.image, &lists.speech})
        for (const auto& model : *list)
            if (auto key = providerFamily(model.provider); std::ranges::find(keys, key) == keys.end())
                keys.push_back(std::move(key));
    std::vector<ProviderCard> cards;
    for (const auto& key : keys)
        cards.push_back(makeProviderCard(key, lists));
    return cards;
}

SettingsModel::ProviderCard SettingsModel::makeProviderCard(const std::string& key, const ModelLists& lists)
{
    const auto of = [](const std::vector<DesktopModel>& models, const std::string& family) {
        std::vector<DesktopModel> result;
        for (const auto& model : models)
            if (providerFamily(model.provider) == family) result.push_back(model);
        return result;
    };
    // Only the text models follow the card's own key. The Anthropic card therefore shows Google's
    // image and speech models, the same ones the Google card shows.
    const auto imageKey = imageProviderKey(key);
    return {key, of(lists.text, key), of(lists.image, imageKey), of(lists.speech, imageKey)};
}

std::optional<std::string> SettingsModel::favoriteTextProvider() const
{
    const auto* stored = text(account_, favoriteTextProviderKey);
    return stored ? std::optional(*stored) : std::nullopt;
}

std::optional<std::string> SettingsModel::favoriteTextModel() const
{
    const auto* stored = text(account_, favoriteTextModelKey);
    // A blank stored model counts as no favourite, whereas favoriteTextProvider passes a blank
    // value on as it stands.
    return stored && !stored->empty() ? std::optional(*stored) : std::nullopt;
}

// Makes the first text model and the first image model of the card the favourites, in one save so
// that each provider and its model change together. A kind the card has no models for keeps its
// present favourite.
void SettingsModel::choosePreferredProvider(const ProviderCard& card, Done done)
{
    Fields changes;
    if (!card.text.empty()) {
        changes.emplace(favoriteTextProviderKey, AnyValue(card.id));
        changes.emplace(favoriteTextModelKey, AnyValue(card.text.front().identifier));
    }
    if (!card.image.empty()) {
        changes.emplace(favoriteImageProviderKey, AnyValue(imageProviderKey(card.id)));
        changes.emplace(favoriteImageModelKey, AnyValue(card.image.front().identifier));
    }
    // A card with speech models alone has nothing to store, and done hears false.
    if (changes.empty()) {
        if (done) done(false);
        return;
    }
    save(std::move(changes), "SETTINGS.SNACKBAR_MESSAGES.LANGUAGE_MODEL_CHANGED", {}, std::move(done));
}

// The states a tool has before the person's own choices: the catalogue's defaults for the family
// merged with the organisation's. A family that either side does not know simply adds nothing.
ToolStates SettingsModel::familyToolDefaults(std::string_view family) const
{
    const auto tenant = familyToolStates(context_.session.tenant);
    const ToolStates* catalogue = nullptr;
    if (catalog_)
        if (const auto found = catalog_->defaults.find(family); found != catalog_->defaults.end()) catalogue = &found->second;
    return mergedToolSettings(catalogue ? *catalogue : ToolStates{}, familyOf(tenant, family));
}

FamilyToolStates SettingsModel::accountToolSettings() const
{
    return familyToolStates(account_);
}

ToolStates SettingsModel::providerToolSettings(std::string_view provider) const
{
    const auto family = toolFamily(provider);
    const auto account = accountToolSettings();
    return mergedToolSettings(familyToolDefaults(family), familyOf(account, family));
}

std::vector<std::string> SettingsModel::toolFamilies() const
{
    std::vector<std::string> families;
    for (const auto& card : providerCards()) {
        // Card ids are themselves names the word table recognises; "european" matches no row and
        // so ends up as "Other".
        const auto* found = providerOf(card.id);
        std::string family(found ? found->family : "Other");
        if (std::ranges::find(families, family) == families.end()) families.push_back(std::move(family));
    }
    return families;
}

std::string SettingsModel::languageCode() const
{
    return environment_.language ? environment_.language->value() : std::string("nl");
}

std::string SettingsModel::toolName(std::string_view tool) const
{
    // Tried in turn: the translated name, the catalogue's label in the interface language, its
    // English label, and at last the tool's own identifier. A translation equal to the key counts
    // as missing.
    const auto key = "SETTINGS.TOOLS.NAMES." + std::string(tool);
    // A name only English has gives way to the catalogue's label in the interface language.
    if (!environment_.hasText || environment_.hasText(key))
        if (auto translated = translate(key, {}); translated != key && !translated.empty()) return translated;
    if (catalog_) {
        for (const auto& language : {languageCode(), std::string("en")}) {
            const auto labels = catalog_->labels.find(language);
            if (labels == catalog_->labels.end()) continue;
            if (const auto label = labels->second.find(tool); label != labels->second.end()) return label->second.name;
        }
    }
    return std::string(tool);
}

// The tools whose state in the account counts as an override of the family's defaults, sorted by
// the name on screen. Workflow-only tools are still included here; toolRows filters them out.
std::vector<SettingsModel::ToolRow> SettingsModel::toolExceptions(std::string_view family) const
{
    if (!catalog_) return {};
    const auto base = familyToolDefaults(family);
    const auto known = catalog_->allToolNames();
    const auto account = accountToolSettings();
    std::vector<ToolRow> rows;
    for (const auto& [tool, state] : familyOf(account, family)) {
        if (!isToolOverride(known, tool, state, base)) continue;
        const auto found = base.find(tool);
        // The default state travels with the row; it is empty when neither the catalogue nor the
        // organisation sets one.
        rows.push_back({tool, toolName(tool), state, found == base.end() ? std::nullopt : std::optional(found->second)});
    }
    // As the file browser orders names: by the interface language, case ignored, digits by value.
    QCollator collator{QLocale(QString::fromStdString(languageCode()))};
    // Puts "Tool 2" before "Tool 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<std::pair<QString, ToolRow>> keyed;
    keyed.reserve(rows.size());
    // The collator compares QStrings, so each name is converted once here and not again at every
    // comparison. Reading row.name beside std::move(row) is fine: the row is moved only when the
    // pair is built, after the conversion.
    for (auto& row : rows) keyed.emplace_back(QString::fromStdString(row.name), std::move(row));
    // Stable, so rows with equal names keep the order of their tool identifiers from the map.
    std::ranges::stable_sort(keyed, [&collator](const auto& a, const auto& b) { return collator.compare(a.first, b.first) < 0; });
    rows.clear();
    for (auto& [name, row] : keyed) rows.push_back(std::move(row));
    return rows;
}

std::vector<SettingsModel::ToolRow> SettingsModel::toolRows(std::string_view family) const
{
    auto rows = toolExceptions(family);
    if (catalog_ && catalog_->assistantWorkflowOnlyTools) {
        const auto& only = *catalog_->assistantWorkflowOnlyTools;
        std::erase_if(rows, [&only](const ToolRow& row) { return std::ranges::find(only, row.tool) != only.end(); });
    }
    return rows;
}

// Tools that can still be given an exception: the family's own and the universal ones, minus those
// hidden and those already changed. With own tools a and b, universal b and c, and c changed, the
// result is a, b.
std::vector<std::string> SettingsModel::otherTools(std::string_view family) const
{
    if (!catalog_) return {};
    // A workflow-only tool the user changed has no `toolRows` row but is off its default: offering it as
    // unchanged would only write its exception again, out of sight.
    const auto changes = toolExceptions(family);
    const auto account = accountToolSettings();
    const auto effective = mergedToolSettings(familyToolDefaults(family), familyOf(account, family));
    std::vector<std::string> candidates;
    if (const auto found = catalog_->nativeTools.find(family); found != catalog_->nativeTools.end()) candidates = found->second;
    candidates.insert(candidates.end(), catalog_->universalTools.begin(), catalog_->universalTools.end());
    std::vector<std::string> result;
    for (auto& tool : candidates) {
        const auto state = effective.find(tool);
        // Uses the merged state, so a tool is dropped whether a default or the account's own
        // setting hides it. A tool without a state stays on offer.
        if (state != effective.end() && state->second == "hidden") continue;
        if (std::ranges::any_of(changes, [&tool](const ToolRow& row) { return row.tool == tool; })) continue;
        // The own and universal lists may overlap; the first occurrence wins. The search has to
        // come before the move, which empties the string.
        if (std::ranges::find(result, tool) == result.end()) result.push_back(std::move(tool));
    }
    return result;
}

SettingsModel::Fields SettingsModel::toolSettingsChange(FamilyToolStates settings) const
{
    // Every family is kept, also one this catalogue does not list: another client may know it.
    AnyValue::Map stored;
    bool empty = true;
    for (auto& [family, tools] : settings) {
        AnyValue::Map states;
        for (auto& [tool, state] : tools)
            states.emplace(tool, AnyValue(std::move(state)));
        // Stays true only while each family so far has no states. One family with {"x":
        // "disabled"} is enough to store the whole map, including families that are empty.
        empty = empty && states.empty();
        stored.insert_or_assign(family, AnyValue(std::move(states)));
    }
    // With no state left in any family, an empty value is written in place of a map full of empty
    // maps.
    return {{std::string(toolSettingsKey), empty ? AnyValue() : AnyValue(std::move(stored))}};
}

void SettingsModel::saveToolSettings(FamilyToolStates settings, Done done)
{
    saveFields(toolSettingsChange(std::move(settings)), std::string(toolSettingsNotice), std::move(done));
}

void SettingsModel::setToolState(std::string tool, std::string state, std::string family, Done done)
{
    // A refused mode, or any mode for a tool the organisation hides, changes nothing: no write, no notice.
    if (!catalog_ || !NativeSettingsCatalog::acceptsToolSetting(tool, state, familyToolDefaults(family))) {
        if (done) done(false);
        return;
    }
    // Built when the write runs, as `saveToolSettings` would write it then: a map taken at the call
    // would lose a change still being written before it.
    enqueue({[this, tool = std::move(tool), state = std::move(state),
              family = std::move(family)]() -> std::optional<Fields> {
                 // Checked again because the catalogue or the organisation's settings may have
                 // changed while the write stood in the queue; no value means there is nothing to
                 // write.
                 if (!catalog_ || !NativeSettingsCatalog::acceptsToolSetting(tool, state, familyToolDefaults(family)))
                     return std::nullopt;
                 auto settings = accountToolSettings();
                 // The right side is evaluated before settings[family] can add an entry, so a
                 // family the account does not have yet is read as empty and then created.
                 settings[family] = catalog_->changedToolSettings(tool, state, familyToolDefaults(family), familyOf(settings, family));
                 return toolSettingsChange(std::move(settings));
             },
             false,
             std::string(toolSettingsNotice),
             {},
             std::move(done)});
}

// Sets the opposite of the default, not of the person's present choice: a tool that is "disabled"
// by default becomes "auto", and one with another default or none becomes "disabled". Calling it
// twice therefore asks for the same state twice and does not undo the first.
void SettingsModel::toggleTool(std::string tool, std::string family, Done done)
{
    const auto defaults = familyToolDefaults(family);
    const auto found = defaults.find(tool);
    const bool off = found != defaults.end() && found->second == "disabled";
    setToolState(std::move(tool), off ? "auto" : "disabled", std::move(family), std::move(done));
}

std::vector<std::string> SettingsModel::addableTools(std::string_view family) const
{
    return otherTools(family);
}

std::string SettingsModel::toolLabel(std::string_view tool) const
{
    return toolName(tool);
}

// The defaults alone, without the account's changes; providerToolSettings gives the states with
// those merged in.
ToolStates SettingsModel::environmentToolSettings(std::string_view family) const
{
    return familyToolDefaults(family);
}

std::vector<std::string> SettingsModel::toolProviderFamilies() const
{
    return toolFamilies();
}

// Takes the same path as setToolState, so a mode the tool does not accept ends in done(false)
// without a write.
void SettingsModel::setToolMode(std::string tool, std::string mode, std::string family, Done done)
{
    setToolState(std::move(tool), std::move(mode), std::move(family), std::move(done));
}

// An exception is by nature a departure from the default, so toggling away from the default is all
// that adding one takes.
void SettingsModel::addToolException(std::string tool, std::string family, Done done)
{
    toggleTool(std::move(tool), std::move(family), std::move(done));
}

void SettingsModel::updateAccount(Fields fields, std::string noticeKey, Done done)
{
    saveFields(std::move(fields), std::move(noticeKey), std::move(done));
}

} // namespace Korvane
