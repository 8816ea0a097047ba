// The account's settings document: its environment, the queue of saves, and the interface, language, voice, answer-style and prompt-cache choices.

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
#include "Korvane/Session/AnswerStyle.h"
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

constexpr std::string_view modeKey = "interfaceMode";

constexpr std::string_view languageKey = "languagePreference";

constexpr std::string_view fileNotificationKey = "notificatieVerwerkingBestand";

constexpr std::string_view voiceSupportKey = "heeftSpraakOndersteuning";

// Lists the chatbots that are switched off, so a chatbot missing from it counts as on.
constexpr std::string_view voiceChatbotsKey = "disabledDefaultSpraakChatbots";

// The user's own text as entered; systemPromptKey holds the text composed from it and the
// answer-style choices.
constexpr std::string_view additionalPromptKey = "aanvullendeSysteemPrompt";

constexpr std::string_view systemPromptKey = "systeemPrompt";

// Blank or empty input gives an empty string; without that check npos would go into substr. For "
// hi \n" the first kept index is 2 and the last 3, so 3 - 2 + 1 = 2 characters remain.
std::string trimmed(std::string_view value)
{
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = value.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return std::string(value.substr(first, value.find_last_not_of(blanks) - first + 1));
}

// Holds one model per user and tenant, plus the environment new models get. The models sit behind
// unique_ptr, so the references shared() gives out stay valid while the map grows.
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

// Sets just the catalogue and the model lists. Without `databases` a model does not listen and its
// writes end as failed; without `translate` it shows the keys themselves.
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

// The backend is looked up at the time of the call rather than stored, so a model made before the
// backend was configured finds it at its next write or startListening().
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
    environment.hasText = [](std::string_view key) { return L10n::shared().hasText(key); };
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

// The session's account serves as the copy until the first snapshot arrives, and an absent one
// becomes an empty map. `store_` and `account_` are built from `context_` and `environment_`, so
// those have to stay declared before them in the class.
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
    // A model that was stopped, say after signing out, must stay stopped.
    if (wasListening) startListening();
}

// Returns the same model for the same user and tenant, with its account copy and its queue of
// saves intact. The registry keeps ownership, so callers must not delete it.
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

// Stops the listeners and nothing else: models, their account copies and queued saves stay in the
// registry for a return of the user.
void SettingsModel::signedOut()
{
    for (auto& [name, model] : registry().models) model->stopListening();
}

void SettingsModel::setAccount(Fields account)
{
    account_ = std::move(account);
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

// Can be called repeatedly: an active listener is kept. Without a configured database it returns
// quietly, and a later call tries again.
void SettingsModel::startListening()
{
    if (listener_.isActive() || !environment_.databases) return;
    const auto database = environment_.databases(std::nullopt);
    // The uid becomes a segment of the document path, so an id that could not be one gets no
    // listener.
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

// Takes the snapshot as the whole document: fields it lacks vanish from the copy.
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

// A merging write, for which runNext() adds the user's "id" to the payload and calls
// updateDocument. The changes are fixed at this call; a write that depends on the current list has
// to build them in its own closure, as setVoiceChatbot does.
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
    // One write at a time, each built from the copy the previous one left: two quick changes of one
    // list or map would otherwise overwrite each other. `saving` therefore stays on until the last ends.
    writes_.push_back(std::move(write));
    updateSaving();
    if (!writing_) runNext();
}

// Takes writes from the front until one goes to the background or the queue is empty. `changes()`
// is called here, not when the write was queued, so it sees what earlier writes left in the
// account copy: switching chatbots a and b off in quick succession ends at [a, b], not [b], once
// the first is saved.
void SettingsModel::runNext()
{
    while (!writes_.empty()) {
        auto write = std::move(writes_.front());
        writes_.pop_front();
        auto changes = write.changes();
        // A write with nothing to change is no error: its `done` gets false and no notice appears.
        if (!changes) {
            if (write.done) write.done(false);
            continue;
        }
        writing_ = true;
        if (!environment_.databases || !environment_.databases(std::nullopt)) {
            // finish() itself goes on to the next write, so this loop must end here. Queued writes
            // thus fail one after another while there is no database.
            finish(std::move(write), *changes, false);
            return;
        }
        const QPointer<SettingsModel> guard(this);
        // The background part works on copies and on its own hold of the store, and does not touch
        // the model, which belongs to the main thread.
        inBackground([guard, store = store_, uid = context_.uid, write = std::move(write),
                      changes = std::move(*changes)]() mutable {
            bool written = false;
            if (write.merge) {
                auto payload = changes;
                // Put into a copy, so "id" is stored but does not end up among the changes
                // finish() lays over the account.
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

// On success the changes are laid over the copy here, as applySnapshot() ignores the local echo
// and there may be no listener. A field is replaced whole, so a list or map must be sent complete.
// On failure the copy stays as it was and the error notice appears.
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

// A valid stored choice comes first, then the tenant's default for pupils, then "advanced". A
// stored value other than the two modes is ignored. With nothing stored and the tenant field at
// "basic", a user with the role "leerling" gets "basic" and one without it "advanced".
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
    // Both the running language and the stored choice have to match before the save is skipped. If
    // just the language matches, for instance because nothing was stored yet, the choice is still
    // written. `done` gets false because nothing was written.
    if (language && language->value() == code && stored && *stored == code) {
        if (done) done(false);
        return;
    }
    // Switched first, so the notice already speaks the new language.
    if (language) language->choose(code);
    // Moves `code` away, so choose() has to come before it.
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
    // One stray non-text entry is skipped alone: reading the whole list as empty would switch every
    // chatbot the user turned off back on at the next switch.
    for (const auto& entry : *list)
        if (const auto* id = entry.stringValue()) result.push_back(*id);
    return result;
}

void SettingsModel::setVoiceChatbot(std::string chatbotID, bool enabled, Done done)
{
    enqueue({[this, chatbotID, enabled]() -> std::optional<Fields> {
                 auto list = disabledVoiceChatbots();
                 // Removed first in both cases, so switching off twice leaves one entry. From [a,
                 // b], switching b off gives [a, b] and switching a on gives [b].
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

// The line break goes in only between two non-empty parts. Instructions "X" and an extra "  Y "
// give "X\nY"; with either part empty the other stands alone, without a stray break.
std::string SettingsModel::composeSystemPrompt(const std::map<std::string, std::string, std::less<>>& choices,
                                               std::string_view additionalPrompt)
{
    auto result = answerStyleInstructions(choices);
    const auto extra = trimmed(additionalPrompt);
    if (!result.empty() && !extra.empty()) result += '\n';
    return result + extra;
}

// The composed prompt depends on the style choices and the additional text, so they are rewritten
// together in one write, from the stored values plus what the caller passes. A choice changes only
// when both key and value are given. An absent `additionalPrompt` keeps the stored text, while an
// empty one clears it.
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
                 // Stored as typed; composeSystemPrompt trims just its own copy.
                 changes.emplace(std::string(additionalPromptKey), AnyValue(additional));
                 changes.emplace(std::string(systemPromptKey), AnyValue(composeSystemPrompt(choices, additional)));
                 return changes;
             },
             true, std::move(notice), std::move(parameters), std::move(done)});
}

// A missing field is passed on as an empty optional, so the shared rule, not this method, decides
// what that means.
bool SettingsModel::promptCacheApproved() const
{
    const auto found = account_.find(DesktopCore::OpenAIPromptCacheChoice::storageKey);
    return DesktopCore::OpenAIPromptCacheChoice::isApproved(found == account_.end() ? std::nullopt
                                                                                     : std::optional(found->second));
}

} // namespace Korvane
