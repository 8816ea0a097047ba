// The console's video library records: scope, the editor's working copy, filters, and their load, save and delete.

#include "Korvane/Admin/Content/Videos/VideoLibrary.h"
#include <QString>
#include <charconv>

#include "Korvane/Admin/Content/News/NewsRecords.h"
#include "Korvane/Admin/Model/PolicyTargets.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/FileRules/FileFailure.h"

#include <algorithm>
#include <chrono>

namespace Korvane::Admin {

using CloudBackend::BackendError;
using CloudBackend::FieldValue;
using CloudBackend::FilterOperator;
using DesktopCore::AnyValue;

// The yes-or-no fields of a video: record key, label key and the value videoEditorValues fills in
// when the stored record lacks the key. A new video is therefore meant for all three audiences,
// with processing and both onboarding marks off.
const std::array<VideoSwitch, 6> videoRecordSwitches = {{
    {"medewerker", "ADMIN.NIEUWS.DIALOG.EMPLOYEE", true},
    {"leerling", "ADMIN.NIEUWS.DIALOG.STUDENT", true},
    {"admin", "ADMIN.NIEUWS.DIALOG.ADMIN", true},
    {"heeftVerwerking", "ADMIN.VIDEOS.VIDEO_FORM.HAS_PROCESSING", false},
    {"geschiktAlsOnboardingVideoVoorMedewerkers", "ADMIN.VIDEOS.VIDEO_FORM.ONBOARDING_MEDEWERKERS", false},
    {"geschiktAlsOnboardingVideoVoorLeerlingen", "ADMIN.VIDEOS.VIDEO_FORM.ONBOARDING_LEERLINGEN", false},
}};

namespace {

// The highest order saveVideo gives a new video; the limit itself is still accepted.
constexpr std::int64_t orderLimit = 9'000'000'000'000'000;

// Gives null for a missing key instead of inserting one. The pointer leads into the record, so it
// is valid only as long as that record lives and the entry stays.
const AnyValue* at(const Record& data, std::string_view key)
{
    const auto found = data.find(key);
    return found == data.end() ? nullptr : &found->second;
}
// A missing key and a value that is not text both give an empty string, so callers cannot tell
// these cases apart.
std::string textOr(const Record& data, std::string_view key)
{
    const auto* value = at(data, key);
    return value && value->stringValue() ? *value->stringValue() : std::string();
}
bool isRecordKey(std::string_view key) { return videoRecordKeys().contains(key); }

// Decides whether the console may work with videos for this school at all. In the "default" tenant
// only the root super administrator may, whatever the school. Elsewhere a chosen school is enough,
// and without one the root super administrator is needed again.
bool mayManage(const AdminScope& scope, std::string_view schoolID)
{
    if (!scope.canOpen) return false;
    if (scope.context.tenant.tenant == "default") return scope.isRootSuper();
    return !schoolID.empty() || scope.isRootSuper();
}

// An error that makes the transaction give up. The callers also set their own refused flag, which
// is how they tell this refusal from a real backend error afterwards.
BackendError refusedInTransaction() { return transactionRefusal("video refused"); }

// The stored list by identifier when every entry is a document reference; none when anything else is there.
std::optional<AnyValue::Array> referenceIDs(const AnyValue& value)
{
    // Something that is not a list gives none, while an empty list gives an empty result; callers
    // can tell the two apart.
    if (!value.arrayValue()) return std::nullopt;
    AnyValue::Array ids;
    for (const auto& entry : *value.arrayValue()) {
        auto id = referenceID(&entry);
        if (!id) return std::nullopt;
        ids.emplace_back(std::move(*id));
    }
    return ids;
}

} // namespace

// Checks tenant, environment and schema in the record's metadata, then who is asking. With a
// school given outside "default", the record must refer to exactly that school, so one without a
// school is refused. Loading, saving, deleting and the workflow all use this check, the last three
// on a freshly read record.
bool videoRecordInScope(const AdminScope& scope, std::string_view schoolID, const Record& data)
{
    const auto* meta = at(data, "_fl_meta_");
    if (!meta || !meta->mapValue()) return false;
    const auto& fields = *meta->mapValue();
    if (textOr(fields, "locale") != scope.context.tenant.tenant || textOr(fields, "env") != "production" ||
        textOr(fields, "schema") != "videos")
        return false;
    if (scope.context.tenant.tenant == "default") return scope.canOpen && scope.isRootSuper();
    if (!schoolID.empty()) return referenceID(at(data, "school")) == schoolID;
    return scope.isRootSuper();
}

// Reduces a stored attachment to its id and a name, taking the first of displayName,
// originalFileName and file that is there, and the id when none is. {id: "a1", file: "plan.pdf"}
// becomes {id: "a1", displayName: "plan.pdf"}. An entry without a text id gives none.
std::optional<AnyValue> attachmentEntry(const AnyValue& entry)
{
    const auto* id = entry["id"];
    if (!id || !id->stringValue()) return std::nullopt;
    for (const auto* key : {"displayName", "originalFileName", "file"})
        if (const auto* name = entry[key]) return AnyValue::map({{"id", *id}, {"displayName", *name}});
    return AnyValue::map({{"id", *id}, {"displayName", *id}});
}

// Makes the working copy the editor changes: known keys only, missing ones filled with defaults,
// and references turned into plain ids that pickers can compare. saveVideo goes the other way and
// turns the ids into references again.
Record videoEditorValues(const Record& stored, std::string_view tenant)
{
    Record values;
    for (const auto& [key, value] : stored)
        if (isRecordKey(key)) values.emplace(key, value);
    for (const auto* key : {"titel", "beschrijving"})
        if (!values.contains(key)) values[key] = "";
    if (!values.contains("categorie")) values["categorie"] = "ontdekken";
    // Defaults differ by tenant: a new video in "default" starts as an "e-learning" draft, one
    // elsewhere as "public" and published.
    if (!values.contains("visibility")) values["visibility"] = tenant == "default" ? "e-learning" : "public";
    if (!values.contains("order")) values["order"] = 0;
    const auto* meta = at(stored, "_fl_meta_");
    // A stored status of any form is kept as it is: one that is no status shows no choice, and the record
    // check keeps Save off until one is picked.
    const auto* status = meta ? (*meta)["status"] : nullptr;
    // The status is lifted out of the metadata into a key of its own. saveVideo removes that key
    // again and writes the status back under _fl_meta_.
    values["_nativeStatus"] = status ? *status : AnyValue(tenant == "default" ? "draft" : "publish");
    const auto* pictures = at(stored, "afbeelding");
    // A single entry that is no reference empties the whole picture list, because referenceIDs
    // gives none for it.
    values["afbeelding"] = AnyValue(pictures ? referenceIDs(*pictures).value_or(AnyValue::Array{}) : AnyValue::Array{});
    // One language whose value is not a list of references leaves the whole map empty.
    AnyValue::Map files;
    if (const auto* map = at(stored, "videoFiles"); map && map->mapValue())
        for (const auto& [language, list] : *map->mapValue()) {
            auto ids = referenceIDs(list);
            if (!ids) {
                files.clear();
                break;
            }
            files[language] = AnyValue(std::move(*ids));
        }
    values["videoFiles"] = AnyValue(std::move(files));
    AnyValue::Array attachments;
    // Attachments are judged one by one, unlike the references above: an entry without a usable id
    // is dropped and the others stay.
    if (const auto* list = at(stored, "bestanden"); list && list->arrayValue())
        for (const auto& entry : *list->arrayValue())
            if (auto attachment = attachmentEntry(entry)) attachments.push_back(std::move(*attachment));
    values["bestanden"] = AnyValue(std::move(attachments));
    values["vak"] = referenceID(at(stored, "vak")).value_or("");
    // The school is never part of the working copy. saveVideo sets it once, when the video is
    // created, so editing cannot move a video to another school.
    values.erase("school");
    for (const auto& row : videoRecordSwitches)
        if (!stored.contains(row.key)) values[std::string(row.key)] = row.initial;
    return values;
}

// Tells whether the processing switch or its quiz differs from the original; a new video counts as
// changed. Missing data equals its empty form: no heeftVerwerking against false, or no verwerking
// against an empty map, is no change.
bool videoProcessingChanged(const Record& values, const std::optional<AdminManagedRecord>& original)
{
    if (!original) return true;
    const auto flag = [](const Record& data) {
        const auto* value = at(data, "heeftVerwerking");
        return value && value->boolValue().value_or(false);
    };
    const auto quiz = [](const Record& data) {
        const auto* value = at(data, "verwerking");
        return value && value->mapValue() ? *value->mapValue() : Record{};
    };
    return flag(original->data) != flag(values) || quiz(original->data) != quiz(values);
}

// Lists the videos of a tenant, or of one school outside "default", sorted by order. An empty
// schoolID lists all schools of that tenant, which mayManage allows only to the root super
// administrator.
AdminResult<std::vector<AdminManagedRecord>> loadVideos(const AdminScope& scope, const std::string& schoolID,
                                                        const std::function<std::string()>& currentSchool)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!mayManage(scope, schoolID)) return std::unexpected(unavailableFailure());
    auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    const auto& tenant = scope.context.tenant.tenant;
    auto query = database->collection("videos")
                     .where("_fl_meta_.locale", FilterOperator::equal, AnyValue(tenant))
                     .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
                     .where("_fl_meta_.schema", FilterOperator::equal, AnyValue("videos"));
    if (tenant != "default" && !schoolID.empty())
        query = query.where("school", FilterOperator::equal, AnyValue(database->collection("scholen").document(schoolID).value()));
    auto documents = scope.fetchAllDocuments(query.orderBy("order"));
    if (!documents) return std::unexpected(documents.error());
    // The school may have been switched while the documents were fetched. The answer is then
    // refused, so that it cannot appear under the new school. Callers without such a check, like
    // saveVideo, pass no function.
    if (currentSchool && currentSchool() != schoolID) return std::unexpected(unavailableFailure());
    std::vector<AdminManagedRecord> records;
    // Each document passes the same scope check that saving and deleting apply, in addition to the
    // query's filters. Those that fail it, or have an unusable id, are left out without an error.
    for (const auto& document : *documents)
        if (isValidRecordID(document.id()) && videoRecordInScope(scope, schoolID, document.data()))
            records.push_back({std::string(document.id()), document.data()});
    return records;
}

// Creates a video when original is empty and otherwise updates it, optionally with a knowledge and
// a news entry. All checks and lookups come first, then one transaction writes the records
// together, and after it the media are authorised for them. The original must be the record as it
// was loaded, because the transaction compares it with the stored one.
AdminResult<void> saveVideo(const AdminScope& scope, const std::string& schoolID, const std::string& id, const Record& values,
                            const std::optional<AdminManagedRecord>& original, const RelatedVideoContent& related)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const auto& tenant = scope.context.tenant.tenant;
    // An original with another id would be compared with the wrong document, so such a pair is
    // refused at once.
    if (!mayManage(scope, schoolID) || !isValidRecordID(id) || (original && original->id != id)) return std::unexpected(unavailableFailure());
    if (!isValidVideoRecord(values, videoProcessingChanged(values, original))) return std::unexpected(unavailableFailure());
    // A new video needs a school to live in, outside the platform's own tenant.
    if (!original && tenant != "default" && !isValidRecordID(schoolID)) return std::unexpected(unavailableFailure());
    // News is the platform's own: only its super administrator links a video there.
    const bool superAdmin = scope.canOpen && scope.isRootSuper() && tenant == "default";
    if (related.news && !superAdmin) return std::unexpected(unavailableFailure());
    auto database = scope.db();
    const auto files = scope.global();
    if (!database || !files) return std::unexpected(unavailableFailure());
    const auto document = database->collection("videos").document(id);
    const auto videoReference = AnyValue(document.value());

    // Files of the values as ids; the protection of course files comes before they are linked.
    Record asStored = values;
    asStored["afbeelding"] = fileReferences(*files, at(values, "afbeelding"));
    asStored["videoFiles"] = fileReferenceLists(*files, at(values, "videoFiles"));
    std::vector<std::string> images;
    // The ids cover thumbnails, video files and attachments; images receives the thumbnails
    // separately, since they are treated differently below.
    const auto fileIDs = videoMediaFileIDs(asStored, &images);
    // Asks the backend to authorise files for one source. No files means success without a call. A
    // protecting request leaves out the school; the others name it when there is one. Access is
    // checked again after the call, as it may have ended while the call ran.
    const auto authorise = [&](const std::string& source, std::string_view kind, const std::vector<std::string>& ids,
                               bool protect) -> AdminResult<void> {
        if (ids.empty()) return {};
        if (!scope.services.functions) return std::unexpected(unavailableFailure());
        AnyValue::Map request{{"tenant", AnyValue(tenant)}, {"sourceId", AnyValue(source)}, {"kind", AnyValue(std::string(kind))},
                              {"fileIds", AnyValue(AnyValue::Array(ids.begin(), ids.end()))}};
        if (protect) request["protectCourseFiles"] = true;
        else if (!schoolID.empty()) request["schoolId"] = AnyValue(schoolID);
        if (auto reply = BackendCallable(scope.services.functions, "authorizeContentMedia").call(AnyValue(std::move(request))); !reply)
            return std::unexpected(errorInfo(reply.error()));
        return scope.requireAccess();
    };
    // Runs only for e-learning videos of the "default" tenant. Thumbnails are taken out of the
    // list, so only the remaining files are protected. A failure returns here, before any record
    // has been written.
    if (tenant == "default" && textOr(values, "visibility") == "e-learning") {
        std::vector<std::string> course(fileIDs.begin(), fileIDs.end());
        std::erase_if(course, [&](const std::string& file) { return std::ranges::find(images, file) != images.end(); });
        if (course.size() > 100) course.resize(100);
        if (auto protectedFiles = authorise(id, "video", course, true); !protectedFiles) return protectedFiles;
    }
    // The news item that already links this video is kept up to date instead of doubled.
    std::optional<std::string> newsID;
    if (related.news) {
        auto linked = scope.fetchAllDocuments(database->collection("nieuws").where("videoReference", FilterOperator::equal, videoReference).limit(1));
        if (!linked) return std::unexpected(linked.error());
        // Without a linked item the id is derived from the video's: "abc" gives
        // "native-video-abc". Saving the same video again thus arrives at the same document.
        newsID = linked->empty() ? "native-video-" + id : std::string(linked->front().id());
    }

    std::int64_t newOrder = 0;
    if (!original) {
        auto listed = loadVideos(scope, schoolID);
        if (!listed) return std::unexpected(listed.error());
        // A new video goes after the highest whole order found: 0, 4 and 2 give 5, and an empty
        // list gives 0. Records without a whole order are skipped. An existing video keeps the
        // order in its values.
        for (const auto& record : *listed)
            if (const auto* order = at(record.data, "order"); order && order->intValue()) newOrder = std::max(newOrder, *order->intValue() + 1);
        if (newOrder > orderLimit) return std::unexpected(errorInfo(FileFailure::tooLarge));
    }

    const auto knowledgeDocument = database->collection("documentatie").document("native-video-" + id);
    // newsID is empty only when no news was asked for; the document then built here is neither
    // read nor written.
    const auto newsDocument = database->collection("nieuws").document(newsID.value_or("native-video-" + id));
    bool refused = false;
    const auto committed = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
        // Reset at the start because a transaction may run its body again after a conflict; a
        // refusal from an earlier run must not colour the result of the last one.
        refused = false;
        if (auto access = scope.requireAccess(); !access) {
            refused = true;
            return std::unexpected(refusedInTransaction());
        }
        auto stored = transaction.get(document);
        if (!stored) return std::unexpected(stored.error());
        // The stored record, not the row the screen holds, decides the school: a row of a school
        // the console no longer shows never re-homes its video.
        const bool allowed = original ? stored->exists() && stored->data() == original->data &&
                                            videoRecordInScope(scope, schoolID, stored->data())
                                      : !stored->exists();
        if (!allowed) {
            refused = true;
            return std::unexpected(refusedInTransaction());
        }
        // Both related documents are read before the first write below; keep that order, which
        // transactions of this kind expect. An empty optional later means the entry was not asked
        // for, a snapshot that does not exist means it must be created.
        std::optional<CloudBackend::DocumentSnapshot> knowledge, news;
        if (related.knowledge) {
            auto read = transaction.get(knowledgeDocument);
            if (!read) return std::unexpected(read.error());
            knowledge = std::move(*read);
        }
        if (related.news) {
            auto read = transaction.get(newsDocument);
            if (!read) return std::unexpected(read.error());
            news = std::move(*read);
        }
        Record fields = values;
        // A missing status, or one that is not text, is saved as "publish".
        const auto status = textOr(values, "_nativeStatus").empty() ? std::string("publish") : textOr(values, "_nativeStatus");
        fields.erase("_nativeStatus");
        fields.erase("school");
        fields["afbeelding"] = asStored["afbeelding"];
        fields["videoFiles"] = asStored["videoFiles"];
        const auto subject = textOr(values, "vak");
        // A valid subject id becomes a reference. Without one, an update has to delete the stored
        // field explicitly, because leaving the key out would keep the old subject; a new document
        // simply goes without the key.
        if (isValidRecordID(subject)) fields["vak"] = AnyValue(database->collection("vakken").document(subject).value());
        else if (original) fields["vak"] = FieldValue::deleteField();
        else fields.erase("vak");
        if (original) {
            // Dotted keys change single fields inside the metadata. Writing _fl_meta_ as a map
            // here would replace it whole and lose the creator, creation date, locale and schema
            // that videoRecordInScope relies on.
            fields["_fl_meta_.status"] = status;
            fields["_fl_meta_.lastModifiedBy"] = scope.uid;
            fields["_fl_meta_.lastModifiedDate"] = FieldValue::serverTimestamp();
            transaction.update(document, fields);
        } else {
            // A placeholder copied from the edited values has no place in a new document's data.
            fields = withoutFieldValues(std::move(fields));
            // Replaces any order in the edited values with the one worked out before the
            // transaction.
            fields["order"] = newOrder;
            if (tenant != "default") fields["school"] = AnyValue(database->collection("scholen").document(schoolID).value());
            fields["_fl_meta_"] = AnyValue::map({{"createdBy", scope.uid}, {"env", "production"}, {"locale", tenant},
                                                 {"schema", "videos"}, {"schemaType", "collection"}, {"status", status},
                                                 {"docId", id}, {"fl_id", id}, {"createdDate", FieldValue::serverTimestamp()}});
            transaction.set(document, fields);
        }
        // Copies the three audience flags to a linked entry, but only those that are booleans; for
        // any other, an existing entry keeps its own flag.
        const auto audience = [&](Record& entry) {
            for (const auto* key : {"medewerker", "leerling", "admin"})
                if (const auto* flag = at(values, key); flag && flag->boolValue()) entry[key] = *flag;
        };
        if (knowledge) {
            Record entry{{"titel", AnyValue(textOr(values, "titel"))}, {"beschrijving", AnyValue(textOr(values, "beschrijving"))},
                         {"linkType", AnyValue("video")}, {"videoReference", videoReference}};
            audience(entry);
            if (const auto youtube = textOr(values, "youtubeId"); !youtube.empty()) entry["youtubeId"] = youtube;
            // An existing entry gets the new texts and link but keeps its category, order and
            // status. Only a new one starts with the fixed category and the video's status.
            if (knowledge->exists()) {
                entry["_fl_meta_.lastModifiedBy"] = scope.uid;
                entry["_fl_meta_.lastModifiedDate"] = FieldValue::serverTimestamp();
                transaction.update(knowledgeDocument, entry);
            } else {
                entry["categorie"] = "Video";
                entry["order"] = 0;
                entry["_fl_meta_"] = AnyValue::map({{"createdBy", scope.uid}, {"env", "production"}, {"locale", tenant},
                                                    {"schema", "documentatie"}, {"schemaType", "collection"}, {"status", status},
                                                    {"docId", std::string(knowledgeDocument.id())}, {"createdDate", FieldValue::serverTimestamp()}});
                transaction.set(knowledgeDocument, entry);
            }
        }
        if (news) {
            Record entry{{"titel", AnyValue(textOr(values, "titel"))}, {"beschrijving", AnyValue(textOr(values, "beschrijving"))},
                         {"categorie", AnyValue(related.newsCategory)}, {"linkType", AnyValue("video")}, {"videoReference", videoReference}};
            audience(entry);
            if (news->exists()) {
                entry["_fl_meta_.lastModifiedBy"] = scope.uid;
                entry["_fl_meta_.lastModifiedDate"] = FieldValue::serverTimestamp();
                transaction.update(newsDocument, entry);
            } else {
                // A new item waits in review, so it is never mailed or shown before someone looks.
                entry["datum"] = newsDateText(DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now()));
                entry["emails"] = "geen";
                entry["order"] = 0;
                // The locale can be fixed, because news is refused above for every tenant but
                // "default".
                entry["_fl_meta_"] = AnyValue::map({{"createdBy", scope.uid}, {"env", "production"}, {"locale", "default"},
                                                    {"schema", "nieuws"}, {"schemaType", "collection"}, {"status", "review"},
                                                    {"docId", std::string(newsDocument.id())}, {"createdDate", FieldValue::serverTimestamp()}});
                transaction.set(newsDocument, entry);
            }
        }
        return {};
    });
    if (!committed) {
        // A refusal by the checks in the transaction is reported as unavailable; other failures
        // carry the backend's own error.
        if (refused) return std::unexpected(unavailableFailure());
        return std::unexpected(errorInfo(committed.error()));
    }
    // Sent only after the commit, when the records the files belong to exist. An error from here
    // concerns the authorisation, not the save, which has already been made; authorizeVideoMedia
    // can send the request again.
    if (auto done = authorise(id, "video", fileIDs, false); !done) return done;
    // Only the thumbnails are authorised for the knowledge entry, not the video files and
    // attachments.
    if (related.knowledge) return authorise(std::string(knowledgeDocument.id()), "knowledge", images, false);
    return {};
}

// Collects the file ids of a record in its stored form, each once and in order of first
// appearance. Thumbnail a, video b and attachments a and c give a, b, c, with only a in images.
// The images list may be null; it is added to, not cleared.
std::vector<std::string> videoMediaFileIDs(const Record& stored, std::vector<std::string>* images)
{
    std::vector<std::string> ids;
    const auto add = [&ids](std::string id) {
        if (std::ranges::find(ids, id) == ids.end()) ids.push_back(std::move(id));
    };
    if (const auto* list = at(stored, "afbeelding"); list && list->arrayValue())
        for (const auto& entry : *list->arrayValue())
            if (auto id = referenceID(&entry)) {
                // Copied before the id is moved into the main list on the next line; after the
                // move its content can no longer be relied on.
                if (images && std::ranges::find(*images, *id) == images->end()) images->push_back(*id);
                add(std::move(*id));
            }
    if (const auto* map = at(stored, "videoFiles"); map && map->mapValue())
        for (const auto& [language, list] : *map->mapValue())
            if (list.arrayValue())
                for (const auto& entry : *list.arrayValue())
                    if (auto id = referenceID(&entry)) add(std::move(*id));
    if (const auto* list = at(stored, "bestanden"); list && list->arrayValue())
        for (const auto& entry : *list->arrayValue())
            if (const auto* id = entry["id"]; id && id->stringValue()) add(*id->stringValue());
    return ids;
}

// Sends the media authorisation of a saved video again, working from the stored record and not
// from an open editor. The video gets all its files, and each knowledge or news entry that refers
// to it gets the thumbnails. The first failure ends the run, leaving the requests already made in
// place.
bool NativeAdminModel::authorizeVideoMedia(const std::string& videoID, std::function<void(bool)> done, Translate translate)
{
    if (!translate) translate = [](std::string_view key) { return adminLocalized(key); };
    return performWithScope(
        [scope = this->scope(), schoolID = schoolID_, id = videoID,
         confirmed = translate("NATIVE.CONTENT_MEDIA.CONFIRMED")]() -> AdminResult<Apply> {
            const auto& tenant = scope->context.tenant.tenant;
            if (!scope->canOpen || (tenant == "default" && !scope->isRootSuper()) || !isValidRecordID(id))
                return std::unexpected(unavailableFailure());
            auto database = scope->db();
            if (!database || !scope->services.functions) return std::unexpected(unavailableFailure());
            const auto document = database->collection("videos").document(id);
            // Read from the server and not from a local cache, so the files sent are those the
            // record has now.
            auto stored = document.get(CloudBackend::Source::server);
            if (!stored) return std::unexpected(errorInfo(stored.error()));
            if (!stored->exists() || !videoRecordInScope(*scope, schoolID, stored->data())) return std::unexpected(unavailableFailure());
            std::vector<std::string> images;
            const auto files = videoMediaFileIDs(stored->data(), &images);
            const auto call = [&](const std::string& source, std::string_view kind, const std::vector<std::string>& ids) -> AdminResult<void> {
                const auto reply = BackendCallable(scope->services.functions, "authorizeContentMedia")
                                       .call(AnyValue::map({{"tenant", tenant}, {"sourceId", source}, {"kind", std::string(kind)},
                                                            {"fileIds", AnyValue(AnyValue::Array(ids.begin(), ids.end()))}}));
                if (!reply) return std::unexpected(errorInfo(reply.error()));
                return {};
            };
            const Apply notice = [confirmed](NativeAdminModel& model) { model.setNotice(confirmed); };
            // Without files there is nothing to authorise, and the run still counts as confirmed.
            if (files.empty()) return notice;
            if (auto sent = call(id, "video", files); !sent) return std::unexpected(sent.error());
            // The entries searched for below receive thumbnails only, so without any the search is
            // skipped.
            if (images.empty()) return notice;
            for (const auto& [collection, kind] : {std::pair{"documentatie", "knowledge"}, std::pair{"nieuws", "news"}}) {
                auto embedding = scope->fetchAllDocuments(database->collection(collection).where(
                    "videoReference", FilterOperator::equal, AnyValue(document.value())));
                if (!embedding) return std::unexpected(embedding.error());
                for (const auto& content : *embedding) {
                    if (auto sent = call(std::string(content.id()), kind, images); !sent) return std::unexpected(sent.error());
                    // Checked after each entry, so a long run stops as soon as access ends instead
                    // of going through the remaining entries.
                    if (auto access = scope->requireAccess(); !access) return std::unexpected(access.error());
                }
            }
            return notice;
        },
        std::move(done));
}

// Reads a workflow's answer on two levels. The outer optional is empty when the reply names
// another workflow or its status is outside 200 to 299. The inner one is empty when the run was
// accepted without an id. Status 202 with runId "r7" gives "r7"; status 500 gives none at all.
std::optional<std::optional<std::string>> workflowRunFromReply(const AnyValue& reply, std::string_view workflow)
{
    const auto* name = reply["workflow"];
    const auto* status = reply["status"];
    if (!name || !name->stringValue() || *name->stringValue() != workflow) return std::nullopt;
    if (!status || !status->intValue() || *status->intValue() < 200 || *status->intValue() > 299) return std::nullopt;
    // chatId comes first, so it wins when the reply holds both.
    for (const auto* key : {"chatId", "runId"})
        if (const auto* run = reply[key]; run && run->stringValue()) return std::optional<std::string>(*run->stringValue());
    // The outer optional must hold a value here; returning nullopt would turn an accepted run
    // without an id into a refused one.
    return std::optional<std::string>();
}

// Starts one of two workflows and gives back its run id when there is one. Creating uses only the
// folder, publishing only the record; any other workflow name is refused. Both are kept to the
// root super administrator in the "default" tenant.
AdminResult<std::optional<std::string>> triggerVideoWorkflow(const AdminScope& scope, const std::string& schoolID, std::string_view workflow,
                                                             const std::optional<AdminManagedRecord>& record, std::string_view folder)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!scope.canOpen || !scope.isRootSuper() || scope.context.tenant.tenant != "default" || !scope.services.functions)
        return std::unexpected(unavailableFailure());
    AnyValue payload;
    if (workflow == videoCreateWorkflow) {
        // Checked before anything is sent: a folder that isSafeAbsolutePath does not accept never
        // reaches the backend.
        if (!isSafeAbsolutePath(folder)) return std::unexpected(unavailableFailure());
        payload = AnyValue::map({{"nextcloudFolderPath", std::string(folder)}});
    } else if (workflow == videoPublishWorkflow) {
        if (!record || !isValidRecordID(record->id)) return std::unexpected(unavailableFailure());
        auto database = scope.db();
        if (!database) return std::unexpected(unavailableFailure());
        // A video changed since the list was read is published only after a reload shows the change.
        auto stored = database->collection("videos").document(record->id).get(CloudBackend::Source::server);
        if (!stored) return std::unexpected(errorInfo(stored.error()));
        if (!stored->exists() || !videoRecordInScope(scope, schoolID, stored->data()) || stored->data() != record->data)
            return std::unexpected(unavailableFailure());
        payload = AnyValue::map({{"docId", record->id}});
    } else {
        return std::unexpected(unavailableFailure());
    }
    const auto reply = BackendCallable(scope.services.functions, "triggerN8nWorkflow", 600.0)
                           .call(AnyValue::map({{"workflow", std::string(workflow)}, {"payload", std::move(payload)}}));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    auto run = workflowRunFromReply(*reply, workflow);
    if (!run) return std::unexpected(unavailableFailure());
    // The workflow has been started by now. When access ended during the call, the caller gets the
    // access error and not the run id.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    return std::move(*run);
}

// Removes a video only if it is still exactly the record the caller holds. If it was changed or
// deleted since loading, the answer is unavailable and the stored document stays as it is.
AdminResult<void> deleteVideo(const AdminScope& scope, const std::string& schoolID, const AdminManagedRecord& record)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!mayManage(scope, schoolID) || !isValidRecordID(record.id)) return std::unexpected(unavailableFailure());
    auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    const auto document = database->collection("videos").document(record.id);
    bool refused = false;
    const auto committed = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
        auto stored = transaction.get(document);
        if (!stored) return std::unexpected(stored.error());
        // Assigned anew on every run of the body, so a repeated transaction needs no separate
        // reset.
        refused = !stored->exists() || stored->data() != record.data || !videoRecordInScope(scope, schoolID, stored->data());
        if (refused) return std::unexpected(refusedInTransaction());
        transaction.remove(document);
        return {};
    });
    if (committed) return {};
    if (refused) return std::unexpected(unavailableFailure());
    return std::unexpected(errorInfo(committed.error()));
}

// Gives the order as text for the editor, and an empty text when it is missing or no number. The
// kind is tested as well, so that only a true integer is printed as one.
std::string videoOrderText(const Record& values)
{
    const auto found = values.find("order");
    if (found == values.end()) return {};
    if (const auto whole = found->second.intValue(); whole && found->second.kind() == AnyValue::Kind::Integer) return std::to_string(*whole);
    // Seventeen significant digits are enough to restore any double exactly; 1.5 still reads
    // "1.5".
    if (const auto number = found->second.numberValue()) return QString::number(*number, 'g', 17).toStdString();
    return {};
}

// Takes over a typed order, or removes the key when the text is no whole number. "+12" gives 12
// and "-3" gives -3, while "1.5", " 7" and an empty text remove it.
void setVideoOrder(Record& values, std::string_view typed)
{
    std::string_view digits = typed;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    // The sign has been cut off once, so a second one fails here: "+-5" leaves "-5", which is not
    // all digits.
    const bool whole = !digits.empty() && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
    std::int64_t number = 0;
    // from_chars accepts a minus but no plus, so a leading plus is skipped.
    const auto* begin = typed.data() + (!typed.empty() && typed.front() == '+' ? 1 : 0);
    if (whole) {
        const auto [end, error] = std::from_chars(begin, typed.data() + typed.size(), number);
        // Digits alone do not make a usable number: "99999999999999999999" is too large for 64
        // bits, reports an error and ends with the key removed, not with a cut-off value.
        if (error == std::errc() && end == typed.data() + typed.size()) {
            values["order"] = AnyValue(number);
            return;
        }
    }
    values.erase("order");
}

// The category must match exactly, and an empty one lets every video through. The query is trimmed
// and searched as one phrase, ignoring case, in title and description; a query of spaces only
// counts as empty.
bool videoMatchesFilter(const AdminManagedRecord& record, const std::string& category, std::string_view query)
{
    if (!category.empty()) {
        const auto* stored = recordTextAt(record.data, "categorie");
        if (!stored || *stored != category) return false;
    }
    const auto trimmed = QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size())).trimmed();
    if (trimmed.isEmpty()) return true;
    for (const char* key : {"titel", "beschrijving"})
        if (const auto* text = recordTextAt(record.data, key); text && QString::fromStdString(*text).contains(trimmed, Qt::CaseInsensitive))
            return true;
    return false;
}

// Builds the subject choices, starting with an empty one that fillSubjects shows as the inherit
// entry. A chosen subject missing from the list is added at the end with its id as label, so that
// opening the editor does not silently drop it.
std::vector<VideoSubjectOption> videoSubjectOptions(const std::vector<AdminManagedRecord>& subjects, const std::string& chosen)
{
    std::vector<VideoSubjectOption> options{{std::string(), std::string()}};
    bool found = false;
    for (const auto& subject : subjects) {
        options.push_back({subject.id, recordName(subject.data, subject.id)});
        found = found || subject.id == chosen;
    }
    if (!chosen.empty() && !found) options.push_back({chosen, chosen});
    return options;
}

} // namespace Korvane::Admin
