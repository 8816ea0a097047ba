// Writing and querying records in the content-management convention.

#pragma once

#include "Korvane/Calendar/UserCalendar.h"

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Firestore.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/Clock.h"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace Korvane {

// Writes and queries records in the content-management convention: every record carries the meta
// map "_fl_meta_" (who, when, tenant, collection, status), lives in the tenant's database or the
// default one depending on its collection, and is stamped at creation with its expiry "vervaltOp"
// from the tenant's retention rules. Blocking and thread-safe; one instance per owner.
class FlamelinkStore {
public:
    using Fields = DesktopCore::AnyValue::Map;
    using TimePoint = std::chrono::system_clock::time_point;
    // The database of a name ("(default)" for none): firestore() by default.
    using DatabaseProvider = std::function<std::shared_ptr<CloudBackend::Firestore>(std::optional<std::string_view>)>;

    FlamelinkStore(std::string uid, std::string tenant, DatabaseProvider databases = {},
                   std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared(),
                   UserCalendar calendar = UserCalendar::current());

    const std::string& uid() const { return uid_; }
    const std::string& tenant() const { return tenant_; }

    // The 18 collections kept in the tenant's own database.
    static const std::set<std::string, std::less<>>& tenantCollections();

    // The caller's marker of "no value" (a map of "__fl_none__" alone): removed, with its entry or as a
    // list element, before anything is written. Distinct from the explicit null, which is written.
    static bool isNone(const DesktopCore::AnyValue& value);
    static Fields compactFields(const Fields& fields);

    // A tenant key that is no valid database name is an error, never a path.
    std::expected<std::shared_ptr<CloudBackend::Firestore>, CloudBackend::BackendError>
    database(std::string_view collection) const;
    // The tenant's published production records of the collection ("_fl_meta_" env, status,
    // locale, schema), not yet run.
    std::expected<CloudBackend::Query, CloudBackend::BackendError> query(std::string_view collection) const;

    // The ten keys of a new record's meta map.
    Fields makeMeta(std::string_view collection, std::string_view documentID, std::string_view status) const;

    // Document identifiers must match "^[A-Za-z0-9_-]{1,128}$" (invalidArgument otherwise).
    std::expected<void, CloudBackend::BackendError> createDocument(std::string_view collection,
                                                                   std::string_view documentID, const Fields& fields,
                                                                   std::string_view status = "publish");
    std::expected<void, CloudBackend::BackendError> updateDocument(std::string_view collection,
                                                                   std::string_view documentID, const Fields& fields,
                                                                   std::string_view status = "publish");
    // Keys are field paths; fails with notFound when the document does not exist.
    std::expected<void, CloudBackend::BackendError> updateFields(std::string_view collection,
                                                                 std::string_view documentID, const Fields& fields,
                                                                 std::string_view status = "publish");
    // Creates one record and merges into a sibling of the same collection, atomically.
    std::expected<void, CloudBackend::BackendError>
    createDocumentAndUpdate(std::string_view collection, std::string_view documentID, const Fields& fields,
                            std::string_view siblingID, const Fields& siblingFields);
    // The same write under the name the quiz answers know it by.
    std::expected<void, CloudBackend::BackendError>
    createDocumentAndMerge(std::string_view collection, std::string_view documentID, const Fields& fields,
                           std::string_view siblingID, const Fields& siblingFields)
    {
        return createDocumentAndUpdate(collection, documentID, fields, siblingID, siblingFields);
    }

    // The expiry of a record created now in the collection. The tenant's retention document is
    // read once per instance; a failed read counts as no rules.
    std::optional<TimePoint> retentionDays(std::string_view collection);
    // "summer": the next 1 August, 00:00 local; a whole number of months (integer, integral
    // double or decimal text with optional sign) added on the calendar; anything else none.
    static std::optional<TimePoint> expiryDate(const DesktopCore::AnyValue* retention, TimePoint now,
                                               const UserCalendar& calendar);

private:
    std::expected<CloudBackend::DocumentReference, CloudBackend::BackendError>
    document(std::string_view collection, std::string_view documentID) const;
    DesktopCore::AnyValue expiryValue(std::string_view collection);

    std::string uid_;
    std::string tenant_;
    DatabaseProvider databases_;
    std::shared_ptr<const DesktopCore::Clock> clock_;
    UserCalendar calendar_;
    std::mutex mutex_;
    std::optional<Fields> retentionCache_;
};

} // namespace Korvane
