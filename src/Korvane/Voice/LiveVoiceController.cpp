// How the window starts, switches to and ends live voice conversations and builds their configuration.

#include "Korvane/Voice/LiveVoiceController.h"

#include "Korvane/ChatData/ChatMessage.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/ChatData/ProviderPolicy.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Voice/VoiceRecordFields.h"

#include "DesktopCore/JSONValue.h"
#include "DesktopCore/ResourceFolder.h"

#include <QUuid>

#include <algorithm>

namespace Korvane {

using CloudBackend::BackendError;
using DesktopCore::AnyValue;

namespace {

// One entry that is not a map empties the whole list, so a damaged catalog offers no voices
// instead of a partial set. A missing or non-array "voices" gives an empty list too.
std::vector<AnyValue::Map> voiceList(const AnyValue::Map& catalog)
{
    std::vector<AnyValue::Map> voices;
    const auto found = catalog.find("voices");
    if (found == catalog.end() || !found->second.arrayValue()) return voices;
    for (const auto& entry : *found->second.arrayValue()) {
        if (!entry.mapValue()) return {};
        voices.push_back(*entry.mapValue());
    }
    return voices;
}

// Used before a chat's fields are laid over a catalog voice: an empty text must not blank out the
// catalog's value. Values that are not text are kept, whatever they hold.
AnyValue::Map droppingEmptyTexts(const AnyValue::Map& record)
{
    AnyValue::Map kept;
    for (const auto& [key, value] : record)
        if (!value.stringValue() || !value.stringValue()->empty()) kept.emplace(key, value);
    return kept;
}

std::string errorText(const BackendError& error) { return userMessage(errorInfo(error)); }

} // namespace

// Missing callbacks get working defaults here, so the rest of the class calls runWork, translate
// and interfaceLanguage without checking them. The other callbacks stay optional and are tested
// where they are used.
LiveVoiceController::LiveVoiceController(WorkspaceModel& workspace, Environment environment, QObject* parent)
    : QObject(parent), workspace_(&workspace), environment_(std::move(environment))
{
    // The default runs both halves in place, so the follow-up can finish before runWork returns.
    // Code that calls runWork must therefore have its state ready beforehand and rely on nothing
    // it sets afterwards.
    if (!environment_.runWork) environment_.runWork = [](std::function<void()> work, std::function<void()> then) {
        work();
        then();
    };
    if (!environment_.translate) environment_.translate = [](std::string_view key) { return std::string(key); };
    if (!environment_.interfaceLanguage) environment_.interfaceLanguage = [] { return std::string("nl"); };
    if (environment_.microphone) microphone_ = environment_.microphone();
}

LiveVoiceController::~LiveVoiceController()
{
    *alive_ = false;
    if (session_) session_->stop();
}

// Parsed once, on first use, and kept for the life of the process. A missing or unreadable
// resource is remembered as an empty map; it is not tried again.
const AnyValue::Map& LiveVoiceController::assistantCatalog()
{
    static const AnyValue::Map catalog = [] {
        const auto text = DesktopCore::ResourceFolder::readText("AssistantCatalog.json");
        if (!text) return AnyValue::Map{};
        const auto parsed = DesktopCore::JSONValue::parse(*text);
        if (!parsed || !parsed->objectValue()) return AnyValue::Map{};
        auto value = parsed->anyValue();
        return *value.mapValue();
    }();
    return catalog;
}

// preparing_ covers the stretch in which access, record and history are still being fetched and no
// new session exists. Without it a second start could slip in during those steps.
bool LiveVoiceController::isActive() const
{
    return preparing_ || (session_ && (session_->connecting() || session_->connected()));
}

// accessAllowed_ has three states: unknown, refused and allowed. Comparing with true makes unknown
// count as no, so starting stays unavailable until refreshAccess() has had a positive answer.
bool LiveVoiceController::canStart() const
{
    return workspace_ && !workspace_->offlineMode() && accessAllowed_ == true && !voiceProviders().empty();
}

AnyValue::Map LiveVoiceController::realtimeCatalog() const
{
    const auto found = environment_.catalog.find("realtime");
    if (found == environment_.catalog.end() || !found->second.mapValue()) return {};
    return *found->second.mapValue();
}

// Default voices exist just for the school edition. A voice without a language is compared as an
// empty text, so it stays in unless the disabled list holds an empty entry.
std::vector<AnyValue::Map> LiveVoiceController::defaultVoiceChatbots() const
{
    if (!environment_.schoolEdition || !workspace_) return {};
    const auto disabled = environment_.disabledDefaultChatbots ? environment_.disabledDefaultChatbots() : std::vector<std::string>{};
    std::vector<AnyValue::Map> kept;
    for (auto& voice : voiceList(environment_.catalog)) {
        const auto* language = textAt(voice, "language");
        if (std::ranges::find(disabled, language ? *language : std::string()) == disabled.end()) kept.push_back(std::move(voice));
    }
    return kept;
}

// The first enabled voice whose language equals the interface language exactly. There is no
// fallback to another language: with interface "nl" and voices for "en" and "fr" the result is
// none.
std::optional<AnyValue::Map> LiveVoiceController::defaultVoiceChatbot() const
{
    const auto language = environment_.interfaceLanguage();
    for (auto& voice : defaultVoiceChatbots())
        if (const auto* own = textAt(voice, "language"); own && *own == language) return voice;
    return std::nullopt;
}

std::optional<AnyValue::Map> LiveVoiceController::catalogVoiceChatbot(const AnyValue::Map& chat) const
{
    // Missing and non-text identifiers are both none, and two nones match.
    const auto optionalText = [](const AnyValue::Map& record, const char* key) {
        const auto* text = textAt(record, key);
        return text ? std::optional(*text) : std::nullopt;
    };
    const auto wanted = optionalText(chat, "spraakId");
    for (auto& voice : voiceList(environment_.catalog))
        if (optionalText(voice, "id") == wanted) return voice;
    return std::nullopt;
}

// Keeps the order that enabledProviders() returns and drops everything but the two providers named
// here. A tenant without a model configuration is passed on as an empty map, so the policy
// function decides what that means.
std::vector<std::string> LiveVoiceController::voiceProviders() const
{
    if (!workspace_) return {};
    const auto& context = workspace_->context();
    AnyValue::Map configuration;
    if (const auto found = context.session.tenant.find("aiModelConfig");
        found != context.session.tenant.end() && found->second.mapValue())
        configuration = *found->second.mapValue();
    std::vector<std::string> providers;
    // The signed-in identity's own roles: a role view changes what the workspace shows, not what
    // the organisation allows this person.
    for (auto& provider : enabledProviders(configuration, context.identity.roles))
        if (provider == "openai" || provider == "google") providers.push_back(std::move(provider));
    return providers;
}

// Missing prompt and file names become empty values rather than errors, so this also works for the
// empty record that start() uses when no voice was chosen.
NativeVoiceConfiguration LiveVoiceController::makeConfiguration(const AnyValue::Map& record) const
{
    const auto* prompt = textAt(record, "systeemPrompt");
    return NativeVoiceConfiguration(record, prompt ? *prompt : std::string(),
                                    textList(record, "bestandsNamen").value_or(std::vector<std::string>{}),
                                    environment_.interfaceLanguage(), realtimeCatalog(), voiceProviders());
}

// One message gives at most two items, the question before the answer. An answer counts only once
// its status is "afgerond"; a message still being answered contributes just its prompt, and one
// with neither contributes nothing.
std::vector<AnyValue::Map> LiveVoiceController::historyItems(const ChatMessage& message)
{
    std::vector<AnyValue::Map> items;
    if (!message.prompt.empty()) items.push_back({{"role", AnyValue("user")}, {"content", AnyValue(message.prompt)}});
    if (message.status == "afgerond" && !message.response.empty())
        items.push_back({{"role", AnyValue("assistant")}, {"content", AnyValue(message.response)}});
    return items;
}

// Signals only on a real change, so it can be called often without redrawing the window.
void LiveVoiceController::readMicrophone()
{
    if (!environment_.microphone) return;
    const auto now = environment_.microphone();
    if (now == microphone_) return;
    microphone_ = now;
    Q_EMIT changed();
}

// Asks the backend whether this person may use live voice and stores the answer in accessAllowed_.
// The callback carries no result and also runs when nothing was asked, so callers have to look at
// accessAllowed_ themselves afterwards.
void LiveVoiceController::refreshAccess(bool force, std::function<void()> done)
{
    const auto finish = [&done] {
        if (done) done();
    };
    // A known answer is reused unless forced, and a stored refusal counts as known too. Offline,
    // or without a way to call, the earlier value stays as it was.
    if (!workspace_ || (!force && accessAllowed_) || workspace_->offlineMode() || !environment_.call) return finish();
    std::weak_ptr<bool> alive = alive_;
    environment_.call("checkRealtimeAccess",
                      AnyValue::map({{"locale", workspace_->context().tenant.tenant},
                                     {"supportLanguage", environment_.interfaceLanguage()}}),
                      [this, alive, done = std::move(done)](NativeVoiceModel::Reply reply) {
                          if (alive.expired()) return;
                          // Starts at false, so a failed call, a reply of another shape or a
                          // missing "allowed" all count as a refusal, even after an earlier
                          // positive answer.
                          bool allowed = false;
                          if (reply)
                              if (const auto* data = reply->mapValue())
                                  if (const auto found = data->find("allowed"); found != data->end())
                                      allowed = found->second.boolValue() == true;
                          // An unknown state differs from both true and false, so the first answer
                          // always signals, also when it is a refusal.
                          if (accessAllowed_ != allowed) {
                              accessAllowed_ = allowed;
                              Q_EMIT changed();
                          }
                          if (done) done();
                      });
}

// Puts the window in its waiting state before the first slow step. Any running session is stopped
// first, and the old notice goes so that an earlier failure is not shown with the new
// conversation.
void LiveVoiceController::prepare(const std::string& chatID, const std::string& title)
{
    if (session_) session_->stop();
    chatId_ = chatID;
    title_ = title;
    notice_.reset();
    preparing_ = true;
    // Read directly instead of through readMicrophone(), because the signal below already
    // announces the new state.
    if (environment_.microphone) microphone_ = environment_.microphone();
    Q_EMIT changed();
    if (panel_) panel_->show();
}

// The connection is tied to the context object: Qt drops it when that object is destroyed, so the
// callback cannot outlive what it refers to.
void LiveVoiceController::observe(QObject* context, std::function<void()> changed)
{
    connect(this, &LiveVoiceController::changed, context, std::move(changed));
}

// A chat whose id starts with "offline-" is treated as no chat at all: a new voice chat is started
// with the default voice. For example "offline-12" leads to start(), while "ab12" is continued in
// place.
void LiveVoiceController::startForChat(std::optional<std::string> chatId)
{
    if (!chatId || chatId->starts_with("offline-")) start(defaultVoiceChatbot(), std::nullopt);
    else startInChat(*chatId);
}

// Creates a new voice chat in steps that each wait for the one before: access check,
// configuration, writing the chat document, opening the chat, launching the session. A refusal or
// failed write leaves a text in notice_ and reports no chat.
void LiveVoiceController::start(std::optional<AnyValue::Map> voice, std::optional<std::string> id,
                                std::function<void(std::optional<std::string>)> done)
{
    // Holds done by reference, so it may be used only for the early exit; further down done has
    // been moved into the callbacks.
    const auto finish = [&done](std::optional<std::string> chat) {
        if (done) done(std::move(chat));
    };
    if (!workspace_ || isActive()) return finish(std::nullopt);
    const auto record = voice.value_or(AnyValue::Map{});
    // An id given by the caller wins over the one in the record; with neither, the chat is stored
    // with an empty "spraakId".
    std::string chatbotID = id.value_or(textAt(record, "id") ? *textAt(record, "id") : std::string());
    const auto* name = textAt(record, "naam");
    const std::string title = name && !name->empty() ? *name : environment_.translate("DASHBOARD.SPRAAKCHAT.TITLE");
    // The id is chosen here instead of by the database, so prepare() can already set it while the
    // document does not exist yet. It is a lower-case UUID without braces, 36 characters long.
    const auto chatID = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
    prepare(chatID, title);
    std::weak_ptr<bool> alive = alive_;
    // Forced, so a permission withdrawn since the last check is noticed before a document is
    // created.
    refreshAccess(true, [this, alive, record, chatbotID, title, chatID, done = std::move(done)]() mutable {
        if (alive.expired() || !workspace_) return;
        if (accessAllowed_ != true) {
            preparing_ = false;
            notice_ = environment_.translate("CHAT.VOICE_CHAT_POLICY_UNAVAILABLE");
            Q_EMIT changed();
            if (done) done(std::nullopt);
            return;
        }
        // The start keeps its own configuration: a stop() while the record is made clears the field.
        auto configuration = makeConfiguration(record);
        configuration_ = configuration;
        // The file names go into the document in the same order as in the configuration, each
        // wrapped as a value of its own.
        AnyValue::Array files(configuration.files.begin(), configuration.files.end());
        const auto* description = textAt(record, "beschrijving");
        AnyValue::Map fields{{"id", AnyValue(chatID)},
                             {"titel", AnyValue(title)},
                             {"heeftTitel", AnyValue(true)},
                             {"modelIdentifier", AnyValue(configuration.model)},
                             {"assistentId", AnyValue("")},
                             {"lesId", AnyValue("")},
                             {"rolId", AnyValue("")},
                             {"spraakId", AnyValue(chatbotID)},
                             {"inputMode", AnyValue("spraakchat")},
                             {"isRealtimeChat", AnyValue(true)},
                             {"systeemPrompt", AnyValue(configuration.prompt)},
                             {"contextDescription", AnyValue(description ? *description : std::string())},
                             {"bestandsNamen", AnyValue(std::move(files))},
                             {"voiceModel", AnyValue(configuration.model)},
                             {"voice", AnyValue(configuration.voice)},
                             {"spraakLanguage", AnyValue(configuration.language)},
                             {"toolSettings", AnyValue(configuration.toolSettings)}};
        const auto& context = workspace_->context();
        // The key is left out when there is no school, so the document never holds an empty
        // "schoolId".
        if (context.session.schoolID && !context.session.schoolID->empty())
            fields["schoolId"] = AnyValue(*context.session.schoolID);
        // The project must be read before the next line clears it. Clearing it makes the choice
        // count for this one chat; a later chat is not put in the same project.
        if (const auto& project = workspace_->cloudProject()) fields["projectId"] = AnyValue(project->id);
        workspace_->setCloudProject(std::nullopt);
        // Shared by the two halves of runWork: the work writes it and the follow-up reads it, so
        // it has to outlive both this function and the work itself.
        auto result = std::make_shared<std::expected<void, BackendError>>();
        environment_.runWork(
            [store = std::make_shared<FlamelinkStore>(context.uid, context.tenant.tenant, environment_.databases),
             chatID, fields, result] { *result = store->createDocument("chats", chatID, fields, "publish"); },
            [this, alive, chatID, result, configuration = std::move(configuration), done = std::move(done)]() mutable {
                if (alive.expired() || !workspace_) return;
                if (!*result) {
                    preparing_ = false;
                    notice_ = errorText(result->error());
                    Q_EMIT changed();
                    if (done) done(std::nullopt);
                    return;
                }
                // This chat was created as a voice chat, so stop() has no text mode to put back.
                // The history is emptied as well, since it could still hold turns of a chat opened
                // earlier.
                restoreTextMode_ = false;
                history_.clear();
                workspace_->chats().refresh();
                workspace_->setDestination(Destination::chat(chatID));
                workspace_->tracker().dismiss(chatID);
                // Passing true skips a second access check, as one has just succeeded. The id is
                // reported once launch() calls back, which also happens when the microphone is
                // denied: it tells that the chat exists, not that the voice is live.
                launch(configuration, true, [done = std::move(done), chatID] {
                    if (done) done(chatID);
                });
            });
    });
}

// Adds to the result whether a failure has already been explained: true when no chat came back and
// notice_ holds a text, so the caller can tell a reported failure from a silent one.
void LiveVoiceController::startLibraryChatbot(AnyValue::Map record, std::string id,
                                              std::function<void(std::optional<std::string> chat, bool explained)> done)
{
    start(std::move(record), std::move(id), [this, done = std::move(done)](std::optional<std::string> chat) {
        if (done) done(chat, !chat && notice_.has_value());
    });
}

// Turns an existing chat into a voice chat: read its document, complete it from the catalog, write
// the voice fields, load the recent turns, then launch. A failed read or write stops the chain
// with a notice, before any session is made.
void LiveVoiceController::startInChat(const std::string& chatId, std::function<void()> done)
{
    const auto finish = [&done] {
        if (done) done();
    };
    if (!workspace_ || isActive()) return finish();
    const auto listed = workspace_->chatTitle(chatId);
    // The listed title is provisional; the document's own title replaces it once it has been read.
    prepare(chatId, listed ? *listed : environment_.translate("DASHBOARD.SPRAAKCHAT.TITLE"));
    const auto& context = workspace_->context();
    // Holds the outcome of both database steps, so the two rounds of background work and their
    // follow-ups can share one object.
    struct Read {
        std::expected<AnyValue::Map, BackendError> record = AnyValue::Map{};
        std::expected<void, BackendError> updated;
    };
    auto read = std::make_shared<Read>();
    std::weak_ptr<bool> alive = alive_;
    environment_.runWork(
        [store = std::make_shared<FlamelinkStore>(context.uid, context.tenant.tenant, environment_.databases), chatId, read] {
            const auto database = store->database("chats");
            if (!database) {
                read->record = std::unexpected(database.error());
                return;
            }
            const auto snapshot = (*database)->document("chats/" + chatId).get();
            if (!snapshot) read->record = std::unexpected(snapshot.error());
            else read->record = snapshot->fields.value_or(AnyValue::Map{});
        },
        [this, alive, chatId, read, done = std::move(done)]() mutable {
            if (alive.expired() || !workspace_) return;
            if (!read->record) {
                preparing_ = false;
                notice_ = errorText(read->record.error());
                Q_EMIT changed();
                if (done) done();
                return;
            }
            auto record = *read->record;
            // The catalog voice is the base and the chat's own values go on top, empty texts
            // excepted. With catalog voice "A", a chat holding "" keeps "A", while a chat holding
            // "B" gets "B".
            if (auto merged = catalogVoiceChatbot(record)) {
                for (auto& [key, value] : droppingEmptyTexts(record)) (*merged)[key] = value;
                record = std::move(*merged);
            }
            if (const auto* titel = textAt(record, "titel"); titel && !titel->empty()) title_ = *titel;
            const auto* ownVoice = textAt(record, "spraakId");
            const auto* inputMode = textAt(record, "inputMode");
            // Remembers whether stop() must return the chat to typing. No "spraakId" and an
            // inputMode of "tekst" gives true; a chat with a voice of its own, or already in
            // "spraakchat", gives false. It has to be worked out before the update below changes
            // the stored mode.
            restoreTextMode_ = !(ownVoice && !ownVoice->empty()) && !(inputMode && *inputMode == "spraakchat");
            configuration_ = makeConfiguration(record);
            Q_EMIT changed();
            const auto& context = workspace_->context();
            // A partial update: just the fields that mark and describe the voice conversation are
            // sent. The prompt and files used for the session are not written back.
            const AnyValue::Map fields{{"inputMode", AnyValue("spraakchat")},
                                       {"isRealtimeChat", AnyValue(true)},
                                       {"voiceModel", AnyValue(configuration_->model)},
                                       {"voice", AnyValue(configuration_->voice)},
                                       {"spraakLanguage", AnyValue(configuration_->language)}};
            environment_.runWork(
                [store = std::make_shared<FlamelinkStore>(context.uid, context.tenant.tenant, environment_.databases), chatId, fields, read] {
                    const auto database = store->database("chats");
                    if (!database) {
                        read->updated = std::unexpected(database.error());
                        return;
                    }
                    read->updated = (*database)->document("chats/" + chatId).update(fields);
                },
                [this, alive, chatId, read, done = std::move(done)]() mutable {
                    if (alive.expired() || !workspace_) return;
                    if (!read->updated) {
                        preparing_ = false;
                        notice_ = errorText(read->updated.error());
                        Q_EMIT changed();
                        if (done) done();
                        return;
                    }
                    // The history is loaded after the write has succeeded, so a failed update
                    // costs no further reads.
                    loadHistory(chatId, [this, alive, done = std::move(done)]() mutable {
                        // stop() clears configuration_, so this test is what ends the chain when
                        // the user stops while the history is loading.
                        if (alive.expired() || !configuration_) {
                            if (done) done();
                            return;
                        }
                        launch(*configuration_, false, std::move(done));
                    });
                });
        });
}

// Collects the latest turns as context for the session. A failed read is not reported: history_
// then stays empty and the conversation starts without earlier turns.
void LiveVoiceController::loadHistory(const std::string& chatID, std::function<void()> then)
{
    history_.clear();
    if (!workspace_) return then();
    const auto& context = workspace_->context();
    auto found = std::make_shared<std::vector<AnyValue::Map>>();
    std::weak_ptr<bool> alive = alive_;
    environment_.runWork(
        [store = std::make_shared<FlamelinkStore>(context.uid, context.tenant.tenant, environment_.databases), uid = context.uid, chatID, found] {
            const auto chats = store->database("chats");
            auto query = store->query("chatberichten");
            if (!chats || !query) return;
            // Only the last five messages are read, not the whole chat.
            const auto snapshot = query
                                      ->where("chat", CloudBackend::FilterOperator::equal,
                                              AnyValue(DesktopCore::DocumentReference{(*chats)->databaseName(), "chats/" + chatID}))
                                      .where("_fl_meta_.createdBy", CloudBackend::FilterOperator::equal, uid)
                                      .orderBy("_fl_meta_.createdDate")
                                      .limitToLast(5)
                                      .get();
            if (!snapshot) return;
            // Decoded as the chat reads them, so an answer stored as a list of parts counts too.
            for (const auto& document : snapshot->documents)
                if (document.fields)
                    for (auto& item : historyItems(ChatMessage::fromDocument(std::string(document.id()), document.data())))
                        found->push_back(std::move(item));
        },
        [this, alive, found, then = std::move(then)] {
            if (alive.expired()) return;
            history_ = std::move(*found);
            then();
        });
}

// Finds the retention rule for chat messages. It is read once and then kept; while no rule was
// found, each launch tries again. A failed read leaves it none and does not hold up the
// conversation.
void LiveVoiceController::loadRetention(std::function<void()> then)
{
    if (retention_ || !workspace_) return then();
    const auto& context = workspace_->context();
    auto rule = std::make_shared<std::optional<std::string>>();
    std::weak_ptr<bool> alive = alive_;
    environment_.runWork(
        [store = std::make_shared<FlamelinkStore>(context.uid, context.tenant.tenant, environment_.databases), rule] {
            auto query = store->query("dataRetentie");
            if (!query) return;
            const auto snapshot = query->get();
            if (!snapshot || snapshot->empty() || !snapshot->documents.front().fields) return;
            const auto& fields = *snapshot->documents.front().fields;
            const auto list = fields.find("bewaartermijn");
            if (list == fields.end() || !list->second.arrayValue()) return;
            // Checks the whole list before using any of it: one entry that is not a map means no
            // rule at all, even if the right entry comes earlier. It also makes the unchecked
            // mapValue() below valid.
            for (const auto& entry : *list->second.arrayValue()) {
                if (!entry.mapValue()) return;
            }
            for (const auto& entry : *list->second.arrayValue()) {
                const auto* collection = textAt(*entry.mapValue(), "collectie");
                // The first entry for "chatberichten" decides. If it has no "retentie", or one of
                // an unsupported kind, the search still ends there and the rule stays none.
                if (!collection || *collection != "chatberichten") continue;
                const auto found = entry.mapValue()->find("retentie");
                if (found == entry.mapValue()->end()) return;
                // The rule is passed on as text, whatever its stored type: the integer 30 becomes
                // "30", and a text is taken unchanged.
                if (const auto* text = found->second.stringValue()) *rule = *text;
                else if (found->second.kind() == AnyValue::Kind::Integer) *rule = std::to_string(*found->second.intValue());
                else if (const auto number = found->second.doubleValue()) *rule = DesktopCore::JSONValue(*number).jsonString();
                return;
            }
        },
        [this, alive, rule, then = std::move(then)] {
            if (alive.expired()) return;
            retention_ = *rule;
            then();
        });
}

// The last stretch shared by new, existing and resumed conversations: access, microphone,
// retention rule, then the session. It relies on chatId_ and history_ being set by the caller, and
// does nothing but call back when chatId_ is gone.
void LiveVoiceController::launch(const NativeVoiceConfiguration& configuration, bool isNew, std::function<void()> done)
{
    const auto finish = [&done] {
        if (done) done();
    };
    if (!workspace_ || !chatId_) return finish();
    configuration_ = configuration;
    std::weak_ptr<bool> alive = alive_;
    auto afterAccess = [this, alive, done = std::move(done)]() mutable {
        if (alive.expired() || !workspace_) return;
        if (accessAllowed_ != true) {
            preparing_ = false;
            notice_ = environment_.translate("CHAT.VOICE_CHAT_POLICY_UNAVAILABLE");
            Q_EMIT changed();
            if (done) done();
            return;
        }
        readMicrophone();
        // Only an explicit denial stops here; any other state goes on to the session. No notice is
        // set, as microphone_ itself tells the window the reason.
        if (microphone_ == Microphone::denied) {
            preparing_ = false;
            Q_EMIT changed();
            if (done) done();
            return;
        }
        loadRetention([this, alive, done = std::move(done)]() mutable {
            // Loading the rule can take a while, so everything is tested again. A stop() in the
            // meantime has cleared chatId_ and configuration_, which cancels the launch here.
            if (alive.expired() || !workspace_ || !chatId_ || !configuration_ || !environment_.makeSession) {
                if (!alive.expired() && preparing_) {
                    preparing_ = false;
                    Q_EMIT changed();
                }
                if (done) done();
                return;
            }
            // Each launch gets a fresh session. Its signal is connected before start() is called,
            // so state changes made during the start already reach the window through this
            // object's own signal.
            session_ = environment_.makeSession();
            connect(session_.get(), &NativeVoiceModel::changed, this, &LiveVoiceController::changed);
            preparing_ = false;
            Q_EMIT changed();
            session_->start(*configuration_, *chatId_, history_, retention_, environment_.interfaceLanguage(),
                            [this, alive, done = std::move(done)] {
                                if (alive.expired()) return;
                                // The permission may have changed while the session was starting,
                                // so it is read once more.
                                readMicrophone();
                                if (preparing_) {
                                    preparing_ = false;
                                    Q_EMIT changed();
                                }
                                if (done) done();
                            });
        });
    };
    // A new chat was checked for access in start() just before; an existing or resumed one is
    // checked here, with force, so an old answer is not reused.
    if (isNew) afterAccess();
    else
        refreshAccess(true, std::move(afterAccess));
}

// The store and the id are copied into the work, so it can finish after stop() has cleared
// chatId_.
void LiveVoiceController::restoreTextInput(const std::string& chatID)
{
    if (!workspace_) return;
    const auto& context = workspace_->context();
    // Written back on its own; a failure leaves the chat a voice chat.
    environment_.runWork(
        [store = std::make_shared<FlamelinkStore>(context.uid, context.tenant.tenant, environment_.databases), chatID] {
            if (const auto database = store->database("chats"))
                (void)(*database)->document("chats/" + chatID).update(
                    AnyValue::Map{{"inputMode", AnyValue("tekst")}, {"isRealtimeChat", AnyValue(false)}});
        },
        [] {});
}

// Ends the conversation and forgets which chat it belonged to. Clearing chatId_ and configuration_
// also cancels a launch still under way, since its later steps test them. The access answer and
// the retention rule are kept for the next start.
void LiveVoiceController::stop()
{
    if (session_) session_->stop();
    // Must come before chatId_ is reset below. The flag is cleared right after, so a second stop()
    // does not write again.
    if (restoreTextMode_ && chatId_) restoreTextInput(*chatId_);
    restoreTextMode_ = false;
    preparing_ = false;
    chatId_.reset();
    configuration_.reset();
    notice_.reset();
    Q_EMIT changed();
    if (panel_) panel_->close();
}

// Starts again in the same chat with the configuration still held, for example after the
// microphone was denied. After stop() both are gone and this does nothing. history_ is reused as
// it was loaded earlier, without reading the chat again.
void LiveVoiceController::resume()
{
    if (!configuration_ || !chatId_ || isActive()) return;
    notice_.reset();
    preparing_ = true;
    Q_EMIT changed();
    launch(*configuration_, false, {});
}

void LiveVoiceController::stopAndShowChat()
{
    // Copied first, because stop() clears chatId_ and the chat still has to be opened afterwards.
    const auto chat = chatId_;
    stop();
    if (!chat || !workspace_) return;
    workspace_->setDestination(Destination::chat(*chat));
    workspace_->tracker().dismiss(*chat);
    workspace_->setPendingCommand(WorkspaceCommand::focusComposer());
    if (environment_.activate) environment_.activate();
}

void LiveVoiceController::openMicrophoneSettings()
{
    if (environment_.showMicrophoneSettings) environment_.showMicrophoneSettings();
}

// Brings the chat into view while the conversation goes on; unlike stopAndShowChat() it neither
// ends the session nor moves the focus to the composer.
void LiveVoiceController::showChat()
{
    if (!chatId_ || !workspace_) return;
    workspace_->setDestination(Destination::chat(*chatId_));
    workspace_->tracker().dismiss(*chatId_);
    if (environment_.activate) environment_.activate();
}

} // namespace Korvane
