// The access times of one policy target as the console edits them: mode, weekly hours, time zone, temporary and
// planned access.

#pragma once

#include "Korvane/Admin/Model/AdminRoutes.h"
#include "Korvane/Admin/Policy/AiPolicyRules.h"
#include "Korvane/Admin/Records/AdminRecords.h"
#include "Korvane/Groups/GroupAccess.h"

#include <QLocale>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The access-times setting of one policy target as the console edits it: the availability mode,
// the weekly hours, the organisation's time zone and the restrictions of temporary access. Pure;
// any thread.
namespace Korvane::Admin {

// The Dutch day names in the order every list of days uses.
const std::array<std::string_view, 7>& accessDays();

struct DayHours {
    int van = 0;
    int tot = 0;
    friend bool operator==(const DayHours&, const DayHours&) = default;
};

struct AccessTimesState {
    // "inherit", "always", "scheduled" or "disabled".
    std::string mode = "inherit";
    std::map<std::string, DayHours, std::less<>> hours;
    std::string timeZone = "Europe/Amsterdam";
    // The running session's restrictions; "limits access" is not part of temporary access.
    TeacherPolicyForm restrictions;
    friend bool operator==(const AccessTimesState&, const AccessTimesState&) = default;
};

// The target's editing state; `limits` is the organisation's limits record when one is loaded.
// Stored values of unexpected kinds fall back to the defaults, never fail.
AccessTimesState parseAccessTimes(const NativeAiPolicyTarget& target, const PolicyMap* limits);
// The hours of a day with none stored: weekdays 8-20, the weekend 0-0.
DayHours defaultAccessDay(std::string_view day);

// The steppers: moving one end past the other takes the other along; both held to 0-24.
DayHours withStart(DayHours day, int van);
DayHours withEnd(DayHours day, int tot);

// What "start", "extend" and "schedule" send, with the restrictions map as given.
PolicyMap durationPayload(int minutes, const PolicyMap& restrictions);
PolicyMap schedulePayload(AdminDate start, AdminDate end, const PolicyMap& restrictions);
// "2025-03-01T07:30:00.000Z".
std::string backendDateText(AdminDate moment);

// The time left as hours (unpadded), minutes and seconds in the locale's digits and time separator,
// whole seconds cut off: 1,799 s is "0:29:59" in English; none once the end is reached.
std::optional<std::string> accessCountdownText(AdminDate end, AdminDate now, const QLocale& locale = QLocale());

// The target's "aiPolicy" → "availability"; empty when it is no map.
PolicyMap accessAvailability(const NativeAiPolicyTarget& target);

// The running session's end: the availability's "activeSession" with "enabled" not false and an
// "expiresAt" after `now`; otherwise none (no session runs).
std::optional<AdminDate> runningSessionEnd(const PolicyMap& availability, AdminDate now);

// One stored planned window, in stored order; unreadable dates are absent.
struct StoredAccessWindow {
    std::string id;
    std::optional<AdminDate> start;
    std::optional<AdminDate> end;
};
// The availability's "plannedWindows"; none unless it is a list of maps.
std::vector<StoredAccessWindow> storedAccessWindows(const PolicyMap& availability);

// One entry of the active-access overview as "listActiveAiAccess" lists it.
struct ActiveAccessEntry {
    // None when the entry's "label" is absent or not text: the row shows the empty text, the stop's
    // target takes the id as its title.
    std::optional<std::string> label;
    std::optional<std::string> targetType;
    std::optional<std::string> targetID;
    std::optional<AdminDate> expiresAt;
};
// The reply's "targets" when it is a list of maps, else none at all.
std::vector<ActiveAccessEntry> activeAccessEntries(const DesktopCore::AnyValue& reply);
// "building.2", "building.columns", "person.3" or "person".
std::string_view activeAccessSymbol(const std::optional<std::string>& targetType);
// The target an overview entry's stop acts on; none without a type and id.
std::optional<NativeAiPolicyTarget> activeAccessTarget(const ActiveAccessEntry& entry);

// The minutes a temporary access may run.
inline constexpr std::array<int, 3> temporaryAccessMinutes{30, 45, 60};

} // namespace Korvane::Admin
