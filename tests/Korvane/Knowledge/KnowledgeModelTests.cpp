// The knowledge hub's model over fake services: what a load collects and leaves out, its views,
// titles and role tests, the remembered view on an injected clock, pins whose write fails, work of
// a signed-out account, and the query of published records over the embedded engine.

#include "Korvane/KorvaneTests.h"
#include "Korvane/Knowledge/ContentMediaResolver.h"
#include "Korvane/Knowledge/KnowledgeModel.h"
#include "Korvane/Knowledge/KnowledgeSheet.h"

#include "support/ManualClock.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Edition/NativeBrand.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;
using KorvaneTests::processEventsUntil;

// Stands in for the services behind a KnowledgeModel and records what it is asked. The lambdas
// from services() hold this object's address, so it has to outlive every model and pool task that
// uses them. They can run on worker threads: the recorded lists are filled under the mutex, and
// the switches a test flips are atomics. account and duringCall are plain members, so set them
// before starting work that reads them.
struct FakeHub {
    std::mutex mutex;
    std::vector<std::string> calls;
    // Holds the last payload for each call name; a second call with the same name replaces the
    // first.
    std::map<std::string, Map> payloads;
    // Published reads go in as "collection@tenant" and single documents as their bare path, so
    // both kinds share this list.
    std::vector<std::string> reads;
    std::vector<Map> writes;
    std::atomic<bool> failWrites = false;
    // Reset to mimic a sign-out; currentUser then answers with no account.
    std::optional<std::string> user = "u1";
    Map account;
    // Runs inside each call after it is recorded and before it is answered, with the mutex
    // released, so the hook may lock the mutex itself.
    std::function<void()> duringCall;
    std::atomic<bool> failAssistants = false;
    AnyValue::Array assistantConstraints;
    // While set, the account read waits: the last step of a load.
    std::atomic<bool> holdAccount = false;
    std::atomic<bool> failNotes = false;

    // May be called several times: each set of services reads and records through this same
    // object, so a second model adds to the lists of the first. Only tests about timing pass a
    // clock.
    KnowledgeServices services(std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared())
    {
        KnowledgeServices services;
        services.clock = std::move(clock);
        services.call = [this](const std::string& name, const Map& payload) -> std::expected<Map, KnowledgeServices::Error> {
            {
                // This inner scope ends the lock before duringCall runs. A hook that locks the
                // mutex, as the sign-out test's does, would otherwise lock it twice on one thread.
                std::lock_guard lock(mutex);
                // A payload without a tenant changes the recorded name, so a test that compares
                // the whole list of names also checks that each call carried its tenant.
                calls.push_back(name + (payload.contains("tenant") ? "" : " without tenant"));
                payloads[name] = payload;
            }
            if (duringCall) duringCall();
            if (name == "listPersonalKnowledgeItems" && failNotes)
                return std::unexpected(KnowledgeServices::Error(CloudBackend::Service::functions, CloudBackend::StatusCode::unavailable, "down"));
            // The second item has a number for its id and no title, so a load should keep one note
            // out of two.
            if (name == "listPersonalKnowledgeItems")
                return Map{{"items", AnyValue::array({Map{{"id", "n1"}, {"title", "Plan"}}, Map{{"id", 5}}})}};
            // Any other call succeeds with an empty reply, which makes the model fall back for
            // each field it expects in it.
            return Map();
        };
        services.published = [this](const std::string& collection, const std::string& tenant, bool, int) -> std::expected<KnowledgeServices::Documents, KnowledgeServices::Error> {
            {
                std::lock_guard lock(mutex);
                reads.push_back(collection + "@" + tenant);
            }
            // News fails for every tenant in every test. Tests that look at errors() therefore ask
            // for particular keys, or count this one in, and never expect an empty map after a
            // load.
            if (collection == "nieuws")
                return std::unexpected(KnowledgeServices::Error(CloudBackend::Service::firestore, CloudBackend::StatusCode::unavailable, "down"));
            if (collection != "documentatie") return KnowledgeServices::Documents{};
            KnowledgeServices::Documents documents;
            // Ten videos, v0 to v9, flagged for both staff and pupils, so the role of the account
            // does not change how many it sees.
            for (int i = 0; i < 10; ++i)
                documents.emplace_back("v" + std::to_string(i), Map{{"medewerker", true}, {"leerling", true}, {"linkType", "video"},
                                                                    {"order", i}, {"titel", "Video " + std::to_string(i)}});
            // An eleventh record without either audience flag. The public tenant test counts 10
            // entries, which holds only if this one is dropped.
            documents.emplace_back("nobody", Map{{"linkType", "video"}, {"order", -1}});
            return documents;
        };
        services.document = [this](std::optional<std::string>, const std::string& path) -> std::expected<std::optional<Map>, KnowledgeServices::Error> {
            // The wait comes before the lock. Spinning with the mutex held would block the other
            // services, and with them the earlier steps of the load that a test wants to see
            // finish.
            if (path.starts_with("accounts/"))
                while (holdAccount) std::this_thread::yield();
            std::lock_guard lock(mutex);
            reads.push_back(path);
            if (path.starts_with("accounts/")) return std::optional<Map>(account);
            // Unsorted, with one empty name and one duplicate: the model has to turn these four
            // values into "Bio" and "Wis".
            if (path == "medewerkers/p1") return std::optional<Map>(Map{{"afdelingen", AnyValue::array({"Wis", "Bio", "", "Wis"})}});
            // An unknown path is a successful read of no document, not a failure.
            return std::optional<Map>();
        };
        services.readAssistants = [this](const AnyValue::Array& constraints) -> std::expected<std::vector<Map>, KnowledgeServices::Error> {
            {
                std::lock_guard lock(mutex);
                // Recorded without the tenant check, because this service is handed constraints
                // and no tenant.
                calls.push_back("read-list");
                assistantConstraints = constraints;
            }
            if (failAssistants)
                return std::unexpected(KnowledgeServices::Error(CloudBackend::Service::functions, CloudBackend::StatusCode::permissionDenied, "no"));
            // One assistant for each outcome: a1 is shared across the board, a2 belongs to school
            // s1, the school that context() signs in at, and a3 has neither mark and must not
            // become an entry.
            return std::vector<Map>{Map{{"id", "a1"}, {"naam", "Rooster"}, {"isBestuurBreedGedeeldMetMedewerkers", true}},
                                    Map{{"id", "a2"}, {"naam", "Eigen"}, {"ownership", "school"}, {"ownerSchoolId", "s1"}},
                                    Map{{"id", "a3"}, {"naam", "Persoonlijk"}}};
        };
        // The failure as the screen words it, so a test sees which failure reached the text.
        services.friendly = [](const KnowledgeServices::Error& error) { return "friendly: " + error.message; };
        services.writeAccount = [this](const Map& fields) -> std::expected<void, KnowledgeServices::Error> {
            std::lock_guard lock(mutex);
            // Recorded before the failure is decided, so writeCount() counts attempts, refused
            // ones included.
            writes.push_back(fields);
            if (failWrites) return std::unexpected(KnowledgeServices::Error(CloudBackend::Service::firestore, CloudBackend::StatusCode::unavailable, "down"));
            return {};
        };
        services.currentUser = [this] {
            std::lock_guard lock(mutex);
            return user;
        };
        return services;
    }
    // Takes the lock because tests poll this while a worker may be adding to the list.
    std::size_t writeCount()
    {
        std::lock_guard lock(mutex);
        return writes.size();
    }
};

// A signed-in account that matches the fake: uid "u1" is its current user and school "s1" owns
// assistant a2. Each role goes into both the claims and the real roles. The default is a staff
// member; an empty list gives an account without roles.
SignedInContext context(std::string tenant, std::vector<std::string> roles = {"medewerker"})
{
    SignedInContext context;
    context.session.schoolID = "s1";
    context.uid = "u1";
    context.tenant.tenant = std::move(tenant);
    for (const auto& role : roles) context.claims.insert_or_assign(role, true);
    context.realRoles = roles;
    return context;
}

// Owns the fake as a member, so it is destroyed after the models, which are locals of the test
// bodies, and after TearDown has waited for the pool.
class KnowledgeModelTest : public ::testing::Test {
protected:
    // The tests wait by processing Qt events, which needs an application object before any model
    // is made.
    void SetUp() override { KorvaneTests::coreApplication(); }
    void TearDown() override
    {
        // A task can still be running when a test body returns, and its services point into the
        // fake. Waiting for an idle pool keeps it from reading a destroyed fixture; the call after
        // it delivers what the last tasks posted.
        ASSERT_TRUE(processEventsUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
        QCoreApplication::processEvents();
    }
    // Starts a load and processes events until it has ended. A source that fails does not prevent
    // this: news fails in each load and the tests still require true here.
    bool loaded(KnowledgeModel& model)
    {
        model.load();
        return processEventsUntil([&] { return model.state().loaded && !model.loading(); });
    }
    FakeHub fake;
};

TEST_F(KnowledgeModelTest, PublicTenantLoadsPlatformAndPersonalOnly)
{
    // The same pin twice, as a stored list may hold it; the load must accept that and still show
    // the pin.
    fake.account = Map{{"kennisbankFavorieten", AnyValue::array({"platform:v3", "platform:v3"})}};
    KnowledgeModel model(context("default"), fake.services());
    ASSERT_TRUE(loaded(model));
    EXPECT_EQ(model.state().sections(), (std::vector<KnowledgeSection>{KnowledgeSection::platform, KnowledgeSection::personal}));
    // Equality with a one-name list proves two things: templates, central knowledge and assistants
    // were not asked for, and the one call made had a tenant.
    EXPECT_EQ(fake.calls, std::vector<std::string>{"listPersonalKnowledgeItems"}) << "no tenant source is asked";
    for (const auto& read : fake.reads) EXPECT_TRUE(read.ends_with("@default") || read.starts_with("accounts/")) << read;
    EXPECT_EQ(model.state().entries.size(), 10u) << "a record without audience flags reaches nobody";
    // The count and the list do not agree: with ten videos loaded count() gives 7 while entries()
    // gives 6. Code that needs the number of rows shown cannot take it from count().
    EXPECT_EQ(model.count(KnowledgeView::latest), 7u);
    EXPECT_EQ(model.entries(KnowledgeView::latest).size(), 6u);
    // The query is trimmed and matched without regard to case, so " VIDEO 3\n" finds "Video 3" and
    // none of the other nine titles.
    const auto found = model.search(" VIDEO 3\n");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front()->key, "platform:v3");
    EXPECT_EQ(model.searchNotes(" plan\n").size(), 1u);
    // A query that is blank after trimming finds nothing, rather than everything.
    EXPECT_TRUE(model.search(" \n").empty());
    ASSERT_EQ(model.state().notes.size(), 1u) << "a malformed note skips only itself";
    // Sources that a public tenant does not use leave no error behind; the failing news is the
    // only one.
    EXPECT_EQ(model.errors().size(), 1u);
    ASSERT_TRUE(model.errors().contains("news")) << "a failing source sets only its own key";
    EXPECT_EQ(model.errors().at("news"), "friendly: down") << "the failure's own friendly text";
    EXPECT_TRUE(model.state().pins.contains("platform:v3"));
}

TEST_F(KnowledgeModelTest, SchoolTenantAsksEverySourceWithItsTenant)
{
    KnowledgeModel model(context("demoschool"), fake.services());
    ASSERT_TRUE(loaded(model));
    EXPECT_EQ(model.state().sections().size(), 4u);
    // The order in which the sources are asked is not part of the test, so the names are sorted
    // before the comparison.
    std::ranges::sort(fake.calls);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"listAvailableDocumentTemplates", "listPersonalKnowledgeItems", "listPublishedCentralKnowledge",
                                                    "read-list"}));
    ASSERT_EQ(fake.assistantConstraints.size(), 1u);
    EXPECT_EQ(fake.assistantConstraints[0],
              AnyValue(Map{{"type", "where"}, {"field", "_fl_meta_.status"}, {"op", "=="}, {"value", "publish"}})) << "published records only";
    // A board-wide assistant and the school's own; a personal one is no entry.
    ASSERT_EQ(model.entries(KnowledgeView::boardAssistants).size(), 1u);
    EXPECT_EQ(model.entries(KnowledgeView::boardAssistants)[0].key, "assistent:a1");
    ASSERT_EQ(model.entries(KnowledgeView::schoolAssistants).size(), 1u);
    EXPECT_EQ(model.entries(KnowledgeView::schoolAssistants)[0].key, "assistent:a2");
    for (const auto section : {KnowledgeSection::school, KnowledgeSection::board}) {
        const auto views = model.availableViews(section);
        EXPECT_NE(std::ranges::find(views, section == KnowledgeSection::school ? KnowledgeView::schoolAssistants : KnowledgeView::boardAssistants),
                  views.end())
            << "the assistants views are offered";
    }
    KnowledgeModel pupil(context("demoschool", {"leerling"}), fake.services());
    // Drops the calls of the staff model's load, so the counts below concern the pupil alone.
    fake.calls.clear();
    ASSERT_TRUE(loaded(pupil));
    for (const auto* staffOnly : {"listAvailableDocumentTemplates", "read-list"})
        EXPECT_EQ(std::ranges::count(fake.calls, staffOnly), 0) << staffOnly << " is for staff";
    // A source skipped because of the role must not look like one that failed, or a pupil would be
    // shown an error for something never asked for.
    EXPECT_FALSE(pupil.errors().contains("templates"));
    EXPECT_FALSE(pupil.errors().contains("assistants"));

    // A refused list reaches the assistants views as its friendly text, and nothing else fails with it.
    fake.failAssistants = true;
    KnowledgeModel refused(context("demoschool"), fake.services());
    ASSERT_TRUE(loaded(refused));
    ASSERT_TRUE(refused.errors().contains("assistants"));
    EXPECT_EQ(refused.errors().at("assistants"), "friendly: no");
    // The refused list leaves its view empty, so only the error tells a refusal from a school
    // without assistants.
    EXPECT_TRUE(refused.state().entriesOf(KnowledgeView::boardAssistants).empty());
    EXPECT_FALSE(refused.state().entriesOf(KnowledgeView::latest).empty()) << "the other sources carry on";
}

// The notes, the school's name and the departments are shown while the rest of the load still runs.
TEST_F(KnowledgeModelTest, NotesAndSchoolDataLandBeforeTheLoadEnds)
{
    // The profile id "p1" leads the model to the document "medewerkers/p1", where the fake keeps
    // the departments; the school's name is already in the session.
    auto signedIn = context("demoschool");
    signedIn.session.school = Map{{"naam", "De Linde"}};
    signedIn.session.profile = Map{{"id", "p1"}};
    // Set before load(), so that the load cannot get past the account read before the test has
    // looked.
    fake.holdAccount = true;
    KnowledgeModel model(signedIn, fake.services());
    model.load();
    // While the account is held the results are only kept in variables. A failing ASSERT here
    // would leave the test with a worker still spinning, and TearDown would then wait for a pool
    // that cannot become idle.
    const bool early = processEventsUntil([&] { return !model.state().notes.empty() && !model.schoolName().empty() && !model.state().departments.empty(); });
    // The entries are set before the account is read; the latest video follows the account.
    const bool entriesFirst = processEventsUntil([&] { return !model.state().entries.empty(); });
    const bool noVideoYet = !model.state().latestVideo.has_value();
    EXPECT_TRUE(model.loading()) << "the account is still being read";
    fake.holdAccount = false;
    ASSERT_TRUE(early);
    EXPECT_TRUE(entriesFirst && noVideoYet);
    EXPECT_EQ(model.schoolName(), "De Linde");
    EXPECT_EQ(model.state().departments, (std::vector<std::string>{"Bio", "Wis"})) << "no empty names, no duplicates, in order";
    ASSERT_TRUE(processEventsUntil([&] { return model.state().loaded && !model.loading(); }));
    EXPECT_TRUE(model.state().latestVideo.has_value());

    // A failed notes load keeps the notes and sets its text; the next good one clears it.
    fake.failNotes = true;
    model.loadNotes();
    ASSERT_TRUE(processEventsUntil([&] { return model.errors().contains("notes"); }));
    // The notes have their own localised text for a failed load, shown here as its key, and not
    // the friendly wording that the other sources use.
    EXPECT_EQ(model.errors().at("notes"), "DOCUMENTATIE.PERSONAL.LOAD_ERROR");
    EXPECT_EQ(model.state().notes.size(), 1u);
    fake.failNotes = false;
    model.loadNotes();
    EXPECT_TRUE(processEventsUntil([&] { return !model.errors().contains("notes"); }));
}

// The school section is titled by the school's name once it is read; the departments view groups by it.
TEST_F(KnowledgeModelTest, SectionTitlesAndDepartmentsFollowTheLoad)
{
    auto signedIn = context("demoschool");
    signedIn.session.profile = Map{{"id", "p1"}};
    KnowledgeModel model(signedIn, fake.services());
    // The titles depend on the edition the tests are built for, so the expected keys are chosen at
    // run time and the test holds for either.
    const bool school = NativeBrand::current().isSchool();
    const std::string unnamed = school ? "KENNISBANK.SECTIONS.SCHOOL" : "KENNISBANK.SECTIONS.LOCATION";
    // Not loaded and without a school in its session, this model has to use the general title. The
    // text comes back as its localisation key, so the comparison does not depend on a language.
    EXPECT_EQ(model.sectionTitle(KnowledgeSection::school), unnamed);
    EXPECT_EQ(model.sectionTitle(KnowledgeSection::platform), DesktopBrand::current().productName())
        << "not translated";
    EXPECT_EQ(model.sectionTitle(KnowledgeSection::personal), "KENNISBANK.SECTIONS.PERSONAL");
    EXPECT_EQ(model.sectionTitle(KnowledgeSection::board),
              school ? "KENNISBANK.SECTIONS.BOARD_SCHOOL" : "KENNISBANK.SECTIONS.BOARD_ORGANIZATION");
    EXPECT_EQ(std::ranges::count(model.availableViews(KnowledgeSection::school), KnowledgeView::schoolDepartments), 0)
        << "no departments yet";

    signedIn.session.school = Map{{"naam", "De Linde"}};
    KnowledgeModel named(signedIn, fake.services());
    ASSERT_TRUE(loaded(named));
    EXPECT_EQ(named.sectionTitle(KnowledgeSection::school), "De Linde");
    const auto groups = named.departmentGroups();
    // Two groups out of the four stored values, in alphabetical order: "Bio" comes first although
    // the record lists "Wis" before it.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].first, "Bio");
    EXPECT_EQ(std::ranges::count(named.availableViews(KnowledgeSection::school), KnowledgeView::schoolDepartments), 1);
    // A department without entries still has its group and keeps the view on offer; only the count
    // is 0.
    EXPECT_EQ(named.count(KnowledgeView::schoolDepartments), 0u) << "no entry names a department";
}

// The role tests read the roles the account acts with, the one it views as included.
TEST_F(KnowledgeModelTest, RoleTestsReadTheEffectiveRoles)
{
    // The roles an account has, the role it views as, and the three answers expected from that
    // pair.
    struct Case {
        std::vector<std::string> roles;
        SignedInContext::RoleView viewAs;
        bool admin, boardAdmin, pupil;
    };
    using View = SignedInContext::RoleView;
    // The less obvious rows: no roles at all counts as pupil level; "leerling" with "admin" is
    // both pupil level and admin; "badmin" and "super" are admin as well as board admin. Viewing
    // as another role replaces the account's own: a "badmin" viewing as medewerker loses both
    // admin answers, and a "medewerker" viewing as schoolAdmin gains only the first.
    const std::vector<Case> cases{
        {{"medewerker", "admin"}, View::none, true, false, false}, {{}, View::none, false, false, true},
        {{"leerling", "admin"}, View::none, true, false, true},    {{"badmin"}, View::none, true, true, false},
        {{"super", "medewerker"}, View::none, true, true, false},  {{"badmin"}, View::medewerker, false, false, false},
        {{"medewerker"}, View::schoolAdmin, true, false, false},
    };
    for (const auto& item : cases) {
        auto signedIn = context("demoschool", item.roles);
        signedIn.viewAs = item.viewAs;
        // No load is started, since the answers come from the signed-in context alone.
        KnowledgeModel model(signedIn, fake.services());
        const auto name =
            ::testing::PrintToString(item.roles) + " as " + std::string(SignedInContext::rawValue(item.viewAs));
        EXPECT_EQ(model.isAdmin(), item.admin) << name;
        EXPECT_EQ(model.isBoardAdmin(), item.boardAdmin) << name;
        EXPECT_EQ(model.isPupilLevel(), item.pupil) << name;
    }
}

// The published records of a collection: all four meta fields must match, in the tenant's own
// database, or the default one for "default".
TEST_F(KnowledgeModelTest, PublishedContentQueryKeepsOnlyTheTenantsPublishedProductionRecords)
{
    auto opened = CloudBackend::LocalBackend::open();
    ASSERT_TRUE(opened);
    const auto local = *opened;
    // Turns an absent name into the default database; any other name opens the database of that
    // tenant. The lambda keeps its own copy of the backend handle.
    const FlamelinkStore::DatabaseProvider databases = [local](std::optional<std::string_view> name) {
        return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
    };
    const auto meta = [](std::string env, std::string status, std::string locale, std::string schema) {
        return Map{{"_fl_meta_", Map{{"env", env}, {"status", status}, {"locale", locale}, {"schema", schema}}}};
    };
    // Each record after "kept" differs from it in exactly one field: env, status, locale or
    // schema. If the query lost one of its four conditions, the matching record would appear
    // beside "kept" and the comparison would fail.
    const std::vector<std::pair<std::string, Map>> stored{
        {"kept", meta("production", "publish", "t1", "documentatie")},
        {"staging", meta("staging", "publish", "t1", "documentatie")},
        {"draft", meta("production", "draft", "t1", "documentatie")},
        {"elsewhere", meta("production", "publish", "t2", "documentatie")},
        {"news", meta("production", "publish", "t1", "nieuws")},
    };
    // All five go into the collection "documentatie" of database "t1", also the one marked "t2"
    // and the one marked "nieuws". Only the filter on the meta fields can keep those out, not
    // where they are stored.
    for (const auto& [id, fields] : stored)
        ASSERT_TRUE(local->firestore("t1")->document("documentatie/" + id).set(fields));
    ASSERT_TRUE(local->firestore()
                    ->document("documentatie/shared")
                    .set(meta("production", "publish", "default", "documentatie")));

    // Runs the query for a tenant and returns the ids found. Failures are reported with EXPECT and
    // an early return, because a GoogleTest ASSERT cannot be used in a function that returns a
    // value.
    const auto ids = [&](const std::string& tenant) {
        std::vector<std::string> found;
        auto query = publishedContentQuery(databases, "documentatie", tenant);
        EXPECT_TRUE(query) << tenant;
        if (!query) return found;
        auto snapshot = query->get();
        EXPECT_TRUE(snapshot) << tenant;
        if (snapshot)
            for (const auto& document : snapshot->documents)
                found.emplace_back(document.id());
        return found;
    };
    EXPECT_EQ(ids("t1"), std::vector<std::string>{"kept"});
    EXPECT_EQ(ids("default"), std::vector<std::string>{"shared"}) << "the default database";
    // A slash would turn the key into more than one path segment, so the query is refused before
    // any database is read.
    EXPECT_FALSE(publishedContentQuery(databases, "documentatie", "t1/x")) << "a tenant key is one segment";
    EXPECT_FALSE(publishedContentQuery({}, "documentatie", "t1")) << "no database is a failure, not a crash";
}

TEST_F(KnowledgeModelTest, ViewShownUnderTwoSecondsIsNotStored)
{
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    // The stored view is "videos". The second key checks that a later write changes the view and
    // leaves the rest of the map alone.
    fake.account = Map{{"kennisbankStaat", Map{{"view", "videos"}, {"other", 1}}}};
    KnowledgeModel model(context("demoschool"), fake.services(clock));
    ASSERT_TRUE(loaded(model));
    EXPECT_EQ(model.savedView(), KnowledgeView::videos);

    model.rememberView(KnowledgeView::news);
    // The clock may be moved only once the delayed write is asleep on it. If it moved earlier, the
    // sleep would begin at the later time and the advance would not wake it.
    ASSERT_TRUE(clock->waitForSleepers(1));
    // News has now been shown for 1.5 s, less than the 2 s it needs. Going back to videos, the
    // stored view, must cancel the pending write, so the 5 s that follow give it ample time to
    // show up if it was not cancelled.
    clock->advance(std::chrono::milliseconds(1500));
    model.rememberView(KnowledgeView::videos);
    clock->advance(std::chrono::seconds(5));
    // A write that should not happen cannot be waited for. The test waits until no task is left
    // that could still make it, and then counts.
    ASSERT_TRUE(processEventsUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(fake.writeCount(), 0u) << "back to the stored view within 2 s writes nothing";

    model.rememberView(KnowledgeView::news);
    ASSERT_TRUE(clock->waitForSleepers(1));
    // Advancing by exactly the settling time is enough; the write does not need a moment more.
    clock->advance(KnowledgeModel::viewSettles);
    ASSERT_TRUE(processEventsUntil([&] { return fake.writeCount() == 1; }));
    const auto& state = *fake.writes.front().at("kennisbankStaat").mapValue();
    // The view is stored under its own name, "nieuws", not under the name of the enum value.
    EXPECT_EQ(state.at("view"), AnyValue("nieuws"));
    EXPECT_EQ(state.at("other"), AnyValue(1)) << "the other keys are kept";
    EXPECT_EQ(model.savedView(), KnowledgeView::news);
}

TEST_F(KnowledgeModelTest, FailedPinRestoresPinsAndTheAccountList)
{
    // The same assistant twice. Removing only the first copy would leave it pinned after the next
    // load.
    fake.account = Map{{"favorietAssistentIds", AnyValue::array({"a1", "a1"})}};
    KnowledgeModel model(context("demoschool"), fake.services());
    ASSERT_TRUE(loaded(model));
    KnowledgeEntry assistant;
    // The prefix of the key picks the account field. "assistent:a1" is kept in
    // favorietAssistentIds as the bare id "a1", while "kennis:d1" goes into kennisbankFavorieten
    // with its whole key.
    assistant.key = "assistent:a1";
    model.toggleFavorite(assistant);
    ASSERT_TRUE(processEventsUntil([&] { return fake.writeCount() == 1; }));
    EXPECT_EQ(fake.writes[0].at("favorietAssistentIds"), AnyValue(AnyValue::Array{})) << "unpinning removes every copy";

    fake.failWrites = true;
    KnowledgeEntry document;
    document.key = "kennis:d1";
    // Pins change at once and the write follows, so the pin is visible below although its write is
    // bound to fail.
    model.toggleFavorite(document);
    model.toggleFavorite(assistant); // waits for the first write of its own field only
    EXPECT_TRUE(model.state().pins.contains("kennis:d1"));
    // One write succeeded earlier and two are now refused; refused attempts are recorded too,
    // which makes three.
    ASSERT_TRUE(processEventsUntil([&] { return model.error().has_value() && fake.writeCount() == 3; }));
    // Each failure restores its own field. "assistent:a1" had been unpinned by the successful
    // write, so undoing the second toggle leaves it unpinned.
    ASSERT_TRUE(processEventsUntil([&] { return !model.state().pins.contains("kennis:d1") && !model.state().pins.contains("assistent:a1"); }));
    const AnyValue account(model.account());
    EXPECT_EQ(*account["kennisbankFavorieten"], AnyValue(AnyValue::Array{})) << "the account's list is restored too";

    fake.failWrites = false;
    KnowledgeEntry other;
    other.key = "kennis:d2";
    model.toggleFavorite(other);
    ASSERT_TRUE(processEventsUntil([&] { return fake.writeCount() == 4; }));
    // The list holds only "kennis:d2". Had the rollback changed just the visible pins, "kennis:d1"
    // would be sent along with it here.
    EXPECT_EQ(fake.writes[3].at("kennisbankFavorieten"), AnyValue::array({"kennis:d2"})) << "the failed pin is not stored later";
}

TEST_F(KnowledgeModelTest, PinsWriteOneAtATimeThenTheNewestList)
{
    KnowledgeModel model(context("demoschool"), fake.services());
    ASSERT_TRUE(loaded(model));
    std::vector<KnowledgeEntry> entries(3);
    for (int i = 0; i < 3; ++i) entries[i].key = "nieuws:" + std::to_string(i);
    // No events are processed between the three toggles. The first starts a write; the other two
    // come while it is outstanding and share a single write with the newest list, so three toggles
    // give two writes.
    for (const auto& entry : entries) model.toggleFavorite(entry);
    ASSERT_TRUE(processEventsUntil([&] { return fake.writeCount() == 2; }));
    // Two writes are reached before a possible third could show itself, so the count is taken
    // again once the pool is idle.
    ASSERT_TRUE(processEventsUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(fake.writeCount(), 2u);
    EXPECT_EQ(fake.writes.back().at("kennisbankFavorieten"), AnyValue::array({"nieuws:0", "nieuws:1", "nieuws:2"}));
}

TEST_F(KnowledgeModelTest, SignOutWhileACallWaitsGivesAccountMissing)
{
    KnowledgeModel model(context("demoschool"), fake.services());
    // The account disappears after the request is recorded and before it is answered. The fake
    // still replies with success, so the error below can only come from the model checking the
    // user again after the call.
    fake.duringCall = [this] {
        std::lock_guard lock(fake.mutex);
        fake.user.reset();
    };
    // The outer optional tells whether the callback has run, the inner expected whether it brought
    // a document or an error text.
    std::optional<std::expected<std::pair<std::string, std::string>, std::string>> result;
    KnowledgeEntry entry;
    entry.key = "kennis:abc";
    model.centralMarkdown(entry, [&](auto reply) { result = reply; });
    ASSERT_TRUE(processEventsUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->has_value());
    fake.duringCall = {};
    std::optional<bool> saved;
    // The user is already gone at this point, so the save must report false without making its
    // call, which the count below confirms.
    model.savePersonalNote({"", "Plan", "text", {}, "", "", ""}, [&](bool ok) { saved = ok; });
    ASSERT_TRUE(processEventsUntil([&] { return saved.has_value(); }));
    EXPECT_FALSE(*saved) << "nothing is sent for an account that has gone";
    EXPECT_EQ(std::ranges::count(fake.calls, "savePersonalKnowledgeItem"), 0);
}

// A central document is asked for by its file alone, whichever school the session is at.
TEST_F(KnowledgeModelTest, CentralMarkdownAsksByTheFileAlone)
{
    KnowledgeModel model(context("demoschool"), fake.services());
    struct Case {
        const char* name;
        Map data;
        std::string fileID;
    };
    // In the second case the id is a number, which is not accepted as a file id. The model then
    // uses the entry's key without its prefix: "kennis:abc" gives "abc".
    const std::vector<Case> cases{
        {"the id in the record", Map{{"id", "f1"}}, "f1"},
        {"the key without its prefix", Map{{"id", 7}}, "abc"},
    };
    for (const auto& item : cases) {
        KnowledgeEntry entry;
        entry.key = "kennis:abc";
        entry.title = "Beleid";
        entry.data = item.data;
        std::optional<std::expected<std::pair<std::string, std::string>, std::string>> result;
        model.centralMarkdown(entry, [&](auto reply) { result = reply; });
        ASSERT_TRUE(processEventsUntil([&] { return result.has_value(); })) << item.name;
        ASSERT_TRUE(result->has_value()) << item.name;
        // The fake's reply is empty, so the title comes from the entry and the text is the empty
        // string.
        EXPECT_EQ(**result, (std::pair<std::string, std::string>("Beleid", ""))) << "missing reply fields fall back";
        // Taken only after the wait has ended. The worker needs this mutex to record its call, so
        // waiting for events with it held would never finish.
        std::lock_guard lock(fake.mutex);
        auto payload = fake.payloads["getPublishedCentralKnowledgeMarkdown"];
        // Erasing from a copy returns 1 only if the tenant was sent; what remains must then be the
        // file id and nothing else, so a school id in the payload would fail the comparison.
        EXPECT_EQ(payload.erase("tenant"), 1u) << item.name;
        EXPECT_EQ(AnyValue(payload), AnyValue(Map{{"fileId", item.fileID}})) << item.name;
    }
}

// What a saved note sends, and that the editor hears of the save once the notes are read again.
TEST_F(KnowledgeModelTest, SavedNoteIsSentTrimmedAndReportedAfterTheReload)
{
    KnowledgeModel model(context("demoschool"), fake.services());
    struct Case {
        std::string id;
        bool sendsID;
    };
    // An empty id means a new note, for which no id may be sent at all; a stored note sends its
    // own.
    for (const auto& [id, sendsID] : {Case{"", false}, Case{"n1", true}}) {
        // Takes the number of notes at the moment of the callback, or 99 for a failed save, so
        // that a failure cannot pass for a count.
        std::optional<std::size_t> notesWhenSaved;
        model.savePersonalNote({id, "  Plan\n", "\t tekst \n", {" a\n ", "  ", "b"}, "", "", ""},
                               [&](bool ok) { notesWhenSaved = ok ? model.state().notes.size() : 99; });
        ASSERT_TRUE(processEventsUntil([&] { return notesWhenSaved.has_value(); }));
        // This model was never loaded, so in the first round its notes are empty until the save
        // reads them again: a callback that came too early would give 0. In the second round the
        // note is already there.
        EXPECT_EQ(*notesWhenSaved, 1u) << "reported after the notes were read again";
        EXPECT_EQ(model.notice(), std::optional<std::string>("DOCUMENTATIE.PERSONAL.SAVED"));
        std::lock_guard lock(fake.mutex);
        const auto& payload = fake.payloads["savePersonalKnowledgeItem"];
        EXPECT_EQ(payload.contains("id"), sendsID) << id;
        // Title and text lose all surrounding white space, but tags lose only spaces: " a\n "
        // becomes "a\n", and "  " becomes an empty tag that stays in the list.
        EXPECT_EQ(AnyValue(payload)["item"] ? *AnyValue(payload)["item"] : AnyValue(),
                  AnyValue(Map{{"title", "Plan"}, {"content", "tekst"}, {"tags", AnyValue::array({"a\n", "", "b"})}}))
            << "tags keep their line breaks and their empty ones";
    }
}

TEST_F(KnowledgeModelTest, OverLongNoteIsNotSent)
{
    KnowledgeModel model(context("demoschool"), fake.services());
    std::optional<bool> saved;
    model.savePersonalNote({"", "Plan", std::string(20'001, 'x'), {}, "", "", ""}, [&](bool ok) { saved = ok; });
    // Checked without processing events: the refusal has to reach the callback before
    // savePersonalNote returns.
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(*saved);
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(KnowledgeModelTest, TheAccountsInspirationFeedIsMadeWithTheModelAndKeptByIt)
{
    auto services = fake.services();
    // Three different signs of origin: "en" for the interface, "de" in the account, and later "fr"
    // from a second set of services. Whichever the feed reports shows where it took its language
    // from.
    services.language = "en";
    services.inspiration.tenant = "demoschool";
    services.inspiration.account = Map{{"languagePreference", "de"}};
    services.media.currentUser = [] { return std::optional(ContentMediaServices::User{"u1", std::nullopt}); };
    // Answers for one path only. The reference "foto1" has to be looked up as "bestanden/foto1";
    // any other path gives no record, and the address would not resolve.
    services.media.fileRecord =
        [](const std::string& path) -> std::expected<std::optional<Map>, CloudBackend::BackendError> {
        if (path != "bestanden/foto1") return std::optional<Map>();
        return std::optional<Map>(Map{{"file", "foto.png"}, {"storagePath", "openbaar"}});
    };
    // Puts the object name it receives into the address, so the final check also shows how the
    // resolver joined folder "openbaar" and file "foto.png".
    services.media.storageAddress =
        [](const std::string& object) -> std::expected<std::string, CloudBackend::BackendError> {
        return "https://media.example/" + object;
    };
    KnowledgeModel model(context("demoschool"), std::move(services));
    const auto media = model.inspiration().media();
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(model.inspiration().language(), "en") << "the interface's language, not the account's preference";
    EXPECT_EQ(model.inspiration().reader().tenant, "demoschool");
    NativeContentItem item;
    item.sourceID = "n1";
    item.database = "default";
    item.kind = NativeContentItem::Kind::news;
    const auto address = media->resolveURL("foto1", item);
    ASSERT_TRUE(address) << "the resolver reads through the services the model was made with";
    EXPECT_EQ(address->toString(), QStringLiteral("https://media.example/openbaar/foto.png"));

    // A window's own services later leave the feed, its resolver and its language as they were.
    auto later = fake.services();
    // This second set has no media functions and another language. Comparing the resolver's
    // pointer below shows that the feed kept the same object and was not given an equal new one.
    later.language = "fr";
    model.useServices(std::move(later));
    EXPECT_EQ(model.inspiration().media().get(), media.get());
    EXPECT_EQ(model.inspiration().language(), "en");
}

// A plain test without the fixture: the ids are worked out from the values alone, with no services
// or event loop.
TEST(KnowledgeSheetTest, SheetsAreToldApartByWhatTheyShow)
{
    // Entry and note share the title "Beleid", so an id made from the title would confuse the two.
    KnowledgeEntry entry;
    entry.key = "kennis:k1";
    entry.title = "Beleid";
    PersonalKnowledgeNote note;
    note.id = "n1";
    note.title = "Beleid";
    struct Case {
        const char* name;
        KnowledgeSheet sheet;
        std::string id;
    };
    // For a text the id comes from the entry's key if there is one, else from the note's id, and
    // from the title only when both are absent. A page is known by its address, so the two rows
    // with different titles must give the same id.
    const std::vector<Case> cases{
        {"a new note", KnowledgeSheet::ofNote(PersonalKnowledgeNote{}), "note:new"},
        {"a stored note", KnowledgeSheet::ofNote(note), "note:n1"},
        {"an entry read", KnowledgeSheet::markdown("Beleid", entry, std::nullopt), "md:kennis:k1"},
        {"a note read under the same title", KnowledgeSheet::markdown("Beleid", std::nullopt, note), "md:n1"},
        {"a text with neither", KnowledgeSheet::markdown("Beleid", std::nullopt, std::nullopt), "md:Beleid"},
        {"a video", KnowledgeSheet::video("v1", "Uitleg"), "video:v1"},
        {"a page", KnowledgeSheet::web("https://example.org/a", "Eerste titel"), "web:https://example.org/a"},
        {"the same page under another title", KnowledgeSheet::web("https://example.org/a", "Tweede titel"), "web:https://example.org/a"},
        {"a course", KnowledgeSheet::course(entry), "course:kennis:k1"},
    };
    for (const auto& item : cases) EXPECT_EQ(item.sheet.id(), item.id) << item.name;
}

} // namespace
} // namespace Korvane
