// How the video editor fetches media, subjects, YouTube metadata, translations and workflow folders, and applies
// them.

#include "Korvane/Admin/Content/Videos/VideoMedia.h"

#include "Korvane/Admin/Content/News/NewsRecords.h"
#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/FileRules/FileFailure.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Video/VideoPlatformLink.h"
#include "Korvane/Video/VideoRecord.h"

#include <QMimeDatabase>
#include <QString>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace Korvane::Admin {

using CloudBackend::FieldValue;
using CloudBackend::FilterOperator;
using DesktopCore::AnyValue;

// A fixed list that setVideoFile and videoFile do not consult: they take whatever language code
// they are given. Translations are checked against newsTranslationLanguages instead.
const std::array<std::string_view, 4> videoFileLanguages = {"nl", "en", "de", "fr"};

namespace {

// Null means the key is absent; a key that holds a null value still gives a pointer. The pointer
// refers into the record, so it must not be kept once that record changes or goes away.
const AnyValue* at(const Record& data, std::string_view key)
{
    const auto found = data.find(key);
    return found == data.end() ? nullptr : &found->second;
}

bool isMediaType(std::string_view type) { return type == "images" || type == "videos" || type == "files"; }

// The "default" tenant is open to a root super only. In any other tenant canOpen is enough.
bool mayUseMedia(const AdminScope& scope)
{
    return scope.canOpen && (scope.context.tenant.tenant != "default" || scope.isRootSuper());
}

// Limits in bytes: 512 MiB for videos, 10 MiB for images and 64 MiB for the rest. uploadMedia
// refuses only what is larger, so an image of exactly 10,485,760 bytes still passes.
std::uintmax_t sizeLimit(std::string_view type)
{
    if (type == "videos") return 536'870'912;
    if (type == "images") return 10'485'760;
    return 67'108'864;
}

bool isContentLanguage(std::string_view code)
{
    return std::ranges::find(newsTranslationLanguages, code) != newsTranslationLanguages.end();
}

// Returns a copy, empty when the key is missing or holds something other than a map. Changing the
// result does not touch the record until a caller stores it back.
AnyValue::Map mapAt(const Record& values, std::string_view key)
{
    const auto* value = at(values, key);
    return value && value->mapValue() ? *value->mapValue() : AnyValue::Map{};
}

// "translations" as a map of language maps, or empty when any language holds something else.
AnyValue::Map translationsOf(const Record& values)
{
    auto map = mapAt(values, "translations");
    // One malformed language empties the whole result, so callers may treat each entry they find
    // here as a map.
    if (!std::ranges::all_of(map, [](const auto& entry) { return entry.second.mapValue() != nullptr; })) return {};
    return map;
}

// An entry without an id, or with an id that is not text, matches nothing, not even an empty id.
bool entryHasID(const AnyValue& entry, std::string_view id)
{
    const auto* stored = entry["id"];
    return stored && stored->stringValue() && *stored->stringValue() == id;
}

} // namespace

// Lists the files of one type that the signed-in user created in this tenant. The query narrows by
// creator, tenant and type; the loop then drops records whose id or folder is not acceptable. One
// failed fetch fails the whole call rather than giving a partial list.
AdminResult<std::vector<AdminManagedRecord>> loadMediaRecords(const AdminScope& scope, std::string_view type)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!isMediaType(type) || !mayUseMedia(scope)) return std::unexpected(unavailableFailure());
    // A video names its files in the platform-wide library, so they are stored and offered there.
    auto database = scope.global();
    if (!database) return std::unexpected(unavailableFailure());
    const auto query = database->collection("bestanden")
                           .where("_fl_meta_.createdBy", FilterOperator::equal, AnyValue(scope.uid))
                           .where("_fl_meta_.locale", FilterOperator::equal, AnyValue(scope.context.tenant.tenant))
                           .where("type", FilterOperator::equal, AnyValue(std::string(type)));
    auto documents = scope.fetchAllDocuments(query);
    if (!documents) return std::unexpected(documents.error());
    std::vector<AdminManagedRecord> records;
    for (const auto& document : *documents) {
        if (!isValidRecordID(document.id())) continue;
        auto data = document.data();
        // Only files in a folder this tenant may use are offered.
        if (!isAllowedMediaFile(data, scope.context.tenant.tenant)) continue;
        // The name is filled in on the loaded copy only: first the original file name, then the
        // document id if that is missing or empty. Nothing is written back.
        if (!data.contains("naam")) {
            const auto* name = recordTextAt(data, "originalFileName");
            data["naam"] = name && !name->empty() ? *name : std::string(document.id());
        }
        records.push_back({std::string(document.id()), std::move(data)});
    }
    return records;
}

// Returns the published production subjects that one school may pick from. The "default" tenant
// has none, which counts as an empty success and not as a failure.
AdminResult<std::vector<AdminManagedRecord>> loadSubjects(const AdminScope& scope, const std::string& schoolID)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const auto& tenant = scope.context.tenant.tenant;
    if (tenant == "default") return std::vector<AdminManagedRecord>{};
    // Without a school the call is refused for everyone but a root super, who then gets only the
    // subjects that name no school.
    if (schoolID.empty() && !scope.isRootSuper()) return std::unexpected(unavailableFailure());
    auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    const auto query = database->collection("vakken")
                           .where("_fl_meta_.locale", FilterOperator::equal, AnyValue(tenant))
                           .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
                           .where("_fl_meta_.schema", FilterOperator::equal, AnyValue("vakken"))
                           .where("_fl_meta_.status", FilterOperator::equal, AnyValue("publish"));
    auto documents = scope.fetchAllDocuments(query);
    if (!documents) return std::unexpected(documents.error());
    std::vector<AdminManagedRecord> subjects;
    for (const auto& document : *documents) {
        auto data = document.data();
        const auto school = data.find("schoolRef");
        // A subject without schoolRef belongs to every school and is kept. With schoolID "a", a
        // subject that refers to "a" stays and one that refers to "b" is skipped; with an empty
        // schoolID both are skipped.
        if (school != data.end() && (schoolID.empty() || referenceID(&school->second) != schoolID)) continue;
        subjects.push_back({std::string(document.id()), std::move(data)});
    }
    return subjects;
}

// Checks the file, stores its bytes, then writes the record that points to them. That order
// matters: a record is written only once its object has been stored, so a failed upload leaves no
// record naming a file that is not there.
AdminResult<AdminManagedRecord> uploadMedia(const AdminScope& scope, CloudBackend::Storage& storage, const std::filesystem::path& file,
                                            std::string_view type, const CloudBackend::ProgressHandler& progress,
                                            const std::function<void(const std::string& id)>& started)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!isMediaType(type) || !mayUseMedia(scope)) return std::unexpected(unavailableFailure());
    std::error_code failed;
    // The overloads that take an error code report a disk failure through it instead of throwing.
    // Anything that is not a regular file, such as a folder, counts as size 0 and is refused below
    // along with empty files.
    const auto size = std::filesystem::is_regular_file(file, failed) ? std::filesystem::file_size(file, failed) : 0;
    if (failed || size < 1 || size > sizeLimit(type)) return std::unexpected(errorInfo(failed && type != "videos" ? FileFailure::unavailable : FileFailure::tooLarge));
    // The kind is judged by the name, as the file chooser offers it.
    const auto mime = QMimeDatabase().mimeTypeForFile(QString::fromStdString(file.string()), QMimeDatabase::MatchExtension);
    if (type == "videos" && !mime.name().startsWith(u"video/")) return std::unexpected(unavailableFailure());
    // SVG is refused although its type starts with "image/"; inherits also catches types derived
    // from it.
    if (type == "images" && (!mime.name().startsWith(u"image/") || mime.inherits(QStringLiteral("image/svg+xml"))))
        return std::unexpected(unavailableFailure());
    auto extension = QString::fromStdString(file.extension().string()).toLower().toStdString();
    // The extension becomes part of the storage path, so only short ones made of a-z and 0-9 are
    // kept. "Clip.MP4" gives ".mp4", while ".a-b" is dropped and the object is stored without an
    // extension. The limit of 16 includes the dot.
    if (extension.size() > 16 || !std::ranges::all_of(extension.size() > 1 ? extension.substr(1) : "", [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        }))
        extension.clear();
    // A name that matches no known type gives the default type, which is sent as plain binary
    // data.
    const auto contentType = mime.isDefault() ? std::string("application/octet-stream") : mime.name().toStdString();
    auto database = scope.global();
    if (!database) return std::unexpected(unavailableFailure());
    const auto& tenant = scope.context.tenant.tenant;
    // The object gets a random name, so two uploads of the same file do not overwrite each other
    // and the user's file name stays out of the path. The record id below is a separate UUID, in
    // capitals.
    const auto object = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString() + extension;
    const auto path = "tenantDocs/" + tenant + "/media/" + object;
    const auto id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    // The caller learns the record id before the transfer begins, so it may hold an id for which
    // no record ever appears if a later step fails.
    if (started) started(id);
    if (auto stored = storage.uploadFile(path, file, contentType, progress, {}); !stored) return std::unexpected(errorInfo(stored.error()));
    const auto original = file.filename().string();
    // The user's own file name is kept only as originalFileName; "file" and "storagePath" carry
    // the generated name. The creator, locale and type set here are the fields loadMediaRecords
    // filters on, so changing them would hide the upload from that list.
    Record data{{"file", object}, {"originalFileName", original}, {"contentType", contentType}, {"storagePath", path},
                {"type", std::string(type)}, {"status", "afgerond"}, {"isGegenereerd", false}, {"isOpenbaar", false},
                {"ownerUid", scope.uid}, {"visibility", "tenant"}, {"owner", scope.uid}, {"tenant", tenant},
                {"folderId", AnyValue(nullptr)}, {"folders", AnyValue(AnyValue::Array{})}, {"vervaltOp", AnyValue(nullptr)},
                {"_fl_meta_", AnyValue::map({{"createdBy", scope.uid}, {"createdDate", FieldValue::serverTimestamp()},
                                             {"docId", id}, {"locale", tenant}, {"env", "production"}})}};
    if (auto written = database->collection("bestanden").document(id).set(data); !written) return std::unexpected(errorInfo(written.error()));
    // Access is checked again because the upload can take long. If it was lost meanwhile the
    // caller gets a failure, even though the record has been written.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    // Added after the write, so the stored document has no "naam"; the returned record then looks
    // like one from loadMediaRecords.
    data["naam"] = original;
    return AdminManagedRecord{id, std::move(data)};
}

// Asks the backend about the video a link points to and returns its reply as a record, ready for
// applyYouTubeMetadata. A link from which no video id can be read is refused before any call is
// made.
AdminResult<Record> youTubeMetadata(const AdminScope& scope, std::string_view link)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const auto video = youTubeVideoID(link);
    if (!mayUseMedia(scope) || !video || !scope.services.functions) return std::unexpected(unavailableFailure());
    const auto reply = BackendCallable(scope.services.functions, "getYouTubeMetadata").call(AnyValue::map({{"videoId", *video}}));
    // Checked before the reply is looked at, so lost access is reported ahead of any error from
    // the call itself.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    const auto* id = (*reply)["id"];
    // The reply must name the same video that was asked for; otherwise another video's title and
    // thumbnail could end up in the editor.
    if (!reply->mapValue() || !id || id->stringValue() == nullptr || *id->stringValue() != *video) return std::unexpected(unavailableFailure());
    return *reply->mapValue();
}

// Sends the title and description as they stand in the editor and returns a map from language to
// translated fields. The record is not changed here; mergeVideoTranslations does that.
AdminResult<Record> translateVideo(const AdminScope& scope, const std::string& id, const Record& values)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!mayUseMedia(scope) || !isValidRecordID(id) || !scope.services.functions) return std::unexpected(unavailableFailure());
    // A missing field is sent as empty text, so the backend gets both keys in each request.
    const auto field = [&](std::string_view key) {
        const auto* value = at(values, key);
        return value ? *value : AnyValue(std::string());
    };
    const auto reply =
        BackendCallable(scope.services.functions, "translateContent")
            .call(AnyValue::map(
                {{"collection", "videos"},
                 {"docId", id},
                 {"document", AnyValue::map({{"titel", field("titel")}, {"beschrijving", field("beschrijving")}})}}));
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    const auto* success = (*reply)["success"];
    const auto* translations = (*reply)["translations"];
    // A success value that is missing, false or not a boolean is a refusal, even when translations
    // came with it.
    if (!success || success->boolValue() != true || !translations || !translations->mapValue()) return std::unexpected(unavailableFailure());
    // One unknown language or one entry that is not a map rejects the whole reply, so a partly
    // valid translation is never applied.
    for (const auto& [language, fields] : *translations->mapValue())
        if (!isContentLanguage(language) || !fields.mapValue()) return std::unexpected(unavailableFailure());
    return *translations->mapValue();
}

// Turns a workflow reply into folders, or into nothing if a part of it does not fit. It makes no
// calls and depends only on its argument.
std::optional<WorkflowFolders> workflowFoldersFromReply(const AnyValue& reply)
{
    const auto* workflow = reply["workflow"];
    const auto* status = reply["status"];
    const auto* result = reply["result"];
    if (!workflow || !workflow->stringValue() || *workflow->stringValue() != "nextcloudListFolders") return std::nullopt;
    // The workflow's own status must be in the 200 range: 204 passes, 302 and 404 do not.
    if (!status || !status->intValue() || *status->intValue() < 200 || *status->intValue() > 299) return std::nullopt;
    if (!result || !result->mapValue()) return std::nullopt;
    const auto* current = (*result)["currentPath"];
    const auto* folders = (*result)["folders"];
    if (!current || !current->stringValue() || !isSafeAbsolutePath(*current->stringValue()) || !folders || !folders->arrayValue())
        return std::nullopt;
    WorkflowFolders made{*current->stringValue(), std::nullopt, {}};
    // A parent that is missing or not text simply means there is no folder above, whereas a parent
    // path that fails the path check rejects the reply.
    if (const auto* parent = (*result)["parentPath"]; parent && parent->stringValue()) {
        if (!isSafeAbsolutePath(*parent->stringValue())) return std::nullopt;
        made.parent = *parent->stringValue();
    }
    for (const auto& entry : *folders->arrayValue()) {
        const auto* name = entry["name"];
        const auto* path = entry["path"];
        // The name is measured as a QString, in UTF-16 units and not in bytes: 300 letters "é"
        // take 600 bytes in UTF-8 but still pass. One bad entry rejects the whole list.
        if (!entry.mapValue() || !name || !name->stringValue() || name->stringValue()->empty() ||
            QString::fromStdString(*name->stringValue()).size() > 300 || !path || !path->stringValue() || !isSafeAbsolutePath(*path->stringValue()))
            return std::nullopt;
        made.folders.emplace_back(*name->stringValue(), *path->stringValue());
    }
    return made;
}

// Open only to a root super working in the "default" tenant. The path is checked before it is
// sent, and the paths that come back go through the same check in workflowFoldersFromReply.
AdminResult<WorkflowFolders> listWorkflowFolders(const AdminScope& scope, std::string_view path)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!scope.isRootSuper() || scope.context.tenant.tenant != "default" || !isSafeAbsolutePath(path) || !scope.services.functions)
        return std::unexpected(unavailableFailure());
    const auto reply = BackendCallable(scope.services.functions, "triggerN8nWorkflow")
                           .call(AnyValue::map({{"workflow", "nextcloudListFolders"},
                                                {"payload", AnyValue::map({{"path", std::string(path)}})}}));
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    auto folders = workflowFoldersFromReply(*reply);
    if (!folders) return std::unexpected(unavailableFailure());
    return std::move(*folders);
}

// Returns the map only if each language holds a list made up of text ids. One wrong entry gives an
// empty map, which lets videoFile read the lists without further checks.
AnyValue::Map videoFilesByLanguage(const Record& values)
{
    const auto* value = at(values, "videoFiles");
    const auto* map = value ? value->mapValue() : nullptr;
    if (!map) return {};
    const auto listOfText = [](const auto& entry) {
        const auto* list = entry.second.arrayValue();
        return list && std::ranges::all_of(*list, [](const AnyValue& id) { return id.stringValue() != nullptr; });
    };
    return std::ranges::all_of(*map, listOfText) ? *map : AnyValue::Map{};
}

// Replaces the language's whole list with the one id given; an empty id stores an empty list, so
// the language key stays. Other languages are kept, unless the stored map was malformed, in which
// case it starts afresh.
void setVideoFile(Record& values, std::string_view language, const std::string& id)
{
    auto files = videoFilesByLanguage(values);
    files[std::string(language)] = id.empty() ? AnyValue(AnyValue::Array{}) : AnyValue(AnyValue::Array{AnyValue(id)});
    values["videoFiles"] = AnyValue(std::move(files));
}

std::string videoFile(const Record& values, std::string_view language)
{
    const auto files = videoFilesByLanguage(values);
    const auto found = files.find(std::string(language));
    if (found == files.end() || found->second.arrayValue()->empty()) return {};
    // Only the first id counts, even if the stored list holds more. The pointers need no null
    // check because videoFilesByLanguage has already tested the list and its ids.
    return *found->second.arrayValue()->front().stringValue();
}

// Entries must all be maps, or the selection counts as empty. Their ids are not checked here;
// entryHasID deals with entries that lack one.
AnyValue::Array selectedAttachments(const Record& values)
{
    const auto* value = at(values, "bestanden");
    if (!value || !value->arrayValue()) return {};
    for (const auto& entry : *value->arrayValue())
        if (!entry.mapValue()) return {};
    return *value->arrayValue();
}

// Appends without looking for the id, so attaching the same record twice gives two entries;
// isAttached can tell beforehand. The display name is copied in, so a later rename of the file
// does not reach it.
void attachFile(Record& values, const AdminManagedRecord& record)
{
    auto list = selectedAttachments(values);
    list.emplace_back(AnyValue::map({{"id", record.id}, {"displayName", recordName(record.data, record.id)}}));
    values["bestanden"] = AnyValue(std::move(list));
}

void detachFile(Record& values, std::string_view id)
{
    auto list = selectedAttachments(values);
    // Removes each entry with this id, duplicates included. An unknown id leaves the list as it
    // was.
    std::erase_if(list, [&](const AnyValue& entry) { return entryHasID(entry, id); });
    values["bestanden"] = AnyValue(std::move(list));
}

bool isAttached(const Record& values, std::string_view id)
{
    return std::ranges::any_of(selectedAttachments(values), [&](const AnyValue& entry) { return entryHasID(entry, id); });
}

// Fills the video from fetched metadata and marks it as an external link. The title and
// description are overwritten, including text typed by hand.
void applyYouTubeMetadata(Record& values, const Record& metadata, std::string_view link)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> taken = {
        {{"youtubeId", "id"}, {"thumbnailUrl", "thumbnailUrl"}, {"youtubeDuration", "duration"}, {"youtubePublishedAt", "publishedAt"}}};
    for (const auto& [key, from] : taken) {
        // A detail the metadata lacks is erased, not left alone, so the duration or thumbnail of
        // an earlier link does not linger beside the new video.
        if (const auto* value = at(metadata, from)) values[std::string(key)] = *value;
        else values.erase(std::string(key));
    }
    for (const auto& [key, from] : {std::pair{"titel", "title"}, std::pair{"beschrijving", "description"}}) {
        const auto* value = at(metadata, from);
        values[key] = value ? *value : AnyValue(std::string());
    }
    values["link"] = std::string(link);
    values["isExterneLink"] = true;
}

// Merges field by field. If "en" holds titel "A" and beschrijving "B" and the reply brings only
// titel "C", the result is "C" and "B". Languages the reply does not mention stay as they are.
void mergeVideoTranslations(Record& values, const Record& reply)
{
    auto translations = translationsOf(values);
    for (const auto& [language, fields] : reply) {
        if (!fields.mapValue()) continue;
        auto& stored = translations[language];
        // Indexing above creates an entry for a new language that is not yet a map, so it starts
        // from an empty one.
        auto merged = stored.mapValue() ? *stored.mapValue() : AnyValue::Map{};
        for (const auto& [field, value] : *fields.mapValue()) merged[field] = value;
        stored = AnyValue(std::move(merged));
    }
    values["translations"] = AnyValue(std::move(translations));
}

// Gives empty text when the language or field is missing, or when the field is not text.
std::string videoTranslation(const Record& values, std::string_view language, std::string_view field)
{
    const auto translations = translationsOf(values);
    const auto found = translations.find(language);
    if (found == translations.end()) return {};
    const auto* text = found->second[field];
    return text && text->stringValue() ? *text->stringValue() : std::string();
}

// Writes one field of one language and keeps the rest, creating the language if needed. Empty text
// is stored as such; the field is not removed.
void setVideoTranslation(Record& values, std::string_view language, std::string_view field, std::string text)
{
    auto translations = translationsOf(values);
    auto& stored = translations[std::string(language)];
    auto fields = stored.mapValue() ? *stored.mapValue() : AnyValue::Map{};
    fields[std::string(field)] = std::move(text);
    stored = AnyValue(std::move(fields));
    values["translations"] = AnyValue(std::move(translations));
}

} // namespace Korvane::Admin
