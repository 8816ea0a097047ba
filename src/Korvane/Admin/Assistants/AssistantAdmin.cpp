// How the console pages through assistants, and the editor's ownership rules, checks, loads and saves of one.

#include "Korvane/Admin/Assistants/AssistantAdmin.h"

#include "Korvane/Admin/AiSettings/ModelSettings.h"
#include "Korvane/Admin/People/GroupStore.h"
#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/ChatData/ProviderPolicy.h"
#include "Korvane/Errors/ErrorMessages.h"

#include "DesktopCore/JSONValue.h"
#include "DesktopCore/ResourceFolder.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <set>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

// Pages, opens, saves, deletes and copies assistants for the console through backend calls, with
// pure helpers that turn replies into records and editor state. The load functions check access,
// copy what they need from the model, work in the background and hand the result to their callback
// through the main thread. Saves and copies go through the model's performWithScope instead, which
// refuses to overlap other guarded work. Most requests pass through manageAssistant, which adds
// the tenant and school keys. The editor state built from a reply carries a set of dirty keys, and
// that set later decides which fields a save of an existing assistant sends.
bool isAssistantRecordID(std::string_view id)
{
    // The ranges are spelled out in ASCII, so the C locale has no influence and a letter such as
    // "é" fails. An id of 128 characters passes, one of 129 does not.
    return !id.empty() && id.size() <= 128 && std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// Works in two strictnesses: the list must consist of dictionaries throughout, while a dictionary
// with a missing or unfit id is merely skipped. With ids "a1" and "a b" only "a1" is kept.
AssistantPage decodeAssistantPage(const AnyValue& reply)
{
    AssistantPage page;
    const auto* map = reply.mapValue();
    if (!map) return page;
    const auto records = map->find("records");
    const auto* items = records != map->end() ? records->second.arrayValue() : nullptr;
    // One element that is not a dictionary makes the whole list unreadable, so the page is empty.
    if (items && std::ranges::all_of(*items, [](const AnyValue& item) { return item.mapValue() != nullptr; }))
        for (const auto& item : *items) {
            const auto& data = *item.mapValue();
            if (const auto* id = recordTextAt(data, "id"); id && isAssistantRecordID(*id))
                page.records.push_back({*id, data});
        }
    // The cursor is read whatever became of the records, so a page that ends up empty can still
    // lead to a next one.
    if (const auto* cursor = recordTextAt(*map, "cursor")) page.cursor = *cursor;
    return page;
}

std::vector<AdminManagedRecord> mergeAssistantPage(std::vector<AdminManagedRecord> current, std::vector<AdminManagedRecord> page, bool reset)
{
    if (reset) return page;
    std::set<std::string, std::less<>> shown;
    for (const auto& record : current) shown.insert(record.id);
    // The set also grows while the page is appended, so an id repeated within the page is added
    // once: a, b followed by b, c, c gives a, b, c. The insert copies the id before the record is
    // moved away.
    for (auto& record : page)
        if (shown.insert(record.id).second) current.push_back(std::move(record));
    return current;
}

std::string assistantName(const AdminManagedRecord& record)
{
    const auto* name = recordTextAt(record.data, "naam");
    return name ? *name : record.id;
}

// Returns positions in `records`, not copies, so the result holds only as long as that list is
// neither reordered nor replaced. The order of the list is kept.
std::vector<std::size_t> visibleAssistants(const std::vector<AdminManagedRecord>& records, const QString& search,
                                           const QLocale& locale)
{
    // Search and name must be lowered by the same locale or they would not meet. " Wis " becomes
    // "wis" and finds "Wiskunde", and also any name with "wis" in the middle.
    const auto needle = locale.toLower(search.trimmed());
    std::vector<std::size_t> shown;
    for (std::size_t index = 0; index < records.size(); ++index)
        if (needle.isEmpty() || locale.toLower(QString::fromStdString(assistantName(records[index]))).contains(needle))
            shown.push_back(index);
    return shown;
}

// Blocks the calling thread until the reply or the timeout, which is why the callers here run it
// from background work. A reply that is not a dictionary counts as a failure, so callers may rely
// on a dictionary on success.
AdminResult<AnyValue> manageAssistant(const AdminScope& scope, const std::string& schoolID, std::string_view action, AnyValue::Map payload)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    // These four keys are assigned after the caller's payload and replace entries of the same
    // name, so no caller can send another tenant or school by way of the payload.
    payload.insert_or_assign("action", AnyValue(std::string(action)));
    payload.insert_or_assign("tenant", AnyValue(scope.context.tenant.tenant));
    payload.insert_or_assign("env", AnyValue("production"));
    payload.insert_or_assign("schoolId", AnyValue(schoolID));
    auto reply = BackendCallable(scope.services.functions, "manageAssistant", manageAssistantTimeoutSeconds).call(AnyValue(std::move(payload)));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    // The call can take minutes, and access may have ended meanwhile. The second check then drops
    // the reply instead of passing it on.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!reply->mapValue()) return std::unexpected(unavailableFailure());
    return std::move(*reply);
}

// `done` runs before this function returns when access is refused, and otherwise later through the
// main thread. Callers must cope with both.
void loadAssistantPage(NativeAdminModel& model, std::optional<std::string> cursor, std::function<void(AdminResult<AssistantPage>)> done)
{
    if (auto access = model.requireAccess(); !access) return done(std::unexpected(access.error()));
    // Scope and school are taken from the model here, before the background work starts, so a
    // later change of school does not alter a running request. The worker never touches the model,
    // only the QPointer, which turns null when the model is destroyed.
    inBackground([scope = model.scope(), school = model.schoolID(), cursor = std::move(cursor), guard = QPointer<NativeAdminModel>(&model),
                  done = std::move(done)] {
        AnyValue::Map payload;
        // Without a cursor the key is left out altogether, which asks for the first page.
        if (cursor) payload.insert_or_assign("cursor", AnyValue(*cursor));
        auto reply = manageAssistant(*scope, school, "management-list", std::move(payload));
        AdminResult<AssistantPage> page = reply ? AdminResult<AssistantPage>(decodeAssistantPage(*reply))
                                                : AdminResult<AssistantPage>(std::unexpected(reply.error()));
        onMainThread(guard, [page = std::move(page), done](NativeAdminModel&) mutable { done(std::move(page)); });
    });
}

std::string assistantOwnership(const AssistantRecord& values)
{
    const auto* ownership = recordTextAt(values, "ownership");
    return ownership ? *ownership : std::string("personal");
}

std::string assistantVisibility(const AssistantRecord& values, bool isNew)
{
    if (const auto* visibility = recordTextAt(values, "zichtbaarheid")) return *visibility;
    return isNew ? "openbaar" : "persoonlijk";
}

// Never returns an empty list: when no option names an ownership, the current one is the single
// choice.
std::vector<std::string> ownershipChoices(const AssistantEditorState& state)
{
    std::vector<std::string> choices;
    for (const auto& option : state.ownerships)
        if (const auto* ownership = recordTextAt(option, "ownership")) choices.push_back(*ownership);
    if (choices.empty()) choices.push_back(assistantOwnership(state.values));
    return choices;
}

const std::map<std::string, std::string, std::less<>>& assistantOwnershipLabels()
{
    static const std::map<std::string, std::string, std::less<>> labels{{"personal", "ASSISTANTS.OWNERSHIP.PERSONAL"},
                                                                        {"school", "ASSISTANTS.OWNERSHIP.SCHOOL"},
                                                                        {"board", "ASSISTANTS.OWNERSHIP.BOARD"}};
    return labels;
}

std::optional<std::string> ownershipLabelKey(std::string_view ownership)
{
    // The map's transparent comparison lets a string_view be looked up without building a string
    // first.
    const auto found = assistantOwnershipLabels().find(ownership);
    if (found == assistantOwnershipLabels().end()) return std::nullopt;
    return found->second;
}

bool applyOwnership(AssistantEditorState& state, const std::string& ownership)
{
    const auto option = std::ranges::find_if(state.ownerships, [&](const AssistantRecord& record) {
        const auto* value = recordTextAt(record, "ownership");
        return value && *value == ownership;
    });
    if (option == state.ownerships.end()) return false;
    // Merges rather than replaces: keys the option does not carry keep their value, and keys it
    // does carry become dirty even when the value stays the same, so a save sends the ownership's
    // fields together.
    for (const auto& [key, value] : *option) {
        state.values.insert_or_assign(key, value);
        state.dirty.insert(key);
    }
    return true;
}

// Order matters here: the values are settled first, because the status, the type check and the
// dirty keys are all read from them. A reply that is not a dictionary leaves the default state,
// which permits nothing.
AssistantEditorState assistantEditorState(const AnyValue& reply, bool isNew)
{
    AssistantEditorState state;
    const auto* map = reply.mapValue();
    if (!map) return state;
    // A permission counts only when its key is present and holds true; a missing key or another
    // type reads as false.
    const auto flag = [&](std::string_view key) {
        const auto found = map->find(key);
        return found != map->end() && found->second.boolValue() == true;
    };
    const AnyValue::Array* ownerships = nullptr;
    if (const auto found = map->find("ownerships"); found != map->end()) ownerships = found->second.arrayValue();
    // A new assistant's reply may have no record, and the first ownership option then supplies the
    // starting values.
    if (const auto record = map->find("record"); record != map->end() && record->second.mapValue())
        state.values = *record->second.mapValue();
    else if (ownerships && !ownerships->empty() && ownerships->front().mapValue())
        state.values = *ownerships->front().mapValue();
    if (const auto* revision = recordTextAt(*map, "revision")) state.revision = *revision;
    // The status sits in a dictionary nested in the record, not at the top of the reply. If any
    // step is missing, the default "draft" stands.
    if (const auto meta = state.values.find("_fl_meta_"); meta != state.values.end() && meta->second.mapValue())
        if (const auto* status = recordTextAt(*meta->second.mapValue(), "status")) state.status = *status;
    const auto* type = recordTextAt(state.values, "type");
    // For a new assistant the update flag plays no part; having an ownership to choose from
    // decides. A stored one needs both the flag and the right type.
    state.writable = isNew ? ownerships && !ownerships->empty() : flag("update") && type && *type == "assistent";
    state.deletable = flag("delete");
    // The right to update implies the right to copy, and the record's type is not considered, so a
    // read-only record can still be copyable.
    state.copyable = !isNew && (flag("update") || flag("copy"));
    state.canShareBoard = flag("canShareBoard");
    if (ownerships)
        for (const auto& option : *ownerships)
            if (option.mapValue()) state.ownerships.push_back(*option.mapValue());
    // Nothing of a new assistant is stored yet, so each prefilled value counts as a change.
    if (isNew)
        for (const auto& [key, value] : state.values) state.dirty.insert(key);
    return state;
}

bool assistantRecordValid(const AssistantRecord& values)
{
    const auto voice = values.find("isSpraakChatBot");
    // Only a stored true makes it a voice assistant; without the key the description and model are
    // required as well.
    const bool isVoice = voice != values.end() && voice->second.boolValue() == true;
    std::vector<std::string> required{"naam", "systeemPrompt"};
    if (!isVoice) required.insert(required.end(), {"beschrijving", "model"});
    for (const auto& key : required) {
        const auto* text = recordTextAt(values, key);
        if (!text || QString::fromStdString(*text).trimmed().isEmpty()) return false;
    }
    // Covers every top-level text, not just the required ones, and counts bytes: 100,000 pass,
    // 100,001 fail, and a text of two-byte letters such as "é" reaches the limit at 50,000
    // letters. Texts nested in lists or dictionaries are not measured.
    return std::ranges::all_of(values, [](const auto& entry) {
        return !entry.second.stringValue() || entry.second.stringValue()->size() <= maximumAssistantFieldBytes;
    });
}

AssistantRecord assistantFieldsToSave(const AssistantRecord& values, const std::set<std::string, std::less<>>& dirty, bool isNew)
{
    if (isNew) {
        auto all = values;
        all.insert_or_assign("type", AnyValue("assistent"));
        return all;
    }
    AssistantRecord fields;
    // A dirty key without a value is skipped, so removing a key from the values does not tell the
    // backend to delete it.
    for (const auto& key : dirty)
        if (const auto found = values.find(key); found != values.end()) fields.insert_or_assign(key, found->second);
    return fields;
}

// A new assistant has no stored record to ask for, so `id` is ignored and only the type is sent.
// The raw reply goes to `done`; assistantEditorState turns it into the editor's state.
void loadAssistantEditor(NativeAdminModel& model, const std::string& id, bool isNew, std::function<void(AdminResult<AnyValue>)> done)
{
    if (auto access = model.requireAccess(); !access) return done(std::unexpected(access.error()));
    inBackground([scope = model.scope(), school = model.schoolID(), id, isNew, guard = QPointer<NativeAdminModel>(&model), done = std::move(done)] {
        AnyValue::Map payload;
        if (isNew) payload.insert_or_assign("type", AnyValue("assistent"));
        else payload.insert_or_assign("id", AnyValue(id));
        auto reply = manageAssistant(*scope, school, "editor", std::move(payload));
        onMainThread(guard, [reply = std::move(reply), done](NativeAdminModel&) mutable { done(std::move(reply)); });
    });
}

bool saveAssistant(NativeAdminModel& model, const std::string& id, const AssistantRecord& fields, const std::string& status,
                   const std::optional<std::string>& revision, bool remove, std::function<void(bool)> done)
{
    // The status and size checks hold for a delete too, although a delete sends an empty record.
    const bool knownStatus = status == "publish" || status == "review" || status == "draft";
    const auto json = DesktopCore::JSONValue::fromAny(AnyValue(fields)).write();
    // Fields that cannot be written as JSON count as not fitting. The limit is on the JSON text,
    // so quotes, keys and escapes count along.
    const bool fits = json && json->size() <= maximumAssistantRecordBytes;
    // Tested before the other checks, so a busy model answers false without starting any guarded
    // work, even for a record that would be refused anyway.
    if (model.busy()) {
        if (done) done(false);
        return false;
    }
    // A refused record still says so in the console's banner, as a failed request would.
    if (!isAssistantRecordID(id) || !knownStatus || !fits)
        return model.performWithScope([]() -> AdminResult<NativeAdminModel::Apply> { return std::unexpected(unavailableFailure()); },
                                      std::move(done));
    // The work uses only copied values. It reaches the model solely through the returned Apply,
    // which exists only after a successful reply, so the success notice cannot appear for a failed
    // request.
    return model.performWithScope(
        [scope = model.scope(), school = model.schoolID(), id, fields, status, revision, remove]() -> AdminResult<NativeAdminModel::Apply> {
            AnyValue::Map payload{{"id", AnyValue(id)}, {"record", AnyValue(remove ? AssistantRecord{} : fields)}, {"status", AnyValue(status)}};
            // The key is left out when no revision is known, rather than sent empty.
            if (revision) payload.insert_or_assign("expectedRevision", AnyValue(*revision));
            auto reply = manageAssistant(*scope, school, remove ? "delete" : "save", std::move(payload));
            if (!reply) return std::unexpected(reply.error());
            return [remove](NativeAdminModel& model) {
                model.setNotice(adminLocalized(remove ? "ADMIN.ASSISTENTEN.ASSISTANT_DELETED" : "ADMIN.CHANGES_SAVED"));
            };
        },
        std::move(done));
}

bool copyAssistant(NativeAdminModel& model, const std::string& id, const std::optional<std::string>& revision, const std::string& visibility,
                   std::function<void(bool)> done)
{
    // This check must come before the capture below, which dereferences the revision.
    if (!revision || !isAssistantRecordID(id) || model.busy()) {
        if (done) done(false);
        return false;
    }
    // Without braces the UUID is 36 hexadecimal digits and hyphens, so it fits the id pattern
    // above. It is made once per call, so calling again asks for a copy under a different id.
    const auto copyID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    return model.performWithScope(
        [scope = model.scope(), school = model.schoolID(), id, revision = *revision, visibility, copyID]() -> AdminResult<NativeAdminModel::Apply> {
            auto reply = manageAssistant(*scope, school, "management-copy",
                                         {{"id", AnyValue(id)}, {"expectedRevision", AnyValue(revision)}, {"copyId", AnyValue(copyID)},
                                          {"visibility", AnyValue(visibility)}});
            if (!reply) return std::unexpected(reply.error());
            return [](NativeAdminModel& model) { model.setNotice(adminLocalized("ASSISTANTS.MESSAGES.ASSISTANT_COPIED")); };
        },
        std::move(done));
}

void loadAssistantRecipients(NativeAdminModel& model, const std::string& collection,
                             std::function<void(AdminResult<std::vector<AdminManagedRecord>>)> done)
{
    if (auto access = model.requireAccess(); !access) return done(std::unexpected(access.error()));
    // The selected organisation is recorded as a value before the work starts, so the worker reads
    // the collection for the selection made at the time of the call.
    inBackground([scope = model.scope(), selection = OrganisationSelection::of(model), collection, guard = QPointer<NativeAdminModel>(&model),
                  done = std::move(done)] {
        auto records = loadCollection(*scope, collection, selection, recipientPageSize);
        onMainThread(guard, [records = std::move(records), done](NativeAdminModel&) mutable { done(std::move(records)); });
    });
}

void loadAssistantChatModels(NativeAdminModel& model, std::function<void(AdminResult<std::vector<ChatModelOption>>)> done)
{
    if (auto access = model.requireAccess(); !access) return done(std::unexpected(access.error()));
    inBackground([scope = model.scope(), roles = model.identity().roles, guard = QPointer<NativeAdminModel>(&model), done = std::move(done)] {
        // The lambda is called on the spot, so each early return becomes the one result that is
        // handed to `done` below.
        AdminResult<std::vector<ChatModelOption>> models = [&]() -> AdminResult<std::vector<ChatModelOption>> {
            const auto folder = DesktopCore::ResourceFolder::find();
            if (!folder) return std::unexpected(unavailableFailure());
            const auto catalog = ChatCatalog::load(*folder);
            // A missing catalogue is not available; one that does not decode shows its own error.
            if (!catalog && catalog.error().errorNumber == ENOENT) return std::unexpected(unavailableFailure());
            if (!catalog)
                return std::unexpected(AdminError{"Korvane.ChatCatalog", catalog.error().errorNumber, catalog.error().message()});
            // Fetched only after the local catalogue has loaded, so a catalogue failure costs no
            // request.
            auto tenant = fetchTenantRecord(*scope);
            if (!tenant) return std::unexpected(tenant.error());
            // Stays empty when the tenant has no configuration or it is not a dictionary; the
            // models are then chosen from an empty configuration instead of failing.
            AnyValue::Map config;
            if (const auto found = tenant->data.find("aiModelConfig"); found != tenant->data.end() && found->second.mapValue())
                config = *found->second.mapValue();
            return allowedChatModels(config, roles, catalog->models, catalog->pairs);
        }();
        onMainThread(guard, [models = std::move(models), done](NativeAdminModel&) mutable { done(std::move(models)); });
    });
}

// Uses its own backend function instead of manageAssistant, so it repeats that function's pattern
// itself: access before and after the call, and a dictionary as the only accepted reply. An id
// outside the pattern is refused before any background work starts.
void NativeAdminModel::getAssistantAttachmentDownloadUrl(const std::string& id, const std::string& fileName, bool image,
                                                         std::function<void(AdminResult<AnyValue::Map>)> done)
{
    if (auto access = requireAccess(); !access) return done(std::unexpected(access.error()));
    if (!isAssistantRecordID(id)) return done(std::unexpected(unavailableFailure()));
    inBackground([scope = scope(), id, fileName, image, guard = QPointer<NativeAdminModel>(this),
                  done = std::move(done)] {
        AdminResult<AnyValue::Map> reply = [&]() -> AdminResult<AnyValue::Map> {
            if (auto access = scope->requireAccess(); !access) return std::unexpected(access.error());
            auto answer = BackendCallable(scope->services.functions, "getAssistantAttachmentDownloadUrl")
                              .call(AnyValue(AnyValue::Map{{"assistantId", AnyValue(id)},
                                                           {"fileName", AnyValue(fileName)},
                                                           {"kind", AnyValue(image ? "image" : "file")},
                                                           {"locale", AnyValue(scope->context.tenant.tenant)},
                                                           {"env", AnyValue("production")}}));
            if (!answer) return std::unexpected(errorInfo(answer.error()));
            if (auto access = scope->requireAccess(); !access) return std::unexpected(access.error());
            const auto* map = answer->mapValue();
            if (!map) return std::unexpected(unavailableFailure());
            return *map;
        }();
        // The callback receives a result in every case the work can end in, success or failure, by
        // way of the main thread and the model's guard.
        onMainThread(guard, [reply = std::move(reply), done](NativeAdminModel&) mutable { done(std::move(reply)); });
    });
}

} // namespace Korvane::Admin
