// The shared record helpers, the teacher-group records and rules, and the groups model's rights,
// as tables.

#include "Korvane/Groups/GroupsModel.h"
#include "Korvane/Groups/LessonGroupEditorModel.h"
#include "Korvane/Groups/TeacherGroup.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Records/RecordTimes.h"
#include "Korvane/Records/StableHashID.h"

#include "support/JSONParsing.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <unordered_set>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {
namespace {

using namespace std::chrono;
using DesktopCore::AnyValue;
using TestSupport::parsedAnyValue;

// Keeps "no time" apart from time zero, so one equality check in a table covers both the refused
// values and the converted ones.
std::optional<std::int64_t> millisecondsOf(const std::optional<RecordTime>& time)
{
    if (!time) return std::nullopt;
    // The cast drops whatever is finer than a millisecond, so these tables cannot show a
    // difference below that.
    return duration_cast<milliseconds>(time->time_since_epoch()).count();
}

TEST(FirestoreDate, ReadsSecondsMapsMillisecondsAndInternetTimesOnly)
{
    // 2024-03-01T08:30:00Z
    constexpr std::int64_t moment = 1'709'281'800;
    struct Case {
        const char* json;
        std::optional<std::int64_t> milliseconds;
    };
    // The first row proves that the nanoseconds are left out: 999000000 of them would add 999 ms,
    // yet the expected value is exactly moment * 1000. A fraction in the seconds does count, so
    // 1709281800.5 ends 500 ms later. A time with an offset is brought to UTC, which makes
    // 10:30+02:00 the same moment as 08:30Z. A text needs both a time and a zone, and a day that
    // does not exist, such as 30 February, is refused instead of rolling over into March.
    const std::vector<Case> cases{
        {R"({"_seconds": 1709281800, "_nanoseconds": 999000000})", moment * 1000},
        {R"({"seconds": 1709281800})", moment * 1000},
        {R"({"_seconds": 1709281800.5})", moment * 1000 + 500},
        // "_seconds" decides even when it is unreadable.
        {R"({"_seconds": "1709281800", "seconds": 1709281800})", std::nullopt},
        {R"({"nanoseconds": 5})", std::nullopt},
        {R"("2024-03-01T08:30:00.250Z")", moment * 1000 + 250},
        {R"("2024-03-01T08:30:00Z")", moment * 1000},
        {R"("2024-03-01T10:30:00+02:00")", moment * 1000},
        {R"("2024-03-01")", std::nullopt},
        {R"(" 2024-03-01T08:30:00Z")", std::nullopt},
        {R"("2024-03-01T08:30:00")", std::nullopt},
        {R"("2024-02-30T08:30:00Z")", std::nullopt},
        // A plain number is milliseconds: the seconds count lands in January 1970.
        {"1709281800000", moment * 1000},
        {"1709281800", moment},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[1709281800]", std::nullopt},
        {"1e300", std::nullopt},
    };
    for (const auto& c : cases) {
        // The parsed value needs a name because firestoreDate takes a pointer, and what it points
        // to has to live through the call.
        const auto value = parsedAnyValue(c.json);
        EXPECT_EQ(millisecondsOf(firestoreDate(&value)), c.milliseconds) << c.json;
    }
    // A null pointer gives no time, so a caller can pass the result of a failed field lookup
    // straight on.
    EXPECT_EQ(firestoreDate(nullptr), std::nullopt);
    // A value that already holds a timestamp is read as well, next to the map, text and number
    // forms above.
    const AnyValue stamp(DesktopCore::Timestamp{moment, 0});
    EXPECT_EQ(millisecondsOf(firestoreDate(&stamp)), moment * 1000);
}

TEST(StableHashID, IsTheVersionFiveUUIDPythonMakes)
{
    // python3 -c 'import uuid; print(uuid.uuid5(uuid.UUID(namespace), name))'
    struct Case {
        const char* name;
        const char* namespaceUUID;
        const char* expected;
    };
    // The rows also fix the edges: an empty name still gives an id, a name outside ASCII is hashed
    // as its UTF-8 bytes, and a namespace in capitals is accepted while the result stays in lower
    // case. Changing any of these would give existing names other ids.
    const std::vector<Case> cases{
        {"groep:klas-1a", "6ba7b810-9dad-11d1-80b4-00c04fd430c8", "2e5601d2-abe3-5918-b890-2cec6d7c5296"},
        {"", "6ba7b810-9dad-11d1-80b4-00c04fd430c8", "4ebd0208-8328-5d69-8c44-ec50939c0967"},
        {"Ünïcode naam", "6ba7b810-9dad-11d1-80b4-00c04fd430c8", "8c883592-e722-506f-bb75-5dd92418bbd3"},
        {"rapport|2025-W10", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", "333efb38-578f-5832-ba34-78b02b259860"},
    };
    for (const auto& c : cases) {
        const auto id = stableHashID(c.name, c.namespaceUUID);
        EXPECT_EQ(id, c.expected) << c.name;
        // This one asserts, because the two checks below index into the text and would read past
        // the end of a shorter one.
        ASSERT_EQ(id.size(), 36u);
        // Position 14 opens the third block (8 digits, a dash, 4 digits, a dash) and holds the
        // version. Position 19 opens the fourth block, where the two fixed variant bits leave just
        // 8, 9, a or b.
        EXPECT_EQ(id[14], '5');
        EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos);
    }
}

TEST(AdminErrorMessage, PassesGroupAndRefusalMessagesAndWordsTheRest)
{
    // A ready-made refusal keeps its words and its code through the error it travels as.
    const auto refusal = AdminFailure{"Eigen tekst"}.error(1);
    EXPECT_EQ(refusal.code, 1);
    EXPECT_EQ(adminErrorMessage(refusal), "Eigen tekst");
    ASSERT_TRUE(AdminFailure::of(refusal));
    EXPECT_EQ(AdminFailure::of(refusal)->message, "Eigen tekst");
    // An error from the functions domain is not taken for a ready-made refusal, even though its
    // message is also fit to show. The next check finds that message passed on by its code
    // instead.
    EXPECT_FALSE(AdminFailure::of({std::string(ErrorDomain::functions), 7, "Geen toegang tot deze groep"}));
    EXPECT_EQ(adminErrorMessage({std::string(ErrorDomain::functions), 7, "Geen toegang tot deze groep"}),
              "Geen toegang tot deze groep");
    // Needed beside the check that follows: if userMessage handed the raw text back, the two sides
    // there would still be equal and the test would miss it.
    EXPECT_NE(adminErrorMessage({std::string(ErrorDomain::functions), 14, "unavailable"}), "unavailable");
    EXPECT_EQ(adminErrorMessage({std::string(ErrorDomain::functions), 14, "unavailable"}),
              userMessage(ErrorInfo{std::string(ErrorDomain::functions), 14, "unavailable"}));
}

TEST(SchoolYearText, TurnsOnTheFirstOfAugust)
{
    struct Case {
        year_month_day date;
        const char* text;
    };
    // The rows sit on both sides of the two turning points. 31 July 2026 still belongs to the year
    // that began in 2025 and one day later the text moves on, while the change from December 2025
    // to January 2026 leaves it alone.
    const std::vector<Case> cases{
        {2026y / July / 31d, "2025/2026"},
        {2026y / August / 1d, "2026/2027"},
        {2026y / January / 1d, "2025/2026"},
        {2025y / December / 31d, "2025/2026"},
    };
    for (const auto& c : cases) EXPECT_EQ(schoolYearText(c.date), c.text) << c.text;
}

TEST(PersonName, JoinsNamePartsElseNameElseEmail)
{
    struct Case {
        const char* json;
        const char* name;
    };
    // A single name part is enough to pass over "naam", so the third row gives "Dijk" and not "X".
    // An empty part is skipped together with its space, a part that is not text counts as absent,
    // and a record with nothing usable gives an empty name.
    const std::vector<Case> cases{
        {R"({"voornaam": "Jan", "tussenvoegsel": "van", "achternaam": "Dijk"})", "Jan van Dijk"},
        {R"({"voornaam": "Jan", "tussenvoegsel": "", "achternaam": "Dijk"})", "Jan Dijk"},
        {R"({"achternaam": "Dijk", "naam": "X"})", "Dijk"},
        {R"({"naam": "Groep", "email": "a@b.c"})", "Groep"},
        {R"({"email": "a@b.c", "voornaam": 3})", "a@b.c"},
        {R"({})", ""},
    };
    // The parsed value is a temporary that lives until the end of the whole expression, long
    // enough for the call. The text must hold a map, since the result is dereferenced unchecked.
    for (const auto& c : cases) EXPECT_EQ(personName(*parsedAnyValue(c.json).mapValue()), c.name) << c.json;
    EXPECT_TRUE(isBlankField(" \t "));
    EXPECT_FALSE(isBlankField(" a "));
    EXPECT_EQ(trimmedField("\t Klas 1A  "), "Klas 1A");
}

TEST(TeacherGroupRecords, ReadNameOrderYearAndLoginCode)
{
    // The order a group gets when its record has no numeric one: the largest double, so that it
    // sorts behind the groups that do have an order.
    constexpr double last = std::numeric_limits<double>::max();
    struct Case {
        const char* json;
        TeacherGroup::Kind kind;
        std::optional<TeacherGroup> group;
    };
    using K = TeacherGroup::Kind;
    // A missing or empty name falls back to the id, and a missing or empty id gives no group at
    // all. The login code differs by kind: a lesson group has it unless the field says false, so
    // both an absent field and the text "ja" count as yes, while a home group stays without it
    // even when the field is true. An order stored as text or a school year stored as a number is
    // treated as absent, not converted.
    const std::vector<Case> cases{
        {R"({"id": ""})", K::lesson, std::nullopt},
        {R"({"naam": "Zonder id"})", K::home, std::nullopt},
        {R"({"id": "g1"})", K::lesson, TeacherGroup{"g1", "g1", K::lesson, "", {}, last, true}},
        {R"({"id": "g1"})", K::home, TeacherGroup{"g1", "g1", K::home, "", {}, last, false}},
        {R"({"id": "g2", "naam": "", "inlogcode": false})", K::lesson, TeacherGroup{"g2", "g2", K::lesson, "", {}, last, false}},
        {R"({"id": "g3", "naam": "3B", "inlogcode": "ja", "order": 2.5, "schooljaar": "2025/2026"})", K::lesson,
         TeacherGroup{"g3", "3B", K::lesson, "2025/2026", {}, 2.5, true}},
        {R"({"id": "g4", "order": "1", "schooljaar": 2025, "inlogcode": true})", K::home,
         TeacherGroup{"g4", "g4", K::home, "", {}, last, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TeacherGroup::fromRecord(*parsedAnyValue(c.json).mapValue(), c.kind), c.group) << c.json;
}

// Each element must be a map with a record's fields. The maps are copied out, because the parsed
// list they sit in is gone once this returns.
std::vector<GroupRecord> records(const char* json)
{
    std::vector<GroupRecord> out;
    const auto list = parsedAnyValue(json);
    for (const auto& element : *list.arrayValue()) out.push_back(*element.mapValue());
    return out;
}

// Keeps the order of the groups, so that comparing the names checks the filtering and the sorting
// together.
std::vector<std::string> names(const std::vector<TeacherGroup>& groups)
{
    std::vector<std::string> out;
    for (const auto& group : groups) out.push_back(group.name);
    return out;
}

TEST(ActiveGroups, KeepActiveOwnGroupsByOrderThenNaturalName)
{
    // "groep 9" and "Groep 10" share order 1 to bring out the natural name order: capitals do not
    // count and 9 comes before 10, where a plain text comparison would put "Groep 10" first.
    // "Tekstvlag" has a text in "isActive" and stays, since that is not the boolean false that
    // drops "Uit".
    const auto school = records(R"([
        {"id": "a", "naam": "Groep 10", "order": 1},
        {"id": "b", "naam": "groep 9", "order": 1},
        {"id": "c", "naam": "Zonder volgorde"},
        {"id": "d", "naam": "Eerste", "order": 0},
        {"id": "e", "naam": "Uit", "order": 0, "isActive": false},
        {"id": "f", "naam": "Tekstvlag", "order": 3, "isActive": "nee"},
        {"naam": "Geen id"}])");
    struct Case {
        std::vector<std::string> member;
        std::vector<std::string> profile;
        bool all;
        std::vector<std::string> names;
    };
    // The member and profile ids are taken together: a and c with b and e give b, a and c, as e is
    // inactive. With `all` set the lists do not narrow the result, and without it two empty lists
    // give no groups, not all of them.
    const std::vector<Case> cases{
        {{}, {}, true, {"Eerste", "groep 9", "Groep 10", "Tekstvlag", "Zonder volgorde"}},
        {{"a", "c"}, {"b", "e"}, false, {"groep 9", "Groep 10", "Zonder volgorde"}},
        {{}, {}, false, {}},
        {{"e"}, {}, true, {"Eerste", "groep 9", "Groep 10", "Tekstvlag", "Zonder volgorde"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(GroupsPolicy::activeGroups(school, c.member, c.profile, c.all)), c.names) << c.all;
}

TEST(GroupsPolicyRules, AdminRolesTeacherUseAndPublication)
{
    // Role names are compared with their capitals, so "Admin" does not count. One matching role
    // among several is enough.
    EXPECT_FALSE(GroupsPolicy::hasAdminRole({"Admin"}));
    EXPECT_TRUE(GroupsPolicy::hasAdminRole({"leerling", "super"}));
    const GroupRecord docent = *parsedAnyValue(R"({"isDocent": true})").mapValue();
    // The flag as a text must not count: a teacher is recognised by the boolean true alone.
    const GroupRecord notDocent = *parsedAnyValue(R"({"isDocent": "true"})").mapValue();
    EXPECT_TRUE(GroupsPolicy::canUseGroups({"medewerker"}, docent));
    EXPECT_FALSE(GroupsPolicy::canUseGroups({"medewerker"}, notDocent));
    EXPECT_FALSE(GroupsPolicy::canUseGroups({"medewerker"}, std::nullopt));
    // An administrator gets in without a profile, whereas an employee needs one that marks a
    // teacher. A pupil is refused even with such a profile, so the flag does not replace the role.
    EXPECT_TRUE(GroupsPolicy::canUseGroups({"badmin"}, std::nullopt));
    EXPECT_FALSE(GroupsPolicy::canUseGroups({"leerling"}, docent));
    struct Case {
        const char* meta;
        bool published;
    };
    // The environment, the locale, the schema and the status must all match. The rows break them
    // one at a time, the schema by leaving it out, and the last has a text where the map should
    // be.
    const std::vector<Case> cases{
        {R"({"env": "production", "locale": "school", "schema": "groepen", "status": "publish"})", true},
        {R"({"env": "production", "locale": "school", "schema": "groepen", "status": "draft"})", false},
        {R"({"env": "staging", "locale": "school", "schema": "groepen", "status": "publish"})", false},
        {R"({"env": "production", "locale": "elders", "schema": "groepen", "status": "publish"})", false},
        {R"({"env": "production", "locale": "school", "status": "publish"})", false},
        {R"("publish")", false},
    };
    for (const auto& c : cases) {
        GroupRecord record{{"_fl_meta_", parsedAnyValue(c.meta)}};
        EXPECT_EQ(GroupsPolicy::isPublishedDocument(record, "groepen", "school"), c.published) << c.meta;
    }
}

// A model that reads nothing: rights and entries only look at the context and the records.
std::unique_ptr<GroupsModel> modelWith(const char* permissions, std::vector<std::string> roleClaims, bool docent = true)
{
    GroupsModel::Environment environment;
    // The rights test relies on this uid: a record whose "createdBy" holds the same text counts as
    // the person's own. The profile's id further down is deliberately a different text.
    environment.context.uid = "uid-docent";
    environment.context.tenant.tenant = "school";
    environment.context.realRoles = std::move(roleClaims);
    environment.context.session.permissions = *parsedAnyValue(permissions).mapValue();
    environment.context.session.profile = GroupRecord{{"id", "docent"}, {"isDocent", docent}};
    environment.edition = NativeBrand::school;
    return std::make_unique<GroupsModel>(std::move(environment));
}

// Builds an entry the way the tests need it, with the group derived from the record and the record
// itself beside it. The record needs a non-empty "id", because without one fromRecord gives
// nothing and the dereference has no group to read. A missing or unreadable "leerlingen" becomes
// an empty list of pupils.
GroupEntry lessonEntry(const char* json)
{
    const auto record = *parsedAnyValue(json).mapValue();
    auto ids = referenceIDs(record.contains("leerlingen") ? &record.at("leerlingen") : nullptr);
    return {*TeacherGroup::fromRecord(record, TeacherGroup::Kind::lesson, ids.value_or(std::vector<std::string>{})), record};
}

TEST(GroupsRights, FollowTheBooleanFlagsOfEachCollectionAndAction)
{
    const auto own = lessonEntry(R"({"id": "l1", "_fl_meta_": {"createdBy": "uid-docent"}})");
    const auto colleagues = lessonEntry(R"({"id": "l2", "_fl_meta_": {"createdBy": "uid-ander"}})");
    // Without a creator the group is nobody's, and a right on one's own records does not reach it.
    const auto nobodys = lessonEntry(R"({"id": "l3"})");
    struct Case {
        const char* permissions;
        std::vector<std::string> roles;
        bool editOwn, editColleagues, editNobodys, create, deleteLessons, deleteHome;
    };
    // For editing, "eigenRecords" reaches the person's own group, while "tenantRecords" and
    // "alleRecords" reach all three. For deleting, "eigenRecords" is enough for lesson groups but
    // not for home groups, as the second row shows. A flag counts only as a boolean, so "true" as
    // text and the number 1 give nothing. The role adds nothing either: the last row is an admin
    // without one right.
    const std::vector<Case> cases{
        {R"({})", {"medewerker"}, false, false, false, false, false, false},
        {R"({"tenant": {"lesgroepen": {"update": {"eigenRecords": true}, "create": {"schoolRecords": true},
             "delete": {"eigenRecords": true}}, "groepen": {"delete": {"eigenRecords": true}}}})",
         {"medewerker"}, true, false, false, true, true, false},
        {R"({"tenant": {"lesgroepen": {"update": {"tenantRecords": true}, "create": {"bestuurRecords": "true"},
             "delete": {"alleRecords": 1}}, "groepen": {"delete": {"tenantRecords": true}}}})",
         {"admin"}, true, true, true, false, false, true},
        {R"({"tenant": {"lesgroepen": {"update": {"alleRecords": true}, "delete": {"tenantRecords": true}}}})",
         {"super"}, true, true, true, false, true, false},
        {R"({"tenant": "alles"})", {"admin"}, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        const auto model = modelWith(c.permissions, c.roles);
        SCOPED_TRACE(c.permissions);
        EXPECT_EQ(model->canEdit(own), c.editOwn);
        EXPECT_EQ(model->canEdit(colleagues), c.editColleagues);
        EXPECT_EQ(model->canEdit(nobodys), c.editNobodys);
        EXPECT_EQ(model->canCreateLessonGroup(), c.create);
        EXPECT_EQ(model->canDeleteLessonGroups(), c.deleteLessons);
        EXPECT_EQ(model->canDeleteHomeGroups(), c.deleteHome);
        // The delete right decides alone: on "eigenRecords" a colleague's lesson group goes as one's own does.
        EXPECT_EQ(model->canDelete(colleagues), c.deleteLessons);
        EXPECT_EQ(model->canDelete(own), c.deleteLessons);
    }
}

TEST(GroupEntries, DeriveLoginCodeUseCreatorStatusAndOrigin)
{
    const auto codeOnly = lessonEntry(R"({"id": "l1"})");
    // The record has no login code field and no pupils, so the default for a lesson group decides.
    EXPECT_TRUE(GroupsModel::usesLoginCode(codeOnly));
    // An entry's id is not the record's id: the kind stands before it, so "l1" becomes
    // "lesgroep:l1".
    EXPECT_EQ(codeOnly.id(), "lesgroep:l1");
    EXPECT_EQ(GroupsModel::creatorID(codeOnly), "");
    auto withPupil = codeOnly;
    AnyValue::Array pupils;
    pupils.emplace_back(DesktopCore::DocumentReference{"school", "leerlingen/p1"});
    // Only the raw record changes here and `group` stays as it was. That shows that usesLoginCode
    // looks at the pupils in the record, and it keeps this entry equal to codeOnly for the set
    // below.
    withPupil.data["leerlingen"] = AnyValue(std::move(pupils));
    EXPECT_FALSE(GroupsModel::usesLoginCode(withPupil));
    const auto synced = lessonEntry(R"({"id": "l2", "oorsprong": "somtoday", "inlogcode": false, "_fl_meta_": {"status": "draft"}})");
    // There are no pupils here either, so it is the explicit false that turns the login code off.
    EXPECT_FALSE(GroupsModel::usesLoginCode(synced));
    EXPECT_EQ(GroupsModel::originLabel(synced), "Somtoday");
    // Origins are matched with their capitals, and one that is not recognised gives no label
    // instead of the stored text.
    EXPECT_EQ(GroupsModel::originLabel(lessonEntry(R"({"id": "l3", "oorsprong": "EduV"})")), std::nullopt);
    EXPECT_EQ(GroupsModel::originLabel(lessonEntry(R"({"id": "l3", "oorsprong": "eduv"})")), "Edu-V");

    // Entries hash as they compare: a reread of one group with another record is the same entry.
    const std::unordered_set<GroupEntry> entries{codeOnly, withPupil, synced};
    // Three entries go in and two remain, because codeOnly and withPupil differ in nothing but the
    // record.
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries.contains(withPupil) && entries.contains(synced));
    // Equal only as the same row with the same group, field by field.
    auto renamed = codeOnly;
    // The id is still the same, so this fails if equality is ever reduced to the id. A list that
    // compares entries would then miss a new name.
    renamed.group.name = "Andere naam";
    EXPECT_NE(renamed, codeOnly);
    auto home = codeOnly;
    home.group.kind = TeacherGroup::Kind::home;
    EXPECT_NE(home, codeOnly);
}

// The editor's purposes go to and from their stored texts; its people hash as they compare.
TEST(LessonGroupEditorValues, PurposesHaveTheirStoredTextsAndPeopleHashByBothFields)
{
    using Editor = LessonGroupEditorModel;
    const struct {
        const char* raw;
        std::optional<Editor::Purpose> purpose;
    } cases[] = {
        {"leerlingen", Editor::Purpose::students},
        {"inlogcode", Editor::Purpose::loginCode},
        {"Leerlingen", std::nullopt},
        {"", std::nullopt},
    };
    // Runs the texts both ways where a purpose exists, so that what is written can be read back.
    // The capital in "Leerlingen" is enough to make a text unknown.
    for (const auto& c : cases) {
        EXPECT_EQ(Editor::purpose(c.raw), c.purpose) << c.raw;
        if (c.purpose) {
            EXPECT_EQ(Editor::rawValue(*c.purpose), c.raw);
        }
    }
    const Editor::Person pupil{"p1", "Amira Bakker"};
    const std::unordered_set<Editor::Person> people{
        pupil, Editor::Person(pupil), {"p1", "Amira de Bakker"}, {"p2", "Amira Bakker"}};
    // Of the four people the exact copy falls away. The same id with another name, or the same
    // name with another id, remains a person of its own.
    EXPECT_EQ(people.size(), 3u);
    EXPECT_TRUE(people.contains(pupil));
}

TEST(GroupEntries, ThePublicationStatusIsTheMetaStatusTextElsePublish)
{
    struct Case {
        const char* record;
        const char* status;
    };
    // A status nobody listed, such as "review", comes through unchanged. Anything that is not a
    // text in a map gives "publish", which is looser than isPublishedDocument: that one refuses a
    // record whose meta is a plain text.
    const Case cases[] = {
        {R"({"id": "l1"})", "publish"},
        {R"({"id": "l1", "_fl_meta_": "draft"})", "publish"},
        {R"({"id": "l1", "_fl_meta_": {}})", "publish"},
        {R"({"id": "l1", "_fl_meta_": {"status": 3}})", "publish"},
        {R"({"id": "l1", "_fl_meta_": {"status": "draft"}})", "draft"},
        {R"({"id": "l1", "_fl_meta_": {"status": "review"}})", "review"},
    };
    for (const auto& c : cases) EXPECT_EQ(GroupsModel::publicationStatus(lessonEntry(c.record)), c.status) << c.record;
}

TEST(UnreadReports, CompareGeneratedAtElsePeriodEndWithTheMarker)
{
    struct Case {
        const char* report;
        double seen;
        bool unread;
    };
    // The marker is in milliseconds, so 100 seconds stands against 100'000. A report at exactly
    // the marker has been seen, and one millisecond later it is unread. With no readable time a
    // report is never unread, not even against marker 0. In the fourth row a fallback to
    // "periodEnd" would give 100'000 against 0 and so the opposite answer.
    const std::vector<Case> cases{
        {R"({"generatedAt": {"_seconds": 100}})", 100'000, false},
        {R"({"generatedAt": {"_seconds": 100}})", 99'999, true},
        {R"({"periodEnd": "1970-01-01T00:01:40Z"})", 99'999, true},
        // A present but unreadable "generatedAt" is not replaced by "periodEnd".
        {R"({"generatedAt": "gisteren", "periodEnd": {"_seconds": 100}})", 0, false},
        {R"({})", 0, false},
        {R"({"generatedAt": 1})", 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GroupsModel::isUnreadReport(*parsedAnyValue(c.report).mapValue(), c.seen), c.unread) << c.report;
}

TEST(SafeIDs, OnlyShortPlainIdentifiersBecomePaths)
{
    EXPECT_TRUE(GroupsModel::isSafeID("docent_1-A"));
    // 128 characters is the longest id accepted, and the 129 below is the first length refused.
    EXPECT_TRUE(GroupsModel::isSafeID(std::string(128, 'a')));
    // The slash and the dot matter most, since they have a meaning of their own in a path. The
    // last id shows that a letter outside ASCII is refused too.
    for (const auto& id : {std::string(), std::string(129, 'a'), std::string("a/b"), std::string("a.b"), std::string("é")})
        EXPECT_FALSE(GroupsModel::isSafeID(id)) << id;
}

} // namespace
} // namespace Korvane
