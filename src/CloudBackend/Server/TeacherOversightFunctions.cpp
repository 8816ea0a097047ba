// // The local server's teacher oversight of AI use: access sessions and windows, alerts, and chat inspection.

#include "CloudBackend/Server/TeacherOversightFunctions.h"

#include "CloudBackend/Server/AccountAdminFunctions.h"
#include "CloudBackend/Server/LessonFunctions.h"
#include "CloudBackend/Server/OutgoingValue.h"
#include "CloudBackend/Server/TeacherCallValues.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/GroupFunctions.h"
#include "DesktopCore/SystemRandom.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;
using DesktopCore::Timestamp;
using Clock = std::shared_ptr<const DesktopCore::Clock>;
using TeacherCalls::createdBy;
using TeacherCalls::isoText;
using TeacherCalls::refused;
using TeacherCalls::textOr;

// Bounds the minutes of one start or extend call. The refusal text in manageAiAccess spells out
// 480 as well, so the two have to change together.
constexpr std::int64_t longestSessionMinutes = 480;
// Caps both the number of ids one bulkUpdate accepts and the number of alerts one listAlerts reply
// can hold.
constexpr std::size_t bulkLimit = 200;
// Counted in UTF-16 units by utf16Length, not in bytes.
constexpr std::size_t noteLimit = 1000;

// "YYYY-MM-DDTHH:MM:SS[.fff]Z" or with an offset; none for anything else.
std::optional<std::chrono::system_clock::time_point> parseISO(const std::string& value)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0;
    char zone[8] = {};
    // All seven fields must be read, so a text without a zone is refused instead of being taken as
    // UTC or local time. The width 7 leaves room for the terminator in zone[8].
    if (std::sscanf(value.c_str(), "%4d-%2d-%2dT%2d:%2d:%lf%7s", &year, &month, &day, &hour, &minute, &second, zone) < 7)
        return std::nullopt;
    int offset = 0;
    if (zone[0] == '+' || zone[0] == '-') {
        int h = 0, m = 0;
        if (std::sscanf(zone + 1, "%2d:%2d", &h, &m) != 2) return std::nullopt;
        // Minutes east of UTC, signed: "+01:00" gives 60 and "-03:30" gives -210.
        offset = (zone[0] == '+' ? 1 : -1) * (h * 60 + m);
    } else if (std::string_view(zone) != "Z") {
        return std::nullopt;
    }
    // Seconds up to, but not including, 61 pass, which leaves room for a leap second such as
    // 23:59:60.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second < 0 || second >= 61) return std::nullopt;
    using namespace std::chrono;
    const auto date = sys_days(year_month_day(std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                              std::chrono::day(static_cast<unsigned>(day))));
    // The offset is subtracted to reach UTC: "2026-03-02T10:15:00+01:00" has minute 15 and offset
    // 60, so 10 hours plus -45 minutes gives 09:15Z. The fraction of a second survives down to
    // microseconds.
    return time_point_cast<system_clock::duration>(date + hours(hour) + minutes(minute - offset) +
                                                   duration_cast<microseconds>(duration<double>(second)));
}

// Timestamps as ISO texts, references as paths, at every depth.
AnyValue outgoing(const AnyValue& value)
{
    return outgoingValue(value, [](const DesktopCore::Timestamp& stamp) { return AnyValue(isoText(stamp.timePoint())); });
}

// Ten random bytes written as twenty lowercase hex digits, high half first, so a byte 0x3F becomes
// "3f". It names planned windows, which remove-window later finds by this id.
std::string randomID()
{
    std::array<unsigned char, 10> bytes{};
    if (!DesktopCore::fillRandom({bytes.data(), bytes.size()})) bytes.fill(0x42);
    static constexpr std::string_view digits = "0123456789abcdef";
    std::string out;
    for (const auto byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return out;
}

// Counts the UTF-16 units a UTF-8 text would take, without converting it.
std::size_t utf16Length(std::string_view text)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Continuation bytes (10xxxxxx) belong to a character already counted at its lead byte.
        if ((byte & 0xC0) == 0x80) continue;
        // A lead byte from 0xF0 starts a four-byte character, which needs a surrogate pair. So "é"
        // (two bytes) counts 1 and an emoji of four bytes counts 2.
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

// Decides whether an alert may go from one status to another. Both closed states, "afgehandeld"
// and "vals_positief", can only be reopened to "in_behandeling", and no other status leads back to
// "open".
bool statusAllowed(const std::string& current, const std::string& next)
{
    static const std::map<std::string, std::set<std::string>, std::less<>> transitions{
        {"open", {"gezien", "in_behandeling", "afgehandeld", "vals_positief"}},
        {"gezien", {"in_behandeling", "afgehandeld", "vals_positief"}},
        {"in_behandeling", {"gezien", "afgehandeld", "vals_positief"}},
        {"afgehandeld", {"in_behandeling"}},
        {"vals_positief", {"in_behandeling"}},
    };
    // Keeping the same status is allowed before the table is consulted, so it holds for a status
    // the table doesn't know too.
    if (current == next) return true;
    const auto found = transitions.find(current);
    // An alert whose current status is not in the table, an empty one included, can't move to a
    // different status.
    return found != transitions.end() && found->second.contains(next);
}

// The collection of a target type, or none.
std::optional<std::string> targetCollection(const std::string& type)
{
    if (type == "groep") return "groepen";
    if (type == "lesgroep") return "lesgroepen";
    if (type == "leerling") return "leerlingen";
    return std::nullopt;
}

// An administrator passes here for any target; limits by school are applied separately through
// adminReach. For others the last line treats any remaining type as a pupil, so callers must rule
// out "school" and "tenant" for non-administrators first.
bool mayManage(const GroupTeacher& caller, const std::string& type, const std::string& id)
{
    if (caller.admin) return true;
    if (type == "groep") return caller.homeGroups.contains(id);
    if (type == "lesgroep") return caller.lessonGroups.contains(id);
    return caller.pupils.contains(id);
}

// Returns a copy, and an empty map for null or for a value that isn't a map. Callers can edit the
// result without touching the snapshot it came from, and must write it back to keep a change.
AnyValue::Map mapOr(const AnyValue* value)
{
    return value && value->mapValue() ? *value->mapValue() : AnyValue::Map{};
}

// An absent claim counts as false.
bool claimed(const CallContext& context, std::string_view role)
{
    const auto found = context.claims.find(role);
    return found != context.claims.end() && found->second.boolValue() == true;
}

// Takes what follows the last slash of a reference's path: "scholen/abc" gives "abc". Null or a
// value that isn't a reference gives none.
std::optional<std::string> referencedID(const AnyValue* value)
{
    const auto* reference = value ? value->referenceValue() : nullptr;
    if (!reference) return std::nullopt;
    return reference->path.substr(reference->path.rfind('/') + 1);
}

// The result has three outcomes that callers must keep apart: an error, an empty optional, which
// they treat as no limit by school, and a set of school ids, outside which targets are refused. An
// empty set therefore reaches nothing, unlike an empty optional.
std::expected<std::optional<std::set<std::string>>, BackendError> adminReach(const GroupTeacher& caller, const CallContext& context)
{
    return adminSchoolReach(caller, context);
}

// The school a target belongs to: a school itself, else its record's "school".
std::optional<std::string> targetSchool(const std::string& type, const std::string& id, const DocumentSnapshot& record)
{
    if (type == "school") return id;
    return referencedID(record.get("school"));
}

// The running session's end, when one runs at `now`.
std::optional<std::chrono::system_clock::time_point> sessionEnd(const AnyValue::Map& availability,
                                                                std::chrono::system_clock::time_point now)
{
    const auto found = availability.find("activeSession");
    const auto session = mapOr(found == availability.end() ? nullptr : &found->second);
    const auto expires = session.find("expiresAt");
    const auto enabled = session.find("enabled");
    // A stopped session is stored as just enabled=false, without an end, so a missing field here
    // is a normal state and means that nothing runs.
    if (expires == session.end() || enabled == session.end() || enabled->second.boolValue() != true) return std::nullopt;
    const auto stamp = expires->second.timestampValue();
    // The end itself is excluded: a session that expires at 10:00 no longer runs at 10:00 sharp.
    if (!stamp || stamp->timePoint() <= now) return std::nullopt;
    return stamp->timePoint();
}

// Starts, extends or stops a session, plans or removes a window, or stores a teaching policy on
// one target. The checks run from cheap to costly: the shape of the request, the caller's rights,
// the target's existence, then its school, which can only be read from the loaded record. Each
// action changes a copy of the stored policy, and a single write at the end saves it, so a refusal
// leaves the record as it was.
std::expected<AnyValue, BackendError> manageAiAccess(LocalBackend& engine, const Clock& clock, const AnyValue& payload,
                                                     const CallContext& context)
{
    auto caller = groupTeacher(engine, context);
    if (!caller) return std::unexpected(caller.error());
    const auto action = textOr(payload, "action");
    const auto type = textOr(payload, "targetType");
    const auto id = textOr(payload, "targetId");
    // The console also acts on the organisation (its record in the shared "tenants") and its schools.
    const bool level = type == "tenant" || type == "school";
    const auto collection = type == "tenant" ? std::optional<std::string>("tenants") : type == "school" ? std::optional<std::string>("scholen")
                                                                                                      : targetCollection(type);
    // The id is checked before it is joined into a document path below, so it can only name one
    // document within the chosen collection.
    if (!collection || !isValidPathSegmentID(id)) return std::unexpected(refused(StatusCode::invalidArgument, "Onbekend doel."));
    // A teacher may change a pupil's policy but not open or close access for a single pupil; an
    // administrator may do both.
    if (type == "leerling" && action != "update-policy" && !caller->admin)
        return std::unexpected(refused(StatusCode::invalidArgument, "Toegang geldt voor een groep."));
    // Organisation and school are for administrators and take no "update-policy". The organisation
    // must also be the caller's own, and needs the "badmin" or "super" claim on top.
    if (level && (!caller->admin || action == "update-policy" ||
                  (type == "tenant" && (id != caller->tenant || (!claimed(context, "badmin") && !claimed(context, "super"))))))
        return std::unexpected(refused(StatusCode::permissionDenied, "Je mag de AI-toegang hiervan niet wijzigen."));
    if (!mayManage(*caller, type, id))
        return std::unexpected(refused(StatusCode::permissionDenied, "Je mag de AI-toegang van deze groep niet wijzigen."));
    // The organisation's record lives in the engine's own store, the other targets in the caller's
    // database.
    const auto document = type == "tenant" ? engine.firestore()->document("tenants/" + id) : caller->database->document(*collection + "/" + id);
    auto snapshot = document.get();
    if (!snapshot) return std::unexpected(snapshot.error());
    if (!snapshot->exists()) return std::unexpected(refused(StatusCode::notFound, "Deze groep bestaat niet meer."));
    // A school administrator acts only on the schools of his staff record and what belongs to them.
    const auto reach = adminReach(*caller, context);
    if (!reach) return std::unexpected(reach.error());
    // The organisation is left out because it has no school to compare; its claims were already
    // checked above.
    if (*reach && type != "tenant") {
        // For an administrator with a school limit, a record without a school reference is
        // refused, since nothing shows it lies within his reach.
        const auto school = targetSchool(type, id, *snapshot);
        if (!school || !(*reach)->contains(*school))
            return std::unexpected(refused(StatusCode::permissionDenied, "Je mag de AI-toegang hiervan niet wijzigen."));
    }

    // This policy goes to its own field, "docentAiPolicy", and returns early, so sessions and
    // windows under "aiPolicy" are untouched. It also needs no clock or duration.
    if (action == "update-policy") {
        const auto* policy = payload["policy"];
        if (!policy || !policy->mapValue()) return std::unexpected(refused(StatusCode::invalidArgument, "policy ontbreekt."));
        if (auto written = document.set({{"docentAiPolicy", *policy}}, true); !written) return std::unexpected(written.error());
        return AnyValue::map({{"policy", *policy}});
    }

    // Read once, so the test for a running session and the new start and end times rest on the
    // same moment.
    const auto now = clock->wallNow();
    auto aiPolicy = mapOr(snapshot->get("aiPolicy"));
    // The contains test comes first because indexing a map with a missing key would add an empty
    // entry, which would then be written back.
    auto availability = mapOr(aiPolicy.contains("availability") ? &aiPolicy["availability"] : nullptr);
    const auto runningEnd = sessionEnd(availability, now);
    const auto restrictions = mapOr(payload["restrictions"]);

    if (action == "start" || action == "extend") {
        const auto* minutes = payload["durationMinutes"];
        // A missing or non-integer duration ends up as none and is refused with the same message
        // as one out of range.
        const auto count = minutes ? minutes->intValue() : std::nullopt;
        if (!count || *count < 1 || *count > longestSessionMinutes)
            return std::unexpected(refused(StatusCode::invalidArgument, "Kies een duur van 1 tot 480 minuten."));
        // An expired or stopped session counts as none here, so it has to be started anew rather
        // than extended.
        if (action == "extend" && !runningEnd)
            return std::unexpected(refused(StatusCode::failedPrecondition, "Er loopt geen sessie om te verlengen."));
        // An extension counts from the running end, not from now. A session started at 09:00 for
        // 30 minutes ends at 09:30; extended by 15 at 09:10 it ends at 09:45, not 09:25.
        const auto from = action == "extend" ? *runningEnd : now;
        // The session is built anew for an extend too, so its start time, starter and restrictions
        // become those of this call; restrictions left out of the payload become an empty map.
        availability["activeSession"] = AnyValue::map({{"enabled", true},
                                                       {"startedAt", Timestamp::fromTimePoint(now)},
                                                       {"expiresAt", Timestamp::fromTimePoint(from + std::chrono::minutes(*count))},
                                                       {"startedBy", context.uid.value_or("")},
                                                       {"restrictions", AnyValue(restrictions)}});
    } else if (action == "stop") {
        // Planned windows are kept: stopping ends the running session, but a window that holds at
        // this moment still grants access in listActiveAiAccess.
        availability["activeSession"] = AnyValue::map({{"enabled", false}});
    } else if (action == "schedule") {
        const auto start = parseISO(textOr(payload, "startAt"));
        const auto end = parseISO(textOr(payload, "endAt"));
        // A missing or unreadable time is refused together with an end before or equal to the
        // start, so a stored window has a positive length.
        if (!start || !end || *end <= *start)
            return std::unexpected(refused(StatusCode::invalidArgument, "Het einde moet na het begin liggen."));
        // Works on a copy of the stored list, and on an empty one when the field is missing or
        // isn't an array.
        auto windows = availability.contains("plannedWindows") && availability["plannedWindows"].arrayValue()
                           ? *availability["plannedWindows"].arrayValue()
                           : AnyValue::Array{};
        windows.push_back(AnyValue::map({{"id", randomID()},
                                         {"startAt", Timestamp::fromTimePoint(*start)},
                                         {"endAt", Timestamp::fromTimePoint(*end)},
                                         {"restrictions", AnyValue(restrictions)}}));
        availability["plannedWindows"] = AnyValue(std::move(windows));
    } else if (action == "remove-window") {
        const auto window = textOr(payload, "windowId");
        auto windows = availability.contains("plannedWindows") && availability["plannedWindows"].arrayValue()
                           ? *availability["plannedWindows"].arrayValue()
                           : AnyValue::Array{};
        // An id that matches no window removes nothing, and the call still succeeds with the
        // policy as it was.
        std::erase_if(windows, [&](const AnyValue& entry) { return textOr(entry, "id") == window; });
        availability["plannedWindows"] = AnyValue(std::move(windows));
    } else {
        return std::unexpected(refused(StatusCode::invalidArgument, "Onbekende actie."));
    }
    // Only this key of the policy was changed; the others go back as they were read.
    aiPolicy["availability"] = AnyValue(std::move(availability));
    // The policy is copied into the write because the reply below still needs it.
    if (auto written = document.set({{"aiPolicy", AnyValue(aiPolicy)}}, true); !written) return std::unexpected(written.error());
    // The reply carries times as ISO texts, while the stored record keeps real timestamps, which
    // sessionEnd depends on.
    return AnyValue::map({{"policy", outgoing(AnyValue(std::move(aiPolicy)))}});
}

// The accesses granted at this moment across the caller's tenant: every target whose running
// session or planned window holds now, the later end when both do. Board administrators see the
// tenant, a school administrator his schools, a teacher his groups and pupils.
std::expected<AnyValue, BackendError> listActiveAiAccess(LocalBackend& engine, const Clock& clock, const AnyValue& payload,
                                                         const CallContext& context)
{
    auto caller = groupTeacher(engine, context);
    if (!caller) return std::unexpected(caller.error());
    // The payload must name the caller's own tenant; a missing name reads as empty and is compared
    // in the same way.
    if (textOr(payload, "tenantId") != caller->tenant)
        return std::unexpected(refused(StatusCode::permissionDenied, "Je mag de toegang van deze organisatie niet zien."));
    const auto reach = adminReach(*caller, context);
    if (!reach) return std::unexpected(reach.error());
    // Board level means an administrator without a limit by school. It skips the checks per record
    // below and is the only level that sees the organisation's own entry.
    const bool board = caller->admin && !*reach;
    const auto now = clock->wallNow();
    AnyValue::Array entries;
    // Filters one record by the caller's reach, works out when its access ends and adds an entry
    // if there is such an end. Leaving early just drops that record from the list.
    const auto consider = [&](const std::string& type, const DocumentSnapshot& record) {
        const auto id = std::string(record.id());
        if (type != "tenant" && !board) {
            // A limited administrator is judged by the record's school alone; a teacher by his own
            // groups and pupils, and never on schools. Testing "school" first matters, as
            // mayManage would look its id up among the pupils.
            if (*reach) {
                const auto school = targetSchool(type, id, record);
                if (!school || !(*reach)->contains(*school)) return;
            } else if (type == "school" || !mayManage(*caller, type, id)) {
                return;
            }
        }
        const auto policy = mapOr(record.get("aiPolicy"));
        const auto stored = policy.find("availability");
        const auto availability = mapOr(stored == policy.end() ? nullptr : &stored->second);
        // Starts from the running session's end, if there is one; the windows below can only move
        // it later.
        auto end = sessionEnd(availability, now);
        if (const auto windows = availability.find("plannedWindows"); windows != availability.end() && windows->second.arrayValue())
            for (const auto& window : *windows->second.arrayValue()) {
                const auto* from = window["startAt"];
                const auto* to = window["endAt"];
                const auto start = from ? from->timestampValue() : std::nullopt;
                const auto stop = to ? to->timestampValue() : std::nullopt;
                // A window holds from its start up to, but not including, its end. At 09:30, with
                // a session until 10:00 and a window from 09:00 to 11:00, the end becomes 11:00; a
                // window starting at 10:00 is not joined on.
                if (start && stop && start->timePoint() <= now && now < stop->timePoint() && (!end || *end < stop->timePoint()))
                    end = stop->timePoint();
            }
        if (!end) return;
        std::string label;
        // The first non-empty name wins, "naam" before "titel".
        for (const auto* key : {"naam", "titel"})
            if (label.empty()) label = textOr(AnyValue(record.data()), key);
        if (label.empty()) {
            const AnyValue data(record.data());
            // Joins the parts of a pupil's name with single spaces and skips empty ones, so a
            // missing middle part leaves no double space.
            for (const auto* key : {"voornaam", "tussenvoegsel", "achternaam"})
                if (const auto part = textOr(data, key); !part.empty()) label += (label.empty() ? "" : " ") + part;
        }
        // A record without any of these names is still listed, under its id.
        entries.push_back(AnyValue::map({{"label", AnyValue(label.empty() ? id : label)},
                                         {"targetType", AnyValue(type)},
                                         {"targetId", AnyValue(id)},
                                         {"expiresAt", AnyValue(isoText(*end))}}));
    };
    if (board) {
        auto organisation = engine.firestore()->document("tenants/" + caller->tenant).get();
        if (!organisation) return std::unexpected(organisation.error());
        // A missing organisation record is skipped without an error; a failed read, by contrast,
        // ends the call.
        if (organisation->exists()) consider("tenant", *organisation);
    }
    // The order of this list is the order of the reply: schools, home groups, lesson groups, then
    // pupils, since the entries are not sorted afterwards.
    for (const auto& [type, collection] : std::array<std::pair<std::string, std::string>, 4>{
             {{"school", "scholen"}, {"groep", "groepen"}, {"lesgroep", "lesgroepen"}, {"leerling", "leerlingen"}}}) {
        auto records = caller->database->collection(collection).get();
        // One collection that can't be read fails the whole call, so the caller never takes a
        // partial list for a full one.
        if (!records) return std::unexpected(records.error());
        for (const auto& record : records->documents) consider(type, record);
    }
    return AnyValue::map({{"targets", AnyValue(std::move(entries))}});
}

// The alert if the caller may see it: an administrator any, a teacher those of his pupils.
std::expected<DocumentSnapshot, BackendError> visibleAlert(const GroupTeacher& caller, const std::string& id)
{
    // Checked before the id becomes part of a path; a missing alertId arrives here as an empty
    // text.
    if (!isValidPathSegmentID(id)) return std::unexpected(refused(StatusCode::invalidArgument, "alertId ontbreekt."));
    auto alert = caller.database->document("aiAlerts/" + id).get();
    if (!alert) return std::unexpected(alert.error());
    if (!alert->exists()) return std::unexpected(refused(StatusCode::notFound, "ADMIN.AI_ALERTS.NOT_FOUND"));
    const auto* pupil = alert->get("leerlingId");
    // An alert without a pupil id, or with one that isn't text, is visible to administrators only.
    if (!caller.admin && !(pupil && pupil->stringValue() && caller.pupils.contains(*pupil->stringValue())))
        return std::unexpected(refused(StatusCode::permissionDenied, "Je mag deze melding niet inzien."));
    return *alert;
}

// Gives an alert the form clients get: its fields with times as ISO texts, plus the document's id,
// which replaces any field of that name.
AnyValue alertOut(const DocumentSnapshot& alert)
{
    auto record = alert.data();
    record["id"] = std::string(alert.id());
    return outgoing(AnyValue(std::move(record)));
}

// One line of an alert's history. The time is passed in rather than read here, so entries made in
// one call carry the same time as the alert's "updatedAt".
AnyValue::Map auditEntry(const CallContext& context, std::string action, const std::string& at, std::string note = {})
{
    const AnyValue claims(context.claims);
    return {{"action", std::move(action)}, {"actorEmail", textOr(claims, "email")}, {"actorUid", context.uid.value_or("")},
            {"at", at}, {"note", std::move(note)}};
}

// The caller's alerts of the status and severity ("alle" or absent: any), newest first, at most
// "limit" (1-200, default 50).
std::expected<AnyValue, BackendError> listAlerts(LocalBackend& engine, const Clock&, const AnyValue& payload,
                                                 const CallContext& context)
{
    auto caller = groupTeacher(engine, context);
    if (!caller) return std::unexpected(caller.error());
    const auto* filters = payload["filters"];
    // Turns "alle", a missing key and missing filters into the same empty text, which the loop
    // below reads as no filter.
    const auto filter = [&](std::string_view key) {
        const auto value = filters ? textOr(*filters, key) : std::string();
        return value == "alle" ? std::string() : value;
    };
    const auto status = filter("status");
    const auto severity = filter("severity");
    const auto* limitValue = filters ? (*filters)["limit"] : nullptr;
    // Absent or non-integer gives 50; 0 or a negative number becomes 1, and 1000 becomes 200.
    // Out-of-range limits are adjusted, not refused.
    const auto limit = std::clamp<std::int64_t>(limitValue && limitValue->intValue() ? *limitValue->intValue() : 50, 1,
                                                static_cast<std::int64_t>(bulkLimit));
    auto alerts = caller->database->collection("aiAlerts").get();
    if (!alerts) return std::unexpected(alerts.error());
    std::vector<AnyValue> out;
    for (const auto& alert : alerts->documents) {
        const auto* pupil = alert.get("leerlingId");
        // Alerts out of the caller's reach are passed over silently here, where visibleAlert would
        // refuse.
        if (!caller->admin && !(pupil && pupil->stringValue() && caller->pupils.contains(*pupil->stringValue()))) continue;
        // Converted before filtering and sorting, so that a "createdAt" stored as a timestamp
        // becomes text and can be compared by the sort below.
        auto record = alertOut(alert);
        if (!status.empty() && textOr(record, "status") != status) continue;
        if (!severity.empty() && textOr(record, "severity") != severity) continue;
        out.push_back(std::move(record));
    }
    // ISO texts of one format sort in order of time, so descending text order puts the newest
    // first. Alerts without a creation time come last, and equal times keep the order of the read.
    std::ranges::stable_sort(out, std::greater<>{}, [](const AnyValue& record) { return textOr(record, "createdAt"); });
    // Cut after the sort, so the limit drops the oldest alerts and not arbitrary ones.
    if (out.size() > static_cast<std::size_t>(limit)) out.resize(static_cast<std::size_t>(limit));
    return AnyValue::map({{"alerts", AnyValue(AnyValue::Array(std::move(out)))}});
}

// Applies a status, a note and an assignment, in any combination, to one alert. The parts collect
// in a copy of the record and are written together at the end, so an invalid note also holds back
// a valid status. Each part adds its own entry to the trail.
std::expected<AnyValue, BackendError> updateAiAlert(LocalBackend& engine, const Clock& clock, const AnyValue& payload,
                                                    const CallContext& context)
{
    auto caller = groupTeacher(engine, context);
    if (!caller) return std::unexpected(caller.error());
    auto alert = visibleAlert(*caller, textOr(payload, "alertId"));
    if (!alert) return std::unexpected(alert.error());
    auto data = alert->data();
    const AnyValue current(data);
    // The client sends back the "updatedAt" it last saw, and a different stored value means
    // someone changed the alert since. Both sides are compared as ISO text; an alert never updated
    // matches a request that leaves the field out.
    if (textOr(payload, "expectedUpdatedAt") != textOr(outgoing(current), "updatedAt"))
        return std::unexpected(refused(StatusCode::failedPrecondition, "ADMIN.AI_ALERTS.STALE"));
    const auto at = isoText(clock->wallNow());
    auto trail = data.contains("auditTrail") && data["auditTrail"].arrayValue() ? *data["auditTrail"].arrayValue() : AnyValue::Array{};
    bool changed = false;
    if (const auto* status = payload["status"]) {
        // Repeating the current status passes statusAllowed and still counts as a change, with a
        // trail entry of its own.
        if (!status->stringValue() || !statusAllowed(textOr(current, "status"), *status->stringValue()))
            return std::unexpected(refused(StatusCode::failedPrecondition, "ADMIN.AI_ALERTS.INVALID_STATUS"));
        data["status"] = *status->stringValue();
        trail.push_back(AnyValue(auditEntry(context, *status->stringValue(), at)));
        changed = true;
    }
    if (const auto* note = payload["note"]) {
        const auto* value = note->stringValue();
        // A note of only spaces, tabs or line breaks is refused, as is one over 1000 UTF-16 units.
        // The text itself is stored untrimmed.
        if (!value || value->find_first_not_of(" \t\r\n") == std::string::npos || utf16Length(*value) > noteLimit)
            return std::unexpected(refused(StatusCode::invalidArgument, "ADMIN.AI_ALERTS.ERROR"));
        trail.push_back(AnyValue(auditEntry(context, "note", at, *value)));
        changed = true;
    }
    // Only true does something: there is no way here to give up an alert, and false alone ends in
    // the refusal below for having changed nothing.
    if (const auto* assign = payload["assignToSelf"]; assign && assign->boolValue() == true) {
        const AnyValue claims(context.claims);
        data["ownerEmail"] = textOr(claims, "email");
        data["ownerUid"] = context.uid.value_or("");
        trail.push_back(AnyValue(auditEntry(context, "assign", at)));
        changed = true;
    }
    // Keeps a request without any change from moving "updatedAt", which would make other clients'
    // copies stale for nothing.
    if (!changed) return std::unexpected(refused(StatusCode::invalidArgument, "ADMIN.AI_ALERTS.ERROR"));
    data["auditTrail"] = AnyValue(std::move(trail));
    // Stored as text in the form the reply shows, so the client can send it back unchanged as the
    // next "expectedUpdatedAt".
    data["updatedAt"] = at;
    const auto document = caller->database->document("aiAlerts/" + std::string(alert->id()));
    if (auto written = document.set(data); !written) return std::unexpected(written.error());
    // Added after the write, so the id goes into the reply but not into the stored fields.
    data["id"] = std::string(alert->id());
    return AnyValue::map({{"alert", outgoing(AnyValue(std::move(data)))}});
}

// Gives many alerts one status in two passes: the first loads and checks each one, the second
// writes. Unlike updateAiAlert it takes no "expectedUpdatedAt" and no notes.
std::expected<AnyValue, BackendError> bulkUpdate(LocalBackend& engine, const Clock& clock, const AnyValue& payload,
                                                 const CallContext& context)
{
    auto caller = groupTeacher(engine, context);
    if (!caller) return std::unexpected(caller.error());
    const auto* ids = payload["alertIds"];
    const auto status = textOr(payload, "status");
    if (!ids || !ids->arrayValue() || ids->arrayValue()->empty())
        return std::unexpected(refused(StatusCode::invalidArgument, "ADMIN.AI_ALERTS.ERROR"));
    // Counts the ids as sent, duplicates included, and refuses a longer list before any alert is
    // read.
    if (ids->arrayValue()->size() > bulkLimit) return std::unexpected(refused(StatusCode::invalidArgument, "ADMIN.AI_ALERTS.TOO_MANY"));
    std::vector<DocumentSnapshot> alerts;
    std::set<std::string> seen;
    for (const auto& element : *ids->arrayValue()) {
        const auto* id = element.stringValue();
        if (!id) return std::unexpected(refused(StatusCode::invalidArgument, "ADMIN.AI_ALERTS.ERROR"));
        // A repeated id is skipped, so its alert gets one trail entry and is counted once: a, b, a
        // updates two alerts.
        if (!seen.insert(*id).second) continue;
        auto alert = visibleAlert(*caller, *id);
        if (!alert) return std::unexpected(alert.error());
        // All or none: one alert that may not take the status refuses the whole change.
        const auto* current = alert->get("status");
        // An alert without a status text is judged as having an empty one, which the table doesn't
        // know.
        if (!statusAllowed(current && current->stringValue() ? *current->stringValue() : std::string(), status))
            return std::unexpected(refused(StatusCode::failedPrecondition, "ADMIN.AI_ALERTS.INVALID_STATUS"));
        alerts.push_back(std::move(*alert));
    }
    // Taken once before the writes, so the alerts changed together share one time.
    const auto at = isoText(clock->wallNow());
    for (const auto& alert : alerts) {
        auto data = alert.data();
        auto trail = data.contains("auditTrail") && data["auditTrail"].arrayValue() ? *data["auditTrail"].arrayValue() : AnyValue::Array{};
        trail.push_back(AnyValue(auditEntry(context, status, at)));
        data["auditTrail"] = AnyValue(std::move(trail));
        data["status"] = status;
        data["updatedAt"] = at;
        if (auto written = caller->database->document("aiAlerts/" + std::string(alert.id())).set(data); !written)
            return std::unexpected(written.error());
    }
    return AnyValue::map({{"updatedCount", static_cast<std::int64_t>(alerts.size())}});
}

// Whether the caller may read the account's chats: an administrator, or the teacher of a pupil
// whose record or alert names the account.
std::expected<bool, BackendError> mayInspect(const GroupTeacher& caller, const std::string& account)
{
    if (caller.admin) return true;
    // Alerts are tried first, and the pupil records are queried only when none of them links the
    // account to one of the caller's pupils.
    auto alerts = caller.database->collection("aiAlerts").where("uid", FilterOperator::equal, account).get();
    if (!alerts) return std::unexpected(alerts.error());
    for (const auto& alert : alerts->documents) {
        const auto* pupil = alert.get("leerlingId");
        if (pupil && pupil->stringValue() && caller.pupils.contains(*pupil->stringValue())) return true;
    }
    auto pupils = caller.database->collection("leerlingen").where("uid", FilterOperator::equal, account).get();
    if (!pupils) return std::unexpected(pupils.error());
    // Here the pupil is identified by the document's own id, where an alert names it in
    // "leerlingId".
    return std::ranges::any_of(pupils->documents, [&](const DocumentSnapshot& pupil) { return caller.pupils.contains(std::string(pupil.id())); });
}

// Reads the creation time from the record's metadata as ISO text, or empty when it is missing. The
// date is wrapped in a one-key map because outgoing converts values and textOr reads text by key;
// together they handle both a timestamp and a date stored as text.
std::string createdDate(const DocumentSnapshot& document)
{
    const auto* meta = document.get("_fl_meta_");
    const auto* date = meta ? (*meta)["createdDate"] : nullptr;
    return date ? textOr(outgoing(AnyValue::map({{"d", *date}})), "d") : std::string();
}

// One page of `items` after the item whose id is the cursor; the cursor of the next page when more follow.
AnyValue page(std::vector<AnyValue::Map> items, const std::string& cursor, std::size_t pageSize)
{
    std::size_t first = 0;
    if (!cursor.empty()) {
        const auto at = std::ranges::find_if(items, [&](const AnyValue::Map& item) {
            return item.contains("id") && item.at("id").stringValue() && *item.at("id").stringValue() == cursor;
        });
        // A cursor that matches no item, for example because that item is gone, starts past the
        // end and gives an empty page without a cursor, not the first page again.
        first = at == items.end() ? items.size() : static_cast<std::size_t>(at - items.begin()) + 1;
    }
    AnyValue::Array out;
    // Only the items of this page are converted for output.
    for (auto i = first; i < items.size() && out.size() < pageSize; ++i) out.push_back(outgoing(AnyValue(items[i])));
    auto reply = AnyValue::Map{};
    const auto last = first + out.size();
    // With items a to e, a size of 2 and cursor b, first is 2, the page holds c and d, and last is
    // 4, below 5, so the cursor is d. The next page holds e and has no cursor. This must come
    // before out is moved into the reply, as it reads its last item.
    if (last < items.size() && !out.empty()) reply["cursor"] = textOr(out.back(), "id");
    reply["items"] = AnyValue(std::move(out));
    return AnyValue(std::move(reply));
}

// Account administration gets the first chance at the request; when it gives a result, that is the
// answer, and the chat actions below are not reached. Those check the caller's right to the
// account before any chat list or message is returned.
std::expected<AnyValue, BackendError> inspectAccount(LocalBackend& engine, const AnyValue& payload, const CallContext& context,
                                                     std::size_t pageSize)
{
    if (auto administered = accountAdminAction(engine, payload, context)) return std::move(*administered);
    auto caller = groupTeacher(engine, context);
    if (!caller) return std::unexpected(caller.error());
    const auto action = textOr(payload, "action");
    // Needs no account: it only tells whether the caller can pick pupils at all, as an
    // administrator or as a teacher with at least one group.
    if (action == "chat-history-options") {
        const bool teaches = !caller->homeGroups.empty() || !caller->lessonGroups.empty();
        return AnyValue::map({{"leerlingen", caller->admin || teaches}});
    }
    if (action != "chats" && action != "messages")
        return std::unexpected(refused(StatusCode::invalidArgument, "Onbekende actie."));
    const auto given = textOr(payload, "accountId");
    // Turns mayInspect's yes or no into success or a refusal, while a failed lookup keeps its own
    // error. Both chat actions use it.
    const auto checkAccess = [&caller](const std::string& account) -> std::expected<void, BackendError> {
        auto allowed = mayInspect(*caller, account);
        if (!allowed) return std::unexpected(allowed.error());
        if (!*allowed) return std::unexpected(refused(StatusCode::permissionDenied, "Je mag de chats van deze leerling niet inzien."));
        return {};
    };
    const auto cursor = textOr(payload, "cursor");
    if (action == "chats") {
        const auto& account = given;
        if (account.empty()) return std::unexpected(refused(StatusCode::invalidArgument, "accountId ontbreekt."));
        // Checked before the chats are read, so a refused caller learns nothing about whether the
        // account has any.
        if (auto access = checkAccess(account); !access) return std::unexpected(access.error());
        auto chats = caller->database->collection("chats").get();
        if (!chats) return std::unexpected(chats.error());
        std::vector<AnyValue::Map> items;
        for (const auto& chat : chats->documents) {
            // The creator sits in the metadata, so chats are matched here by reading each record,
            // not by a query.
            if (createdBy(chat) != account) continue;
            items.push_back({{"id", std::string(chat.id())}, {"title", chat.get("titel") ? *chat.get("titel") : AnyValue("")},
                             {"createdAt", createdDate(chat)}});
        }
        // Sorted by id, not by date: page finds its place by the cursor's id and needs the same
        // order on each call.
        std::ranges::sort(items, {}, [](const AnyValue::Map& item) { return textOr(AnyValue(item), "id"); });
        return page(std::move(items), cursor, pageSize);
    }
    const auto chatID = textOr(payload, "chatId");
    if (!isValidPathSegmentID(chatID)) return std::unexpected(refused(StatusCode::invalidArgument, "chatId ontbreekt."));
    auto chat = caller->database->document("chats/" + chatID).get();
    if (!chat) return std::unexpected(chat.error());
    // The chat names its account, whose reader is checked; an account given besides must be that one.
    if (!chat->exists() || (!given.empty() && createdBy(*chat) != given))
        return std::unexpected(refused(StatusCode::notFound, "Deze chat bestaat niet meer."));
    // Access is judged by the account stored in the chat, not by the one in the request, so
    // leaving accountId out doesn't skip the check.
    if (auto access = checkAccess(createdBy(*chat)); !access) return std::unexpected(access.error());
    // Messages point to their chat with a document reference, so the filter compares with a
    // reference value and not with the id as text.
    auto messages = caller->database->collection("chatberichten")
                        .where("chat", FilterOperator::equal, AnyValue(caller->database->document("chats/" + chatID).value()))
                        .get();
    if (!messages) return std::unexpected(messages.error());
    std::vector<std::pair<std::string, AnyValue::Map>> ordered;
    for (const auto& message : messages->documents) {
        AnyValue::Map item{{"id", std::string(message.id())},
                           {"prompt", message.get("prompt") ? *message.get("prompt") : AnyValue("")},
                           {"response", message.get("response") ? *message.get("response") : AnyValue("")},
                           {"status", message.get("status") ? *message.get("status") : AnyValue("")},
                           {"createdAt", createdDate(message)}};
        // The message's files as stored, in each of the forms records of different ages use.
        for (const char* files : {"attachments", "bestandsNamen", "afbeeldingNamen", "beeldUrls"})
            if (const auto* stored = message.get(files)) item.emplace(files, *stored);
        // The sort key is the date, then the id, so messages of the same millisecond keep a fixed
        // order across pages. A message without a date has a key starting with "|", which sorts
        // after digits, so it comes last.
        ordered.push_back({createdDate(message) + "|" + std::string(message.id()), std::move(item)});
    }
    std::ranges::sort(ordered, {}, &std::pair<std::string, AnyValue::Map>::first);
    std::vector<AnyValue::Map> items;
    // The key has done its work once sorted and is dropped, so it doesn't reach the client.
    for (auto& [key, item] : ordered) items.push_back(std::move(item));
    return page(std::move(items), cursor, pageSize);
}

} // namespace

// Binds the functions above to their public names in the backend's registry. The handlers run long
// after this returns, so they hold a shared clock, but only a plain pointer to the backend, which
// must stay alive as long as they can be called.
void registerTeacherOversightFunctions(LocalBackend& backend, std::shared_ptr<const DesktopCore::Clock> clock, std::size_t pageSize)
{
    auto& registry = backend.functionRegistry();
    LocalBackend* engine = &backend;
    // Wraps a body in the registry's signature: it unpacks the payload from the request, passes
    // engine, clock and context along, and ignores the stream handler, since these functions reply
    // once. A body must therefore take these four arguments, even when it has no use for the
    // clock.
    const auto handler = [engine, clock](auto body) {
        return [engine, clock, body](const AnyValue& request, const CallContext& context,
                                     const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            return body(*engine, clock, callPayload(request), context);
        };
    };
    registry.registerFunction("manageAiAccess", handler(manageAiAccess));
    registry.registerFunction("listActiveAiAccess", handler(listActiveAiAccess));
    registry.registerFunction("saveLesson", handler(saveLesson));
    registry.registerFunction("listAiAlerts", handler(listAlerts));
    registry.registerFunction("updateAiAlert", handler(updateAiAlert));
    registry.registerFunction("bulkUpdateAiAlerts", handler(bulkUpdate));
    // Shows one alert under the same rule as updateAiAlert, through visibleAlert; its "updatedAt"
    // is what a later update has to send back.
    registry.registerFunction("getAiAlert", handler([](LocalBackend& engine, const Clock&, const AnyValue& payload,
                                                       const CallContext& context) -> std::expected<AnyValue, BackendError> {
        auto caller = groupTeacher(engine, context);
        if (!caller) return std::unexpected(caller.error());
        auto alert = visibleAlert(*caller, textOr(payload, "alertId"));
        if (!alert) return std::unexpected(alert.error());
        return AnyValue::map({{"alert", alertOut(*alert)}});
    }));
    // A thin adapter: schoolChatReport takes no clock, so it can't be passed to handler directly.
    registry.registerFunction("getSchoolChatReport", handler([](LocalBackend& engine, const Clock&, const AnyValue& payload,
                                                                 const CallContext& context) { return schoolChatReport(engine, payload, context); }));
    registry.registerFunction("manageAccountInspection", handler([pageSize](LocalBackend& engine, const Clock&, const AnyValue& payload,
                                                                            const CallContext& context) {
        // At least 1, because with a size of 0 page would return no items and no cursor, and a
        // client could never get past the start.
        return inspectAccount(engine, payload, context, std::max<std::size_t>(pageSize, 1));
    }));
}

} // namespace CloudBackend

