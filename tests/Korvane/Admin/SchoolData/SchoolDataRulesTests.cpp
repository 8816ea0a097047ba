// The lesson-group save's first checks, the integration settings checks and the register's
// locations and counts, as tables over small records.

#include "Korvane/Admin/Integrations/IntegrationConfig.h"
#include "Korvane/Admin/SchoolData/LessonGroupForm.h"
#include "Korvane/Admin/SchoolData/LessonGroupRules.h"
#include "Korvane/Admin/SchoolData/RegisterLocations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;
using DesktopCore::DocumentReference;

// Runs the rules as plain functions over records built in memory, with no window or backend. The
// builders below make a record that passes, and with or without changes one key of a copy, so a
// refused row can be traced to that one change. This function makes references into one tenant
// database and is also handed to the save, which uses it to turn ids into references and to
// recognise stored ones. The tests walk their tables and print the row's name on failure, so a new
// rule mostly means a new row.
AnyValue reference(const std::string& path) { return AnyValue(DocumentReference{"tenant-db", path}); }

// Makes the list of plain ids that an editor sends. Stored groups hold document references
// instead, and the save has to translate between the two.
AnyValue ids(const std::vector<std::string>& list)
{
    AnyValue::Array values;
    for (const auto& id : list) values.emplace_back(id);
    return AnyValue(std::move(values));
}

// Counts from 0, so numbered("p", 3) gives p0, p1 and p2. Lists with the same prefix overlap,
// which is how the cases tell kept members from new ones.
std::vector<std::string> numbered(const std::string& prefix, int count)
{
    std::vector<std::string> list;
    for (int index = 0; index < count; ++index) list.push_back(prefix + std::to_string(index));
    return list;
}

// Accepted as it stands. The blanks around name and year make the save trim before it measures,
// and the single teacher counts as one new link in the cases on the 400 limit.
Record newGroup()
{
    return {{"naam", AnyValue("  Wiskunde 3A \n")}, {"schooljaar", AnyValue(" 2024/2025 ")}, {"order", AnyValue(3)},
            {"inlogcode", AnyValue(true)}, {"medewerkers", ids({"t1"})}, {"leerlingen", ids({})}};
}

// Holds teachers t0 to t999 and pupils p0 to p449. Both lists are longer than the 400 people one
// save may newly link, so a case that sends them again passes only if stored members are not
// counted. Without an origin the key is left out altogether, which makes it a group of the
// school's own.
Record storedGroup(const char* origin = nullptr)
{
    Record data{{"naam", AnyValue("Wiskunde 3A")}, {"schooljaar", AnyValue("2024/2025")}};
    AnyValue::Array teachers;
    for (const auto& id : numbered("t", 1'000)) teachers.push_back(reference("medewerkers/" + id));
    data["medewerkers"] = AnyValue(std::move(teachers));
    AnyValue::Array pupils;
    for (const auto& id : numbered("p", 450)) pupils.push_back(reference("leerlingen/" + id));
    data["leerlingen"] = AnyValue(std::move(pupils));
    if (origin) data["oorsprong"] = AnyValue(origin);
    return data;
}

// Takes the record by value, so the caller's copy stays as it was and one base can serve many
// rows.
Record with(Record values, const std::string& key, AnyValue value)
{
    values[key] = std::move(value);
    return values;
}

Record without(Record values, const std::string& key)
{
    values.erase(key);
    return values;
}

TEST(LessonGroupSave, ChecksTheRequestBeforeTheTransaction)
{
    // The smallest change the rows on a stored group build on. Unlike a new group it may leave out
    // name, year and members, and it has order at its lower bound of 0.
    const Record change{{"order", AnyValue(0)}, {"inlogcode", AnyValue(false)}};
    struct Case {
        const char* name;
        bool remove;
        // An empty record means nothing was loaded: a save then creates the group, and a removal
        // is refused.
        Record loaded;
        Record values;
        bool accepted;
    };
    // Limits are tried on both sides. The emoji is two UTF-16 units, so 498 letters with it make
    // 500 and pass, while 499 make 501. The year is measured after trimming: " 2024/25 x " comes
    // to 9. For new links, teacher t1 and 399 pupils make 400, and one more pupil is too many. The
    // 1,001 teachers add only t1000 to the stored ones, so it is the length of the list that
    // refuses them. For a synchronised group even an empty pupil list is refused, because the key
    // itself is not allowed.
    const std::vector<Case> cases{
        {"a new group", false, {}, newGroup(), true},
        {"500 UTF-16 units", false, {}, with(newGroup(), "naam", AnyValue(std::string(498, 'a') + "😀")), true},
        {"501 UTF-16 units", false, {}, with(newGroup(), "naam", AnyValue(std::string(499, 'a') + "😀")), false},
        {"a name of blanks", false, {}, with(newGroup(), "naam", AnyValue(" \n\t")), false},
        {"a name that is a number", false, storedGroup(), with(change, "naam", AnyValue(7)), false},
        {"a year that is a list", false, storedGroup(), with(change, "schooljaar", ids({"2024/2025"})), false},
        {"a 9-character year", false, {}, with(newGroup(), "schooljaar", AnyValue(" 2024/25 x ")), true},
        {"an 8-character year", false, {}, with(newGroup(), "schooljaar", AnyValue(" 2024/25 ")), false},
        {"a 101-character year", false, {}, with(newGroup(), "schooljaar", AnyValue(std::string(101, '2'))), false},
        {"order -1", false, {}, with(newGroup(), "order", AnyValue(-1)), false},
        {"order 1,000,000", false, {}, with(newGroup(), "order", AnyValue(1'000'000)), true},
        {"order 1,000,001", false, {}, with(newGroup(), "order", AnyValue(1'000'001)), false},
        {"a fractional order", false, {}, with(newGroup(), "order", AnyValue(2.5)), false},
        {"no login switch", false, {}, without(newGroup(), "inlogcode"), false},
        {"no teachers", false, {}, with(newGroup(), "medewerkers", ids({})), false},
        {"no pupil list", false, {}, without(newGroup(), "leerlingen"), false},
        {"no year on a new group", false, {}, without(newGroup(), "schooljaar"), false},
        {"1,000 stored teachers", false, storedGroup(), with(change, "medewerkers", ids(numbered("t", 1'000))), true},
        {"1,001 teachers", false, storedGroup(), with(change, "medewerkers", ids(numbered("t", 1'001))), false},
        {"1,001 pupils", false, storedGroup(), with(change, "leerlingen", ids(numbered("p", 1'001))), false},
        {"a repeated id", false, {}, with(newGroup(), "medewerkers", ids({"t1", "t1"})), false},
        {"a bad id", false, {}, with(newGroup(), "medewerkers", ids({"t/1"})), false},
        {"400 newly linked", false, {}, with(newGroup(), "leerlingen", ids(numbered("n", 399))), true},
        {"401 newly linked", false, {}, with(newGroup(), "leerlingen", ids(numbered("n", 400))), false},
        {"450 stored pupils kept", false, storedGroup(), with(change, "leerlingen", ids(numbered("p", 450))), true},
        {"draft", false, {}, with(newGroup(), "status", AnyValue("draft")), true},
        {"an unknown status", false, {}, with(newGroup(), "status", AnyValue("archived")), false},
        {"an unknown key", false, {}, with(newGroup(), "school", AnyValue("s1")), false},
        {"a name on an eduv group", false, storedGroup("eduv"), with(change, "naam", AnyValue("X")), false},
        {"pupils on a somtoday group", false, storedGroup("somtoday"), with(change, "leerlingen", ids({})), false},
        {"order and switch on an eduv group", false, storedGroup("eduv"), with(change, "status", AnyValue("draft")), true},
        {"deleting a stored group", true, storedGroup(), {}, true},
        {"deleting a group never loaded", true, {}, {}, false},
    };
    for (const auto& testCase : cases) {
        // The school s1 is in the list of schools and g1 is a valid id in every row, so neither
        // can be the reason for a refusal here. The next test varies them.
        const auto save = prepareLessonGroupSave(testCase.remove, {"g1", testCase.loaded}, testCase.values, "s1",
                                                 {{"s1", "Noord"}}, reference);
        EXPECT_EQ(save.has_value(), testCase.accepted) << testCase.name;
    }
}

TEST(LessonGroupSave, PreparesTrimmedValuesReferencesAndTheNewlyLinked)
{
    // The stored group has p1 and p2 but not q9, so only q9 is newly linked, while the pupils'
    // references keep the order they were sent in. Teachers are not sent and so are not part of
    // the change.
    const auto save = prepareLessonGroupSave(false, {"g1", storedGroup()},
                                             {{"naam", AnyValue(" B ")}, {"order", AnyValue(1)}, {"inlogcode", AnyValue(true)},
                                              {"leerlingen", ids({"p1", "q9", "p2"})}},
                                             "s1", {{"s1", "Noord"}}, reference);
    ASSERT_TRUE(save);
    EXPECT_FALSE(save->creating);
    // Neither the stored group nor the change names a status, so this is the default. The status
    // travels in its own field and not among the values.
    EXPECT_EQ(save->status, "publish");
    EXPECT_EQ(*save->values.at("naam").stringValue(), "B");
    EXPECT_EQ(save->values.at("leerlingen"),
              AnyValue::array({reference("leerlingen/p1"), reference("leerlingen/q9"), reference("leerlingen/p2")}));
    EXPECT_EQ(save->newlyLinked, (std::vector<LinkedPerson>{{"leerlingen", "q9"}}));
    EXPECT_FALSE(save->values.contains("status"));

    // The school must be one of the model's, the id a record id.
    EXPECT_FALSE(prepareLessonGroupSave(false, {"g1", {}}, newGroup(), "s2", {{"s1", "Noord"}}, reference));
    // The blank makes the id unusable, although group, school and values are otherwise the
    // accepted ones.
    EXPECT_FALSE(prepareLessonGroupSave(false, {"g 1", {}}, newGroup(), "s1", {{"s1", "Noord"}}, reference));
}

TEST(LessonGroupSave, KeysFollowTheGroupsOriginAndPeopleBelongByTheirSchools)
{
    // No origin allows all seven keys of a group. A synchronised one allows order, switch and
    // status, and a single key outside that set refuses the whole request, as order with
    // schooljaar shows. Sending no keys is allowed.
    const struct {
        std::vector<std::string> keys;
        std::optional<std::string> origin;
        bool allowed;
    } keyCases[] = {
        {{"naam", "schooljaar", "order", "inlogcode", "medewerkers", "leerlingen", "status"}, std::nullopt, true},
        {{}, "somtoday", true},
        {{"order", "inlogcode", "status"}, "eduv", true},
        {{"order", "schooljaar"}, "eduv", false},
        {{"leerlingen"}, "somtoday", false},
        {{"school"}, std::nullopt, false},
    };
    for (const auto& test : keyCases)
        EXPECT_EQ(lessonGroupKeysAllowed(test.keys, test.origin), test.allowed)
            << (test.keys.empty() ? "no keys" : test.keys.back()) << " " << test.origin.value_or("-");

    // Main and further schools count alike, and a missing main school does not shut out the
    // further ones. An empty school id belongs to nobody, even when the person's own fields are
    // empty too and would compare equal.
    const struct {
        const char* name;
        std::optional<std::string> main;
        std::vector<std::string> further;
        const char* school;
        bool belongs;
    } schoolCases[] = {
        {"the main school", "s1", {}, "s1", true},
        {"a further school", "s2", {"s3", "s1"}, "s1", true},
        {"a further school without a main one", std::nullopt, {"s1"}, "s1", true},
        {"another school", "s2", {"s3"}, "s1", false},
        {"no schools", std::nullopt, {}, "s1", false},
        {"an empty school id", "", {""}, "", false},
    };
    for (const auto& test : schoolCases)
        EXPECT_EQ(personBelongsToSchool(test.main, test.further, test.school), test.belongs) << test.name;
}

TEST(LessonGroupSave, StoredMembersMustBeTheirOwnDocumentsInTheTenantsCollection)
{
    // The same path in another database, to show that the database is compared as well as the
    // path.
    const auto other = [](const std::string& path) { return AnyValue(DocumentReference{"(default)", path}); };
    // An empty list passes, since there is nothing in it that points elsewhere. In the last row
    // the collection has the right name but lies below a document of scholen, so comparing the
    // name alone would not do.
    const struct {
        const char* name;
        AnyValue::Array references;
        bool all;
    } cases[] = {
        {"none", {}, true},
        {"own documents", {reference("leerlingen/p1"), reference("leerlingen/p2")}, true},
        {"one in another collection", {reference("leerlingen/p1"), reference("medewerkers/p2")}, false},
        {"one in another database", {reference("leerlingen/p1"), other("leerlingen/p2")}, false},
        {"one below another document", {reference("scholen/s1/leerlingen/p1")}, false},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(referencesAllInCollection(entry.references, "leerlingen", reference), entry.all) << entry.name;
        // A stored group whose members point elsewhere is not saved over.
        auto loaded = storedGroup();
        loaded["leerlingen"] = AnyValue(entry.references);
        // Sends a valid pupil in every row, so the outcome depends on the stored references alone
        // and has to match the direct check above.
        const Record change{{"order", AnyValue(0)}, {"inlogcode", AnyValue(false)}, {"leerlingen", ids({"p1"})}};
        EXPECT_EQ(prepareLessonGroupSave(false, {"g1", loaded}, change, "s1", {{"s1", "Noord"}}, reference).has_value(), entry.all)
            << entry.name;
    }
}

TEST(LessonGroupEditorForm, OpensFromTheStoredGroupAndSendsOnlyWhatMayChange)
{
    auto stored = storedGroup("somtoday");
    stored["order"] = AnyValue(4);
    stored["_fl_meta_"] = AnyValue::map({{"status", AnyValue("draft")}});
    // The 9 and the year are only defaults for a group that has none of its own. The stored order
    // 4 wins, and the status comes out of the _fl_meta_ map.
    const auto synced = LessonGroupForm::of({"g1", stored}, 9, "2025/2026");
    EXPECT_EQ(synced.order, 4);
    EXPECT_TRUE(synced.loginCode) << "no stored switch opens switched on";
    EXPECT_EQ(synced.status, "draft");
    EXPECT_EQ(synced.teachers.size(), 1'000u);
    EXPECT_EQ(synced.syncSource, "somtoday");
    auto emptyName = synced;
    emptyName.name.clear();
    EXPECT_TRUE(emptyName.canSave()) << "a synchronised group saves without a name";
    // Order, switch and status are the three, the same keys that the rules allow for a
    // synchronised group. Sending the name or members along would have the save refused.
    EXPECT_EQ(synced.changes().size(), 3u);
    // The origin is matched with its exact capitals, so "Somtoday" does not make the group a
    // synchronised one.
    EXPECT_FALSE(LessonGroupForm::of({"g1", with(stored, "oorsprong", AnyValue("Somtoday"))}, 0, "").syncSource);

    // With no stored data the form takes the order and year it is given.
    auto created = LessonGroupForm::of({"new", {}}, 9, "2025/2026");
    EXPECT_EQ(created.order, 9);
    EXPECT_EQ(created.year, "2025/2026");
    created.name = "Techniek";
    created.teachers = {"t2", "t1"};
    EXPECT_FALSE(created.canSave()) << "no purpose chosen";
    created.students = {"p1"};
    // The purposes exclude each other: choosing the login code empties the pupils, and choosing
    // pupils below turns the code off. Until one is chosen the form cannot be saved, even with a
    // name and teachers filled in.
    created.choosePurpose(LessonGroupForm::Purpose::loginCode);
    EXPECT_TRUE(created.students.empty());
    EXPECT_TRUE(created.canSave());
    created.choosePurpose(LessonGroupForm::Purpose::students);
    EXPECT_FALSE(created.loginCode);
    const auto changes = created.changes();
    // The teachers are kept in a std::set, so t2 and t1 are sent sorted and the order in which
    // they were picked is lost.
    EXPECT_EQ(changes.at("medewerkers"), ids({"t1", "t2"}));
    EXPECT_EQ(changes.at("inlogcode"), AnyValue(false));
    for (const auto& [year, order, valid] : std::vector<std::tuple<std::string, std::int64_t, bool>>{
             {"2025", 0, false}, {"2025/2026", -1, false}, {"2025/2026", 1'000'001, false}, {"2025/2026", 1'000'000, true}}) {
        // A fresh copy for each row, so a bad year or order does not carry over. The last row
        // passes without any pupils, though that is the chosen purpose.
        auto form = created;
        form.year = year;
        form.order = order;
        EXPECT_EQ(form.canSave(), valid) << year << " " << order;
    }
    // The optional last argument puts that person among the teachers of a new group from the
    // start.
    EXPECT_EQ(LessonGroupForm::of({"new", {}}, 0, "2025/2026", "docent").teachers, std::set<std::string>{"docent"});
}

TEST(LessonGroupList, RightsHoldOutsideOwnLessonModeAndFollowTheSessionInIt)
{
    // A right is a map with its scope as key and true as value. The rights sit three levels deep,
    // under tenant, lesgroep and then the action.
    const auto permission = [](const char* key) { return AnyValue(Record{{key, AnyValue(true)}}); };
    const Record permissions{{"tenant", AnyValue(Record{{"lesgroep", AnyValue(Record{{"create", permission("eigenRecords")},
                                                                                        {"update", permission("eigenRecords")},
                                                                                        {"delete", permission("alleRecords")}})}})}};
    const Record mine{{"_fl_meta_", AnyValue(Record{{"createdBy", AnyValue("u1")}})}};
    const Record theirs{{"_fl_meta_", AnyValue(Record{{"createdBy", AnyValue("u2")}})}};
    // Has no creator at all, which must not count as belonging to the session.
    const Record unowned{{"naam", AnyValue("x")}};
    struct Case {
        bool own;
        std::optional<Record> permissions;
        const char* action;
        const Record* group;
        bool allowed;
    };
    // Outside own-lesson mode everything is allowed, even with no permissions loaded. Inside it,
    // missing permissions refuse, eigenRecords reaches only groups whose createdBy is u1, and
    // alleRecords reaches anyone's. Creating needs no group to compare with, hence the nullptr. An
    // action without an entry, such as archive, is refused.
    const std::vector<Case> cases{
        {false, std::nullopt, "delete", &theirs, true},
        {true, std::nullopt, "create", nullptr, false},
        {true, permissions, "create", nullptr, true},
        {true, permissions, "update", &mine, true},
        {true, permissions, "update", &theirs, false},
        {true, permissions, "update", &unowned, false},
        {true, permissions, "delete", &theirs, true},
        {true, permissions, "archive", &mine, false},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(lessonGroupAllows(entry.own, entry.permissions, "u1", entry.action, entry.group), entry.allowed)
            << entry.own << " " << entry.action;
    EXPECT_FALSE(lessonGroupAllows(true, permissions, "", "create")) << "nobody signed in";
}

TEST(LessonGroupList, SearchesNameOrYearAndShowsCodesOfPublishedGroups)
{
    const AdminManagedRecord named{"g1", {{"naam", AnyValue("Wiskunde 3A")}, {"schooljaar", AnyValue("2024/2025")},
                                          {"_fl_meta_", AnyValue::map({{"status", AnyValue("publish")}})}}};
    // Has no name, so the search below finds it by its id, and capitals make no difference.
    const AdminManagedRecord unnamed{"leesclub", {{"inlogcode", AnyValue(false)}}};
    // The switch holds a text and not a boolean. It still counts as on, because only a stored
    // false turns the code off; g1, which has no switch at all, is listed for the same reason.
    const AdminManagedRecord draft{"g3", {{"inlogcode", AnyValue("ja")}, {"_fl_meta_", AnyValue::map({{"status", AnyValue("draft")}})}}};
    struct Case { const char* query; const AdminManagedRecord* group; bool matches; };
    // A query of blanks matches everything. Otherwise the trimmed text may stand anywhere in the
    // name or year, so "2024/" and "/2025" both find 2024/2025.
    for (const auto& [query, group, matches] : std::vector<Case>{{"  ", &named, true}, {" wiskunde ", &named, true},
                                                                  {"2024/", &named, true}, {"/2025", &named, true},
                                                                  {"LEESCLUB", &unnamed, true}, {"3b", &named, false}})
        EXPECT_EQ(lessonGroupMatchesSearch(*group, query), matches) << query;
    EXPECT_EQ(lessonGroupCodeIDs({named, unnamed, draft}), (std::vector<std::string>{"g1", "g3"}));
    EXPECT_TRUE(lessonGroupShowsLoginCode(named.data));
    EXPECT_FALSE(lessonGroupShowsLoginCode(draft.data)) << "a draft's code is asked for but not shown";
}

// Makes exactly the four keys the check expects. The environment defaults to an accepted value, so
// rows that do not name it test something else.
Record somtoday(bool enabled, std::string organisation, std::string location, std::string environment = "test")
{
    return {{"enabled", AnyValue(enabled)}, {"environment", AnyValue(environment)},
            {"organizationUuid", AnyValue(organisation)}, {"vestigingUuid", AnyValue(location)}};
}

// A complete set that passes, with all six keys present. Each row below changes one of them.
Record eduV()
{
    return {{"enabled", AnyValue(true)},       {"partner", AnyValue("Partner")}, {"environment", AnyValue("production")},
            {"orgId", AnyValue("12345")},      {"orgIdType", AnyValue("BP_ID")}, {"filterByOrgId", AnyValue(false)}};
}

TEST(IntegrationSettings, SomtodayAndEduVMapsAreCheckedWhole)
{
    // Mixes capitals and small letters on purpose: both are accepted in an id.
    const std::string uuid = "0a1B2c3D-4e5f-6a7b-8c9d-0e1f2a3b4c5d";
    struct Case {
        const char* name;
        Record settings;
        bool valid;
        bool testable;
    };
    // Empty ids are fine while the integration is off, but then there is nothing to test a
    // connection with. Testing depends on the two ids and not on the switch, so "off with two ids"
    // can be tested. One id alone is refused even when off. The environment is matched by its
    // exact capitals, and a fifth key refuses the whole map.
    const std::vector<Case> somtodayCases{
        {"off and empty", somtoday(false, "", ""), true, false},
        {"on and empty", somtoday(true, "", ""), false, false},
        {"on with two ids", somtoday(true, uuid, uuid, "productie"), true, true},
        {"off with two ids", somtoday(false, uuid, uuid, "acceptatie"), true, true},
        {"off with one id", somtoday(false, uuid, ""), false, false},
        {"a trailing blank", somtoday(true, uuid + " ", uuid), false, false},
        {"Productie", somtoday(true, uuid, uuid, "Productie"), false, false},
        {"a fifth key", with(somtoday(true, uuid, uuid), "modified", AnyValue("x")), false, false},
        {"enabled as text", with(somtoday(true, uuid, uuid), "enabled", AnyValue("true")), false, false},
    };
    for (const auto& testCase : somtodayCases) {
        EXPECT_EQ(somtodayConfigValid(testCase.settings), testCase.valid) << testCase.name;
        EXPECT_EQ(somtodayConfigTestable(testCase.settings), testCase.testable) << testCase.name;
    }
    // Only validity is compared for these rows, so their last column plays no part. An orgId of
    // nothing but spaces, tabs, no-break, em or ideographic spaces is blank and refused. A line
    // feed or carriage return counts as content, so one of them between no-break spaces passes. A
    // trim that also strips line ends would break those rows.
    const std::vector<Case> eduVCases{
        {"complete", eduV(), true, false},
        {"switched off still needs its ids", with(eduV(), "enabled", AnyValue(false)), true, false},
        {"orgId of three spaces", with(eduV(), "orgId", AnyValue("   ")), false, false},
        {"orgId of 200 characters", with(eduV(), "orgId", AnyValue(std::string(200, 'x'))), true, false},
        {"orgId of 201 characters", with(eduV(), "orgId", AnyValue(std::string(201, 'x'))), false, false},
        {"orgId of spaces and tabs", with(eduV(), "orgId", AnyValue(" \t \t")), false, false},
        {"orgId of a line break", with(eduV(), "orgId", AnyValue("\n")), true, false},
        {"orgId of a no-break space", with(eduV(), "orgId", AnyValue("\u00A0")), false, false},
        {"orgId of an em space between spaces", with(eduV(), "orgId", AnyValue(" \u2003 ")), false, false},
        {"orgId of an ideographic space and a tab", with(eduV(), "orgId", AnyValue("\u3000\t")), false, false},
        {"orgId of a carriage return between no-break spaces", with(eduV(), "orgId", AnyValue("\u00A0\r\u00A0")), true, false},
        {"orgId of a letter between no-break spaces", with(eduV(), "orgId", AnyValue("\u00A0x\u00A0")), true, false},
        {"partner of 100 characters", with(eduV(), "partner", AnyValue(std::string(100, 'p'))), true, false},
        {"partner of 101 characters", with(eduV(), "partner", AnyValue(std::string(101, 'p'))), false, false},
        {"no filterByOrgId", without(eduV(), "filterByOrgId"), false, false},
        {"the test environment", with(eduV(), "environment", AnyValue("test")), true, false},
        {"an acceptance environment", with(eduV(), "environment", AnyValue("acceptatie")), false, false},
        {"an unknown id type", with(eduV(), "orgIdType", AnyValue("XX")), false, false},
        {"another key", with(eduV(), "extra", AnyValue(1)), false, false},
    };
    for (const auto& testCase : eduVCases) EXPECT_EQ(eduVConfigValid(testCase.settings), testCase.valid) << testCase.name;
}

TEST(RegisterLocations, BuildsLocationsFromRegisterRows)
{
    // A location code that is the number 0 counts as missing, and the institution's code 12AB
    // takes its place; the text "0" further down is kept as a code. With no street the address is
    // the house number alone, without a leading blank.
    const auto primary = duoLocationFromRow({{"VESTIGINGSCODE", AnyValue(0)}, {"INSTELLINGSCODE", AnyValue("12AB")},
                                             {"VESTIGINGSNAAM", AnyValue("De Linde")}, {"HUISNUMMER-TOEVOEGING", AnyValue("4")},
                                             {"POSTCODE", AnyValue("1234AB")}, {"PLAATSNAAM", AnyValue("Delft")}},
                                            "basis");
    EXPECT_EQ(*primary.at("vestigingsNummer").stringValue(), "12AB");
    EXPECT_EQ(*primary.at("adres").stringValue(), "4");
    EXPECT_EQ(*primary.at("schooltype").stringValue(), "basis");
    EXPECT_EQ(*primary.at("duoSchoolKey").stringValue(), "basis:12AB");
    // An empty house number leaves just the street. The ONDERWIJSSTRUCTUUR of the row goes before
    // the kind passed in, which is only used when the row has none.
    const auto textZero = duoLocationFromRow({{"VESTIGINGSCODE", AnyValue("0")}, {"STRAATNAAM", AnyValue("Laan")},
                                              {"HUISNUMMER-TOEVOEGING", AnyValue("")}, {"ONDERWIJSSTRUCTUUR", AnyValue("VMBO")}},
                                             "voortgezet");
    EXPECT_EQ(*textZero.at("vestigingsNummer").stringValue(), "0");
    EXPECT_EQ(*textZero.at("adres").stringValue(), "Laan");
    EXPECT_EQ(*textZero.at("schooltype").stringValue(), "VMBO");
    // Without a location code or name, the institution's own code and name are used. The key joins
    // the kind and the code, so equal codes in different kinds stay apart.
    const auto mbo = duoLocationFromRow({{"INSTELLINGSCODE", AnyValue("25XY")}, {"INSTELLINGSNAAM", AnyValue("ROC")}}, "mbo");
    EXPECT_EQ(*mbo.at("vestigingsNaam").stringValue(), "ROC");
    EXPECT_EQ(*mbo.at("duoSchoolKey").stringValue(), "mbo:25XY");
    // A null pointer stands for a column the row does not have and reads as empty text.
    EXPECT_EQ(duoCellText(nullptr), "");
    // A whole number stored as a double has to come out without decimals, or a numeric code such
    // as 12.0 would not match the text "12".
    const AnyValue whole(12.0), fraction(12.5), flag(true);
    EXPECT_EQ(duoCellText(&whole), "12");
    EXPECT_EQ(duoCellText(&fraction), "12.5");
    EXPECT_EQ(duoCellText(&flag), "true");
}

TEST(RegisterLocations, SumsCountsPerCodeAndMarksLargeSchools)
{
    // The first three rows share the key 12AB00, institution code and location code joined.
    // Decimal commas are read and blanks trimmed, so "12,5" and " 7,5 " add up to 20, while "veel"
    // adds nothing and does not spoil the sum. Only the first row has a year, and that is enough
    // for the reference year.
    const std::vector<Record> primaryRows{
        {{"INSTELLINGSCODE", AnyValue("12AB")}, {"VESTIGINGSCODE", AnyValue("00")}, {"AANTAL_LEERLINGEN", AnyValue("12,5")},
         {"PEILJAAR", AnyValue(2024.0)}},
        {{"INSTELLINGSCODE", AnyValue("12AB")}, {"VESTIGINGSCODE", AnyValue("00")}, {"AANTAL_LEERLINGEN", AnyValue(" 7,5 ")}},
        {{"INSTELLINGSCODE", AnyValue("12AB")}, {"VESTIGINGSCODE", AnyValue("00")}, {"AANTAL_LEERLINGEN", AnyValue("veel")}},
        {{"INSTELLINGSCODE", AnyValue("13CD")}, {"VESTIGINGSCODE", AnyValue("01")}, {"AANTAL_LEERLINGEN", AnyValue(401)}},
    };
    const auto totals = duoPupilTotals(primaryRows, false);
    EXPECT_EQ(totals.at("12AB00"), 20.0);
    EXPECT_EQ(duoReferenceYear(primaryRows, false), 2024);
    const auto counted = duoPupilCount({{"vestigingsNummer", AnyValue("12AB00")}}, "basis", totals, 2024);
    EXPECT_EQ(counted.at("leerlingAantal"), AnyValue(20));
    EXPECT_EQ(counted.at("groteSchool"), AnyValue(false));
    EXPECT_EQ(*counted.at("leerlingAantalBron").stringValue(), "ckan-actueel");
    EXPECT_EQ(*counted.at("leerlingAantalBronLabel").stringValue(), "DUO CKAN PO-leerlingen, peiljaar 2024");
    // With 401 pupils a primary school is large. Secondary schools have a higher bound, tried
    // below: 1,000 is not yet large and 1,001 is.
    EXPECT_EQ(duoPupilCount({{"vestigingsNummer", AnyValue("13CD01")}}, "basis", totals, 2024).at("groteSchool"), AnyValue(true));
    // A code without a total gets no count and no size mark, so unknown is not mistaken for zero
    // pupils or a small school. The reference year is still recorded.
    const auto missing = duoPupilCount({{"vestigingsNummer", AnyValue("99ZZ")}}, "basis", totals, 2024);
    EXPECT_FALSE(missing.contains("groteSchool"));
    EXPECT_FALSE(missing.contains("leerlingAantal"));
    EXPECT_EQ(missing.at("leerlingAantalPeiljaar"), AnyValue(2024));
    EXPECT_EQ(*missing.at("leerlingAantalBron").stringValue(), "niet-beschikbaar");

    struct Case { double pupils; bool large; };
    for (const auto [pupils, large] : {Case{1'000, false}, Case{1'001, true}}) {
        // The flag true selects the secondary register's columns, where the code is already one
        // field and needs no joining.
        const std::vector<Record> rows{{{"BRINVESTIGINGSNUMMER", AnyValue("20XX00")}, {"AANTAL LEERLINGEN", AnyValue(pupils)},
                                        {"SCHOOLJAAR", AnyValue("2023-2024")}}};
        const auto year = duoReferenceYear(rows, true);
        // A school year written as "2023-2024" is not read as a year, so the result stays empty
        // and the label below ends in the word null.
        EXPECT_FALSE(year);
        const auto location = duoPupilCount({{"vestigingsNummer", AnyValue("20XX00")}}, "voortgezet", duoPupilTotals(rows, true), year);
        EXPECT_EQ(location.at("groteSchool"), AnyValue(large)) << pupils;
        EXPECT_EQ(*location.at("leerlingAantalBronLabel").stringValue(), "DUO CKAN VO-leerlingen, schooljaar null");
    }
    EXPECT_FALSE(duoReferenceYear({{{"PEILJAAR", AnyValue(1899)}}}, false));
}

TEST(RegisterLocations, KeepsTheFirstUsableEntryPerKeyAndStoresIt)
{
    const auto location = [](const char* key, const char* code, const char* name) {
        return Record{{"duoSchoolKey", AnyValue(key)}, {"vestigingsNummer", AnyValue(code)}, {"vestigingsNaam", AnyValue(name)}};
    };
    // The first entry has no name, so it is passed over without claiming its key and "Eerste" can
    // still take basis:1. "Tweede" then finds the key in use. An entry without a code is dropped
    // as well.
    std::vector<Record> list{location("basis:1", "1", ""), location("basis:1", "1", "Eerste"), location("basis:1", "1", "Tweede"),
                             location("basis:2", "", "Leeg"), location("basis:3", "3", "Aa")};
    // Lives outside the loop because each call both consults it and adds to it. A new set for each
    // entry would let duplicates through.
    std::set<std::string> seen;
    std::vector<std::string> kept;
    for (const auto& entry : list)
        if (duoRegisterEntryIsNew(entry, seen)) kept.push_back(*entry.at("vestigingsNaam").stringValue());
    EXPECT_EQ(kept, (std::vector<std::string>{"Eerste", "Aa"}));
    // Capitals are ignored, so aa comes before Ab although its key is the later one. The keys
    // decide only when the names are the same, as the next line shows.
    EXPECT_TRUE(duoSchoolOrder(location("basis:9", "9", "aa"), location("basis:1", "1", "Ab")));
    EXPECT_TRUE(duoSchoolOrder(location("basis:1", "1", "Aa"), location("basis:2", "2", "Aa")));
    // Names are compared as written: digits one by one, and capitals are no tie for the keys to break.
    EXPECT_TRUE(duoSchoolOrder(location("basis:9", "9", "School 10"), location("basis:1", "1", "School 9")));
    // Both sides compare aa with AA and differ only in which of them has the lower key. Equal
    // answers mean that the keys had no say.
    EXPECT_EQ(duoSchoolOrder(location("basis:1", "1", "aa"), location("basis:2", "2", "AA")),
              duoSchoolOrder(location("basis:2", "2", "aa"), location("basis:1", "1", "AA")));
    // An entry without a duoSchoolKey falls back on its bare location code, with no kind in front.
    EXPECT_EQ(duoSchoolKey({{"vestigingsNummer", AnyValue("7")}}), "7");

    const auto school = decodeDuoSchool(location("basis:3", "3", "Aa"), "id-1");
    // Only three fields went in, and the rest are filled with defaults, so readers can rely on
    // every field being there. An unknown pupil count is stored as null and not as 0, the size
    // mark becomes false and the postcode an empty text.
    EXPECT_EQ(school.size(), 12u);
    EXPECT_EQ(school.at("groteSchool"), AnyValue(false));
    EXPECT_TRUE(school.at("leerlingAantal").isNull());
    EXPECT_EQ(*school.at("brinNummer").stringValue(), "3");
    EXPECT_EQ(*school.at("postcode").stringValue(), "");
}

} // namespace
} // namespace Korvane::Admin
