// The access-times setting as tables: the parse of stored records, the saved policy and hours,
// the steppers, the temporary-access payloads and the countdown text.

#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Policy/AccessTimes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;
using M = PolicyMap;

AnyValue map(M members) { return AnyValue(std::move(members)); }
// Takes AnyValue rather than int, so that a test can also store a text, a fraction or null as an
// hour.
AnyValue day(AnyValue van, AnyValue tot) { return map({{"van", std::move(van)}, {"tot", std::move(tot)}}); }
// Puts the policy under "aiPolicy" in the target's data. An empty policy is still a map that is
// present, not an absent key.
NativeAiPolicyTarget target(std::string scope, M policy)
{
    return {std::move(scope), "id1", "Title", M{{"aiPolicy", map(std::move(policy))}}};
}

// The rules in order of precedence. A false "enabled" or the mode "disabled" gives "disabled";
// next the mere presence of "toegangsuren" gives "scheduled", even when its value is null; the
// mode "enabled" gives "always"; anything else inherits. The tenant has nothing to inherit from:
// it is scheduled when the limits record holds the boolean true, and "always" in its other rows
// here, even with hours in its own policy.
TEST(AccessTimesParse, ModeFollowsTheFirstRuleThatApplies)
{
    const M hoursMap{{"maandag", day(9, 15)}};
    const M limitsScheduled{{"heeftToegangsuren", AnyValue(true)}};
    const M limitsText{{"heeftToegangsuren", AnyValue("true")}};
    struct Case {
        const char* name;
        NativeAiPolicyTarget target;
        // Null stands for a limits record that is not there.
        const M* limits;
        std::string mode;
    };
    const std::vector<Case> cases{
        {"false wins over enabled hours",
         target("groep", {{"enabled", AnyValue(false)}, {"availability", map({{"mode", AnyValue("enabled")}, {"toegangsuren", map(hoursMap)}})}}),
         nullptr, "disabled"},
        {"mode disabled", target("school", {{"availability", map({{"mode", AnyValue("disabled")}})}}), nullptr, "disabled"},
        {"session only inherits", target("school", {{"availability", map({{"activeSession", map({})}})}}), nullptr, "inherit"},
        {"null hours still scheduled", target("groep", {{"availability", map({{"toegangsuren", AnyValue()}})}}), nullptr, "scheduled"},
        {"mode enabled", target("leerling", {{"availability", map({{"mode", AnyValue("enabled")}})}}), nullptr, "always"},
        {"nothing inherits", target("leerling", {}), nullptr, "inherit"},
        {"tenant without record", target("tenant", {}), nullptr, "always"},
        {"tenant scheduled by record", target("tenant", {}), &limitsScheduled, "scheduled"},
        {"tenant text flag", target("tenant", {}), &limitsText, "always"},
        {"tenant own hours ignored", target("tenant", {{"availability", map({{"toegangsuren", map(hoursMap)}})}}), nullptr, "always"},
    };
    for (const auto& test : cases) EXPECT_EQ(parseAccessTimes(test.target, test.limits).mode, test.mode) << test.name;
}

TEST(AccessTimesParse, HoursComeFromTheTargetThenTheLimitsRecordThenTheDefaults)
{
    // Differs from the defaults in hours and time zone alike, so a value taken from here cannot be
    // mistaken for one of them.
    const M limits{{"toegangsuren", map({{"maandag", day(7, 17)}})}, {"timeZone", AnyValue("Europe/Brussels")}};
    const auto own = parseAccessTimes(
        target("groep", {{"availability", map({{"toegangsuren", map({{"woensdag", map({{"van", AnyValue(9.7)}})},
                                                                       {"vrijdag", day(18, 9)},
                                                                       {"dinsdag", day("8", AnyValue())}})}})}}),
        &limits);
    // 9.7 is cut to 9, and the absent "tot" takes the default 20. Each end of a day falls back on
    // its own.
    EXPECT_EQ(own.hours.at("woensdag"), (DayHours{9, 20}));
    EXPECT_EQ(own.hours.at("vrijdag"), (DayHours{18, 9})) << "a van above tot stays as read";
    // "8" would give the same 8 if it were read as a number; what the row pins down is that
    // neither the text nor the null "tot" upsets the day, which ends at the default 8 to 20.
    EXPECT_EQ(own.hours.at("dinsdag"), (DayHours{8, 20})) << "texts are no numbers";
    EXPECT_EQ(own.hours.at("maandag"), (DayHours{8, 20})) << "the target's own map replaces the record's";
    // Sunday's default is 0 to 0, unlike the 8 to 20 of Monday.
    EXPECT_EQ(own.hours.at("zondag"), (DayHours{0, 0}));
    EXPECT_EQ(own.timeZone, "Europe/Brussels");
    // A null "toegangsuren" counts as scheduled for the mode, yet it holds no hours, so these come
    // from the limits record: Monday 7 to 17.
    const auto inherited = parseAccessTimes(target("school", {{"availability", map({{"toegangsuren", AnyValue()}})}}), &limits);
    EXPECT_EQ(inherited.hours.at("maandag"), (DayHours{7, 17}));
    const auto bare = parseAccessTimes(target("tenant", {}), nullptr);
    EXPECT_EQ(bare.hours.at("maandag"), (DayHours{8, 20}));
    EXPECT_EQ(bare.timeZone, "Europe/Amsterdam");
    // The result holds seven days even when nothing was stored, so `at` works for any weekday.
    EXPECT_EQ(bare.hours.size(), 7U);
}

TEST(AccessTimesParse, SessionRestrictionsFillTheBlocksAndLimits)
{
    // Wraps the restrictions in a running session's place in the policy and returns the form that
    // the parse fills from them.
    const auto withRestrictions = [](M restrictions) {
        return parseAccessTimes(
            target("groep", {{"availability", map({{"activeSession", map({{"restrictions", map(std::move(restrictions))}})}})}}),
            nullptr).restrictions;
    };
    // One toggle covers two stored features: image search being refused is enough to set
    // blockImages, although generation is allowed.
    const auto images = withRestrictions({{"features", map({{"imageGenerationAllowed", AnyValue(true)}, {"imageSearchAllowed", AnyValue(false)}})}});
    EXPECT_TRUE(images.blockImages);
    EXPECT_FALSE(images.blockInternet || images.blockCode || images.blockConnectors);
    const auto limited = withRestrictions({{"contextLimit", AnyValue(50)}});
    EXPECT_FALSE(limited.blockInternet || limited.blockImages || limited.blockCode || limited.blockConnectors);
    EXPECT_EQ(limited.contextLimit, 50);
    // A limit that is not stored stays empty and does not become 0, so the screen can leave its
    // field blank.
    EXPECT_FALSE(limited.sessionLimit);
    // The stored number's integer part, as stored: not clamped, and a text is no number.
    const auto stored = withRestrictions({{"contextLimit", AnyValue(250.9)}, {"sessionLimit", AnyValue("40")}});
    EXPECT_EQ(stored.contextLimit, 250);
    EXPECT_FALSE(stored.sessionLimit);
    // Zero is a stored value like any other and is not taken for "no limit".
    EXPECT_EQ(withRestrictions({{"contextLimit", AnyValue(0)}}).contextLimit, 0);
    // The features name what is allowed and the form names what is blocked, so a stored false
    // becomes true here. "mcpAllowed" is the one behind blockConnectors.
    const auto all = withRestrictions({{"features", map({{"internetSearchAllowed", AnyValue(false)}, {"codeExecutionAllowed", AnyValue(false)},
                                                         {"mcpAllowed", AnyValue(false)}})}});
    EXPECT_TRUE(all.blockInternet && all.blockCode && all.blockConnectors);
    // A session that is not a map is passed over and leaves the default form: nothing blocked and
    // both limits empty.
    EXPECT_EQ(parseAccessTimes(target("groep", {{"availability", map({{"activeSession", AnyValue("x")}})}}), nullptr).restrictions,
              TeacherPolicyForm{});
}

// A day's start may not pass its end through the steppers. Raising the start of 20-20 to 21 gives
// 21-21, and lowering the end of 8-8 to 7 gives 7-7. Values outside 0 to 24 are held to the range:
// -1 becomes 0 and 25 becomes 24. With 8-20 a start of 10 leaves the end alone.
TEST(AccessTimesSteppers, OneEndTakesTheOtherAlong)
{
    struct Case {
        DayHours from;
        // True moves the start with withStart, false moves the end with withEnd.
        bool start;
        int value;
        DayHours to;
    };
    const std::vector<Case> cases{{{20, 20}, true, 21, {21, 21}}, {{8, 8}, false, 7, {7, 7}}, {{0, 5}, true, -1, {0, 5}},
                                  {{3, 24}, false, 25, {3, 24}},  {{8, 20}, true, 10, {10, 20}}};
    for (const auto& test : cases)
        EXPECT_EQ(test.start ? withStart(test.from, test.value) : withEnd(test.from, test.value), test.to)
            << test.from.van << "-" << test.from.tot << " " << test.value;
}

TEST(AccessTimesActions, PayloadsHoldTheDurationOrWindowAndTheRestrictions)
{
    EXPECT_EQ(durationPayload(30, {}), (M{{"durationMinutes", AnyValue(30)}, {"restrictions", map({})}}))
        << "the empty restrictions are still sent";
    const M restrictions{{"features", map({{"mcpAllowed", AnyValue(false)}})}, {"contextLimit", AnyValue(100)}};
    EXPECT_EQ(durationPayload(45, restrictions).at("restrictions"), AnyValue(restrictions));
    // The moment is given in milliseconds since the epoch; the payload must carry it as UTC text
    // with milliseconds and a Z, here 07:30, whatever time zone the test runs in.
    const AdminDate start{std::chrono::milliseconds(1740814200000)};
    const auto window = schedulePayload(start, start + std::chrono::hours(1), restrictions);
    EXPECT_EQ(window.at("startAt"), AnyValue("2025-03-01T07:30:00.000Z"));
    EXPECT_EQ(window.at("endAt"), AnyValue("2025-03-01T08:30:00.000Z"));
    EXPECT_EQ(window.at("restrictions"), AnyValue(restrictions));
}

// The text is cut, never rounded: 1,799,999 ms shows 0:29:59 and not 0:30:00. With 400 ms left
// there is still a text, 0:00:00; at exactly zero and after it there is none, which is how a
// caller tells an ended access. Hours do not roll over into days, so 26 hours stay 26:00:00.
TEST(AccessTimesCountdown, TruncatesToWholeSecondsInHoursMinutesSeconds)
{
    using namespace std::chrono;
    const AdminDate now{seconds(1'800'000'000)};
    struct Case {
        milliseconds left;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases{{seconds(1799), "0:29:59"}, {milliseconds(1'799'999), "0:29:59"}, {seconds(3725), "1:02:05"},
                                  {milliseconds(400), "0:00:00"}, {seconds(0), std::nullopt},   {seconds(-5), std::nullopt},
                                  {hours(26), "26:00:00"}};
    for (const auto& test : cases) EXPECT_EQ(accessCountdownText(now + test.left, now), test.text) << test.left.count();
}

TEST(AccessTimesCountdown, IsWrittenInTheLocalesDigitsAndTimeSeparator)
{
    using namespace std::chrono;
    const AdminDate now{seconds(1'800'000'000)};
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds; minutes and seconds are padded to two
    // digits and hours are not.
    const auto left = now + seconds(3725);
    struct Case {
        QLocale locale;
        const char* text;
    };
    // Finnish separates with a dot, and Egyptian Arabic keeps the colon but writes its own digits,
    // so neither may be fixed in the format.
    const std::vector<Case> cases{
        {QLocale(QLocale::English, QLocale::UnitedStates), "1:02:05"},
        {QLocale(QLocale::Dutch, QLocale::Netherlands), "1:02:05"},
        {QLocale(QLocale::Finnish, QLocale::Finland), "1.02.05"},
        {QLocale(QLocale::Arabic, QLocale::Egypt), "\u0661:\u0660\u0662:\u0660\u0665"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(accessCountdownText(left, now, test.locale), std::string(test.text)) << test.locale.name().toStdString();
    // Twelve thousand hours carry no group separator.
    EXPECT_EQ(accessCountdownText(now + hours(12'000), now, QLocale(QLocale::English, QLocale::UnitedStates)), "12000:00:00");
}

// A session runs while its end lies strictly after now and "enabled" is not false; an absent
// "enabled" therefore counts as running. An end equal to now has ended, and an end that cannot be
// read as a date counts as no session.
TEST(AccessTimesSession, RunsOnlyWhileEnabledIsNotFalseAndTheEndLiesAhead)
{
    using namespace std::chrono;
    const AdminDate now{seconds(1'800'000'000)};
    // Written with backendDateText and read back by the code under test, so the end passes through
    // the stored text form.
    const auto ahead = AnyValue(backendDateText(now + seconds(90)));
    const auto session = [](M fields) { return target("groep", {{"availability", map({{"activeSession", map(std::move(fields))}})}}); };
    struct Case {
        const char* name;
        NativeAiPolicyTarget target;
        bool runs;
    };
    const std::vector<Case> cases{
        {"enabled and ahead", session({{"enabled", AnyValue(true)}, {"expiresAt", ahead}}), true},
        {"no enabled key", session({{"expiresAt", ahead}}), true},
        {"enabled false", session({{"enabled", AnyValue(false)}, {"expiresAt", ahead}}), false},
        {"ended", session({{"enabled", AnyValue(true)}, {"expiresAt", AnyValue(backendDateText(now - seconds(1)))}}),
         false},
        {"ends now", session({{"expiresAt", AnyValue(backendDateText(now))}}), false},
        {"unreadable end", session({{"expiresAt", AnyValue("morgen")}}), false},
        {"session not a map", target("groep", {{"availability", map({{"activeSession", AnyValue("ja")}})}}), false},
        {"availability not a map",
         target("groep", {{"availability", AnyValue::Array{map({{"activeSession", map({{"expiresAt", ahead}})}})}}}),
         false},
        {"no policy", target("groep", {}), false},
    };
    for (const auto& test : cases)
        EXPECT_EQ(runningSessionEnd(accessAvailability(test.target), now).has_value(), test.runs) << test.name;
}

TEST(AccessTimesSession, PlannedWindowsKeepStoredOrderAndPartialDates)
{
    // Stores the list as a school's planned windows and reads it back through accessAvailability,
    // the way a record reaches storedAccessWindows.
    const auto windows = [](AnyValue list) {
        return storedAccessWindows(
            accessAvailability(target("school", {{"availability", map({{"plannedWindows", std::move(list)}})}})));
    };
    // Three windows of decreasing completeness: both dates, a start alone, and an id that is a
    // number with an end that is no date. None is dropped, so the last can still be listed and
    // removed.
    const auto read = windows(AnyValue(AnyValue::Array{
        map({{"id", AnyValue("late")}, {"startAt", AnyValue("2027-01-15T10:00:00.000Z")}, {"endAt", AnyValue("2027-01-15T11:00:00.000Z")}}),
        map({{"id", AnyValue("early")}, {"startAt", AnyValue("2027-01-15T08:00:00.000Z")}}),
        map({{"id", AnyValue(7)}, {"endAt", AnyValue("nooit")}})}));
    ASSERT_EQ(read.size(), 3U);
    EXPECT_EQ(read[0].id, "late") << "stored order, not sorted";
    EXPECT_TRUE(read[1].start.has_value());
    EXPECT_FALSE(read[1].end.has_value());
    EXPECT_EQ(read[2].id, "") << "an id that is no text is removed with the empty text";
    EXPECT_FALSE(read[2].start || read[2].end);
    EXPECT_TRUE(windows(AnyValue("none")).empty());
    EXPECT_TRUE(windows(AnyValue(AnyValue::Array{map({}), AnyValue(3)})).empty()) << "a list with a non-map is no list of windows";
}

TEST(AccessTimesOverview, EntriesSymbolsAndTheTargetAStopActsOn)
{
    // The entries cover a complete row, one without a label whose end is a boolean, one whose
    // label is a number and which has no type, and one with an empty label. Each becomes an entry;
    // an unusable field is left empty rather than costing the row.
    const auto entries = activeAccessEntries(map(
        {{"targets",
          AnyValue(AnyValue::Array{
              map({{"label", AnyValue("Klas 1A")},
                   {"targetType", AnyValue("groep")},
                   {"targetId", AnyValue("klas-1a")},
                   {"expiresAt", AnyValue("2027-01-15T10:00:00.000Z")}}),
              map({{"targetType", AnyValue("leerling")}, {"targetId", AnyValue("p1")}, {"expiresAt", AnyValue(false)}}),
              map({{"label", AnyValue(5)}, {"targetId", AnyValue("x")}}),
              map({{"label", AnyValue("")}, {"targetType", AnyValue("school")}, {"targetId", AnyValue("s1")}})})}}));
    ASSERT_EQ(entries.size(), 4U);
    EXPECT_EQ(entries[0].label, "Klas 1A");
    EXPECT_TRUE(entries[0].expiresAt.has_value());
    EXPECT_EQ(entries[1].label, std::nullopt) << "no label: the row shows an empty text";
    EXPECT_FALSE(entries[1].expiresAt.has_value()) << "no countdown without a readable end";
    EXPECT_EQ(entries[2].label, std::nullopt);

    struct Symbol {
        std::optional<std::string> type;
        std::string_view symbol;
    };
    // "lesgroep" and an absent type are outside the four known scopes and get the same symbol as a
    // pupil.
    for (const auto& test : std::vector<Symbol>{{"tenant", "building.2"}, {"school", "building.columns"}, {"groep", "person.3"},
                                                {"leerling", "person"}, {"lesgroep", "person"}, {std::nullopt, "person"}})
        EXPECT_EQ(activeAccessSymbol(test.type), test.symbol) << test.type.value_or("none");

    // The overview carries no record, so the target is built from the entry's type and id,
    // "groep:klas-1a", and its data stays empty.
    const auto stop = activeAccessTarget(entries[0]);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->identity(), "groep:klas-1a");
    EXPECT_EQ(stop->title, "Klas 1A");
    EXPECT_TRUE(stop->data.empty());
    EXPECT_EQ(activeAccessTarget(entries[1])->title, "p1") << "the id names an entry without a label";
    EXPECT_FALSE(activeAccessTarget(entries[2])) << "without a type the stop sends nothing";
    EXPECT_EQ(activeAccessTarget(entries[3])->title, "") << "an empty label is still the entry's label";

    // A null reply, a reply without "targets", one whose "targets" is a text and one whose list
    // holds a number all give an empty overview. As with the planned windows, a single element
    // that is not a map voids the whole list.
    for (const auto& reply : {AnyValue(), map({}), map({{"targets", AnyValue("x")}}),
                              map({{"targets", AnyValue(AnyValue::Array{map({}), AnyValue(1)})}})})
        EXPECT_TRUE(activeAccessEntries(reply).empty());
}

// Super may always edit. Otherwise the permission tree must hold the boolean true at tenant,
// limieten, update, under "tenantRecords" or "alleRecords".
TEST(AccessTimesRights, TheLimitsRecordsEditRule)
{
    // Builds a permission tree that holds nothing but the update rule for "limieten".
    const auto update = [](M fields) { return M{{"tenant", map({{"limieten", map({{"update", map(std::move(fields))}})}})}}; };
    struct Case {
        const char* name;
        std::map<std::string, bool, std::less<>> claims;
        // Empty means that no tree was read at all, which differs from a tree whose update map is
        // empty; both refuse.
        std::optional<M> permission;
        bool allowed;
    };
    // One true flag suffices beside a false one. A false "super" does not forbid what the tree
    // allows, the text "true" is not the boolean, and the "badmin" claim gives no right by itself.
    const std::vector<Case> cases{
        {"super without a tree", {{"super", true}}, std::nullopt, true},
        {"super false, tenant records", {{"super", false}}, update({{"tenantRecords", AnyValue(true)}}), true},
        {"all records", {}, update({{"tenantRecords", AnyValue(false)}, {"alleRecords", AnyValue(true)}}), true},
        {"text true", {}, update({{"tenantRecords", AnyValue("true")}}), false},
        {"no tree", {{"badmin", true}}, std::nullopt, false},
        {"empty update", {{"badmin", true}}, update({}), false},
        {"update not a map", {}, M{{"tenant", map({{"limieten", map({{"update", AnyValue(true)}})}})}}, false},
    };
    for (const auto& test : cases) {
        AdminAudience audience;
        audience.claims = test.claims;
        audience.permission = test.permission;
        EXPECT_EQ(AdminWorkspace::canEditLimits(audience), test.allowed) << test.name;
    }
}

} // namespace
} // namespace Korvane::Admin
