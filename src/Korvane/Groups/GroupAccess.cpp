// The rules of a group's AI access: levels, access hours, sessions and the teacher's restrictions.

#include "Korvane/Groups/GroupAccess.h"

#include "Korvane/Records/RecordTimes.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Reads access settings from nested records and decides from them whether access is open at a
// given moment, until when, and which status text and symbol go with it. The small readers return
// nothing for a missing record, key or type, so lookups chain without checks and an absent setting
// stays distinct from one that is switched off. Policies are asked from the teacher's level
// outwards, and the first with an opinion decides. A running session or planned window on the
// group's own record then opens access over that outcome. The moment and time zone are passed in,
// so none of these functions reads the clock.
const AnyValue* member(const GroupRecord* record, std::string_view key)
{
    if (!record) return nullptr;
    const auto found = record->find(key);
    return found == record->end() ? nullptr : &found->second;
}

// Has three outcomes: true, false and nothing. Callers compare with == false or != true on
// purpose, since a missing flag equals neither true nor false.
std::optional<bool> flag(const GroupRecord* record, std::string_view key)
{
    const auto* value = member(record, key);
    return value ? value->boolValue() : std::nullopt;
}

const std::string* text(const GroupRecord* record, std::string_view key)
{
    const auto* value = member(record, key);
    return value ? value->stringValue() : nullptr;
}

const GroupRecord* mapOf(const GroupRecord* record, std::string_view key)
{
    const auto* value = member(record, key);
    return value ? value->mapValue() : nullptr;
}

// Turns a number into a whole limit from 1 to 100: 12.9 gives 12, 0.5 gives 1 and 250 gives 100,
// while zero, negative and non-finite numbers give no limit. Clamping comes before the cast, as a
// double beyond the range of int must not be converted.
std::optional<int> limitOf(double number)
{
    if (!std::isfinite(number) || number <= 0) return std::nullopt;
    const auto down = std::floor(number);
    return static_cast<int>(std::clamp(down, 1.0, 100.0));
}

} // namespace

// Stops at the first step that is missing or not a map. An empty path returns the record itself.
const GroupRecord* mapAt(const GroupRecord& record, std::initializer_list<std::string_view> path)
{
    const GroupRecord* current = &record;
    for (const auto key : path) {
        current = mapOf(current, key);
        if (!current) return nullptr;
    }
    return current;
}

// Blanks around the number are removed first, because the reading has to end exactly at the end of
// the text: "12 " would otherwise be refused just like "12abc".
std::optional<int> GroupsPolicy::parseLimit(std::string_view raw)
{
    const auto first = raw.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string_view::npos) return std::nullopt;
    const auto last = raw.find_last_not_of(" \t\n\r\f\v");
    const auto trimmed = raw.substr(first, last - first + 1);
    // The C locale's reading, whole: "12.5" and "1e2" are numbers, "12,5" is not.
    std::istringstream stream{std::string(trimmed)};
    // A stream starts with the global locale, which may use a decimal comma; the classic one reads
    // the same everywhere.
    stream.imbue(std::locale::classic());
    double number = 0;
    stream >> number;
    if (stream.fail() || !stream.eof()) return std::nullopt;
    return limitOf(number);
}

// Accepts the limit as a number or as text, and both pass through limitOf, so 20 and "20" give the
// same result.
std::optional<int> GroupsPolicy::parseLimit(const AnyValue* value)
{
    if (!value) return std::nullopt;
    if (const auto number = value->numberValue()) return limitOf(*number);
    if (const auto* raw = value->stringValue()) return parseLimit(std::string_view(*raw));
    return std::nullopt;
}

// Only an explicit false counts as a block; a missing flag, or no policy at all, leaves the box
// unticked. Images count as blocked when either of their two flags is off, and saving the form
// then writes both as off.
TeacherPolicyForm TeacherPolicyForm::fromPolicy(const GroupRecord* policy)
{
    TeacherPolicyForm form;
    const auto* features = mapOf(policy, "features");
    const auto* availability = mapOf(policy, "availability");
    const auto* mode = text(availability, "mode");
    form.blockAccess = flag(policy, "enabled") == false || (mode && *mode == "disabled");
    form.closedMode = flag(policy, "geslotenModus").value_or(false);
    form.blockInternet = flag(features, "internetSearchAllowed") == false;
    form.blockImages = flag(features, "imageGenerationAllowed") == false || flag(features, "imageSearchAllowed") == false;
    form.blockCode = flag(features, "codeExecutionAllowed") == false;
    form.blockConnectors = flag(features, "mcpAllowed") == false;
    form.contextLimit = GroupsPolicy::parseLimit(member(policy, "contextLimit"));
    form.sessionLimit = GroupsPolicy::parseLimit(member(policy, "sessionLimit"));
    return form;
}

// Writes only what is restricted and leaves out the rest, so a form without restrictions gives an
// empty map, without even an empty features entry. The limits go through limitOf again because the
// form's fields can hold any int: 0 is left out and 150 is written as 100.
GroupRecord TeacherPolicyForm::restrictionsMap() const
{
    GroupRecord features;
    if (blockInternet) features["internetSearchAllowed"] = false;
    if (blockImages) {
        features["imageGenerationAllowed"] = false;
        features["imageSearchAllowed"] = false;
    }
    if (blockCode) features["codeExecutionAllowed"] = false;
    if (blockConnectors) features["mcpAllowed"] = false;
    GroupRecord out;
    if (!features.empty()) out["features"] = AnyValue(std::move(features));
    if (contextLimit)
        if (const auto limit = limitOf(*contextLimit)) out["contextLimit"] = *limit;
    if (sessionLimit)
        if (const auto limit = limitOf(*sessionLimit)) out["sessionLimit"] = *limit;
    return out;
}

// Adds the two switches that restrictionsMap leaves out. An unticked blockAccess writes no enabled
// = true, which levelDecision would take as a decision of its own and so keep the next levels from
// being asked.
GroupRecord TeacherPolicyForm::policyMap() const
{
    auto out = restrictionsMap();
    if (blockAccess) out["enabled"] = false;
    if (closedMode) out["geslotenModus"] = true;
    return out;
}

bool TeacherPolicyForm::restricts() const
{
    return blockAccess || closedMode || blockInternet || blockImages || blockCode || blockConnectors || contextLimit ||
           sessionLimit;
}

// The session needs enabled to be explicitly true and an expiry after the moment; one that expires
// exactly at the moment is over.
std::optional<RecordTime> activeSessionExpiry(const GroupRecord& accessRecord, RecordTime moment)
{
    const auto* session = mapAt(accessRecord, {"availability", "activeSession"});
    if (!session || flag(session, "enabled") != true) return std::nullopt;
    const auto expires = firestoreDate(member(session, "expiresAt"));
    if (!expires || *expires <= moment) return std::nullopt;
    return expires;
}

std::vector<PlannedAccessWindow> plannedWindows(const GroupRecord& accessRecord)
{
    std::vector<PlannedAccessWindow> windows;
    const auto* list = member(mapOf(&accessRecord, "availability"), "plannedWindows");
    // Only a list of maps is read: a stray entry spoils the list rather than leave a half-read one granting access.
    if (!list || !list->arrayValue() ||
        !std::ranges::all_of(*list->arrayValue(), [](const AnyValue& element) { return element.mapValue() != nullptr; }))
        return windows;
    for (const auto& element : *list->arrayValue()) {
        const auto* entry = element.mapValue();
        const auto* id = text(entry, "id");
        const auto start = firestoreDate(member(entry, "startAt"));
        const auto end = firestoreDate(member(entry, "endAt"));
        // Unlike an entry that is not a map, a map without an id or a readable time is skipped
        // alone and the other windows stay.
        if (!id || !start || !end) continue;
        windows.push_back({*id, *start, *end});
    }
    std::ranges::stable_sort(windows, {}, &PlannedAccessWindow::start);
    return windows;
}

// A session goes before the windows even if a window runs longer: with a session until 10:30 and a
// window until 12:00 the answer is 10:30. Among overlapping windows the one that starts first
// gives the end.
std::optional<RecordTime> accessUntil(const GroupRecord& accessRecord, RecordTime moment)
{
    if (const auto end = activeSessionExpiry(accessRecord, moment)) return end;
    for (const auto& window : plannedWindows(accessRecord))
        if (window.contains(moment)) return window.end;
    return std::nullopt;
}

std::optional<std::string> remainingText(RecordTime end, RecordTime moment)
{
    if (end <= moment) return std::nullopt;
    using namespace std::chrono;
    const auto left = duration_cast<nanoseconds>(end - moment).count();
    // Rounds up to whole seconds, so the countdown does not show 0:00 while time is left: 59.2
    // seconds show as 1:00 and the last fraction as 0:01. From 3600 seconds on, hours are added:
    // 59:59 is followed by 1:00:00.
    const auto seconds = (left + 999'999'999) / 1'000'000'000;
    std::array<char, 32> out{};
    if (seconds < 3600)
        std::snprintf(out.data(), out.size(), "%lld:%02lld", static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(out.data(), out.size(), "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>((seconds % 3600) / 60), static_cast<long long>(seconds % 60));
    return std::string(out.data());
}

// No hours at all means no limit, but hours that lack the current day mean closed on that day. The
// weekday is taken after conversion to the zone: Monday 23:30 UTC is already Tuesday one hour
// further east.
bool withinAccessHours(const GroupRecord* hours, RecordTime moment, const QTimeZone& zone)
{
    if (!hours) return true;
    static constexpr std::array<std::string_view, 7> days{"maandag", "dinsdag",  "woensdag", "donderdag",
                                                          "vrijdag", "zaterdag", "zondag"};
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    const auto local = QDateTime::fromMSecsSinceEpoch(milliseconds, zone);
    // Qt counts Monday as 1.
    const auto* day = mapOf(hours, days[static_cast<std::size_t>(local.date().dayOfWeek() - 1)]);
    if (!day) return false;
    const auto from = member(day, "van") ? member(day, "van")->numberValue().value_or(0) : 0.0;
    const auto until = member(day, "tot") ? member(day, "tot")->numberValue().value_or(0) : 0.0;
    // Two zeros, which is also what missing values become, mean closed all day.
    if (from == 0 && until == 0) return false;
    // Minutes become a fraction of the hour, and the end is exclusive. With 8.5 to 16, 8:29 is too
    // early, 8:30 and 15:59 are inside and 16:00 is outside.
    const double hour = local.time().hour() + local.time().minute() / 60.0;
    return from <= hour && hour < until;
}

// Returns nothing when the level has no opinion, which lets the caller ask the next one. The order
// of the tests matters: being switched off beats access hours, and hours beat being switched on,
// so a policy with enabled = true and a schedule still closes outside its hours.
std::optional<AccessDecision> levelDecision(const GroupRecord* policy, RecordTime moment, const QTimeZone& zone)
{
    if (!policy) return std::nullopt;
    const auto enabled = flag(policy, "enabled");
    const auto* availability = mapOf(policy, "availability");
    const auto* mode = text(availability, "mode");
    if (enabled == false) return AccessDecision{false, AccessMode::alwaysOff};
    if (mode && *mode == "disabled") return AccessDecision{false, AccessMode::alwaysOff};
    if (const auto* hours = mapOf(availability, "toegangsuren"))
        return AccessDecision{withinAccessHours(hours, moment, zone), AccessMode::scheduled};
    if (mode && *mode == "enabled") return AccessDecision{true, AccessMode::alwaysOn};
    if (enabled == true) return AccessDecision{true, AccessMode::alwaysOn};
    return std::nullopt;
}

AccessDecision GroupAccessContext::effectiveAccess(RecordTime moment, const QTimeZone& zone) const
{
    std::optional<AccessDecision> decision;
    // The school and tenant policies may be absent; a null pointer then counts as a level without
    // an opinion.
    for (const auto* level : {&teacherPolicy, &groupPolicy, schoolPolicy ? &*schoolPolicy : nullptr,
                              tenantPolicy ? &*tenantPolicy : nullptr}) {
        decision = levelDecision(level, moment, zone);
        if (decision) break;
    }
    if (!decision) {
        decision = limitHasAccessHours
                       ? AccessDecision{withinAccessHours(limitAccessHours ? &*limitAccessHours : nullptr, moment, zone),
                                        AccessMode::scheduled}
                       : AccessDecision{true, AccessMode::alwaysOn};
    }
    // Changes only allowed and keeps the mode, so a group that is switched off can come out as
    // allowed with the mode alwaysOff during a window. Code that shows the mode must therefore ask
    // accessUntil first, as statusKey and statusSymbol do.
    if (accessUntil(groupPolicy, moment)) decision->allowed = true;
    return *decision;
}

std::string GroupAccessContext::statusKey(RecordTime moment, const QTimeZone& zone) const
{
    if (accessUntil(groupPolicy, moment)) return "ADMIN.TOEGANGSTIJDEN.ACTIVE_ACCESS";
    switch (effectiveAccess(moment, zone).mode) {
    case AccessMode::alwaysOn: return "ADMIN.TOEGANGSTIJDEN.ALWAYS_ON";
    case AccessMode::scheduled: return "ADMIN.TOEGANGSTIJDEN.SCHEDULED";
    case AccessMode::alwaysOff: break;
    }
    return "ADMIN.TOEGANGSTIJDEN.ALWAYS_OFF";
}

// A running session keeps this true although access is then allowed; without one, it is true only
// while access is closed.
bool GroupAccessContext::offersTemporaryAccess(RecordTime moment, const QTimeZone& zone) const
{
    if (activeSessionExpiry(groupPolicy, moment)) return true;
    if (effectiveAccess(moment, zone).allowed) return false;
    return std::ranges::none_of(plannedWindows(groupPolicy), [&](const PlannedAccessWindow& window) { return window.contains(moment); });
}

std::string GroupAccessContext::statusSymbol(RecordTime moment, const QTimeZone& zone) const
{
    if (accessUntil(groupPolicy, moment)) return "timer";
    const auto state = effectiveAccess(moment, zone);
    if (state.mode != AccessMode::scheduled && state.allowed) return "checkmark.circle";
    // Inside and outside the hours look the same here: a schedule shows the clock either way.
    if (state.mode == AccessMode::scheduled) return "clock";
    return "nosign";
}

} // namespace Korvane
