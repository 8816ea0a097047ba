// How the school integration screen reads the partner's replies, as tables over small records:
// discovered locations and units, issue lines, connection-test rows, change lines, run summaries
// and the dispatch of confirmed actions. Texts are looked up through a marker function, so a
// wrong key or a placeholder left out shows in the expected line.

#include "Korvane/Admin/Integrations/SchoolSyncRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

// "<KEY>" or "<KEY count=N>".
std::string marked(std::string_view key, const std::map<std::string, std::string, std::less<>>& values)
{
    // The values arrive in an ordered map, so several placeholders would print in ascending order
    // of name, whatever order the caller gave them in. With count set to 3 the result reads
    // "<SOMTODAY.ISSUES.COUNT count=3>".
    std::string text = "<" + std::string(key);
    for (const auto& [name, value] : values) text += " " + name + "=" + value;
    return text + ">";
}
// The functions under test take the text lookup as a parameter. Passing this one makes each
// expected line spell out the key that was asked for, so no translation has to be loaded and a
// changed translation breaks nothing here.
const SyncText text = marked;

AnyValue list(std::initializer_list<AnyValue> items) { return AnyValue::array(items); }

// vestigingChoices reads one page of locations and gets the set of uuids already offered by
// reference. The set carries over from page to page, which is how a uuid repeated on a later page
// is left out. Only a text uuid makes a choice; the name is optional and falls back to the uuid.
TEST(SchoolSyncChoices, SomtodayLocationsKeepTheFirstOfEachUuid)
{
    struct Case {
        const char* what;
        AnyValue items;
        // The uuids known before the call, as if earlier pages had delivered them.
        std::set<std::string> seen;
        std::vector<AdminSchool> expected;
    };
    const std::vector<Case> cases{
        {"equal uuids: the first and its name win",
         list({AnyValue::map({{"uuid", AnyValue("u1")}, {"naam", AnyValue("Eerste")}}),
               AnyValue::map({{"uuid", AnyValue("u1")}, {"naam", AnyValue("Tweede")}}),
               AnyValue::map({{"uuid", AnyValue("u2")}, {"naam", AnyValue("Derde")}})}),
         {},
         {{"u1", "Eerste"}, {"u2", "Derde"}}},
        {"no name text: the uuid names it",
         list({AnyValue::map({{"uuid", AnyValue("u1")}, {"naam", AnyValue(7)}})}), {}, {{"u1", "u1"}}},
        {"no uuid text, or not a map: skipped",
         list({AnyValue::map({{"uuid", AnyValue(12)}, {"naam", AnyValue("Getal")}}), AnyValue("u9"),
               AnyValue::map({{"naam", AnyValue("Zonder")}})}),
         {},
         {}},
        {"already seen from an earlier page", list({AnyValue::map({{"uuid", AnyValue("u1")}}), AnyValue::map({{"uuid", AnyValue("u2")}})}),
         {"u1"}, {{"u2", "u2"}}},
        {"not a list", AnyValue::map({{"uuid", AnyValue("u1")}}), {}, {}},
    };
    for (const auto& test : cases) {
        // The call adds to the set it is given and the table is const, so each case works on its
        // own copy.
        auto seen = test.seen;
        EXPECT_EQ(vestigingChoices(&test.items, seen), test.expected) << test.what;
        // Each uuid that was offered must now be in the set; without that the next page could
        // offer it again.
        for (const auto& choice : test.expected) EXPECT_TRUE(seen.contains(choice.id)) << test.what << ": seen grows";
    }
    std::set<std::string> none;
    // The list is passed as a pointer, and null stands for a reply that has no such key. That must
    // give no choices, just as a value of the wrong type does.
    EXPECT_TRUE(vestigingChoices(nullptr, none).empty()) << "a reply without the list";
}

// eduVSchoolChoices flattens schools and their units into one list of choices and fills a second
// map from each chosen id to the kind of identifier it is: "DD_ID" for a delivery id, "V_ID" for a
// branch code. The two results must agree, since the id alone does not tell its kind.
TEST(SchoolSyncChoices, EduVUnitsTakeTheDeliveryIdBeforeTheBranchCode)
{
    // The name has a default so that most cases vary the identifiers alone. The case on missing
    // names passes an empty AnyValue explicitly.
    const auto unit = [](AnyValue identifiers, AnyValue name = AnyValue("Unit")) {
        return AnyValue::map({{"name", std::move(name)}, {"identifiers", std::move(identifiers)}});
    };
    const auto school = [](AnyValue name, AnyValue units) {
        return AnyValue::map({{"name", std::move(name)}, {"organizationalUnits", std::move(units)}});
    };
    // Mind the difference between an empty and an unusable delivery id. The empty text is still
    // text, so it is taken and then the unit is dropped; a number is no text, so the branch code
    // gets its turn.
    struct Case {
        const char* what;
        AnyValue schools;
        std::vector<AdminSchool> expected;
        // For equal ids the type has to come from the same unit as the name. In the case with "X"
        // the first school gives a delivery id and the second a branch code, so the expected type
        // is "DD_ID".
        std::map<std::string, std::string> types;
    };
    const std::vector<Case> cases{
        {"both identifiers: the delivery id",
         list({school(AnyValue("S"), list({unit(AnyValue::map({{"digideliveryid", AnyValue("DD1")}, {"branchcode", AnyValue("B1")}}))}))}),
         {{"DD1", "S \u00B7 Unit"}},
         {{"DD1", "DD_ID"}}},
        {"the branch code only",
         list({school(AnyValue("S"), list({unit(AnyValue::map({{"branchcode", AnyValue("B1")}}))}))}),
         {{"B1", "S \u00B7 Unit"}},
         {{"B1", "V_ID"}}},
        {"an empty delivery id does not fall back",
         list({school(AnyValue("S"), list({unit(AnyValue::map({{"digideliveryid", AnyValue("")}, {"branchcode", AnyValue("B1")}}))}))}),
         {},
         {}},
        {"a delivery id that is no text falls back",
         list({school(AnyValue("S"), list({unit(AnyValue::map({{"digideliveryid", AnyValue(5)}, {"branchcode", AnyValue("B1")}}))}))}),
         {{"B1", "S \u00B7 Unit"}},
         {{"B1", "V_ID"}}},
        {"an empty branch code is skipped", list({school(AnyValue("S"), list({unit(AnyValue::map({{"branchcode", AnyValue("")}}))}))}), {}, {}},
        {"equal ids in two schools: the first and its type win",
         list({school(AnyValue("A"), list({unit(AnyValue::map({{"digideliveryid", AnyValue("X")}}), AnyValue("Eén"))})),
               school(AnyValue("B"), list({unit(AnyValue::map({{"branchcode", AnyValue("X")}}), AnyValue("Twee"))}))}),
         {{"X", "A \u00B7 Eén"}},
         {{"X", "DD_ID"}}},
        {"missing names keep the separator",
         list({school(AnyValue(1), list({unit(AnyValue::map({{"branchcode", AnyValue("B1")}}), AnyValue())}))}),
         {{"B1", " \u00B7 "}},
         {{"B1", "V_ID"}}},
        {"identifiers not a map, units not a list",
         list({school(AnyValue("S"), list({unit(AnyValue("DD1"))})), school(AnyValue("T"), AnyValue("none"))}),
         {},
         {}},
    };
    for (const auto& test : cases) {
        // The map starts with a leftover entry that no expected map contains. A call that only
        // added to it would fail every case, including those that find no unit at all.
        std::map<std::string, std::string> types{{"old", "DD_ID"}};
        EXPECT_EQ(eduVSchoolChoices({{"schools", test.schools}}, types), test.expected) << test.what;
        EXPECT_EQ(types, test.types) << test.what << ": the types are replaced";
    }
}

// issueLine joins up to three parts with a middle dot: the entity of the step, the title of the
// kind with an optional HTTP suffix, and a count. The first two always appear, through the
// fallbacks to pupils and "failed", so an issue without any fields still gives a readable line.
TEST(SchoolSyncIssues, AnIssueLineNamesTheStepTheKindTheStatusAndTheCount)
{
    struct Case {
        const char* what;
        // Types matter as much as presence here. The number 503 gives " (HTTP 503)" and even 0
        // gives " (HTTP 0)", while the text "404" gives nothing. A count shows from 2 upwards, and
        // the text "5" is not read as a number.
        Map issue;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"subjects, a status and a count",
         {{"step", AnyValue("vak")}, {"kind", AnyValue("failed")}, {"status", AnyValue(503)}, {"count", AnyValue(3)}},
         "<SOMTODAY.ENTITIES.VAKKEN> \u00B7 <SOMTODAY.ISSUES.KIND.FAILED.TITLE> (HTTP 503) \u00B7 <SOMTODAY.ISSUES.COUNT count=3>"},
        {"no kind: failed; no step: the pupils", {}, "<SOMTODAY.ENTITIES.LEERLINGEN> \u00B7 <SOMTODAY.ISSUES.KIND.FAILED.TITLE>"},
        {"an unknown step: the pupils; the kind upper-cased",
         {{"step", AnyValue("rooster")}, {"kind", AnyValue("not_found")}},
         "<SOMTODAY.ENTITIES.LEERLINGEN> \u00B7 <SOMTODAY.ISSUES.KIND.NOT_FOUND.TITLE>"},
        {"a status as text gets no suffix, a count as text counts once",
         {{"step", AnyValue("groep")}, {"status", AnyValue("404")}, {"count", AnyValue("5")}},
         "<SOMTODAY.ENTITIES.GROEPEN> \u00B7 <SOMTODAY.ISSUES.KIND.FAILED.TITLE>"},
        {"a count of 1, 0 or below adds nothing",
         {{"step", AnyValue("lesgroep")}, {"count", AnyValue(0)}, {"status", AnyValue(0)}},
         "<SOMTODAY.ENTITIES.LESGROEPEN> \u00B7 <SOMTODAY.ISSUES.KIND.FAILED.TITLE> (HTTP 0)"},
        {"a count of 2", {{"step", AnyValue("medewerker")}, {"count", AnyValue(2)}},
         "<SOMTODAY.ENTITIES.MEDEWERKERS> \u00B7 <SOMTODAY.ISSUES.KIND.FAILED.TITLE> \u00B7 <SOMTODAY.ISSUES.COUNT count=2>"},
    };
    for (const auto& test : cases) EXPECT_EQ(issueLine(test.issue, text), test.expected) << test.what;

    // Only the exact lower-case text "error" marks an issue as an error. Other spellings, other
    // severities and a true flag do not.
    for (const auto& [severity, error] : std::vector<std::pair<AnyValue, bool>>{
             {AnyValue("error"), true}, {AnyValue("Error"), false}, {AnyValue("warning"), false}, {AnyValue(true), false}})
        EXPECT_EQ(issueIsError({{"severity", severity}}), error) << severity.describe();
    // An issue without a severity is not an error, although its line would still be titled as
    // failed.
    EXPECT_FALSE(issueIsError({}));
}

// connectionTestResults puts one row for the token first and then one per endpoint, in the order
// of the reply. Nothing is dropped: an endpoint entry that cannot be read becomes a failed row, so
// the number of rows is the number of entries plus one.
TEST(SchoolSyncIssues, ConnectionTestResultsTellEmptyOkSkippedAndFailed)
{
    using State = ConnectionTestRow::State;
    // Five endpoint entries, one for each outcome plus a bare text. The fourth has "ok" as the
    // text "true" and no kind, which checks both the strict reading of the flag and the fallback
    // title.
    const auto reply = Map{
        {"token", AnyValue::map({{"ok", AnyValue(true)}})},
        {"endpoints",
         list({AnyValue::map({{"endpoint", AnyValue("leerling")}, {"ok", AnyValue(true)}, {"count", AnyValue(0)}}),
               AnyValue::map({{"endpoint", AnyValue("stamgroep")}, {"ok", AnyValue(true)}, {"count", AnyValue(3)}}),
               AnyValue::map({{"endpoint", AnyValue("vak")}, {"ok", AnyValue(false)}, {"kind", AnyValue("skipped")}, {"message", AnyValue("niet geprobeerd")}}),
               AnyValue::map({{"endpoint", AnyValue("medewerker")}, {"ok", AnyValue("true")}, {"status", AnyValue(500)}}),
               AnyValue("kapot")})}};
    const auto rows = connectionTestResults(reply, text);
    // One token row and five endpoint rows. This has to be an ASSERT, because the lines below
    // index into the vector and would read past its end if rows were missing.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].title, "<SOMTODAY.CONNECTION_TEST.TOKEN>");
    EXPECT_EQ(rows[0].state, State::ok);
    EXPECT_EQ(rows[1].state, State::empty) << "ok with a count of 0";
    EXPECT_EQ(rows[1].explanation, "<SOMTODAY.CONNECTION_TEST.EMPTY_EXPLAIN>");
    EXPECT_EQ(rows[2].title, "<SOMTODAY.ENTITIES.GROEPEN>") << "the register group endpoint";
    EXPECT_EQ(rows[2].state, State::ok);
    EXPECT_TRUE(rows[2].explanation.empty());
    EXPECT_EQ(rows[3].state, State::skipped);
    // The status is the title of the kind, with the kind upper-cased to form the key as in an
    // issue line. No HTTP suffix follows, as this entry has no status number.
    EXPECT_EQ(rows[3].status, "<SOMTODAY.ISSUES.KIND.SKIPPED.TITLE>");
    EXPECT_TRUE(rows[3].explanation.empty()) << "a skipped row explains nothing";
    // The message of the reply is passed on unchanged and is optional, apart from the explanation,
    // which is looked up by key.
    EXPECT_EQ(rows[3].message, std::optional<std::string>("niet geprobeerd"));
    EXPECT_EQ(rows[4].state, State::failed) << "\"ok\" as text is not true";
    // The entry has no kind, so "failed" is assumed for the title and for the explanation below;
    // the number 500 adds the suffix.
    EXPECT_EQ(rows[4].status, "<SOMTODAY.ISSUES.KIND.FAILED.TITLE> (HTTP 500)");
    EXPECT_EQ(rows[4].explanation, "<SOMTODAY.ISSUES.KIND.FAILED.EXPLAIN>");
    EXPECT_EQ(rows[5].title, "<SOMTODAY.ENTITIES.LEERLINGEN>") << "an entry that is no map";
    EXPECT_EQ(rows[5].state, State::failed);

    // An empty reply must not look like a success: the token row is still there, and it has
    // failed.
    const auto bare = connectionTestResults({}, text);
    ASSERT_EQ(bare.size(), 1u) << "no endpoints: the token row alone";
    EXPECT_EQ(bare[0].state, State::failed) << "no token: a failed token row";
}

TEST(SchoolSyncChanges, FieldLinesShowValuesAsWritten)
{
    struct Case {
        const char* what;
        // Maps and lists print as compact JSON and a text at the top level prints without quotes.
        // The text "x" therefore shows as x, but the text "1a" inside a list shows as [\"1a\"].
        Map field;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"no value before", {{"field", AnyValue("email")}, {"after", AnyValue("a@b.nl")}}, "email: \u2014 \u2192 a@b.nl"},
        {"null before, a whole number after", {{"field", AnyValue("order")}, {"before", AnyValue(nullptr)}, {"after", AnyValue(3)}},
         "order: \u2014 \u2192 3"},
        {"a map as one line of JSON, keys ascending",
         {{"field", AnyValue("adres")}, {"after", AnyValue::map({{"straat", AnyValue("Dorpsweg")}, {"nummer", AnyValue(4)}})}},
         "adres: \u2014 \u2192 {\"nummer\":4,\"straat\":\"Dorpsweg\"}"},
        {"a list and a flag", {{"field", AnyValue("groepen")}, {"before", list({AnyValue("1a")})}, {"after", AnyValue(false)}},
         "groepen: [\"1a\"] \u2192 false"},
        {"no field name", {{"before", AnyValue("x")}}, ": x \u2192 \u2014"},
    };
    for (const auto& test : cases) EXPECT_EQ(changeFieldLine(test.field), test.expected) << test.what;

    // The flag chooses which key holds the list. The same record gives one line when read as
    // Somtoday and none when read as Edu-V.
    const Map somtoday{{"changedFields", list({AnyValue::map({{"field", AnyValue("naam")}})})}};
    EXPECT_EQ(changeFieldLines(somtoday, false).size(), 1u);
    EXPECT_TRUE(changeFieldLines(somtoday, true).empty()) << "Edu-V reads \"fields\" only";
    // One entry that is no map discards the whole list, so the readable "naam" entry beside it is
    // not shown either.
    const Map mixed{{"fields", list({AnyValue::map({{"field", AnyValue("naam")}}), AnyValue("los")})}};
    EXPECT_TRUE(changeFieldLines(mixed, true).empty()) << "a list with anything but maps counts as none";

    // A text "displayName" comes first, and one of another type is passed over, as the 4 is in the
    // second case. The ids serve as fallbacks, and a change with none of them has an empty title.
    // No case holds both ids at once.
    for (const auto& [change, title] : std::vector<std::pair<Map, std::string>>{
             {{{"displayName", AnyValue("Noah")}, {"recordId", AnyValue("r1")}}, "Noah"},
             {{{"displayName", AnyValue(4)}, {"recordId", AnyValue("r1")}}, "r1"},
             {{{"velmoraId", AnyValue("v1")}}, "v1"},
             {{}, ""}})
        EXPECT_EQ(changeTitle(change), title);
}

// Flattens the summary to its texts for comparison and, when asked, collects the error flags in
// step with them, so flag n belongs to line n. Times go through a formatter that prints "@" and
// the milliseconds, which keeps the expectations free of the machine's locale and time zone.
std::vector<std::string> summary(const Map& run, bool eduV, std::vector<bool>* errors = nullptr)
{
    std::vector<std::string> lines;
    for (const auto& line : runSummaryLines(run, eduV, text, [](std::int64_t msecs) { return "@" + std::to_string(msecs); })) {
        lines.push_back(line.text);
        if (errors) errors->push_back(line.error);
    }
    return lines;
}

// runSummaryLines builds its lines in a fixed order: status, time, phase, error, figures. The
// status line is always there, with a default for each integration; the others appear only when
// the run holds something usable for them.
TEST(SchoolSyncRuns, ASummaryShowsStatusTimePhaseErrorAndFigures)
{
    using Lines = std::vector<std::string>;
    // Milliseconds since 1970. The timestamp case divides by 1000 because Timestamp is built from
    // whole seconds; nothing is lost, as the value ends in three zeros.
    constexpr std::int64_t moment = 1796711400000; // 2026-12-08 06:30 UTC
    struct Case {
        const char* what;
        bool eduV;
        Map run;
        Lines expected;
    };
    // The two start fields give a line each when both can be read. 07:30 at +01:00 is 06:30 UTC,
    // so both lines show the same moment, and ".250" adds 250 milliseconds. A text without a time
    // or a zone names no exact moment and adds no line.
    const std::vector<Case> cases{
        {"Somtoday without status", false, {}, {"<SOMTODAY.STATUS.NEVER>"}},
        {"Edu-V without status", true, {}, {"<EDUV.STATUS.queued>"}},
        {"Somtoday upper-cases the status, Edu-V keeps it", false, {{"status", AnyValue("running")}}, {"<SOMTODAY.STATUS.RUNNING>"}},
        {"Edu-V keeps the case", true, {{"status", AnyValue("running")}}, {"<EDUV.STATUS.running>"}},
        {"the phase of \"progress\" wins", false,
         {{"progress", AnyValue::map({{"phase", AnyValue("ophalen")}})}, {"phase", AnyValue("klaar")}},
         {"<SOMTODAY.STATUS.NEVER>", "<SOMTODAY.PHASES.OPHALEN>"}},
        {"a \"progress\" that is no map falls back", true, {{"progress", AnyValue("ophalen")}, {"phase", AnyValue("klaar")}},
         {"<EDUV.STATUS.queued>", "<EDUV.PHASE.klaar>"}},
        {"a timestamp and an internet date-time both show", true,
         {{"startTime", AnyValue(DesktopCore::Timestamp{moment / 1000, 0})}, {"startedAt", AnyValue("2026-12-08T07:30:00+01:00")}},
         {"<EDUV.STATUS.queued>", "@" + std::to_string(moment), "@" + std::to_string(moment)}},
        {"with milliseconds", true, {{"startedAt", AnyValue("2026-12-08T06:30:00.250Z")}},
         {"<EDUV.STATUS.queued>", "@" + std::to_string(moment + 250)}},
        {"a date without a time, or no zone: no time line", true,
         {{"startedAt", AnyValue("2026-12-08")}}, {"<EDUV.STATUS.queued>"}},
        {"no zone", true, {{"startedAt", AnyValue("2026-12-08T06:30:00")}}, {"<EDUV.STATUS.queued>"}},
        {"an empty counts map still gives five lines", true, {{"counts", AnyValue(Map{})}},
         {"<EDUV.STATUS.queued>", "<EDUV.CREATED>: \u2014", "<EDUV.UPDATED>: \u2014", "<EDUV.DEACTIVATED>: \u2014",
          "<EDUV.UNCHANGED>: \u2014", "<EDUV.SKIPPED>: \u2014"}},
        {"Edu-V counts that are no map fall back to stats", true,
         {{"counts", AnyValue(3)}, {"stats", AnyValue::map({{"vakkenCreated", AnyValue(1)}})}},
         {"<EDUV.STATUS.queued>", "<SOMTODAY.ENTITIES.VAKKEN>: <SOMTODAY.STATUS.CREATED> 1"}},
        {"Somtoday stats: subjects first, outcomes in order, text values skipped", false,
         {{"stats", AnyValue::map({{"leerlingenDeactivated", AnyValue(1)}, {"leerlingenCreated", AnyValue(4)},
                                   {"vakkenUpdated", AnyValue(2)}, {"groepenCreated", AnyValue("veel")}})}},
         {"<SOMTODAY.STATUS.NEVER>", "<SOMTODAY.ENTITIES.VAKKEN>: <SOMTODAY.STATUS.UPDATED> 2",
          "<SOMTODAY.ENTITIES.LEERLINGEN>: <SOMTODAY.STATUS.CREATED> 4 \u00B7 <SOMTODAY.STATUS.DEACTIVATED> 1"}},
        {"Somtoday ignores Edu-V counts", false, {{"counts", AnyValue(Map{})}}, {"<SOMTODAY.STATUS.NEVER>"}},
    };
    // Figures come from two shapes. "counts" gives five fixed Edu-V lines, with a dash where a
    // number is missing. "stats" has keys such as "leerlingenCreated", split into entity and
    // outcome and grouped by entity; an entity without any numeric outcome gets no line, as
    // "groepenCreated" with a text shows.
    for (const auto& test : cases) EXPECT_EQ(summary(test.run, test.eduV), test.expected) << test.what;

    // The error follows the phase and alone is marked as the run's error.
    std::vector<bool> errors;
    // The flags must be checked apart from the texts, because an error such as "503" does not show
    // by its wording that it is one.
    const auto lines = summary({{"status", AnyValue("failed")}, {"phase", AnyValue("verwerken")}, {"error", AnyValue("503")}}, false, &errors);
    EXPECT_EQ(lines, (Lines{"<SOMTODAY.STATUS.FAILED>", "<SOMTODAY.PHASES.VERWERKEN>", "503"}));
    EXPECT_EQ(errors, (std::vector<bool>{false, false, true}));
}

// confirmedActionFunction compares whole keys exactly. A different case or a trailing space is
// already another key and ends in the fallback, "cancelSomtodaySync". A new confirmed action
// therefore needs its own branch, or confirming it will stop the Somtoday run.
TEST(SchoolSyncRuns, ThreeSyncKeysRunTheirCallableAndEveryOtherKeyStopsSomtoday)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"EDUV.SYNC", "manualEduVSync"},
        {"EDUV.STOP", "cancelEduVSync"},
        {"SOMTODAY.SYNC_NOW", "manualSomtodaySync"},
        {"SOMTODAY.STATUS.CANCEL_SYNC", "cancelSomtodaySync"},
        {"somtoday.sync_now", "cancelSomtodaySync"},
        {"EDUV.SYNC ", "cancelSomtodaySync"},
        {"SOMTODAY.CONNECTION_TEST.BUTTON", "cancelSomtodaySync"},
        {"", "cancelSomtodaySync"},
    };
    for (const auto& [key, function] : cases) EXPECT_EQ(confirmedActionFunction(key), function) << key;
}

// A page of changes, runs or partners counts only as a list made wholly of maps.
TEST(SchoolSyncRuns, OnlyAListMadeWhollyOfMapsGivesItsMaps)
{
    // One valid map is used in every case, so that a count of 0 can only come from what stands
    // beside it or around it.
    const auto change = AnyValue::map({{"field", AnyValue("naam")}});
    const struct {
        const char* name;
        // An absent optional is turned into a null pointer below, which is how the function learns
        // that the key was missing.
        std::optional<AnyValue> list;
        std::size_t maps;
    } cases[] = {
        {"maps", list({change, change}), 2},
        {"a map beside a text", list({change, AnyValue("los")}), 0},
        {"a map beside null", list({change, AnyValue()}), 0},
        {"empty", list({}), 0},
        {"a map, not a list", change, 0},
        {"absent", std::nullopt, 0},
    };
    // Empty, mixed, wrong type and absent all give the same empty result, so a caller cannot tell
    // a broken list from an empty one by this function.
    for (const auto& test : cases)
        EXPECT_EQ(wholeListOfMaps(test.list ? &*test.list : nullptr).size(), test.maps) << test.name;
}

// The Edu-V runs: each map of a list made wholly of maps, with a text "id"; any other list gives none.
TEST(SchoolSyncRuns, EduVRunsComeOnlyFromAListMadeWhollyOfMaps)
{
    // The id is a parameter of any type, because two different rules apply to it: a run whose id
    // is no text is left out alone, while an item that is no map empties the whole list.
    const auto run = [](AnyValue id) {
        return AnyValue::map({{"id", std::move(id)}, {"status", AnyValue("completed")}});
    };
    const struct {
        const char* name;
        std::optional<AnyValue> runs;
        std::vector<std::string> ids;
    } cases[] = {
        {"maps with text ids, in stored order", list({run(AnyValue("b")), run(AnyValue("a"))}), {"b", "a"}},
        {"a map without a text id is left out",
         list({run(AnyValue("a")), run(AnyValue(3.0)), AnyValue::map({})}),
         {"a"}},
        {"one item that is no map gives none", list({run(AnyValue("a")), AnyValue("los")}), {}},
        {"no list", AnyValue("runs"), {}},
        {"absent", std::nullopt, {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Map state;
        // For the absent case the key is left out altogether, which is a different state from
        // "runs" holding a text; both must give no runs.
        if (test.runs) state.emplace("runs", *test.runs);
        std::vector<std::string> ids;
        for (const auto& found : eduVRunsOf(state))
            ids.push_back(found.id);
        // Order is part of the check: "b" before "a" shows that the runs are not sorted by id.
        EXPECT_EQ(ids, test.ids);
    }
}

// Both readers reduce what is stored to a known set of keys, so extra entries such as "secret" or
// "syncInProgressBy" never reach the screen's copy. They differ in defaults: Somtoday fills in
// every missing key, while Edu-V uses defaults only when no configuration is stored at all.
TEST(SchoolSyncConfig, TheStoredConfigurationIsReadWithItsDefaults)
{
    const auto somtoday = somtodayConfigOf({{"somtodayConfig", AnyValue::map({{"enabled", AnyValue("true")}, {"vestigingUuid", AnyValue("v")},
                                                                             {"environment", AnyValue(3)}, {"syncInProgressBy", AnyValue("x")}})}});
    // An empty state gives the full set of four keys, so code reading the result can rely on each
    // of them being there.
    EXPECT_EQ(somtodayConfigOf({}), (Map{{"enabled", AnyValue(false)}, {"environment", AnyValue("acceptatie")},
                                         {"organizationUuid", AnyValue("")}, {"vestigingUuid", AnyValue("")}}));
    EXPECT_EQ(somtoday, (Map{{"enabled", AnyValue(false)}, {"environment", AnyValue("acceptatie")},
                             {"organizationUuid", AnyValue("")}, {"vestigingUuid", AnyValue("v")}}))
        << "exactly the four keys; \"enabled\" as text is off";

    // Edu-V: the stored configuration reduced to its six keys, else defaults from the first partner.
    const auto stored = eduVConfigOf({{"connection", AnyValue::map({{"config", AnyValue::map({{"orgId", AnyValue("X")}, {"secret", AnyValue("s")}})}})}});
    // Only "orgId" remains: the unknown key is gone and no defaults are merged in for the other
    // keys. Code that reads a stored configuration has to allow for missing keys.
    EXPECT_EQ(stored.config, (Map{{"orgId", AnyValue("X")}}));
    // "saved" is filled only when a configuration was stored, and then equals "config". It is what
    // tells stored settings from offered defaults.
    EXPECT_EQ(stored.saved, std::optional<Map>(Map{{"orgId", AnyValue("X")}}));
    // The stored value is a text here, so the defaults apply, and the first partner supplies its
    // id and its environment.
    const auto offered = eduVConfigOf({{"connection", AnyValue::map({{"config", AnyValue("none")}})},
                                       {"partners", list({AnyValue::map({{"id", AnyValue("p")}, {"environment", AnyValue("production")}})})}});
    EXPECT_EQ(offered.saved, std::nullopt) << "a config that is no map counts as none stored";
    EXPECT_EQ(offered.config.at("partner"), AnyValue("p"));
    EXPECT_EQ(offered.config.at("environment"), AnyValue("production"));
    // The list is mixed, so even its valid first partner is ignored and the fixed defaults take
    // over.
    const auto none = eduVConfigOf({{"partners", list({AnyValue::map({{"id", AnyValue("p")}}), AnyValue("los")})}});
    EXPECT_EQ(none.config.at("partner"), AnyValue("magister")) << "partners with anything but maps count as none";
    EXPECT_EQ(none.config.at("orgIdType"), AnyValue("DD_ID"));
    EXPECT_EQ(none.config.at("filterByOrgId"), AnyValue(true));
}

} // namespace
} // namespace Korvane::Admin
