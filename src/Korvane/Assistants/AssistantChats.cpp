// Starting a chat from a library item: its chat document written once, then the chat shown.

#include "Korvane/Assistants/AssistantChats.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Assistants/AssistantChatContext.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "DesktopCore/NameBasedUUID.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Null means the key is absent. The pointer refers into the map and must not be used after the map
// is gone or the entry removed.
const AnyValue* member(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// Keeps a missing value apart from an empty one: an empty string is returned as such, while a
// missing key or another type gives none. A null map is allowed and gives none.
std::optional<std::string> text(const AnyValue::Map* map, std::string_view key)
{
    const auto* value = map ? member(*map, key) : nullptr;
    const auto* string = value ? value->stringValue() : nullptr;
    return string ? std::optional(*string) : std::nullopt;
}

bool hasRole(const std::vector<std::string>& roles, std::string_view role) { return std::ranges::find(roles, role) != roles.end(); }

// The chat record as FlamelinkStore::createDocument writes it, created only where none exists:
// checked and written in one transaction. True when it wrote; a failed read fails, since creating
// as if none existed would overwrite a pupil's earlier lesson chat.
std::expected<bool, CloudBackend::BackendError> createChatIfAbsent(FlamelinkStore& store, const std::string& chatId,
                                                                   const AnyValue::Map& fields)
{
    // The identifier becomes part of a document path, so one that cannot be a single path segment
    // is turned down before any database is opened.
    if (!CloudBackend::isValidPathSegmentID(chatId))
        return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::invalidArgument,
                                                          "the chat identifier is no document identifier"));
    auto database = store.database("chats");
    if (!database) return std::unexpected(database.error());
    const auto reference = (*database)->collection("chats").document(chatId);
    // The fields set after this replace those of the same name, so the stored "id" is the
    // document's own identifier whatever the caller passed.
    auto payload = FlamelinkStore::compactFields(fields);
    payload.insert_or_assign("id", chatId);
    payload.insert_or_assign("chatberichtAttachmentMigrationVersion", 1);
    payload.insert_or_assign("_fl_meta_", store.makeMeta("chats", chatId, "publish"));
    const auto expiry = store.retentionDays("chats");
    // Without a retention period the expiry is written as an explicit null, so the field is
    // present in both cases.
    payload.insert_or_assign("vervaltOp", expiry ? AnyValue(DesktopCore::Timestamp::fromTimePoint(*expiry)) : AnyValue(nullptr));
    bool wrote = false;
    auto committed = (*database)->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, CloudBackend::BackendError> {
        // The transaction body can run again after a conflict. Without this reset, a first attempt
        // that wrote and was then thrown away would leave true behind when the second attempt
        // finds the document there.
        wrote = false;
        auto existing = transaction.get(reference);
        if (!existing) return std::unexpected(existing.error());
        // An existing chat is a success without a write: the transaction ends with nothing set and
        // wrote stays false.
        if (existing->exists()) return {};
        transaction.set(reference, payload);
        wrote = true;
        return {};
    });
    if (!committed) return std::unexpected(committed.error());
    return wrote;
}

// None both when the session has no profile and when the profile holds no textual "id".
std::optional<std::string> profileID(const SignedInContext& context)
{
    return text(context.session.profile ? &*context.session.profile : nullptr, "id");
}

} // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a reason is added; until then such a reason gets the general message.
std::string_view AssistantChats::failureKey(StartFailure failure)
{
    switch (failure) {
    case StartFailure::offline: return "OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE";
    case StartFailure::worksheetOnly: return "LESSONS.WORKSHEET.CHIP_ONLY";
    case StartFailure::notPublished: return "SHARED.WORKFLOW.VERSION_NOT_FOUND";
    case StartFailure::voiceUnavailable: return "CHAT.VOICE_CHAT_CONNECTION_ERROR";
    }
    return "ERRORS.GENERIC";
}

std::string AssistantChats::errorDescription(StartFailure failure, const L10n& l10n)
{
    return l10n.text(failureKey(failure));
}

// The order decides which reason is shown: offline comes before all others. Only a workflow that
// is not an n8n one needs an active version; assistants, roles and digital lessons pass without
// one.
std::optional<AssistantChats::StartFailure> AssistantChats::startFailure(const AssistantItem& item, bool offline)
{
    if (offline) return StartFailure::offline;
    if (item.kind == AssistantItem::Kind::lesson && !item.lessonForm().digital) return StartFailure::worksheetOnly;
    if (item.kind != AssistantItem::Kind::workflow || item.isN8nWorkflow()) return std::nullopt;
    return item.activeVersion() ? std::nullopt : std::optional(StartFailure::notPublished);
}

// Someone with both roles counts as staff, so this is false for them. The chat identifier, the
// school and the group all depend on this answer.
bool AssistantChats::isPupil(const SignedInContext& context)
{
    const auto roles = context.roles();
    return hasRole(roles, "leerling") && !hasRole(roles, "medewerker");
}

// For a pupil's lesson the identifier is derived from lesson and profile, so starting the same
// lesson twice gives the same chat. In all other cases, and when no profile identifier or derived
// name is to be had, it is random and each start makes a new chat.
std::string AssistantChats::chatIdentifier(const AssistantItem& item, const SignedInContext& context)
{
    if (item.kind == AssistantItem::Kind::lesson && isPupil(context))
        if (const auto profile = profileID(context))
            if (auto named = DesktopCore::nameBasedUUID(DesktopCore::lessonNamespace, item.recordID + *profile)) return *named;
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
}

// For a workflow this is the content of the version that runs; without such a version, and for
// other kinds, it is the item's own data.
AnyValue::Map AssistantChats::effectiveRecord(const AssistantItem& item)
{
    if (item.kind == AssistantItem::Kind::workflow)
        if (auto version = item.activeWorkflowVersion()) return *version;
    return item.data;
}

// Only puts the fields together and writes nothing. Content comes from the effective record, while
// identifiers, sharing and ownership come from the item itself.
AnyValue::Map AssistantChats::chatDocument(const AssistantItem& item, const SignedInContext& context, const std::string& chatId,
                                           const std::string& model, const std::optional<std::string>& projectId,
                                           const std::optional<std::string>& workingDirectory)
{
    using Kind = AssistantItem::Kind;
    const auto effective = effectiveRecord(item);
    // Wrapping the effective record as an item lets name() and toolSettings() read the running
    // version instead of the record around it.
    const AssistantItem shown{item.kind, item.recordID, effective};
    // Gives the record's identifier for the item's own kind and an empty string for the others. A
    // lesson fills "lesId" and leaves "assistentId" and "rolId" empty; a workflow leaves all three
    // empty and gets "workflowId" below.
    const auto idFor = [&](Kind kind) { return AnyValue(item.kind == kind ? item.recordID : std::string()); };
    AnyValue::Map fields{
        {"id", AnyValue(chatId)},
        {"titel", AnyValue(shown.name())},
        {"modelIdentifier", AnyValue(model)},
        {"assistentId", idFor(Kind::assistant)},
        {"lesId", idFor(Kind::lesson)},
        {"rolId", idFor(Kind::role)},
        {"spraakId", AnyValue("")},
        {"systeemPrompt", AnyValue(text(&effective, "systeemPrompt").value_or(""))},
        {"heeftTitel", AnyValue(false)},
        {"inputMode", AnyValue("tekst")},
    };
    // Left out when empty, because a map that is present, even an empty one, would win over the
    // record's settings when the context is rebuilt.
    if (auto tools = shown.toolSettings(); !tools.empty()) fields.emplace("toolSettings", AnyValue(std::move(tools)));
    const auto roles = context.roles();
    if (item.kind == Kind::workflow) {
        fields.emplace("workflowId", AnyValue(item.recordID));
        if (const auto version = item.activeVersion()) fields.emplace("workflowVersion", AnyValue(*version));
        if (const auto profile = profileID(context); profile && hasRole(roles, "medewerker")) fields.emplace("medewerkerId", AnyValue(*profile));
    }
    const bool pupil = isPupil(context);
    const auto& session = context.session;
    // A lesson started by someone who is not a pupil goes under the school that owns it. All other
    // chats, and lessons without an owner school, use the session's school; an empty identifier is
    // not written.
    auto school = item.kind == Kind::lesson && !pupil ? item.ownerSchoolID() : std::nullopt;
    if (!school) school = session.schoolID;
    if (school && !school->empty()) fields.emplace("schoolId", AnyValue(*school));
    // A project goes before groups: with one given, neither "groepId" nor "assistantUsageScope" is
    // written.
    if (projectId) {
        fields.emplace("projectId", AnyValue(*projectId));
    } else if (item.kind == Kind::assistant) {
        // The session holds bare identifiers while the item's sharing holds paths, so the
        // collection is put in front before the two are compared.
        std::vector<std::string> groupPaths;
        for (const auto& id : session.lessonGroupIDs) groupPaths.push_back("lesgroepen/" + id);
        for (const auto& id : session.memberGroupIDs) groupPaths.push_back("groepen/" + id);
        std::optional<std::string> group;
        // The item's sharing order decides, not the session's: shared with B and then A, a member
        // of both gets B.
        for (const auto& reference : item.sharedGroups())
            if (std::ranges::find(groupPaths, reference.path) != groupPaths.end()) {
                // The prefix is eight characters long, so "groepen/g1" becomes "g1". A path such
                // as "lesgroepen/l1" does not start with it and is kept whole.
                group = reference.path.starts_with("groepen/") ? reference.path.substr(8) : reference.path;
                break;
            }
        if (group) {
            fields.emplace("groepId", AnyValue(*group));
            fields.emplace("assistantUsageScope", AnyValue("group"));
        } else {
            // Reached only when no shared group matches. Pupils and others have separate flags,
            // read from the item's own data; a missing flag or one that is not true gives
            // "person".
            const auto* boardWide = member(item.data, pupil ? "isBestuurBreedGedeeldMetLeerlingen" : "isBestuurBreedGedeeldMetMedewerkers");
            fields.emplace("assistantUsageScope", AnyValue(boardWide && boardWide->boolValue() == true ? "organization" : "person"));
        }
    } else if (item.kind == Kind::lesson && pupil) {
        std::optional<std::string> group;
        // Only the session's lesson groups are compared here, and a match is stored as its full
        // path.
        for (const auto& reference : item.sharedGroups())
            if (std::ranges::any_of(session.lessonGroupIDs, [&](const std::string& id) { return reference.path == "lesgroepen/" + id; })) {
                group = reference.path;
                break;
            }
        // Without a shared lesson group the first member group stands in; with none of those
        // either, the field is left out.
        if (!group && !session.memberGroupIDs.empty()) group = session.memberGroupIDs.front();
        if (group) fields.emplace("groepId", AnyValue(*group));
    }
    if (workingDirectory) fields.emplace("workingDirectory", AnyValue(*workingDirectory));
    return fields;
}

// The code depends on the record and on the local hour, so it stays the same within one hour and
// changes with the next. Month, day and hour are not padded: record "abc" on 5 March 2030 at 9:40
// is named from "2030-3-5 9abc". The zone matters, since it decides which hour that is.
std::string AssistantChats::itemCode(std::string_view recordID, const QDateTime& moment, const QTimeZone& zone)
{
    const auto local = moment.toTimeZone(zone);
    const auto date = local.date();
    const auto name = QStringLiteral("%1-%2-%3 %4").arg(date.year()).arg(date.month()).arg(date.day()).arg(local.time().hour()).toStdString() +
                      std::string(recordID);
    // The first six characters of the derived UUID, or six zeros when none could be made.
    return DesktopCore::nameBasedUUID(DesktopCore::lessonNamespace, name).value_or("000000").substr(0, 6);
}

// Refusals and the intake route call done before this returns; a chat that has to be written
// reports later, on the main thread. The checks run from cheap to costly, so nothing is written
// for an item that is refused.
void AssistantChats::startChat(const AssistantItem& item, WorkspaceModel& workspace, FlamelinkStore::DatabaseProvider databases, Done done,
                               std::optional<std::string> cloudProject)
{
    if (auto failure = startFailure(item, workspace.offlineMode())) return done(std::unexpected(*failure));
    // An automation-service workflow starts from its intake sheet, which opens its chat.
    if (item.kind == AssistantItem::Kind::workflow && item.isN8nWorkflow()) {
        // No chat exists at this point, so done gets an empty result instead of an identifier.
        workspace.setN8nIntake(item);
        return done({});
    }
    // A voice chatbot talks in the live voice panel, in the voice chat its controller writes.
    if (item.kind == AssistantItem::Kind::assistant && item.isVoiceChatbot()) {
        auto* voice = workspace.voice();
        if (!voice) return done(std::unexpected(StartFailure::voiceUnavailable));
        // The voice controller may answer after the workspace is gone. The guard notices that, and
        // done is then not called at all.
        const QPointer<WorkspaceModel> guard(&workspace);
        voice->startLibraryChatbot(item.data, item.recordID, [guard, done = std::move(done)](std::optional<std::string> chat, bool explained) {
            if (!guard) return;
            if (chat) return done(*chat);
            // The controller's notice says why; nothing else is shown.
            if (explained) return done(std::string());
            done(std::unexpected(StartFailure::voiceUnavailable));
        });
        return;
    }
    if (!databases)
        return done(std::unexpected(CloudBackend::BackendError::connectionFailed(CloudBackend::Service::firestore,
                                                                                 CloudBackend::ConnectionFailure::other,
                                                                                 "no database to write the chat to")));
    const auto& context = workspace.context();
    const auto chatId = chatIdentifier(item, context);
    const auto effective = effectiveRecord(item);
    std::string model;
    // The item's own model goes first, then the workspace's. When neither gives one the name stays
    // empty, and no model is set for the chat after the write.
    if (const auto chosen = text(&effective, "model"); chosen && !chosen->empty()) model = *chosen;
    else if (const auto fallback = workspace.model(std::nullopt)) model = fallback->identifier;
    const auto place = workspace.place();
    // This is the project the user is looking at, used to move the chat after the write. It is
    // separate from cloudProject, which goes into the document as "projectId".
    const auto project = place.kind == ChatPlace::Kind::project ? std::optional(place.value) : std::nullopt;
    auto fields = chatDocument(item, context, chatId, model, cloudProject, workspace.folder(place));
    // Built from the very fields that are written, so the first turn uses the same prompt and
    // tools as a context rebuilt later from the document.
    auto carried = AssistantChatContext::build(item.kind, item.recordID, effective, fields);
    // build does not set the version, so it is added here.
    carried.workflowVersion = item.activeVersion();
    const QPointer<WorkspaceModel> guard(&workspace);
    // All the task needs is captured by value; the workspace itself is touched only in the step
    // back on the main thread.
    inBackground([guard, uid = context.uid, tenant = context.tenant.tenant, databases = std::move(databases), chatId,
                  fields = std::move(fields), model, project, carried = std::move(carried), done = std::move(done)] {
        FlamelinkStore store(uid, tenant, databases);
        // Read and write in one transaction: a chat that exists (a pupil's earlier lesson chat) is
        // never overwritten, so a read that fails fails the start rather than creating blindly.
        auto written = createChatIfAbsent(store, chatId, fields);
        onMainThread(guard, [written, chatId, model, project, carried, done](WorkspaceModel& workspace) {
            // Only an error stops the start. A result of false means the chat was already there,
            // and it is opened just like a new one.
            if (!written) return done(std::unexpected(written.error()));
            // Every turn of the chat carries the item from here on.
            AssistantChatContext::registerContext(chatId, carried);
            if (!model.empty()) workspace.setChatModelIdentifier(chatId, model);
            // A failed link is not the start's failure; the projects are reloaded either way.
            if (project) (void)workspace.moveChat(chatId, project);
            // Comes after the registration above, so the context can already be looked up when the
            // chat is shown.
            workspace.setDestination(Destination::chat(chatId));
            workspace.tracker().dismiss(chatId);
            done(chatId);
        });
    });
}

// A failure is either a refusal known beforehand, with its own text, or a backend error. The last
// call goes to the overload for backend errors, not back into this function; a further alternative
// in the variant would need a branch here, since std::get throws on a mismatch.
std::string friendlyErrorMessage(const AssistantChats::Failure& failure, const L10n& l10n)
{
    if (const auto* refused = std::get_if<AssistantChats::StartFailure>(&failure))
        return AssistantChats::errorDescription(*refused, l10n);
    return friendlyErrorMessage(std::get<CloudBackend::BackendError>(failure), l10n);
}

} // namespace Korvane
