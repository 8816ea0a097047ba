// The register import against korvane-backend over the REST client with the demo seed: the super
// administrator, switched into Demoschool, reads the board's locations page by page with their
// pupil counts, imports picked ones within the subscription's schools, and is refused past it;
// board and plain administrators, teachers and other tenants get what their roles allow; the
// login codes of lesson groups answer within the caller's reach only.

#include "Korvane/Admin/AdminTestFixture.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/SchoolData/RegisterImport.h"

#include "CloudBackend/Server/GroupFunctions.h"
#include "CloudBackend/Server/RegisterFunctions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using CloudBackend::StatusCode;
using DesktopCore::AnyValue;

// The `_fl_meta_` map a document is stored with. Only the schema is the caller's choice: status
// and locale are fixed, so the result fits published documents of Demoschool and no other tenant.
AnyValue::Map publishedMeta(const char* schema)
{
    return {{"env", AnyValue("production")}, {"schema", AnyValue(schema)}, {"status", AnyValue("publish")},
            {"locale", AnyValue("demoschool")}};
}

// Tests act through two doors: the console's model (superInDemoschool, load, run) and bare REST
// clients (signedInClient, call). They prepare and check data through served.local, beside the
// client, so a refusal seen by the client can be held against what is really stored.
class RegisterImportEndToEnd : public AdminTesting::AdminEndToEndTest {
protected:
    void serveFunctions() override
    {
        // The base class's functions stay registered; the register and group functions that these
        // tests call by name come on top.
        AdminEndToEndTest::serveFunctions();
        CloudBackend::registerRegisterFunctions(served.local);
        CloudBackend::registerGroupFunctions(*served.local);
    }
    // A fatal failure here keeps the test body from running, so no test works on a session that
    // did not start.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startSession()); }
    void TearDown() override
    {
        // The workspace was built on the session's context, so it must go before the base class
        // takes its own state down. Left to the member's destructor it would go only after
        // TearDown.
        workspace.reset();
        AdminEndToEndTest::TearDown();
    }

    // The platform's super administrator, administering Demoschool.
    NativeAdminModel& superInDemoschool()
    {
        signIn(AdminTesting::platformStaff);
        // The returned model belongs to this workspace. A second call replaces the workspace and
        // TearDown destroys it, so a reference from an earlier call must not be used after either.
        workspace = std::make_unique<AdminWorkspace>(*session->context(), services());
        // EXPECT instead of ASSERT, because a fatal assertion can only leave a function that
        // returns void. A failed step is recorded and the following ones still run.
        EXPECT_TRUE(finish([&](auto done) { workspace->loadTenantChoices(done); }));
        for (const auto& tenant : workspace->tenantChoices()) {
            if (tenant.tenant != "demoschool") continue;
            EXPECT_TRUE(finish([&](auto done) { workspace->switchTenant(tenant, done); }));
        }
        // If Demoschool is not among the choices, the loop switches nothing and reports nothing.
        // This check is what shows it.
        EXPECT_EQ(workspace->admin().tenant().tenant, "demoschool");
        return workspace->admin();
    }
    // The scope is taken from the model before run is entered and held by the lambda, so the
    // loading itself does not reach back into the model.
    AdminResult<DuoSchools> load(const NativeAdminModel& model)
    {
        return run([scope = model.scope()] { return loadDuoSchools(*scope, registerSearchOf(*scope)); });
    }
    // The tenant's named store, with its schools and staff. Subscriptions and register rows are
    // written through firestore() without a name instead.
    std::shared_ptr<CloudBackend::Firestore> demoschool() { return served.local->firestore("demoschool"); }
    // Counts the stored schools whatever their status, so a school set back to draft still counts.
    // A read that fails gives 0.
    std::size_t schoolCount()
    {
        auto stored = demoschool()->collection("scholen").get();
        return stored ? stored->size() : 0;
    }
    // Hands the backend's error back as a value instead of failing the test, so that callers can
    // check the status code of a refusal.
    std::expected<AnyValue, CloudBackend::BackendError> call(const std::shared_ptr<CloudBackend::RestBackend>& client,
                                                             const char* name, AnyValue payload)
    {
        return client->functions("europe-west1")->call(name, payload, std::chrono::seconds(30), {});
    }
    std::shared_ptr<CloudBackend::RestBackend> signedInClient(const char* tenantID, const char* email, const char* password)
    {
        auto client = served.restClient();
        // The tenant has to be set before signing in: accounts are created under a tenant, and the
        // sign-in looks for the email there.
        client->auth()->setTenantID(tenantID);
        EXPECT_TRUE(client->auth()->signInWithPassword(email, password));
        return client;
    }
    // A staff member with only the named claims, at the given school of Demoschool.
    std::shared_ptr<CloudBackend::RestBackend> staffMember(const char* id, const char* school,
                                                         std::map<std::string, AnyValue, std::less<>> claims)
    {
        const std::string email = std::string(id) + "@demoschool.test";
        EXPECT_TRUE(demoschool()->document(std::string("medewerkers/") + id).set(
            {{"email", AnyValue(email)},
             {"hoofdvestiging", AnyValue(DesktopCore::DocumentReference{"demoschool", std::string("scholen/") + school})},
             {"_fl_meta_", AnyValue(publishedMeta("medewerkers"))}}));
        CloudBackend::NewUser user;
        user.tenantID = "demoschool-tenant";
        user.email = email;
        user.password = "wachtwoord-2024";
        user.customClaims = std::move(claims);
        // The account must exist with its claims before the sign-in below.
        EXPECT_TRUE(served.local->identity().createUser(user));
        return signedInClient("demoschool-tenant", email.c_str(), "wachtwoord-2024");
    }

    std::unique_ptr<AdminWorkspace> workspace;
};

// Gives empty text both for a missing key and for a value that is not text, so a comparison on it
// fails with a message instead of dereferencing nothing.
std::string text(const Record& data, const char* key)
{
    const auto found = data.find(key);
    return found != data.end() && found->second.stringValue() ? *found->second.stringValue() : std::string();
}

// One long scenario in which each step rests on the one before: five locations are offered, two
// are imported, three remain, one imported school is set to draft and offered again, and importing
// it brings the list back to three. Steps cannot be moved or removed without working out the later
// counts anew.
TEST_F(RegisterImportEndToEnd, TheBoardsMissingLocationsComeWithTheirCountsAndPickedOnesBecomeSchools)
{
    auto& model = superInDemoschool();
    auto found = load(model);
    ASSERT_TRUE(found) << found.error().description;
    EXPECT_EQ(found->board, "Stichting Demoschool Onderwijs");
    // One entry per key (the first row of 12AB00 wins), another board's school and the held 99DS left out.
    std::vector<std::string> names;
    for (const auto& location : found->locations) names.push_back(text(location.data, "naam"));
    // The comparison covers the order too, which the rest of the test needs: index 0 is De Linde,
    // 1 its dependance, 3 Noord and 4 Het Kompas.
    EXPECT_EQ(names, (std::vector<std::string>{"Basisschool De Linde", "Basisschool De Linde, dependance", "Demo Vakcollege",
                                               "Demoschool Noord", "Het Kompas"}));
    // What is expected of the location at an index. An empty optional means that the location
    // carries no such value, which differs from a count of 0 or from false.
    struct Count {
        std::size_t index;
        std::optional<std::int64_t> pupils;
        std::optional<bool> large;
        const char* source;
    };
    // The newest year only: De Linde's 402 of 2024 (not 380 of 2023) is large from 401, Noord's
    // 640 + 420 of 2024 from 1,001; the vocational location has no count and says so.
    for (const auto& [index, pupils, large, source] : {Count{0, 402, true, "ckan-actueel"}, Count{1, std::nullopt, std::nullopt, "niet-beschikbaar"},
                                                       Count{2, std::nullopt, std::nullopt, "niet-beschikbaar"}, Count{3, 1060, true, "ckan-verouderd"},
                                                       Count{4, 96, false, "ckan-actueel"}}) {
        const auto& data = found->locations.at(index).data;
        const auto count = data.find("leerlingAantal");
        // A missing key and a stored null both come out as no value here, so the test accepts
        // either form for a location without a count.
        EXPECT_EQ(count != data.end() ? count->second.intValue() : std::nullopt, pupils) << index;
        const auto grote = data.find("groteSchool");
        EXPECT_EQ(grote != data.end() ? grote->second.boolValue() : std::nullopt, large) << index;
        EXPECT_EQ(text(data, "leerlingAantalBron"), source) << index;
        // The id follows from the location's data and the tenant. That is how the forged entry
        // below, with the data of location 0 under the id of location 1, can be told from a real
        // one.
        EXPECT_EQ(found->locations.at(index).id, duoLocationID(data, "demoschool")) << index;
    }

    const auto capacity = run([scope = model.scope()] { return loadSchoolCapacity(*scope); });
    ASSERT_TRUE(capacity);
    EXPECT_EQ(*capacity, std::optional<std::int64_t>(3)) << "five seats, two schools";

    // A tampered id writes nothing.
    auto forged = found->locations.at(0);
    forged.id = found->locations.at(1).id;
    // Taken before the first import and used as the base for the later counts, so the test does
    // not depend on how many schools the seed holds.
    const auto before = schoolCount();
    EXPECT_FALSE(run([&, scope = model.scope()] { return importDuoSchools(*scope, {forged}, OrganisationSelection::of(model)); }));
    EXPECT_EQ(schoolCount(), before);

    // The callback runs inside the work given to run, so the counter is atomic, and it is read
    // only after run has returned.
    std::atomic<std::size_t> progressed = 0;
    const auto written = run([&, scope = model.scope()] {
        // The callback receives the running total, not a step, so assigning it is right: after two
        // schools the last value is 2. Adding the values up would give too much.
        return importDuoSchools(*scope, {found->locations.at(0), found->locations.at(4)}, OrganisationSelection::of(model),
                                [&](std::size_t done) { progressed = done; });
    });
    ASSERT_TRUE(written) << written.error().description;
    EXPECT_EQ(*written, 2u);
    EXPECT_EQ(progressed.load(), 2u);
    // The location's id is also the name of the school's document. Importing the same location
    // again therefore lands on the same record, as the end of this test relies on.
    const auto school = demoschool()->document("scholen/" + found->locations.at(0).id).get();
    ASSERT_TRUE(school && school->exists());
    EXPECT_EQ(*school->get("brinNummer")->stringValue(), "12AB00");
    EXPECT_EQ(*school->get("plaatsnaam")->stringValue(), "Utrecht");
    EXPECT_EQ(school->get("leerlingAantal")->intValue(), 402);
    EXPECT_EQ(*school->get("_fl_meta_.status")->stringValue(), "publish");
    // A newly imported school gets its pupil list as an empty array, not as a missing field.
    EXPECT_TRUE(school->get("leerlingen")->arrayValue()->empty());

    // The imported ones leave the list; one school is left of the subscription.
    auto again = load(model);
    ASSERT_TRUE(again);
    // Five locations less the two just imported.
    EXPECT_EQ(again->locations.size(), 3u);
    // Five seats less the two schools of the start and the two imported ones.
    EXPECT_EQ(*run([scope = model.scope()] { return loadSchoolCapacity(*scope); }), std::optional<std::int64_t>(1));
    // The refusal names the subscription's limit in the user's words.
    auto worded = OrganisationSelection::of(model);
    // The translation keeps a placeholder for the import to fill in. The expected text shows the
    // number to be the subscription's five seats, not the one school still free.
    worded.translate = [](std::string_view key) { return std::string(key) + " ({{limiet}})"; };
    const auto past = run([&, scope = model.scope()] {
        // Two locations are picked while one school is left. The import is refused as a whole: the
        // count checked below shows that not even the first, which would have fitted, was written.
        return importDuoSchools(*scope, {again->locations.at(0), again->locations.at(1)}, worded);
    });
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().description, "ADMIN.SCHOOL_LIMIT_REACHED (5)");
    EXPECT_EQ(schoolCount(), before + 2);

    // A school of that location no longer published is offered again; importing it publishes it and
    // merges into the stored record, which keeps what the register does not give.
    const auto path = "scholen/" + found->locations.at(0).id;
    // The last argument asks for a merge: only the status, name and telephone number change, and
    // the other imported fields stay. Without it the record would be replaced by these three.
    ASSERT_TRUE(demoschool()->document(path).set(
        {{"_fl_meta_", AnyValue::map({{"status", "draft"}})}, {"naam", AnyValue("Oude naam")}, {"telefoon", AnyValue("030-123")}}, true));
    auto offered = load(model);
    ASSERT_TRUE(offered);
    // The three remaining locations and the one whose school is now a draft.
    ASSERT_EQ(offered->locations.size(), 4u);
    // De Linde is first again although its stored name is now "Oude naam": the list shows the
    // location as the register gives it, not as the school's record has it.
    EXPECT_EQ(offered->locations.front().id, found->locations.at(0).id);
    const auto merged = run([&, scope = model.scope()] {
        return importDuoSchools(*scope, {offered->locations.front()}, OrganisationSelection::of(model));
    });
    ASSERT_TRUE(merged) << merged.error().description;
    const auto stored = demoschool()->document(path).get();
    // The two sides of the merge: the name comes from the register and replaces "Oude naam", while
    // the telephone number is not in the register and stays.
    EXPECT_EQ(*stored->get("naam")->stringValue(), "Basisschool De Linde");
    EXPECT_EQ(*stored->get("telefoon")->stringValue(), "030-123");
    EXPECT_EQ(*stored->get("_fl_meta_.status")->stringValue(), "publish");
    EXPECT_EQ(schoolCount(), before + 2) << "no second record";
    EXPECT_EQ(load(model)->locations.size(), 3u);
}

// A merge leaves alone each field it is not given. The import must therefore write the missing
// count as null; leaving it out would keep the old number beside the new data.
TEST_F(RegisterImportEndToEnd, AMergedSchoolWhoseLocationHasNoCountLosesItsFormerCount)
{
    // With 100 seats the subscription's limit cannot be the reason for a refusal, so the test
    // depends on the merge alone.
    ASSERT_TRUE(served.local->firestore()->document("abonnementsgegevens/demoschool").set({{"seats", AnyValue(100)}}, true));
    auto& model = superInDemoschool();
    const auto found = load(model);
    ASSERT_TRUE(found);
    ASSERT_GT(found->locations.size(), 1u);
    const auto& uncounted = found->locations.at(1);
    const auto count = uncounted.data.find("leerlingAantal");
    // The test means something only if this location really has no count, so that is settled
    // before anything is written.
    ASSERT_TRUE(count == uncounted.data.end() || count->second.isNull()) << "the register gives this location no count";
    const auto path = "scholen/" + uncounted.id;
    // No merge here: this creates the record, under the very id the import will write to. It is a
    // draft with an old count and year, so the import has something to clear.
    ASSERT_TRUE(demoschool()->document(path).set({{"_fl_meta_", AnyValue::map({{"status", "draft"}})},
                                                  {"leerlingAantal", AnyValue(999)},
                                                  {"leerlingAantalPeiljaar", AnyValue(2019)},
                                                  {"telefoon", AnyValue("030-123")}}));
    const auto merged = run([&, scope = model.scope()] { return importDuoSchools(*scope, {uncounted}, OrganisationSelection::of(model)); });
    ASSERT_TRUE(merged) << merged.error().description;
    const auto stored = demoschool()->document(path).get();
    ASSERT_TRUE(stored && stored->exists());
    // A null pointer means that the field is absent. Checking it first separates "stored as null",
    // which is wanted, from "not stored", and keeps the next line from dereferencing nothing.
    ASSERT_NE(stored->get("leerlingAantal"), nullptr);
    EXPECT_TRUE(stored->get("leerlingAantal")->isNull()) << "the stale count does not survive the merge";
    // The year is the location's, as the register gives it (null when it gives none), never the stale 2019.
    const auto year = uncounted.data.find("leerlingAantalPeiljaar");
    ASSERT_NE(stored->get("leerlingAantalPeiljaar"), nullptr);
    // AnyValue() is the null value, expected when the register gives no year.
    EXPECT_EQ(*stored->get("leerlingAantalPeiljaar"), year != uncounted.data.end() ? year->second : AnyValue());
    EXPECT_EQ(*stored->get("telefoon")->stringValue(), "030-123") << "what the register does not give stays";
}

// Reads more than two full pages through the real backend, to show that paging neither drops nor
// repeats a row at a page boundary.
TEST_F(RegisterImportEndToEnd, TwelveThousandRowsAreReadWholeInPagesOfFiveThousand)
{
    constexpr int rows = 12'345;
    auto register_ = served.local->firestore();
    // The rows go in by batches of 500: 24 full ones and a last one of 345, which the std::min in
    // the inner loop cuts off.
    for (int first = 0; first < rows; first += 500) {
        auto batch = register_->batch();
        for (int index = first; index < std::min(rows, first + 500); ++index)
            batch.set(register_->document("duoRegister/groot-" + std::to_string(index)),
                      {{"resource", AnyValue("adressen_bo:vestigingen")},
                       {"rij", AnyValue::map({{"BEVOEGD GEZAG NUMMER", 777}, {"VOLGNUMMER", index}})}});
        ASSERT_TRUE(batch.commit());
    }
    auto& model = superInDemoschool();
    std::vector<std::int64_t> offsets;
    const auto search = registerSearchOf(*model.scope());
    // Wraps the real search to note the offset of each request and check the page size, then
    // passes the request on unchanged. The offset is dereferenced without a check, so the reader
    // has to send one on the first page too.
    const auto counted = [&](const AnyValue& request) {
        offsets.push_back(*request["offset"]->intValue());
        EXPECT_EQ(request["limit"]->intValue(), registerPageSize);
        return search(request);
    };
    const auto read = run([&] { return readRegisterRows(counted, "adressen_bo:vestigingen", {{"BEVOEGD GEZAG NUMMER", AnyValue(777)}}); });
    ASSERT_TRUE(read) << read.error().description;
    ASSERT_EQ(read->size(), static_cast<std::size_t>(rows));
    // The third page brings the last 2,345 rows. With that the total of 12,345 is reached, so
    // there is no fourth request to find an empty page.
    EXPECT_EQ(offsets, (std::vector<std::int64_t>{0, 5'000, 10'000}));
    // The size of the result alone would not show one row lost and another read twice. In a set a
    // repeated number counts once, so the full size and the highest number, 12,344, together rule
    // that out.
    std::set<std::int64_t> numbers;
    for (const auto& row : *read) numbers.insert(*row.at("VOLGNUMMER").intValue());
    EXPECT_EQ(numbers.size(), static_cast<std::size_t>(rows)) << "each row once";
    EXPECT_EQ(*numbers.rbegin(), rows - 1);
}

// Two seats for the two schools that Demoschool starts with leave a capacity of exactly 0. The
// boxes and the import are checked separately, since the import must refuse even when the boxes
// are passed by.
TEST_F(RegisterImportEndToEnd, WithoutSchoolsLeftEveryBoxIsOffAndTheImportIsRefused)
{
    ASSERT_TRUE(served.local->firestore()->document("abonnementsgegevens/demoschool").set({{"seats", AnyValue(2)}}, true));
    auto& model = superInDemoschool();
    const auto found = load(model);
    ASSERT_TRUE(found);
    ASSERT_FALSE(found->locations.empty());
    const auto capacity = run([scope = model.scope()] { return loadSchoolCapacity(*scope); });
    ASSERT_TRUE(capacity);
    ASSERT_EQ(*capacity, std::optional<std::int64_t>(0));
    // Not ticked and nothing else selected: the most favourable state for a row, so only the
    // capacity can turn it off.
    for (std::size_t index = 0; index < found->locations.size(); ++index)
        EXPECT_FALSE(duoRowSelectable(false, 0, *capacity)) << index;
    const auto before = schoolCount();
    const auto refused = run([&, scope = model.scope()] {
        return importDuoSchools(*scope, {found->locations.front()}, OrganisationSelection::of(model));
    });
    ASSERT_FALSE(refused);
    // The selection is used here as of(model) gives it, and the refusal is then the bare key,
    // without the limit.
    EXPECT_EQ(refused.error().description, "ADMIN.SCHOOL_LIMIT_REACHED");
    EXPECT_EQ(schoolCount(), before);
}

TEST_F(RegisterImportEndToEnd, TheRegisterAnswersWithItsRowsAsTheyAreNow)
{
    // Rows are kept between searches; every change to the register after a search shows in the
    // next one: a row added, one changed, one deleted, and one in another collection's write.
    const auto board = signedInClient("demoschool-tenant", "beheerder@demoschool.test", "demo-schoolbeheer-2024");
    auto register_ = served.local->firestore();
    // Sends the very same request each time, so an answer kept from an earlier search would match
    // it and show up as an outdated list.
    const auto names = [&] {
        const auto reply = call(board, "duoCkanDatastoreSearch",
                                AnyValue::map({{"resourceKey", "adressen_so:vestigingen"},
                                               {"filters", AnyValue::map({{"BEVOEGD GEZAG NUMMER", 555}})},
                                               {"sort", "VESTIGINGSNAAM"}}));
        std::vector<std::string> found;
        // A failed call becomes an entry in the list, so the comparison fails and prints the
        // backend's message.
        if (!reply) return std::vector<std::string>{"failed: " + reply.error().message};
        for (const auto& row : *(*(*reply)["result"])["records"]->arrayValue())
            found.push_back(*row["VESTIGINGSNAAM"]->stringValue());
        return found;
    };
    // The register row proper sits under "rij"; "resource" beside it says which list the row
    // belongs to. The filter and the sort of the search name fields inside "rij".
    const auto row = [](const char* name) {
        return CloudBackend::DocumentData{{"resource", AnyValue("adressen_so:vestigingen")},
                                          {"rij", AnyValue::map({{"BEVOEGD GEZAG NUMMER", 555}, {"VESTIGINGSNAAM", name}})}};
    };
    ASSERT_TRUE(register_->document("duoRegister/so-1").set(row("Beek")));
    EXPECT_EQ(names(), (std::vector<std::string>{"Beek"}));
    // "Aa" is added last but sorts before "Beek", so a row merely appended to the kept ones would
    // show in the wrong place.
    ASSERT_TRUE(register_->document("duoRegister/so-2").set(row("Aa")));
    EXPECT_EQ(names(), (std::vector<std::string>{"Aa", "Beek"}));
    ASSERT_TRUE(register_->document("duoRegister/so-1").set(row("Cour")));
    EXPECT_EQ(names(), (std::vector<std::string>{"Aa", "Cour"}));
    ASSERT_TRUE(register_->document("duoRegister/so-2").remove());
    EXPECT_EQ(names(), (std::vector<std::string>{"Cour"}));
    // A write outside duoRegister must leave the answer as it was.
    ASSERT_TRUE(register_->document("duoBesturen/other").set({{"nummer", AnyValue("1")}}));
    EXPECT_EQ(names(), (std::vector<std::string>{"Cour"}));
}

// Each case differs from the first in one part of the request. If that part were left out when
// kept rows are looked up, the case would get the rows of another search.
TEST_F(RegisterImportEndToEnd, SearchesThatDifferInResourceFiltersOrOrderAreAnsweredApart)
{
    // The rows a search found are kept for its next pages: each of these searches, asked twice in
    // turn, must still answer with its own rows.
    const auto board = signedInClient("demoschool-tenant", "beheerder@demoschool.test", "demo-schoolbeheer-2024");
    auto register_ = served.local->firestore();
    // The ASSERT leaves only this lambda, not the test: a row that cannot be stored is reported
    // and the test goes on without it.
    const auto put = [&](const char* id, const char* resource, int number, const char* name) {
        ASSERT_TRUE(register_->document(std::string("duoRegister/") + id)
                        .set({{"resource", AnyValue(resource)},
                              {"rij", AnyValue::map({{"BEVOEGD GEZAG NUMMER", number}, {"VESTIGINGSNAAM", name}})}}));
    };
    put("k-1", "proef_a:rijen", 1, "Cour");
    put("k-2", "proef_a:rijen", 1, "Aa");
    put("k-3", "proef_a:rijen", 2, "Beek");
    put("k-4", "proef_b:rijen", 1, "Dal");
    struct Case {
        const char* name;
        const char* resource;
        // Without a number the request carries no filters at all, which asks for the rows of all
        // boards.
        std::optional<int> number;
        std::optional<std::string> sort;
        std::int64_t offset;
        std::vector<std::string> names;
    };
    // The third case skips one row of the sorted list Aa, Cour and so expects Cour alone. It
    // shares its rows with the first case and differs in the offset only.
    const std::vector<Case> cases{
        {"one board, by name", "proef_a:rijen", 1, "VESTIGINGSNAAM", 0, {"Aa", "Cour"}},
        {"one board, by name downwards", "proef_a:rijen", 1, "VESTIGINGSNAAM desc", 0, {"Cour", "Aa"}},
        {"the next page", "proef_a:rijen", 1, "VESTIGINGSNAAM", 1, {"Cour"}},
        {"another board", "proef_a:rijen", 2, "VESTIGINGSNAAM", 0, {"Beek"}},
        {"every board", "proef_a:rijen", std::nullopt, "VESTIGINGSNAAM", 0, {"Aa", "Beek", "Cour"}},
        {"another resource", "proef_b:rijen", 1, "VESTIGINGSNAAM", 0, {"Dal"}},
    };
    // The second round asks each search again after all the others have run, when rows of several
    // searches may be held at once.
    for (int round = 0; round < 2; ++round)
        for (const auto& testCase : cases) {
            SCOPED_TRACE(std::string(testCase.name) + (round ? ", asked again" : ""));
            AnyValue::Map request{{"resourceKey", AnyValue(testCase.resource)}, {"offset", AnyValue(testCase.offset)}};
            if (testCase.number)
                request.emplace("filters", AnyValue::map({{"BEVOEGD GEZAG NUMMER", *testCase.number}}));
            if (testCase.sort) request.emplace("sort", AnyValue(*testCase.sort));
            const auto reply = call(board, "duoCkanDatastoreSearch", AnyValue(std::move(request)));
            ASSERT_TRUE(reply);
            std::vector<std::string> names;
            for (const auto& row : *(*(*reply)["result"])["records"]->arrayValue())
                names.push_back(*row["VESTIGINGSNAAM"]->stringValue());
            EXPECT_EQ(names, testCase.names);
        }
}

TEST_F(RegisterImportEndToEnd, ARowComesAsStoredOrTheSearchFailsWhole)
{
    // The page is written from the stored rows: every kind of cell arrives as it is stored, and a
    // row with no JSON form fails the search rather than a part of the page going out.
    const auto board = signedInClient("demoschool-tenant", "beheerder@demoschool.test", "demo-schoolbeheer-2024");
    auto register_ = served.local->firestore();
    // Each cell is one that is easily damaged on the way. 2^53 + 1 is not representable as a
    // double and would arrive one lower; the text holds a two-byte character, a quotation mark and
    // a line break, which need care in JSON; the list has a null and the map is empty.
    const auto stored = AnyValue::map({{"BEVOEGD GEZAG NUMMER", (std::int64_t{1} << 53) + 1},
                                       {"AANTAL", 0.5},
                                       {"LIJST", AnyValue::array({1, "a", AnyValue()})},
                                       {"NAAM", "Sint-Jozef \xc3\xa9\"\n"},
                                       {"LEEG", AnyValue::map({})}});
    ASSERT_TRUE(register_->document("duoRegister/r-1").set({{"resource", AnyValue("proef_c:rijen")}, {"rij", stored}}));
    const auto search = AnyValue::map({{"resourceKey", "proef_c:rijen"}});
    const auto reply = call(board, "duoCkanDatastoreSearch", search);
    ASSERT_TRUE(reply);
    // Compares the whole reply, so an extra or missing field beside the records and the total
    // fails too.
    EXPECT_EQ(*reply, AnyValue::map({{"success", true},
                                     {"result", AnyValue::map({{"records", AnyValue::array({stored})}, {"total", 1}})}}));

    // NaN has no form in JSON. The good row r-1 is still stored under the same resource, so the
    // search finds one row it can write and one it cannot, and must fail with an internal error
    // without sending the first.
    ASSERT_TRUE(register_->document("duoRegister/r-2")
                    .set({{"resource", AnyValue("proef_c:rijen")}, {"rij", AnyValue::map({{"AANTAL", std::numeric_limits<double>::quiet_NaN()}})}}));
    const auto failed = call(board, "duoCkanDatastoreSearch", search);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, CloudBackend::StatusCode::internal);
}

TEST_F(RegisterImportEndToEnd, TheRegisterAnswersBoardAndSuperAdministratorsOnly)
{
    const auto board = signedInClient("demoschool-tenant", "beheerder@demoschool.test", "demo-schoolbeheer-2024");
    // The board administrator is answered first. The refusals for the same client below are then
    // due to the arguments, not to the role.
    const auto own = call(board, "getDuoImportContext", AnyValue::map({{"tenant", "demoschool"}}));
    ASSERT_TRUE(own) << own.error().message;
    EXPECT_EQ(*(*own)["bestuur"]->mapValue()->at("nummer").stringValue(), "41234");
    EXPECT_TRUE(call(board, "duoCkanDatastoreSearch", AnyValue::map({{"resourceKey", "adressen_bo:vestigingen"}})));

    const auto teacher = signedInClient("demoschool-tenant", "docent@demoschool.test", "demo-docent-2024");
    const auto plain = staffMember("plainadmin", "hoofdlocatie", {{"admin", AnyValue(true)}});
    struct Case {
        std::shared_ptr<CloudBackend::RestBackend> client;
        const char* function;
        AnyValue payload;
        StatusCode code;
    };
    const auto search = AnyValue::map({{"resourceKey", "adressen_bo:vestigingen"}});
    // "default" is a well-formed tenant outside the board's reach, so permission is denied. "../x"
    // is refused as an invalid argument, which shows that the form of the name is checked before
    // the reach. The teacher and the plain administrator send the search that the board was just
    // answered, so only their role can be the reason.
    for (const auto& [client, function, payload, code] :
         {Case{board, "getDuoImportContext", AnyValue::map({{"tenant", "default"}}), StatusCode::permissionDenied},
          Case{board, "getDuoImportContext", AnyValue::map({{"tenant", "../x"}}), StatusCode::invalidArgument},
          Case{board, "duoCkanDatastoreSearch", AnyValue::map({{"resourceKey", "adressen_bo:vestigingen"}, {"limit", 0}}), StatusCode::invalidArgument},
          Case{board, "duoCkanDatastoreSearch", AnyValue::map({{"resourceKey", "adressen_bo:vestigingen"}, {"filters", "x"}}), StatusCode::invalidArgument},
          Case{teacher, "getDuoImportContext", AnyValue::map({{"tenant", "demoschool"}}), StatusCode::permissionDenied},
          Case{teacher, "duoCkanDatastoreSearch", search, StatusCode::permissionDenied},
          Case{plain, "duoCkanDatastoreSearch", search, StatusCode::permissionDenied}}) {
        const auto refused = call(client, function, payload);
        ASSERT_FALSE(refused) << function << " " << payload.describe();
        EXPECT_EQ(refused.error().code, code) << function << " " << payload.describe();
    }

    // The console offers the import to super administrators only.
    ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::schoolAdministrator));
    NativeAdminModel boardModel(*session->context(), services());
    EXPECT_FALSE(load(boardModel));
}

// A group outside the caller's reach does not fail the call: the reply succeeds and leaves that
// group out. So each case expects a successful answer and looks only at whether the code is in it.
TEST_F(RegisterImportEndToEnd, LoginCodesAnswerOnlyForGroupsWithinTheCallersReach)
{
    const auto ids = AnyValue::map({{"lesgroepIds", AnyValue(AnyValue::Array{AnyValue("leesclub-inlogcode")})}});
    struct Case {
        const char* who;
        std::shared_ptr<CloudBackend::RestBackend> client;
        bool answered;
    };
    // The reading club belongs to the main location.
    for (const auto& [who, client, answered] :
         {Case{"admin of the main location", staffMember("hoofdadmin", "hoofdlocatie", {{"admin", AnyValue(true)}}), true},
          Case{"admin of the other location", staffMember("bijadmin", "bijlocatie", {{"admin", AnyValue(true)}}), false},
          Case{"board administrator", signedInClient("demoschool-tenant", "beheerder@demoschool.test", "demo-schoolbeheer-2024"), true},
          Case{"teacher of another group", staffMember("collega", "hoofdlocatie", {{"medewerker", AnyValue(true)}}), false}}) {
        const auto reply = call(client, "getLesgroepInlogcodes", ids);
        ASSERT_TRUE(reply) << who << ": " << reply.error().message;
        EXPECT_EQ((*reply)["codes"]->mapValue()->contains("leesclub-inlogcode"), answered) << who;
    }
}

} // namespace
} // namespace Korvane::Admin
