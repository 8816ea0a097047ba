#include "Korvane/Admin/Content/Videos/VideoLibrary.h"

#include "Korvane/Files/FileFailure.h"
#include "Korvane/Surveys/SurveySchema.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace Korvane::Admin {

using CloudBackend::BackendError;
using CloudBackend::FieldValue;
using CloudBackend::FilterOperator;
using DesktopCore::AnyValue;

const std::array<std::string_view, 27> videoRecordKeys = {
    "titel", "beschrijving", "categorie", "visibility", "order", "niveau", "tags", "medewerker", "leerling",
    "admin", "heeftVerwerking", "verwerking", "geschiktAlsOnboardingVideoVoorMedewerkers",
    "geschiktAlsOnboardingVideoVoorLeerlingen", "isExterneLink", "link", "youtubeId", "thumbnailUrl", "youtubeDuration",
    "youtubePublishedAt", "afbeelding", "videoFiles", "bestanden", "translations", "school", "vak", "_nativeStatus"};
const std::array<std::pair<std::string_view, std::string_view>, 5> videoCategoryLabels = {{
    {"ontdekken", "ADMIN.VIDEOS.CATEGORIES.ONTDEKKEN"},
    {"leren", "ADMIN.VIDEOS.CATEGORIES.LEREN"},
    {"inspireren", "ADMIN.VIDEOS.CATEGORIES.INSPIREREN"},
    {"vaardigheden", "ADMIN.VIDEOS.CATEGORIES.VAARDIGHEDEN"},
    {"beheer", "ADMIN.VIDEOS.CATEGORIES.BEHEER"},
}};
const std::array<VideoSwitch, 6> videoRecordSwitches = {{
    {"medewerker", "ADMIN.NIEUWS.DIALOG.EMPLOYEE", true},
    {"leerling", "ADMIN.NIEUWS.DIALOG.STUDENT", true},
    {"admin", "ADMIN.NIEUWS.DIALOG.ADMIN", true},
    {"heeftVerwerking", "ADMIN.VIDEOS.VIDEO_FORM.HAS_PROCESSING", false},
    {"geschiktAlsOnboardingVideoVoorMedewerkers", "ADMIN.VIDEOS.VIDEO_FORM.ONBOARDING_MEDEWERKERS", false},
    {"geschiktAlsOnboardingVideoVoorLeerlingen", "ADMIN.VIDEOS.VIDEO_FORM.ONBOARDING_LEERLINGEN", false},
}};

namespace {

constexpr std::int64_t orderLimit = 9'000'000'000'000'000;

const AnyValue* at(const Record& data, std::string_view key)
{
    const auto found = data.find(key);
    return found == data.end() ? nullptr : &found->second;
}
std::string textOr(const Record& data, std::string_view key)
{
    const auto* value = at(data, key);
    return value && value->stringValue() ? *value->stringValue() : std::string();
}
bool isRecordKey(std::string_view key) { return std::ranges::find(videoRecordKeys, key) != videoRecordKeys.end(); }

bool mayManage(const AdminScope& scope, std::string_view schoolID)
{
    if (!scope.canOpen) return false;
    if (scope.context.tenant.tenant == "default") return scope.isRootSuper();
    return !schoolID.empty() || scope.isRootSuper();
}

bool textsWithin(const AnyValue& value)
{
    if (const auto* text = value.stringValue()) return text->size() <= 100'000;
    if (const auto* list = value.arrayValue()) return std::ranges::all_of(*list, textsWithin);
    if (const auto* map = value.mapValue())
        return std::ranges::all_of(*map, [](const auto& entry) { return textsWithin(entry.second); });
    return true;
}

AnyValue references(const std::shared_ptr<CloudBackend::Firestore>& database, std::string_view collection, const AnyValue* ids)
{
    AnyValue::Array made;
    if (ids && ids->arrayValue())
        for (const auto& id : *ids->arrayValue())
            if (id.stringValue() && isValidRecordID(*id.stringValue()))
                made.emplace_back(database->collection(collection).document(*id.stringValue()).value());
    return AnyValue(std::move(made));
}

BackendError refusedInTransaction()
{
    return BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::failedPrecondition, "video refused");
}

} // namespace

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

Record videoEditorValues(const Record& stored, std::string_view tenant)
{
    Record values;
    for (const auto& [key, value] : stored)
        if (isRecordKey(key)) values.emplace(key, value);
    for (const auto* key : {"titel", "beschrijving"})
        if (!values.contains(key)) values[key] = "";
    if (!values.contains("categorie")) values["categorie"] = "ontdekken";
    if (!values.contains("visibility")) values["visibility"] = tenant == "default" ? "e-learning" : "public";
    if (!values.contains("order")) values["order"] = 0;
    const auto* meta = at(stored, "_fl_meta_");
    const auto* status = meta ? (*meta)["status"] : nullptr;
    values["_nativeStatus"] = status && status->stringValue() ? *status->stringValue() : std::string(tenant == "default" ? "draft" : "publish");
    AnyValue::Array pictures;
    if (const auto* list = at(stored, "afbeelding"); list && list->arrayValue())
        for (const auto& entry : *list->arrayValue())
            if (auto id = referenceID(&entry)) pictures.emplace_back(std::move(*id));
    values["afbeelding"] = AnyValue(std::move(pictures));
    AnyValue::Map files;
    if (const auto* map = at(stored, "videoFiles"); map && map->mapValue())
        for (const auto& [language, list] : *map->mapValue()) {
            AnyValue::Array ids;
            if (list.arrayValue())
                for (const auto& entry : *list.arrayValue())
                    if (auto id = referenceID(&entry)) ids.emplace_back(std::move(*id));
            files[language] = AnyValue(std::move(ids));
        }
    values["videoFiles"] = AnyValue(std::move(files));
    AnyValue::Array attachments;
    if (const auto* list = at(stored, "bestanden"); list && list->arrayValue())
        for (const auto& entry : *list->arrayValue()) {
            const auto* id = entry["id"];
            if (!id || !id->stringValue()) continue;
            std::string name = *id->stringValue();
            for (const auto* key : {"file", "originalFileName", "displayName"})
                if (const auto* text = entry[key]; text && text->stringValue()) name = *text->stringValue();
            attachments.emplace_back(AnyValue::map({{"id", *id}, {"displayName", name}}));
        }
    values["bestanden"] = AnyValue(std::move(attachments));
    values["vak"] = referenceID(at(stored, "vak")).value_or("");
    values.erase("school");
    for (const auto& row : videoRecordSwitches)
        if (!stored.contains(row.key)) values[std::string(row.key)] = row.initial;
    return values;
}

bool isValidVideoRecord(const Record& values, bool processingChanged)
{
    if (!std::ranges::all_of(values, [](const auto& entry) { return isRecordKey(entry.first); })) return false;
    const auto title = textOr(values, "titel");
    if (title.find_first_not_of(" \t\r\n") == std::string::npos) return false;
    if (const auto visibility = textOr(values, "visibility"); visibility != "public" && visibility != "e-learning") return false;
    if (const auto status = textOr(values, "_nativeStatus"); status != "publish" && status != "review" && status != "draft") return false;
    const auto* order = at(values, "order");
    const auto number = order ? order->numberValue() : std::nullopt;
    if (!number || !std::isfinite(*number) || std::floor(*number) != *number || std::fabs(*number) > static_cast<double>(orderLimit)) return false;
    if (!std::ranges::all_of(values, [](const auto& entry) { return textsWithin(entry.second); })) return false;
    if (const auto* external = at(values, "isExterneLink"); external && external->boolValue() == true) {
        const QUrl url(QString::fromStdString(textOr(values, "link")), QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
    }
    if (const auto* quiz = at(values, "heeftVerwerking"); processingChanged && quiz && quiz->boolValue() == true) {
        const auto* document = at(values, "verwerking");
        if (!document || !document->mapValue() || !isValidSurveySchema(*document->mapValue())) return false;
    }
    return true;
}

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
    if (currentSchool && currentSchool() != schoolID) return std::unexpected(unavailableFailure());
    std::vector<AdminManagedRecord> records;
    for (const auto& document : *documents)
        if (isValidRecordID(document.id()) && videoRecordInScope(scope, schoolID, document.data()))
            records.push_back({std::string(document.id()), document.data()});
    return records;
}

AdminResult<void> saveVideo(const AdminScope& scope, const std::string& schoolID, const std::string& id, const Record& values,
                            const std::optional<AdminManagedRecord>& original)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const auto& tenant = scope.context.tenant.tenant;
    if (!mayManage(scope, schoolID) || !isValidRecordID(id) || (original && original->id != id)) return std::unexpected(unavailableFailure());
    if (!isValidVideoRecord(values, videoProcessingChanged(values, original))) return std::unexpected(unavailableFailure());
    // A new video needs a school to live in, outside the platform's own tenant.
    if (!original && tenant != "default" && !isValidRecordID(schoolID)) return std::unexpected(unavailableFailure());
    auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());

    std::int64_t newOrder = 0;
    if (!original) {
        auto listed = loadVideos(scope, schoolID);
        if (!listed) return std::unexpected(listed.error());
        for (const auto& record : *listed)
            if (const auto* order = at(record.data, "order"); order && order->intValue()) newOrder = std::max(newOrder, *order->intValue() + 1);
        if (newOrder > orderLimit) return std::unexpected(errorInfo(FileFailure::tooLarge));
    }

    const auto document = database->collection("videos").document(id);
    bool refused = false;
    const auto committed = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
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
        Record fields = values;
        const auto status = textOr(values, "_nativeStatus").empty() ? std::string("publish") : textOr(values, "_nativeStatus");
        fields.erase("_nativeStatus");
        fields.erase("school");
        fields["afbeelding"] = references(database, "bestanden", at(values, "afbeelding"));
        AnyValue::Map files;
        if (const auto* map = at(values, "videoFiles"); map && map->mapValue())
            for (const auto& [language, ids] : *map->mapValue()) files[language] = references(database, "bestanden", &ids);
        fields["videoFiles"] = AnyValue(std::move(files));
        const auto subject = textOr(values, "vak");
        if (isValidRecordID(subject)) fields["vak"] = AnyValue(database->collection("vakken").document(subject).value());
        else if (original) fields["vak"] = FieldValue::deleteField();
        else fields.erase("vak");
        if (original) {
            fields["_fl_meta_.status"] = status;
            fields["_fl_meta_.lastModifiedBy"] = scope.uid;
            fields["_fl_meta_.lastModifiedDate"] = FieldValue::serverTimestamp();
            transaction.update(document, fields);
        } else {
            fields["order"] = newOrder;
            if (tenant != "default") fields["school"] = AnyValue(database->collection("scholen").document(schoolID).value());
            fields["_fl_meta_"] = AnyValue::map({{"createdBy", scope.uid}, {"env", "production"}, {"locale", tenant},
                                                 {"schema", "videos"}, {"schemaType", "collection"}, {"status", status},
                                                 {"docId", id}, {"fl_id", id}, {"createdDate", FieldValue::serverTimestamp()}});
            transaction.set(document, fields);
        }
        return {};
    });
    if (committed) return {};
    if (refused) return std::unexpected(unavailableFailure());
    return std::unexpected(errorInfo(committed.error()));
}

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
        refused = !stored->exists() || stored->data() != record.data || !videoRecordInScope(scope, schoolID, stored->data());
        if (refused) return std::unexpected(refusedInTransaction());
        transaction.remove(document);
        return {};
    });
    if (committed) return {};
    if (refused) return std::unexpected(unavailableFailure());
    return std::unexpected(errorInfo(committed.error()));
}

} // namespace Korvane::Admin
