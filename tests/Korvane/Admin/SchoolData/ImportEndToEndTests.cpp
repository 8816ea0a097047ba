// The console's spreadsheet import against korvane-backend over the REST client with the demo seed:
// the board administrator imports pupils (an existing pupil of another group is moved, a row whose
// stored record is not this tenant's fails by number), subjects (one stored for another school fails,
// naming that school) and groups; a malformed batch writes nothing.

#include "Korvane/Admin/AdminTestFixture.h"
#include "Korvane/Admin/SchoolData/ImportStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;

// Runs spreadsheet rows through the import functions against a locally served backend, then reads
// the stored documents back from the server. SetUp signs in and loads the model whose tenant,
// school and scope the imports use; importInto chooses the import function by collection and
// returns its report. The tests call adminRecordID with the same row, tenant key and school as the
// import, so they can plant a record under an id beforehand or find the written one afterwards.
// Each test imports more than once, because a later run must recognise what is already stored.
class ImportEndToEnd : public AdminTesting::AdminEndToEndTest {
protected:
    void SetUp() override
    {
        // A fatal assertion inside signIn returns from signIn alone; the macro makes SetUp stop as
        // well, so the model is not opened without a session.
        ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoBoard));
        openModel();
        loadModel();
        // The tests pass this school to adminRecordID as a literal. With another school chosen,
        // the ids they compute could differ from those the import writes.
        ASSERT_EQ(model->schoolID(), "hoofdlocatie");
    }

    // This is the database named "demoschool". The subscription record in the seats test is
    // reached through firestore() without a name instead.
    std::shared_ptr<CloudBackend::Firestore> database() { return served.local->firestore("demoschool"); }
    // Groups, staff and pupils take the importPeople branch; groupID is ignored for subjects and
    // schools. The selection is read from the model inside the call, so a setSchoolID made just
    // before importInto counts for that import.
    ImportReport importInto(std::string_view collection, const std::vector<SpreadsheetRow>& rows, std::string_view groupID = {})
    {
        return run([&] {
            return collection == "vakken" || collection == "scholen"
                       ? importOrganisationRecords(*model->scope(), rows, collection, OrganisationSelection::of(*model))
                       : importPeople(*model->scope(), rows, collection, groupID, OrganisationSelection::of(*model));
        });
    }
    // Gives an empty string alike for a failed read, a missing pupil, a pupil without a group and
    // a value that is no reference, so compare the result with a real group id.
    std::string groupOf(const std::string& pupil)
    {
        const auto stored = database()->document("leerlingen/" + pupil).get(CloudBackend::Source::server);
        if (!stored || !stored->exists()) return {};
        const auto found = stored->data().find("stamgroep");
        return found != stored->data().end() ? referenceID(&found->second).value_or("") : std::string();
    }
    AnyValue reference(const std::string& path) { return AnyValue(database()->document(path).value()); }

};


TEST_F(ImportEndToEnd, APupilImportMovesAPupilOfAnotherGroupAndListsFailedRows)
{
    // The cells are pupil number, first name, infix, last name and address.
    const SpreadsheetRow sam{"9001", "Sam", "", "Jansen", "sam.jansen@demoschool.test"};
    const SpreadsheetRow noor{"9002", "Noor", "van", "Dijk", "noor.dijk@demoschool.test"};
    const SpreadsheetRow foreign{"9003", "Ali", "", "Bakker", "ali.bakker@demoschool.test"};
    // Without an address the pupil number makes the id.
    const SpreadsheetRow noAddress{"9004", "Mila", "", "de Boer", ""};
    const auto tenantKey = model->tenant().tenant;
    // Computed with the signed-in tenant's own key, so it is exactly the id the import will arrive
    // at for this row. That makes the planted record below stand in its way.
    const auto foreignID = *adminRecordID(foreign, "leerlingen", tenantKey, "hoofdlocatie");
    // A record of another tenant under the row's id is never written into.
    ASSERT_TRUE(database()->document("leerlingen/" + foreignID).set(Record{
        {"voornaam", AnyValue("Ander")},
        {"_fl_meta_", AnyValue::map({{"env", AnyValue("production")}, {"schema", AnyValue("leerlingen")},
                                     {"status", AnyValue("publish")}, {"locale", AnyValue("anderetenant")}})}}));

    auto first = importInto("leerlingen", {sam, noor, noAddress}, "klas-1a");
    EXPECT_EQ(first.success, 3) << first.error.value_or("");
    EXPECT_EQ(first.failed, 0);
    const auto samID = *adminRecordID(sam, "leerlingen", tenantKey, "hoofdlocatie");
    EXPECT_EQ(groupOf(samID), "klas-1a");
    EXPECT_EQ(groupOf(*adminRecordID(noAddress, "leerlingen", tenantKey, "hoofdlocatie")), "klas-1a");

    // The same pupils into another group: Sam moves, the foreign row fails as row 2 and writes nothing.
    auto second = importInto("leerlingen", {sam, foreign, noor}, "klas-1b");
    EXPECT_EQ(second.success, 2);
    EXPECT_EQ(second.failed, 1);
    // Row numbers start at 1 and count within the batch: sam is 1, foreign 2, noor 3.
    EXPECT_EQ(second.failedRows, std::vector<int>{2});
    EXPECT_EQ(groupOf(samID), "klas-1b");
    // Noor stands after the failed row, so her new group shows that one failure does not end the
    // import.
    EXPECT_EQ(groupOf(*adminRecordID(noor, "leerlingen", tenantKey, "hoofdlocatie")), "klas-1b");
    const auto untouched = database()->document("leerlingen/" + foreignID).get(CloudBackend::Source::server);
    ASSERT_TRUE(untouched);
    EXPECT_EQ(*untouched->data().at("voornaam").stringValue(), "Ander");
    // The group would be the import's addition; its absence shows that the refused row was not
    // partly merged into the record.
    EXPECT_FALSE(untouched->data().contains("stamgroep"));
}

TEST_F(ImportEndToEnd, ASubjectOfAnotherSchoolFailsNamingItAndAStoredOneIsSkipped)
{
    const SpreadsheetRow history{"Geschiedenis", "GS"};
    const SpreadsheetRow geography{"Aardrijkskunde", ""};
    const auto historyID = *adminRecordID(history, "vakken", model->tenant().tenant, "hoofdlocatie");
    // The locale is this tenant's own and just the school differs, so the refusal below comes from
    // schoolRef, not from the tenant check the pupils test exercises.
    ASSERT_TRUE(database()->document("vakken/" + historyID).set(Record{
        {"naam", AnyValue("Geschiedenis")},
        {"schoolRef", reference("scholen/bijlocatie")},
        {"_fl_meta_", AnyValue::map({{"env", AnyValue("production")}, {"schema", AnyValue("vakken")},
                                     {"status", AnyValue("publish")}, {"locale", AnyValue("demoschool")}})}}));

    auto report = importInto("vakken", {geography, history});
    EXPECT_EQ(report.success, 1);
    EXPECT_EQ(report.failed, 1);
    EXPECT_EQ(report.failedRows, std::vector<int>{2});
    ASSERT_TRUE(report.error);
    // The message carries the school's display name, not the id "bijlocatie" held in the
    // reference.
    EXPECT_NE(report.error->find("Demoschool Bijlocatie"), std::string::npos) << *report.error;
    const auto made = database()->document("vakken/" + *adminRecordID(geography, "vakken", model->tenant().tenant, "hoofdlocatie"))
                          .get(CloudBackend::Source::server);
    ASSERT_TRUE(made && made->exists());
    EXPECT_EQ(referenceID(&made->data().at("schoolRef")), "hoofdlocatie");
    // The abbreviation cell was empty, so the import has to supply a value itself.
    EXPECT_FALSE(made->data().at("afkorting").stringValue()->empty());

    // The same name gives the same id, so the row meets its own stored subject. That counts as
    // skipped, neither as success nor as failure.
    auto again = importInto("vakken", {geography});
    EXPECT_EQ(again.success, 0);
    EXPECT_EQ(again.skipped, 1);
    EXPECT_EQ(again.failed, 0);
}

TEST_F(ImportEndToEnd, StaffAreMadeAtTheSchoolAndAStoredOneGainsAnotherSchool)
{
    // The capitals in the address matter: the record must hold it in lower case, and the later row
    // in lower case must reach the same document. "ja" becomes isDocent true.
    const SpreadsheetRow eva{"Eva", "", "Smit", "Eva.Smit@demoschool.test", "ja", "Mentor"};
    auto first = importInto("medewerkers", {eva});
    ASSERT_EQ(first.success, 1) << first.error.value_or("");
    const auto id = *adminRecordID(eva, "medewerkers", model->tenant().tenant, "hoofdlocatie");
    // A lambda that returns a value cannot use ASSERT, so a failed read is recorded with EXPECT
    // and an empty record is handed back.
    const auto read = [&] {
        const auto stored = database()->document("medewerkers/" + id).get(CloudBackend::Source::server);
        EXPECT_TRUE(stored && stored->exists());
        return stored && stored->exists() ? stored->data() : Record{};
    };
    auto stored = read();
    EXPECT_EQ(*stored.at("email").stringValue(), "eva.smit@demoschool.test");
    EXPECT_EQ(stored.at("isDocent"), AnyValue(true));
    EXPECT_EQ(*stored.at("functie").stringValue(), "Mentor");
    EXPECT_EQ(referenceID(&stored.at("hoofdvestiging")), "hoofdlocatie");

    // The same person imported at the other school: the school joins, names and main branch stay.
    model->setSchoolID("bijlocatie");
    // Just the address matches the stored person; both names differ. The row counts as a success
    // rather than as skipped because it adds a school.
    auto second = importInto("medewerkers", {{"Evelien", "", "Anders", "eva.smit@demoschool.test", "nee", ""}});
    ASSERT_EQ(second.success, 1) << second.error.value_or("");
    stored = read();
    EXPECT_EQ(*stored.at("voornaam").stringValue(), "Eva");
    EXPECT_EQ(referenceID(&stored.at("hoofdvestiging")), "hoofdlocatie");
    std::vector<std::string> schools;
    for (const auto& entry : *stored.at("alleVestigingen").arrayValue()) schools.push_back(referenceID(&entry).value_or(""));
    // The order is checked too: the new school is appended after the first one.
    EXPECT_EQ(schools, (std::vector<std::string>{"hoofdlocatie", "bijlocatie"}));
}

TEST_F(ImportEndToEnd, NewSchoolsTakeTheSeatsLeftAndAStoredSchoolNeedsNone)
{
    // Two published schools in the seed: one seat left.
    ASSERT_TRUE(served.local->firestore()->document("abonnementsgegevens/demoschool").update({{"seats", AnyValue(3)}}));
    // Schools need no chosen school.
    model->setSchoolID("");
    ASSERT_EQ(model->schoolID(), "");
    const SpreadsheetRow first{"77AA", "School aan de Gracht", "Gracht 1", "3511 AA", "Utrecht"};
    const SpreadsheetRow second{"77AB", "School aan het Plein", "Plein 2", "3512 BB", "Utrecht"};
    // With 3 seats and 2 schools in use, the first row takes the last seat and the second finds
    // none. Swapping the rows would swap which school is made.
    const auto report = importInto("scholen", {first, second});
    EXPECT_EQ(report.success, 1);
    EXPECT_EQ(report.failed, 1);
    EXPECT_EQ(report.failedRows, std::vector<int>{2});
    EXPECT_EQ(report.error, std::string(schoolLimitReachedKey));
    const auto stored = [&](const SpreadsheetRow& row) {
        // The id is computed with an empty school, as the model has none chosen here.
        const auto id = *adminRecordID(row, "scholen", model->tenant().tenant, "");
        auto snapshot = database()->document("scholen/" + id).get(CloudBackend::Source::server);
        return snapshot && snapshot->exists() ? std::optional(snapshot->data()) : std::nullopt;
    };
    const auto made = stored(first);
    ASSERT_TRUE(made);
    EXPECT_EQ(*made->at("postcode").stringValue(), "3511 AA");
    EXPECT_EQ(*valueAtDottedPath(*made, "_fl_meta_.status")->stringValue(), "publish");
    EXPECT_FALSE(stored(second));

    // All three seats are now taken, so this row would fail if the seat count were applied before
    // looking for the stored school.
    const auto again = importInto("scholen", {first});
    EXPECT_EQ(again.skipped, 1) << "a stored school takes no seat";
    EXPECT_EQ(again.failed, 0);
}

TEST_F(ImportEndToEnd, GroupsAreMadeOnceAndAMalformedBatchWritesNothing)
{
    const SpreadsheetRow group{"Klas 3C", "2025/2026"};
    auto report = importInto("groepen", {group});
    EXPECT_EQ(report.success, 1);
    EXPECT_EQ(importInto("groepen", {group}).skipped, 1);

    const SpreadsheetRow other{"Klas 3D", "2025/2026"};
    // Each batch starts with the valid row for Klas 3D, so the lookup at the end can show that
    // good rows ahead of a bad one are not written either.
    const struct {
        const char* name;
        std::vector<SpreadsheetRow> rows;
    } refused[] = {{"a row twice", {other, other}},
                   {"a row without a school year", {other, {"Klas 3E", ""}}},
                   {"an eleventh cell", {other, {"Klas 3F", "2025/2026", "x"}}}};
    for (const auto& entry : refused) {
        const auto outcome = importInto("groepen", entry.rows);
        EXPECT_TRUE(outcome.error) << entry.name;
        // The counts are added up because a refused batch has no row results at all, not even
        // failed ones; the reason is in error.
        EXPECT_EQ(outcome.success + outcome.failed + outcome.skipped, 0) << entry.name;
    }
    const auto stored = database()->document("groepen/" + *adminRecordID(other, "groepen", model->tenant().tenant, "hoofdlocatie"))
                            .get(CloudBackend::Source::server);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->exists());
}

} // namespace
} // namespace Korvane::Admin
