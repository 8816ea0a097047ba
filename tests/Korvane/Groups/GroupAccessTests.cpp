// Who may use the AI in a group at a moment, and the teacher's policy form, as tables of cases.

#include "Korvane/Groups/GroupAccess.h"
#include "Korvane/Records/RecordTimes.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <cmath>
#include <limits>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using namespace std::chrono_literals;

// One zone serves both sides of each check: moments are built in it and effectiveAccess is asked
// in it, so an hour written in a case is the hour the weekly map is compared with, whatever zone
// the machine runs in.
const QTimeZone amsterdam("Europe/Amsterdam");

// A local moment in Amsterdam: "2026-03-02 08:29" is a Monday.
RecordTime at(const char* local, double extraSeconds = 0)
{
    // The format needs the seconds; a text without them parses to an invalid moment.
    const auto moment = QDateTime::fromString(QString::fromLatin1(local), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The parsed value carries the machine's own zone, so its date and clock time are taken out
    // and placed in Amsterdam again. "2026-03-02 08:30:00" becomes 07:30 UTC, as winter time is
    // one hour ahead.
    const auto zoned = QDateTime(moment.date(), moment.time(), amsterdam);
    return RecordTime(std::chrono::milliseconds(zoned.toMSecsSinceEpoch())) +
           std::chrono::duration_cast<RecordTime::duration>(std::chrono::duration<double>(extraSeconds));
}

// The map is copied out before the temporary value that owns it is destroyed, so the caller holds
// a record of its own.
GroupRecord map(std::initializer_list<std::pair<std::string, AnyValue>> members) { return *AnyValue::map(members).mapValue(); }

// Makes a true timestamp value, where a text in the same field, such as "morgen" below, is no
// readable start.
AnyValue stamp(RecordTime moment) { return AnyValue(DesktopCore::Timestamp::fromTimePoint(moment)); }

// The levels positionally: group, teacher, school, tenant, organisation hours.
GroupAccessContext levels(GroupRecord group, GroupRecord teacher = {}, std::optional<GroupRecord> school = {},
                          std::optional<GroupRecord> tenant = {}, bool limitHours = false, std::optional<GroupRecord> limit = {})
{
    GroupAccessContext context;
    context.groupPolicy = std::move(group);
    context.teacherPolicy = std::move(teacher);
    // School and tenant can be absent altogether, while an unset group or teacher is an empty
    // record.
    context.schoolPolicy = std::move(school);
    context.tenantPolicy = std::move(tenant);
    // The switch and the map of organisation hours are set apart because the switch may be on
    // without a map, which is a case of its own below.
    context.limitHasAccessHours = limitHours;
    context.limitAccessHours = std::move(limit);
    return context;
}

// Starts from a default form and lets the case change just the fields it is about, so what a case
// doesn't name is expected to keep its default.
template <typename Set> TeacherPolicyForm form(Set set)
{
    TeacherPolicyForm made;
    set(made);
    return made;
}

// A week with hours for Monday alone; the other days have no entry. Hours are decimal, so 8.5 is
// 08:30.
GroupRecord hours(double from, double until) { return map({{"maandag", AnyValue::map({{"van", from}, {"tot", until}})}}); }

// Sets no mode: the presence of the hours map is what makes the decision scheduled. An empty week
// still puts the key there, which is how "an empty week" differs from "nothing configured".
// Organisation hours are passed as the bare week, without this nesting.
GroupRecord scheduled(GroupRecord week) { return map({{"availability", AnyValue::map({{"toegangsuren", AnyValue(std::move(week))}})}}); }

TEST(GroupAccess, TheFirstLevelThatDecidesWinsAndWeeklyHoursEndBeforeTheirClosingHour)
{
    struct Case {
        const char* name;
        GroupAccessContext context;
        const char* moment;
        // Both the answer and the mode are compared, so a refusal by closed hours, {false,
        // scheduled}, can't pass for one by a switch, {false, alwaysOff}.
        AccessDecision expected;
    };
    // Access is switched off in two spellings, a top-level "enabled" and a "mode" under
    // availability; both must come out as alwaysOff.
    const auto off = map({{"enabled", false}});
    const auto on = map({{"availability", AnyValue::map({{"mode", "enabled"}})}});
    const auto disabled = map({{"availability", AnyValue::map({{"mode", "disabled"}})}});
    const auto schoolDay = scheduled(hours(8.5, 15));
    // The opening hour is included and the closing hour is not: with 8.5 to 15, 08:30:00 and
    // 14:59:59 are open, 08:29:59 and 15:00:00 are closed. By the same rule 0-0 covers no moment
    // and 0-24 still covers 23:59. Organisation hours without a map leave 22:00 open but already
    // report scheduled; with the map 22:00 is closed.
    const Case cases[] = {
        {"teacher off over group on", levels(on, off), "2026-03-02 10:00:00", {false, AccessMode::alwaysOff}},
        {"monday 08:29 is before opening", levels(schoolDay), "2026-03-02 08:29:59", {false, AccessMode::scheduled}},
        {"monday 08:30 opens", levels(schoolDay), "2026-03-02 08:30:00", {true, AccessMode::scheduled}},
        {"monday 14:59 is open", levels(schoolDay), "2026-03-02 14:59:59", {true, AccessMode::scheduled}},
        {"monday 15:00 is closed", levels(schoolDay), "2026-03-02 15:00:00", {false, AccessMode::scheduled}},
        {"a day without hours is closed", levels(schoolDay), "2026-03-03 10:00:00", {false, AccessMode::scheduled}},
        {"0-0 closes the day", levels(scheduled(hours(0, 0))), "2026-03-02 10:00:00", {false, AccessMode::scheduled}},
        {"0-24 opens the day", levels(scheduled(hours(0, 24))), "2026-03-02 23:59:00", {true, AccessMode::scheduled}},
        {"an empty week is never open", levels(scheduled({})), "2026-03-02 10:00:00", {false, AccessMode::scheduled}},
        {"school precedes tenant", levels({}, {}, disabled, on), "2026-03-02 10:00:00", {false, AccessMode::alwaysOff}},
        {"nothing configured", levels({}), "2026-03-02 10:00:00", {true, AccessMode::alwaysOn}},
        {"organisation hours without a map", levels({}, {}, {}, {}, true), "2026-03-02 22:00:00", {true, AccessMode::scheduled}},
        {"organisation hours", levels({}, {}, {}, {}, true, hours(8.5, 15)), "2026-03-02 22:00:00",
         {false, AccessMode::scheduled}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.context.effectiveAccess(at(c.moment), amsterdam), c.expected) << c.name;
}

TEST(GroupAccess, ASessionAllowsUntilItsLastSecondAndOverlappingWindowsEndWithTheEarliestStart)
{
    const auto now = at("2026-03-02 20:00:00");
    const auto session = [&](RecordTime expires, bool enabled = true) {
        return map({{"availability", AnyValue::map({{"activeSession", AnyValue::map({{"enabled", enabled}, {"expiresAt", stamp(expires)}})}})}});
    };
    // The teacher's policy is off, so nothing but the group's running session can allow access
    // here.
    auto context = levels(session(now + 60s), map({{"enabled", false}}));
    // The session changes the answer but not the mode, which still tells what applies once it
    // ends.
    EXPECT_EQ(context.effectiveAccess(now, amsterdam), (AccessDecision{true, AccessMode::alwaysOff}));
    EXPECT_EQ(context.statusKey(now, amsterdam), "ADMIN.TOEGANGSTIJDEN.ACTIVE_ACCESS");
    // Temporary access stays on offer while a session runs, although access is allowed at that
    // moment; compare the planned window at the end, where it is not.
    EXPECT_TRUE(context.offersTemporaryAccess(now, amsterdam));
    EXPECT_EQ(context.statusSymbol(now, amsterdam), "timer");
    // A second past the expiry nothing runs any more.
    const auto later = now + 61s;
    EXPECT_FALSE(activeSessionExpiry(context.groupPolicy, later));
    EXPECT_EQ(context.effectiveAccess(later, amsterdam), (AccessDecision{false, AccessMode::alwaysOff}));
    EXPECT_EQ(context.statusKey(later, amsterdam), "ADMIN.TOEGANGSTIJDEN.ALWAYS_OFF");
    EXPECT_EQ(context.statusSymbol(later, amsterdam), "nosign");
    // The expiry is still a minute ahead, so the switch alone rules this session out.
    EXPECT_FALSE(activeSessionExpiry(session(now + 60s, false), now)) << "a switched-off session is none";

    const auto window = [&](const char* id, RecordTime start, RecordTime end) {
        return AnyValue::map({{"id", id}, {"startAt", stamp(start)}, {"endAt", stamp(end)}});
    };
    // The later window, 19:50 to 22:00, is listed before the earlier one, 19:00 to 20:30, so the
    // order read back can't come from the list itself.
    const auto windows = map({{"availability", AnyValue::map({{"plannedWindows", AnyValue::array({
        window("late", now - 10min, now + 2h), window("early", now - 1h, now + 30min),
        AnyValue::map({{"startAt", stamp(now)}, {"endAt", stamp(now + 1h)}}),
        AnyValue::map({{"id", "unreadable"}, {"startAt", "morgen"}, {"endAt", stamp(now + 1h)}})})}})}});
    const auto read = plannedWindows(windows);
    ASSERT_EQ(read.size(), 2u) << "entries without an id or a readable start are skipped";
    EXPECT_EQ(read.front().id, "early");
    // Both windows cover 20:00. The one that started first gives the end, 20:30, and not the
    // longest one, 22:00.
    EXPECT_EQ(accessUntil(windows, now), now + 30min);
    EXPECT_EQ(accessUntil(windows, now + 30min), now + 2h) << "at its end a window no longer covers";
    // A map with bad fields is skipped on its own, but one entry that is no map voids the list,
    // including the "early" window that covers now.
    const auto spoiled = map({{"availability", AnyValue::map({{"plannedWindows", AnyValue::array({
        window("early", now - 1h, now + 30min), AnyValue("late")})}})}});
    EXPECT_TRUE(plannedWindows(spoiled).empty()) << "a list holding a non-map is no list of windows";
    EXPECT_FALSE(accessUntil(spoiled, now));
    auto inWindow = levels(windows, map({{"enabled", false}}));
    EXPECT_FALSE(inWindow.offersTemporaryAccess(now, amsterdam)) << "access is allowed and no session runs";
}

// Seconds are rounded up before being split: 59.2 becomes 60 and reads 1:00, and 3599.5 becomes
// 3600, where the hour part appears. 3723 is 3600 + 2 * 60 + 3, so 1:02:03.
TEST(GroupAccess, RemainingTimeRoundsUpToWholeSeconds)
{
    const auto now = at("2026-03-02 10:00:00");
    const std::pair<double, const char*> cases[] = {{59.2, "1:00"}, {3599.5, "1:00:00"}, {3600, "1:00:00"}, {3570, "59:30"},
                                                    {9, "0:09"}, {0.3, "0:01"}, {2700, "45:00"}, {3723, "1:02:03"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(remainingText(now + std::chrono::duration_cast<RecordTime::duration>(std::chrono::duration<double>(seconds)), now),
                  std::optional<std::string>(text))
            << seconds;
    // With nothing left there is no text at all, not "0:00"; 0.3 seconds still reads "0:01".
    EXPECT_FALSE(remainingText(now, now));
    EXPECT_FALSE(remainingText(now - 1s, now));
}

TEST(GroupAccess, LimitsAreRoundedDownAndHeldToOneToAHundred)
{
    // Whether a number is above zero is settled before rounding: "0.5" would round down to 0 but
    // is raised to 1, while "0" and "-3" give no limit. Spaces around the number and an exponent
    // are accepted; a decimal comma or trailing letters void the whole text.
    const std::pair<const char*, std::optional<int>> texts[] = {
        {"250", 100}, {"0.5", 1}, {"12.9", 12}, {" 7 ", 7}, {"1e2", 100}, {"100", 100}, {"0", std::nullopt}, {"-3", std::nullopt},
        {"abc", std::nullopt}, {"12,5", std::nullopt}, {"", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"7x", std::nullopt}};
    for (const auto& [typed, expected] : texts) EXPECT_EQ(GroupsPolicy::parseLimit(std::string_view(typed)), expected) << typed;
    // Stored values follow the rules for typed text, and a boolean is not taken for the number 1.
    const std::pair<AnyValue, std::optional<int>> values[] = {
        {AnyValue(1000), 100}, {AnyValue(12.9), 12}, {AnyValue(" 12 "), 12}, {AnyValue(0), std::nullopt},
        {AnyValue(std::numeric_limits<double>::infinity()), std::nullopt}, {AnyValue(true), std::nullopt}, {AnyValue(), std::nullopt}};
    for (const auto& [value, expected] : values) EXPECT_EQ(GroupsPolicy::parseLimit(&value), expected) << value.describe();
    // The cast picks the overload for stored values, where a null pointer means no limit.
    EXPECT_EQ(GroupsPolicy::parseLimit(static_cast<const AnyValue*>(nullptr)), std::nullopt);
}

TEST(GroupAccess, APolicyFormReadsBackWhatItWritesAndBlocksImagesWhenEitherSwitchIsOff)
{
    struct Case {
        const char* name;
        GroupRecord policy;
        TeacherPolicyForm expected;
    };
    const auto features = [](std::initializer_list<std::pair<std::string, AnyValue>> flags) {
        return map({{"features", AnyValue::map(flags)}});
    };
    // One image switch that is false is enough to block, while a missing one blocks nothing, as
    // "generation on only" shows. Limits go through the same rounding and bounds as typed ones, so
    // 1000 is read as 100.
    const Case cases[] = {
        {"empty", {}, {}},
        {"enabled false", map({{"enabled", false}}), form([](auto& f) { f.blockAccess = true; })},
        {"mode disabled beats enabled", map({{"enabled", true}, {"availability", AnyValue::map({{"mode", "disabled"}})}}), form([](auto& f) { f.blockAccess = true; })},
        {"generation on, search off", features({{"imageGenerationAllowed", true}, {"imageSearchAllowed", false}}), form([](auto& f) { f.blockImages = true; })},
        {"generation off, search on", features({{"imageGenerationAllowed", false}, {"imageSearchAllowed", true}}), form([](auto& f) { f.blockImages = true; })},
        {"generation on only", features({{"imageGenerationAllowed", true}}), {}},
        {"a text is no switch", features({{"mcpAllowed", "false"}}), {}},
        {"closed mode and limits", map({{"geslotenModus", true}, {"contextLimit", " 12 "}, {"sessionLimit", 1000}}),
         form([](auto& f) { f.closedMode = true; f.contextLimit = 12; f.sessionLimit = 100; })},
    };
    for (const auto& c : cases) EXPECT_EQ(TeacherPolicyForm::fromPolicy(&c.policy), c.expected) << c.name;
    EXPECT_EQ(TeacherPolicyForm::fromPolicy(nullptr), TeacherPolicyForm{});

    const auto images = form([](auto& f) { f.blockImages = true; f.sessionLimit = 5; });
    const auto written = images.restrictionsMap();
    // The one form flag is written as two switches, both false. Comparing the whole map also
    // proves that nothing is written for what the form leaves alone.
    EXPECT_EQ(AnyValue(written), AnyValue::map({{"features", AnyValue::map({{"imageGenerationAllowed", false}, {"imageSearchAllowed", false}})},
                                                {"sessionLimit", 5}}));
    EXPECT_EQ(images.policyMap(), written);
    EXPECT_TRUE(TeacherPolicyForm{}.policyMap().empty());
    // Six switches on, then two different limits, so a limit stored under the other's key would
    // show when read back.
    const TeacherPolicyForm full{true, true, true, true, true, true, 3, 4};
    const auto policy = full.policyMap();
    EXPECT_EQ(TeacherPolicyForm::fromPolicy(&policy), full);
    // Blocked access is set in this form too, yet the restrictions leave it out; the full policy
    // map carries it, or the read back above would differ.
    EXPECT_FALSE(full.restrictionsMap().contains("enabled"));
}

} // namespace
} // namespace Korvane
