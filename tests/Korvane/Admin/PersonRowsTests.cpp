// The people lists' rows as tables: the readers of a stored person, the group filter, the search
// and the sort (no expiry last, "isDocent" as text counts as no), and the joined names.

#include "Korvane/Admin/People/PersonRows.h"
#include "Korvane/Admin/People/PersonStore.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;

// Builds a stored link from a path such as "groepen/1a". The readers under test take the part
// after the slash as the id, so the tests below expect "1a" from that path.
AnyValue reference(std::string path) { return AnyValue(DesktopCore::DocumentReference{"school", std::move(path)}); }

// The outer braces build the row, the inner ones the record inside it with its id and data. Tests
// can so give a person only the keys that matter to them.
AdminPersonRow person(std::string id, Record data) { return {{std::move(id), std::move(data)}}; }

// Reduces rows to their ids in the order given, so one comparison checks both which rows are left
// and how they are sorted. Comparing whole rows would show no more, as equality looks at the id
// alone.
std::vector<std::string> ids(const std::vector<AdminPersonRow>& rows)
{
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.id());
    return out;
}

TEST(PersonRows, TheReadersOfAStoredPerson)
{
    // The blanks around "Sam", the pupil number stored as a number and the "true" stored as text
    // are deliberate: each shows how a reader treats a value that isn't in its expected form.
    const Record pupil{{"voornaam", AnyValue(" Sam ")}, {"tussenvoegsel", AnyValue("de")}, {"achternaam", AnyValue("Vries")},
                       {"stamgroep", reference("groepen/1a")}, {"school", reference("scholen/noord")},
                       {"leerlingnummer", AnyValue(1234)}, {"isDocent", AnyValue("true")}};
    // The parts are trimmed before they are joined by single spaces, so " Sam ", "de" and "Vries"
    // leave no double blank.
    EXPECT_EQ(recordFullName(pupil), "Sam de Vries");
    EXPECT_EQ(recordGroupID(pupil), "1a");
    EXPECT_EQ(recordMainBranchID(pupil), "noord") << "no main branch: the school";
    EXPECT_EQ(person("p", pupil).studentNumber(), "") << "a number under a text key reads as empty";
    EXPECT_EQ(person("p", pupil).teacherOrder(), 0) << "the text true is no Boolean";
    EXPECT_EQ(recordGroupID({{"stamgroep", AnyValue("1a")}}), "") << "a plain text is no reference";
    EXPECT_EQ(recordMainBranchID({{"hoofdvestiging", reference("scholen/zuid")}, {"school", reference("scholen/noord")}}), "zuid");
    // A main branch of the wrong kind counts as absent: the text "zuid" is passed over and the
    // school's reference gives "noord".
    EXPECT_EQ(recordMainBranchID({{"hoofdvestiging", AnyValue("zuid")}, {"school", reference("scholen/noord")}}), "noord");
    EXPECT_EQ(person("a", {{"naam", AnyValue("x")}}), person("a", {}));
}

// One person is one row, whatever its data: rows with the same record id are equal, hash alike and
// fill one place of a set.
TEST(PersonRows, TheRecordIdAloneIsTheRowsIdentity)
{
    // Three rows go in but only two ids: the second "a" is dropped although its first name
    // differs, while "b" stays although its data equals that of the first row.
    const std::unordered_set<AdminPersonRow> rows{person("a", {{"voornaam", AnyValue("Sam")}}), person("a", {{"voornaam", AnyValue("Kim")}}),
                                                  person("b", {{"voornaam", AnyValue("Sam")}})};
    EXPECT_EQ(rows.size(), 2u);
    // Equal rows must hash alike, or an unordered set could look in the wrong bucket and keep the
    // same person twice.
    EXPECT_EQ(std::hash<AdminPersonRow>{}(person("a", {})), std::hash<AdminPersonRow>{}(person("a", {{"email", AnyValue("a@b.c")}})));
    EXPECT_NE(person("a", {}), person("b", {}));
}

TEST(PersonRows, FilterSearchAndSort)
{
    // An expiry in its stored map form, with only the seconds filled in. That is enough for the
    // sort to order two of them.
    const auto day = [](int seconds) { return AnyValue::map({{"_seconds", AnyValue(seconds)}}); };
    // The load order is a, b, c. Row "a" has a real Boolean, a group reference and no expiry; "b"
    // has no teacher key at all; "c" holds text for both teacher and group, so it must count as no
    // teacher and as outside group "1a".
    const std::vector<AdminPersonRow> rows{
        person("a", {{"achternaam", AnyValue("bakker")}, {"isDocent", AnyValue(true)}, {"stamgroep", reference("groepen/1a")}}),
        person("b", {{"achternaam", AnyValue("Bakker")}, {"vervaltOp", day(2000)}, {"email", AnyValue("B@School.nl")}}),
        person("c", {{"achternaam", AnyValue("Aarts")}, {"vervaltOp", day(1000)}, {"isDocent", AnyValue("true")},
                     {"stamgroep", AnyValue("1a")}, {"functie", AnyValue("Conciërge")}}),
    };
    struct Case {
        const char* name;
        PersonKind kind;
        std::string group;
        std::string query;
        std::vector<PersonSort> sort;
        std::vector<std::string> expected;
    };
    // In each sort entry the flag means ascending, and the first entry weighs most. A missing
    // expiry ranks above every date: ascending gives c (1000), b (2000), a (none), and descending
    // turns that round. Sorting by teacher alone leaves b and c tied, and they keep their load
    // order. With last name descending as the second key, "Bakker" comes before "Aarts", so b
    // again precedes c.
    const std::vector<Case> cases{
        {"load order without a sort", PersonKind::employees, "", "", {}, {"a", "b", "c"}},
        {"capitals before lower case", PersonKind::employees, "", "", {{PersonSortKey::lastName, true}}, {"c", "b", "a"}},
        {"no expiry last", PersonKind::employees, "", "", {{PersonSortKey::expiresOn, true}}, {"c", "b", "a"}},
        {"no expiry first, descending", PersonKind::employees, "", "", {{PersonSortKey::expiresOn, false}}, {"a", "b", "c"}},
        {"teachers after others; text true is no", PersonKind::employees, "", "", {{PersonSortKey::teacher, true}}, {"b", "c", "a"}},
        {"ties broken by the next key", PersonKind::employees, "", "",
         {{PersonSortKey::teacher, true}, {PersonSortKey::lastName, false}}, {"b", "c", "a"}},
        {"the group filter keeps references only", PersonKind::students, "1a", "", {}, {"a"}},
        {"staff ignore the group filter", PersonKind::employees, "1a", "", {}, {"a", "b", "c"}},
        {"search ignores case and blanks", PersonKind::employees, "", "  school.NL ", {}, {"b"}},
        {"search finds the job title", PersonKind::employees, "", "conci", {}, {"c"}},
        {"blank search", PersonKind::students, "", " ", {}, {"a", "b", "c"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(visiblePersonRows(rows, c.kind, c.group, c.query, c.sort)), c.expected) << c.name;

    // The names follow the order of the rows, not that of the ids asked for: "b" is requested
    // first, yet Ada comes out first.
    const std::vector<AdminPersonRow> named{person("a", {{"voornaam", AnyValue("Ada")}, {"achternaam", AnyValue("Aarts")}}),
                                            person("b", {{"voornaam", AnyValue("Bo")}, {"achternaam", AnyValue("Berg")}})};
    EXPECT_EQ(personNames(named, {"b", "a", "gone"}), "Ada Aarts, Bo Berg") << "in load order, the missing skipped";
    EXPECT_EQ(personNames(named, {}), "");
    // A person without any name still takes part in the join. The expected text calls the name
    // reader for an empty record, so it holds whatever that reader returns for one.
    const std::vector<AdminPersonRow> unnamed{person("x", {}), named[1]};
    EXPECT_EQ(personNames(unnamed, {"x", "b"}), recordFullName({}) + ", Bo Berg") << "an empty name keeps its place";
}

TEST(PersonRows, AClickedTextColumnSortsInTheLanguagesOrder)
{
    const std::vector<AdminPersonRow> rows{
        person("zee", {{"achternaam", AnyValue("Zee")}, {"leerlingnummer", AnyValue("10")}, {"functie", AnyValue("docent")}}),
        person("celik", {{"achternaam", AnyValue("\u00c7elik")}, {"leerlingnummer", AnyValue("9")}, {"functie", AnyValue("Directeur")}}),
        person("dijk", {{"achternaam", AnyValue("dijk")}, {"leerlingnummer", AnyValue("100")}, {"functie", AnyValue("Conci\u00ebrge")}}),
    };
    // The locale is passed explicitly, so the expected order doesn't depend on the language
    // settings of the machine running the tests.
    const QLocale dutch(QLocale::Dutch, QLocale::Netherlands);
    // The third sort member switches from code points to language order. By code point "Z" (90)
    // precedes "d" (100), and the cedilla letter (199) comes last. Pupil numbers are text: by code
    // point "10", "100", "9", but in language order their digits count as a value, giving 9, 10,
    // 100.
    const struct {
        const char* name;
        PersonSort sort;
        std::vector<std::string> expected;
    } cases[] = {
        {"code points: capitals first, the cedilla last", {PersonSortKey::lastName, true, false}, {"zee", "dijk", "celik"}},
        {"language order: case ignored, the cedilla with c", {PersonSortKey::lastName, true, true}, {"celik", "dijk", "zee"}},
        {"language order, descending", {PersonSortKey::lastName, false, true}, {"zee", "dijk", "celik"}},
        {"pupil numbers by value", {PersonSortKey::studentNumber, true, true}, {"celik", "zee", "dijk"}},
        {"pupil numbers by code point", {PersonSortKey::studentNumber, true, false}, {"zee", "dijk", "celik"}},
        {"job titles, case ignored", {PersonSortKey::function, true, true}, {"dijk", "celik", "zee"}},
    };
    // An empty group leaves all pupils in, so these cases test the order alone.
    for (const auto& c : cases)
        EXPECT_EQ(ids(visiblePersonRows(rows, PersonKind::students, "", "", {c.sort}, dutch)), c.expected) << c.name;
    EXPECT_FALSE(sortsAsLocalisedText(PersonSortKey::group)) << "groups sort by their id";
    EXPECT_FALSE(sortsAsLocalisedText(PersonSortKey::expiresOn));
}

TEST(EmployeeEditor, TheAddressCheckAndSaveValidity)
{
    const struct {
        const char* address;
        bool valid;
    } addresses[] = {
        {"  Jan.Jansen@School.NL \n", true}, // trimmed and lower-cased for the check
        {"jan@school.example.nl", true},       // several full stops after the "@"
        {"jan@school", false},                 // no full stop after the "@"
        {"jan jansen@school.nl", false},       // a blank inside
        {"jan@@school.nl", false},
        {"jan@school@nl.nl", false},
        {"", false},
        {"\u00a0jan@school.nl\u2028", true},  // Unicode blanks and line ends are trimmed as well
        {"jan\u00a0jansen@school.nl", false}, // a pasted no-break space inside
        {"jan@school.nl\u3000x", false},       // an ideographic space inside
    };
    for (const auto& entry : addresses) {
        // The address is normalised first, as the check itself doesn't trim. Normalising strips
        // only the ends, so a blank in the middle survives and the check refuses it.
        EXPECT_EQ(isAdminEmail(normalisedEmail(entry.address)), entry.valid) << entry.address;
        // All other required fields are filled in, so the address alone decides the outcome. It
        // goes in as typed: the save check must normalise it by itself to agree with the line
        // above.
        AdminEmployee employee;
        employee.firstName = "Jan";
        employee.lastName = "Jansen";
        employee.email = entry.address;
        employee.schoolID = "noord";
        EXPECT_EQ(employeeEditValid(employee), entry.valid) << entry.address;
    }
    EXPECT_FALSE(isAdminEmail(" jan@school.nl")) << "the welcome-mail check takes the address as typed";
    EXPECT_EQ(normalisedEmail(" Jan@School.NL\r\n"), "jan@school.nl");

    AdminEmployee valid;
    valid.firstName = " Jan ";
    valid.lastName = "Jansen";
    valid.email = "jan@school.nl";
    valid.schoolID = "noord";
    EXPECT_TRUE(employeeEditValid(valid)) << "surrounding blanks are allowed";
    // Each copy breaks one field of the valid employee, so no other field can be the cause of the
    // refusal.
    auto blankFirst = valid;
    blankFirst.firstName = " \t ";
    auto blankLast = valid;
    blankLast.lastName = "  ";
    // None of these blanks except the tab is ASCII. A trim that knew only ASCII blanks would take
    // them for a name and allow the save.
    auto noBreakFirst = valid;
    noBreakFirst.firstName = "\u00a0\u2009\t\u3000";
    auto noBreakLast = valid;
    noBreakLast.lastName = "\u00a0\u00a0";
    auto noBranch = valid;
    noBranch.schoolID.clear();
    for (const auto& invalid : {blankFirst, blankLast, noBreakFirst, noBreakLast, noBranch}) EXPECT_FALSE(employeeEditValid(invalid));
    auto spacedName = valid;
    spacedName.firstName = "\u00a0Jan\u00a0";
    EXPECT_TRUE(employeeEditValid(spacedName)) << "surrounding no-break spaces are allowed";
}

// The console's records are plain values: equal only when every field is, an absent count included.
TEST(AdminRecords, RecordsAreEqualFieldByField)
{
    // Designated initialisers must follow the order in which the fields are declared, so
    // reordering the struct's fields breaks this line.
    AdminGroup counted{.id = "g1", .name = "Klas 1A", .schoolYear = "2025/2026", .schoolID = "noord", .published = true,
                       .order = 1, .studentCount = 0};
    auto uncounted = counted;
    // Emptying the optional differs from setting it to 0: an empty optional never equals one that
    // holds a value.
    uncounted.studentCount.reset();
    EXPECT_NE(counted, uncounted) << "no count is not a count of 0";
    EXPECT_EQ(counted, AdminGroup(counted));

    const auto employee = employeeOfRecord({"e1", {{"voornaam", AnyValue("Jan")}, {"achternaam", AnyValue("Jansen")}}}, "noord");
    auto teaching = employee;
    teaching.isTeacher = true;
    EXPECT_NE(employee, teaching);
    EXPECT_EQ(employee, employeeOfRecord({"e1", {{"voornaam", AnyValue("Jan")}, {"achternaam", AnyValue("Jansen")}}}, "noord"));

    AdminStudent pupil{.id = "l1", .studentNumber = "7", .firstName = "Isa", .prefix = "", .lastName = "Boer",
                       .email = "isa@school.test", .hasAccount = false, .schoolID = "noord", .groupID = "g1"};
    auto moved = pupil;
    moved.groupID = "g2";
    EXPECT_NE(pupil, moved);
}

TEST(EmployeeEditor, TheRecordOfAStoredEmployee)
{
    const AdminManagedRecord stored{"e1", {{"voornaam", AnyValue("Jan")}, {"achternaam", AnyValue("Jansen")},
                                           {"isDocent", AnyValue("true")}, {"school", reference("scholen/zuid")}}};
    // The second argument is only the fallback branch. The record's own school reference, "zuid",
    // wins over it.
    const auto employee = employeeOfRecord(stored, "noord");
    EXPECT_EQ(employee.accountType, "federated") << "no account type stored";
    EXPECT_FALSE(employee.isTeacher) << "the text true is no";
    EXPECT_EQ(employee.schoolID, "zuid") << "the school when no main branch is stored";
    EXPECT_EQ(employeeOfRecord({"e2", {}}, "noord").schoolID, "noord") << "without either, the chosen school";
}

TEST(EmployeeEditor, StaffAndPupilsReadTheNamesAddressAndAccountAlike)
{
    const AdminManagedRecord stored{"x1", {{"voornaam", AnyValue("Sam")}, {"tussenvoegsel", AnyValue("de")},
                                           {"achternaam", AnyValue("Vries")}, {"email", AnyValue("sam@school.nl")},
                                           {"heeftAccount", AnyValue(true)}}};
    // A generic lambda, since staff and pupils are separate types that share these field names. It
    // is compiled once for each, so renaming a field in one of them stops the build here.
    const auto check = [](const auto& person, const char* kind) {
        EXPECT_EQ(person.id, "x1") << kind;
        EXPECT_EQ(person.firstName, "Sam") << kind;
        EXPECT_EQ(person.prefix, "de") << kind;
        EXPECT_EQ(person.lastName, "Vries") << kind;
        EXPECT_EQ(person.email, "sam@school.nl") << kind;
        EXPECT_TRUE(person.hasAccount) << kind;
        EXPECT_EQ(person.schoolID, "noord") << kind << ": no branch or school stored, the chosen one";
    };
    check(employeeOfRecord(stored, "noord"), "staff");
    check(studentOfRecord(stored, "noord"), "pupils");
}

TEST(StudentEditor, SaveWaitsForNumberNamesAddressAndGroup)
{
    // The branch is left unset and the pupil is still valid, whereas an employee without a branch
    // can't be saved. Blanks around the number and the address do no harm.
    AdminStudent valid;
    valid.studentNumber = " 12345 ";
    valid.firstName = "Sam";
    valid.lastName = "de Vries";
    valid.email = " Sam@School.NL";
    valid.groupID = "1a";
    EXPECT_TRUE(studentEditValid(valid));
    const struct {
        const char* what;
        void (*change)(AdminStudent&);
    } invalid[] = {
        {"blank pupil number", [](AdminStudent& s) { s.studentNumber = " \t"; }},
        {"blank first name", [](AdminStudent& s) { s.firstName = " "; }},
        {"blank last name", [](AdminStudent& s) { s.lastName.clear(); }},
        {"no full stop after the @", [](AdminStudent& s) { s.email = "sam@school"; }},
        {"no group", [](AdminStudent& s) { s.groupID.clear(); }},
    };
    for (const auto& entry : invalid) {
        // Every case starts from a fresh copy, so one change can't carry over into the next.
        auto student = valid;
        entry.change(student);
        EXPECT_FALSE(studentEditValid(student)) << entry.what;
    }
    // A pupil number stored as an integer comes back empty, and an empty number also fails the
    // save check above until one is typed in.
    const AdminManagedRecord stored{"p1", {{"leerlingnummer", AnyValue(std::int64_t{42})}, {"stamgroep", reference("groepen/1b")}}};
    const auto read = studentOfRecord(stored, "noord");
    EXPECT_EQ(read.studentNumber, "") << "a number stored as a number reads as no text";
    EXPECT_EQ(read.groupID, "1b");
    EXPECT_EQ(read.schoolID, "noord");
}

} // namespace
} // namespace Korvane::Admin
