// Who may use the AI in a group at a moment, and the teacher's restrictions as an editable form.

#pragma once

#include "Korvane/Groups/TeacherGroup.h"
#include "Korvane/Records/RecordTimes.h"

#include "DesktopCore/AnyValue.h"

#include <QTimeZone>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Who may use the AI in a group at a moment, and the teacher's restrictions as an editable form.
// Plain values and pure functions; any thread.
namespace Korvane {

// A limit from 1 to 100: a positive finite number (or a text that reads whole as one in the C
// locale, blanks around it allowed) rounded down and held to 1-100; anything else is none.
namespace GroupsPolicy {
std::optional<int> parseLimit(const DesktopCore::AnyValue* value);
std::optional<int> parseLimit(std::string_view text);
} // namespace GroupsPolicy

// The AI restrictions a teacher sets for a group, a pupil or a temporary session.
struct TeacherPolicyForm {
    bool blockAccess = false;
    bool closedMode = false;
    bool blockInternet = false;
    bool blockImages = false;
    bool blockCode = false;
    bool blockConnectors = false;
    std::optional<int> contextLimit;
    std::optional<int> sessionLimit;

    // Reads a stored policy map; none and values of the wrong kind count as absent.
    static TeacherPolicyForm fromPolicy(const GroupRecord* policy);
    // Only blocked features (as false) and set limits: sent as "restrictions".
    GroupRecord restrictionsMap() const;
    // The restrictions plus "enabled" false and "geslotenModus" true when set: sent as "policy".
    GroupRecord policyMap() const;
    // Any switch on or a limit set.
    bool restricts() const;

    friend bool operator==(const TeacherPolicyForm&, const TeacherPolicyForm&) = default;
};

// One planned access window of a group.
struct PlannedAccessWindow {
    std::string id;
    RecordTime start;
    RecordTime end;

    // The end is exclusive.
    bool contains(RecordTime moment) const { return start <= moment && moment < end; }
    friend bool operator==(const PlannedAccessWindow&, const PlannedAccessWindow&) = default;
};

// "availability" → "activeSession" with "enabled" true and an "expiresAt" after the moment.
std::optional<RecordTime> activeSessionExpiry(const GroupRecord& accessRecord, RecordTime moment);
// The readable "plannedWindows" (text "id", dates "startAt" and "endAt"), earliest start first.
std::vector<PlannedAccessWindow> plannedWindows(const GroupRecord& accessRecord);
// The running session's end, else the end of the first window covering the moment.
std::optional<RecordTime> accessUntil(const GroupRecord& accessRecord, RecordTime moment);
// "m:ss" under an hour, else "h:mm:ss", seconds rounded up; none once the end is reached.
std::optional<std::string> remainingText(RecordTime end, RecordTime moment);
// Whether the moment's weekday entry {"van", "tot"} (hours, "tot" exclusive) holds it; no map is
// always open, a missing day or 0-0 never.
bool withinAccessHours(const GroupRecord* hours, RecordTime moment, const QTimeZone& zone);

enum class AccessMode { alwaysOn, scheduled, alwaysOff };

struct AccessDecision {
    bool allowed = true;
    AccessMode mode = AccessMode::alwaysOn;
    friend bool operator==(const AccessDecision&, const AccessDecision&) = default;
};

// What one policy level decides, or none when it leaves the choice to the next level.
std::optional<AccessDecision> levelDecision(const GroupRecord* policy, RecordTime moment, const QTimeZone& zone);

// The records that decide a group's AI access.
struct GroupAccessContext {
    // The group's "aiPolicy": its access record with the session and the planned windows.
    GroupRecord groupPolicy;
    // The group's "docentAiPolicy".
    GroupRecord teacherPolicy;
    std::optional<GroupRecord> tenantPolicy;
    std::optional<GroupRecord> schoolPolicy;
    bool limitHasAccessHours = false;
    std::optional<GroupRecord> limitAccessHours;

    // Teacher, group, school, tenant: the first level that decides; else the organisation's hours.
    // A running session or a covering window allows whatever the mode.
    AccessDecision effectiveAccess(RecordTime moment, const QTimeZone& zone = QTimeZone::systemTimeZone()) const;
    std::string statusKey(RecordTime moment, const QTimeZone& zone = QTimeZone::systemTimeZone()) const;
    bool offersTemporaryAccess(RecordTime moment, const QTimeZone& zone = QTimeZone::systemTimeZone()) const;
    // The symbol beside the status: "timer", "checkmark.circle", "clock" or "nosign".
    std::string statusSymbol(RecordTime moment, const QTimeZone& zone = QTimeZone::systemTimeZone()) const;

    friend bool operator==(const GroupAccessContext&, const GroupAccessContext&) = default;
};

// The map at `path` inside `record`, each step only when it is a map.
const GroupRecord* mapAt(const GroupRecord& record, std::initializer_list<std::string_view> path);

} // namespace Korvane
