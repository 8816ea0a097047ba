// How the document template lists are loaded, saved against changes made elsewhere, and their files stored.

#include "Korvane/Admin/DocumentTemplates/TemplateStore.h"

#include "Korvane/Admin/AiSettings/ModelSettings.h"
#include "Korvane/Admin/DocumentTemplates/TemplateFiles.h"
#include "Korvane/Admin/DocumentTemplates/TemplateSurvey.h"
#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Admin/Records/AdminRecords.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"

#include "Korvane/FileRules/FileFailure.h"
#include "Korvane/FileRules/FileNames.h"
#include "Korvane/Records/GroupRecords.h"

#include <QPointer>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <regex>

namespace Korvane::Admin {

using CloudBackend::FieldValue;
using CloudBackend::Source;
using DesktopCore::AnyValue;

namespace {

// Carried as the message of the error that aborts the transaction. writeDocumentTemplates compares
// the message with it to tell a conflict from a backend failure, so both sides must use this
// constant.
constexpr std::string_view refusedMarker = "document templates changed elsewhere";

// Returns a reference into `record`, or to a static empty list, so the record must outlive its use
// or the caller must copy. A missing list and an empty one read the same, and so count as equal in
// the conflict check of commitDocumentTemplates.
const AnyValue::Array& storedTemplates(const AnyValue::Map& record)
{
    static const AnyValue::Array none;
    const auto branding = record.find("branding");
    if (branding == record.end() || !branding->second.mapValue()) return none;
    const auto* list = branding->second["documentTemplates"];
    return list && list->arrayValue() ? *list->arrayValue() : none;
}
// A missing block, a missing key and a value that is not text all read as empty text, which then
// fails isPublishedSchool's comparisons with its fixed words.
std::string metaText(const AnyValue::Map& record, std::string_view key)
{
    const auto meta = record.find("_fl_meta_");
    const auto* value = meta != record.end() ? meta->second[key] : nullptr;
    return value && value->stringValue() ? *value->stringValue() : std::string();
}
bool isPublishedSchool(const AnyValue::Map& record, const AdminScope& scope)
{
    return metaText(record, "locale") == scope.context.tenant.tenant && metaText(record, "env") == "production"
           && metaText(record, "schema") == "scholen" && metaText(record, "status") == "publish";
}
bool holds(const std::vector<AdminSchool>& schools, std::string_view id)
{
    return !id.empty() && std::ranges::any_of(schools, [&](const AdminSchool& school) { return school.id == id; });
}
// The interface catalogue's words: the "Chat" table does not hold the console's keys.
AdminError adminFailure(std::string_view key, std::int64_t code) { return AdminFailure{adminLocalized(key)}.error(code); }

} // namespace

// Prefers an entry's "fileId" and falls back to its "id", as for the entries
// importDocumentTemplate makes, which carry no "fileId". An entry with neither adds nothing, so
// the result may be shorter than the list and its positions do not line up with it.
std::vector<std::string> templateFileIDs(const AnyValue::Array& templates)
{
    std::vector<std::string> ids;
    for (const auto& entry : templates) {
        const auto* fileId = entry["fileId"];
        if (fileId && fileId->stringValue() && !fileId->stringValue()->empty()) {
            ids.push_back(*fileId->stringValue());
            continue;
        }
        if (const auto* id = entry["id"]; id && id->stringValue()) ids.push_back(*id->stringValue());
    }
    return ids;
}

// The school key is left out, not sent as null, when no school is given; the payload then names
// the tenant alone.
AnyValue::Map templateFunctionPayload(std::string_view tenant, const std::optional<std::string>& school)
{
    AnyValue::Map payload{{"tenant", AnyValue(tenant)}, {"env", AnyValue("production")}};
    if (school) payload.insert_or_assign("schoolId", AnyValue(*school));
    return payload;
}

// An empty school id selects the organisation's own list in the global database; any other id
// selects a school in the tenant's database. The result keeps the list as read, and a later save
// uses that copy to detect changes made elsewhere. The calls block, so loadTemplateScope runs this
// in the background.
AdminResult<NativeTemplateScope> fetchTemplateScope(const AdminScope& scope, const std::string& schoolID, const std::vector<AdminSchool>& schools)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (schoolID.empty()) {
        if (!scope.hasRole("badmin") && !scope.hasRole("super")) return std::unexpected(unavailableFailure());
        auto organisation = fetchTenantRecord(scope);
        if (!organisation) return std::unexpected(organisation.error());
        // For the organisation the right to edit comes from this flag in its record, not from the
        // role, which only decides who may load. A missing flag or one that is not a boolean means
        // read-only.
        const auto flag = organisation->data.find("_nativeCanWriteModels");
        auto global = scope.global();
        if (!global || !isValidRecordID(organisation->sourceID)) return std::unexpected(unavailableFailure());
        return NativeTemplateScope{global->document("tenants/" + organisation->sourceID), std::nullopt, storedTemplates(organisation->data),
                                   {}, flag != organisation->data.end() && flag->second.boolValue().value_or(false)};
    }
    static const std::regex pattern("^[A-Za-z0-9_-]{1,128}$");
    // The id becomes a segment of the document path below. Excluding the slash keeps it from
    // addressing another document or a subcollection.
    if (!std::regex_match(schoolID, pattern)) return std::unexpected(unavailableFailure());
    auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    // Read from the server, not the local cache: a stale list would later differ from the stored
    // one and make the save fail as changed elsewhere.
    auto school = database->document("scholen/" + schoolID).get(Source::server);
    if (!school) return std::unexpected(errorInfo(school.error()));
    // Access is asked again after the blocking read, since the user may have signed out while it
    // ran. The same pattern follows the other long calls here.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!school->exists() || school->data().empty() || !isPublishedSchool(school->data(), scope)) return std::unexpected(unavailableFailure());
    const auto& data = school->data();
    // Starts as read-only; the right to edit is granted further down, once role and school list
    // are known.
    NativeTemplateScope loaded{database->document("scholen/" + schoolID), schoolID, storedTemplates(data), {}, false};
    if (const auto departments = data.find("afdelingen"); departments != data.end() && departments->second.arrayValue())
        for (const auto& name : *departments->second.arrayValue())
            if (name.stringValue()) loaded.departments.push_back(*name.stringValue());
    // An administrator edits the schools the console offers them, not any school id of the tenant.
    loaded.canEdit = (scope.hasRole("super") || scope.hasRole("admin")) && holds(schools, schoolID);
    return loaded;
}

// Guards against lost updates by comparing the whole stored list with the one the caller loaded.
// If the caller loaded A and someone else has since stored A and B, the save is refused instead of
// silently dropping B. A document that no longer exists is refused the same way. The read comes
// before the write, as Firestore transactions require.
std::expected<void, CloudBackend::BackendError> commitDocumentTemplates(CloudBackend::Transaction& transaction,
                                                                        const CloudBackend::DocumentReference& reference,
                                                                        const AnyValue::Array& expected, const AnyValue::Array& templates,
                                                                        const std::string& uid)
{
    auto snapshot = transaction.get(reference);
    if (!snapshot) return std::unexpected(snapshot.error());
    if (!snapshot->exists() || storedTemplates(snapshot->data()) != expected) return std::unexpected(transactionRefusal(refusedMarker));
    // The dotted keys address single nested fields, so the rest of "branding" and "_fl_meta_"
    // stays as stored. Passing a whole "branding" map instead would replace its other members.
    transaction.update(reference, {{"branding.documentTemplates", AnyValue(templates)},
                                   {"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()},
                                   {"_fl_meta_.lastModifiedBy", AnyValue(uid)}});
    return {};
}

// Checks the target, has the backend adopt the files, then commits the list. `target.templates` is
// the list as loaded and serves as the expected value; `templates` is the list to store. Adoption
// comes first, so a failure there leaves the stored list untouched.
AdminResult<void> writeDocumentTemplates(const AdminScope& scope, const std::vector<AdminSchool>& schools, const NativeTemplateScope& target,
                                         const AnyValue::Array& templates)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const bool organisation = !target.school.has_value();
    const auto& path = target.reference.path();
    // For the organisation this is the path itself, so the comparison below holds trivially and
    // the "tenants/" test does the work. For a school the reference must point at exactly that
    // school's document.
    const auto expectedPath = organisation ? path : "scholen/" + *target.school;
    // The prefix is tested before substr(8), which drops the eight characters of "tenants/" and
    // would throw on a shorter path. For "tenants/abc" the id checked is "abc".
    if (!target.canEdit || templates.size() > maximumDocumentTemplates || path != expectedPath
        || (organisation ? !path.starts_with("tenants/") || !isValidRecordID(path.substr(8)) : !holds(schools, *target.school)))
        return std::unexpected(unavailableFailure());

    // An empty list names no files to adopt, so removing the last template goes straight to the
    // transaction.
    if (!templates.empty()) {
        auto payload = templateFunctionPayload(scope.context.tenant.tenant, target.school);
        AnyValue::Array ids;
        for (auto& id : templateFileIDs(templates))
            ids.emplace_back(std::move(id));
        payload.insert_or_assign("fileIds", AnyValue(std::move(ids)));
        auto reply = BackendCallable(scope.services.functions, "adoptDocumentTemplateFiles", 540.0).call(AnyValue(std::move(payload)));
        if (!reply) return std::unexpected(errorInfo(reply.error()));
        if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
        // Only an explicit true counts. A reply without the key, or with a value that is not a
        // boolean, fails the save like a false one.
        const auto* success = (*reply)["success"];
        if (!success || success->boolValue() != true) return std::unexpected(adminFailure(templatesSaveErrorKey, 1));
    }

    // The transaction runs on the database of the scope's record: the platform's for the organisation,
    // the tenant's for a school.
    const auto& database = target.reference.firestore();
    if (!database || !target.reference.isValid()) return std::unexpected(unavailableFailure());
    // Firestore may run the body again when the document changes under it, so the body only reads
    // what it captures and repeats its checks on each attempt. Capturing by reference works
    // because the outcome is awaited before this function goes on.
    auto committed = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, CloudBackend::BackendError> {
        // Checked again here: the console's schools are what the save was allowed for.
        if (!organisation && !holds(schools, *target.school)) return std::unexpected(transactionRefusal(refusedMarker));
        return commitDocumentTemplates(transaction, target.reference, target.templates, templates, scope.uid);
    });
    if (!committed) {
        // Our own refusal becomes the message that the templates changed elsewhere, with code 2;
        // any other error is passed on as the backend gave it.
        if (committed.error().message == refusedMarker) return std::unexpected(adminFailure(templatesChangedElsewhereKey, 2));
        return std::unexpected(errorInfo(committed.error()));
    }
    // A refusal at this point reaches the caller as an error although the new list is already
    // stored.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    return {};
}

void NativeAdminModel::releaseTemplateFiles(const std::optional<std::string>& school)
{
    // The release is the backend's tidying: nobody waits for it or hears of it.
    inBackground([functions = services().functions, payload = templateFunctionPayload(tenant().tenant, school)] {
        (void)BackendCallable(functions, "releaseDocumentTemplateFiles").call(AnyValue(payload));
    });
}

// Makes sure of a chain of two folders: the tenant's under "root", and the user's under the
// tenant's. It writes only the folders that are missing, so an existing one keeps its name, order
// and creation data. It must run inside a transaction, so that two sessions starting at once do
// not both create them.
AdminResult<void> ensureAdminDocumentFolders(CloudBackend::Transaction& transaction, const AdminScope& scope)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    auto database = scope.global();
    if (!database) return std::unexpected(unavailableFailure());
    const auto& tenant = scope.context.tenant.tenant;
    // Each pair is a folder's id and its parent's id.
    const std::pair<std::string, std::string> folders[] = {{tenant, "root"}, {scope.uid, tenant}};
    bool missing[2] = {false, false};
    // Both folders are read before either is written, because a Firestore transaction refuses
    // reads after its first write. Merging the two loops would break the case where the tenant's
    // folder is missing.
    for (int index = 0; index < 2; ++index) {
        auto snapshot = transaction.get(database->document("folders/" + folders[index].first));
        if (!snapshot) return std::unexpected(errorInfo(snapshot.error()));
        missing[index] = !snapshot->exists();
    }
    for (int index = 0; index < 2; ++index) {
        if (!missing[index]) continue;
        const auto& [id, parent] = folders[index];
        // The id doubles as uuid, name and docId, while the parent is stored as a document
        // reference, not as text.
        transaction.set(database->document("folders/" + id),
                        {{"id", AnyValue(id)},
                         {"uuid", AnyValue(id)},
                         {"name", AnyValue(id)},
                         {"order", AnyValue(0)},
                         {"parentId", AnyValue(database->document("folders/" + parent).value())},
                         {"_fl_meta_", AnyValue::map({{"createdBy", AnyValue(scope.uid)},
                                                      {"createdDate", FieldValue::serverTimestamp()},
                                                      {"docId", AnyValue(id)}})}});
    }
    return {};
}

namespace {

// Only aborts the transaction; the reason itself travels in `failure`, so this text is not
// compared anywhere.
constexpr std::string_view foldersRefusedMarker = "admin document folders refused";

// The folder transaction, its body's own failure (a refused access among them) told as it is.
AdminResult<void> runAdminDocumentFolders(const AdminScope& scope, CloudBackend::Firestore& database)
{
    // The transaction body can return only a backend error, so the richer AdminError leaves
    // through this captured variable.
    std::optional<AdminError> failure;
    auto committed = database.runTransaction(
        [&](CloudBackend::Transaction& transaction) -> std::expected<void, CloudBackend::BackendError> {
            // The body may run more than once. Without the reset, the failure of an earlier
            // attempt could be reported for a later one that failed only at its commit.
            failure.reset();
            if (auto ensured = ensureAdminDocumentFolders(transaction, scope); !ensured) {
                failure = ensured.error();
                return std::unexpected(transactionRefusal(foldersRefusedMarker));
            }
            return {};
        });
    // `failure` is empty when the transaction itself failed, for instance at its commit, and then
    // the backend's error is told.
    if (!committed) return std::unexpected(failure ? *failure : errorInfo(committed.error()));
    return {};
}

} // namespace

// Runs in a fixed order: folders, upload, file record, analysis, list save. Each step relies on
// the ones before it, and the list comes last, so a template is listed only once its file is
// stored, recorded and analysed. The returned id names both the new template and its file record.
AdminResult<std::string> importDocumentTemplate(const AdminScope& scope, CloudBackend::Storage& storage, const std::vector<AdminSchool>& schools,
                                                const NativeTemplateScope& target, const DesktopCore::Bytes& bytes, std::string_view fileName)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    // Permission, size, name and the number of templates are judged before anything is created, so
    // a refused import leaves no trace.
    if (!templateImportAllowed(target.canEdit, bytes.size(), fileName, target.templates.size()))
        return std::unexpected(adminFailure(templateUploadErrorKey, 3));
    const auto safeName = safeFileNameCharacters(fileName);
    const auto id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
    const auto& tenant = scope.context.tenant.tenant;
    // The id in front of the name keeps two uploads of the same document apart: "letter.docx" is
    // stored as the new id, a hyphen and "letter.docx".
    const auto stored = templateFileLocation(tenant, id, id + "-" + safeName);
    auto database = scope.global();
    if (stored.storagePath.empty() || !database) return std::unexpected(unavailableFailure());
    // The file record below refers to the user's folder as its "folderId", so the folder must
    // exist first.
    if (auto folders = runAdminDocumentFolders(scope, *database); !folders) return std::unexpected(folders.error());
    if (auto uploaded = storage.upload(stored.storagePath, bytes, std::string(wordContentType), {}, {}); !uploaded)
        return std::unexpected(errorInfo(uploaded.error()));
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    // Here "storagePath" holds only the folder and "file" the name. The template entry further
    // down uses the same key for the full path, so the two values are not interchangeable.
    const AnyValue::Map record{{"id", AnyValue(id)}, {"contentType", AnyValue(wordContentType)}, {"isGegenereerd", AnyValue(false)},
                               {"file", AnyValue(stored.fileName)}, {"storagePath", AnyValue(stored.folder)}, {"tenant", AnyValue(tenant)},
                               {"visibility", AnyValue("admin")}, {"type", AnyValue("files")}, {"status", AnyValue("afgerond")},
                               {"vervaltOp", AnyValue(nullptr)},
                               {"folderId", AnyValue(database->document("folders/" + scope.uid).value())},
                               {"_fl_meta_", AnyValue::map({{"createdBy", AnyValue(scope.uid)}, {"createdDate", FieldValue::serverTimestamp()},
                                                            {"docId", AnyValue(id)}, {"locale", AnyValue(tenant)}})}};
    // Without a record nothing would refer to the uploaded file, so it is removed again. The
    // removal is best effort: its result is dropped and the caller hears why the write failed.
    if (auto written = database->document("bestanden/" + id).set(record); !written) {
        (void)storage.remove(stored.storagePath, {});
        return std::unexpected(errorInfo(written.error()));
    }
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    // The call passes the file's id and tenant, not its bytes, which is why it comes after the
    // upload and the record.
    auto analysis = BackendCallable(scope.services.functions, "analyseerWordTemplate")
                        .call(AnyValue(AnyValue::Map{{"fileId", AnyValue(id)}, {"tenant", AnyValue(tenant)}}));
    if (!analysis) return std::unexpected(errorInfo(analysis.error()));
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    // Stays empty when the reply has no field list or one of its items is not a map; the import
    // then goes on with a template without fields.
    AnyValue::Array fields;
    if (const auto* found = (*analysis)["fields"]; found && found->arrayValue()
                                                    && std::ranges::all_of(*found->arrayValue(), [](const AnyValue& field) { return field.mapValue() != nullptr; }))
        fields = *found->arrayValue();
    const auto name = importedTemplateName(safeName);
    // A clock value taken here, because Firestore does not accept a server timestamp inside an
    // array. Using one value makes "createdAt" and "updatedAt" equal on a new template.
    const AnyValue now(DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now()));
    // Appends to a copy: `target.templates` must stay as loaded, since the save compares it with
    // the stored list.
    auto templates = target.templates;
    templates.emplace_back(AnyValue::Map{{"id", AnyValue(id)}, {"name", AnyValue(name)}, {"description", AnyValue("")},
                                         {"visualType", AnyValue("overig")}, {"fileName", AnyValue(safeName)}, {"fileUrl", AnyValue("")},
                                         {"storagePath", AnyValue(stored.storagePath)}, {"fields", AnyValue(fields)},
                                         {"surveyJson", AnyValue(surveyJsonForFields(name, fields))}, {"enabled", AnyValue(true)},
                                         {"createdAt", now}, {"updatedAt", now}});
    if (auto saved = writeDocumentTemplates(scope, schools, target, templates); !saved) return std::unexpected(saved.error());
    return id;
}

namespace {
// Why a guarded step failed: its own failure, else a refused access (a sign-out while it ran), else
// the model being busy or the console's school having changed, which both read as unavailable.
AdminError frameFailure(const QPointer<NativeAdminModel>& model, const std::optional<AdminError>& failure)
{
    if (failure) return *failure;
    // The model may have been destroyed while the step ran; the guard is then null and only the
    // general failure is left to tell.
    if (model)
        if (auto access = model->requireAccess(); !access) return access.error();
    return unavailableFailure();
}
} // namespace

// Imports a file without blocking the caller. Returns false when nothing was started, in which
// case `done` has already been called with the failure. The work step uses copies taken here, not
// the model; the last step gets just a boolean from performWithScope, so the new id and the
// precise failure travel in shared variables.
bool uploadDocumentTemplate(NativeAdminModel& model, std::shared_ptr<CloudBackend::Storage> storage, const NativeTemplateScope& target,
                            DesktopCore::Bytes bytes, std::string fileName, std::function<void(AdminResult<std::string>)> done)
{
    if (!storage || model.busy()) {
        if (done) done(std::unexpected(unavailableFailure()));
        return false;
    }
    auto id = std::make_shared<std::optional<std::string>>();
    auto failure = std::make_shared<std::optional<AdminError>>();
    // The school shown at the start, compared at the end to notice that the user has moved to
    // another one meanwhile.
    const auto noted = model.schoolID();
    return model.performWithScope(
        [scope = model.scope(), schools = model.schools(), storage, target, bytes = std::move(bytes), fileName = std::move(fileName),
         id, failure]() -> AdminResult<NativeAdminModel::Apply> {
            auto imported = importDocumentTemplate(*scope, *storage, schools, target, bytes, fileName);
            if (!imported) {
                *failure = imported.error();
                return std::unexpected(imported.error());
            }
            // The id is set when the result is applied to the model, not in the work step, so it
            // stays empty if the result is never applied.
            return [id, made = std::move(*imported)](NativeAdminModel&) { *id = made; };
        },
        [guard = QPointer<NativeAdminModel>(&model), noted, school = target.school, id, failure, done = std::move(done)](bool imported) {
            // Imported, but for a school the console no longer shows: as the list save says, not to go on with.
            if (imported && guard && guard->schoolID() != noted) {
                // The import itself stands: the file and the list are stored. Only the caller is
                // told not to go on, and the model shows the error.
                guard->setError(userMessage(unavailableFailure()));
                imported = false;
            } else if (imported && guard) {
                // Released only after the new list is stored, since the stored list decides which
                // files are still in use.
                guard->releaseTemplateFiles(school);
            }
            if (!done) return;
            if (imported && *id) return done(**id);
            done(std::unexpected(frameFailure(guard, *failure)));
        });
}

// Calls the authoring function for the editor and hands back its reply map, or a message ready to
// show instead of an AdminError. Unlike the upload, it reports a failure as text and stays silent
// if the model is gone.
bool callTemplateFunction(NativeAdminModel& model, const std::string& name, const std::optional<std::string>& school,
                          AnyValue::Map payload, std::function<void(std::expected<AnyValue::Map, std::string>)> done)
{
    if (auto access = model.requireAccess(); !access) {
        done(std::unexpected(userMessage(access.error())));
        return false;
    }
    // Only this one function name is let through; any other is refused before a request is made.
    if (!model.canOpen() || model.busy() || name != "authorDocumentTemplateWithAi") {
        done(std::unexpected(userMessage(unavailableFailure())));
        return false;
    }
    // An empty school id means the organisation here, as it does in fetchTemplateScope, so it is
    // turned into none.
    const std::optional<std::string> named = school && !school->empty() ? school : std::nullopt;
    // The model's tenant and environment overwrite the same keys in the caller's payload, so a
    // caller cannot direct the call to another tenant by setting them.
    for (auto& [key, value] : templateFunctionPayload(model.tenant().tenant, named)) payload.insert_or_assign(key, value);
    auto reply = std::make_shared<std::optional<AnyValue::Map>>();
    const auto noted = model.schoolID();
    return model.performWithScope(
        [functions = model.services().functions, name, payload = std::move(payload), reply]() -> AdminResult<NativeAdminModel::Apply> {
            auto answered = BackendCallable(functions, name, 600.0).call(AnyValue(payload));
            if (!answered) return std::unexpected(errorInfo(answered.error()));
            // A reply that is not a map counts as a failure, so `done` gets either a map or a
            // message.
            if (!answered->mapValue()) return std::unexpected(unavailableFailure());
            return [reply, map = *answered->mapValue()](NativeAdminModel&) { *reply = map; };
        },
        [guard = QPointer<NativeAdminModel>(&model), noted, reply, done = std::move(done)](bool answered) {
            if (!guard) return;
            // A reply about a school the console no longer shows is nobody's to apply.
            if (answered && guard->schoolID() != noted) return done(std::unexpected(userMessage(unavailableFailure())));
            // Prefers the error already shown by the model, so both places tell the same reason,
            // and falls back to the general one.
            if (!answered || !*reply) return done(std::unexpected(guard->error().value_or(userMessage(unavailableFailure()))));
            done(std::move(**reply));
        });
}

// A refused access is reported at once, on the calling thread. Otherwise the fetch works on copies
// of the scope and school list in the background, and the result goes back through onMainThread,
// whose function takes the model and so needs it to be still alive.
void NativeAdminModel::loadTemplateScope(const std::string& schoolID, std::function<void(AdminResult<NativeTemplateScope>)> done)
{
    if (auto access = requireAccess(); !access) return done(std::unexpected(access.error()));
    inBackground([scope = scope_, schoolID, schools = schools_, guard = QPointer<NativeAdminModel>(this), done = std::move(done)] {
        auto result = fetchTemplateScope(*scope, schoolID, schools);
        onMainThread(guard, [result = std::move(result), done](NativeAdminModel&) mutable { done(std::move(result)); });
    });
}

// Stores a new list for a target loaded earlier. After a save that changed the list,
// `target.templates` no longer matches what is stored, so saving again with the same target is
// refused as changed elsewhere; load the scope anew first. The quick checks here spare a
// background run, and writeDocumentTemplates repeats those on permission and size.
bool NativeAdminModel::saveDocumentTemplates(const NativeTemplateScope& target, const AnyValue::Array& templates,
                                             std::function<void(AdminResult<void>)> done)
{
    if (!target.canEdit || templates.size() > maximumDocumentTemplates || busy()) {
        if (done) done(std::unexpected(unavailableFailure()));
        return false;
    }
    auto failure = std::make_shared<std::optional<AdminError>>();
    const auto noted = schoolID();
    return performWithScope(
        [scope = scope_, schools = schools_, target, templates, failure]() -> AdminResult<NativeAdminModel::Apply> {
            if (auto written = writeDocumentTemplates(*scope, schools, target, templates); !written) {
                *failure = written.error();
                return std::unexpected(written.error());
            }
            // Nothing in the model changes after a save; the caller learns of it through `done`.
            return [](NativeAdminModel&) {};
        },
        [guard = QPointer<NativeAdminModel>(this), noted, school = target.school, failure, done = std::move(done)](bool saved) {
            // Written, but for a school the console no longer shows: the caller must not go on with it.
            if (saved && guard && guard->schoolID() != noted) {
                guard->setError(userMessage(unavailableFailure()));
                saved = false;
            } else if (saved && guard) {
                guard->releaseTemplateFiles(school);
            }
            if (!done) return;
            if (saved) return done({});
            done(std::unexpected(frameFailure(guard, *failure)));
        });
}

// Compares names without regard to case and by the user's locale, then by path, so people with
// equal names keep a fixed order. "Anna" and "anna" tie, and "leerlingen/1" then comes before
// "medewerkers/1". The path comparison is plain text order.
bool audienceNameOrder(const AnyValue::Map& a, const AnyValue::Map& b)
{
    const auto text = [](const AnyValue::Map& person, std::string_view key) {
        const auto found = person.find(key);
        return found != person.end() && found->second.stringValue() ? *found->second.stringValue() : std::string();
    };
    const int order = QString::localeAwareCompare(QString::fromStdString(text(a, "name")).toCaseFolded(),
                                                  QString::fromStdString(text(b, "name")).toCaseFolded());
    return order != 0 ? order < 0 : text(a, "path") < text(b, "path");
}

namespace {

// Lists who a template can be meant for. The departments are passed through as given; people are
// looked up only for a school, so the organisation gets an empty list without a query.
AdminResult<AnyValue::Map> audienceOptions(const AdminScope& scope, const std::optional<std::string>& school,
                                           const std::vector<std::string>& departments)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    AnyValue::Array offered;
    for (const auto& department : departments) offered.emplace_back(department);
    AnyValue::Map options{{"people", AnyValue(AnyValue::Array{})}, {"departments", AnyValue(std::move(offered))}};
    if (!school) return options;
    static const std::regex identifier("^[A-Za-z0-9_-]{1,128}$");
    auto database = scope.db();
    // The id is checked before it becomes part of a document path, as in fetchTemplateScope.
    if (!std::regex_match(*school, identifier) || !database) return std::unexpected(unavailableFailure());
    // The queries match a document reference, not the id as text. Staff hold a list of schools and
    // are found with arrayContains; pupils hold a single one and are found with equal.
    const auto schoolReference = AnyValue(database->document("scholen/" + *school).value());
    // Taken once, so staff and pupils are judged against the same moment however long the queries
    // take.
    const auto now = DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now());
    std::vector<AnyValue::Map> people;
    const std::pair<std::string_view, CloudBackend::Query> queries[] = {
        {"medewerkers", scope.publishedQuery("medewerkers").where("alleVestigingen", CloudBackend::FilterOperator::arrayContains, schoolReference)},
        {"leerlingen", scope.publishedQuery("leerlingen").where("school", CloudBackend::FilterOperator::equal, schoolReference)},
    };
    for (const auto& [collection, query] : queries) {
        auto documents = scope.fetchAllDocuments(query);
        if (!documents) return std::unexpected(documents.error());
        if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
        for (const auto& document : *documents) {
            const auto* active = document.get("isActive");
            // Only an explicit false leaves a person out; a missing flag or one that is not a
            // boolean counts as active.
            if (active && active->kind() == AnyValue::Kind::Bool && active->boolValue() == false) continue;
            const auto* expires = document.get("vervaltOp");
            // An expiry equal to the present moment already counts as expired. Without a timestamp
            // the person does not expire.
            if (const auto moment = expires ? expires->timestampValue() : std::nullopt; moment && *moment <= now) continue;
            const auto text = [&](std::string_view key) {
                const auto* value = document.get(key);
                return value && value->stringValue() ? *value->stringValue() : std::string();
            };
            // The console's own person editor stores the name in its parts, never as "naam".
            auto name = text("naam");
            if (name.empty()) name = personFullName(text("voornaam"), text("tussenvoegsel"), text("achternaam"));
            // The collection name and document id form the path that isValidTemplateAudience
            // expects in "personPaths". A person without an email still gets the brackets, with
            // nothing between them.
            people.push_back({{"path", AnyValue(std::string(collection) + "/" + std::string(document.id()))},
                              {"name", AnyValue(name + " (" + text("email") + ")")}});
        }
    }
    std::ranges::stable_sort(people, audienceNameOrder);
    AnyValue::Array listed;
    for (auto& person : people) listed.emplace_back(std::move(person));
    options.insert_or_assign("people", AnyValue(std::move(listed)));
    return options;
}

} // namespace

// Makes no access check of its own: audienceOptions does that first, in the background, so a
// refusal also arrives through onMainThread and not during this call.
void NativeAdminModel::templateAudienceOptions(const std::optional<std::string>& school, const std::vector<std::string>& departments,
                                               std::function<void(AdminResult<AnyValue::Map>)> done)
{
    inBackground([scope = scope_, school, departments, guard = QPointer<NativeAdminModel>(this), done = std::move(done)] {
        auto result = audienceOptions(*scope, school, departments);
        onMainThread(guard, [result = std::move(result), done](NativeAdminModel&) mutable { done(std::move(result)); });
    });
}

// Copies a template's file from storage into `folder` and returns its path. The file belongs to
// the caller, as nothing here removes it. It blocks on the network, so downloadDocumentTemplate
// runs it in the background.
AdminResult<std::filesystem::path> fetchDocumentTemplateFile(const AdminScope& scope, CloudBackend::Storage& storage, const AnyValue& entry,
                                                             const std::filesystem::path& folder)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const auto* stored = entry["storagePath"];
    // The stored path is checked against the tenant before any request is made, so an entry cannot
    // point the download at a location that check refuses.
    if (!stored || !stored->stringValue() || !templateDownloadAllowed(scope.context.tenant.tenant, *stored->stringValue()))
        return std::unexpected(errorInfo(FileFailure::unavailable));
    const auto& path = *stored->stringValue();
    // A file of the old media folder may have moved: the backend names its current folder.
    std::string source = path;
    constexpr std::string_view legacy = "flamelink/media/";
    // The minimum keeps substr from throwing on a path shorter than the prefix, as the name is cut
    // out before starts_with is tested. A five-character path gives substr(5), an empty name. The
    // lookup is made only for a name that passes the file name check unchanged.
    if (const auto name = std::string_view(path).substr(std::min(path.size(), legacy.size()));
        path.starts_with(legacy) && validatedFileName(name) == std::string(name)) {
        auto resolved = BackendCallable(scope.services.functions, "resolveLegacyMediaPaths", 15.0)
                            .call(AnyValue(AnyValue::Map{{"fileNames", AnyValue(AnyValue::Array{AnyValue(std::string(name))})},
                                                         {"locale", AnyValue(scope.context.tenant.tenant)}}));
        if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
        const AnyValue* files = resolved ? (*resolved)["files"] : nullptr;
        // A failed lookup puts the old folder back in front of the name, so `source` equals `path`
        // and the download simply tries the stored location.
        source = (resolved ? allowedStoragePath(files ? (*files)[name] : nullptr) : std::string(legacy)) + std::string(name);
    }
    auto bytes = storage.download(source, static_cast<std::int64_t>(maximumTemplateFileBytes), {});
    // The stored path is tried second, and only if it differs, in case the file was not moved
    // after all. If both fail, the error of this second attempt is the one told.
    if (!bytes && source != path) bytes = storage.download(path, static_cast<std::int64_t>(maximumTemplateFileBytes), {});
    if (!bytes) return std::unexpected(errorInfo(bytes.error()));
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    // An empty file cannot be a Word document, so it is reported as unavailable instead of being
    // saved.
    if (bytes->empty()) return std::unexpected(errorInfo(FileFailure::unavailable));
    // A fresh random name for each download keeps a copy that is still open from being
    // overwritten.
    const auto name = "template-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString() + ".docx";
    const auto target = folder / name;
    // Written beside its name and renamed, so the file is whole or absent; only the user may read it.
    QSaveFile file(QString::fromStdString(target.string()));
    // Where no temporary file can be made, opening fails instead of writing straight to the
    // target, which could leave half a file.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) return std::unexpected(errorInfo(FileFailure::unavailable));
    // Set before the first byte is written, so the contents are not readable by others even for a
    // moment.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write or a failed commit ends here; QSaveFile then discards its temporary file when
    // it goes out of scope, and no file appears under the target name.
    if (file.write(reinterpret_cast<const char*>(bytes->data()), static_cast<qint64>(bytes->size())) != static_cast<qint64>(bytes->size())
        || !file.commit())
        return std::unexpected(errorInfo(FileFailure::unavailable));
    return target;
}

// Runs fetchDocumentTemplateFile in the background and returns at once. The shared pointer keeps
// the storage alive until the download ends, and the entry is copied, so the caller may drop both.
// Without a storage, `done` is called during this call; otherwise it is called through
// onMainThread.
void NativeAdminModel::downloadDocumentTemplate(std::shared_ptr<CloudBackend::Storage> storage, const AnyValue& entry,
                                                std::filesystem::path folder,
                                                std::function<void(AdminResult<std::filesystem::path>)> done)
{
    if (!storage) {
        if (done) done(std::unexpected(unavailableFailure()));
        return;
    }
    inBackground([scope = scope_, storage = std::move(storage), entry, folder = std::move(folder),
                  guard = QPointer<NativeAdminModel>(this), done = std::move(done)] {
        auto file = fetchDocumentTemplateFile(*scope, *storage, entry, folder);
        onMainThread(guard, [file = std::move(file), done](NativeAdminModel&) mutable {
            if (done) done(std::move(file));
        });
    });
}

} // namespace Korvane::Admin
