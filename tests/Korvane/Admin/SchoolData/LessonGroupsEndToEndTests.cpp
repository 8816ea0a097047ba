// The console's lesson groups against korvane-backend over the REST client with the demo seed:
// the board administrator lists the chosen school's groups, creates one, changes and deletes it;
// a change made elsewhere, a pupil of another school, an inactive or draft pupil, a name on a
// synchronised group and a stored group naming another school document are refused with nothing written.

#include "Korvane/Admin/AdminTestFixture.h"
#include "Korvane/Admin/People/GroupStore.h"
#include "Korvane/Admin/SchoolData/LessonGroupStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;

// Gives the tests two routes to the same data. groups(), group() and save() go through the
// console's own functions with the model's scope and chosen school, while database(), reference()
// and addPupil() reach the served store directly, so a test can play a change made elsewhere.
class LessonGroupsEndToEnd : public AdminTesting::AdminEndToEndTest {
protected:
    // The wrapper is needed because a fatal failure inside signIn() would only leave signIn(). The
    // last check pins the school that the ids in the tests rely on.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoBoard));
        openModel();
        loadModel();
        ASSERT_EQ(model->schoolID(), "hoofdlocatie");
    }

    std::shared_ptr<CloudBackend::Firestore> database() { return served.local->firestore("demoschool"); }
    // A failed load is recorded as a test failure and gives an empty list, so the caller carries
    // on instead of reading an absent result.
    std::vector<AdminManagedRecord> groups()
    {
        auto records = run([&] { return loadLessonGroups(*model->scope(), OrganisationSelection::of(*model)); });
        EXPECT_TRUE(records) << records.error().description;
        return records ? *records : std::vector<AdminManagedRecord>{};
    }
    // Searches a fresh load of the chosen school's list, so nullopt means the group is not in that
    // list, which says nothing about the same id elsewhere in the store.
    std::optional<AdminManagedRecord> group(std::string_view id)
    {
        for (auto& entry : groups())
            if (entry.id == id) return entry;
        return std::nullopt;
    }
    // The selection is taken at the moment of the call. A test that needs the school as it was
    // earlier, or its own check, calls saveLessonGroup itself.
    AdminResult<void> save(bool remove, const AdminManagedRecord& loaded, Record values)
    {
        return run([&] { return saveLessonGroup(*model->scope(), remove, loaded, values, OrganisationSelection::of(*model)); });
    }
    AnyValue reference(const std::string& path) { return AnyValue(database()->document(path).value()); }
    // Writes straight to the store, so a pupil can have a state the console would not offer. The
    // id doubles as the first name, and the school is a bare id that becomes a reference under
    // scholen.
    void addPupil(const std::string& id, const std::string& school, const char* status, bool active)
    {
        ASSERT_TRUE(database()->document("leerlingen/" + id).set(Record{
            {"voornaam", AnyValue(id)},
            {"isActive", AnyValue(active)},
            {"school", reference("scholen/" + school)},
            {"_fl_meta_", AnyValue::map({{"env", AnyValue("production")}, {"schema", AnyValue("leerlingen")},
                                         {"status", AnyValue(status)}, {"locale", AnyValue("demoschool")}})}}));
    }
    // Works on its own copy, so a shared base record stays as it was. An existing key is replaced:
    // an order of 2 with 5 given becomes 5.
    static Record with(Record values, const std::string& key, AnyValue value)
    {
        values[key] = std::move(value);
        return values;
    }
    // People are handed to a save as plain ids, although they are read back as references. An
    // empty list gives a present but empty array, not a missing field.
    static AnyValue ids(std::initializer_list<const char*> list)
    {
        AnyValue::Array values;
        for (const auto* id : list) values.emplace_back(id);
        return AnyValue(std::move(values));
    }
};

TEST_F(LessonGroupsEndToEnd, AGroupIsCreatedChangedAndDeleted)
{
    const auto before = groups();
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(std::ranges::any_of(before, [](const AdminManagedRecord& entry) { return entry.id == "leesclub-inlogcode"; }));

    const Record created{{"naam", AnyValue("  Wiskunde 2B ")}, {"schooljaar", AnyValue("2025/2026")}, {"order", AnyValue(7)},
                         {"inlogcode", AnyValue(false)}, {"status", AnyValue("draft")},
                         {"medewerkers", ids({"medewerker"})}, {"leerlingen", ids({"klas1a-01", "klas1a-02"})}};
    // A creation is the new id with empty loaded data; the other saves pass the record as it was
    // read.
    ASSERT_TRUE(save(false, {"wiskunde-2b", {}}, created));
    auto stored = group("wiskunde-2b");
    ASSERT_TRUE(stored);
    // The outer spaces of "  Wiskunde 2B " are gone and the inner one is kept.
    EXPECT_EQ(*stored->data.at("naam").stringValue(), "Wiskunde 2B");
    EXPECT_EQ(*valueAtDottedPath(stored->data, "_fl_meta_.status")->stringValue(), "draft");
    EXPECT_EQ(referenceID(&stored->data.at("school")), "hoofdlocatie");
    EXPECT_EQ(stored->data.at("leerlingen").arrayValue()->size(), 2u);
    // The same id again is taken.
    EXPECT_FALSE(save(false, {"wiskunde-2b", {}}, created));

    // Leaves out the name and the status. The name must survive, while the status must go from
    // draft to publish. The pupil list is replaced, not merged: two pupils become the one given.
    ASSERT_TRUE(save(false, *stored, {{"order", AnyValue(8)}, {"inlogcode", AnyValue(true)}, {"leerlingen", ids({"klas1a-03"})}}));
    stored = group("wiskunde-2b");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->data.at("order"), AnyValue(8));
    EXPECT_EQ(*stored->data.at("naam").stringValue(), "Wiskunde 2B");
    EXPECT_EQ(*valueAtDottedPath(stored->data, "_fl_meta_.status")->stringValue(), "publish");
    ASSERT_EQ(stored->data.at("leerlingen").arrayValue()->size(), 1u);
    EXPECT_EQ(referenceID(&stored->data.at("leerlingen").arrayValue()->front()), "klas1a-03");

    // Passes the record reloaded after the change, since the earlier copy no longer matches what
    // is stored.
    ASSERT_TRUE(save(true, *stored, {}));
    EXPECT_FALSE(group("wiskunde-2b"));
}

// The editor offers only the school's published people that are not switched off.
TEST_F(LessonGroupsEndToEnd, TheEditorOffersOnlyPublishedActivePeople)
{
    // The other three pupils each differ from this one in a single property, so each absence below
    // has one cause.
    addPupil("actief", "hoofdlocatie", "publish", true);
    addPupil("gestopt", "hoofdlocatie", "publish", false);
    addPupil("concept", "hoofdlocatie", "draft", true);
    addPupil("elders", "bijlocatie", "publish", true);
    const auto pupils = run([&] { return loadPeople(*model->scope(), "leerlingen", OrganisationSelection::of(*model)); });
    ASSERT_TRUE(pupils) << pupils.error().description;
    // Looks for single ids instead of counting, because the list may also hold pupils of the demo
    // seed.
    const auto offered = [&](std::string_view id) {
        return std::ranges::any_of(*pupils, [&](const AdminManagedRecord& record) { return record.id == id; });
    };
    EXPECT_TRUE(offered("actief"));
    for (const auto* id : {"gestopt", "concept", "elders"}) EXPECT_FALSE(offered(id)) << id;
}

TEST_F(LessonGroupsEndToEnd, RefusesWhatChangedElsewhereAndPeopleOutsideTheSchool)
{
    addPupil("elders", "bijlocatie", "publish", true);
    addPupil("gestopt", "hoofdlocatie", "publish", false);
    addPupil("concept", "hoofdlocatie", "draft", true);
    auto loaded = group("leesclub-inlogcode");
    ASSERT_TRUE(loaded);
    const Record change{{"order", AnyValue(2)}, {"inlogcode", AnyValue(true)}};
    // The first three exist but may not be chosen; the last was not added here and stands for a
    // reference to nothing.
    for (const auto* pupil : {"elders", "gestopt", "concept", "bestaat-niet"}) {
        auto values = change;
        values["leerlingen"] = AnyValue(AnyValue::Array{AnyValue(pupil)});
        const auto written = save(false, *loaded, values);
        // Fatal, because the next line reads the error, which exists only after a refusal.
        ASSERT_FALSE(written) << pupil;
        EXPECT_EQ(written.error().description, unavailableFailure().description) << pupil;
    }
    // One comparison of the whole record covers all four refusals.
    EXPECT_EQ(group("leesclub-inlogcode")->data, loaded->data);

    // Goes past the console, so loaded still holds the old name when the next save uses it.
    ASSERT_TRUE(database()->document("lesgroepen/leesclub-inlogcode").update(Record{{"naam", AnyValue("Elders gewijzigd")}}));
    EXPECT_FALSE(save(false, *loaded, with(change, "naam", AnyValue("Mijn naam"))));
    EXPECT_EQ(*group("leesclub-inlogcode")->data.at("naam").stringValue(), "Elders gewijzigd");

    // A synchronised group keeps its name; its order may change.
    ASSERT_TRUE(database()->document("lesgroepen/leesclub-inlogcode").update(Record{{"oorsprong", AnyValue("somtoday")}}));
    // Without this reload the save could be refused for its outdated record, and the rule about
    // the name would go untested.
    loaded = group("leesclub-inlogcode");
    EXPECT_FALSE(save(false, *loaded, with(change, "naam", AnyValue("Nieuw"))));
    EXPECT_TRUE(save(false, *loaded, with(change, "order", AnyValue(5))));
}

// The stored group must name the school's own document: the same id in another collection or
// another database is another school. The transaction body refuses it by itself, and so does the save.
TEST_F(LessonGroupsEndToEnd, AStoredGroupOfAnotherSchoolDocumentIsRefused)
{
    const auto document = database()->document("lesgroepen/leesclub-inlogcode");
    const Record change{{"order", AnyValue(2)}, {"inlogcode", AnyValue(true)}};
    // Each refused value carries the id hoofdlocatie in some form, so a comparison by id alone
    // would accept them all. The accepted case comes last because it is the one that changes the
    // group.
    const struct {
        const char* name;
        AnyValue school;
        bool accepted;
    } cases[] = {
        {"another collection", reference("locaties/hoofdlocatie"), false},
        {"another database", AnyValue(DesktopCore::DocumentReference{"anderschool", "scholen/hoofdlocatie"}), false},
        {"the id as text", AnyValue("hoofdlocatie"), false},
        {"the school's document", reference("scholen/hoofdlocatie"), true},
    };
    for (const auto& test : cases) {
        ASSERT_TRUE(document.update(Record{{"school", test.school}})) << test.name;
        // Read after the update, so the record is current and a refusal can't come from a change
        // made elsewhere.
        const AdminManagedRecord loaded{"leesclub-inlogcode", document.get()->data()};
        const auto scope = model->scope();
        const auto selection = OrganisationSelection::of(*model);
        LessonGroupSave prepared;
        prepared.groupID = loaded.id;
        prepared.values = change;
        prepared.status = "publish";
        // Built by hand to run the transaction body without the steps saveLessonGroup takes around
        // it.
        const LessonGroupSettled settled{"hoofdlocatie", scope->db()->document("scholen/hoofdlocatie"),
                                         scope->db()->document("lesgroepen/leesclub-inlogcode"), loaded.data, prepared};
        // Filled by the transaction body when access is the problem. It must stay empty here, so
        // that the refusal is known to come from the school.
        std::optional<AdminError> accessFailure;
        const auto written = run([&] {
            return scope->db()->runTransaction([&](CloudBackend::Transaction& transaction) {
                return saveLessonGroupInTransaction(transaction, *scope, selection, settled, accessFailure);
            });
        });
        EXPECT_EQ(written.has_value(), test.accepted) << test.name;
        EXPECT_FALSE(accessFailure) << test.name;
        if (!written) {
            EXPECT_EQ(transactionFailure(written.error(), lessonGroupRefusedMarker).description,
                      unavailableFailure().description)
                << test.name;
            EXPECT_EQ(document.get()->data(), loaded.data) << test.name << ": nothing is written";
            // The same record can be used again for the full save, as the line above has shown
            // that the first attempt left it unchanged.
            const auto saved = save(false, loaded, change);
            ASSERT_FALSE(saved) << test.name;
            EXPECT_EQ(saved.error().description, unavailableFailure().description) << test.name;
            EXPECT_EQ(document.get()->data(), loaded.data) << test.name << ": nothing is written";
        } else {
            EXPECT_EQ(document.get()->data().at("order"), AnyValue(2)) << test.name;
        }
    }
}

// The school is kept as the editor started the save; a switch before its transaction refuses every
// kind of save, and a save without one goes through.
TEST_F(LessonGroupsEndToEnd, ASchoolSwitchWhileSavingRefusesTheSave)
{
    const Record created{{"naam", AnyValue("Kunst 1")}, {"schooljaar", AnyValue("2025/2026")}, {"order", AnyValue(3)},
                         {"inlogcode", AnyValue(false)}, {"medewerkers", ids({"medewerker"})}, {"leerlingen", ids({})}};
    // Falls back to the id with empty data, the form a creation takes, so one loop body serves
    // creation, change and deletion.
    const auto kept = [&](std::string_view id) { return group(id).value_or(AdminManagedRecord{std::string(id), {}}); };
    // The cases build on each other and must keep their order: the second creates the group that
    // the third and fourth fail to alter and the fifth deletes. The last field tells whether the
    // group exists after the case.
    const struct {
        const char* name;
        bool remove;
        Record values;
        bool switchSchool;
        bool stored;
    } cases[] = {
        {"creation", false, created, true, false},
        {"creation", false, created, false, true},
        {"change", false, {{"order", AnyValue(9)}, {"inlogcode", AnyValue(true)}}, true, true},
        {"deletion", true, {}, true, true},
        {"deletion", true, {}, false, false},
    };
    for (const auto& test : cases) {
        const auto loaded = kept("kunst-1");
        // Must be taken before the switch below; taken afterwards, it would already name the new
        // school and there would be nothing to refuse.
        const auto selection = OrganisationSelection::of(*model);
        if (test.switchSchool) model->setSchoolID("bijlocatie");
        const auto written = run([&] { return saveLessonGroup(*model->scope(), test.remove, loaded, test.values, selection); });
        EXPECT_EQ(written.has_value(), !test.switchSchool) << test.name;
        if (!written) {
            EXPECT_EQ(written.error().description, unavailableFailure().description) << test.name;
        }
        // Switched back before reading, because group() lists the chosen school only and the next
        // case must start from this school too.
        model->setSchoolID("hoofdlocatie");
        const auto after = group("kunst-1");
        EXPECT_EQ(after.has_value(), test.stored) << test.name;
        // Skips the refused creation, which leaves no record to compare.
        if (after && test.switchSchool) {
            EXPECT_EQ(after->data, loaded.data) << test.name << ": unchanged";
        }
    }
}

// Another account signed in while the save's transaction runs is the account's failure, not a
// refusal, and nothing is written.
TEST_F(LessonGroupsEndToEnd, AnAccountChangeDuringTheSaveKeepsItsOwnFailure)
{
    const Record created{{"naam", AnyValue("Kunst 2")}, {"schooljaar", AnyValue("2025/2026")}, {"order", AnyValue(4)},
                         {"inlogcode", AnyValue(false)}, {"medewerkers", ids({"medewerker"})}, {"leerlingen", ids({})}};
    auto selection = OrganisationSelection::of(*model);
    // The check of the chosen school runs inside the transaction, between its two access checks:
    // another account of the tenant signs in there, so the reads go on and the second check fails.
    bool switched = false;
    selection.stillChosen = [&] {
        // Only the first call signs in, however often the check is asked. It still answers true
        // each time, so the choice of school can't be what fails the save.
        if (!std::exchange(switched, true)) {
            EXPECT_TRUE(rest->auth()->signInWithPassword(AdminTesting::schoolAdministrator.email, AdminTesting::schoolAdministrator.password));
        }
        return true;
    };
    const auto written = run([&] { return saveLessonGroup(*model->scope(), false, {"kunst-2", {}}, created, selection); });
    ASSERT_FALSE(written);
    // Domain and code together identify the failure; the next check makes sure that it is not
    // worded as an ordinary refusal.
    EXPECT_EQ(std::pair(written.error().domain, written.error().code), std::pair(accessRefused().domain, accessRefused().code))
        << written.error().description;
    EXPECT_NE(written.error().description, unavailableFailure().description);
    // Read from the store directly, as group() would load through the console, where another
    // account is now signed in.
    EXPECT_FALSE(database()->document("lesgroepen/kunst-2").get()->exists()) << "nothing is written";
}

} // namespace
} // namespace Korvane::Admin

int main(int argc, char** argv)
{
    // Qt keeps referring to argc and argv, so they must outlive the application object, which in
    // turn has to exist while the tests run.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
