// Schools and subjects against korvane-backend over the REST client with the demo seed: the
// board administrator creates, edits (written keys only) and deletes them, a change made
// elsewhere refuses the save and the deletion, and the seat maximum bounds new schools; the
// chosen school's groups with their server counts, saves and actions.

#include "Korvane/Admin/AdminTestFixture.h"
#include "Korvane/Admin/Organisation/OrganisationStore.h"
#include "Korvane/Admin/People/GroupStore.h"
#include "Korvane/Admin/People/PersonRows.h"
#include "Korvane/Admin/People/PersonStore.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;

// Calls the organisation, group and person stores through the signed-in client and compares the
// results with what the backend's own database holds. The fixture signs in, opens and loads the
// model, and from then on the tests take the scope and the school selection from that model.
// Records loaded through a store act as snapshots: a save, deletion or bulk action receives one
// back and is refused when the stored record has moved on, so tests reload between writes unless
// staleness is the point. Direct database access serves both to set up outside changes and to
// check writes.
class OrganisationEndToEnd : public AdminTesting::AdminEndToEndTest {
protected:
    // The order matters: the model is opened and loaded under the signed-in board account, and the
    // selection helper reads its school from the loaded model. The fatal check around the sign-in
    // stops here, because a fatal failure inside a called function would otherwise only leave that
    // function. The last check pins the starting school, since later tests name "hoofdlocatie"
    // literally as the chosen one.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoBoard));
        openModel();
        loadModel();
        ASSERT_EQ(model->schoolID(), "hoofdlocatie");
    }

    // Returned by value, so a test can change the school or the translation on its copy while the
    // model and later calls keep the original choice.
    OrganisationSelection selection() const { return OrganisationSelection::of(*model); }
    // Names come back in the order the store returned them, not sorted here, so callers can check
    // ordering as well as content. A failed load records a failure and gives an empty list instead
    // of ending the test.
    std::vector<std::string> names(const TenantFormSchema& form)
    {
        auto records = run([&] { return loadOrganizationRecords(*model->scope(), form, selection()); });
        // The streamed message is evaluated only when the check fails, so the error is not asked
        // for on a successful result.
        EXPECT_TRUE(records) << records.error().description;
        std::vector<std::string> out;
        if (records)
            for (const auto& record : *records) out.push_back(recordName(record.data, record.id));
        return out;
    }
    // Loads the whole list again and picks one entry, giving a current snapshot to pass to a save
    // or deletion. A failed load and an unknown id both give no value, so the caller has to check
    // when the difference or the presence matters.
    std::optional<AdminManagedRecord> record(const TenantFormSchema& form, std::string_view id)
    {
        auto records = run([&] { return loadOrganizationRecords(*model->scope(), form, selection()); });
        if (!records) return std::nullopt;
        for (auto& entry : *records)
            if (entry.id == id) return entry;
        return std::nullopt;
    }
    // Reads the tenant's database directly, past the REST client and the stores, so a check does
    // not depend on the loading code under test. It is used for documents expected to exist;
    // removals are checked with exists() instead.
    Record stored(std::string_view path) { return served.local->firestore("demoschool")->document(path).get()->data(); }
    // Stands in for another user: the write goes past the client, so snapshots a test already
    // holds become outdated. The fatal check inside returns from this helper only, not from the
    // calling test. Dotted keys such as "_fl_meta_.locale" address one nested value.
    void changeElsewhere(std::string_view path, Record fields)
    {
        ASSERT_TRUE(served.local->firestore("demoschool")->document(path).update(fields));
    }

    // The id decides the fields: "scholen" gets the register number and the city, and any other id
    // gets the abbreviation and the order of a subject. The list also bounds what a save may
    // write, which the "isActief" case relies on by using a key that is absent here.
    static TenantFormSchema form(std::string id)
    {
        TenantFormSchema made;
        made.id = id;
        made.fields = {{"naam", "FORMS.FIELDS.NAME", "text", true, false, {}}};
        if (id == "scholen") {
            made.fields.push_back({"brinNummer", "FORMS.FIELDS.BRIN", "text", true, true, {}});
            made.fields.push_back({"plaats", "FORMS.FIELDS.CITY", "text", false, false, {}});
        } else {
            made.fields.push_back({"afkorting", "FORMS.FIELDS.ABBREVIATION", "text", false, false, {}});
            made.fields.push_back({"order", "FORMS.FIELDS.ORDER", "number", true, false, {}});
        }
        return made;
    }
};

TEST_F(OrganisationEndToEnd, TheOperatorsOwnStaffTakeNoSeatOfTheBusinessEdition)
{
    // Works on a copy of the scope, so the edition and the domain suffix of the model stay as they
    // were. A load that fails, or finds no usage, records a failure and gives -1, a value that
    // cannot pass for a real count.
    const auto countWith = [&](std::string suffix) -> std::int64_t {
        auto scope = *model->scope();
        scope.services.edition = DesktopBrand::corporate;
        scope.services.staffDomainSuffix = std::move(suffix);
        auto usage = run([&] { return loadSeatUsage(scope); });
        EXPECT_TRUE(usage && *usage);
        return usage && *usage ? (*usage)->used : -1;
    };
    // Taken before the operator's record is added, so both later counts are measured against the
    // same starting number.
    const auto before = countWith("@korvane.test");
    // The address matches the suffix "@korvane.test" only after trimming and ignoring case. The
    // metadata marks a published production record, so it would take a seat if the suffix did not
    // exclude it; the count with an empty suffix proves that by rising by exactly one.
    ASSERT_TRUE(served.local->firestore("demoschool")->document("medewerkers/operator")
                    .set({{"email", AnyValue(" Beheer@Korvane.TEST ")},
                          {"_fl_meta_", AnyValue::map({{"locale", AnyValue("demoschool")}, {"env", AnyValue("production")},
                                                       {"schema", AnyValue("medewerkers")}, {"status", AnyValue("publish")}})}}));
    EXPECT_EQ(countWith("@korvane.test"), before) << "the operator's address, in any case and with spaces, takes no seat";
    EXPECT_EQ(countWith(""), before + 1) << "without a configured domain every published address counts";
}

TEST_F(OrganisationEndToEnd, ASchoolIsCreatedEditedByItsWrittenKeysAndDeleted)
{
    const auto schools = form("scholen");
    EXPECT_EQ(names(schools), (std::vector<std::string>{"Demoschool Bijlocatie", "Demoschool Hoofdlocatie"}));
    // The result has two levels: the outer one says whether the load succeeded, the inner one
    // whether there is usage to report. With the unchanged scope the two schools listed above are
    // the two seats used, out of a maximum of five.
    auto usage = run([&] { return loadSeatUsage(*model->scope()); });
    ASSERT_TRUE(usage);
    ASSERT_TRUE(*usage) << "the seeded subscription has a maximum";
    EXPECT_EQ((*usage)->used, 2);
    EXPECT_EQ((*usage)->maximum, (NativeSeatMaximum{5, NativeSeatSource::crm}));

    const Record created{{"naam", AnyValue("Demoschool Noord")}, {"brinNummer", AnyValue("99ZZ")}, {"plaats", AnyValue("Zwolle")}};
    // Passing no loaded record is what makes this a creation; the later saves pass the snapshot
    // and so become edits.
    ASSERT_TRUE(run([&] { return saveOrganizationRecord(*model->scope(), schools, created, std::nullopt, selection()); }));
    // uuid.uuid5(UUID("21fe33fc-85a5-4b1d-8c06-aaf19009b041"), "99ZZdemoschool")
    const std::string id = "a26d07b4-b2e0-5e8f-a125-5a5ad9f655e5";
    // The id, the empty pupil list and the published status were not among the keys handed to the
    // save, so they show what the store adds to a new school.
    const auto data = stored("scholen/" + id);
    EXPECT_EQ(data.at("id"), AnyValue(id));
    EXPECT_EQ(data.at("leerlingen"), AnyValue(AnyValue::Array{}));
    EXPECT_EQ(*valueAtDottedPath(data, "_fl_meta_.status"), AnyValue("publish"));
    EXPECT_EQ(names(schools).size(), 3u);
    const auto again = run([&] { return saveOrganizationRecord(*model->scope(), schools, created, std::nullopt, selection()); });
    ASSERT_FALSE(again) << "the same register number never overwrites the school";
    // Domain and code are compared, and not the description, so the check does not depend on the
    // wording of the failure.
    EXPECT_EQ(std::pair(again.error().domain, again.error().code), std::pair(unavailableFailure().domain, unavailableFailure().code))
        << "an existing record makes the creation unavailable";

    // An edit writes only its key; a name changed elsewhere meanwhile stays.
    auto loaded = record(schools, id);
    ASSERT_TRUE(loaded);
    changeElsewhere("scholen/" + id, {{"naam", AnyValue("Noord (elders)")}});
    ASSERT_TRUE(run([&] {
        return saveOrganizationRecord(*model->scope(), schools, {{"plaats", AnyValue("Kampen")}}, loaded, selection());
    }));
    EXPECT_EQ(stored("scholen/" + id).at("plaats"), AnyValue("Kampen"));
    EXPECT_EQ(stored("scholen/" + id).at("naam"), AnyValue("Noord (elders)"));
    EXPECT_TRUE(valueAtDottedPath(stored("scholen/" + id), "_fl_meta_.lastModifiedDate"));

    // The loaded name is no longer stored: the save and the deletion are refused and change nothing.
    const auto stale = run([&] {
        // The same snapshot now fails because this save writes the name: it was loaded as
        // "Demoschool Noord" but "Noord (elders)" is stored. Writing it anyway would silently
        // discard the other change.
        return saveOrganizationRecord(*model->scope(), schools, {{"naam", AnyValue("Noord")}}, loaded, selection());
    });
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().description, changedElsewhereKey) << "the key, as no words were given";
    EXPECT_EQ(stored("scholen/" + id).at("naam"), AnyValue("Noord (elders)"));
    EXPECT_FALSE(run([&] { return deleteOrganizationRecord(*model->scope(), schools, *loaded, selection()); }));
    const auto foreignKey = run([&] {
        return saveOrganizationRecord(*model->scope(), schools, {{"isActief", AnyValue(false)}}, loaded, selection());
    });
    EXPECT_FALSE(foreignKey) << "a key the form does not have";

    // A new snapshot is needed, because the deletion above was refused with the old one. With the
    // current record the same call goes through.
    const auto fresh = record(schools, id);
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(run([&] { return deleteOrganizationRecord(*model->scope(), schools, *fresh, selection()); }));
    EXPECT_FALSE(served.local->firestore("demoschool")->document("scholen/" + id).get()->exists());
}

TEST_F(OrganisationEndToEnd, TheSchoolLimitRefusesANewSchoolBeforeAnyWrite)
{
    // The subscription lives in the default database under the tenant's name, not in the tenant's
    // own database. Lowering the maximum to 2 makes the two seeded schools fill it, so the next
    // creation is the first one over the limit.
    ASSERT_TRUE(served.local->firestore()->document("abonnementsgegevens/demoschool").update({{"seats", AnyValue(2)}}));
    const Record created{{"naam", AnyValue("Te veel")}, {"brinNummer", AnyValue("12AB")}, {"plaats", AnyValue("")}};
    auto selectionWithWords = selection();
    // The translation returns the placeholder untouched, so the "(2)" expected below can only come
    // from the store filling in the limit after it has the translated text.
    selectionWithWords.translate = [](std::string_view key) { return "words for " + std::string(key) + " ({{limiet}})"; };
    const auto refused = run([&] {
        return saveOrganizationRecord(*model->scope(), form("scholen"), created, std::nullopt, selectionWithWords);
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description, "words for " + std::string(schoolLimitReachedKey) + " (2)") << "the limit is named";
    // The refused creation returns no id, so the path is computed from the same register number
    // and tenant the save would have used.
    EXPECT_FALSE(served.local->firestore("demoschool")->document("scholen/" + newSchoolID("12AB", "demoschool")).get()->exists());
}

TEST_F(OrganisationEndToEnd, TheChosenSchoolsSubjectsAreCreatedEditedAndDeleted)
{
    const auto subjects = form("vakken");
    // This order is also alphabetical, as is the one after the creation with order 0. The check
    // that tells the two apart is the later edit to order 3, which puts "Lichamelijke opvoeding"
    // after "Wiskunde".
    EXPECT_EQ(names(subjects), (std::vector<std::string>{"Nederlands", "Wiskunde"})) << "by order";

    // An empty abbreviation asks the store to derive one: "Lichamelijke opvoeding" becomes "LO".
    // The order 0 puts the new subject at the front, which the lookup by front() below depends on.
    const Record created{{"naam", AnyValue("Lichamelijke opvoeding")}, {"afkorting", AnyValue("")}, {"order", AnyValue(0)}};
    ASSERT_TRUE(run([&] { return saveOrganizationRecord(*model->scope(), subjects, created, std::nullopt, selection()); }));
    EXPECT_EQ(names(subjects), (std::vector<std::string>{"Lichamelijke opvoeding", "Nederlands", "Wiskunde"}));
    auto records = run([&] { return loadOrganizationRecords(*model->scope(), subjects, selection()); });
    ASSERT_TRUE(records);
    const auto subject = records->front();
    EXPECT_EQ(subject.data.at("afkorting"), AnyValue("LO")) << "the abbreviation of its name";
    // The form has no school field, so the reference comes from the selection and ties the subject
    // to the chosen school.
    EXPECT_TRUE(subject.data.at("schoolRef").referenceValue());

    ASSERT_TRUE(run([&] {
        return saveOrganizationRecord(*model->scope(), subjects, {{"order", AnyValue(3)}}, subject, selection());
    }));
    EXPECT_EQ(names(subjects), (std::vector<std::string>{"Nederlands", "Wiskunde", "Lichamelijke opvoeding"}));

    // Another school chosen: its subjects, and neither a write nor a deletion of this one.
    auto elsewhere = selection();
    elsewhere.schoolID = "bijlocatie";
    auto other = run([&] { return loadOrganizationRecords(*model->scope(), subjects, elsewhere); });
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->empty());
    // Loaded again after the order was edited, so the refusal that follows cannot be due to an
    // outdated snapshot. The same record is deleted at the end under its own school's selection,
    // which leaves the other school as the only difference between the two calls.
    const auto moved = *record(subjects, subject.id);
    EXPECT_FALSE(run([&] { return deleteOrganizationRecord(*model->scope(), subjects, moved, elsewhere); }));
    elsewhere.schoolID = "onbekend";
    EXPECT_FALSE(run([&] { return saveOrganizationRecord(*model->scope(), subjects, created, std::nullopt, elsewhere); }))
        << "a school the model does not list";

    ASSERT_TRUE(run([&] { return deleteOrganizationRecord(*model->scope(), subjects, moved, selection()); }));
    EXPECT_EQ(names(subjects), (std::vector<std::string>{"Nederlands", "Wiskunde"}));
}

TEST_F(OrganisationEndToEnd, GroupsCountTheirPupilsOnTheServerAndANamedGroupIsNeverDeleted)
{
    auto groups = run([&] { return loadCollection(*model->scope(), "groepen", selection()); });
    ASSERT_TRUE(groups) << groups.error().description;
    std::map<std::string, AdminManagedRecord> byID;
    for (const auto& group : *groups) byID[group.id] = group;
    // These must hold before the records are used: operator[] on the map inserts an empty record
    // for a missing id, and the later actions would then run on that instead of failing clearly.
    ASSERT_TRUE(byID.contains("klas-1a"));
    ASSERT_TRUE(byID.contains("klas-1b"));
    const auto counted = [&](std::string_view id) { return run([&] { return groupStudentCount(*model->scope(), id); }); };
    // Counts in the database with both conditions the server count should apply, the reference to
    // the group and the published status. The minimum of 12 keeps the comparison meaningful, as
    // two zero counts would also be equal.
    const auto expected = served.local->firestore("demoschool")
                              ->collection("leerlingen")
                              .where("stamgroep", CloudBackend::FilterOperator::equal,
                                     AnyValue(served.local->firestore("demoschool")->document("groepen/klas-1a").value()))
                              .where("_fl_meta_.status", CloudBackend::FilterOperator::equal, AnyValue("publish"))
                              .count();
    ASSERT_TRUE(expected);
    EXPECT_GE(*expected, 12);
    EXPECT_EQ(counted("klas-1a"), *expected);
    EXPECT_EQ(counted("klas-1b"), 0);

    // A named group is refused, and so is the whole request when it holds 101 records.
    const auto named = run([&] { return applyBulkAction(*model->scope(), {byID["klas-1a"]}, "groepen", "delete", "", selection()); });
    EXPECT_FALSE(named);
    EXPECT_TRUE(served.local->firestore("demoschool")->document("groepen/klas-1a").get()->exists());
    // One real group plus 100 made-up records gives 101. The real group comes first, so handling
    // the records one by one would already have turned it into a draft before reaching a problem;
    // its unchanged status shows the request is checked as a whole.
    std::vector<AdminManagedRecord> many{byID["klas-1b"]};
    for (int index = 0; index < 100; ++index) many.push_back({"extra-" + std::to_string(index), {}});
    EXPECT_FALSE(run([&] { return applyBulkAction(*model->scope(), many, "groepen", "draft", "", selection()); }));
    EXPECT_TRUE(isPublishedRecord(stored("groepen/klas-1b"))) << "nothing written before the refusal";
    EXPECT_FALSE(run([&] { return applyBulkAction(*model->scope(), {byID["klas-1b"], byID["klas-1b"]}, "groepen", "draft", "", selection()); }))
        << "an id twice";
    // The snapshot of "klas-1b" is still current at this point, so it is the order value that gets
    // refused. The draft action directly after succeeds with the very same record.
    EXPECT_FALSE(run([&] { return applyBulkAction(*model->scope(), {byID["klas-1b"]}, "groepen", "order", "100001", selection()); }));

    ASSERT_TRUE(run([&] { return applyBulkAction(*model->scope(), {byID["klas-1b"]}, "groepen", "draft", "", selection()); }));
    EXPECT_FALSE(isPublishedRecord(stored("groepen/klas-1b")));
    // The snapshot still says published while the stored record is now a draft. The action is
    // refused even though it would only bring back the status the snapshot shows, because the
    // comparison is with what is stored.
    EXPECT_FALSE(run([&] { return applyBulkAction(*model->scope(), {byID["klas-1b"]}, "groepen", "publish", "", selection()); }))
        << "the record as loaded is no longer stored";

    // A new group, then edited; a draft group is still listed.
    AdminGroup created;
    // The blanks around the name are there to be trimmed; the search below finds the group only
    // under "Klas 2C".
    created.name = "  Klas 2C ";
    created.schoolYear = "2025/2026";
    // The number after the group is the order for a new group, stored here as 8. The edit further
    // down passes 0 and still stores the group's own order 2, so for an existing group the
    // argument is not what is written.
    ASSERT_TRUE(run([&] { return saveGroup(*model->scope(), created, 8, selection()); }));
    groups = run([&] { return loadCollection(*model->scope(), "groepen", selection()); });
    ASSERT_TRUE(groups);
    std::optional<AdminGroupRow> made;
    bool draftListed = false;
    for (const auto& group : *groups) {
        if (recordName(group.data, "") == "Klas 2C") made = AdminGroupRow{group, std::nullopt};
        if (group.id == "klas-1b") draftListed = true;
    }
    ASSERT_TRUE(made);
    EXPECT_TRUE(draftListed);
    EXPECT_EQ(made->order(), 8);
    EXPECT_TRUE(isPublishedRecord(made->record.data));
    // The editable form made from the row carries the stored id, so this save changes the existing
    // record instead of creating a second group.
    auto edited = made->group();
    edited.published = false;
    edited.order = 2;
    ASSERT_TRUE(run([&] { return saveGroup(*model->scope(), edited, 0, selection()); }));
    EXPECT_EQ(stored("groepen/" + made->id()).at("order"), AnyValue(2));
    EXPECT_FALSE(isPublishedRecord(stored("groepen/" + made->id())));
    // The edit changed the record, so the deletion gets a snapshot built from the id and the data
    // as stored now. The row loaded before the edit would be outdated.
    ASSERT_TRUE(run([&] { return applyBulkAction(*model->scope(), {AdminManagedRecord{made->id(), stored("groepen/" + made->id())}},
                                                 "groepen", "delete", "", selection()); }));
    EXPECT_FALSE(served.local->firestore("demoschool")->document("groepen/" + made->id()).get()->exists());
}

TEST_F(OrganisationEndToEnd, AGroupSaveNeverMergesIntoAnotherSchoolsOrTenantsGroup)
{
    auto database = served.local->firestore("demoschool");
    // Everything about this record is in order for the tenant except the school it refers to, so
    // the refusal below rests on the school alone.
    ASSERT_TRUE(database->document("groepen/elders").set(
        {{"naam", AnyValue("Elders")},
         {"school", AnyValue(database->document("scholen/bijlocatie").value())},
         {"_fl_meta_", AnyValue::map({{"env", AnyValue("production")}, {"locale", AnyValue("demoschool")},
                                      {"schema", AnyValue("groepen")}, {"status", AnyValue("publish")}})}}));
    AdminGroup group;
    // A filled id tells the save to change an existing group. The same valid name and year are
    // reused for the three cases with only the id changed, so each refusal comes from the target.
    // For the missing id the save must not fall back to creating the document either.
    group.id = "elders";
    group.name = "Overgenomen";
    group.schoolYear = "2025/2026";
    group.published = true;
    EXPECT_FALSE(run([&] { return saveGroup(*model->scope(), group, 0, selection()); })) << "a group of the other school";
    EXPECT_EQ(stored("groepen/elders").at("naam"), AnyValue("Elders"));
    ASSERT_TRUE(database->document("groepen/zonder-meta").set({{"naam", AnyValue("Los")}}));
    group.id = "zonder-meta";
    EXPECT_FALSE(run([&] { return saveGroup(*model->scope(), group, 0, selection()); })) << "no production record of groepen";
    group.id = "bestaat-niet";
    EXPECT_FALSE(run([&] { return saveGroup(*model->scope(), group, 0, selection()); })) << "a stored id that is gone";
    EXPECT_FALSE(database->document("groepen/bestaat-niet").get()->exists());
}

// The people come back ordered by "naam" (the id without one), not by the order of their ids, so the
// table's ties and the expiry sheet's list of names follow the names.
TEST_F(OrganisationEndToEnd, PeopleComeBackInTheOrderOfTheirNames)
{
    auto database = served.local->firestore("demoschool");
    const auto school = AnyValue(database->document("scholen/" + selection().schoolID).value());
    // The ids and names run in opposite directions: "aa-leerling" is "Zwart" and "zz-leerling" is
    // "Aap". Sorting by id would give the reverse of the expected result, so the check cannot pass
    // by accident.
    for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{{"aa-leerling", "Zwart"}, {"zz-leerling", "Aap"}})
        ASSERT_TRUE(database->document("leerlingen/" + id)
                        .set({{"naam", AnyValue(name)},
                              {"school", school},
                              {"_fl_meta_", AnyValue::map({{"env", AnyValue("production")}, {"locale", AnyValue("demoschool")},
                                                           {"schema", AnyValue("leerlingen")}, {"status", AnyValue("draft")}})}}));
    const auto pupils = run([&] { return loadCollection(*model->scope(), "leerlingen", selection()); });
    ASSERT_TRUE(pupils);
    // Gives the position in the list, or the list's size when the id is missing. The two bounds
    // checks below are needed because a missing "aa-leerling" would otherwise sit at the end and
    // satisfy the comparison.
    const auto at = [&](const char* id) {
        return std::ranges::find(*pupils, std::string(id), &AdminManagedRecord::id) - pupils->begin();
    };
    ASSERT_LT(at("aa-leerling"), static_cast<std::ptrdiff_t>(pupils->size()));
    ASSERT_LT(at("zz-leerling"), static_cast<std::ptrdiff_t>(pupils->size()));
    EXPECT_LT(at("zz-leerling"), at("aa-leerling")) << "Aap before Zwart";
}

TEST_F(OrganisationEndToEnd, PeopleActionsWriteTheirKeysAndAreRefusedWholeWhenMalformed)
{
    auto staff = run([&] { return loadCollection(*model->scope(), "medewerkers", selection()); });
    auto pupils = run([&] { return loadCollection(*model->scope(), "leerlingen", selection()); });
    ASSERT_TRUE(staff && pupils);
    ASSERT_FALSE(staff->empty());
    ASSERT_FALSE(pupils->empty());
    const auto bulk = [&](const std::vector<AdminManagedRecord>& records, std::string_view collection, std::string_view action,
                          std::string_view value) {
        return run([&] { return applyBulkAction(*model->scope(), records, collection, action, value, selection()); });
    };
    // Taken from the first load and left unwritten through the refused cases, so the snapshots are
    // current and a refusal there is not caused by an outdated record.
    const auto employee = staff->front();
    const auto pupil = pupils->front();

    // Refused whole, before any write: employee-only actions for pupils, values outside their set, 101 records.
    const struct {
        const char* what;
        std::vector<AdminManagedRecord> records;
        const char* collection;
        const char* action;
        const char* value;
    } refused[] = {
        {"expiry for a pupil", {pupil}, "leerlingen", "vervaltOp", "2027-01-31"},
        {"teacher flag for a pupil", {pupil}, "leerlingen", "isDocent", "true"},
        {"a move for staff", {employee}, "medewerkers", "move", "klas-1b"},
        {"an unknown access value", {employee}, "medewerkers", "mcpToegang", "ja"},
        {"a teacher flag of text", {employee}, "medewerkers", "isDocent", "yes"},
        {"a loose day", {employee}, "medewerkers", "vervaltOp", "2027-1-31"},
        {"an impossible day", {employee}, "medewerkers", "vervaltOp", "2027-02-30"},
        {"an unknown action", {employee}, "medewerkers", "order", "1"},
        {"an unknown collection", {employee}, "accounts", "publish", ""},
    };
    for (const auto& entry : refused) EXPECT_FALSE(bulk(entry.records, entry.collection, entry.action, entry.value)) << entry.what;
    std::vector<AdminManagedRecord> many{employee};
    for (int index = 0; index < 100; ++index) many.push_back({"extra-" + std::to_string(index), {}});
    EXPECT_FALSE(bulk(many, "medewerkers", "mcpToegang", "toegestaan"));
    // The whole record is compared, metadata included, so even a changed modification date would
    // show that a refused request had written something.
    EXPECT_EQ(stored("medewerkers/" + employee.id), employee.data) << "nothing was written";

    // An expiry picked at 23:30 local time is stored as that local day.
    const auto lateEvening = QDateTime(QDate(2027, 3, 14), QTime(23, 30));
    const auto day = lateEvening.date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    ASSERT_TRUE(bulk({employee}, "medewerkers", "vervaltOp", day));
    const auto expiring = stored("medewerkers/" + employee.id);
    const auto expiresOn = adminDate(&expiring.at("vervaltOp"));
    ASSERT_TRUE(expiresOn);
    // The stored moment is turned back into a local day, matching how it was picked; reading it as
    // a UTC day could give a neighbouring date.
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(std::chrono::duration_cast<std::chrono::seconds>(expiresOn->time_since_epoch()).count()).date(),
              QDate(2027, 3, 14));
    // The loaded record is stale now: a second change on it is refused as changed elsewhere.
    EXPECT_FALSE(bulk({employee}, "medewerkers", "removeExpiry", ""));
    // The snapshot read after the expiry was written makes the same action acceptable. Removing
    // the expiry leaves the key with a null value instead of erasing it, which the next check
    // needs in order to find the key.
    ASSERT_TRUE(bulk({{employee.id, expiring}}, "medewerkers", "removeExpiry", ""));
    EXPECT_TRUE(stored("medewerkers/" + employee.id).at("vervaltOp").isNull());
    ASSERT_TRUE(bulk({{employee.id, stored("medewerkers/" + employee.id)}}, "medewerkers", "documentenMakenToegang", "niet-toegestaan"));
    EXPECT_EQ(stored("medewerkers/" + employee.id).at("documentenMakenToegang"), AnyValue("niet-toegestaan"));

    // Deleting pupils: one with an account stays as a draft; one without leaves its group and is gone.
    std::optional<AdminManagedRecord> withAccount, without;
    for (const auto& entry : *pupils) {
        if (recordBool(entry.data, "heeftAccount") && !withAccount) withAccount = entry;
        if (!recordBool(entry.data, "heeftAccount") && !recordGroupID(entry.data).empty() && !without) without = entry;
    }
    ASSERT_TRUE(withAccount && without);
    const auto groupPath = "groepen/" + recordGroupID(without->data);
    auto group = stored(groupPath);
    // Adds the reference to a copy of the group and writes the list back, so the group certainly
    // names the pupil before the deletion. The pupil's own record is not touched, which keeps the
    // loaded snapshot valid.
    auto& members = *group.at("leerlingen").arrayValue();
    members.push_back(AnyValue(served.local->firestore("demoschool")->document("leerlingen/" + without->id).value()));
    changeElsewhere(groupPath, {{"leerlingen", AnyValue(members)}});
    // Both pupils go in one request, so the outcome is decided per record: the first is kept as a
    // draft and the second is removed.
    ASSERT_TRUE(bulk({*withAccount, *without}, "leerlingen", "delete", ""));
    EXPECT_EQ(stored("leerlingen/" + withAccount->id).at("_fl_meta_").mapValue()->at("status"), AnyValue("draft"));
    EXPECT_FALSE(served.local->firestore("demoschool")->document("leerlingen/" + without->id).get()->exists());
    const auto groupAfter = stored(groupPath);
    for (const auto& entry : *groupAfter.at("leerlingen").arrayValue())
        EXPECT_FALSE(entry.referenceValue() && entry.referenceValue()->path.ends_with(without->id)) << "the group let go of the pupil";
}

TEST_F(OrganisationEndToEnd, AnEmployeeIsCreatedUnderTheStableIdAndAnotherTenantsRecordIsNeverMerged)
{
    AdminEmployee employee;
    employee.firstName = " Noor ";
    employee.lastName = "Haddad";
    employee.email = " Noor.Haddad@Demoschool.TEST ";
    employee.schoolID = "hoofdlocatie";
    ASSERT_TRUE(run([&] { return saveEmployee(*model->scope(), employee, selection()); }));
    // Uses the trimmed, lower-case address, whereas the input had blanks and capitals. Finding the
    // record under this id shows the save normalises the address before deriving the id.
    const auto id = stableRecordID("noor.haddad@demoschool.test", "", "demoschool");
    const auto made = stored("medewerkers/" + id);
    EXPECT_EQ(made.at("email"), AnyValue("noor.haddad@demoschool.test"));
    EXPECT_EQ(made.at("voornaam"), AnyValue("Noor"));
    EXPECT_EQ(made.at("alleVestigingen").arrayValue()->size(), 1u);
    EXPECT_EQ(valueAtDottedPath(made, "_fl_meta_.schema"), AnyValue("medewerkers"));
    EXPECT_TRUE(valueAtDottedPath(made, "_fl_meta_.createdDate") && valueAtDottedPath(made, "_fl_meta_.lastModifiedDate"));
    const auto school = stored("scholen/hoofdlocatie");
    const auto& staffList = *school.at("medewerkers").arrayValue();
    EXPECT_EQ(std::ranges::count_if(staffList, [&](const AnyValue& entry) {
                  return entry.referenceValue() && entry.referenceValue()->path.ends_with(id);
              }),
              1) << "the school lists the employee once";

    // Editing with another main branch: the record gains it, keeps the first, and is merged, not replaced.
    employee.id = id;
    employee.function = "Mentor";
    employee.schoolID = "bijlocatie";
    ASSERT_TRUE(run([&] { return saveEmployee(*model->scope(), employee, selection()); }));
    const auto edited = stored("medewerkers/" + id);
    EXPECT_EQ(edited.at("functie"), AnyValue("Mentor"));
    EXPECT_EQ(edited.at("alleVestigingen").arrayValue()->size(), 2u);
    EXPECT_EQ(edited.at("groepen"), made.at("groepen")) << "keys the editor does not write stay";
    EXPECT_EQ(valueAtDottedPath(edited, "_fl_meta_.createdDate"), valueAtDottedPath(made, "_fl_meta_.createdDate"))
        << "the record keeps the day it was made";

    // A record of another tenant under the id is never written; nor is a name of blanks.
    changeElsewhere("medewerkers/" + id, {{"_fl_meta_.locale", AnyValue("elders")}});
    employee.function = "Overgenomen";
    EXPECT_FALSE(run([&] { return saveEmployee(*model->scope(), employee, selection()); }));
    EXPECT_EQ(stored("medewerkers/" + id).at("functie"), AnyValue("Mentor"));
    employee.id.clear();
    employee.firstName = "  ";
    EXPECT_FALSE(run([&] { return saveEmployee(*model->scope(), employee, selection()); }));
}

TEST_F(OrganisationEndToEnd, ANewPupilJoinsAGroupOfItsOwnSchoolOnly)
{
    AdminStudent pupil;
    pupil.studentNumber = " 20261 ";
    pupil.firstName = "Yara";
    pupil.lastName = "Bos";
    pupil.email = "Yara.Bos@demoschool.test";
    pupil.schoolID = "bijlocatie";
    // The group belongs to "hoofdlocatie" while the pupil is placed at "bijlocatie". Below only
    // the school is changed and the same save succeeds, so the mismatch was the reason for the
    // refusal.
    pupil.groupID = "klas-1a";
    EXPECT_FALSE(run([&] { return saveStudent(*model->scope(), pupil, selection()); })) << "the group is of another school";
    // Derived from the lower-case address and the trimmed number, so " 20261 " and "20261" lead to
    // the same record. Here the id is also used to show that the refused save created nothing.
    const auto id = stableRecordID("yara.bos@demoschool.test", "20261", "demoschool");
    EXPECT_FALSE(served.local->firestore("demoschool")->document("leerlingen/" + id).get()->exists());
    pupil.schoolID = "hoofdlocatie";
    ASSERT_TRUE(run([&] { return saveStudent(*model->scope(), pupil, selection()); }));
    const auto made = stored("leerlingen/" + id);
    EXPECT_EQ(made.at("leerlingnummer"), AnyValue("20261"));
    EXPECT_EQ(made.at("heeftAccount"), AnyValue(false));
    EXPECT_EQ(made.at("accountType"), AnyValue("federated"));
    EXPECT_EQ(recordGroupID(made), "klas-1a");
    EXPECT_EQ(valueAtDottedPath(made, "_fl_meta_.schema"), AnyValue("leerlingen"));
    EXPECT_TRUE(valueAtDottedPath(made, "_fl_meta_.createdDate") && valueAtDottedPath(made, "_fl_meta_.lastModifiedDate"));
    // An edit merges names and keeps the stored number and group.
    pupil.id = id;
    pupil.studentNumber = "99999";
    pupil.groupID = "klas-1b";
    pupil.prefix = "van";
    // No current group is passed as the last argument, so "klas-1b" is ignored and the pupil stays
    // in "klas-1a". The test on moving pupils passes that argument and does change the group. The
    // number "99999" is dropped in the same way, while the new prefix is merged in.
    ASSERT_TRUE(run([&] { return saveStudent(*model->scope(), pupil, selection()); }));
    const auto edited = stored("leerlingen/" + id);
    EXPECT_EQ(edited.at("tussenvoegsel"), AnyValue("van"));
    EXPECT_EQ(edited.at("leerlingnummer"), AnyValue("20261"));
    EXPECT_EQ(recordGroupID(edited), "klas-1a");
    EXPECT_EQ(valueAtDottedPath(edited, "_fl_meta_.createdDate"), valueAtDottedPath(made, "_fl_meta_.createdDate"))
        << "the record keeps the day it was made";
}

TEST_F(OrganisationEndToEnd, PupilsMoveBetweenGroupsThroughTheBackendAndARefusedMoveChangesNothing)
{
    auto pupils = run([&] { return loadCollection(*model->scope(), "leerlingen", selection()); });
    ASSERT_TRUE(pupils);
    std::vector<AdminManagedRecord> inFirst;
    for (const auto& entry : *pupils)
        if (recordGroupID(entry.data) == "klas-1a") inFirst.push_back(entry);
    // Three pupils are needed, each with its own part: the first is edited and moved, the second
    // takes part in the bulk move, and the third stays put for the refused moves.
    ASSERT_GE(inFirst.size(), 3u);
    // Membership is kept on two sides, the pupil's group reference and the group's list of pupils,
    // and this looks at the list. A group without a list holds nobody. The slash before the id
    // demands the full last path segment, so an id that merely ends in the same characters does
    // not match.
    const auto holds = [&](std::string_view group, const std::string& id) {
        const auto data = stored("groepen/" + std::string(group));
        const auto found = data.find("leerlingen");
        if (found == data.end() || !found->second.arrayValue()) return false;
        return std::ranges::any_of(*found->second.arrayValue(), [&](const AnyValue& entry) {
            return entry.referenceValue() && entry.referenceValue()->path.ends_with("/" + id);
        });
    };

    // The editor's save of a stored pupil with another group merges, then moves it.
    auto edited = studentOfRecord(inFirst[0], "hoofdlocatie");
    edited.groupID = "klas-1b";
    edited.prefix = "ter";
    // The last argument names the group the pupil is expected to leave. The save runs in two
    // steps, first merging the fields and then asking the backend for the move.
    const auto saved = run([&] { return saveStudent(*model->scope(), edited, selection(), "klas-1a"); });
    ASSERT_TRUE(saved) << saved.error().description;
    auto after = stored("leerlingen/" + edited.id);
    EXPECT_EQ(recordGroupID(after), "klas-1b");
    EXPECT_EQ(after.at("tussenvoegsel"), AnyValue("ter"));
    EXPECT_FALSE(holds("klas-1a", edited.id));
    EXPECT_TRUE(holds("klas-1b", edited.id));
    EXPECT_EQ(run([&] { return groupStudentCount(*model->scope(), "klas-1b"); }), 1);

    // A refused move: the pupil is not in the source group. The merge before it stays; the group does not change.
    edited.prefix = "van der";
    // The pupil is in "klas-1b" by now, so naming "klas-1a" as the group to leave no longer fits
    // and the move step is refused. The merge has already been written by then, which is why the
    // error comes together with the stored prefix "van der". Callers cannot treat an error from
    // this save as nothing written.
    const auto refused = run([&] { return saveStudent(*model->scope(), edited, selection(), "klas-1a"); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description, "ADMIN.GROUP_MOVE.MEMBERSHIP");
    after = stored("leerlingen/" + edited.id);
    EXPECT_EQ(recordGroupID(after), "klas-1b");
    EXPECT_EQ(after.at("tussenvoegsel"), AnyValue("van der"));

    // The bulk move groups the chosen pupils by their own group: one from each group lands in klas-1a.
    const std::vector<AdminManagedRecord> chosen{{edited.id, after}, inFirst[1]};
    ASSERT_TRUE(run([&] { return applyBulkAction(*model->scope(), chosen, "leerlingen", "move", "klas-1a", selection()); }));
    EXPECT_EQ(recordGroupID(stored("leerlingen/" + edited.id)), "klas-1a");
    EXPECT_EQ(recordGroupID(stored("leerlingen/" + inFirst[1].id)), "klas-1a");
    EXPECT_EQ(run([&] { return groupStudentCount(*model->scope(), "klas-1b"); }), 0);

    // Moves to a group that does not exist, or of unknown pupils, are refused with the backend's code.
    const struct {
        std::vector<std::string> ids;
        const char* source;
        const char* target;
        const char* key;
    } refusals[] = {
        {{inFirst[2].id}, "klas-1a", "geen-groep", "ADMIN.GROUP_MOVE.UNAVAILABLE"},
        {{"niemand"}, "klas-1a", "klas-1b", "ADMIN.GROUP_MOVE.UNAVAILABLE"},
        {{inFirst[2].id}, "klas-1b", "klas-1a", "ADMIN.GROUP_MOVE.MEMBERSHIP"},
    };
    for (const auto& entry : refusals) {
        const auto moved = run([&] { return moveStudentsToGroup(*model->scope(), entry.ids, entry.source, entry.target, selection()); });
        ASSERT_FALSE(moved) << entry.target;
        EXPECT_EQ(moved.error().description, entry.key);
    }
    EXPECT_EQ(recordGroupID(stored("leerlingen/" + inFirst[2].id)), "klas-1a");
}

TEST_F(OrganisationEndToEnd, EmployeesAreAssignedToAnotherSchoolAndGainMainBranchesAndDepartments)
{
    auto staff = run([&] { return loadCollection(*model->scope(), "medewerkers", selection()); });
    ASSERT_TRUE(staff);
    std::optional<AdminManagedRecord> employee;
    for (const auto& entry : *staff)
        if (entry.id == "medewerker") employee = entry;
    ASSERT_TRUE(employee);
    ASSERT_EQ(employee->data.at("alleVestigingen").arrayValue()->size(), 1u) << "seeded at the main location only";
    const auto listsEmployee = [&](std::string_view school, const std::string& id) {
        const auto data = stored("scholen/" + std::string(school));
        const auto found = data.find("medewerkers");
        return found != data.end() && found->second.arrayValue() &&
               std::ranges::any_of(*found->second.arrayValue(), [&](const AnyValue& entry) {
                   return entry.referenceValue() && entry.referenceValue()->path.ends_with("/" + id);
               });
    };

    // The assignment counts the assigned employees; an unknown one is the first refusal beside the notice.
    const auto assigned = run([&] { return assignEmployeesToSchool(*model->scope(), {"medewerker", "niemand"}, "bijlocatie", selection()); });
    ASSERT_TRUE(assigned) << assigned.error().description;
    EXPECT_EQ(assigned->notice, "ADMIN.SCHOOL_ASSIGN.SUCCESS: 1 / 2");
    ASSERT_TRUE(assigned->partialFailure);
    EXPECT_EQ(assigned->partialFailure->description, "ADMIN.SCHOOL_ASSIGN.UNAVAILABLE");
    auto after = stored("medewerkers/medewerker");
    EXPECT_EQ(after.at("alleVestigingen").arrayValue()->size(), 2u) << "the employee stays at the chosen school too";
    EXPECT_TRUE(listsEmployee("bijlocatie", "medewerker"));
    EXPECT_FALSE(run([&] { return assignEmployeesToSchool(*model->scope(), {"medewerker"}, "hoofdlocatie", selection()); }))
        << "the chosen school itself is no target";
    EXPECT_FALSE(run([&] { return applyBulkAction(*model->scope(), {{"medewerker", after}}, "leerlingen", "assignSchool", "bijlocatie", selection()); }));

    // Departments arrive as the chosen list, so a name holding a comma is one department.
    const auto school = run([&] { return loadSchool(*model->scope(), "hoofdlocatie", selection()); });
    ASSERT_TRUE(school);
    EXPECT_EQ(school->id, "hoofdlocatie");
    EXPECT_EQ(schoolDepartments(*school), (std::vector<std::string>{"Onderbouw", "Bovenbouw, havo/vwo"}));
    {
        // Only a published school of this tenant, named by a record id, is read.
        const auto meta = stored("scholen/hoofdlocatie").at("_fl_meta_");
        // The metadata is filled only for the cases that alter the stored school; the other two
        // differ in the id alone and leave the database untouched.
        struct Refused {
            const char* name;
            std::string schoolID;
            std::optional<AnyValue::Map> meta;
        };
        auto draft = *meta.mapValue();
        draft["status"] = AnyValue("draft");
        auto elsewhere = *meta.mapValue();
        elsewhere["locale"] = AnyValue("andere-stichting");
        for (const auto& refused : std::vector<Refused>{{"not a record id", "../hoofdlocatie", std::nullopt},
                                                        {"no such school", "nergens", std::nullopt},
                                                        {"a draft school", "hoofdlocatie", draft},
                                                        {"another tenant's school", "hoofdlocatie", elsewhere}}) {
            if (refused.meta) changeElsewhere("scholen/hoofdlocatie", {{"_fl_meta_", AnyValue(*refused.meta)}});
            const auto read = run([&] { return loadSchool(*model->scope(), refused.schoolID, selection()); });
            // Put back before the result is judged, so the next case and the rest of the test
            // start from the published school again.
            if (refused.meta) changeElsewhere("scholen/hoofdlocatie", {{"_fl_meta_", meta}});
            EXPECT_FALSE(read) << refused.name;
        }
    }
    {
        // A list that is not all texts is no department list.
        const auto listed = stored("scholen/hoofdlocatie").at("afdelingen");
        changeElsewhere("scholen/hoofdlocatie", {{"afdelingen", AnyValue(AnyValue::Array{AnyValue("Onderbouw"), AnyValue(3)})}});
        const auto mixed = run([&] { return loadSchool(*model->scope(), "hoofdlocatie", selection()); });
        // Restored ahead of the fatal check below. The single number makes the whole list count as
        // empty; "Onderbouw" is not kept on its own.
        changeElsewhere("scholen/hoofdlocatie", {{"afdelingen", listed}});
        ASSERT_TRUE(mixed);
        EXPECT_EQ(schoolDepartments(*mixed), std::vector<std::string>{});
    }
    // The record's own departments stay; the chosen ones join them, sorted, each once.
    const auto departmentsOf = [](const Record& data) {
        std::vector<std::string> names;
        // An entry that is not a text becomes an empty string instead of being skipped, so it
        // shows up as a difference in the comparisons below.
        if (const auto found = data.find("afdelingen"); found != data.end() && found->second.arrayValue())
            for (const auto& entry : *found->second.arrayValue()) names.push_back(entry.stringValue() ? *entry.stringValue() : "");
        return names;
    };
    auto expected = departmentsOf(after);
    ASSERT_TRUE(run([&] {
        // The departments travel in the last argument as a list, and the text value stays empty.
        // The blanks around the name are trimmed before it is matched with the school's
        // departments.
        return applyBulkAction(*model->scope(), {{"medewerker", after}}, "medewerkers", "afdelingen", "", selection(), {" Bovenbouw, havo/vwo "});
    }));
    const auto sortedOnce = [](std::vector<std::string>& names) {
        std::ranges::sort(names);
        // std::unique drops only neighbouring duplicates, so the sort has to come first.
        names.erase(std::unique(names.begin(), names.end()), names.end());
    };
    expected.push_back("Bovenbouw, havo/vwo");
    sortedOnce(expected);
    after = stored("medewerkers/medewerker");
    EXPECT_EQ(departmentsOf(after), expected) << "a name holding a comma is one department";
    ASSERT_TRUE(run([&] {
        // One of the two is already on the record, so only "Onderbouw" is new. The record passed
        // in was read after the previous write, as each successful action makes the older snapshot
        // outdated.
        return applyBulkAction(*model->scope(), {{"medewerker", after}}, "medewerkers", "afdelingen", "", selection(), {"Onderbouw", "Bovenbouw, havo/vwo"});
    }));
    expected.push_back("Onderbouw");
    sortedOnce(expected);
    after = stored("medewerkers/medewerker");
    EXPECT_EQ(departmentsOf(after), expected) << "added, sorted, none twice";
    // "Bovenbouw" is just the part of a department's name before the comma and not a department
    // itself. A name of blanks and an empty list are refused too, and the comparison after the
    // loop shows that none of the three wrote anything.
    for (const auto& names : {std::vector<std::string>{"Bovenbouw"}, std::vector<std::string>{" "}, std::vector<std::string>{}})
        EXPECT_FALSE(run([&] { return applyBulkAction(*model->scope(), {{"medewerker", after}}, "medewerkers", "afdelingen", "", selection(), names); }));
    EXPECT_EQ(stored("medewerkers/medewerker"), after);

    // The main branch becomes the other school, which lists the employee.
    changeElsewhere("scholen/bijlocatie", {{"medewerkers", AnyValue(AnyValue::Array{})}});
    ASSERT_TRUE(run([&] { return applyBulkAction(*model->scope(), {{"medewerker", after}}, "medewerkers", "hoofdvestiging", "bijlocatie", selection()); }));
    after = stored("medewerkers/medewerker");
    EXPECT_EQ(recordMainBranchID(after), "bijlocatie");
    // Still two, because "bijlocatie" was already among the branches and is not added again.
    EXPECT_EQ(after.at("alleVestigingen").arrayValue()->size(), 2u);
    EXPECT_TRUE(listsEmployee("bijlocatie", "medewerker"));
    EXPECT_FALSE(run([&] { return applyBulkAction(*model->scope(), {{"medewerker", after}}, "medewerkers", "hoofdvestiging", "elders", selection()); }));
}

TEST_F(OrganisationEndToEnd, TheInterfaceModeIsSetOnThePeoplesSignInAccounts)
{
    auto staff = run([&] { return loadCollection(*model->scope(), "medewerkers", selection()); });
    ASSERT_TRUE(staff);
    std::vector<AdminManagedRecord> chosen;
    for (const auto& entry : *staff)
        if (entry.id == "docent" || entry.id == "medewerker" || entry.id == "concierge") chosen.push_back(entry);
    ASSERT_EQ(chosen.size(), 3u);
    // Separates two cases: no value means there is no account with this address, and a null value
    // means the account exists but has no mode yet. Accounts are in the default database and are
    // found by address, not by the employee's id.
    const auto modeOf = [&](std::string_view email) -> std::optional<AnyValue> {
        auto found = served.local->firestore()->collection("accounts").where("email", CloudBackend::FilterOperator::equal, AnyValue(std::string(email))).get();
        if (!found || found->documents.empty()) return std::nullopt;
        const auto* mode = found->documents.front().get("interfaceMode");
        return mode ? std::optional(*mode) : std::optional(AnyValue());
    };
    ASSERT_TRUE(modeOf("docent@demoschool.test"));
    ASSERT_FALSE(modeOf("concierge@demoschool.test")) << "the seeded caretaker has no account";

    // An unknown mode is refused. The same three records are accepted right after with "basic", so
    // the value is what made the difference.
    EXPECT_FALSE(run([&] { return applyBulkAction(*model->scope(), chosen, "medewerkers", "interfaceMode", "simple", selection()); }));
    auto worded = selection();
    // The placeholder comes back untouched from the translation, so the 2 in the notice is filled
    // in by the store. It counts the accounts reached and not the three people chosen.
    worded.translate = [](std::string_view key) { return std::string(key) + ": {{count}}"; };
    const auto done = run([&] { return applyBulkAction(*model->scope(), chosen, "medewerkers", "interfaceMode", "basic", worded); });
    ASSERT_TRUE(done) << done.error().description;
    EXPECT_EQ(done->notice, "ADMIN.INTERFACE_MODE_UPDATED: 2") << "two of the three have an account";
    EXPECT_EQ(modeOf("docent@demoschool.test"), AnyValue("basic"));
    EXPECT_EQ(modeOf("medewerker@demoschool.test"), AnyValue("basic"));

    // A person changed since loading refuses the whole request.
    changeElsewhere("medewerkers/docent", {{"functie", AnyValue("Mentor")}});
    EXPECT_FALSE(run([&] { return applyBulkAction(*model->scope(), chosen, "medewerkers", "interfaceMode", "advanced", selection()); }));
    EXPECT_EQ(modeOf("medewerker@demoschool.test"), AnyValue("basic"));
}

} // namespace
} // namespace Korvane::Admin
