// The console's value records and the rules over stored maps that every admin screen shares.

#include "Korvane/Admin/Records/AdminRecords.h"

#include "Korvane/Groups/TeacherGroup.h"
#include "Korvane/Insights/InsightServices.h"
#include "Korvane/Localisation/HorizontalSpace.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/NamedStringTable.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Pricing/ModelPricing.h"
#include "Korvane/Records/KnowledgeRecords.h"
#include "Korvane/Records/RecordTimes.h"
#include "Korvane/Records/StableHashID.h"
#include "Korvane/Records/TitleOrderKey.h"

#include "CloudBackend/Firestore.h"

#include <cstdio>
#include <ctime>
#include "DesktopAgent/Support/Hashing.h"
#include "DesktopCore/PercentEncoding.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <cstdio>
#include <regex>
#include <set>
#include <span>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Null means either that the member is missing or that it is not text. The pointer leads into
// `value`, so it must not outlive it.
const std::string* textAt(const AnyValue& value, std::string_view key)
{
    const auto* member = value[key];
    return member ? member->stringValue() : nullptr;
}

// Gives none for empty text, a lone sign, spaces, decimals or a second sign: "+12" is 12, while
// "+-5" and "1.0" are refused.
std::optional<std::int64_t> wholeNumber(std::string_view text)
{
    // One optional sign, then digits only: from_chars would take a "-" after a dropped "+".
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '+' || negative)) text.remove_prefix(1);
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::int64_t number = 0;
    const auto* end = text.data() + text.size();
    // The digits are known to be good by now, so the error left to catch is a number too large for
    // 64 bits.
    const auto [rest, error] = std::from_chars(text.data(), end, number);
    if (error != std::errc() || rest != end) return std::nullopt;
    return negative ? -number : number;
}

} // namespace

// Only the type and the id are required. A missing label is replaced by the id, and the other
// members keep their defaults when absent or not text.
std::optional<AdminSearchHit> AdminSearchHit::decode(const AnyValue& record)
{
    const auto* type = textAt(record, "type");
    const auto* id = textAt(record, "id");
    if (!type || !id) return std::nullopt;
    AdminSearchHit hit;
    hit.type = *type;
    hit.id = *id;
    const auto* label = textAt(record, "label");
    hit.label = label ? *label : *id;
    if (const auto* context = textAt(record, "context")) hit.context = *context;
    if (const auto* value = textAt(record, "searchValue")) hit.searchValue = *value;
    if (const auto* target = record["targetTenant"]; target && target->mapValue())
        if (const auto* tenant = textAt(*target, "tenant")) hit.targetTenant = *tenant;
    if (const auto* customer = textAt(record, "customerId")) hit.customerID = *customer;
    return hit;
}

// Accepts 1 to 128 ASCII letters, digits, "_" and "-". The check goes by byte, so an accented
// letter fails, and so does "/", which would otherwise split the id into further path segments.
bool isValidRecordID(std::string_view id)
{
    if (id.empty() || id.size() > 128) return false;
    return std::ranges::all_of(id, [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// An empty list passes, so a caller that needs at least one id must check that itself.
bool allRecordIDsValid(const std::vector<std::string>& ids)
{
    return std::ranges::all_of(ids, [](const std::string& id) { return isValidRecordID(id); });
}

// Gives the day in the machine's local time zone, so one moment can yield different days on
// different machines. Empty if the time can't be converted.
std::string adminDayString(AdminDate date)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    if (!::localtime_r(&seconds, &local)) return {};
    char text[32];
    // tm_year counts from 1900 and tm_mon from 0: 124, 0 and 5 become "2024-01-05".
    const auto length = std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string{};
}

// Reads a date stored as a timestamp, as text, or as a map with a count of seconds since 1970.
// Other kinds give none.
std::optional<AdminDate> adminDate(const AnyValue* value)
{
    if (!value) return std::nullopt;
    switch (value->kind()) {
    case AnyValue::Kind::Timestamp: return value->timestampValue()->timePoint();
    case AnyValue::Kind::String:
        if (value->stringValue()->empty()) return std::nullopt;
        return firestoreDate(value);
    case AnyValue::Kind::Map: {
        // "_seconds" wins when both spellings are present; "seconds" is looked up only when the
        // first is missing.
        const auto* seconds = (*value)["_seconds"];
        if (!seconds) seconds = (*value)["seconds"];
        // Limiting the kinds to integer and double makes sure that numberValue below has something
        // to dereference.
        if (!seconds || (seconds->kind() != AnyValue::Kind::Integer && seconds->kind() != AnyValue::Kind::Double))
            return std::nullopt;
        const double count = *seconds->numberValue();
        // Beyond what the clock holds (about 292 years either side of 1970) there is no date to give.
        const double limit =
            static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(AdminDate::duration::max()).count());
        if (!std::isfinite(count) || std::abs(count) >= limit) return std::nullopt;
        // The count stays a double until the cast, so a fraction survives: 1.5 is one and a half
        // seconds after the start of 1970.
        return AdminDate{} + std::chrono::duration_cast<AdminDate::duration>(std::chrono::duration<double>(count));
    }
    default: return std::nullopt;
    }
}

// Offers the roles this user may hand out, sorted by "order". A definition without a text "id" or
// "kanToegekendWordenDoor" is skipped.
std::vector<AdminRole> assignableRoles(const std::vector<Record>& definitions, const std::vector<std::string>& userRoles)
{
    auto sorted = definitions;
    const auto order = [](const Record& record) {
        const auto found = record.find("order");
        // A missing, boolean or otherwise non-numeric order counts as 0, so such roles come before
        // those with a positive order. The stable sort keeps equal ones as they were given.
        if (found == record.end() || found->second.kind() == AnyValue::Kind::Bool) return 0.0;
        return found->second.numberValue().value_or(0.0);
    };
    std::ranges::stable_sort(sorted, {}, order);
    const auto holds = [&](std::string_view role) { return std::ranges::find(userRoles, role) != userRoles.end(); };
    std::vector<AdminRole> roles;
    for (const auto& definition : sorted) {
        const AnyValue value(definition);
        const auto* id = textAt(value, "id");
        const auto* grantor = textAt(value, "kanToegekendWordenDoor");
        if (!id || !grantor) continue;
        // The user must hold the granting role itself; "super" stands in for whichever role is
        // named.
        if (!holds(*grantor) && !holds("super")) continue;
        // The role "super" is not offered, even to a user who holds it. The claims check below
        // also holds back a role under another id whose claims set "super" to true.
        if (*id == "super") continue;
        if (const auto* claims = value["claims"]; claims && claims->mapValue())
            if (const auto* super = (*claims)["super"]; super && super->boolValue() == true) continue;
        const auto* name = textAt(value, "name");
        roles.push_back({*id, name ? *name : *id});
    }
    return roles;
}

// Fractions are rounded down, so 12.9 gives 12. The sign is tested before rounding, and a number
// above the 32-bit maximum gives none instead of being cut to fit.
std::optional<std::int64_t> seatNumberValue(const AnyValue* value)
{
    if (!value || (value->kind() != AnyValue::Kind::Integer && value->kind() != AnyValue::Kind::Double))
        return std::nullopt;
    const double number = *value->numberValue();
    if (!std::isfinite(number) || number < 0) return std::nullopt;
    const double floored = std::floor(number);
    if (floored > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int64_t>(floored);
}

// The record's own number wins, and 0 is a real limit, not a missing one. Only the first fallback
// is tried: if it is unusable the result is none, even when later ones would do. The source tells
// the caller which case applied.
NativeSeatMaximum seatCount(const AnyValue* own, const std::vector<AnyValue>& fallbacks)
{
    if (const auto limit = seatNumberValue(own)) return {limit, NativeSeatSource::crm};
    if (!fallbacks.empty())
        if (const auto limit = seatNumberValue(&fallbacks.front())) return {limit, NativeSeatSource::fallback};
    return {std::nullopt, NativeSeatSource::none};
}

// Rules tied to a field's key come before those of its kind, so "fontSize" is checked as a number
// whatever its kind. Empty text fails the three keyed rules but passes for a colour or url, where
// it means no value. A field with neither rule accepts anything.
bool configValueIsValid(std::string_view value, std::string_view fieldKey, std::string_view fieldKind)
{
    if (fieldKey == "fontSize") {
        const auto number = wholeNumber(value);
        return number && *number >= 9 && *number <= 12;
    }
    if (fieldKey == "fontFamily") return value == "Helvetica" || value == "Times New Roman" || value == "Courier";
    if (fieldKey == "order") {
        const auto number = wholeNumber(value);
        return number && *number >= 0 && *number <= 100000;
    }
    if (fieldKind == "color") {
        // Static, so the pattern is compiled once and not for each value checked.
        static const std::regex colour("^#[a-fA-F0-9]{6}$");
        return value.empty() || std::regex_match(value.begin(), value.end(), colour);
    }
    if (fieldKind == "url") {
        if (value.empty()) return true;
        // Strict mode reports malformed text as invalid, where the default mode would try to
        // repair it.
        const QUrl url(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())), QUrl::StrictMode);
        if (!url.isValid()) return false;
        // QUrl lower-cases the scheme it reads: compare the text as typed.
        const auto colon = value.find(':');
        // Without a colon substr takes the whole text, which then matches neither scheme. "HTTPS:"
        // is refused too, since the comparison is by exact case.
        const auto scheme = value.substr(0, colon);
        if (scheme != "https" && scheme != "http") return false;
        // A host is required, and an address that carries a user name or password is refused.
        return !url.host().isEmpty() && url.userName().isEmpty() && url.password().isEmpty();
    }
    return true;
}

bool localizedStandardLess(std::string_view a, std::string_view b)
{
    // One ICU collator per thread: a collator's compare is not safe across threads.
    static thread_local const TitleOrder order;
    return order(a, b);
}

std::string localizedStandardKey(std::string_view text)
{
    return titleOrderKey(text);
}

// The sort is stable, so tenants whose titles compare equal keep their order; the other sorts
// below do the same.
void tenantTitleOrder(std::vector<LoginTenant>& tenants)
{
    std::ranges::stable_sort(tenants, [](const LoginTenant& a, const LoginTenant& b) {
        return localizedStandardLess(a.titel, b.titel);
    });
}

// Both names are worked out anew for each comparison. If they are temporaries, they last until the
// comparison has returned, so the views passed on stay valid.
void insightNameOrder(std::vector<NativeInsightRecord>& records)
{
    std::ranges::stable_sort(records, [](const NativeInsightRecord& a, const NativeInsightRecord& b) {
        return localizedStandardLess(insightScopeName(a.id, a.data), insightScopeName(b.id, b.data));
    });
}

void contentTitleOrder(std::vector<NativeContentItem>& items)
{
    std::ranges::stable_sort(items, [](const NativeContentItem& a, const NativeContentItem& b) {
        return localizedStandardLess(a.localizedText("titel"), b.localizedText("titel"));
    });
}

// The first item with an id stays and later ones are dropped, with the order of the rest
// unchanged. The id goes into the set before the item is moved, so it is not read from an emptied
// item.
std::vector<NativeContentItem> uniqueContentItems(std::vector<NativeContentItem> items)
{
    std::set<std::string, std::less<>> seen;
    std::vector<NativeContentItem> kept;
    for (auto& item : items)
        if (seen.insert(item.id()).second) kept.push_back(std::move(item));
    return kept;
}

// Ids that are not text or not valid are left out without an error, so the result can be shorter
// than the input. A missing or non-list value gives an empty list, not null.
AnyValue fileReferences(CloudBackend::Firestore& global, const AnyValue* ids)
{
    AnyValue::Array made;
    if (ids && ids->arrayValue())
        for (const auto& id : *ids->arrayValue())
            if (id.stringValue() && isValidRecordID(*id.stringValue()))
                made.emplace_back(global.collection("bestanden").document(*id.stringValue()).value());
    return AnyValue(std::move(made));
}

// Each name is kept even if its value yields no references: {"a": ["x"], "b": 3} gives one
// reference under "a" and an empty list under "b".
AnyValue fileReferenceLists(CloudBackend::Firestore& global, const AnyValue* lists)
{
    AnyValue::Map made;
    if (lists && lists->mapValue())
        for (const auto& [name, ids] : *lists->mapValue()) made[name] = fileReferences(global, &ids);
    return AnyValue(std::move(made));
}

void policyTargetTitleOrder(std::vector<NativeAiPolicyTarget>& targets)
{
    std::ranges::stable_sort(targets, [](const NativeAiPolicyTarget& a, const NativeAiPolicyTarget& b) { return localizedStandardLess(a.title, b.title); });
}

// Drops entries that hold a write instruction, such as a server timestamp, instead of a plain
// value. Only the top level is searched, so one inside a nested map stays. The record is taken by
// value, so the caller's copy is unchanged.
Record withoutFieldValues(Record record)
{
    std::erase_if(record, [](const auto& entry) { return CloudBackend::FieldValue::kindOf(entry.second).has_value(); });
    return record;
}

void recordNameOrder(std::vector<AdminManagedRecord>& records)
{
    // Returns a reference into the record itself, so that comparing copies no text. A record
    // without a text "naam" is sorted by its id.
    const auto name = [](const AdminManagedRecord& record) -> const std::string& {
        const auto found = record.data.find("naam");
        if (found != record.data.end())
            if (const auto* text = found->second.stringValue()) return *text;
        return record.id;
    };
    std::ranges::stable_sort(records, [&](const AdminManagedRecord& a, const AdminManagedRecord& b) {
        return localizedStandardLess(name(a), name(b));
    });
}

// Trailing slashes are removed first so that exactly one joins the origin to the path. An origin
// made of slashes alone ends up empty and gives none, like an empty id.
std::optional<std::string> adminVideoAddress(std::string_view webOrigin, std::string_view sourceID)
{
    while (!webOrigin.empty() && webOrigin.back() == '/') webOrigin.remove_suffix(1);
    if (webOrigin.empty() || sourceID.empty()) return std::nullopt;
    return std::string(webOrigin) + "/auth/videos/" + DesktopCore::percentEncode(sourceID);
}

// The id is the last segment of the path: "bestanden/abc" gives "abc", and a path without a slash
// is returned whole.
std::optional<std::string> referenceID(const AnyValue* value)
{
    if (!value || !value->referenceValue()) return std::nullopt;
    const auto& path = value->referenceValue()->path;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A record belongs to the school if its main location, its single school or its list of locations
// refers to it.
bool recordReachesSchool(const Record& record, std::string_view schoolID)
{
    const AnyValue value(record);
    // An absent reference compares unequal to any text, even an empty `schoolID`, so a record
    // without these members doesn't match by accident.
    if (referenceID(value["hoofdvestiging"]) == schoolID) return true;
    if (referenceID(value["school"]) == schoolID) return true;
    // Only a list made wholly of references names further schools.
    const auto further = Korvane::referenceIDs(value["alleVestigingen"]);
    return further && std::ranges::find(*further, schoolID) != further->end();
}

// The two conditions treat missing data in opposite ways: the status must be there and read
// "publish", while "isActive" blocks only as an explicit false. A record that lacks it, or holds
// something other than a boolean, counts as active.
bool isPublishedAndActive(const Record& record)
{
    const AnyValue value(record);
    const auto* meta = value["_fl_meta_"];
    if (!meta || !meta->mapValue()) return false;
    const auto* status = textAt(*meta, "status");
    if (!status || *status != "publish") return false;
    const auto* active = value["isActive"];
    return !(active && active->boolValue() == false);
}


namespace {

// Empty pieces are skipped, so "a..b." gives "a" and "b", and a path of dots alone gives nothing.
// The pieces are views into `path` and must not outlive its text.
std::vector<std::string_view> pathPieces(std::string_view path)
{
    std::vector<std::string_view> pieces;
    while (!path.empty()) {
        const auto dot = path.find('.');
        const auto piece = path.substr(0, dot);
        if (!piece.empty()) pieces.push_back(piece);
        if (dot == std::string_view::npos) break;
        path.remove_prefix(dot + 1);
    }
    return pieces;
}

// Calls itself once per level until a single piece is left. `pieces` must not be empty, since the
// first is read unchecked; nestedRecordData tests for that.
void placeAt(Record& target, std::span<const std::string_view> pieces, const AnyValue& value)
{
    const std::string first(pieces.front());
    if (pieces.size() == 1) {
        target[first] = value;
        return;
    }
    // Starts from a copy of the map already there so its other members survive: placing "b" under
    // an "a" that holds "c" leaves both. A value that is not a map is replaced by one.
    Record inner;
    if (const auto found = target.find(first); found != target.end())
        if (const auto* map = found->second.mapValue()) inner = *map;
    placeAt(inner, pieces.subspan(1), value);
    target[first] = AnyValue(std::move(inner));
}


// QString::toLower does not depend on the user's locale, so a key made from this text is the same
// on each machine. searchMatches does use the locale, because its text is only compared and not
// stored.
std::string loweredTrimmed(std::string_view text) { return qt(text).trimmed().toLower().toStdString(); }

// A plain exact search of a list of texts; the functions below also use it for school ids and
// field names.
bool holdsRole(const std::vector<std::string>& roles, std::string_view role)
{
    return std::ranges::find(roles, role) != roles.end();
}

} // namespace

// Null for a missing key as well as for a value that is not text. The pointer leads into the
// record and is good only while that entry stays in place.
const std::string* recordTextAt(const Record& record, std::string_view key)
{
    const auto found = record.find(key);
    return found == record.end() ? nullptr : found->second.stringValue();
}

std::string recordTextOrEmpty(const Record& record, std::string_view key)
{
    const auto* text = recordTextAt(record, key);
    return text ? *text : std::string();
}

// An empty "naam" is still a name and is returned; the fallback is used only when it is missing or
// not text.
std::string recordName(const Record& record, std::string_view fallback)
{
    if (const auto found = record.find("naam"); found != record.end())
        if (const auto* text = found->second.stringValue()) return *text;
    return std::string(fallback);
}

// Follows the path one map at a time and returns a copy of what it ends on. A path without pieces
// gives the whole record.
std::optional<AnyValue> valueAtDottedPath(const Record& record, std::string_view path)
{
    const auto pieces = pathPieces(path);
    const Record* map = &record;
    const AnyValue* current = nullptr;
    for (const auto piece : pieces) {
        // Pieces remain but the last value was not a map: for "a.b" with "a" holding 5, the first
        // step finds 5 and this one gives none.
        if (!map) return std::nullopt;
        const auto found = map->find(piece);
        if (found == map->end()) return std::nullopt;
        current = &found->second;
        map = current->mapValue();
    }
    return current ? *current : AnyValue(record);
}

// Turns dotted keys into nested maps: {"a.b": 1, "a.c": 2} becomes {"a": {"b": 1, "c": 2}}. A key
// without any piece, such as "" or ".", is dropped.
Record nestedRecordData(const Record& flat)
{
    Record nested;
    for (const auto& [key, value] : flat) {
        const auto pieces = pathPieces(key);
        if (!pieces.empty()) placeAt(nested, pieces, value);
    }
    return nested;
}

// A missing or non-numeric order counts as 0, and records with equal orders keep their places.
void sortByOrder(std::vector<Record>& records)
{
    std::ranges::stable_sort(records, {}, [](const Record& record) {
        const auto found = record.find("order");
        return found == record.end() ? 0.0 : found->second.numberValue().value_or(0.0);
    });
}

// Builds the metadata from the arguments, then lets an existing record's values win for the listed
// members, so a later save by someone else doesn't change the creator. Stored members outside that
// list are not carried over.
Record cmsDocumentMeta(const Record* existing, std::string_view documentID, std::string_view schema,
                       std::string_view locale, std::string_view creator, std::string_view status)
{
    Record meta{{"createdBy", AnyValue(std::string(creator))}, {"env", AnyValue("production")},
                {"locale", AnyValue(std::string(locale))}, {"schema", AnyValue(std::string(schema))},
                {"schemaType", AnyValue("collection")}, {"docId", AnyValue(std::string(documentID))},
                {"fl_id", AnyValue(std::string(documentID))}};
    if (existing)
        for (const char* kept : {"env", "locale", "schema", "schemaType", "docId", "fl_id", "createdBy", "createdDate"})
            if (const auto found = existing->find(kept); found != existing->end()) meta[kept] = found->second;
    // Set after the copying and absent from the list above, so the status comes from the caller
    // and not from the stored record.
    meta["status"] = AnyValue(std::string(status));
    return meta;
}

// Adds the times for a write. They are server-timestamp markers and not dates, so this map is
// meant for sending and not for showing.
Record writtenCmsDocumentMeta(const Record* existing, std::string_view documentID, std::string_view schema,
                              std::string_view locale, std::string_view creator, std::string_view status)
{
    auto meta = cmsDocumentMeta(existing, documentID, schema, locale, creator, status);
    meta["lastModifiedDate"] = CloudBackend::FieldValue::serverTimestamp();
    // A creation date carried over from the existing record is kept; the marker is added only when
    // there is none.
    if (!meta.contains("createdDate")) meta["createdDate"] = CloudBackend::FieldValue::serverTimestamp();
    return meta;
}

namespace {

// The fallback loses its spaces (every space separator) and tabs at both ends but keeps its line
// breaks; by bytes, so the rest of the key, even malformed UTF-8, hashes exactly as stored.
std::string spacesTrimmed(std::string_view text)
{
    // Each entry is a complete UTF-8 sequence, so removing one by its size takes away a whole
    // character and not part of the next.
    static constexpr std::string_view spaces[] = {
        " ", "\t", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
        "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000"};
    bool trimmed = true;
    while (trimmed) {
        trimmed = false;
        for (const auto space : spaces) {
            if (text.starts_with(space)) text.remove_prefix(space.size()), trimmed = true;
            if (text.ends_with(space)) text.remove_suffix(space.size()), trimmed = true;
        }
    }
    return std::string(text);
}

} // namespace

// Derives an id from the text alone, so equal input gives an equal id. Any change to how the key
// is trimmed, lowered or joined alters what is hashed, and records would no longer be found under
// their earlier ids.
std::string stableRecordID(std::string_view primary, std::string_view fallback, std::string_view suffix)
{
    auto key = loweredTrimmed(primary);
    // Compared after trimming and lowering, so " System__Gen " takes the fallback too. The
    // fallback keeps its letter case, unlike the primary text.
    if (key == "system__gen") key = spacesTrimmed(fallback);
    return stableHashID(key + std::string(suffix), "21fe33fc-85a5-4b1d-8c06-aaf19009b041");
}

// Holders of "badmin" or "super" get the full list. Others get the schools whose id they are
// allowed, in the given order; an allowed id without a school has no effect.
std::vector<AdminSchool> visibleSchools(const std::vector<AdminSchool>& schools, const std::vector<std::string>& userRoles,
                                        const std::vector<std::string>& allowedIDs)
{
    if (holdsRole(userRoles, "badmin") || holdsRole(userRoles, "super")) return schools;
    std::vector<AdminSchool> visible;
    for (const auto& school : schools)
        if (holdsRole(allowedIDs, school.id)) visible.push_back(school);
    return visible;
}

// Covers the roles with a fixed translation. For others, "super" among them, adminRoleName goes on
// to the role definitions.
std::optional<std::string> roleLabelKey(std::string_view role)
{
    if (role == "leerling") return "SHARED.ACCOUNT.ROLES.LEERLING";
    if (role == "medewerker") return "SHARED.ACCOUNT.ROLES.MEDEWERKER";
    if (role == "admin") return "SHARED.ACCOUNT.ROLES.ADMIN";
    if (role == "badmin") return "SHARED.ACCOUNT.ROLES.BESTUUR_ADMIN";
    return std::nullopt;
}

// Wide permissions are tested first; "eigenRecords" then needs a known creator equal to the user.
// A value counts only as a boolean true, so the text "true" grants nothing.
bool recordPermissionAllows(const Record& permission, std::string_view userID, const std::optional<std::string>& creatorID)
{
    // Refused first, so an empty user id can't match an empty creator id or profit from a wide
    // permission.
    if (userID.empty()) return false;
    const auto isTrue = [&](std::string_view key) {
        const auto found = permission.find(key);
        return found != permission.end() && found->second.boolValue() == true;
    };
    if (isTrue("alleRecords") || isTrue("tenantRecords")) return true;
    return isTrue("eigenRecords") && creatorID && *creatorID == userID;
}

// An empty id is refused at once, since it would otherwise match an empty primary id or an empty
// entry in the list.
bool idInScope(const std::optional<std::string>& primaryID, const std::vector<std::string>& ids, std::string_view id)
{
    if (id.empty()) return false;
    return (primaryID && *primaryID == id) || holdsRole(ids, id);
}

// One key outside the permitted list refuses the whole change, while an empty change is allowed.
// For origin "somtoday" the keys "order" and "naam" together are refused, because "naam" is not in
// `kept`; without an origin both are fine.
bool lessonGroupEditAllowed(const std::vector<std::string>& changedKeys, const std::optional<std::string>& origin)
{
    const bool synchronised = origin && (*origin == "eduv" || *origin == "somtoday");
    static const std::vector<std::string> all{"naam", "schooljaar", "order", "inlogcode", "medewerkers", "leerlingen", "status"};
    static const std::vector<std::string> kept{"order", "inlogcode", "status"};
    const auto& allowed = synchronised ? kept : all;
    return std::ranges::all_of(changedKeys, [&](const std::string& key) { return holdsRole(allowed, key); });
}

// Only an address that ends in the staff suffix is exempt; a missing address counts. Both texts
// are trimmed and lowered first, so case and outer spaces make no difference.
bool isSeatCountedEmail(const std::optional<std::string>& email, std::string_view staffDomainSuffix)
{
    if (!email) return true;
    const auto address = loweredTrimmed(*email);
    const auto suffix = loweredTrimmed(staffDomainSuffix);
    // Needed because any text ends with an empty suffix: without this line no address would count
    // when the suffix is blank.
    if (suffix.empty()) return true;
    return !std::string_view(address).ends_with(suffix);
}

// Tells whether publishing takes a seat that the stored record did not already take. Only a change
// to "publish" with a counted address can do so.
bool publishUsesNewSeat(const Record* stored, const Record& updated, std::string_view status, std::string_view staffDomainSuffix)
{
    if (status != "publish") return false;
    const auto emailOf = [](const Record& record) -> std::optional<std::string> {
        const auto found = record.find("email");
        if (found == record.end()) return std::nullopt;
        if (const auto* text = found->second.stringValue()) return *text;
        return std::nullopt;
    };
    // An "email" key in the update decides even if its value is not text, which then counts as no
    // address. The stored address is used only when the update leaves the key out.
    const auto address = updated.contains("email") ? emailOf(updated) : (stored ? emailOf(*stored) : std::nullopt);
    if (!isSeatCountedEmail(address, staffDomainSuffix)) return false;
    if (!stored) return true;
    const AnyValue record(*stored);
    const auto* meta = record["_fl_meta_"];
    const auto* storedStatus = meta && meta->mapValue() ? textAt(*meta, "status") : nullptr;
    // A stored record that was not published held no seat, so publishing it now takes one.
    if (!storedStatus || *storedStatus != "publish") return true;
    // Already published: it took a seat unless its address was the operator's own.
    const auto storedAddress = emailOf(*stored);
    // Moving a published record from a staff address to an outside one takes a new seat; from one
    // outside address to another does not. A published record without an address already counted.
    return storedAddress && !isSeatCountedEmail(storedAddress, staffDomainSuffix);
}

namespace {

} // namespace

// A query that is empty after trimming matches everything. Otherwise one field containing the
// whole query is enough; its words are not searched for separately.
bool searchMatches(std::string_view query, const std::vector<std::string>& fields)
{
    // Letter case by the user's locale (a Turkish "I" lowers to a dotless "ı"); accents still count.
    const QLocale locale;
    const auto needle = locale.toLower(trimmedHorizontal(query));
    if (needle.isEmpty()) return true;
    return std::ranges::any_of(fields, [&](const std::string& field) { return locale.toLower(qt(field)).contains(needle); });
}

// The prefix brings its own trailing space, so a blank one leaves a single space between the
// names: "Jan", "van der", "Berg" gives "Jan van der Berg".
std::string personFullName(std::string_view firstName, std::string_view prefix, std::string_view lastName)
{
    const auto middle = utf8(trimmedHorizontal(prefix));
    return utf8(trimmedHorizontal(firstName)) + " " + (middle.empty() ? std::string() : middle + " ") +
           utf8(trimmedHorizontal(lastName));
}

// A single word gives its first three characters and several words give one each: "Wiskunde"
// becomes "WIS" and "Klas 3 Blauw" becomes "K3B". Blank text gives an empty result.
std::string nameAbbreviation(std::string_view name)
{
    // Characters as a reader counts them: a letter with its accents, or outside the basic plane, stays whole.
    const auto leading = [](const QString& word, int count) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
        qsizetype end = 0;
        for (int i = 0; i < count; ++i) {
            const auto next = finder.toNextBoundary();
            // The finder returns a negative position at the end, so a word shorter than `count` is
            // taken whole.
            if (next < 0) break;
            end = next;
        }
        return word.left(end);
    };
    const auto words = qt(name).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString abbreviation;
    if (words.size() < 2) {
        if (!words.isEmpty()) abbreviation = leading(words.front(), 3);
    } else {
        for (const auto& word : words) abbreviation += leading(word, 1);
    }
    return abbreviation.toUpper().toStdString();
}

// Goes by way of the month key, "2024-08" for instance, so the month follows the given calendar.
// Returns empty text if no key can be made or read.
std::string schoolYear(AdminDate date, const UserCalendar& calendar)
{
    // The month as the calendar has it: in the user's time zone 1 August starts at local midnight,
    // not at midnight UTC. A calendar that cannot be made falls back to the Gregorian one in UTC.
    auto key = monthKey(date, calendar);
    if (!key) key = monthKey(date, UserCalendar{});
    int year = 0;
    int month = 0;
    // Both numbers must be read and the month must lie within 1 to 12 before it is cast to
    // unsigned and made into a date.
    if (!key || std::sscanf(key->c_str(), "%d-%d", &year, &month) != 2 || month < 1 || month > 12) return {};
    // The turn in August has one home, beside the teacher's lesson groups that use it too.
    return schoolYearText(std::chrono::year_month_day{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                                      std::chrono::day(1)});
}

std::string currentSchoolYear() { return schoolYear(std::chrono::system_clock::now(), UserCalendar::current()); }

// Shows the average as hours, minutes and seconds: 7325 seconds over 2 is 3662.5, rounded to 3663
// and shown as "01:01:03". A count of 0 gives "00:00:00", and the hours may grow past two digits.
std::string averageDurationText(std::int64_t count, double totalSeconds)
{
    const double average = count == 0 ? 0.0 : totalSeconds / static_cast<double>(count);
    // A value that isn't finite becomes 0 and negatives are raised to 0. The upper bound keeps the
    // cast within the range of long long and the text within its buffer.
    const auto seconds = std::isfinite(average) ? static_cast<long long>(std::round(std::clamp(average, 0.0, 9e15))) : 0LL;
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds % 3600 / 60, seconds % 60);
    return text;
}

// The fixed translation comes before the definitions, so a definition named otherwise doesn't
// change the label of "admin". An id found in neither is shown as it is.
std::string adminRoleName(std::string_view roleID, const std::vector<AdminRole>& roles,
                          const std::function<std::string(std::string_view)>& translate)
{
    if (const auto key = roleLabelKey(roleID)) return translate(*key);
    for (const auto& role : roles)
        if (role.id == roleID) return role.name;
    return std::string(roleID);
}

// Looks in the table's own file, then in the catalogue, and finally returns the key, so a missing
// translation shows up as its key.
std::string localizedText(std::string_view key, std::string_view table, const L10n& l10n)
{
    // "Chat" and "Login" keep files of their own where a text may differ from the catalogue's.
    if (table == "Chat" || table == "Login") {
        const auto own = NamedStringTable::load(table, l10n.language()->value());
        // Getting the key itself back is taken as no text of its own, and the catalogue below is
        // tried.
        if (own && (*own)->text(key) != key) return (*own)->text(key);
    } else if (table != "Admin" && table != "Settings" && table != "Groups" && table != "Knowledge") {
        // A table name not listed here gets the key back without a look in the catalogue, even if
        // the catalogue has that key.
        return std::string(key);
    }
    return l10n.hasText(key) ? l10n.text(key) : std::string(key);
}

// Any value other than the two known ones, empty text included, is shown as the default.
std::string featureAccessLabel(std::string_view value, const L10n& l10n)
{
    if (value == "toegestaan") return l10n.text("FEATURES_DIALOG.ALLOWED");
    if (value == "niet-toegestaan") return l10n.text("FEATURES_DIALOG.NOT_ALLOWED");
    return l10n.text("FEATURES_DIALOG.DEFAULT");
}

} // namespace Korvane::Admin

// Equal hits must have equal hashes, so a member belongs here only if the equality of
// AdminSearchHit compares it too.
std::size_t std::hash<Korvane::Admin::AdminSearchHit>::operator()(const Korvane::Admin::AdminSearchHit& hit) const noexcept
{
    return DesktopAgent::Hashing::all(hit.type, hit.id, hit.label, hit.context, hit.searchValue, hit.targetTenant,
                                      hit.customerID);
}
