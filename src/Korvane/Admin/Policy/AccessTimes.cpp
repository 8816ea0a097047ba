// The access times of one policy target: reading the stored setting, the running and planned accesses, and what a
// save sends.

#include "Korvane/Admin/Policy/AccessTimes.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Reads a target's loosely typed policy maps into typed access state, and turns typed choices back
// into the maps a save sends. The lookups pass a missing map or a value of the wrong type on as
// null or nullopt, so nested reads chain without a check at each level. parseAccessTimes combines
// the target's own policy with the limits into one state, while the other functions each handle
// one piece, such as a payload, a session's end or the planned windows. Nothing is kept between
// calls, and the current moment comes from the caller.
const AnyValue* entry(const PolicyMap* map, std::string_view key)
{
    if (!map) return nullptr;
    const auto found = map->find(key);
    return found == map->end() ? nullptr : &found->second;
}

const PolicyMap* mapEntry(const PolicyMap* map, std::string_view key)
{
    const auto* value = entry(map, key);
    return value ? value->mapValue() : nullptr;
}

bool isText(const PolicyMap* map, std::string_view key, std::string_view expected)
{
    const auto* value = entry(map, key);
    return value && value->stringValue() && *value->stringValue() == expected;
}

std::optional<int> wholePart(const AnyValue* value)
{
    if (!value) return std::nullopt;
    const auto number = value->numberValue();
    if (!number || !std::isfinite(*number)) return std::nullopt;
    // Cuts towards zero: 8.9 gives 8 and -2.5 gives -2. The clamp comes before the cast, because
    // casting a double outside int's range is undefined.
    return static_cast<int>(std::clamp(std::trunc(*number), -1.0e6, 1.0e6));
}

} // namespace

DayHours defaultAccessDay(std::string_view day)
{
    // The weekend gets an empty span; every other name, an unknown one included, gets 8 to 20.
    return day == "zaterdag" || day == "zondag" ? DayHours{0, 0} : DayHours{8, 20};
}

const std::array<std::string_view, 7>& accessDays()
{
    // The names are also the keys of the stored hours, so a changed spelling would make
    // parseAccessTimes miss that day and use its default.
    static constexpr std::array<std::string_view, 7> days{"maandag", "dinsdag",  "woensdag", "donderdag",
                                                          "vrijdag", "zaterdag", "zondag"};
    return days;
}

AccessTimesState parseAccessTimes(const NativeAiPolicyTarget& target, const PolicyMap* limits)
{
    AccessTimesState state;
    // This local must live until the end: availability, session and restrictions point into it.
    const auto policy = target.aiPolicy();
    const auto* availability = mapEntry(&policy, "availability");
    const bool tenant = target.scope == "tenant";
    const auto* enabled = entry(&policy, "enabled");
    // Being switched off wins over any stored schedule. A missing enabled flag does not count as
    // off.
    if ((enabled && enabled->boolValue() == false) || isText(availability, "mode", "disabled")) {
        state.mode = "disabled";
    } else if (tenant) {
        // A tenant's schedule flag is in the limits, and a tenant never gets the mode inherit. For
        // other targets the presence of their own toegangsuren decides.
        const auto* scheduled = entry(limits, "heeftToegangsuren");
        state.mode = scheduled && scheduled->boolValue() == true ? "scheduled" : "always";
    } else if (entry(availability, "toegangsuren")) {
        state.mode = "scheduled";
    } else {
        state.mode = isText(availability, "mode", "enabled") ? "always" : "inherit";
    }
    const PolicyMap* source = !tenant ? mapEntry(availability, "toegangsuren") : nullptr;
    // The fallback is for the whole map, not per day: a school whose own map holds only maandag
    // gets the default hours on the other days, not those of the limits.
    if (!source) source = mapEntry(limits, "toegangsuren");
    for (const auto day : accessDays()) {
        const auto* stored = mapEntry(source, day);
        auto hours = defaultAccessDay(day);
        // Start and end fall back separately: on a weekday, a stored van of 9 without a tot gives
        // 9 to 20.
        if (const auto van = wholePart(entry(stored, "van"))) hours.van = *van;
        if (const auto tot = wholePart(entry(stored, "tot"))) hours.tot = *tot;
        state.hours.insert_or_assign(std::string(day), hours);
    }
    if (const auto* zone = entry(limits, "timeZone"); zone && zone->stringValue()) state.timeZone = *zone->stringValue();
    const auto* session = mapEntry(availability, "activeSession");
    const auto* restrictions = mapEntry(session, "restrictions");
    state.restrictions = TeacherPolicyForm::fromPolicy(restrictions);
    // Only the session's feature and limit restrictions belong to temporary access.
    state.restrictions.blockAccess = false;
    state.restrictions.closedMode = false;
    // The limits show what is stored, a number's integer part, unclamped: the send clamps them.
    state.restrictions.contextLimit = wholePart(entry(restrictions, "contextLimit"));
    state.restrictions.sessionLimit = wholePart(entry(restrictions, "sessionLimit"));
    return state;
}

DayHours withStart(DayHours day, int van)
{
    van = std::clamp(van, 0, 24);
    // The end is pushed along so that it never precedes the start: 8 to 20 with start 22 becomes
    // 22 to 22.
    return {van, std::max(van, day.tot)};
}

DayHours withEnd(DayHours day, int tot)
{
    tot = std::clamp(tot, 0, 24);
    // Here the start gives way: 8 to 20 with end 6 becomes 6 to 6.
    return {std::min(day.van, tot), tot};
}

PolicyMap durationPayload(int minutes, const PolicyMap& restrictions)
{
    return PolicyMap{{"durationMinutes", AnyValue(minutes)}, {"restrictions", AnyValue(restrictions)}};
}

std::string backendDateText(AdminDate moment)
{
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    // In UTC the text ends in Z, as in 2026-03-03T09:05:00.000Z; a local time would be written
    // without its offset.
    return QDateTime::fromMSecsSinceEpoch(milliseconds).toUTC().toString(Qt::ISODateWithMs).toStdString();
}

PolicyMap schedulePayload(AdminDate start, AdminDate end, const PolicyMap& restrictions)
{
    return PolicyMap{{"startAt", AnyValue(backendDateText(start))},
                     {"endAt", AnyValue(backendDateText(end))},
                     {"restrictions", AnyValue(restrictions)}};
}

std::optional<std::string> accessCountdownText(AdminDate end, AdminDate now, const QLocale& locale)
{
    if (end <= now) return std::nullopt;
    // Part seconds are dropped, so the last half second still reads as zero rather than as no
    // countdown.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(end - now).count();
    // The separator the locale writes between hours and minutes ("9:05", "9.05"), else the colon.
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    QChar separator = u':';
    if (const auto hour = format.indexOf(QRegularExpression(QStringLiteral("[hH]"))); hour >= 0) {
        auto after = hour;
        while (after < format.size() && (format[after] == u'h' || format[after] == u'H')) ++after;
        // HH:mm yields a colon and H.mm a full stop. A letter or a quote after the hours starts
        // other text, so the colon stays.
        if (after < format.size() && !format[after].isLetter() && format[after] != u'\'') separator = format[after];
    }
    QLocale digits(locale);
    // Without this, 1,000 hours or more would carry a thousands separator.
    digits.setNumberOptions(QLocale::OmitGroupSeparator);
    const auto twoDigits = [&digits](long long value) {
        const QString text = digits.toString(value);
        return value < 10 ? digits.zeroDigit() + text : text;
    };
    // Hours do not roll over into days. 32,705 seconds give 9, 5 and 5, shown as 9:05:05 with a
    // colon.
    const QString text = digits.toString(static_cast<long long>(seconds / 3600)) + separator + twoDigits((seconds % 3600) / 60) +
                         separator + twoDigits(seconds % 60);
    return text.toStdString();
}

PolicyMap accessAvailability(const NativeAiPolicyTarget& target)
{
    const auto policy = target.aiPolicy();
    const auto* availability = mapEntry(&policy, "availability");
    // Returned as a copy, because availability points into the local policy.
    return availability ? *availability : PolicyMap{};
}

std::optional<AdminDate> runningSessionEnd(const PolicyMap& availability, AdminDate now)
{
    const auto* session = mapEntry(&availability, "activeSession");
    if (!session) return std::nullopt;
    // Only an explicit false ends the session here; without the flag the expiry alone decides.
    if (const auto* enabled = entry(session, "enabled"); enabled && enabled->boolValue() == false) return std::nullopt;
    const auto end = adminDate(entry(session, "expiresAt"));
    if (!end || *end <= now) return std::nullopt;
    return end;
}

std::vector<StoredAccessWindow> storedAccessWindows(const PolicyMap& availability)
{
    const auto* windows = entry(&availability, "plannedWindows");
    const auto* list = windows ? windows->arrayValue() : nullptr;
    std::vector<StoredAccessWindow> out;
    if (!list) return out;
    // A list with anything but maps counts as no windows, as any malformed list does.
    if (!std::ranges::all_of(*list, [](const AnyValue& element) { return element.mapValue() != nullptr; })) return out;
    for (const auto& element : *list) {
        const auto* window = element.mapValue();
        const auto* id = entry(window, "id");
        // A window without a text id stays in the list with an empty one, so one incomplete window
        // does not hide the others.
        out.push_back({id && id->stringValue() ? *id->stringValue() : std::string(), adminDate(entry(window, "startAt")),
                       adminDate(entry(window, "endAt"))});
    }
    return out;
}

std::vector<ActiveAccessEntry> activeAccessEntries(const AnyValue& reply)
{
    const auto* targets = reply.mapValue() ? entry(reply.mapValue(), "targets") : nullptr;
    const auto* list = targets ? targets->arrayValue() : nullptr;
    std::vector<ActiveAccessEntry> out;
    // One element that is not a map empties the whole result, as with the planned windows.
    if (!list || !std::ranges::all_of(*list, [](const AnyValue& element) { return element.mapValue() != nullptr; })) return out;
    // Keeps a missing text apart from an empty one, which activeAccessTarget relies on.
    const auto textOf = [](const PolicyMap* map, std::string_view key) -> std::optional<std::string> {
        const auto* value = entry(map, key);
        return value && value->stringValue() ? std::optional<std::string>(*value->stringValue()) : std::nullopt;
    };
    for (const auto& element : *list) {
        const auto* map = element.mapValue();
        out.push_back({textOf(map, "label"), textOf(map, "targetType"), textOf(map, "targetId"),
                       adminDate(entry(map, "expiresAt"))});
    }
    return out;
}

std::string_view activeAccessSymbol(const std::optional<std::string>& targetType)
{
    if (targetType == "tenant") return "building.2";
    if (targetType == "school") return "building.columns";
    if (targetType == "groep") return "person.3";
    // A missing or unknown type ends up here as well.
    return "person";
}

std::optional<NativeAiPolicyTarget> activeAccessTarget(const ActiveAccessEntry& entry)
{
    if (!entry.targetType || !entry.targetID) return std::nullopt;
    // Without a label the id serves as the name, so the target still has something to show.
    return NativeAiPolicyTarget{*entry.targetType, *entry.targetID, entry.label.value_or(*entry.targetID), {}};
}

} // namespace Korvane::Admin
