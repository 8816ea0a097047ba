// How the platform's news items, their pictures and videos are loaded, saved, published, translated and deleted.

#include "Korvane/Admin/Content/News/NewsAdmin.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/FileRules/FileFailure.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>

namespace Korvane::Admin {

using CloudBackend::BackendError;
using CloudBackend::FieldValue;
using CloudBackend::FilterOperator;
using DesktopCore::AnyValue;

namespace {

// The filters match the `_fl_meta_` values saveNews gives a new item. Firestore leaves out
// documents that lack a filtered field or the "order" field, so an item written without one of
// them would not be listed. With no global database the result is an empty Query, which listenNews
// detects through `firestore()`.
CloudBackend::Query newsQuery(const AdminScope& scope)
{
    auto database = scope.global();
    if (!database) return {};
    return database->collection("nieuws")
        .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
        .where("_fl_meta_.locale", FilterOperator::equal, AnyValue("default"))
        .where("_fl_meta_.schema", FilterOperator::equal, AnyValue("nieuws"))
        .orderBy("order");
}

// Keeps the query's order and the data exactly as stored. isAsLoaded later compares the whole
// record, so a field added or reformatted here would make later saves and actions on that item be
// refused.
std::vector<AdminManagedRecord> liveRecords(const std::vector<CloudBackend::DocumentSnapshot>& documents)
{
    std::vector<AdminManagedRecord> records;
    for (const auto& document : documents)
        if (isLiveNewsRecord(document.data())) records.push_back({std::string(document.id()), document.data()});
    return records;
}

// Short form for the operations that return no value; the loaders build the same unavailable
// failure themselves.
AdminResult<void> refuse() { return std::unexpected(unavailableFailure()); }

// A missing key and a value that is not text both give the empty string. The returned reference
// points into `data` or to the static string, so a caller that keeps it must keep `data` alive as
// well.
const std::string& textOr(const Record& data, std::string_view key)
{
    static const std::string empty;
    const auto found = data.find(key);
    return found != data.end() && found->second.stringValue() ? *found->second.stringValue() : empty;
}

// A refusal inside a transaction body: the body fails with this marker and the caller answers
// with the unavailable file error instead of the database's.
BackendError refusedInTransaction() { return transactionRefusal("news refused"); }

// The stored item is the one the screen loaded: there, live and unchanged since.
bool isAsLoaded(const CloudBackend::DocumentSnapshot& stored, const Record& loaded)
{
    // The comparison covers the whole record, metadata included. If two screens load the same item
    // and one saves, the new `lastModifiedDate` makes the other screen's record differ, and its
    // save is refused instead of overwriting the first.
    return stored.exists() && isLiveNewsRecord(stored.data()) && stored.data() == loaded;
}

// Turns the end of a transaction into the caller's answer. `refused` is set by the body's `deny`;
// without it, the marker error would reach the user as if the database had failed.
AdminResult<void> transactionOutcome(const std::expected<void, BackendError>& committed, bool refused)
{
    if (committed) return {};
    if (refused) return refuse();
    return std::unexpected(errorInfo(committed.error()));
}

// Tests the same four metadata values that newsVideos filters on, so the two must change together;
// otherwise the list would offer videos that a save refuses. A record without a `_fl_meta_` map
// does not count as published.
bool isPublishedVideo(const Record& data)
{
    const auto found = data.find("_fl_meta_");
    const auto* meta = found == data.end() ? nullptr : found->second.mapValue();
    return meta && textOr(*meta, "locale") == "default" && textOr(*meta, "env") == "production" &&
           textOr(*meta, "schema") == "videos" && textOr(*meta, "status") == "publish";
}

} // namespace

// All three conditions must hold: a root super whose tenant is not "default" is turned away, just
// like someone who cannot open the area.
bool isNewsAdministrator(const AdminScope& scope)
{
    return scope.canOpen && scope.isRootSuper() && scope.context.tenant.tenant == "default";
}

AdminResult<std::vector<AdminManagedRecord>> loadNews(const AdminScope& scope)
{
    // The access check comes first because it carries its own error; someone with access who is no
    // news administrator gets the general unavailable failure. The other operations here follow
    // the same order.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!isNewsAdministrator(scope)) return std::unexpected(unavailableFailure());
    auto documents = scope.fetchAllDocuments(newsQuery(scope));
    if (!documents) return std::unexpected(documents.error());
    return liveRecords(*documents);
}

namespace {

// A media record's shown name: its own name field, else its "file", else its identifier.
std::string mediaName(const Record& data, std::string_view nameKey, std::string_view id)
{
    // The first text that is not empty wins. With an empty `originalFileName` and a `file` of
    // "A1.png" the name is "A1.png"; with both empty it is the document's identifier.
    for (const auto key : {nameKey, std::string_view("file")})
        if (const auto& text = textOr(data, key); !text.empty()) return text;
    return std::string(id);
}

// Lists the pictures an item may use. The query narrows the set on the server, and each record is
// then tested with isPublicImageRecord, the same test saveNews and newsImageData apply.
AdminResult<std::vector<AdminManagedRecord>> newsPictures(const AdminScope& scope)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!isNewsAdministrator(scope)) return std::unexpected(unavailableFailure());
    auto database = scope.global();
    if (!database) return std::unexpected(unavailableFailure());
    const auto query = database->collection("bestanden")
                           .where("_fl_meta_.locale", FilterOperator::equal, AnyValue("default"))
                           .where("type", FilterOperator::equal, AnyValue("images"))
                           .where("isOpenbaar", FilterOperator::equal, AnyValue(true));
    auto documents = scope.fetchAllDocuments(query);
    if (!documents) return std::unexpected(documents.error());
    std::vector<AdminManagedRecord> pictures;
    for (const auto& document : *documents) {
        if (!isValidRecordID(document.id()) || !isPublicImageRecord(document.data())) continue;
        auto data = document.data();
        // "naam" is added to the returned copy and is not stored, so a listed picture no longer
        // equals its database record and cannot be compared with isAsLoaded.
        data["naam"] = mediaName(data, "originalFileName", document.id());
        pictures.push_back({std::string(document.id()), std::move(data)});
    }
    return pictures;
}

AdminResult<std::vector<AdminManagedRecord>> newsVideos(const AdminScope& scope)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!isNewsAdministrator(scope)) return std::unexpected(unavailableFailure());
    auto database = scope.global();
    if (!database) return std::unexpected(unavailableFailure());
    // The same published videos that a save accepts as the item's link.
    const auto query = database->collection("videos")
                           .where("_fl_meta_.locale", FilterOperator::equal, AnyValue("default"))
                           .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
                           .where("_fl_meta_.schema", FilterOperator::equal, AnyValue("videos"))
                           .where("_fl_meta_.status", FilterOperator::equal, AnyValue("publish"));
    auto documents = scope.fetchAllDocuments(query);
    if (!documents) return std::unexpected(documents.error());
    std::vector<AdminManagedRecord> videos;
    for (const auto& document : *documents) {
        // saveNews refuses a video whose identifier is not valid, so such a record is not offered
        // as a choice.
        if (!isValidRecordID(document.id())) continue;
        auto data = document.data();
        data["naam"] = mediaName(data, "titel", document.id());
        videos.push_back({std::string(document.id()), std::move(data)});
    }
    return videos;
}

} // namespace

// Fetches a picture in two steps: the record is read by identifier, then the file named in its
// `storagePath` is downloaded. The caller passes no path, so what can be fetched is decided by the
// stored record.
AdminResult<DesktopCore::Bytes> newsImageData(const AdminScope& scope, CloudBackend::Storage& storage,
                                              const std::string& pictureID)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!isNewsAdministrator(scope) || !isValidRecordID(pictureID)) return std::unexpected(unavailableFailure());
    auto database = scope.global();
    if (!database) return std::unexpected(unavailableFailure());
    // Read from the server and not from the cache, so a picture that was removed or made private
    // since the list was loaded is judged by its present state.
    auto stored = database->collection("bestanden").document(pictureID).get(CloudBackend::Source::server);
    if (!stored) return std::unexpected(errorInfo(stored.error()));
    // Only what a news item may show: a public picture under "openbaar/".
    if (!stored->exists() || !isPublicImageRecord(stored->data())) return std::unexpected(unavailableFailure());
    // textOr returns a reference into this record, so the local keeps the path alive during the
    // download.
    const auto data = stored->data();
    auto bytes = storage.download(textOr(data, "storagePath"), 10'485'760, {}); // the upload's input limit
    if (!bytes) return std::unexpected(errorInfo(bytes.error()));
    return std::move(*bytes);
}

AdminResult<std::vector<AdminManagedRecord>> loadNewsMedia(const AdminScope& scope, bool images)
{
    return images ? newsPictures(scope) : newsVideos(scope);
}

// Stores the file and its "bestanden" record under one fresh identifier and returns the record in
// the form newsPictures gives, so the caller can add it to its list without loading again.
AdminResult<AdminManagedRecord> uploadNewsImage(const AdminScope& scope, CloudBackend::Storage& storage,
                                                const DesktopCore::Bytes& png, std::string_view title)
{
    static constexpr std::array<std::uint8_t, 8> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    // The length is compared with the signature before `std::equal` runs, because that call reads
    // eight bytes from `png` without checking its end. The upper limit of 5'242'880 bytes is 5
    // MiB, and exactly that size still passes.
    if (!isNewsAdministrator(scope) || png.size() > 5'242'880 || png.size() < signature.size() ||
        !std::equal(signature.begin(), signature.end(), png.begin()))
        return std::unexpected(unavailableFailure());
    auto database = scope.global();
    if (!database) return std::unexpected(unavailableFailure());
    // This identifier names both the document and the file, so the record's `id`, `file` and
    // `storagePath` agree.
    const auto id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    const auto path = "openbaar/native-news/" + id + ".png";
    // The file goes first: if the upload fails, no record is written that points to a missing
    // file.
    if (auto stored = storage.upload(path, png, "image/png", {}, {}); !stored) return std::unexpected(errorInfo(stored.error()));
    // Spaces around the title are removed before the cut, so they do not use up the 120 places.
    // `left` counts UTF-16 units, not bytes: a title of 130 plain letters keeps its first 120, and
    // ".png" is added after that.
    auto name = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())).trimmed().left(120).toStdString();
    // `type`, `isOpenbaar` and the "default" locale are what newsPictures filters on; without them
    // the new picture would be missing from the next list.
    Record data{{"id", id}, {"file", id + ".png"}, {"originalFileName", name + ".png"}, {"contentType", "image/png"},
                {"storagePath", path}, {"type", "images"}, {"status", "afgerond"}, {"isGegenereerd", false},
                {"isOpenbaar", true}, {"vervaltOp", AnyValue(nullptr)},
                {"folderId", AnyValue(database->collection("folders").document(scope.uid).value())},
                {"_fl_meta_", AnyValue::map({{"createdBy", scope.uid}, {"createdDate", FieldValue::serverTimestamp()},
                                             {"docId", id}, {"locale", "default"}})}};
    if (auto written = database->collection("bestanden").document(id).set(data); !written)
        return std::unexpected(errorInfo(written.error()));
    // Access can end while the upload runs, so it is checked again before the record is handed
    // out. The file and record already written stay in place.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    // Set after the write, so the stored record has no "naam" while the returned one matches a
    // listed picture. The returned `createdDate` is still the server timestamp marker, not the
    // time the server filled in.
    data["naam"] = name + ".png";
    return AdminManagedRecord{id, std::move(data)};
}

// Delivers the live items whenever the query's result changes, and failures through the same
// handler. Listening goes on as long as the returned registration allows, so the caller has to
// hold on to it.
AdminResult<CloudBackend::ListenerRegistration> listenNews(NativeAdminModel& model, NewsHandler handler)
{
    const auto scope = model.scope();
    if (auto access = scope->requireAccess(); !access) return std::unexpected(access.error());
    if (!isNewsAdministrator(*scope)) return std::unexpected(unavailableFailure());
    const auto query = newsQuery(*scope);
    // newsQuery gives an empty Query when there is no global database; listening on that would
    // have nothing to attach to.
    if (!query.firestore()) return std::unexpected(unavailableFailure());
    // Both callbacks need the one handler, so they share ownership of it, and it lives as long as
    // either of them does.
    auto shared = std::make_shared<NewsHandler>(std::move(handler));
    // A QPointer becomes null when the model is destroyed, so the callbacks hold no dangling
    // pointer if an answer arrives after that.
    const QPointer<NativeAdminModel> guard(&model);
    return query.addSnapshotListener(
        [guard, shared](const CloudBackend::QuerySnapshot& snapshot) {
            // A cached snapshot can be out of date or incomplete, so it is dropped and the handler
            // waits for the server's answer.
            if (snapshot.metadata.fromCache) return;
            // The records are copied out of the snapshot before the switch of threads, because the
            // snapshot reference is valid just for the duration of the callback.
            onMainThread(guard, [shared, records = liveRecords(snapshot.documents)](NativeAdminModel& admin) mutable {
                // Checked again for each delivery: the listener can outlive the rights it was
                // started with, and then the handler gets the failure instead of the items.
                if (auto access = admin.requireAccess(); !access) return (*shared)(std::unexpected(access.error()));
                if (!isNewsAdministrator(*admin.scope())) return (*shared)(std::unexpected(unavailableFailure()));
                (*shared)(std::move(records));
            });
        },
        [guard, shared](const BackendError& error) {
            onMainThread(guard, [shared, failure = errorInfo(error)](NativeAdminModel&) { (*shared)(std::unexpected(failure)); });
        });
}

// Creates an item when `original` is empty and otherwise updates it. Checks that need no database
// come first, then the order of a new item is worked out, and one transaction checks the stored
// documents again and writes the item together with its picture.
AdminResult<void> saveNews(const AdminScope& scope, const std::string& id, const std::optional<AdminManagedRecord>& original,
                           const Record& payload)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!isNewsAdministrator(scope) || !isValidRecordID(id) || !isValidNewsPayload(payload)) return refuse();
    const auto& keys = newsPayloadKeys();
    // The payload is later copied whole into the stored document, so one unknown key refuses the
    // save; it is not silently dropped or written.
    if (!std::ranges::all_of(payload, [&](const auto& entry) { return keys.contains(entry.first); })) return refuse();
    const auto& picture = textOr(payload, "beeld");
    const auto& linkType = textOr(payload, "linkType");
    const auto& video = textOr(payload, "videoReference");
    // The video's identifier is tested just for a video link. With another link type, whatever
    // `videoReference` holds is ignored and later removed.
    if (!isValidRecordID(picture) || (linkType == "video" && !isValidRecordID(video))) return refuse();
    if (original && original->id != id) return refuse();
    auto database = scope.global();
    if (!database) return refuse();

    // A new item goes before every other: the lowest order minus one.
    std::optional<AdminManagedRecord> lowest;
    std::int64_t newOrder = 0;
    if (!original) {
        auto listed = loadNews(scope);
        if (!listed) return std::unexpected(listed.error());
        // An order that is missing or not an integer counts as 0, so the comparison works for each
        // listed item.
        const auto orderOf = [](const AdminManagedRecord& record) {
            const auto found = record.data.find("order");
            return found != record.data.end() && found->second.intValue() ? *found->second.intValue() : std::int64_t{0};
        };
        for (const auto& record : *listed)
            if (!lowest || orderOf(record) < orderOf(*lowest)) lowest = record;
        if (lowest) {
            const auto order = orderOf(*lowest);
            // Leaves room for the subtraction below. If the limit were 100, a lowest order of -99
            // would give -100 and pass, while -100 would be refused because -101 falls outside the
            // range. With no items listed, the new order stays 0.
            if (order < -newsOrderLimit + 1 || order > newsOrderLimit) return std::unexpected(errorInfo(FileFailure::tooLarge));
            newOrder = order - 1;
        }
    }

    const auto newsDocument = database->collection("nieuws").document(id);
    const auto pictureDocument = database->collection("bestanden").document(picture);
    // A reference needs an identifier that is not empty, so "-" fills it for items without a
    // video. That reference is neither read nor stored, since both uses are limited to video
    // links.
    const auto videoDocument = database->collection("videos").document(linkType == "video" ? video : std::string("-"));
    bool refused = false;
    // Firestore requires a transaction's reads to come before its writes, so the item, picture,
    // video and lowest item are all read before the first update or set. A new check that reads a
    // document belongs above the writes.
    const auto committed = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
        // Firestore can run the body again when a document it read has changed. Without this
        // reset, a refusal from an earlier run could hide a database error from a later one.
        refused = false;
        const auto deny = [&] {
            refused = true;
            return std::unexpected(refusedInTransaction());
        };
        if (auto access = scope.requireAccess(); !access) return deny();
        auto stored = transaction.get(newsDocument);
        if (!stored) return std::unexpected(stored.error());
        // An edit needs the item unchanged and not being sent. A new item needs its identifier to
        // be free, because `set` would otherwise replace the document already there.
        if (original) {
            if (!isAsLoaded(*stored, original->data)) return deny();
            if (isNewsSending(stored->data())) return deny();
        } else if (stored->exists()) {
            return deny();
        }
        // The picture may have changed since the editor listed it, so its record is tested again
        // in the same transaction that links to it.
        auto image = transaction.get(pictureDocument);
        if (!image) return std::unexpected(image.error());
        if (!image->exists() || !isPublicImageRecord(image->data())) return deny();
        if (linkType == "video") {
            auto clip = transaction.get(videoDocument);
            if (!clip) return std::unexpected(clip.error());
            if (!clip->exists() || !isPublishedVideo(clip->data())) return deny();
        }
        // `newOrder` was derived outside the transaction. If the item it came from has since
        // moved, changed or gone, the number has lost its basis and the save is refused. For an
        // edit or an empty list there is nothing to check.
        if (lowest) {
            auto first = transaction.get(database->collection("nieuws").document(lowest->id));
            if (!first) return std::unexpected(first.error());
            if (!isAsLoaded(*first, lowest->data)) return deny();
        }

        Record document = payload;
        // Just "draft" gives a draft; a missing or different value publishes. The helper key is
        // then erased, because the status is stored under `_fl_meta_`.
        const auto status = textOr(document, "_nativeStatus") == "draft" ? std::string("draft") : std::string("publish");
        document.erase("_nativeStatus");
        // The payload holds the picture's identifier as text, while the stored field is an array
        // with one document reference.
        document["beeld"] = AnyValue::array({AnyValue(pictureDocument.value())});
        const auto date = newsDateFromValue(&payload.at("datum"));
        // A date that cannot be read falls back to the present moment, so the item is still saved
        // with a date.
        document["datum"] = newsDateText(date.value_or(DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now())));
        document["externeLink"] = linkType == "external";
        // An update leaves fields it does not name as they are, so an edit that drops the video
        // must delete the old reference explicitly. A new item has no old field, so leaving the
        // key out is enough.
        if (linkType == "video") document["videoReference"] = AnyValue(videoDocument.value());
        else if (original) document["videoReference"] = FieldValue::deleteField();
        else document.erase("videoReference");
        if (original) {
            // Dotted keys change single entries inside `_fl_meta_`. Passing a whole map here would
            // replace it and lose entries such as `createdBy`, `env` and `schema`, and with them
            // the item's place in newsQuery.
            document["_fl_meta_.status"] = status;
            document["_fl_meta_.lastModifiedDate"] = FieldValue::serverTimestamp();
            document["_fl_meta_.lastModifiedBy"] = scope.uid;
            transaction.update(newsDocument, document);
        } else {
            document["id"] = id;
            document["order"] = newOrder;
            document["emails"] = "geen";
            // These metadata values and `order` are what newsQuery looks for, so leaving one out
            // would store an item that the list does not show.
            document["_fl_meta_"] = AnyValue::map({{"createdBy", scope.uid}, {"env", "production"}, {"locale", "default"},
                                                   {"schema", "nieuws"}, {"schemaType", "collection"}, {"status", status},
                                                   {"docId", id}, {"fl_id", id}, {"createdDate", FieldValue::serverTimestamp()},
                                                   {"lastModifiedDate", FieldValue::serverTimestamp()}});
            transaction.set(newsDocument, document);
        }
        // Part of the same transaction, so the picture's `vervaltOp` is cleared exactly when the
        // item that uses it is saved; if one write fails, neither happens.
        transaction.update(pictureDocument, Record{{"vervaltOp", AnyValue(nullptr)}});
        return {};
    });
    return transactionOutcome(committed, refused);
}

// Runs one of five named actions on an item, under the same rule as an edit: the stored item must
// equal `data` and must not be in the middle of sending.
AdminResult<void> applyNewsAction(const AdminScope& scope, const std::string& id, const Record& data, std::string_view action)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    static constexpr std::array<std::string_view, 5> actions = {"publish", "draft", "testen", "verzenden", "delete"};
    if (!isNewsAdministrator(scope) || !isValidRecordID(id) || std::ranges::find(actions, action) == actions.end()) return refuse();
    auto database = scope.global();
    if (!database) return refuse();
    const auto newsDocument = database->collection("nieuws").document(id);
    bool refused = false;
    const auto committed = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
        refused = false;
        const auto deny = [&] {
            refused = true;
            return std::unexpected(refusedInTransaction());
        };
        if (auto access = scope.requireAccess(); !access) return deny();
        auto stored = transaction.get(newsDocument);
        if (!stored) return std::unexpected(stored.error());
        if (!isAsLoaded(*stored, data)) return deny();
        if (isNewsSending(stored->data())) return deny();
        // Both of these actions need a published item; a draft has to be published first, in a
        // separate action.
        if ((action == "testen" || action == "verzenden") && !isPublishedNews(stored->data())) return deny();
        // Returns before the fields are built, since a removed document has nothing left to
        // update.
        if (action == "delete") {
            transaction.remove(newsDocument);
            return {};
        }
        Record fields{{"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()}, {"_fl_meta_.lastModifiedBy", scope.uid}};
        // The action's name is itself the stored value: "draft" sets the status to "draft" and
        // leaves `emails` alone, while "testen" sets `emails` to "testen" and leaves the status
        // alone.
        if (action == "publish" || action == "draft") fields["_fl_meta_.status"] = std::string(action);
        else fields["emails"] = std::string(action);
        transaction.update(newsDocument, fields);
        return {};
    });
    return transactionOutcome(committed, refused);
}

// Returns the translations without storing them; the caller decides what to do with them. The
// reply is taken whole or not at all: one unknown language, unknown field or unfit text discards
// the rest too.
AdminResult<NewsTranslations> translateNews(const AdminScope& scope, const std::string& id, const Record& payload)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!isNewsAdministrator(scope) || !isValidRecordID(id)) return std::unexpected(unavailableFailure());
    AnyValue::Map texts;
    bool anyText = false;
    for (const auto field : newsTranslatableFields) {
        const auto& value = textOr(payload, field);
        // The size counts bytes, not characters, so in UTF-8 a letter such as "é" takes two of
        // them.
        if (value.size() > newsTextLimit) return std::unexpected(errorInfo(FileFailure::tooLarge));
        anyText = anyText || !value.empty();
        texts.emplace(std::string(field), AnyValue(value));
    }
    // Empty fields are sent along with filled ones, but when all of them are empty the backend is
    // not called.
    if (!anyText) return std::unexpected(unavailableFailure());
    auto reply = BackendCallable(scope.services.functions, "translateContent", newsTranslationTimeoutSeconds)
                     .call(AnyValue::map({{"collection", AnyValue("nieuws")}, {"docId", AnyValue(id)}, {"documentData", AnyValue(std::move(texts))}}));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    // The call can take long enough for access to end, so it is checked again before the texts are
    // handed out.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const auto* success = (*reply)["success"];
    const auto* translations = (*reply)["translations"];
    // `success` must be the boolean true; a missing value, false or a text such as "true" is a
    // failure.
    if (!success || success->boolValue() != true || !translations || !translations->mapValue()) return std::unexpected(unavailableFailure());
    NewsTranslations accepted;
    for (const auto& [language, fields] : *translations->mapValue()) {
        if (std::ranges::find(newsTranslationLanguages, language) == newsTranslationLanguages.end() || !fields.mapValue()) return std::unexpected(unavailableFailure());
        // Creates the language's entry even if its map is empty. A language the reply leaves out
        // has no entry at all, and that is not an error.
        auto& into = accepted[language];
        for (const auto& [field, value] : *fields.mapValue()) {
            if (std::ranges::find(newsTranslatableFields, field) == newsTranslatableFields.end()) return std::unexpected(unavailableFailure());
            if (!value.stringValue() || value.stringValue()->size() > newsTextLimit) return std::unexpected(unavailableFailure());
            into.emplace(field, *value.stringValue());
        }
    }
    return accepted;
}

// Starts the backend workflow for a stored item. Just the identifier is sent, so edits not yet
// saved on the screen cannot reach the post.
AdminResult<void> publishNewsToLinkedIn(const AdminScope& scope, const std::string& id, const Record& data)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!isNewsAdministrator(scope) || !isValidRecordID(id)) return refuse();
    auto database = scope.global();
    if (!database) return refuse();
    // Read from the server, because a cached copy could equal the screen's record while the stored
    // item has already changed.
    auto stored = database->collection("nieuws").document(id).get(CloudBackend::Source::server);
    if (!stored) return std::unexpected(errorInfo(stored.error()));
    // The post is made from the stored item: it must be the one the screen shows.
    if (!isAsLoaded(*stored, data)) return refuse();
    auto reply = BackendCallable(scope.services.functions, "triggerN8nWorkflow")
                     .call(AnyValue::map({{"workflow", AnyValue("newsLinkedInPublish")}, {"payload", AnyValue::map({{"docId", AnyValue(id)}})}}));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const auto* workflow = (*reply)["workflow"];
    const auto* status = (*reply)["status"];
    // The reply must repeat the workflow's name and carry an integer status from 200 to 299: 204
    // passes, 302 does not. The kind is tested before `intValue` is dereferenced, so the order of
    // these conditions matters.
    if (!workflow || !workflow->stringValue() || *workflow->stringValue() != "newsLinkedInPublish" || !status ||
        status->kind() != AnyValue::Kind::Integer || *status->intValue() < 200 || *status->intValue() > 299)
        return refuse();
    return {};
}

// Asks the backend for the "nieuws-maken" assistant of the current tenant. An empty language is
// sent as "nl".
AdminResult<NativeAssistant> newsAssistantPreset(const AdminScope& scope, const std::string& language)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!isNewsAdministrator(scope)) return std::unexpected(unavailableFailure());
    auto reply = BackendCallable(scope.services.functions, "manageAssistant")
                     .call(AnyValue::map({{"action", AnyValue("preset")},
                                          {"presetId", AnyValue("nieuws-maken")},
                                          {"tenant", AnyValue(scope.context.tenant.tenant)},
                                          {"env", AnyValue("production")},
                                          {"language", AnyValue(language.empty() ? std::string("nl") : language)}}));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const auto* data = reply->mapValue();
    const auto* id = (*reply)["id"];
    // The identifier is tested before the result is built, so a reply without a usable one becomes
    // a failure and not an assistant that cannot be addressed.
    if (!data || !id || !id->stringValue() || !isValidRecordID(*id->stringValue())) return std::unexpected(unavailableFailure());
    return NativeAssistant{*id->stringValue(), NativeAssistant::Kind::assistant, *data};
}

} // namespace Korvane::Admin
