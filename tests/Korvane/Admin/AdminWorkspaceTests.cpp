// The console's models on the embedded engine with a manual clock: the guarded frame, the pause
// before a directory search, opening a hit of another tenant, a failing switch, and a refresh that
// a switch overtakes, the reach of an account, and an account switched on or off without the tenant's database.

#include "Korvane/Admin/Accounts/AdminAccounts.h"
#include "Korvane/Admin/Model/AdminOverviewSearch.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Session/SessionFixture.h"

#include "CloudBackend/Local/LocalBackend.h"

#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <functional>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;
using SessionTesting::finish;
using SessionTesting::spinUntil;

// Gives a seeded record the meta map it needs to count as live content: environment and status are
// fixed, only schema and locale vary. SetUp passes an empty locale for the tenant records and the
// tenant's key for the schools. The reach test needs drafts, a test environment and foreign
// locales, so it builds its own map.
AnyValue published(std::string schema, std::string locale)
{
    return AnyValue(AnyValue::Map{{"env", AnyValue("production")}, {"schema", AnyValue(std::move(schema))},
                                  {"status", AnyValue("publish")}, {"locale", AnyValue(std::move(locale))}});
}

// Each test gets a new embedded engine with a signed-in platform super administrator. Models are
// made from superContext() and services(), and those services point at the same `local` the test
// holds, so a function replaced or a sign-out done through `local` is what the model meets. Work
// handed to a model runs off the test's thread and its outcome arrives later, which is why the
// tests wait with spinUntil or finish before they read results.
class AdminModels : public ::testing::Test {
protected:
    // The steps build on each other: the engine has to exist before records and users can be
    // added, and the user before the sign-in. A fatal failure here makes GoogleTest skip the test
    // body, so the tests may use `local` without checking it.
    void SetUp() override
    {
        auto opened = CloudBackend::LocalBackend::open({});
        ASSERT_TRUE(opened);
        local = *opened;
        auto global = local->firestore();
        // The document name is the tenant's key, and the identifier is a separate field: key
        // `demoschool` has identifier `demoschool-tenant`. Only `default` has the two alike. The
        // switch tests depend on that difference, and on there being exactly these three tenants
        // for the picker.
        for (const auto& [key, id, title] : {std::tuple{"demoschool", "demoschool-tenant", "Demoschool"},
                                             std::tuple{"andere", "andere-tenant", "Andere school"},
                                             std::tuple{"default", "default", "Admin Omgeving"}})
            ASSERT_TRUE(global->document(std::string("tenants/") + key)
                            .set({{"tenant", AnyValue(key)}, {"tenantId", AnyValue(id)}, {"titel", AnyValue(title)},
                                  {"_fl_meta_", published("tenant", "")}}));
        // Both tenants hold the same school id and name, each in its own named database; `default`
        // gets no school. A school list therefore shows that a tenant was loaded, not which one,
        // so tests also compare the tenant's key.
        for (const char* tenant : {"demoschool", "andere"})
            ASSERT_TRUE(local->firestore(tenant)->document("scholen/hoofd").set(
                {{"naam", AnyValue("Hoofdlocatie")}, {"_fl_meta_", published("scholen", tenant)}}));
        // This user has no tenantID, unlike the tenant's own super administrator in the reach
        // test. superContext() repeats the uid and the claim by hand, so the two have to change
        // together.
        CloudBackend::NewUser super;
        super.uid = "super";
        super.email = "super@korvane.test";
        super.password = "super-wachtwoord";
        super.customClaims = {{"super", AnyValue(true)}};
        ASSERT_TRUE(local->identity().createUser(super));
        ASSERT_TRUE(local->auth()->signInWithPassword("super@korvane.test", "super-wachtwoord"));

        // Stands in for the directory search and notes each query it receives. The second record
        // has no id, so a test that sees a single hit shows that such a record is left out while
        // its neighbour stays. A test that needs another reply replaces the function again under
        // the same name.
        local->functionRegistry().replaceFunction(
            "searchAdminDirectoryFn", [this](const AnyValue& request, const CloudBackend::CallContext&,
                                             const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
                const auto& payload = CloudBackend::callPayload(request);
                // The call may run on another thread than the test that reads `queries`, so both
                // sides take the mutex.
                std::lock_guard lock(mutex);
                queries.push_back(*payload["query"]->stringValue());
                return AnyValue(AnyValue::Map{{"results", AnyValue(AnyValue::Array{
                    AnyValue(AnyValue::Map{{"type", AnyValue("school")}, {"id", AnyValue("hoofd")}, {"label", AnyValue("Hoofdlocatie")}}),
                    AnyValue(AnyValue::Map{{"type", AnyValue("school")}, {"label", AnyValue("Zonder id")}})})}});
            });
    }

    // The context is put together by hand instead of read from a sign-in. The role and the claim
    // are separate entries: the identity's roles and the claims map are both filled here, while
    // the tenant's own super administrator further down gets only the role.
    SignedInContext superContext() const
    {
        SignedInContext context;
        context.uid = "super";
        context.tenant = tenant("default", "default", "Admin Omgeving");
        context.identity.roles = {"super"};
        context.claims = {{"super", AnyValue(true)}};
        return context;
    }
    // Each call returns a fresh set of services over the same engine, so a test can alter its
    // copy, as the missing-database test does, without touching another model's.
    AdminServices services() const
    {
        AdminServices made;
        // The capture copies the shared pointer, so the engine lives as long as any copy of this
        // function does. With a name it opens that tenant's database, without one the global
        // database that holds tenants and accounts.
        made.databases = [engine = local](std::optional<std::string_view> name) {
            return name ? engine->firestore(*name) : engine->firestore();
        };
        made.functions = local->functions("europe-west1");
        made.auth = local->auth();
        made.edition = DesktopBrand::school;
        return made;
    }
    // Nothing is looked up or checked here, so a test can also build a tenant that is not listed,
    // such as key `andere` with identifier `vervalst`.
    static LoginTenant tenant(std::string key, std::string id, std::string title)
    {
        LoginTenant made;
        made.tenant = std::move(key);
        made.tenantId = std::move(id);
        made.titel = std::move(title);
        return made;
    }

    std::shared_ptr<CloudBackend::LocalBackend> local;
    // Guards `queries`. A test must not hold it while it waits for a search, because the search
    // function takes it as well.
    std::mutex mutex;
    std::vector<std::string> queries;
};

// The first frame's work blocks on a promise, so it is certain to be running when the second one
// starts. The refusal is immediate: performWithScope returns false and has already called back
// with false, which is why `second` is read without waiting.
TEST_F(AdminModels, AFrameStartedWhileOneRunsIsRefusedAndLeavesTheFirstOnesStateAlone)
{
    NativeAdminModel model(superContext(), services());
    // Declared after the model and so destroyed before it. If an assertion ends the test early,
    // destroying the promise unfulfilled still wakes the waiting work before the model's
    // destructor runs.
    std::promise<void> release;
    auto released = release.get_future().share();
    std::optional<bool> first;
    ASSERT_TRUE(model.performWithScope([released]() -> AdminResult<NativeAdminModel::Apply> {
        released.wait();
        return NativeAdminModel::Apply{};
    }, [&](bool ok) { first = ok; }));
    EXPECT_TRUE(model.busy());
    // Set from outside while the first frame runs. A frame clears old messages as it starts, so
    // this text would vanish if the refused one got as far as its start.
    model.setError("eerste melding");
    std::optional<bool> second;
    // This work would succeed if it were run, so a false outcome can only come from the refusal.
    EXPECT_FALSE(model.performWithScope([] { return AdminResult<NativeAdminModel::Apply>{}; }, [&](bool ok) { second = ok; }));
    EXPECT_EQ(second, false);
    EXPECT_TRUE(model.busy()) << "the refused frame leaves the running one busy";
    EXPECT_EQ(model.error(), "eerste melding") << "and does not clear its error";

    release.set_value();
    ASSERT_TRUE(spinUntil([&] { return first.has_value(); }));
    EXPECT_TRUE(*first);
    EXPECT_FALSE(model.busy());
}

// The order makes the case: the frame starts signed in, its work is held, the session ends, and
// only then may the work finish. The sign-in therefore has to be looked at again after the work,
// not just at the start.
TEST_F(AdminModels, ASignOutWhileTheWorkRunsTurnsTheFrameIntoARefusal)
{
    NativeAdminModel model(superContext(), services());
    model.setNotice("oud bericht");
    std::promise<void> release;
    auto released = release.get_future().share();
    // Atomic because the work sets it off the test's thread.
    std::atomic<bool> worked = false;
    bool applied = false;
    std::optional<bool> outcome;
    // The work does not touch the model itself; it returns a step that receives the model and is
    // run only on success. That split is what lets a result be thrown away whole, here together
    // with the notice `gelukt`.
    model.performWithScope([released, &worked, &applied]() -> AdminResult<NativeAdminModel::Apply> {
        released.wait();
        worked = true;
        return [&applied](NativeAdminModel& done) {
            applied = true;
            done.setNotice("gelukt");
        };
    }, [&](bool ok) { outcome = ok; });
    EXPECT_EQ(model.notice(), std::nullopt) << "a frame clears the notice as it starts";
    local->auth()->signOut();
    release.set_value();
    ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(*outcome);
    EXPECT_TRUE(worked) << "the work itself completed";
    EXPECT_FALSE(applied) << "a refused result runs no success step";
    EXPECT_EQ(model.notice(), std::nullopt) << "and says no success beside the refusal";
    EXPECT_TRUE(model.error().has_value());
    EXPECT_FALSE(model.busy());
}

// The caller's look at the result as it arrives decides whether the frame succeeds; a refused result
// is the frame's error and none of it is applied.
TEST_F(AdminModels, AResultTheCallerRefusesFailsTheFrameAndIsNotApplied)
{
    // `accept` is the optional third argument of performWithScope. An empty one counts as
    // agreement, and a failure it returns becomes the frame's error.
    struct Case {
        const char* name;
        NativeAdminModel::Accept accept;
        bool succeeds;
    };
    const std::vector<Case> cases{
        {"no look", {}, true},
        {"accepted", [] { return AdminResult<void>{}; }, true},
        {"refused", []() -> AdminResult<void> { return std::unexpected(unavailableFailure()); }, false},
    };
    for (const auto& test : cases) {
        // A new model for each case, so the error of one case cannot be mistaken for that of the
        // next.
        NativeAdminModel model(superContext(), services());
        bool applied = false;
        std::optional<bool> outcome;
        // The start succeeds in the refused case too. The refusal comes only once the result is
        // there, so it reaches the caller through the callback and not through the return value.
        ASSERT_TRUE(model.performWithScope([&applied]() -> AdminResult<NativeAdminModel::Apply> {
            return [&applied](NativeAdminModel&) { applied = true; };
        }, [&](bool ok) { outcome = ok; }, test.accept)) << test.name;
        ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); })) << test.name;
        EXPECT_EQ(*outcome, test.succeeds) << test.name;
        EXPECT_EQ(applied, test.succeeds) << test.name;
        EXPECT_EQ(model.error(), test.succeeds ? std::nullopt : std::optional(userMessage(unavailableFailure()))) << test.name;
        EXPECT_FALSE(model.busy()) << test.name;
    }
}

// The pause is 350 ms and restarts with each new text. `ab` is typed at 0 and would be due at 350;
// `abc` at 200 moves that to 550. At 549 the first deadline has long passed and the second has
// not, so an empty list shows that `ab` was dropped and not just late. The last millisecond sends
// `abc`.
TEST_F(AdminModels, TypingWithinThePauseSendsOneSearchForTheLastText)
{
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    AdminWorkspace workspace(superContext(), services(), clock);
    AdminOverviewSearch search(workspace, clock);
    search.setQuery("ab");
    EXPECT_TRUE(search.boxShown());
    EXPECT_TRUE(search.searching()) << "the pending state shows at once";
    // The pause has to be sleeping on the clock before the time is moved. Otherwise it would count
    // from a later moment and the steps of 200, 349 and 1 ms would no longer add up.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(std::chrono::milliseconds(200));
    search.setQuery("abc");
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(std::chrono::milliseconds(349));
    // Lets anything already queued be delivered, so that a search started too early has a chance
    // to show.
    QCoreApplication::processEvents();
    {
        // The block ends the lock before the clock moves on. Held any longer, it would stop the
        // search function at the same mutex and the wait for the answer below could not end.
        std::lock_guard lock(mutex);
        EXPECT_TRUE(queries.empty()) << "nothing before the pause has passed";
    }
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(spinUntil([&] { return !search.searching(); }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(queries, std::vector<std::string>{"abc"});
    ASSERT_EQ(search.hits().size(), 1u) << "a record without an id is dropped";
    // A hit's key joins its type and id with a colon.
    EXPECT_EQ(search.hits().front().key(), "school:hoofd");

    // Trimmed, this is one character, while `ab` with two opened the box. Too short a text closes
    // the box and drops the earlier hits at once, without a pause or a call.
    search.setQuery(" A ");
    EXPECT_FALSE(search.boxShown());
    EXPECT_TRUE(search.hits().empty());
    EXPECT_FALSE(search.searching());
}

// Results holding anything but maps are no list of hits at all.
TEST_F(AdminModels, ResultsThatAreNotAllMapsGiveNoHits)
{
    local->functionRegistry().replaceFunction(
        "searchAdminDirectoryFn", [](const AnyValue&, const CloudBackend::CallContext&,
                                     const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
            // The first entry is a good hit on its own. An empty answer thus shows that one stray
            // text voids the whole list, whereas a map without an id only loses itself.
            return AnyValue(AnyValue::Map{{"results", AnyValue(AnyValue::Array{
                AnyValue(AnyValue::Map{{"type", AnyValue("school")}, {"id", AnyValue("hoofd")}}), AnyValue("geen hit")})}});
        });
    AdminWorkspace workspace(superContext(), services());
    // The outer optional tells "no answer yet" from an answer; the inner result tells success from
    // failure. The stray entry has to give a success with no hits, not an error.
    std::optional<AdminResult<std::vector<AdminSearchHit>>> found;
    workspace.search("hoofd", [&](AdminResult<std::vector<AdminSearchHit>> result) { found = std::move(result); });
    ASSERT_TRUE(spinUntil([&] { return found.has_value(); }));
    ASSERT_TRUE(*found) << found->error().description;
    EXPECT_TRUE((*found)->empty());
}

TEST_F(AdminModels, TheBudgetMonthIsTheMonthInUTC)
{
    // The month is worked out from the clock at each call, so one workspace gives both answers.
    // Ninety minutes before midnight UTC on 1 May is 22:30 on 30 April, hence `2024-04`.
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    AdminWorkspace workspace(superContext(), services(), clock);
    using namespace std::chrono;
    // 00:30 on the first of May in Amsterdam is still April in UTC.
    clock->setWall(sys_days{2024y / May / 1} - minutes(90));
    EXPECT_EQ(workspace.budgetMonth(), "2024-04");
    // The other edge: 23:00 UTC on 31 December is already midnight of 1 January in Amsterdam, and
    // the month has to stay in the old year.
    clock->setWall(sys_days{2024y / December / 31} + hours(23));
    EXPECT_EQ(workspace.budgetMonth(), "2024-12");
}

// Opening the hit runs a chain: find the listed tenant, switch to it, refresh, then select the
// route and leave the search text for its screen. `done` comes at the end of that chain, so
// everything after finish() can be read without further waiting.
TEST_F(AdminModels, AHitOfAnotherTenantSwitchesThereThenSelectsItsRouteWithTheSearchText)
{
    AdminWorkspace workspace(superContext(), services());
    ASSERT_TRUE(workspace.canSwitchTenant());
    // The address and an error are kept to compare after the switch. A tenant administration that
    // was made anew would have lost the error, even if it looked the same otherwise.
    auto* tenants = &workspace.tenants();
    tenants->setError(std::string("een eerdere fout"));
    const auto ownInspiration = workspace.inspiration();
    ASSERT_NE(ownInspiration, nullptr) << "made with the workspace";
    int inspirationChanges = 0;
    QObject::connect(&workspace, &AdminWorkspace::inspirationChanged, [&] { ++inspirationChanges; });
    // `targetTenant` is the tenant's key, not its identifier. The type `school` leads to the route
    // `scholen`, and `searchValue`, not the label, is the text that ends up in pendingSearch().
    AdminSearchHit hit{.type = "school", .id = "hoofd", .label = "Hoofdlocatie", .context = "", .searchValue = "Hoofd",
                       .targetTenant = "demoschool", .customerID = std::nullopt};
    ASSERT_TRUE(finish([&](auto done) { workspace.open(hit, done); }));
    EXPECT_EQ(workspace.admin().tenant().tenant, "demoschool");
    ASSERT_NE(workspace.rootAdmin(), nullptr);
    // After a switch the first model lives on as the root model, still in its own tenant. Before
    // any switch there is none, as the failing-switch test checks.
    EXPECT_EQ(workspace.rootAdmin()->tenant().tenant, "default");
    EXPECT_EQ(workspace.selection(), AdminRoute::scholen);
    EXPECT_EQ(workspace.pendingSearch().at(AdminRoute::scholen), "Hoofd");
    EXPECT_EQ(workspace.audience().tenant, "demoschool");
    ASSERT_NE(workspace.inspiration(), nullptr);
    EXPECT_NE(workspace.inspiration(), ownInspiration) << "the new tenant's videos and courses come from a new model";
    EXPECT_EQ(inspirationChanges, 1);
    EXPECT_TRUE(workspace.audience().claim("super")) << "the claims stay the signed-in user's";
    EXPECT_FALSE(workspace.switchingTenant());
    EXPECT_TRUE(workspace.canSwitchTenant()) << "the picker still answers for the root model";
    EXPECT_EQ(workspace.tenantChoices().size(), 3u);
    // The id is the record's document name and the title its `naam`, both read from the database
    // of demoschool.
    EXPECT_EQ(workspace.admin().schools(), (std::vector<AdminSchool>{{"hoofd", "Hoofdlocatie"}}))
        << "the refresh after the switch loads the new tenant";
    // The tenant administration is the workspace's own: a switch keeps it, its state and its super administrator.
    EXPECT_EQ(&workspace.tenants(), tenants);
    EXPECT_EQ(tenants->error(), std::optional<std::string>("een eerdere fout"));
    EXPECT_TRUE(tenants->isSuper());

    // A board hit only selects the customers, whatever its tenant.
    workspace.open({.type = "board", .id = "andere", .label = "", .context = "", .searchValue = "x",
                    .targetTenant = "andere", .customerID = std::nullopt});
    // No callback is passed and nothing is waited for: the selection is in place when open()
    // returns.
    EXPECT_EQ(workspace.selection(), AdminRoute::klanten);
    EXPECT_EQ(workspace.admin().tenant().tenant, "demoschool");
}

TEST_F(AdminModels, AFailingSwitchKeepsModelSelectionAndPathAndSaysWhy)
{
    AdminWorkspace workspace(superContext(), services());
    // The route is set before the path, because choosing another route empties the path. The other
    // way round there would be no path left to keep.
    workspace.setSelection(AdminRoute::accounts);
    workspace.setPath({AdminDetail::of(AdminRoute::medewerkers)});
    auto* before = &workspace.admin();
    const auto inspiration = workspace.inspiration();
    // `onbekend` has no tenant record. The callback comes after a failure as well as after a
    // success, so finish() only tells that the attempt is over; what came of it is read from
    // tenantError().
    ASSERT_TRUE(finish([&](auto done) { workspace.switchTenant(tenant("onbekend", "onbekend-tenant", "Onbekend"), done); }));
    EXPECT_EQ(&workspace.admin(), before);
    EXPECT_EQ(workspace.inspiration(), inspiration);
    EXPECT_EQ(workspace.selection(), AdminRoute::accounts);
    EXPECT_EQ(workspace.path(), std::vector{AdminDetail::of(AdminRoute::medewerkers)});
    EXPECT_TRUE(workspace.tenantError().has_value());
    EXPECT_FALSE(workspace.switchingTenant());
    EXPECT_EQ(workspace.rootAdmin(), nullptr);

    // A key that is no record id is refused before anything is read.
    ASSERT_TRUE(finish([&](auto done) { workspace.switchTenant(tenant("../andere", "andere-tenant", "Vals"), done); }));
    EXPECT_EQ(&workspace.admin(), before);
    EXPECT_EQ(workspace.tenantError(), userMessage(unavailableFailure()));
    // A hit naming such a tenant finds none and changes nothing.
    ASSERT_TRUE(finish([&](auto done) {
        workspace.open({.type = "school", .id = "hoofd", .label = "", .context = "", .searchValue = "x",
                        .targetTenant = "a/b", .customerID = std::nullopt}, done);
    }));
    EXPECT_EQ(&workspace.admin(), before);
    EXPECT_EQ(workspace.selection(), AdminRoute::accounts);
    EXPECT_TRUE(workspace.pendingSearch().empty());

    // A tenant whose key matches but whose identifier does not is no listed tenant either.
    ASSERT_TRUE(finish([&](auto done) { workspace.switchTenant(tenant("andere", "vervalst", "Andere school"), done); }));
    EXPECT_EQ(workspace.admin().tenant().tenant, "default");

    // After four failed attempts a listed tenant still works, so a failure leaves nothing behind
    // that blocks the next switch.
    ASSERT_TRUE(finish([&](auto done) { workspace.switchTenant(tenant("andere", "andere-tenant", "Andere school"), done); }));
    EXPECT_EQ(workspace.admin().tenant().tenant, "andere");
    EXPECT_EQ(workspace.tenantError(), std::nullopt) << "a successful switch clears the message";
    // The route is the same as before, yet the path is gone: a switch always starts a new path,
    // unlike setSelection() with an unchanged route.
    EXPECT_TRUE(workspace.path().empty());
    EXPECT_EQ(workspace.selection(), AdminRoute::accounts) << "the route stays when the new tenant offers it";
}

// A refresh still waiting for the backend when the console switches tenant must not write the old
// tenant's answers over the new tenant's.
TEST_F(AdminModels, ASchoolAdministratorHasTheCodingServiceOnlyWhenTheReplyListsHisBranchAmongTexts)
{
    using A = AnyValue::Array;
    // Shared with the function below, so one registration serves all cases. It is rewritten only
    // between them, when finish() has seen the previous refresh end and no call is reading it.
    auto reply = std::make_shared<AnyValue>();
    local->functionRegistry().replaceFunction(
        "getCoderenApiIntegratie", [reply](const AnyValue&, const CloudBackend::CallContext&,
                                           const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
            return AnyValue(AnyValue::Map{{"integratie", AnyValue(AnyValue::Map{{"allowedSchoolIds", *reply}})}});
        });
    // A school administrator, made by the context alone; the engine keeps the session of SetUp.
    // His branch comes from the profile's main-branch reference, whose last part, `hoofd`, is what
    // the reply's list is compared with.
    SignedInContext context;
    context.uid = "beheerder";
    context.tenant = tenant("demoschool", "demoschool-tenant", "Demoschool");
    context.identity.roles = {"admin"};
    context.claims = {{"admin", AnyValue(true)}};
    context.session.profile = Record{{"hoofdvestiging", AnyValue(DesktopCore::DocumentReference{"demoschool", "scholen/hoofd"})}};
    const struct {
        const char* why;
        AnyValue allowed;
        bool coderen;
    } cases[] = {
        {"his branch listed", AnyValue(A{AnyValue("bij"), AnyValue("hoofd")}), true},
        {"another branch only", AnyValue(A{AnyValue("bij")}), false},
        {"a single text, not a list", AnyValue("hoofd"), false},
        {"a list holding a number beside his branch is not a list of texts", AnyValue(A{AnyValue(std::int64_t{7}), AnyValue("hoofd")}), false},
    };
    for (const auto& test : cases) {
        *reply = test.allowed;
        // A new workspace for each case, so a flag set by the first case cannot carry over into
        // the ones that expect none.
        AdminWorkspace workspace(context, services());
        ASSERT_TRUE(finish([&](auto done) { workspace.refresh(done); })) << test.why;
        EXPECT_EQ(workspace.audience().coderenAllowed, test.coderen) << test.why;
    }
}

// The refresh of demoschool is caught inside its invoice call, the console moves to `andere`, and
// only then is the call let go. The late answer says true where the new tenant has false, so
// writing it would show in the flag.
TEST_F(AdminModels, ARefreshOvertakenByATenantSwitchWritesNothing)
{
    // Off during the first switch, so that demoschool can load and show its flag, and on just
    // before the refresh that has to hang.
    auto hold = std::make_shared<std::atomic<bool>>(false);
    std::promise<void> release;
    auto released = release.get_future().share();
    local->functionRegistry().replaceFunction(
        "invoiceProcessing", [hold, released](const AnyValue& request, const CloudBackend::CallContext&,
                                              const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
            const auto tenant = *CloudBackend::callPayload(request)["tenant"]->stringValue();
            // Only demoschool's calls wait. The switch to `andere` refreshes that tenant through
            // this same function, and with a wait there its finish() would never return.
            if (tenant == "demoschool" && *hold) released.wait();
            return AnyValue(AnyValue::Map{{"available", AnyValue(tenant == "demoschool")}});
        });
    AdminWorkspace workspace(superContext(), services());
    ASSERT_TRUE(finish([&](auto done) { workspace.switchTenant(tenant("demoschool", "demoschool-tenant", "Demoschool"), done); }));
    EXPECT_TRUE(workspace.audience().invoiceAvailable);

    *hold = true;
    bool stale = false;
    workspace.refresh([&] { stale = true; });
    ASSERT_TRUE(finish([&](auto done) { workspace.switchTenant(tenant("andere", "andere-tenant", "Andere school"), done); }));
    EXPECT_FALSE(workspace.audience().invoiceAvailable);
    EXPECT_FALSE(stale) << "the demoschool refresh is still waiting";
    release.set_value();
    // An overtaken refresh still calls back once its call returns; it only writes nothing. A
    // caller waiting for its end is not left hanging.
    ASSERT_TRUE(spinUntil([&] { return stale; }));
    EXPECT_EQ(workspace.admin().tenant().tenant, "andere");
    EXPECT_FALSE(workspace.audience().invoiceAvailable) << "the old tenant's answer is dropped";
}


// The coding check only says yes once the invoice call has reached the backend while it still waits,
// and the budget report is held: both flags must be there while the report is still asked for.
TEST_F(AdminModels, TheFeatureChecksOverlapAndTheirFlagsArriveBeforeTheBudgetReport)
{
    std::promise<void> invoiceAsked;
    auto invoiceArrived = invoiceAsked.get_future().share();
    // A promise can only be moved, while a registered function has to be copyable, so the lambda
    // holds it through a shared pointer. The future was taken before the move and stays tied to
    // it.
    auto invoiceSignal = std::make_shared<std::promise<void>>(std::move(invoiceAsked));
    local->functionRegistry().replaceFunction(
        "getCoderenApiIntegratie", [invoiceArrived](const AnyValue&, const CloudBackend::CallContext&,
                                                    const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
            // The bound only ends a failure: the calls run one after the other.
            const bool overlapped = invoiceArrived.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
            // The reply carries the finding: the user's own branch if the calls overlapped,
            // another one if not. The coding flag of the audience can thus only turn true when
            // they did.
            return AnyValue(AnyValue::Map{{"integratie", AnyValue(AnyValue::Map{{"allowedSchoolIds",
                AnyValue(AnyValue::Array{AnyValue(overlapped ? "hoofd" : "elders")})}})}});
        });
    local->functionRegistry().replaceFunction(
        "invoiceProcessing", [invoiceSignal](const AnyValue&, const CloudBackend::CallContext&,
                                             const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
            // A promise takes a value once and throws the second time, so this function serves a
            // single invoice call. The test keeps to one refresh.
            invoiceSignal->set_value();
            return AnyValue(AnyValue::Map{{"available", AnyValue(true)}});
        });
    std::promise<void> release;
    auto released = release.get_future().share();
    auto reportAsked = std::make_shared<std::atomic<bool>>(false);
    local->functionRegistry().replaceFunction(
        "getSchoolBudgetReport", [released, reportAsked](const AnyValue&, const CloudBackend::CallContext&,
                                                         const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
            *reportAsked = true;
            released.wait();
            return AnyValue(AnyValue::Map{{"alerts", AnyValue(AnyValue::Array{AnyValue(AnyValue::Map{})})}});
        });
    SignedInContext context;
    context.uid = "beheerder";
    context.tenant = tenant("demoschool", "demoschool-tenant", "Demoschool");
    context.identity.roles = {"admin"};
    context.claims = {{"admin", AnyValue(true)}};
    context.session.profile = Record{{"hoofdvestiging", AnyValue(DesktopCore::DocumentReference{"demoschool", "scholen/hoofd"})}};
    AdminWorkspace workspace(context, services());
    bool refreshed = false;
    workspace.refresh([&] { refreshed = true; });
    // Up to the release these are expectations and not assertions, so a failure goes on to free
    // the waiting report instead of leaving the test early.
    EXPECT_TRUE(spinUntil([&] { return workspace.audience().coderenAllowed && workspace.audience().invoiceAvailable; }))
        << "both checks answered while the other was under way, and the flags do not wait for the report";
    // Without this wait the two checks below could pass merely because the report had not been
    // asked for yet.
    EXPECT_TRUE(spinUntil([&] { return reportAsked->load(); }));
    EXPECT_FALSE(refreshed);
    EXPECT_EQ(workspace.budgetAlerts(), 0);
    release.set_value();
    ASSERT_TRUE(spinUntil([&] { return refreshed; }));
    // The report's list holds one empty map; the count goes by entries, not by what is in them.
    EXPECT_EQ(workspace.budgetAlerts(), 1);
}

// A switch that fails leaves the console in its tenant, so a refresh of that tenant still under way
// keeps what it finds.
TEST_F(AdminModels, AFailedSwitchLeavesARunningRefreshOfTheTenantThatStays)
{
    // False while the tenant is first loaded and true only for the held refresh. A true flag at
    // the end can therefore come from nowhere but that refresh.
    auto available = std::make_shared<std::atomic<bool>>(false);
    auto hold = std::make_shared<std::atomic<bool>>(false);
    std::promise<void> release;
    auto released = release.get_future().share();
    local->functionRegistry().replaceFunction(
        "invoiceProcessing", [available, hold, released](const AnyValue&, const CloudBackend::CallContext&,
                                                         const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
            // Any tenant's call waits here, so the failing switch below can only finish because it
            // does not wait for an invoice check. The tenant is turned down before it would be
            // refreshed.
            if (*hold) released.wait();
            return AnyValue(AnyValue::Map{{"available", AnyValue(available->load())}});
        });
    AdminWorkspace workspace(superContext(), services());
    ASSERT_TRUE(finish([&](auto done) { workspace.switchTenant(tenant("demoschool", "demoschool-tenant", "Demoschool"), done); }));
    ASSERT_FALSE(workspace.audience().invoiceAvailable);

    *available = true;
    *hold = true;
    bool refreshed = false;
    workspace.refresh([&] { refreshed = true; });
    ASSERT_TRUE(finish([&](auto done) { workspace.switchTenant(tenant("onbekend", "onbekend-tenant", "Onbekend"), done); }));
    ASSERT_TRUE(workspace.tenantError().has_value());
    EXPECT_FALSE(refreshed);
    release.set_value();
    ASSERT_TRUE(spinUntil([&] { return refreshed; }));
    EXPECT_EQ(workspace.admin().tenant().tenant, "demoschool");
    EXPECT_TRUE(workspace.audience().invoiceAvailable) << "the refresh of the tenant that stayed is written";
}


// Each setter runs twice with the same value and a signal is counted only for a real change.
// setNotice and setRoles are given what the new model already holds, so they stay at zero in the
// first round too.
TEST_F(AdminModels, FieldsNotifyOnlyWhenTheirValueChanges)
{
    NativeAdminModel model(superContext(), services());
    int schools = 0, school = 0, errors = 0, notices = 0, roles = 0;
    QObject::connect(&model, &NativeAdminModel::schoolsChanged, [&] { ++schools; });
    QObject::connect(&model, &NativeAdminModel::schoolIDChanged, [&] { ++school; });
    QObject::connect(&model, &NativeAdminModel::errorChanged, [&] { ++errors; });
    QObject::connect(&model, &NativeAdminModel::noticeChanged, [&] { ++notices; });
    QObject::connect(&model, &NativeAdminModel::rolesChanged, [&] { ++roles; });
    for (int twice = 0; twice < 2; ++twice) {
        model.setSchools({{"a", "A"}});
        model.setSchoolID("a");
        model.setError("mislukt");
        model.setNotice(std::nullopt);
        model.setRoles({});
    }
    EXPECT_EQ(schools, 1);
    EXPECT_EQ(school, 1);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(notices, 0) << "none was none already";
    EXPECT_EQ(roles, 0);
    // Clearing a message is a change as well, which brings the errors to two.
    model.setError(std::nullopt);
    EXPECT_EQ(errors, 2);
}


// Another route, or none after one, starts a new navigation path; the same route keeps it.
TEST_F(AdminModels, OnlyAnotherSelectionEmptiesThePath)
{
    AdminWorkspace workspace(superContext(), services());
    int paths = 0;
    QObject::connect(&workspace, &AdminWorkspace::pathChanged, [&] { ++paths; });
    const std::vector deeper{AdminDetail::of(AdminRoute::medewerkers)};
    workspace.setSelection(AdminRoute::accounts);
    workspace.setPath(deeper);
    workspace.setSelection(AdminRoute::accounts);
    EXPECT_EQ(workspace.path(), deeper) << "the same route again";
    workspace.setSelection(AdminRoute::klanten);
    EXPECT_TRUE(workspace.path().empty());
    workspace.setPath(deeper);
    workspace.setSelection(std::nullopt);
    EXPECT_TRUE(workspace.path().empty()) << "none after a route";
    // Counted: the path set, emptied by `klanten`, set again, emptied by choosing no route. The
    // first selection found the path empty already and the repeated one left it alone, so neither
    // adds to the four.
    EXPECT_EQ(paths, 4);
    // The central catalogue offers a super administrator the usage panel, never a school screen.
    EXPECT_FALSE(workspace.panel(AdminRoute::leerlingen).has_value());
    EXPECT_TRUE(workspace.panel(AdminRoute::verbruik).has_value());
    EXPECT_FALSE(workspace.panel(AdminRoute::accounts).has_value()) << "accounts take the management claim";
}

// Whether an account lies in reach follows from the staff record (asked first) or the pupil record
// with its address: in this tenant, in the selected school, whatever the record's status.
TEST_F(AdminModels, APushedSchoolScreenKeepsItsSchoolOnlyWhileItsPlaceInThePathStands)
{
    // The steps share this workspace and run in order, each starting from the path the previous
    // one left. The pushed school is tied to its place: a screen on top hides it, uncovering the
    // place brings `bijlocatie` back, and a different route set at that place drops it for good.
    AdminWorkspace workspace(superContext(), services());
    workspace.setSelection(AdminRoute::scholen);
    const auto chosen = workspace.admin().schoolID();
    struct Step {
        const char* what;
        std::function<void()> act;
        std::optional<std::string> pushed;
    };
    const std::vector<Step> steps{
        {"a school's house style pushed", [&] { workspace.pushSchoolScreen(AdminRoute::schoolBranding, "bijlocatie"); }, "bijlocatie"},
        {"a plain screen on top", [&] { workspace.setPath({AdminDetail::of(AdminRoute::schoolBranding), AdminDetail::of(AdminRoute::duo)}); }, std::nullopt},
        {"back to the house style", [&] { workspace.setPath({AdminDetail::of(AdminRoute::schoolBranding)}); }, "bijlocatie"},
        {"the same route, set as a plain path", [&] { workspace.setPath({AdminDetail::of(AdminRoute::schoolTemplates)}); }, std::nullopt},
        {"another school's templates", [&] { workspace.pushSchoolScreen(AdminRoute::schoolTemplates, "hoofdlocatie"); }, "hoofdlocatie"},
        {"back to the page", [&] { workspace.setPath({}); }, std::nullopt},
    };
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(workspace.pushedSchool(), step.pushed) << step.what;
        // The school of a pushed screen is kept apart from the chosen one. Every step checks that,
        // since writing it to the model would change the school for the other screens as well.
        EXPECT_EQ(workspace.admin().schoolID(), chosen) << step.what;
    }
}

// The account's address is looked up among the staff and then among the pupils of the tenant's
// database, and a record found counts when it belongs to the selected school. Nearly every record
// below breaks one rule only, so a wrong answer for its address points to that rule.
TEST_F(AdminModels, AnAccountIsInReachThroughItsStaffOrPupilRecordOfTheSelectedSchool)
{
    const auto school = local->firestore("demoschool");
    const auto reference = [](const char* id) {
        return AnyValue(DesktopCore::DocumentReference{"demoschool", std::string("scholen/") + id});
    };
    const auto meta = [](const char* schema, const char* status, const char* env = "production", const char* locale = "demoschool") {
        return AnyValue(AnyValue::Map{{"env", AnyValue(env)}, {"schema", AnyValue(schema)}, {"status", AnyValue(status)},
                                      {"locale", AnyValue(locale)}});
    };
    // Each case has its own address, so the records do not disturb each other. The three `drie`
    // records rely on their ids for the order in which they are found: the two of the other branch
    // have to come before the one that would match.
    const std::vector<std::tuple<std::string, Record>> people{
        // Another main branch, the selected one among the further ones, and withdrawn.
        {"medewerkers/elders",
         {{"email", AnyValue("staf@demoschool.test")},
          {"hoofdvestiging", reference("bij")},
          {"alleVestigingen", AnyValue(AnyValue::Array{reference("hoofd")})},
          {"_fl_meta_", meta("medewerkers", "draft")}}},
        // A further-branch list with one entry that is no reference names no further branch.
        {"medewerkers/gemengd",
         {{"email", AnyValue("gemengd@demoschool.test")},
          {"hoofdvestiging", reference("bij")},
          {"alleVestigingen", AnyValue(AnyValue::Array{reference("hoofd"), AnyValue("hoofd")})},
          {"_fl_meta_", meta("medewerkers", "publish")}}},
        {"medewerkers/hoofdletters",
         {{"email", AnyValue("Groot@demoschool.test")},
          {"hoofdvestiging", reference("hoofd")},
          {"_fl_meta_", meta("medewerkers", "publish")}}},
        // A pupil reaches a school only through "school".
        {"leerlingen/hoofdvestiging",
         {{"email", AnyValue("tak@demoschool.test")},
          {"hoofdvestiging", reference("hoofd")},
          {"_fl_meta_", meta("leerlingen", "publish")}}},
        {"leerlingen/uit",
         {{"email", AnyValue("uit@demoschool.test")},
          {"school", reference("hoofd")},
          {"isActive", AnyValue(false)},
          {"_fl_meta_", meta("leerlingen", "publish")}}},
        // The same address on a staff record elsewhere and a pupil here: the pupil answers.
        {"medewerkers/beide",
         {{"email", AnyValue("beide@demoschool.test")},
          {"hoofdvestiging", reference("bij")},
          {"_fl_meta_", meta("medewerkers", "publish")}}},
        {"leerlingen/beide",
         {{"email", AnyValue("beide@demoschool.test")},
          {"school", reference("hoofd")},
          {"_fl_meta_", meta("leerlingen", "publish")}}},
        // Only two records per collection are looked at: the third, of this school, is not.
        {"medewerkers/drie-a",
         {{"email", AnyValue("drie@demoschool.test")},
          {"hoofdvestiging", reference("bij")},
          {"_fl_meta_", meta("medewerkers", "publish")}}},
        {"medewerkers/drie-b",
         {{"email", AnyValue("drie@demoschool.test")},
          {"hoofdvestiging", reference("bij")},
          {"_fl_meta_", meta("medewerkers", "publish")}}},
        {"medewerkers/drie-c",
         {{"email", AnyValue("drie@demoschool.test")},
          {"hoofdvestiging", reference("hoofd")},
          {"_fl_meta_", meta("medewerkers", "publish")}}},
        // Records of a test environment or of another tenant never count.
        {"leerlingen/test",
         {{"email", AnyValue("test@demoschool.test")},
          {"school", reference("hoofd")},
          {"_fl_meta_", meta("leerlingen", "publish", "test")}}},
        {"leerlingen/vreemd",
         {{"email", AnyValue("vreemd@demoschool.test")},
          {"school", reference("hoofd")},
          {"_fl_meta_", meta("leerlingen", "publish", "production", "andere")}}},
    };
    for (const auto& [path, data] : people) ASSERT_TRUE(school->document(path).set(data)) << path;

    // Only the locale and the address are filled in. Without an email the field is left out
    // entirely, which is a different case from an empty text; the table below has both.
    const auto account = [](std::optional<std::string> email, std::string locale = "demoschool") {
        Record data{{"_fl_meta_", AnyValue(AnyValue::Map{{"locale", AnyValue(std::move(locale))}})}};
        if (email) data["email"] = AnyValue(*email);
        return data;
    };
    // The scope is taken from the model at every call, so a school chosen in between counts at
    // once. The answer is a result around a bool: a failure equals neither true nor false, so
    // comparing with false does not let an error pass for "not in reach".
    const auto reach = [](const NativeAdminModel& model, const Record& data) {
        const auto work = AccountWorkScope::of(model, [](std::string_view key) { return std::string(key); });
        return AccountWork::ensureAccountInScope(work, data);
    };

    // The root super administrator in the school's tenant, as after a switch.
    auto context = superContext();
    context.tenant = tenant("demoschool", "demoschool-tenant", "Demoschool");
    // The third argument names the tenant the administrator comes from. It makes him the
    // platform's super administrator visiting this school, who reaches the whole tenant while no
    // school is chosen; the model further down goes without it.
    NativeAdminModel there(context, services(), "default");
    there.setSchools({{"hoofd", "Hoofdlocatie"}, {"bij", "Bijlocatie"}});
    EXPECT_EQ(reach(there, account("wie@demoschool.test")), true) << "no school chosen: every account of the tenant";
    EXPECT_EQ(reach(there, account(std::nullopt)), true);
    EXPECT_EQ(reach(there, account("wie@demoschool.test", "andere")), false) << "another tenant's account, also for him";
    EXPECT_EQ(reach(there, Record{{"email", AnyValue("staf@demoschool.test")}}), false) << "no meta map";

    there.setSchoolID("hoofd");
    struct Case {
        std::optional<std::string> email;
        bool inReach;
    };
    const std::vector<Case> cases{
        {" Staf@DemoSchool.test\n", true}, // trimmed and lower-cased; a draft further branch counts
        {"groot@demoschool.test", false},  // the stored address has capitals
        {"gemengd@demoschool.test", false},
        {"tak@demoschool.test", false},
        {"uit@demoschool.test", true},
        {"beide@demoschool.test", true},
        {"drie@demoschool.test", false},
        {"test@demoschool.test", false},
        {"vreemd@demoschool.test", false},
        {"niemand@demoschool.test", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& test : cases) {
        const auto answer = reach(there, account(test.email));
        // Stops on a failed lookup with its reason, so that it is not reported as a wrong answer.
        ASSERT_TRUE(answer) << answer.error().description;
        EXPECT_EQ(*answer, test.inReach) << test.email.value_or("(none)");
    }
    there.setSchoolID("bij");
    EXPECT_EQ(reach(there, account("beide@demoschool.test")), true) << "the staff record's main branch";
    // The model takes an id that is not in its list of schools; it is the reach check that turns
    // it down, with a plain no and not an error.
    there.setSchoolID("onbekend");
    EXPECT_EQ(reach(there, account("beide@demoschool.test")), false) << "a school he may not see";

    // A super administrator of the tenant itself, not of the platform, is tested by school.
    CloudBackend::NewUser own;
    own.tenantID = "demoschool-tenant";
    own.uid = "eigen-super";
    own.email = "super@demoschool.test";
    own.password = "eigen-wachtwoord";
    own.customClaims = {{"super", AnyValue(true)}};
    ASSERT_TRUE(local->identity().createUser(own));
    // The user was made inside the tenant, so the tenant has to be set before the sign-in for the
    // address to be found there. From here on the session is his and no longer the platform
    // administrator's.
    local->auth()->setTenantID("demoschool-tenant");
    ASSERT_TRUE(local->auth()->signInWithPassword("super@demoschool.test", "eigen-wachtwoord"));
    SignedInContext tenantSuper;
    tenantSuper.uid = "eigen-super";
    tenantSuper.tenant = tenant("demoschool", "demoschool-tenant", "Demoschool");
    tenantSuper.identity.roles = {"super"};
    NativeAdminModel inTenant(tenantSuper, services());
    inTenant.setSchools({{"hoofd", "Hoofdlocatie"}});
    // With no school chosen he reaches nobody, where the platform's administrator above reached
    // every account of the tenant. Choosing `hoofd` is what brings the same account into reach.
    EXPECT_EQ(reach(inTenant, account("uit@demoschool.test")), false) << "no school chosen";
    inTenant.setSchoolID("hoofd");
    EXPECT_EQ(reach(inTenant, account("uit@demoschool.test")), true);

    // Signed out: a refusal, not an answer.
    local->auth()->signOut();
    EXPECT_FALSE(reach(inTenant, account("uit@demoschool.test")));
}

// Tries the change in both directions, since switching off and switching on could each get as far
// as a write. The account itself is in the global database, which stays available, so the refusal
// has to come before that write.
TEST_F(AdminModels, WithoutTheTenantsDatabaseAnAccountIsNeitherEnabledNorDisabled)
{
    const auto global = local->firestore();
    // The flag is stored as the text Yes or No and not as a bool, and the check below compares it
    // in that form.
    for (const auto& [id, enabled] : {std::pair{"aan", "Yes"}, std::pair{"uit", "No"}})
        ASSERT_TRUE(global->document(std::string("accounts/") + id)
                        .set({{"email", AnyValue(std::string(id) + "@demoschool.test")}, {"enabled", AnyValue(enabled)},
                              {"_fl_meta_", AnyValue(AnyValue::Map{{"locale", AnyValue("demoschool")}})}}));
    // The root super administrator in the school's tenant with no school chosen: every account is
    // in reach, so only the missing database can stop the change.
    auto context = superContext();
    context.tenant = tenant("demoschool", "demoschool-tenant", "Demoschool");
    // A copy of the services in which each named database is missing and only the global one
    // opens.
    auto withoutTenant = services();
    withoutTenant.databases = [engine = local](std::optional<std::string_view> name) {
        return name ? nullptr : engine->firestore();
    };
    const auto words = [](std::string_view key) { return std::string(key); };
    struct Case {
        const char* id;
        bool enable;
        const char* stored;
    };
    for (const auto& test : {Case{"aan", false, "Yes"}, Case{"uit", true, "No"}}) {
        NativeAdminModel there(context, withoutTenant, "default");
        AdminAccount row;
        row.id = test.id;
        row.email = std::string(test.id) + "@demoschool.test";
        // The row starts in the opposite state, matching the stored record, so the call asks for a
        // real change and cannot succeed by having nothing to do.
        row.enabled = !test.enable;
        const auto outcome = AccountWork::setAccountEnabled(AccountWorkScope::of(there, words), row, test.enable);
        ASSERT_FALSE(outcome) << test.id;
        EXPECT_EQ(outcome.error().description, unavailableFailure().description) << test.id;
        // Read from the backend anew, so the check sees the stored record and not something the
        // call left in memory.
        const auto account = global->document(std::string("accounts/") + test.id).get(CloudBackend::Source::server);
        ASSERT_TRUE(account && account->get("enabled"));
        EXPECT_EQ(*account->get("enabled"), AnyValue(test.stored)) << test.id << ": the account is not written";

        // The counterpart: same row, same change, only the database restored. It proves that
        // nothing else stood in the way. It comes after the stored value is checked because it
        // does write; each case has its own account, so the next one is not affected.
        NativeAdminModel reached(context, services(), "default");
        EXPECT_TRUE(AccountWork::setAccountEnabled(AccountWorkScope::of(reached, words), row, test.enable))
            << test.id << ": with the database the same change goes through";
    }
}

} // namespace
} // namespace Korvane::Admin

int main(int argc, char** argv)
{
    // The application object has to exist before the first test and outlive the last, because
    // outcomes reach the models through Qt's event loop. The core variant is enough, as no test
    // here opens a window.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
