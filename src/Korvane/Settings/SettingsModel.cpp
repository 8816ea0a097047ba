#include "Korvane/Settings/SettingsModel.h"
#include "Korvane/Settings/IntegrationRules.h"
#include "Korvane/Settings/LocalModeRules.h"

#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Composer/PromptCacheConsent.h"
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

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

constexpr std::string_view modeKey = "interfaceMode";
constexpr std::string_view languageKey = "languagePreference";
constexpr std::string_view fileNotificationKey = "notificatieVerwerkingBestand";
constexpr std::string_view voiceSupportKey = "heeftSpraakOndersteuning";
constexpr std::string_view voiceChatbotsKey = "disabledDefaultSpraakChatbots";
constexpr std::string_view additionalPromptKey = "aanvullendeSysteemPrompt";
constexpr std::string_view systemPromptKey = "systeemPrompt";
constexpr std::string_view favoriteTextProviderKey = "favorietTaalProvider";
constexpr std::string_view favoriteTextModelKey = "favorietTaalmodel";
constexpr std::string_view favoriteImageProviderKey = "favorietBeeldProvider";
constexpr std::string_view favoriteImageModelKey = "favorietBeeldmodel";
constexpr std::string_view toolSettingsNotice = "SETTINGS.SNACKBAR_MESSAGES.TOOL_SETTINGS_CHANGED";
constexpr std::array<std::string_view, 4> standardFamilies{"OpenAI", "Anthropic", "Google", "Other"};

// The provider key and the tool family a lower-cased provider name names, first match wins.
struct ProviderWords {
    std::array<std::string_view, 3> words;
    std::string_view key;
    std::string_view family;
};
constexpr std::array<ProviderWords, 3> providerWords{{
    {{"openai", "azure", ""}, "openai", "OpenAI"},
    {{"anthropic", "claude", ""}, "anthropic", "Anthropic"},
    {{"google", "gemini", "vertex"}, "google", "Google"},
}};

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

const ToolStates& familyOf(const FamilyToolStates& settings, std::string_view family)
{
    static const ToolStates none;
    const auto found = settings.find(family);
    return found == settings.end() ? none : found->second;
}

const std::string* text(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second.stringValue();
}

std::string trimmed(std::string_view value)
{
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = value.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return std::string(value.substr(first, value.find_last_not_of(blanks) - first + 1));
}

struct Registry {
    std::optional<SettingsModel::Environment> environment;
    std::map<std::string, std::unique_ptr<SettingsModel>, std::less<>> models;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace

SettingsModel::Environment SettingsModel::shippedEnvironment()
{
    Environment environment;
    environment.catalog = [] { return NativeSettingsCatalog::load(); };
    environment.models = [](const std::optional<DesktopCore::JSONValue>& configuration, const DesktopCore::JSONValue& claims) {
        auto& catalog = ModelCatalog::shared();
        return ModelLists{catalog.models(configuration, claims), catalog.imageModels(configuration, claims),
                          catalog.speechModels(configuration, claims)};
    };
    return environment;
}

SettingsModel::Environment SettingsModel::standardEnvironment()
{
    auto environment = shippedEnvironment();
    // Nothing before the backend is configured: no listener, and writes fail.
    environment.databases = [](std::optional<std::string_view> name) -> std::shared_ptr<CloudBackend::Firestore> {
        return isBackendConfigured() ? firestore(name) : nullptr;
    };
    environment.translate = [](std::string_view key, const TranslationParameters& parameters) {
        return L10n::shared().text(key, parameters);
    };
    environment.language = TranslationLanguage::shared();
    environment.functions = [] { return isBackendConfigured() ? backendFunctions() : nullptr; };
    return environment;
}

const std::vector<std::string_view>& SettingsModel::answerKeys()
{
    static const std::vector<std::string_view> keys{"antwoordBasisstijl", "antwoordToon", "antwoordOpmaak",
                                                    "antwoordEmojis"};
    return keys;
}

SettingsModel::SettingsModel(SignedInContext context, Environment environment, QObject* parent)
    : QObject(parent), context_(std::move(context)), environment_(std::move(environment)),
      store_(std::make_shared<FlamelinkStore>(context_.uid, "default", environment_.databases)),
      account_(context_.session.account.value_or(Fields{}))
{
    if (environment_.catalog) catalog_ = environment_.catalog();
    startListening();
}

SettingsModel::~SettingsModel()
{
    // Removal waits for a running callback, which only posts to the main thread.
    listener_.remove();
}

std::string SettingsModel::key(const SignedInContext& context)
{
    return context.uid + "|" + context.tenant.tenant;
}

void SettingsModel::installEnvironment(Environment environment)
{
    auto& held = registry();
    held.environment = std::move(environment);
    for (auto& [name, model] : held.models) model->setEnvironment(*held.environment);
}

void SettingsModel::setEnvironment(Environment environment)
{
    const bool wasListening = listening();
    stopListening();
    environment_ = std::move(environment);
    // A write under way keeps the store it started with.
    store_ = std::make_shared<FlamelinkStore>(context_.uid, "default", environment_.databases);
    if (wasListening) startListening();
}

SettingsModel& SettingsModel::shared(const SignedInContext& context)
{
    auto& held = registry();
    const auto name = key(context);
    // One user is signed in at a time: the others' listeners would run under these credentials.
    for (auto& [other, model] : held.models)
        if (other != name) model->stopListening();
    if (const auto found = held.models.find(name); found != held.models.end()) {
        found->second->startListening();
        return *found->second;
    }
    if (!held.environment) held.environment = standardEnvironment();
    auto model = std::make_unique<SettingsModel>(context, *held.environment);
    return *held.models.emplace(name, std::move(model)).first->second;
}

void SettingsModel::signedOut()
{
    for (auto& [name, model] : registry().models) model->stopListening();
}

void SettingsModel::setAccount(Fields account)
{
    account_ = std::move(account);
    ++revision_;
    Q_EMIT accountChanged();
}

void SettingsModel::setNotice(std::optional<std::string> notice)
{
    if (notice == notice_) return;
    notice_ = std::move(notice);
    Q_EMIT noticeChanged();
}

void SettingsModel::updateSaving()
{
    // Busy while any write is queued or running and while any guarded operation runs: one ending
    // does not clear the flag for the others.
    const bool saving = writing_ || !writes_.empty() || guardedOperations_ > 0;
    if (saving == saving_) return;
    saving_ = saving;
    Q_EMIT savingChanged();
}

void SettingsModel::startListening()
{
    if (listener_.isActive() || !environment_.databases) return;
    const auto database = environment_.databases(std::nullopt);
    if (!database || !CloudBackend::isValidPathSegmentID(context_.uid)) return;
    const QPointer<SettingsModel> guard(this);
    listener_ = database->document(std::string(collection) + "/" + context_.uid)
                    .addSnapshotListener(
                        [guard](const CloudBackend::DocumentSnapshot& snapshot) {
                            onMainThread(guard, [snapshot](SettingsModel& model) { model.applySnapshot(snapshot); });
                        },
                        // An error keeps the last copy.
                        [](const CloudBackend::BackendError&) {});
}

void SettingsModel::stopListening()
{
    listener_.remove();
}

void SettingsModel::applySnapshot(const CloudBackend::DocumentSnapshot& snapshot)
{
    // Our own write's local echo and a deleted document keep the copy as it is.
    if (snapshot.metadata.hasPendingWrites || !snapshot.exists()) return;
    setAccount(snapshot.data());
}

std::string SettingsModel::translate(std::string_view key, const TranslationParameters& parameters) const
{
    return environment_.translate ? environment_.translate(key, parameters) : std::string(key);
}

void SettingsModel::save(Fields changes, std::optional<std::string> notice, TranslationParameters parameters, Done done)
{
    enqueue({[changes = std::move(changes)] { return std::optional(changes); }, true, std::move(notice),
             std::move(parameters), std::move(done)});
}

void SettingsModel::saveFields(Fields changes, std::string notice, Done done)
{
    enqueue({[changes = std::move(changes)] { return std::optional(changes); }, false, std::move(notice), {},
             std::move(done)});
}

void SettingsModel::enqueue(Write write)
{
    writes_.push_back(std::move(write));
    updateSaving();
    if (!writing_) runNext();
}

void SettingsModel::runNext()
{
    while (!writes_.empty()) {
        auto write = std::move(writes_.front());
        writes_.pop_front();
        auto changes = write.changes();
        if (!changes) {
            if (write.done) write.done(false);
            continue;
        }
        writing_ = true;
        if (!environment_.databases || !environment_.databases(std::nullopt)) {
            finish(std::move(write), *changes, false);
            return;
        }
        const QPointer<SettingsModel> guard(this);
        inBackground([guard, store = store_, uid = context_.uid, write = std::move(write),
                      changes = std::move(*changes)]() mutable {
            bool written = false;
            if (write.merge) {
                auto payload = changes;
                payload.insert_or_assign("id", AnyValue(uid));
                written = store->updateDocument(collection, uid, payload, "publish").has_value();
            } else {
                written = store->updateFields(collection, uid, changes, "publish").has_value();
            }
            onMainThread(guard, [write = std::move(write), changes = std::move(changes),
                                 written](SettingsModel& model) mutable {
                model.finish(std::move(write), changes, written);
            });
        });
        return;
    }
    writing_ = false;
    updateSaving();
}

void SettingsModel::finish(Write write, const Fields& changes, bool written)
{
    writing_ = false;
    if (written) {
        auto merged = account_;
        for (const auto& [name, value] : changes) merged.insert_or_assign(name, value);
        setAccount(std::move(merged));
        if (write.notice) setNotice(translate(*write.notice, write.parameters));
    } else {
        setNotice(translate(saveErrorKey, {}));
    }
    if (write.done) write.done(written);
    runNext();
}

std::string SettingsModel::tenantIdentifier() const
{
    const auto* id = text(context_.session.tenant, "id");
    return id ? *id : context_.tenant.tenant;
}

std::string SettingsModel::interfaceMode(const Fields& account, const SignedInContext& context)
{
    if (const auto* stored = text(account, modeKey); stored && (*stored == "basic" || *stored == "advanced"))
        return *stored;
    const auto roles = context.roles();
    const auto* pupils = text(context.session.tenant, "leerlingStandaardWeergave");
    if (std::ranges::find(roles, "leerling") != roles.end() && pupils && *pupils == "basic") return "basic";
    return "advanced";
}

std::string SettingsModel::interfaceMode() const
{
    return interfaceMode(account_, context_);
}

void SettingsModel::setInterfaceMode(std::string mode, Done done)
{
    save({{std::string(modeKey), AnyValue(std::move(mode))}}, "SETTINGS.SNACKBAR_MESSAGES.INTERFACE_MODE_CHANGED", {},
         std::move(done));
}

void SettingsModel::setLanguage(std::string code, Done done)
{
    const auto& language = environment_.language;
    const auto* stored = text(account_, languageKey);
    if (language && language->value() == code && stored && *stored == code) {
        if (done) done(false);
        return;
    }
    // Switched first, so the notice already speaks the new language.
    if (language) language->choose(code);
    save({{std::string(languageKey), AnyValue(std::move(code))}},
         "SETTINGS.SNACKBAR_MESSAGES.LANGUAGE_PREFERENCE_CHANGED", {}, std::move(done));
}

std::string SettingsModel::fileNotificationMode() const
{
    const auto* stored = text(account_, fileNotificationKey);
    return stored ? *stored : "alleen_fout";
}

void SettingsModel::setFileNotificationMode(std::string mode, Done done)
{
    save({{std::string(fileNotificationKey), AnyValue(std::move(mode))}},
         "SETTINGS.SNACKBAR_MESSAGES.NOTIFICATION_SETTINGS_CHANGED", {}, std::move(done));
}

void SettingsModel::setVoiceSupport(bool enabled, Done done)
{
    save({{std::string(voiceSupportKey), AnyValue(enabled)}}, "SETTINGS.SNACKBAR_MESSAGES.VOICE_SUPPORT_CHANGED", {},
         std::move(done));
}

std::vector<std::string> SettingsModel::disabledVoiceChatbots() const
{
    std::vector<std::string> result;
    const auto found = account_.find(voiceChatbotsKey);
    const auto* list = found == account_.end() ? nullptr : found->second.arrayValue();
    if (!list) return result;
    for (const auto& entry : *list)
        if (const auto* id = entry.stringValue()) result.push_back(*id);
    return result;
}

void SettingsModel::setVoiceChatbot(std::string chatbotID, bool enabled, Done done)
{
    enqueue({[this, chatbotID, enabled]() -> std::optional<Fields> {
                 auto list = disabledVoiceChatbots();
                 std::erase(list, chatbotID);
                 if (!enabled) list.push_back(chatbotID);
                 AnyValue::Array values(list.begin(), list.end());
                 return Fields{{std::string(voiceChatbotsKey), AnyValue(std::move(values))}};
             },
             true, "SETTINGS.SNACKBAR_MESSAGES.VOICE_CHATBOTS_UPDATED", {}, std::move(done)});
}

std::string SettingsModel::answerSetting(std::string_view key) const
{
    const auto* stored = text(account_, key);
    return stored ? *stored : std::string(standardChoice);
}

std::string SettingsModel::additionalSystemPrompt() const
{
    const auto* stored = text(account_, additionalPromptKey);
    return stored ? *stored : std::string();
}

std::string SettingsModel::composeSystemPrompt(const std::map<std::string, std::string, std::less<>>& choices,
                                               std::string_view additionalPrompt)
{
    auto result = answerStyleInstructions(choices);
    const auto extra = trimmed(additionalPrompt);
    if (!result.empty() && !extra.empty()) result += '\n';
    return result + extra;
}

void SettingsModel::saveAnswerStyle(std::optional<std::string> choiceKey, std::optional<std::string> choiceValue,
                                    std::optional<std::string> additionalPrompt, std::optional<std::string> notice,
                                    TranslationParameters parameters, Done done)
{
    enqueue({[this, choiceKey, choiceValue, additionalPrompt]() -> std::optional<Fields> {
                 std::map<std::string, std::string, std::less<>> choices;
                 for (const auto key : answerKeys()) choices.emplace(std::string(key), answerSetting(key));
                 if (choiceKey && choiceValue) choices.insert_or_assign(*choiceKey, *choiceValue);
                 const auto additional = additionalPrompt.value_or(additionalSystemPrompt());
                 Fields changes;
                 for (const auto& [name, value] : choices) changes.emplace(name, AnyValue(value));
                 changes.emplace(std::string(additionalPromptKey), AnyValue(additional));
                 changes.emplace(std::string(systemPromptKey), AnyValue(composeSystemPrompt(choices, additional)));
                 return changes;
             },
             true, std::move(notice), std::move(parameters), std::move(done)});
}

// --- Models and tools ---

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

std::string SettingsModel::providerKey(std::string_view provider)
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
    if (const auto found = context_.session.tenant.find("aiModelConfig");
        found != context_.session.tenant.end() && found->second.mapValue())
        configuration = DesktopCore::JSONValue::fromAny(found->second);
    const auto lists = environment_.models(configuration, DesktopCore::JSONValue::fromAny(AnyValue(context_.claims)));
    std::vector<std::string> keys;
    for (const auto* list : {&lists.text, &lists.image, &lists.speech})
        for (const auto& model : *list)
            if (auto key = providerKey(model.provider); std::ranges::find(keys, key) == keys.end()) keys.push_back(std::move(key));
    const auto of = [](const std::vector<DesktopModel>& models, const std::string& key) {
        std::vector<DesktopModel> result;
        for (const auto& model : models)
            if (providerKey(model.provider) == key) result.push_back(model);
        return result;
    };
    std::vector<ProviderCard> cards;
    for (const auto& key : keys)
        cards.push_back({key, of(lists.text, key), of(lists.image, imageProviderKey(key)), of(lists.speech, imageProviderKey(key))});
    return cards;
}

std::optional<std::string> SettingsModel::favoriteTextProvider() const
{
    const auto* stored = text(account_, favoriteTextProviderKey);
    return stored ? std::optional(*stored) : std::nullopt;
}

std::optional<std::string> SettingsModel::favoriteTextModel() const
{
    const auto* stored = text(account_, favoriteTextModelKey);
    return stored && !stored->empty() ? std::optional(*stored) : std::nullopt;
}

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
    if (changes.empty()) {
        if (done) done(false);
        return;
    }
    save(std::move(changes), "SETTINGS.SNACKBAR_MESSAGES.LANGUAGE_MODEL_CHANGED", {}, std::move(done));
}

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
    const auto key = "SETTINGS.TOOLS.NAMES." + std::string(tool);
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

std::vector<SettingsModel::ToolRow> SettingsModel::toolRows(std::string_view family) const
{
    if (!catalog_) return {};
    const auto base = familyToolDefaults(family);
    const auto known = catalog_->allToolNames();
    const auto account = accountToolSettings();
    std::vector<ToolRow> rows;
    for (const auto& [tool, state] : familyOf(account, family)) {
        if (!isToolOverride(known, tool, state, base)) continue;
        if (const auto& only = catalog_->assistantWorkflowOnlyTools; only && std::ranges::find(*only, tool) != only->end())
            continue;
        const auto found = base.find(tool);
        rows.push_back({tool, toolName(tool), state, found == base.end() ? std::nullopt : std::optional(found->second)});
    }
    // As the file browser orders names: by the interface language, digits by value.
    QCollator collator{QLocale(QString::fromStdString(languageCode()))};
    collator.setNumericMode(true);
    std::vector<std::pair<QString, ToolRow>> keyed;
    keyed.reserve(rows.size());
    for (auto& row : rows) keyed.emplace_back(QString::fromStdString(row.name), std::move(row));
    std::ranges::stable_sort(keyed, [&collator](const auto& a, const auto& b) { return collator.compare(a.first, b.first) < 0; });
    rows.clear();
    for (auto& [name, row] : keyed) rows.push_back(std::move(row));
    return rows;
}

std::vector<std::string> SettingsModel::otherTools(std::string_view family) const
{
    if (!catalog_) return {};
    const auto rows = toolRows(family);
    const auto account = accountToolSettings();
    const auto effective = mergedToolSettings(familyToolDefaults(family), familyOf(account, family));
    std::vector<std::string> candidates;
    if (const auto found = catalog_->nativeTools.find(family); found != catalog_->nativeTools.end()) candidates = found->second;
    candidates.insert(candidates.end(), catalog_->universalTools.begin(), catalog_->universalTools.end());
    std::vector<std::string> result;
    for (auto& tool : candidates) {
        const auto state = effective.find(tool);
        if (state != effective.end() && state->second == "hidden") continue;
        if (std::ranges::any_of(rows, [&tool](const ToolRow& row) { return row.tool == tool; })) continue;
        if (std::ranges::find(result, tool) == result.end()) result.push_back(std::move(tool));
    }
    return result;
}

std::vector<SettingsModel::ToolSection> SettingsModel::computeToolSections() const
{
    std::vector<ToolSection> sections;
    for (const auto& family : toolFamilies()) {
        ToolSection section{family, toolRows(family), {}};
        const auto defaults = familyToolDefaults(family);
        for (const auto& tool : otherTools(family)) {
            const auto found = defaults.find(tool);
            const auto state = found == defaults.end() ? std::optional<std::string>() : std::optional(found->second);
            section.others.push_back({tool, toolName(tool), state.value_or("auto"), state});
        }
        sections.push_back(std::move(section));
    }
    return sections;
}

const std::vector<SettingsModel::ToolSection>& SettingsModel::toolSections() const
{
    auto language = languageCode();
    if (!sections_ || sections_->revision != revision_ || sections_->language != language)
        sections_ = SectionsCache{revision_, std::move(language), computeToolSections()};
    return sections_->sections;
}

SettingsModel::Fields SettingsModel::toolSettingsChange(FamilyToolStates settings) const
{
    std::vector<std::string> families;
    if (catalog_) families = catalog_->providers;
    else families.assign(standardFamilies.begin(), standardFamilies.end());
    AnyValue::Map stored;
    bool empty = true;
    for (const auto& family : families) {
        AnyValue::Map states;
        for (const auto& [tool, state] : familyOf(settings, family)) states.emplace(tool, AnyValue(state));
        empty = empty && states.empty();
        stored.insert_or_assign(family, AnyValue(std::move(states)));
    }
    return {{std::string(toolSettingsKey), empty ? AnyValue() : AnyValue(std::move(stored))}};
}

void SettingsModel::saveToolSettings(FamilyToolStates settings, Done done)
{
    enqueue({[this, settings = std::move(settings)] { return std::optional(toolSettingsChange(settings)); }, false,
             std::string(toolSettingsNotice), {}, std::move(done)});
}

void SettingsModel::resetToolSettings(Done done)
{
    saveFields({{std::string(toolSettingsKey), AnyValue()}}, std::string(toolSettingsNotice), std::move(done));
}

void SettingsModel::setToolState(std::string tool, std::string state, std::string family, Done done)
{
    enqueue({[this, tool = std::move(tool), state = std::move(state), family = std::move(family)]() -> std::optional<Fields> {
                 if (!catalog_) return std::nullopt;
                 auto settings = accountToolSettings();
                 settings[family] = catalog_->changedToolSettings(tool, state, familyToolDefaults(family), familyOf(settings, family));
                 return toolSettingsChange(std::move(settings));
             },
             false, std::string(toolSettingsNotice), {}, std::move(done)});
}

void SettingsModel::toggleTool(std::string tool, std::string family, Done done)
{
    const auto defaults = familyToolDefaults(family);
    const auto found = defaults.find(tool);
    const bool off = found != defaults.end() && found->second == "disabled";
    setToolState(std::move(tool), off ? "auto" : "disabled", std::move(family), std::move(done));
}

void SettingsModel::resetTool(std::string tool, std::string family, Done done)
{
    enqueue({[this, tool = std::move(tool), family = std::move(family)]() -> std::optional<Fields> {
                 auto settings = accountToolSettings();
                 if (const auto found = settings.find(family); found != settings.end()) found->second.erase(tool);
                 return toolSettingsChange(std::move(settings));
             },
             false, std::string(toolSettingsNotice), {}, std::move(done)});
}

// --- Prompt caching ---

bool SettingsModel::promptCacheApproved() const
{
    const auto found = account_.find(DesktopCore::OpenAIPromptCacheChoice::storageKey);
    return DesktopCore::OpenAIPromptCacheChoice::isApproved(found == account_.end() ? std::nullopt
                                                                                     : std::optional(found->second));
}

void SettingsModel::setPromptCacheApproved(bool approved, Done done)
{
    auto record = DesktopCore::OpenAIPromptCacheChoice::record(approved, std::chrono::system_clock::now(),
                                                               std::string(PromptCacheConsent::appName));
    saveFields({{std::string(DesktopCore::OpenAIPromptCacheChoice::storageKey), std::move(record)}},
               "OPENAI_PROMPT_CACHE.SAVED", std::move(done));
}

} // namespace Korvane

namespace Korvane {

void SettingsModel::loadIntegrations(std::function<void()> done)
{
    const auto load = ++integrationLoads_;
    if (hasMcpAccess_) {
        hasMcpAccess_ = false;
        Q_EMIT integrationsChanged();
    }
    inBackground([guard = QPointer<SettingsModel>(this), databases = environment_.databases, uid = context_.uid,
                  tenant = context_.tenant.tenant, email = context_.email, roles = context_.roles(), load,
                  done = std::move(done)]() mutable {
        bool access = false;
        // Before the backend is configured the provider hands out no database.
        if (tenant != "default" && databases && databases(std::string_view(tenant))) {
            const FlamelinkStore store(uid, tenant, databases);
            std::optional<Fields> limits;
            if (auto query = store.query("limieten"))
                if (const auto snapshot = query->limit(1).get(); snapshot && !snapshot->empty())
                    limits = snapshot->documents.front().data();
            const auto collection = Integrations::personCollection(roles);
            std::optional<Fields> person;
            if (limits && collection) {
                std::string lowered = email;
                std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                if (auto query = store.query(collection->collection))
                    if (const auto snapshot = query->where("email", CloudBackend::FilterOperator::equal, AnyValue(lowered)).limit(1).get();
                        snapshot && !snapshot->empty())
                        person = snapshot->documents.front().data();
            }
            access = Integrations::toolServerAccess(tenant, limits ? &*limits : nullptr, roles, person ? &*person : nullptr);
        }
        onMainThread(guard, [access, load, done = std::move(done)](SettingsModel& model) {
            // A newer load decides; this one only ends.
            if (load != model.integrationLoads_) {
                if (done) done();
                return;
            }
            model.hasMcpAccess_ = access;
            const auto loaded = [guard = QPointer<SettingsModel>(&model), done] {
                if (guard) {
                    guard->integrationsLoaded_ = true;
                    Q_EMIT guard->integrationsChanged();
                }
                if (done) done();
            };
            std::set<std::string> providers;
            for (const auto& connector : model.availableConnectors()) providers.insert(connector.oauthProvider);
            if (!access || providers.empty()) return loaded();
            // Which providers already have a connection; a failed answer keeps the set as it was.
            model.callSettingsFunction("getConnectorOAuthTokens", {{"providers", AnyValue(AnyValue::Array(providers.begin(), providers.end()))}},
                                       [guard = QPointer<SettingsModel>(&model), loaded](CallResult reply) {
                                           if (guard && reply) {
                                               const auto list = Integrations::texts((*reply)["connectedProviders"]);
                                               guard->connectedProviders_ = std::set<std::string>(list.begin(), list.end());
                                           }
                                           loaded();
                                       });
        });
    });
}

SettingsModel::Fields SettingsModel::integrationPreferences() const
{
    const auto found = account_.find("mcpIntegrationPreferences");
    const auto* map = found == account_.end() ? nullptr : found->second.mapValue();
    return map ? *map : Fields{};
}

std::vector<std::string> SettingsModel::enabledConnectorTypes() const
{
    const auto preferences = integrationPreferences();
    const auto found = preferences.find("enabledConnectors");
    return Integrations::texts(found == preferences.end() ? nullptr : &found->second);
}

std::vector<std::string> SettingsModel::enabledEnvironmentServerIds() const
{
    const auto preferences = integrationPreferences();
    const auto found = preferences.find("enabledEnvironmentMcpServerIds");
    return Integrations::texts(found == preferences.end() ? nullptr : &found->second);
}

std::vector<SettingsModel::Fields> SettingsModel::personalServers() const
{
    const auto found = account_.find("mcpServers");
    return Integrations::maps(found == account_.end() ? nullptr : &found->second);
}

std::vector<SettingsModel::Fields> SettingsModel::personalRemoteServers() const
{
    auto servers = personalServers();
    std::erase_if(servers, [](const Fields& server) { return Integrations::isLocal(server); });
    return servers;
}

std::vector<NativeSettingsCatalog::Connector> SettingsModel::availableConnectors() const
{
    if (!hasMcpAccess_ || !catalog_) return {};
    const auto& tenant = context_.session.tenant;
    std::vector<std::string> offered;
    if (const auto connectors = tenant.find("mcpConnectors"); connectors != tenant.end())
        offered = Integrations::texts(connectors->second["enabledConnectors"]);
    std::vector<NativeSettingsCatalog::Connector> available;
    for (const auto& type : Integrations::availableConnectorTypes(offered, &tenant)) {
        const auto connector = std::ranges::find(catalog_->connectors, type, &NativeSettingsCatalog::Connector::type);
        if (connector != catalog_->connectors.end()) available.push_back(*connector);
    }
    return available;
}

std::vector<SettingsModel::Fields> SettingsModel::organisationToolServers() const
{
    if (!hasMcpAccess_) return {};
    return Integrations::organisationToolServers(context_.session.tenant);
}

std::vector<std::string> SettingsModel::activeConnectorTypes() const
{
    std::vector<std::string> offered;
    for (const auto& connector : availableConnectors()) offered.push_back(connector.type);
    return Integrations::activeConnectorTypes(enabledConnectorTypes(), offered);
}

std::vector<SettingsModel::Fields> SettingsModel::activeToolServers() const
{
    if (!hasMcpAccess_) return {};
    return Integrations::activeToolServers(personalServers(), organisationToolServers(), enabledEnvironmentServerIds());
}

std::string_view SettingsModel::messageKey(SettingsError error)
{
    switch (error) {
    case SettingsError::access: return "SETTINGS.INTEGRATIONS.NO_ACCESS";
    case SettingsError::invalidServer: return "MCP.STORE.ERROR";
    case SettingsError::secret: return "MCP.DIALOG.API_KEY_REQUIRED";
    case SettingsError::authorization: return "SETTINGS.INTEGRATIONS.RECONNECT_REQUIRED";
    }
    return "MCP.STORE.ERROR";
}

void SettingsModel::callSettingsFunction(std::string name, Fields payload, std::function<void(CallResult)> done)
{
    auto functions = environment_.functions ? environment_.functions() : nullptr;
    inBackground([guard = QPointer<SettingsModel>(this), functions = std::move(functions), name = std::move(name),
                  payload = std::move(payload), done = std::move(done)]() mutable {
        // Each call has its own limit, so one hung call cannot hold an action open.
        CallResult result = functions ? functions->call(name, AnyValue(std::move(payload)), std::chrono::seconds(30), {})
                                      : std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions,
                                                                                   CloudBackend::StatusCode::unavailable,
                                                                                   "Backend not configured"));
        // Some functions wrap their answer in "data"; any reply that is no map reads as an empty one.
        if (result) {
            const auto* outer = result->mapValue();
            const auto inner = outer ? outer->find("data") : AnyValue::Map::const_iterator{};
            if (!outer)
                *result = AnyValue(AnyValue::Map{});
            else if (inner != outer->end() && inner->second.mapValue())
                *result = AnyValue(*inner->second.mapValue());
        }
        onMainThread(guard, [done = std::move(done), result = std::move(result)](SettingsModel&) mutable { done(std::move(result)); });
    });
}

namespace {

std::string trimmedText(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

const std::string* fieldText(const SettingsModel::Fields& fields, std::string_view key)
{
    const auto found = fields.find(key);
    return found == fields.end() ? nullptr : found->second.stringValue();
}

std::string callMessage(const CloudBackend::BackendError& error, const std::string& fallback)
{
    return error.message.empty() ? fallback : error.message;
}

} // namespace

void SettingsModel::saveRemoteServer(std::string name, std::string url, std::string authType, std::string secret,
                                     std::optional<Fields> existing, std::string headerName, std::string description, Outcome done)
{
    const auto fail = [&](SettingsError error) { done(translate(messageKey(error), {})); };
    if (!hasMcpAccess_) return fail(SettingsError::access);
    name = trimmedText(name);
    const auto address = LocalMode::validatedServerURL(url);
    if (name.empty() || !address) return fail(SettingsError::invalidServer);
    if (authType != "none" && authType != "oauth" && authType != "bearer" && authType != "api-key")
        return fail(SettingsError::invalidServer);
    secret = trimmedText(secret);
    const std::string* oldConnector = existing ? fieldText(*existing, "connectorId") : nullptr;
    const std::string* oldType = existing ? fieldText(*existing, "authType") : nullptr;
    const bool keepSecret = oldConnector && (oldType ? *oldType : std::string("none")) == authType && secret.empty();
    const bool needsSecret = authType == "bearer" || authType == "api-key";
    if (needsSecret && secret.empty() && !keepSecret) return fail(SettingsError::secret);
    headerName = trimmedText(headerName);
    if (headerName.empty()) headerName = "X-API-Key";

    Fields request{{"tenantId", tenantIdentifier()},
                   {"name", name},
                   {"baseUrl", address->toString(QUrl::FullyEncoded).toStdString()},
                   {"authType", authType},
                   {"allowedRoles", AnyValue::array({"owner"})}};
    const auto copied = [&](std::string_view key) -> std::optional<AnyValue> {
        if (!existing) return std::nullopt;
        const auto found = existing->find(key);
        return found == existing->end() ? std::nullopt : std::optional(found->second);
    };
    request["allowedTools"] = copied("enabledTools").value_or(AnyValue::array({"*"}));
    request["requiredScopes"] = copied("requiredScopes").value_or(AnyValue(AnyValue::Array{}));
    if (authType == "api-key") request["apiKeyHeader"] = headerName;

    description = trimmedText(description);
    std::optional<std::string> replacing = existing ? std::optional(Integrations::serverIdentity(*existing)) : std::nullopt;
    std::optional<std::string> previousConnector = oldConnector ? std::optional(*oldConnector) : std::nullopt;
    callSettingsFunction(
        "registerPersonalMcpHttpConnector", std::move(request),
        [this, name, authType, secret, headerName, description = description.empty() ? name : description, replacing,
         previousConnector, needsSecret, done](CallResult reply) {
            const auto failWith = [&](SettingsError error) { done(translate(messageKey(error), {})); };
            if (!reply) return done(callMessage(reply.error(), translate(messageKey(SettingsError::invalidServer), {})));
            const AnyValue* connector = (*reply)["connectorId"];
            const AnyValue* status = (*reply)["status"];
            if (!connector || !connector->stringValue() || connector->stringValue()->empty() || !status || !status->stringValue() ||
                *status->stringValue() != "active")
                return failWith(SettingsError::invalidServer);
            const std::string connectorID = *connector->stringValue();
            // A kept secret belongs to the old registration; a new one would run without it.
            if (needsSecret && secret.empty() && previousConnector != connectorID) return failWith(SettingsError::secret);
            auto store = [this, connectorID, name, authType, description, replacing, done] {
                const Fields record{{"id", connectorID},
                                    {"connectorId", connectorID},
                                    {"name", name},
                                    {"description", description},
                                    {"transport", "http"},
                                    {"authType", authType},
                                    {"environments", AnyValue::map({{"school", true}, {"corporate", true}, {"public", true}})},
                                    {"enabled", true}};
                const auto upsert = [this, record, replacing, done] {
                    const auto error = upsertPersonalServer(record, replacing);
                    done(error ? std::optional(translate(messageKey(*error), {})) : std::nullopt);
                };
                if (authType != "oauth") return upsert();
                authorize(false, {{"connectorId", connectorID}}, [upsert, done](std::expected<Fields, Failure> signedIn) {
                    if (signedIn) return upsert();
                    // A cancelled sign-in stores nothing and says nothing: an empty message.
                    done(signedIn.error().cancelled ? std::string() : signedIn.error().message);
                });
            };
            if (!needsSecret || secret.empty()) return store();
            Fields secretRequest{{"connectorId", connectorID}, {"authType", authType}, {"secret", secret}};
            if (authType == "api-key") secretRequest["headerName"] = headerName;
            callSettingsFunction("saveMcpStaticSecret", std::move(secretRequest), [this, store, done](CallResult saved) {
                if (!saved) return done(callMessage(saved.error(), translate(messageKey(SettingsError::invalidServer), {})));
                store();
            });
        });
}

void SettingsModel::removePersonalServer(Fields server, Outcome done)
{
    const auto remove = [this, identity = Integrations::serverIdentity(server), done] {
        auto kept = personalServers();
        std::erase_if(kept, [&](const Fields& entry) { return Integrations::serverIdentity(entry) == identity; });
        AnyValue::Array list(kept.begin(), kept.end());
        save({{"mcpServers", AnyValue(std::move(list))}}, "SETTINGS.INTEGRATIONS.SAVED");
        done(std::nullopt);
    };
    const auto* connector = fieldText(server, "connectorId");
    if (!connector) return remove();
    callSettingsFunction("disconnectMcpOAuth", {{"connectorId", *connector}}, [this, remove, done](CallResult reply) {
        if (!reply) return done(callMessage(reply.error(), translate(messageKey(SettingsError::invalidServer), {})));
        remove();
    });
}

std::optional<SettingsModel::SettingsError> SettingsModel::upsertPersonalServer(const Fields& server, const std::optional<std::string>& replacing)
{
    auto list = Integrations::withServerEntry(personalServers(), server, replacing);
    if (!list) return SettingsError::invalidServer;
    save({{"mcpServers", AnyValue(AnyValue::Array(list->begin(), list->end()))}}, "SETTINGS.INTEGRATIONS.SAVED");
    return std::nullopt;
}

} // namespace Korvane

namespace Korvane {

SettingsModel::Failure SettingsModel::failure(SettingsError error) const
{
    return Failure{false, translate(messageKey(error), {})};
}

SettingsModel::Failure SettingsModel::failure(const CloudBackend::BackendError& error) const
{
    return Failure{false, callMessage(error, translate(messageKey(SettingsError::invalidServer), {}))};
}

void SettingsModel::setPendingAuthorization(std::optional<QUrl> address)
{
    if (pendingAuthorization_ == address) return;
    pendingAuthorization_ = std::move(address);
    Q_EMIT authorizationChanged();
}

void SettingsModel::cancelAuthorization()
{
    cancelledAuthorization_ = true;
    setPendingAuthorization(std::nullopt);
}

void SettingsModel::setBrowserOpener(std::function<void(const QUrl&)> opener) { Korvane::setBrowserOpener(std::move(opener)); }

void SettingsModel::openURL(const QUrl& address) const
{
    if (environment_.openURL)
        environment_.openURL(address);
    else
        openInBrowser(address);
}

void SettingsModel::authorize(bool connector, Fields payload, std::function<void(std::expected<Fields, Failure>)> done)
{
    if (!hasMcpAccess_) return done(std::unexpected(failure(SettingsError::access)));
    payload["completion"] = AnyValue(desktopClientDescriptor(DesktopBrand::current()));
    BrowserSignIn signIn;
    signIn.startFunction = connector ? "startConnectorOAuth" : "startMcpOAuth";
    signIn.statusFunction = connector ? "getConnectorOAuthStatus" : "getMcpOAuthStatus";
    signIn.finishFunction = connector ? "finishConnectorOAuth" : "finishMcpOAuth";
    // A preset's attempt adds the server its start reply describes.
    signIn.expectsServer = payload.contains("presetId");
    signIn.call = [this](std::string name, Fields request, std::function<void(CallResult)> answer) {
        callSettingsFunction(std::move(name), std::move(request), std::move(answer));
    };
    signIn.open = [this](const QUrl& page) { openURL(page); };
    signIn.takeReceipt = environment_.takeReceipt ? environment_.takeReceipt
                                                  : [](const std::string& attempt) { return OAuthReturnInbox::shared().take(attempt); };
    signIn.cancelled = [this] { return cancelledAuthorization_; };
    signIn.waiting = [this](std::optional<QUrl> page) {
        // A new attempt takes the notice over and starts without an old cancel.
        if (page) cancelledAuthorization_ = false;
        setPendingAuthorization(std::move(page));
    };
    signIn.now = environment_.now;
    signIn.pass = environment_.authorizationPass;
    signIn.run(this, std::move(payload), [this, done = std::move(done)](BrowserSignIn::Outcome outcome) {
        if (outcome) return done(std::move(*outcome));
        switch (outcome.error().end) {
        case BrowserSignIn::End::cancelled: return done(std::unexpected(Failure{true, {}}));
        case BrowserSignIn::End::callFailed: return done(std::unexpected(failure(*outcome.error().error)));
        case BrowserSignIn::End::invalidServer: return done(std::unexpected(failure(SettingsError::invalidServer)));
        case BrowserSignIn::End::refused: break;
        }
        done(std::unexpected(failure(SettingsError::authorization)));
    });
}

void SettingsModel::connectProvider(std::string provider, std::vector<std::string> scopes, Finished done)
{
    Fields payload{{"provider", provider}, {"scopes", AnyValue(AnyValue::Array(scopes.begin(), scopes.end()))}};
    if (provider == "Microsoft" && context_.tenant.microsoftId) payload["microsoftTenantId"] = *context_.tenant.microsoftId;
    authorize(true, std::move(payload), [this, provider, done = std::move(done)](std::expected<Fields, Failure> signedIn) {
        if (!signedIn) return done(std::unexpected(signedIn.error()));
        callSettingsFunction("getConnectorOAuthTokens", {{"providers", AnyValue::array({provider})}},
                             [this, provider, done](CallResult reply) {
                                 if (!reply) return done(std::unexpected(failure(reply.error())));
                                 const auto connected = Integrations::texts((*reply)["connectedProviders"]);
                                 if (std::ranges::find(connected, provider) == connected.end())
                                     return done(std::unexpected(failure(SettingsError::authorization)));
                                 connectedProviders_.insert(provider);
                                 Q_EMIT integrationsChanged();
                                 done({});
                             });
    });
}

void SettingsModel::connectPreset(NativeSettingsCatalog::Preset preset, Finished done)
{
    authorize(false, {{"presetId", preset.id}}, [this, done = std::move(done)](std::expected<Fields, Failure> signedIn) {
        if (!signedIn) return done(std::unexpected(signedIn.error()));
        if (const auto error = upsertPersonalServer(*signedIn, std::nullopt)) return done(std::unexpected(failure(*error)));
        done({});
    });
}

void SettingsModel::ensureServerAuthorized(Fields server, Finished done)
{
    const auto* type = fieldText(server, "authType");
    const auto* connector = fieldText(server, "connectorId");
    if (!type || *type != "oauth" || !connector) return done({});
    const std::string id = *connector;
    callSettingsFunction("getMcpOAuthConnections", {{"connectorIds", AnyValue::array({id})}}, [this, id, done](CallResult reply) {
        if (!reply) return done(std::unexpected(failure(reply.error())));
        const auto connected = Integrations::texts((*reply)["connectedConnectorIds"]);
        if (std::ranges::find(connected, id) != connected.end()) return done({});
        authorize(false, {{"connectorId", id}}, [done](std::expected<Fields, Failure> signedIn) {
            if (!signedIn) return done(std::unexpected(signedIn.error()));
            done({});
        });
    });
}

void SettingsModel::setConnectorEnabled(NativeSettingsCatalog::Connector connector, bool enabled, Finished done)
{
    auto types = enabledConnectorTypes();
    std::erase(types, connector.type);
    const auto save = [this](std::vector<std::string> list) {
        auto preferences = integrationPreferences();
        preferences["enabledConnectors"] = AnyValue(AnyValue::Array(list.begin(), list.end()));
        this->save({{"mcpIntegrationPreferences", AnyValue(std::move(preferences))}}, "SETTINGS.INTEGRATIONS.SAVED");
    };
    const auto available = availableConnectors();
    if (enabled) {
        types.push_back(connector.type);
        std::set<std::string> scopes;
        for (const auto& other : available)
            if (other.oauthProvider == connector.oauthProvider && std::ranges::find(types, other.type) != types.end())
                scopes.insert(other.requiredScopes.begin(), other.requiredScopes.end());
        // Every enabling signs in again, with the scopes of all the provider's active connectors together.
        connectProvider(connector.oauthProvider, std::vector<std::string>(scopes.begin(), scopes.end()),
                        [save, types, done = std::move(done)](std::expected<void, Failure> connected) {
                            if (!connected) return done(connected);
                            save(types);
                            done({});
                        });
        return;
    }
    const bool providerStays = std::ranges::any_of(available, [&](const NativeSettingsCatalog::Connector& other) {
        return other.oauthProvider == connector.oauthProvider && std::ranges::find(types, other.type) != types.end();
    });
    if (providerStays) {
        save(types);
        return done({});
    }
    callSettingsFunction("disconnectConnectorOAuth", {{"provider", connector.oauthProvider}},
                         [this, provider = connector.oauthProvider, save, types, done = std::move(done)](CallResult reply) {
                             if (!reply) return done(std::unexpected(failure(reply.error())));
                             connectedProviders_.erase(provider);
                             Q_EMIT integrationsChanged();
                             save(types);
                             done({});
                         });
}

void SettingsModel::setEnvironmentServerEnabled(Fields server, bool enabled, Finished done)
{
    auto store = [this, identity = Integrations::serverIdentity(server), enabled, done] {
        auto ids = enabledEnvironmentServerIds();
        std::erase(ids, identity);
        if (enabled) ids.push_back(identity);
        auto preferences = integrationPreferences();
        preferences["enabledEnvironmentMcpServerIds"] = AnyValue(AnyValue::Array(ids.begin(), ids.end()));
        save({{"mcpIntegrationPreferences", AnyValue(std::move(preferences))}}, "SETTINGS.INTEGRATIONS.SAVED");
        done({});
    };
    if (!enabled) return store();
    ensureServerAuthorized(std::move(server), [store, done](std::expected<void, Failure> authorized) {
        if (!authorized) return done(authorized);
        store();
    });
}

void SettingsModel::setPersonalServerEnabled(Fields server, bool enabled, Finished done)
{
    auto store = [this, identity = Integrations::serverIdentity(server), enabled, done] {
        auto servers = personalServers();
        for (auto& entry : servers)
            if (Integrations::serverIdentity(entry) == identity) entry["enabled"] = enabled;
        save({{"mcpServers", AnyValue(AnyValue::Array(servers.begin(), servers.end()))}}, "SETTINGS.INTEGRATIONS.SAVED");
        done({});
    };
    if (!enabled) return store();
    ensureServerAuthorized(std::move(server), [store, done](std::expected<void, Failure> authorized) {
        if (!authorized) return done(authorized);
        store();
    });
}

void SettingsModel::runGuarded(std::function<void(Finished)> operation)
{
    ++guardedOperations_;
    updateSaving();
    operation([guard = QPointer<SettingsModel>(this)](std::expected<void, Failure> result) {
        if (!guard) return;
        if (!result && !result.error().cancelled) guard->setNotice(result.error().message);
        --guard->guardedOperations_;
        guard->updateSaving();
    });
}

} // namespace Korvane

namespace Korvane {

void SettingsModel::loadDriveLinks(std::function<void()> done)
{
    inBackground([guard = QPointer<SettingsModel>(this), databases = environment_.databases, uid = context_.uid,
                  done = std::move(done)]() mutable {
        std::optional<std::vector<DriveLink>> links;
        if (auto db = databases ? databases(std::nullopt) : nullptr)
            if (auto snapshot = db->collection("accounts").document(uid).collection(driveLinkCollection).orderBy("aangemaakt").get()) {
                links.emplace();
                for (const auto& document : snapshot->documents) links->push_back({std::string(document.id()), document.data()});
            }
        onMainThread(guard, [links = std::move(links), done = std::move(done)](SettingsModel& model) {
            if (links)
                model.drives_ = *links;
            else
                model.setNotice(model.translate("SETTINGS.EXTERNAL_DRIVE.MESSAGES.LOAD_ERROR", {}));
            model.drivesLoaded_ = true;
            Q_EMIT model.drivesChanged();
            if (done) done();
        });
    });
}

void SettingsModel::setDriveLinkActive(std::string id, bool active, std::function<void()> done)
{
    inBackground([guard = QPointer<SettingsModel>(this), databases = environment_.databases, uid = context_.uid, id = std::move(id),
                  active, done = std::move(done)]() mutable {
        bool written = false;
        // An update: a link deleted meanwhile is not written anew.
        if (auto db = databases ? databases(std::nullopt) : nullptr; db && !id.empty() && id.find('/') == std::string::npos)
            written = db->collection("accounts").document(uid).collection(driveLinkCollection).document(id)
                          .update(Fields{{"isActief", active}, {"bijgewerkt", CloudBackend::FieldValue::serverTimestamp()}})
                          .has_value();
        onMainThread(guard, [written, done = std::move(done)](SettingsModel& model) mutable {
            model.setNotice(model.translate(written ? "SETTINGS.EXTERNAL_DRIVE.MESSAGES.UPDATED" : "SETTINGS.EXTERNAL_DRIVE.MESSAGES.SAVE_ERROR", {}));
            model.loadDriveLinks(std::move(done));
        });
    });
}

void SettingsModel::deleteDriveLink(std::string id, std::function<void()> done)
{
    inBackground([guard = QPointer<SettingsModel>(this), databases = environment_.databases, uid = context_.uid, id = std::move(id),
                  done = std::move(done)]() mutable {
        bool removed = false;
        if (auto db = databases ? databases(std::nullopt) : nullptr; db && !id.empty() && id.find('/') == std::string::npos)
            removed = db->collection("accounts").document(uid).collection(driveLinkCollection).document(id).remove().has_value();
        onMainThread(guard, [removed, done = std::move(done)](SettingsModel& model) mutable {
            model.setNotice(model.translate(removed ? "SETTINGS.EXTERNAL_DRIVE.MESSAGES.DELETED" : "SETTINGS.EXTERNAL_DRIVE.MESSAGES.DELETE_ERROR", {}));
            model.loadDriveLinks(std::move(done));
        });
    });
}

} // namespace Korvane
