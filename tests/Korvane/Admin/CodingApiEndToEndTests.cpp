// The coding API against korvane-backend over the REST client with the demo seed, as the demo board
// administrator: the integration and its three keys, a budget change, a bulk creation, revocations
// with one failing, the switch and the usage report.

#include "Korvane/Admin/AdminTestFixture.h"
#include "Korvane/Admin/CodingApi/AdminCoderenView.h"
#include "Korvane/Admin/CodingApi/CodingApiService.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using M = CodingRecord;

// The tests call the admin code the way the screens do, through the model's scope, and then read
// the backend's store directly to see what was really kept. SetUp signs in and opens the model, so
// each test starts with a scope. The usual path is to load the management record, build people
// with their keys attached from it, change something, and compare both the reply and the stored
// records. The last test leaves the client out and invokes the backend's functions with claims it
// writes itself.
class CodingApiEndToEnd : public AdminTesting::AdminEndToEndTest {
protected:
    void SetUp() override
    {
        // A failed sign-in returns here, so no model is opened without a session.
        ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoBoard));
        openModel();
    }

    // Reads the integration and its keys through the backend function, afresh on each call. A
    // failure is recorded with its description and gives an empty result, because a function with
    // a return value cannot use ASSERT.
    CodingManagement management()
    {
        auto loaded =
            callBackendFunction(*model->scope(), "getCoderenApiBeheer", {{"tenantId", AnyValue("demoschool")}});
        EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().description);
        return loaded ? codingManagement(*loaded) : CodingManagement{};
    }
    // The directory's rows for the seeded people (no records loaded: the keys name them).
    AdminCoderenUser person(const std::string& id, const std::string& type, const std::vector<M>& keys)
    {
        AdminCoderenUser user;
        user.id = id;
        user.type = type;
        user.name = "Naam " + id;
        user.email = id + "@demoschool.test";
        user.schoolID = "hoofdlocatie";
        user.schoolName = "Hoofdlocatie";
        // attachKeys works on a list of people, so the one person is wrapped in a list and taken
        // out again with the key that names him, if there is one.
        std::vector<AdminCoderenUser> one{user};
        attachKeys(one, keys);
        return one.front();
    }
    std::vector<M> storedKeys() const
    {
        auto found = served.local->firestore("demoschool")->collection("coderenSleutels").get();
        std::vector<M> keys;
        if (found)
            for (const auto& document : found->documents) {
                auto data = document.data();
                // A document's id is not part of its data, so it is added to give the record the
                // "id" that the other code reads.
                data["id"] = AnyValue(std::string(document.id()));
                keys.push_back(std::move(data));
            }
        return keys;
    }
    // Reads one key past the backend functions. A missing document gives an empty map, on which
    // at() throws, so a test cannot mistake it for a stored value.
    M stored(const std::string& id) const
    {
        auto snapshot = served.local->firestore("demoschool")->document("coderenSleutels/" + id).get();
        return snapshot && snapshot->exists() ? snapshot->data() : M{};
    }
};

TEST_F(CodingApiEndToEnd, TheBoardAdministratorReadsTheIntegrationAndChangesAKeysBudget)
{
    const auto loaded = management();
    ASSERT_TRUE(loaded.integration);
    EXPECT_TRUE(recordEnabled(loaded.integration));
    ASSERT_EQ(loaded.keys.size(), 3u);

    const auto docent = person("docent", "medewerker", loaded.keys);
    ASSERT_TRUE(docent.hasLiveKey());
    // An AnyValue without an argument is null, so both dates are sent as explicit nulls and not
    // left out.
    const M change{{"budgetCents", AnyValue(std::int64_t{2500})}, {"autoRenew", AnyValue(false)},
                   {"validFrom", AnyValue()}, {"validUntil", AnyValue()}};
    const auto outcome = createOrUpdateKeys(*model->scope(), {docent}, change);
    ASSERT_TRUE(outcome) << outcome.error().description;
    // One person with a live key leads to a budget update of that key; none is created, so there
    // is no new key to show.
    EXPECT_EQ(outcome->function, "updateCoderenApiKeyBudget");
    EXPECT_FALSE(outcome->newKey);
    const auto key = stored("sleutel-docent");
    EXPECT_EQ(key.at("budgetCents"), AnyValue(std::int64_t{2500}));
    // The change did not mention the amount spent, and the update must not reset it.
    EXPECT_EQ(key.at("autoRenew"), AnyValue(false));
    // What the key has used stays the backend's.
    EXPECT_EQ(key.at("spentCents"), AnyValue(std::int64_t{1640}));

    // A budget of nothing is refused and leaves the stored one.
    const auto refused = createOrUpdateKeys(*model->scope(), {docent}, {{"budgetCents", AnyValue(std::int64_t{0})}});
    EXPECT_FALSE(refused);
    // Still the 2500 of the update above, so the refusal came before anything was written.
    EXPECT_EQ(stored("sleutel-docent").at("budgetCents"), AnyValue(std::int64_t{2500}));
}

TEST_F(CodingApiEndToEnd, OneRevokedKeyGetsANewKeyAndTwoPeopleGoInOneBulkCall)
{
    const auto loaded = management();
    // 7.5 becomes 750 cents, which is checked on a reloaded key at the end.
    const auto change = *budgetChange(BudgetDraft{.budget = 7.5});
    const auto mira = person("medewerker", "medewerker", loaded.keys);
    ASSERT_TRUE(mira.key);
    // There is a key record but it is no longer in force; that is why the call below creates a key
    // and does not update one.
    ASSERT_FALSE(mira.hasLiveKey());
    const auto created = createOrUpdateKeys(*model->scope(), {mira}, change);
    ASSERT_TRUE(created) << created.error().description;
    EXPECT_EQ(created->function, "createCoderenApiKey");
    ASSERT_TRUE(created->newKey);
    EXPECT_TRUE(created->newKey->starts_with("kvc-"));
    // Only the key's beginning is stored, never the key itself.
    for (const auto& key : storedKeys())
        for (const auto& [field, value] : key) EXPECT_NE(value, AnyValue(*created->newKey)) << field;

    // More than one person goes through the bulk function. The results are read by position below,
    // so the pupil with a live key must stay second.
    const auto bulk = createOrUpdateKeys(*model->scope(),
                                       {person("schoolbeheerder", "medewerker", loaded.keys), person("leerling", "leerling", loaded.keys),
                                        person("klas1a-01", "leerling", loaded.keys)},
                                       change);
    ASSERT_TRUE(bulk) << bulk.error().description;
    EXPECT_EQ(bulk->function, "bulkCreateCoderenApiKeys");
    ASSERT_TRUE(bulk->bulkResults);
    ASSERT_EQ(bulk->bulkResults->size(), 3u);
    const auto counts = bulkCounts(*bulk->bulkResults);
    EXPECT_EQ(counts.created, 2);
    // Lotte's key is in force: the backend leaves it.
    EXPECT_EQ(counts.skipped, 1);
    EXPECT_EQ(codingText((*bulk->bulkResults)[1], "status"), "skipped");
    // Three seeded keys, one made for the single person and two by the bulk call; the revoked
    // record stays beside its successor.
    EXPECT_EQ(storedKeys().size(), 6u);

    const auto reloaded = management();
    const auto bas = person("schoolbeheerder", "medewerker", reloaded.keys);
    ASSERT_TRUE(bas.hasLiveKey());
    EXPECT_EQ(bas.budgetCents(), 750);
    // This person now has two records, one revoked and one new, and the one in force has to win.
    EXPECT_EQ(person("medewerker", "medewerker", reloaded.keys).keyStatus(), "active");
}

// The directory names a pupil's group as the school's group list does (its "naam", drafts included),
// and a person by "naam" alone, else by the record id.
TEST_F(CodingApiEndToEnd, TheDirectoryNamesGroupsAsTheGroupListDoesAndPeopleByNaamOrId)
{
    ASSERT_TRUE(loadModel());
    const auto school = served.local->firestore("demoschool");
    const auto meta = [](const char* schema) {
        return AnyValue::map({{"locale", AnyValue("demoschool")}, {"env", AnyValue("production")}, {"schema", AnyValue(schema)},
                              {"status", AnyValue("draft")}, {"createdDate", AnyValue("2024-01-01")}});
    };
    // A draft group without a "naam", to see that it is neither dropped nor given another name.
    ASSERT_TRUE(school->document("groepen/naamloos")
                    .set({{"school", AnyValue(DesktopCore::DocumentReference{"demoschool", "scholen/hoofdlocatie"})},
                          {"_fl_meta_", meta("groepen")}}));
    // First and last name are filled in but "naam" is not, so the directory has to show the record
    // id and must not put a name together.
    ASSERT_TRUE(school->document("leerlingen/zonder-naam")
                    .set({{"voornaam", AnyValue("Zoë")}, {"achternaam", AnyValue("Zonder")},
                          {"school", AnyValue(DesktopCore::DocumentReference{"demoschool", "scholen/hoofdlocatie"})},
                          {"stamgroep", AnyValue(DesktopCore::DocumentReference{"demoschool", "groepen/naamloos"})},
                          {"_fl_meta_", meta("leerlingen")}}));
    // The text lookup returns the key itself, which keeps the result independent of any language.
    const auto work = AccountWorkScope::of(*model, [](std::string_view key) { return std::string(key); });
    const auto users = loadUsers(work, OrganisationSelection::of(*model), DesktopBrand::school, management().keys);
    ASSERT_TRUE(users) << users.error().description;
    const auto pupil = std::ranges::find(*users, std::string("zonder-naam"), &AdminCoderenUser::id);
    ASSERT_NE(pupil, users->end());
    EXPECT_EQ(pupil->type, "leerling");
    EXPECT_EQ(pupil->name, "zonder-naam");
    EXPECT_EQ(pupil->groupID, std::optional<std::string>("naamloos"));
    // The optional holds an empty string: the group was found but has no name. An empty optional
    // would mean something else.
    EXPECT_EQ(pupil->groupName, std::optional<std::string>("")) << "a group without \"naam\" is listed with an empty name";
}

TEST_F(CodingApiEndToEnd, RevokingThreeWithTheSecondFailingCountsTwoAndOne)
{
    const auto loaded = management();
    auto missing = person("ghost", "medewerker", {});
    // The record is made by hand with an id that the store does not have, so the backend has to
    // turn down its revocation.
    missing.key = M{{"id", AnyValue("no-such-key")}, {"actorId", AnyValue("ghost")}, {"status", AnyValue("active")}};
    // The failing one stands second, so the pupil after it proves that the run goes on. The last
    // person has no key and must count neither as revoked nor as an error.
    const std::vector<AdminCoderenUser> users{person("docent", "medewerker", loaded.keys), missing,
                                        person("leerling", "leerling", loaded.keys), person("nobody", "medewerker", loaded.keys)};
    // The counters are the caller's: the revocations add to what they already hold.
    std::int64_t revoked = 10;
    std::int64_t errors = 20;
    AdminCoderenView::revokeKeys(*model->scope(), users, revoked, errors);
    // 10 + 2 revoked gives 12, and 20 + 1 failed gives 21.
    EXPECT_EQ(revoked, 12);
    EXPECT_EQ(errors, 21);
    EXPECT_EQ(stored("sleutel-docent").at("status"), AnyValue("revoked"));
    EXPECT_EQ(stored("sleutel-leerling").at("status"), AnyValue("revoked"));
    // A revoked key no longer gives a prefix, seen on keys loaded anew from the backend.
    EXPECT_EQ(person("docent", "medewerker", management().keys).activeKeyPrefix(), "");
}

TEST_F(CodingApiEndToEnd, SwitchAccessAndReport)
{
    const auto scope = model->scope();
    const auto off = callBackendFunction(
        *scope, "setCoderenApiEnabled",
        {{"tenantId", AnyValue("demoschool")}, {"enabled", AnyValue(false)}, {"env", AnyValue("production")}});
    ASSERT_TRUE(off) << off.error().description;
    ASSERT_TRUE(off->contains("integratie"));
    // The reply carries the changed integration, so the new state is read from it without another
    // load.
    EXPECT_FALSE(recordEnabled(*off->at("integratie").mapValue()));
    // With the service off no key is made.
    const auto refused = createOrUpdateKeys(*scope, {person("schoolbeheerder", "medewerker", {})}, *budgetChange(BudgetDraft{}));
    EXPECT_FALSE(refused);

    const auto schools = callBackendFunction(
        *scope, "setCoderenAllowedSchools",
        {{"tenantId", AnyValue("demoschool")},
         {"allowedSchoolIds", AnyValue(AnyValue::Array{AnyValue("hoofdlocatie"), AnyValue("bijlocatie")})},
         {"env", AnyValue("production")}});
    ASSERT_TRUE(schools);
    EXPECT_EQ(schools->at("integratie")["allowedSchoolIds"]->arrayValue()->size(), 2u);
    // The model list stays as it was.
    EXPECT_EQ(schools->at("integratie")["allowedModelIds"]->arrayValue()->size(), 2u);
    // A single string where a list is expected is refused.
    EXPECT_FALSE(callBackendFunction(*scope, "setCoderenAllowedModels",
                                     {{"tenantId", AnyValue("demoschool")}, {"allowedModelIds", AnyValue("gpt-4.1")}}));

    const auto report = callBackendFunction(*scope, "getCoderenRapportage",
                                            {{"tenantId", AnyValue("demoschool")},
                                             {"from", AnyValue("2026-12-11")},
                                             {"to", AnyValue("2026-12-18")},
                                             {"schoolId", AnyValue("all")},
                                             {"groepId", AnyValue("all")}});
    ASSERT_TRUE(report) << report.error().description;
    const auto* users = report->at("users").arrayValue();
    ASSERT_NE(users, nullptr);
    ASSERT_EQ(users->size(), 3u);
    // Of the 840 cents in the total, 720 belong to the first row.
    EXPECT_EQ(*(*users)[0]["costCents"], AnyValue(std::int64_t{720}));
    EXPECT_EQ(*report->at("total")["costCents"], AnyValue(std::int64_t{840}));
    EXPECT_EQ(*report->at("total")["requests"], AnyValue(std::int64_t{94}));
    // A start that is no date, sent without an end, gives an error and not an empty report.
    EXPECT_FALSE(callBackendFunction(*scope, "getCoderenRapportage",
                                     {{"tenantId", AnyValue("demoschool")}, {"from", AnyValue("gisteren")}}));
}

TEST_F(CodingApiEndToEnd, AnotherTenantsKeysAreOutOfReach)
{
    const auto elsewhere =
        callBackendFunction(*model->scope(), "getCoderenApiBeheer", {{"tenantId", AnyValue("andereschool")}});
    EXPECT_FALSE(elsewhere);
    // Here the other tenant is named inside the key's own payload and not at the top of the call,
    // so the backend has to check each entry.
    const auto bulk = callBackendFunction(
        *model->scope(), "bulkCreateCoderenApiKeys",
        {{"keys", AnyValue(AnyValue::Array{AnyValue(
                      actorPayload("andereschool", person("x", "medewerker", {}), *budgetChange(BudgetDraft{})))})}});
    EXPECT_FALSE(bulk);
    // The three seeded keys are still the only ones in this school's store.
    EXPECT_EQ(storedKeys().size(), 3u);
}

TEST_F(CodingApiEndToEnd, APlainAdministratorSeesOnlyTheKeysOfHisSchoolsAndManagesNothing)
{
    // Demoschool's seed has no plain administrator: the school administrator (staff of the main location
    // only) calls with the "admin" claim alone. One of the three keys moves to the other location.
    const auto database = served.local->firestore("demoschool");
    // The whole record is read, altered and written back, so its other fields survive the write.
    auto moved = stored("sleutel-leerling");
    moved["schoolId"] = AnyValue("bijlocatie");
    ASSERT_TRUE(database->document("coderenSleutels/sleutel-leerling").set(moved));
    // Calls a function in the registry directly with a made-up caller, which allows claims that no
    // seeded account has. The claim's name is the only thing that differs between the cases.
    const auto invoke = [&](const char* claim, const char* name, M payload) {
        CloudBackend::CallContext context;
        context.uid = "demo-plainadmin";
        context.claims = {{"firebase", AnyValue(M{{"tenant", AnyValue("demoschool-tenant")}})},
                          {"email", AnyValue("beheerder@demoschool.test")},
                          {claim, AnyValue(true)}};
        // emplace adds the tenant only if the payload does not already name one.
        payload.emplace("tenantId", AnyValue("demoschool"));
        return served.local->functionRegistry().invoke(name, AnyValue(std::move(payload)), context, std::chrono::seconds(10), {},
                                                       DesktopCore::CancellationToken());
    };
    const auto actors = [](const AnyValue& list) {
        std::vector<std::string> out;
        if (const auto* entries = list.arrayValue())
            for (const auto& entry : *entries)
                if (const auto* actor = entry["actorId"]; actor && actor->stringValue()) out.push_back(*actor->stringValue());
        // Sorted, so the comparison depends on who is in reach and not on the order of the reply.
        std::ranges::sort(out);
        return out;
    };
    // The report names everyone with a key in reach, also those without use in the period.
    struct Case {
        const char* claim;
        std::vector<std::string> inReach;
    };
    // The pupil's key now lies at the other location: the "admin" claim loses sight of it, while
    // "badmin" still sees all three.
    const std::vector<Case> cases{{"admin", {"docent", "medewerker"}}, {"badmin", {"docent", "leerling", "medewerker"}}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.claim);
        const auto management = invoke(entry.claim, "getCoderenApiBeheer", {});
        ASSERT_TRUE(management) << management.error().message;
        EXPECT_EQ(actors(*(*management)["sleutels"]), entry.inReach);
        const auto report = invoke(entry.claim, "getCoderenRapportage",
                                   {{"from", AnyValue("2026-12-11")}, {"to", AnyValue("2026-12-18")}, {"schoolId", AnyValue("all")},
                                    {"groepId", AnyValue("all")}});
        ASSERT_TRUE(report) << report.error().message;
        EXPECT_EQ(actors(*(*report)["users"]), entry.inReach);
    }
    // Switching, school and model lists and keys belong to the board.
    const auto switched = invoke("admin", "setCoderenApiEnabled", {{"enabled", AnyValue(false)}, {"env", AnyValue("production")}});
    ASSERT_FALSE(switched);
    // The code tells a refusal for lack of rights from a call that failed for another reason.
    EXPECT_EQ(switched.error().code, CloudBackend::StatusCode::permissionDenied);
    EXPECT_EQ(stored("sleutel-docent")["status"], AnyValue("active"));
    const auto revoked = invoke("admin", "revokeCoderenApiKey", {{"keyId", AnyValue("sleutel-docent")}});
    EXPECT_FALSE(revoked);
    // The store is read again, because an error in the reply alone would not show that the key was
    // left as it was.
    EXPECT_EQ(stored("sleutel-docent")["status"], AnyValue("active"));
}

} // namespace
} // namespace Korvane::Admin

int main(int argc, char** argv)
{
    // No window is opened here, so the application object without a GUI is enough. It has to exist
    // before the tests run, as Qt's event loop depends on it.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
