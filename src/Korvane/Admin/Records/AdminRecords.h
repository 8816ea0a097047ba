// The console's value records and the rules over stored maps that every admin screen shares.

#pragma once

#include "Korvane/Admin/Records/PolicyTarget.h"
#include "Korvane/Insights/AiAlertsModel.h"
#include "Korvane/Knowledge/KnowledgeHub.h"
#include "Korvane/Session/LoginRecords.h"
#include "Korvane/Session/SignedInContext.h"

#include "DesktopCore/AnyValue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {
class L10n;
struct UserCalendar;
}
namespace CloudBackend {
class Firestore;
}

// The console's value records and the pure rules over stored maps that every admin screen shares.
// Stateless; any thread (the orders build a collator per call).
namespace Korvane::Admin {

using AdminDate = std::chrono::system_clock::time_point;

// A school the administrator may see: its "scholen" document id and name.
struct AdminSchool {
    std::string id;
    std::string name;
    friend bool operator==(const AdminSchool&, const AdminSchool&) = default;
};

// A role the administrator may give: its key in "permissies" and its name.
struct AdminRole {
    std::string id;
    std::string name;
    friend bool operator==(const AdminRole&, const AdminRole&) = default;
};

struct AdminAccount {
    std::string id;
    std::string name;
    std::string email;
    std::string roleID;
    bool enabled = false;
    bool anonymous = false;
    std::optional<AdminDate> lastLogin;
    std::string interfaceMode = "advanced";
    friend bool operator==(const AdminAccount&, const AdminAccount&) = default;
};

struct AdminGroup {
    std::string id;
    std::string name;
    std::string schoolYear;
    std::string schoolID;
    bool published = false;
    std::int64_t order = 0;
    std::optional<std::int64_t> studentCount;
    friend bool operator==(const AdminGroup&, const AdminGroup&) = default;
};

// A record as loaded: document id and stored fields.
struct AdminManagedRecord {
    std::string id;
    Record data;
};

// One hit of the organisation directory search.
struct AdminSearchHit {
    std::string type;
    std::string id;
    std::string label;
    std::string context;
    std::string searchValue;
    std::optional<std::string> targetTenant;
    std::optional<std::string> customerID;

    // The row identity: type ":" id (hits differing only in customer share it).
    std::string key() const { return type + ":" + id; }
    // None unless "type" and "id" are texts; other fields fall back as the reply allows.
    static std::optional<AdminSearchHit> decode(const DesktopCore::AnyValue& record);

    friend bool operator==(const AdminSearchHit&, const AdminSearchHit&) = default;
};

// Record ids the console accepts from anywhere: ^[A-Za-z0-9_-]{1,128}$.
bool isValidRecordID(std::string_view id);
bool allRecordIDsValid(const std::vector<std::string>& ids);

// A backend date: a timestamp, RFC 3339 text (with or without a fraction), or a map's "_seconds"
// (else "seconds") number of seconds since 1970 UTC. A bare number, an empty map or text: none.
std::optional<AdminDate> adminDate(const DesktopCore::AnyValue* value);
// The date's calendar day in the computer's time zone, "yyyy-MM-dd" with Western digits whatever
// the user's region: the form the people table stores under "vervaltOp".
std::string adminDayString(AdminDate date);

// The roles of the "RolRechten" definitions (keyed by role, each with "id", "name",
// "kanToegekendWordenDoor", "claims", "order") that a user with `userRoles` may give, by "order".
// A "super" role, by id or by its claims, is never given from here.
std::vector<AdminRole> assignableRoles(const std::vector<Record>& definitions, const std::vector<std::string>& userRoles);

// Seats: a whole, finite, non-negative number up to 2^31-1 (floored); text and Booleans are none.
std::optional<std::int64_t> seatNumberValue(const DesktopCore::AnyValue* value);
enum class NativeSeatSource { crm, fallback, none };
struct NativeSeatMaximum {
    std::optional<std::int64_t> limit;
    NativeSeatSource source = NativeSeatSource::none;
    friend bool operator==(const NativeSeatMaximum&, const NativeSeatMaximum&) = default;
};
// The organisation's own value, else the first fallback alone, else none.
NativeSeatMaximum seatCount(const DesktopCore::AnyValue* own, const std::vector<DesktopCore::AnyValue>& fallbacks);

// One configuration form value: "fontSize" 9-12, "fontFamily" of three, "order" 0-100000, else by
// kind: "color" #rrggbb, "url" http(s) with a host and no user; any other kind passes.
bool configValueIsValid(std::string_view value, std::string_view fieldKey, std::string_view fieldKind);

// File-browser order of display texts: case ignored, digit runs by value ("School 2" < "School 10").
bool localizedStandardLess(std::string_view a, std::string_view b);
// Bytes that compare as localizedStandardLess compares the texts.
std::string localizedStandardKey(std::string_view text);
// Stable sorts by title and by "naam" (else id).
void tenantTitleOrder(std::vector<LoginTenant>& tenants);
void recordNameOrder(std::vector<AdminManagedRecord>& records);
void policyTargetTitleOrder(std::vector<NativeAiPolicyTarget>& targets);
// Stable sort by "themeName" when a text (an empty one too), else "scopeName", else the id.
void insightNameOrder(std::vector<NativeInsightRecord>& records);
// Stable sort by the item's "titel" in the item's own language.
void contentTitleOrder(std::vector<NativeContentItem>& items);
// Of the items with the same id only the first, in their order.
std::vector<NativeContentItem> uniqueContentItems(std::vector<NativeContentItem> items);
// References to "bestanden"/<id> of the platform-wide database, in the ids' order. An id that is
// no plain record id is left out: it would name a document of another collection.
DesktopCore::AnyValue fileReferences(CloudBackend::Firestore& global, const DesktopCore::AnyValue* ids);
// The same keys, each list of ids turned into its references as fileReferences does.
DesktopCore::AnyValue fileReferenceLists(CloudBackend::Firestore& global, const DesktopCore::AnyValue* lists);
// The map without its database placeholders (server time, deletion, increment): a record copied
// into a new document carries only data of its own.
Record withoutFieldValues(Record record);

// The record's "hoofdvestiging", "school" or one of "alleVestigingen" references names the school.
bool recordReachesSchool(const Record& record, std::string_view schoolID);
// "_fl_meta_"."status" is "publish" and "isActive" is not the Boolean false.
bool isPublishedAndActive(const Record& record);
// The web application's page of a video: the origin, "/auth/videos/" and the source id as one
// percent-encoded path segment (an id holding "/", "?" or "#" cannot leave it). None without an
// origin or an id.
std::optional<std::string> adminVideoAddress(std::string_view webOrigin, std::string_view sourceID);

// Record maps shared by the admin screens.

// "naam" when it is text (empty included), else the fallback.
// The text stored under `key`: none when the key is absent or holds another kind of value.
const std::string* recordTextAt(const Record& record, std::string_view key);
std::string recordName(const Record& record, std::string_view fallback);
// The text stored under `key`, else empty.
std::string recordTextOrEmpty(const Record& record, std::string_view key);
// The value reached by the path's non-empty pieces between dots, each through a map; none when a
// piece is missing or passes anything but a map. A path without pieces gives the whole record.
std::optional<DesktopCore::AnyValue> valueAtDottedPath(const Record& record, std::string_view path);
// Dotted keys become nested maps ("a.b" gives {"a": {"b": …}}); a key without pieces is dropped.
Record nestedRecordData(const Record& flat);
// Stable, ascending by the number under "order"; none or no number counts as 0.
void sortByOrder(std::vector<Record>& records);
// The content-management metadata of a document: the eight fixed entries, the stored identity,
// locale, creator and creation date kept from `existing`, and always the given status.
Record cmsDocumentMeta(const Record* existing, std::string_view documentID, std::string_view schema,
                       std::string_view locale, std::string_view creator, std::string_view status);
// The meta a write stores: that of `cmsDocumentMeta`, modified at the server's time and created then
// too unless `existing` already says when.
Record writtenCmsDocumentMeta(const Record* existing, std::string_view documentID, std::string_view schema,
                              std::string_view locale, std::string_view creator, std::string_view status);
// The same identifier on every device: the trimmed, lower-cased primary key (the trimmed fallback
// when it is "system__gen") followed by the suffix, as a version-5 UUID of the records' namespace.
std::string stableRecordID(std::string_view primary, std::string_view fallback, std::string_view suffix);

// Roles, permissions and seats.

// Every school for "badmin" and "super"; otherwise those whose id is allowed, in order.
std::vector<AdminSchool> visibleSchools(const std::vector<AdminSchool>& schools, const std::vector<std::string>& userRoles,
                                        const std::vector<std::string>& allowedIDs);
// The catalogue key of a built-in role ("leerling", "medewerker", "admin", "badmin"), else none.
std::optional<std::string> roleLabelKey(std::string_view role);
// "alleRecords" or "tenantRecords" true, or "eigenRecords" true for the record's own creator; never
// without a user. Only Booleans count.
bool recordPermissionAllows(const Record& permission, std::string_view userID, const std::optional<std::string>& creatorID);
// The id is the primary one or listed; an empty id never is.
bool idInScope(const std::optional<std::string>& primaryID, const std::vector<std::string>& ids, std::string_view id);
// Only name, school year, order, login code, members and status change; a group kept in step with a
// school information system ("eduv", "somtoday") only its order, login code and status.
bool lessonGroupEditAllowed(const std::vector<std::string>& changedKeys, const std::optional<std::string>& origin);
// An address takes a seat unless it ends with the platform operator's staff domain suffix
// ("@" and the domain, a setting); no address takes one too.
bool isSeatCountedEmail(const std::optional<std::string>& email, std::string_view staffDomainSuffix);
// Publishing `updated` takes a seat that `stored` did not take yet.
bool publishUsesNewSeat(const Record* stored, const Record& updated, std::string_view status, std::string_view staffDomainSuffix);

// Seats taken against the organisation's maximum.
struct NativeSeatUsage {
    std::int64_t used = 0;
    NativeSeatMaximum maximum;
};
// Sessions of one account in a period.
struct NativeAccountSessionStats {
    std::int64_t count = 0;
    double totalSeconds = 0;
};

// Texts and values of the admin lists and forms.

// The query without blanks at its ends matches when one field contains it, case ignored; an empty
// query matches every row.
bool searchMatches(std::string_view query, const std::vector<std::string>& fields);
// First name, prefix (only when not empty) and last name, each trimmed of blanks, one blank apart.
std::string personFullName(std::string_view firstName, std::string_view prefix, std::string_view lastName);
// Upper-cased: the first letter of each word, or of a single word its first three letters.
std::string nameAbbreviation(std::string_view name);
// The school year of the date in the calendar ("2025/2026"): it turns on 1 August.
std::string schoolYear(AdminDate date, const UserCalendar& calendar);
// The school year of today in the user's own calendar and time zone.
std::string currentSchoolYear();
// The average session as "hh:mm:ss", rounded to the second, halves away from zero; 0 sessions 00:00:00.
std::string averageDurationText(std::int64_t count, double totalSeconds);
// The label of a stored role: a built-in role's translation, else the name of the model's role with
// that id, else the id itself.
std::string adminRoleName(std::string_view roleID, const std::vector<AdminRole>& roles,
                          const std::function<std::string(std::string_view)>& translate);
// The text of a key in one of the application's string tables ("Admin", "Chat", "Login", "Settings",
// "Groups", "Knowledge") in the language `l10n` shows: a table's own file first where it has one,
// then the one interface catalogue the other texts stand in. The key itself when the table is none
// of these or has no text for it.
std::string localizedText(std::string_view key, std::string_view table, const L10n& l10n);
// The translated label of a stored feature access value: exactly "toegestaan" or "niet-toegestaan",
// anything else the default.
std::string featureAccessLabel(std::string_view value, const L10n& l10n);

// The document id of a reference value, or none.
std::optional<std::string> referenceID(const DesktopCore::AnyValue* value);

} // namespace Korvane::Admin

// Over the seven fields, in their order; absent optionals differ from present ones.
template <> struct std::hash<Korvane::Admin::AdminSearchHit> {
    std::size_t operator()(const Korvane::Admin::AdminSearchHit& hit) const noexcept;
};
