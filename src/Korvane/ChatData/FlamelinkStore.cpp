// Writing and querying records in the content-management convention.

#include "Korvane/ChatData/FlamelinkStore.h"

#include "CloudBackend/ResourcePaths.h"
#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/RecordFields.h"
#include "Korvane/Calendar/ICUCalendar.h"

#include <cmath>
#include <limits>

namespace Korvane {

using CloudBackend::BackendError;
using CloudBackend::FieldValue;
using CloudBackend::FilterOperator;
using CloudBackend::StatusCode;
using DesktopCore::AnyValue;

namespace {

// Builds and sends record writes, and works out which database a record lives in and when it
// expires. A write first gets its reference from document(), which checks the identifier and lets
// database() choose between the tenant's database and the default one. The caller's fields are
// then compacted, and only afterwards are the store's own keys laid over them, so a caller cannot
// override those. Creation also asks retentionDays() for an expiry; that reads the tenant's rules
// through query() and keeps them in a cache guarded by the mutex. Updates leave the expiry alone
// and differ in how they preserve the stored meta map.
constexpr std::string_view noneKey = "__fl_none__";

BackendError invalidIdentifier(std::string_view what)
{
    return BackendError(CloudBackend::Service::firestore, StatusCode::invalidArgument,
                        std::string("not a valid identifier for a ") + std::string(what));
}

// Recurses through maps and lists, so a marker is dropped at whatever depth it sits. A container
// emptied this way stays as an empty container: {a: marker, b: [1, marker]} becomes {b: [1]}, and
// [marker] becomes [].
std::optional<AnyValue> compactValue(const AnyValue& value)
{
    if (FlamelinkStore::isNone(value)) return std::nullopt;
    if (const auto* map = value.mapValue()) return AnyValue(FlamelinkStore::compactFields(*map));
    if (const auto* array = value.arrayValue()) {
        AnyValue::Array kept;
        kept.reserve(array->size());
        for (const auto& element : *array)
            if (auto compacted = compactValue(element)) kept.push_back(std::move(*compacted));
        return AnyValue(std::move(kept));
    }
    return value;
}

std::optional<std::int64_t> retentionMonths(const AnyValue& retention)
{
    if (auto integer = retention.intValue()) return integer;
    if (auto number = retention.doubleValue()) {
        if (!std::isfinite(*number) || *number != std::trunc(*number)) return std::nullopt;
        // The bounds are -2^63 and 2^63 as doubles. The lower one fits in int64 and is allowed,
        // the upper one is one too large and is refused; casting a double outside this range would
        // be undefined behaviour.
        if (*number < -9.2233720368547758e18 || *number >= 9.2233720368547758e18) return std::nullopt;
        return static_cast<std::int64_t>(*number);
    }
    if (const auto* text = retention.stringValue()) return parseDecimalInteger(*text);
    return std::nullopt;
}

} // namespace

FlamelinkStore::FlamelinkStore(std::string uid, std::string tenant, DatabaseProvider databases,
                               std::shared_ptr<const DesktopCore::Clock> clock, UserCalendar calendar)
    : uid_(std::move(uid)), tenant_(std::move(tenant)), databases_(std::move(databases)), clock_(std::move(clock)),
      calendar_(std::move(calendar))
{
    if (!databases_) databases_ = [](std::optional<std::string_view> name) { return firestore(name); };
}

const std::set<std::string, std::less<>>& FlamelinkStore::tenantCollections()
{
    // Built once, on first use, and constant afterwards, so threads can share it without a lock.
    // The transparent comparator lets database() look up a string_view without making a string.
    static const std::set<std::string, std::less<>> collections{
        "assistenten", "bestanden", "chatberichten", "chats",   "documentatie", "documentTaken",
        "groepen",     "leerlingen", "lessen",       "lesgroepen", "limieten",  "logboeken",
        "medewerkers", "modellen",  "scholen",       "takenSignalen", "vakken", "videos",
    };
    return collections;
}

bool FlamelinkStore::isNone(const AnyValue& value)
{
    const auto* map = value.mapValue();
    // The size test matters: a map that holds the marker key next to other keys is ordinary data
    // and is kept.
    return map && map->size() == 1 && map->begin()->first == noneKey;
}

FlamelinkStore::Fields FlamelinkStore::compactFields(const Fields& fields)
{
    Fields compacted;
    for (const auto& [key, value] : fields)
        if (auto kept = compactValue(value)) compacted.emplace(key, std::move(*kept));
    return compacted;
}

std::expected<std::shared_ptr<CloudBackend::Firestore>, BackendError>
FlamelinkStore::database(std::string_view collection) const
{
    // Two cases lead to the default database: a collection outside the list, and the tenant
    // "default" for any collection. For a tenant "north", "chats" goes to the database "north" and
    // "dataRetentie" to the default one.
    const bool shared = !tenantCollections().contains(collection) || tenant_ == "default";
    // Checked only when the tenant key is about to serve as a database name; shared collections
    // use it merely as a field value.
    if (!shared && !CloudBackend::isValidPathSegmentID(tenant_)) return std::unexpected(invalidIdentifier("tenant"));
    auto db = databases_ ? databases_(shared ? std::nullopt : std::optional<std::string_view>(tenant_)) : nullptr;
    // Before the backend is set up there is no database to write to: a failure, not a crash.
    if (!db)
        return std::unexpected(BackendError(CloudBackend::Service::firestore, StatusCode::unavailable, "no database"));
    return db;
}

// The locale filter is what keeps tenants apart in the default database, where their records share
// a collection.
std::expected<CloudBackend::Query, BackendError> FlamelinkStore::query(std::string_view collection) const
{
    auto db = database(collection);
    if (!db) return std::unexpected(db.error());
    return (*db)
        ->collection(collection)
        .where("_fl_meta_.env", FilterOperator::equal, "production")
        .where("_fl_meta_.status", FilterOperator::equal, "publish")
        .where("_fl_meta_.locale", FilterOperator::equal, tenant_)
        .where("_fl_meta_.schema", FilterOperator::equal, collection);
}

FlamelinkStore::Fields FlamelinkStore::makeMeta(std::string_view collection, std::string_view documentID,
                                                std::string_view status) const
{
    return {
        {"createdBy", uid_},
        {"createdDate", FieldValue::serverTimestamp()},
        {"lastModifiedDate", FieldValue::serverTimestamp()},
        {"env", "production"},
        {"locale", tenant_},
        {"schema", collection},
        {"schemaType", "collection"},
        {"status", status},
        {"docId", documentID},
        {"fl_id", documentID},
    };
}

std::expected<CloudBackend::DocumentReference, BackendError> FlamelinkStore::document(std::string_view collection,
                                                                                      std::string_view documentID) const
{
    // Runs before the database is looked up, so a malformed identifier fails without any request
    // being made.
    if (!CloudBackend::isValidPathSegmentID(documentID)) return std::unexpected(invalidIdentifier("document"));
    auto db = database(collection);
    if (!db) return std::unexpected(db.error());
    return (*db)->collection(collection).document(documentID);
}

// Having no expiry is written as an explicit null, so a created record has the field either way.
AnyValue FlamelinkStore::expiryValue(std::string_view collection)
{
    const auto expiry = retentionDays(collection);
    return expiry ? AnyValue(DesktopCore::Timestamp::fromTimePoint(*expiry)) : AnyValue(nullptr);
}

std::expected<void, BackendError> FlamelinkStore::createDocument(std::string_view collection,
                                                                 std::string_view documentID, const Fields& fields,
                                                                 std::string_view status)
{
    auto reference = document(collection, documentID);
    if (!reference) return std::unexpected(reference.error());
    // Compaction comes first and the assignments below replace what is there, so an "id",
    // "_fl_meta_" or "vervaltOp" among the caller's fields does not survive.
    auto payload = compactFields(fields);
    payload.insert_or_assign("id", std::string(documentID));
    if (collection == "chats") payload.insert_or_assign("chatberichtAttachmentMigrationVersion", 1);
    payload.insert_or_assign("_fl_meta_", makeMeta(collection, documentID, status));
    // Lessons never expire through this road, whatever the tenant's rules say.
    payload.insert_or_assign("vervaltOp", collection == "lessen" ? AnyValue(nullptr) : expiryValue(collection));
    // Without the merge flag this replaces a document already stored under the identifier,
    // including fields not named here.
    return reference->set(payload);
}

std::expected<void, BackendError> FlamelinkStore::updateDocument(std::string_view collection,
                                                                 std::string_view documentID, const Fields& fields,
                                                                 std::string_view status)
{
    auto reference = document(collection, documentID);
    if (!reference) return std::unexpected(reference.error());
    Fields merged;
    // The stored meta map is read so that its values, such as the creator and creation date, can
    // be carried into the map written back.
    if (auto stored = reference->get(); stored && stored->exists()) {
        const AnyValue* meta = nullptr;
        if (auto found = stored->data().find("_fl_meta_"); found != stored->data().end()) meta = &found->second;
        if (meta && meta->mapValue()) merged = *meta->mapValue();
    }
    // Fills only the keys the stored map lacks. The "publish" passed here has no lasting effect,
    // because the status is overwritten below.
    for (auto& [key, value] : makeMeta(collection, documentID, "publish")) {
        if (merged.contains(key)) continue;
        // The user making an update is not necessarily the creator, so this store's uid is not
        // used; the value comes from the meta map in the caller's fields, if it has one.
        if (key == "createdBy") {
            std::string createdBy;
            if (auto given = fields.find("_fl_meta_"); given != fields.end())
                if (const auto* text = textField(given->second, "createdBy")) createdBy = *text;
            merged.emplace(key, createdBy);
            continue;
        }
        merged.emplace(key, std::move(value));
    }
    merged.insert_or_assign("lastModifiedDate", FieldValue::serverTimestamp());
    merged.insert_or_assign("status", std::string(status));
    auto payload = compactFields(fields);
    payload.insert_or_assign("_fl_meta_", std::move(merged));
    // The true asks for a merge: top-level fields absent from the payload, the expiry among them,
    // keep their stored values.
    return reference->set(payload, true);
}

std::expected<void, BackendError> FlamelinkStore::updateFields(std::string_view collection,
                                                               std::string_view documentID, const Fields& fields,
                                                               std::string_view status)
{
    auto reference = document(collection, documentID);
    if (!reference) return std::unexpected(reference.error());
    auto payload = compactFields(fields);
    // Dotted keys are field paths in an update, so only these two meta entries change and the rest
    // of the map stays without having to be read first.
    payload.insert_or_assign("_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp());
    payload.insert_or_assign("_fl_meta_.status", std::string(status));
    return reference->update(payload);
}

std::expected<void, BackendError>
FlamelinkStore::createDocumentAndUpdate(std::string_view collection, std::string_view documentID, const Fields& fields,
                                        std::string_view siblingID, const Fields& siblingFields)
{
    // Both references are resolved before anything is read or written, so a bad identifier on
    // either side leaves both records untouched.
    auto created = document(collection, documentID);
    if (!created) return std::unexpected(created.error());
    auto sibling = document(collection, siblingID);
    if (!sibling) return std::unexpected(sibling.error());

    auto payload = compactFields(fields);
    payload.insert_or_assign("id", std::string(documentID));
    payload.insert_or_assign("_fl_meta_", makeMeta(collection, documentID, "publish"));
    payload.insert_or_assign("vervaltOp", expiryValue(collection));

    Fields merged;
    // This read happens before the batch, which covers only the two writes.
    if (auto stored = sibling->get(); stored && stored->exists()) {
        const AnyValue* meta = nullptr;
        if (auto found = stored->data().find("_fl_meta_"); found != stored->data().end()) meta = &found->second;
        if (meta && meta->mapValue()) merged = *meta->mapValue();
    }
    for (auto& [key, value] : makeMeta(collection, siblingID, "publish"))
        if (key != "createdBy" && !merged.contains(key)) merged.emplace(key, std::move(value));
    merged.insert_or_assign("lastModifiedDate", FieldValue::serverTimestamp());
    merged.insert_or_assign("status", "publish");
    auto siblingPayload = compactFields(siblingFields);
    siblingPayload.insert_or_assign("_fl_meta_", std::move(merged));

    // Both records are in one collection and therefore in one database, so a batch from the
    // sibling's database can hold both writes.
    auto batch = sibling->firestore()->batch();
    batch.set(*created, payload).set(*sibling, siblingPayload, true);
    return batch.commit();
}

std::optional<FlamelinkStore::TimePoint> FlamelinkStore::retentionDays(std::string_view collection)
{
    // An empty optional means the rules have not been read yet; an empty map means they were read
    // and there are none. The second is cached too, so it causes no further reads.
    std::optional<Fields> cached;
    {
        const std::lock_guard lock(mutex_);
        // Copies the cache, so the rules can be searched after the lock is released.
        cached = retentionCache_;
    }
    if (!cached) {
        // Read outside the lock: two first requests may both read; the later answer stays.
        Fields configuration;
        if (auto retention = query("dataRetentie")) {
            if (auto snapshot = retention->get(); snapshot && !snapshot->empty())
                configuration = snapshot->documents.front().data();
        }
        const std::lock_guard lock(mutex_);
        retentionCache_ = configuration;
        cached = std::move(configuration);
    }
    const AnyValue cache(std::move(*cached));
    for (const auto* rule : mapList(cache["bewaartermijn"])) {
        const auto* name = textField(*rule, "collectie");
        // The first rule naming the collection decides. If its retention value is unusable the
        // result is none, and later rules for the same collection are not tried.
        if (name && *name == collection) return expiryDate((*rule)["retentie"], clock_->wallNow(), calendar_);
    }
    return std::nullopt;
}

std::optional<FlamelinkStore::TimePoint> FlamelinkStore::expiryDate(const AnyValue* retention, TimePoint now,
                                                                    const UserCalendar& userCalendar)
{
    if (!retention) return std::nullopt;
    const auto calendar = ICUCalendar::make(userCalendar);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(ICUCalendar::fromTimePoint(now), status);
    if (U_FAILURE(status)) return std::nullopt;

    if (const auto* text = retention->stringValue(); text && *text == "summer") {
        // Year and month must be taken before clear() wipes them.
        const int32_t year = calendar->get(UCAL_YEAR, status);
        const int32_t month = calendar->get(UCAL_MONTH, status);
        if (U_FAILURE(status)) return std::nullopt;
        // Also resets the milliseconds, which set() does not touch; otherwise the current fraction
        // of a second would remain in the result.
        calendar->clear();
        // 1 August itself already counts as past: 15 March 2025 gives 1 August 2025, while 1
        // August 2025 gives 1 August 2026.
        calendar->set(month >= UCAL_AUGUST ? year + 1 : year, UCAL_AUGUST, 1, 0, 0, 0);
        const UDate summer = calendar->getTime(status);
        if (U_FAILURE(status)) return std::nullopt;
        return ICUCalendar::toTimePoint(summer);
    }
    const auto months = retentionMonths(*retention);
    // ICU takes a 32-bit amount. Without this test the cast would wrap, turning 4294967297 months
    // into 1. Zero and negative counts pass, giving the present moment or an earlier one.
    if (!months || *months < std::numeric_limits<int32_t>::min() || *months > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    // ICU clamps the day to the target month's length: 31 January plus one month is 28/29 February.
    calendar->add(UCAL_MONTH, static_cast<int32_t>(*months), status);
    const UDate expiry = calendar->getTime(status);
    // One test covers both calls above, since ICU functions do nothing when handed a status that
    // already holds a failure.
    if (U_FAILURE(status)) return std::nullopt;
    return ICUCalendar::toTimePoint(expiry);
}

} // namespace Korvane
