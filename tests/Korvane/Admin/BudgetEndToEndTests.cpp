// The budget screen's calls against korvane-backend over the REST client with the demo seed: exact
// totals, alerts acknowledged in calls of at most 500, a stale budget version refused.

#include "Korvane/Admin/AdminTestFixture.h"
#include "Korvane/Admin/Budget/BudgetReports.h"
#include "Korvane/Admin/Logbook/LogbookSearch.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Pricing/Decimal.h"
#include "DesktopCore/AnyValue.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using M = BudgetMap;

// The month that call() passes for every request, and the one the tests put in a budget's "from"
// field. Tests that compare costs go through callIn() and name their own month.
constexpr const char* month = "2026-03";

// The month it is now, in which the demo's undated costs stand.
std::string thisMonth() { return DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now()).iso8601().substr(0, 7); }

// Signs in to the served backend and opens the model, so a case can reach the same data two ways:
// through the model's scope with call() and callIn(), as the budget screen does, or straight in
// Firestore with tenantDb() to prepare or check what is stored.
class BudgetEndToEnd : public AdminTesting::AdminEndToEndTest {
protected:
    void SetUp() override
    {
        // A fatal failure inside a helper does not by itself stop its caller. The macro returns
        // from SetUp here, so openModel() never runs without a signed-in session.
        ASSERT_NO_FATAL_FAILURE(signIn(login()));
        openModel();
    }
    // The account the cases run as; a suite that reads as another one overrides this.
    virtual const AdminTesting::DemoLogin& login() const { return AdminTesting::demoBoard; }
    AdminResult<M> call(std::string_view function, std::string_view school, M extra = {})
    {
        // An empty school asks for the organisation as a whole; a school id narrows the report to
        // that school.
        return model->scope()->schoolChatReport(function, month, school, std::move(extra));
    }
    AdminResult<M> callIn(std::string_view inMonth, std::string_view function, M extra = {})
    {
        return model->scope()->schoolChatReport(function, inMonth, "", std::move(extra));
    }
    // Goes past the backend functions, so a write made here gets no version check and adds no
    // entry to a budget's history.
    std::shared_ptr<CloudBackend::Firestore> tenantDb() const { return served.local->firestore("demoschool"); }
};

std::string exact(const M& map, const char* key)
{
    const auto found = map.find(key);
    return found != map.end() && found->second.stringValue() ? *found->second.stringValue() : "<none>";
}

TEST_F(BudgetEndToEnd, TotalsAreExactDecimalSums)
{
    // Asks for the current month, not the fixed one, because the seed's undated costs count there.
    const auto overview = callIn(thisMonth(), "getSchoolBudgetReport");
    ASSERT_TRUE(overview) << overview.error().description;
    // The expected figures are Python's decimal sums of the seeded twelve-decimal amounts.
    const auto organisation = *overview->at("organisation").mapValue();
    EXPECT_EQ(exact(organisation, "measuredEurExact"), "5.370525986922");
    // The budget of 50000 cents is 500 euro, and 500 - 5.370525986922 = 494.629474013078, with all
    // twelve decimals kept.
    EXPECT_EQ(exact(organisation, "remainingEurExact"), "494.629474013078");
    EXPECT_EQ(organisation.at("budgetCents"), AnyValue(50000));
    EXPECT_EQ(organisation.at("requests"), AnyValue(512));
    std::map<std::string, std::string> schools;
    // Keyed by school id, so the comparison does not depend on the order of the rows but does fail
    // on a school too many or too few.
    for (const auto& row : reportRows(*overview, "rows")) schools[exact(row, "schoolId")] = exact(row, "measuredEurExact");
    EXPECT_EQ(schools, (std::map<std::string, std::string>{{"hoofdlocatie", "5.066525986922"}, {"bijlocatie", "0.304"}}));
    // The parts add up to the whole exactly.
    auto sum = Decimal();
    // Adds as Decimal, since a sum in doubles could differ in the last digits: 5.066525986922 +
    // 0.304 = 5.370525986922.
    for (const auto& [id, amount] : schools) sum = *sum.plus(*Decimal::parse(amount));
    EXPECT_EQ(sum.text(), exact(organisation, "measuredEurExact"));
    EXPECT_EQ(organisation.at("unpriced"), AnyValue(3));

    const auto people = callIn(thisMonth(), "getSchoolBudgetReport", {{"part", AnyValue("people")}});
    ASSERT_TRUE(people) << people.error().description;
    std::map<std::string, std::string> measured;
    for (const auto& person : reportRows(*people, "people")) measured[exact(person, "uid")] = exact(person, "measuredEurExact");
    // at() throws when the person is missing from the report, which fails the test as well.
    EXPECT_EQ(measured.at("demo-docent"), "4.395592653589");

    const auto perUse = callIn(thisMonth(), "getSchoolBudgetReport", {{"part", AnyValue("modelCosts")}});
    ASSERT_TRUE(perUse);
    std::map<std::string, std::string> perModel;
    // The rows are read from "chat", and the amount compared is the cost per use, not the month's
    // total for the model.
    for (const auto& row : reportRows(*perUse, "chat")) perModel[exact(row, "model")] = exact(row, "perUseEurExact");
    EXPECT_EQ(perModel.at("gpt-4.1"), "0.024935328105");
}

// An earlier month holds its own chats' costs only, in the overview as in the trend; a month without
// chats costs nothing.
TEST_F(BudgetEndToEnd, AnEarlierMonthShowsWhatItsChatsCost)
{
    // The trend covers six months and ends with the month asked for, so 2026-11 gives June up to
    // and including November.
    const auto trend = callIn("2026-11", "getSchoolBudgetReport", {{"part", AnyValue("trend")}});
    ASSERT_TRUE(trend) << trend.error().description;
    std::map<std::string, std::pair<std::string, AnyValue>> months;
    for (const auto& row : reportRows(*trend, "trend")) months[exact(row, "month")] = {exact(row, "measuredEurExact"), row.at("requests")};
    using Month = std::pair<std::string, AnyValue>;
    // Months without chats are still listed, with the text "0" and zero requests; a trend that
    // left them out would fail here.
    EXPECT_EQ(months, (std::map<std::string, Month>{{"2026-06", {"0", AnyValue(0)}},
                                                    {"2026-07", {"0", AnyValue(0)}},
                                                    {"2026-08", {"0", AnyValue(0)}},
                                                    {"2026-09", {"1.096", AnyValue(80)}},
                                                    {"2026-10", {"2.042", AnyValue(135)}},
                                                    {"2026-11", {"2.978", AnyValue(180)}}}));
    // Asks for the overview of each month with costs and compares it with the trend's row, so the
    // two reports cannot drift apart unnoticed.
    for (const char* earlier : {"2026-09", "2026-10", "2026-11"}) {
        const auto overview = callIn(earlier, "getSchoolBudgetReport");
        ASSERT_TRUE(overview) << earlier;
        const auto organisation = *overview->at("organisation").mapValue();
        EXPECT_EQ(exact(organisation, "measuredEurExact"), months.at(earlier).first) << earlier << ": the overview and the trend agree";
        EXPECT_EQ(organisation.at("requests"), months.at(earlier).second) << earlier;
    }
}

TEST_F(BudgetEndToEnd, ThousandsOfAlertsAreAcknowledgedInBatchesOfFiveHundred)
{
    // Written in batches of 400: a batch holds at most 500 writes.
    for (int start = 0; start < 1234; start += 400) {
        auto batch = tenantDb()->batch();
        // The last batch is shorter: the starts are 0, 400, 800 and 1200, and the one at 1200
        // writes the remaining 34. The documents get no mark of having been seen, so they count as
        // unseen.
        for (int i = start; i < std::min(start + 400, 1234); ++i)
            batch.set(tenantDb()->document("budgetAlerts/bulk-" + std::to_string(i)),
                      {{"scope", AnyValue("organisation")}, {"level", AnyValue(90)}});
        ASSERT_TRUE(batch.commit());
    }
    const auto loaded = call("getSchoolBudgetReport", "", {{"part", AnyValue("alerts")}});
    ASSERT_TRUE(loaded);
    const auto unseen = unseenAlertIds(reportRows(*loaded, "alerts"));
    EXPECT_EQ(unseen.size(), 1234U + 2U); // the seed's two unseen alerts too

    // The backend refuses more than 500 at once, so one call with all of them fails.
    EXPECT_FALSE(call("acknowledgeBudgetAlerts", "", {{"ids", AnyValue(AnyValue::Array(unseen.begin(), unseen.end()))}}));
    // Counts the calls made: the 1236 ids go out as 500, 500 and 236, hence three.
    int sent = 0;
    const auto acknowledged = acknowledgeBudgetAlerts(*model->scope(), month, "", unseen, &sent);
    ASSERT_TRUE(acknowledged) << acknowledged.error().description;
    EXPECT_EQ(sent, 3);
    // Loads the alerts again, so the check rests on what the backend stored and not on the reply
    // to the acknowledgement.
    const auto reloaded = call("getSchoolBudgetReport", "", {{"part", AnyValue("alerts")}});
    ASSERT_TRUE(reloaded);
    EXPECT_TRUE(unseenAlertIds(reportRows(*reloaded, "alerts")).empty());
}

TEST_F(BudgetEndToEnd, AReplyWithoutSeenStopsTheRemainingBatches)
{
    // Atomic, so the count holds even when the served function runs on another thread than the
    // test.
    std::atomic<int> calls = 0;
    served.local->functionRegistry().replaceFunction(
        "acknowledgeBudgetAlerts", [&calls](const AnyValue&, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
                                       -> std::expected<AnyValue, CloudBackend::BackendError> {
            // Answers true to the first call and false to any later one. The reply itself
            // succeeds, so it is the value of "seen" that has to stop the sender.
            return AnyValue(M{{"seen", AnyValue(++calls == 1)}});
        });
    std::vector<std::string> ids;
    for (int i = 0; i < 1234; ++i) ids.push_back("a" + std::to_string(i));
    int sent = 0;
    EXPECT_FALSE(acknowledgeBudgetAlerts(*model->scope(), month, "", ids, &sent));
    // The 1234 ids would need three calls. The second one is refused and still counts as sent; the
    // third is never made.
    EXPECT_EQ(sent, 2);
    EXPECT_EQ(calls.load(), 2);
}

TEST_F(BudgetEndToEnd, AStaleVersionIsRefusedAndTheFreshOneSaves)
{
    const auto overview = call("getSchoolBudgetReport", "");
    ASSERT_TRUE(overview);
    // A copy of the organisation's row, which carries the version that was read.
    // schoolBudgetPayload() takes that version along, and the backend compares it with the stored
    // one.
    auto target = *overview->at("organisation").mapValue();
    target["scope"] = AnyValue("organisation");
    // Built before the other save, so this payload keeps the old version whatever happens to the
    // document afterwards.
    const auto change = schoolBudgetPayload(target, "600", "2026-04", "  Extra licenties ");
    ASSERT_TRUE(change);

    // Another administrator saves first: the version read above is stale now.
    ASSERT_TRUE(tenantDb()->document("budgets/organisation").update({{"version", AnyValue(3)}}));
    const auto refused = call("saveSchoolBudget", "", *change);
    ASSERT_FALSE(refused);
    auto stored = tenantDb()->document("budgets/organisation").get();
    ASSERT_TRUE(stored);
    // A refusal has to leave the document as it was: still 50000 cents, not the 60000 that "600"
    // euro stands for.
    EXPECT_EQ(*stored->get("budgetCents"), AnyValue(50000));

    target["version"] = AnyValue(3);
    // The payload is built anew from the target, because the earlier one still holds the stale
    // version.
    const auto saved = call("saveSchoolBudget", "", *schoolBudgetPayload(target, "600", "2026-04", "Extra licenties"));
    ASSERT_TRUE(saved) << saved.error().description;
    EXPECT_EQ(saved->at("saved"), AnyValue(true));
    stored = tenantDb()->document("budgets/organisation").get();
    EXPECT_EQ(*stored->get("budgetCents"), AnyValue(60000));
    EXPECT_EQ(*stored->get("reason"), AnyValue("Extra licenties"));
    const auto history = call("getSchoolBudgetReport", "", {{"part", AnyValue("history")}, {"scope", AnyValue("organisation")}});
    ASSERT_TRUE(history);
    const auto entries = reportRows(*history, "history");
    // Two entries from the seed and one from the save that went through. Neither the refused save
    // nor the direct update of the version adds an entry.
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_EQ(entries.front().at("budgetCents"), AnyValue(60000));
}

// The refused amount of 100'000'001 cents is 1,000,000.01 euro. It is sent with version 2, the
// seed's own, so that a stale version cannot be what makes the save fail.
TEST_F(BudgetEndToEnd, MalformedRequestsAreRefusedBeforeTheCall)
{
    // A thirteenth month, a school id with a slash, which separates the segments of a Firestore
    // path, and a school id of 129 characters.
    for (const auto& [function, monthText, school] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"getSchoolBudgetReport", "2026-13", ""}, {"getSchoolBudgetReport", month, "a/b"},
             {"getSchoolBudgetReport", month, std::string(129, 's')}})
        EXPECT_FALSE(model->scope()->schoolChatReport(function, monthText, school)) << monthText << ' ' << school;
    // The backend itself refuses a budget above the maximum and an unknown part.
    EXPECT_FALSE(call("saveSchoolBudget", "", {{"scope", AnyValue("organisation")}, {"version", AnyValue(2)},
                                              {"budgetCents", AnyValue(100'000'001)}, {"from", AnyValue(month)},
                                              {"reason", AnyValue("x")}}));
    EXPECT_FALSE(call("getSchoolBudgetReport", "", {{"part", AnyValue("nothing")}}));
}

TEST_F(BudgetEndToEnd, APersonIsFoundByAddressAndABudgetsChangesReadBack)
{
    struct Case {
        const char* email;
        const char* school;
        std::optional<std::string> uid; // none: nobody found
        const char* role;
    };
    // The address matches whatever its case. The teacher is found from both the organisation and
    // the second school, the pupil from the organisation but not from that school.
    const std::vector<Case> cases{
        {"DOCENT@demoschool.test", "", "demo-docent", "docent"},
        {"docent@demoschool.test", "bijlocatie", "demo-docent", "docent"},
        {"leerling@demoschool.test", "", "demo-leerling", "leerling"},
        {"leerling@demoschool.test", "bijlocatie", std::nullopt, ""},
        {"niemand@demoschool.test", "", std::nullopt, ""},
    };
    for (const auto& test : cases) {
        const auto reply = call("getSchoolBudgetReport", test.school, {{"part", AnyValue("findPerson")}, {"email", AnyValue(test.email)}});
        ASSERT_TRUE(reply) << test.email << ": " << reply.error().description;
        const auto person = reply->find("person");
        // Finding nobody is a successful reply without "person", not an error.
        ASSERT_EQ(person != reply->end(), test.uid.has_value()) << test.email << " in '" << test.school << "'";
        // Without a person the iterator is at the end of the map and may not be dereferenced
        // below.
        if (!test.uid) continue;
        const auto& found = *person->second.mapValue();
        EXPECT_EQ(exact(found, "role"), test.role) << test.email;
        EXPECT_EQ(exact(found, "uid"), *test.uid);
        if (*test.uid == "demo-docent") {
            EXPECT_EQ(exact(found, "name"), "Dirk Docent");
        }
        ASSERT_TRUE(found.contains("exception"));
        EXPECT_EQ(exact(*found.at("exception").mapValue(), "scope"), "person");
    }
    // Text that is no address is an error, unlike a well-formed address that belongs to nobody.
    EXPECT_FALSE(call("getSchoolBudgetReport", "", {{"part", AnyValue("findPerson")}, {"email", AnyValue("no address")}}));

    // The organisation's changes, newest first, each with who made it and the amount before.
    const auto organisation = M{{"part", AnyValue("history")}, {"scope", AnyValue("organisation")}, {"budgetSchoolId", AnyValue("")}};
    auto before = call("getSchoolBudgetReport", "", organisation);
    ASSERT_TRUE(before) << before.error().description;
    // The number of entries before the save, so the check below expects one more and does not
    // depend on how many the seed holds.
    const auto stored = reportRows(*before, "history").size();
    ASSERT_TRUE(call("saveSchoolBudget", "", {{"scope", AnyValue("organisation")}, {"version", AnyValue(2)}, {"budgetCents", AnyValue(60000)},
                                             {"from", AnyValue(month)}, {"reason", AnyValue("Meer gebruik")}}));
    const auto after = call("getSchoolBudgetReport", "", organisation);
    ASSERT_TRUE(after);
    const auto history = reportRows(*after, "history");
    ASSERT_EQ(history.size(), stored + 1);
    EXPECT_EQ(exact(history.front(), "reason"), "Meer gebruik");
    // The uid of the board account that SetUp() signed in with; the payload names no actor.
    EXPECT_EQ(exact(history.front(), "actor"), "demo-bestuur");
    EXPECT_EQ(history.front().at("newBudgetCents"), AnyValue(60000));
    EXPECT_EQ(history.front().at("oldBudgetCents"), AnyValue(50000)) << "the stored budget it replaced";
    // The oldest entry comes last. Its key is absent, not zero, so a first budget can be told from
    // one that replaced a budget of zero.
    EXPECT_FALSE(history.back().contains("oldBudgetCents")) << "the first budget replaced nothing";
}

TEST_F(BudgetEndToEnd, ASchoolAdministratorReachesOnlyTheSchoolsOfHisStaffRecord)
{
    const auto db = tenantDb();
    const AnyValue main(db->document("scholen/hoofdlocatie").value());
    // Creates an account with the admin claim, gives it a staff record if a school is passed, and
    // returns the functions of its own signed-in client. Both accounts hold the claim, so the
    // staff record is what sets them apart. The checks inside are EXPECT, since ASSERT cannot be
    // used in a function that returns a value.
    const auto schoolAdmin = [&](const std::string& email, std::optional<AnyValue> school) {
        CloudBackend::NewUser admin;
        admin.tenantID = "demoschool-tenant";
        admin.email = email;
        admin.password = "schooladmin-2024";
        admin.customClaims = {{"admin", AnyValue(true)}};
        EXPECT_TRUE(served.local->identity().createUser(admin));
        if (school) {
            EXPECT_TRUE(db->document("medewerkers/" + email.substr(0, email.find('@')))
                            .set({{"email", AnyValue(email)}, {"hoofdvestiging", *school}, {"alleVestigingen", AnyValue(AnyValue::Array{*school})}}));
        }
        auto client = served.restClient();
        // Set before signing in, because the account was created inside this tenant.
        client->auth()->setTenantID("demoschool-tenant");
        EXPECT_TRUE(client->auth()->signInWithPassword(email, *admin.password));
        return client->functions("europe-west1");
    };
    const auto placed = schoolAdmin("hoofdbeheer@demoschool.test", main);
    const auto unplaced = schoolAdmin("zonderschool@demoschool.test", std::nullopt);
    struct Case {
        const char* who;
        std::shared_ptr<CloudBackend::Functions> functions;
        std::optional<std::string> school; // none: the organisation
        bool allowed;
    };
    const std::vector<Case> cases{
        {"his own school", placed, "hoofdlocatie", true},
        {"another school of the tenant", placed, "bijlocatie", false},
        {"the organisation", placed, std::nullopt, false},
        {"without a staff record", unplaced, "hoofdlocatie", false},
    };
    for (const auto& test : cases) {
        M payload{{"tenant", AnyValue("demoschool")}, {"month", AnyValue(month)}};
        // For the organisation the key is left out altogether, not sent empty.
        if (test.school) payload["schoolId"] = AnyValue(*test.school);
        const auto reply = test.functions->call("getSchoolBudgetReport", AnyValue(payload), std::chrono::seconds(30), {});
        EXPECT_EQ(reply.has_value(), test.allowed) << test.who;
        if (!reply && !test.allowed) {
            // A refusal for another reason, such as a malformed payload, would not show that
            // access was denied, so the code is checked too.
            EXPECT_EQ(reply.error().code, CloudBackend::StatusCode::permissionDenied) << test.who;
        }
    }
    // Nor may he change another school's budget.
    const auto refused = placed->call("saveSchoolBudget",
                                      AnyValue(M{{"tenant", AnyValue("demoschool")}, {"month", AnyValue(month)}, {"schoolId", AnyValue("bijlocatie")},
                                                 {"scope", AnyValue("school")}, {"version", AnyValue(0)}, {"budgetCents", AnyValue(100)},
                                                 {"from", AnyValue(month)}, {"reason", AnyValue("x")}}),
                                      std::chrono::seconds(30), {});
    EXPECT_FALSE(refused);
}

// The platform's staff read the logbook across tenants by page; a board administrator may not.
class PlatformLogbookEndToEnd : public BudgetEndToEnd {
protected:
    // SetUp() calls this through the virtual function, so these cases run as platform staff.
    // Deriving shares the fixture, not the cases of the base suite.
    const AdminTesting::DemoLogin& login() const override { return AdminTesting::platformStaff; }
    LogbookSearch::Request request()
    {
        // Captures the functions object and not the fixture, so the returned function does not
        // depend on this.
        return [functions = model->scope()->services.functions](const LogbookMap& filters,
                                                                const std::optional<LogbookMap>& cursor) -> AdminResult<LogbookMap> {
            auto payload = filters;
            // The first page is asked for without a cursor; a later page sends back the cursor it
            // was given.
            if (cursor) payload["cursor"] = AnyValue(*cursor);
            auto reply = BackendCallable(functions, "listAdminLogbook").call(AnyValue(std::move(payload)));
            if (!reply) return std::unexpected(errorInfo(reply.error()));
            // A reply that is not a map counts as the service being unavailable, so the
            // dereference below always has a map.
            if (!reply->mapValue()) return std::unexpected(unavailableFailure());
            return *reply->mapValue();
        };
    }
};

TEST_F(PlatformLogbookEndToEnd, TheSearchTypeAndDaysNarrowTheEntries)
{
    LogbookSearch search(request(), "Europe/Amsterdam", DesktopCore::SystemClock::shared());
    // Reads the entries at the moment it is called and keeps their order, which the cases compare
    // as well.
    const auto ids = [&] {
        std::vector<std::string> list;
        for (const auto& entry : search.entries()) list.push_back(entry.id);
        return list;
    };
    struct Case {
        LogbookFilters filters;
        std::vector<std::string> ids;
    };
    using namespace std::chrono;
    const std::vector<Case> cases{
        {{"", "all", {}, {}}, {"log-4", "log-3", "log-1", "log-2"}},
        {{"FACTUUR", "all", {}, {}}, {"log-2"}},
        {{"", "failure", {}, {}}, {"log-3"}},
        // 2 March in Amsterdam starts at 1 March, 23:00 UTC: the entry of 22:30 UTC is the day before.
        {{"", "all", 2026y / March / 2, 2026y / March / 2}, {"log-1"}},
    };
    // The reload starts once the typing pause ends; until then the list stands as it was.
    bool started = false;
    // Remembers that loading has begun. Waiting for loading() to be false would not do, since it
    // is also false during the typing pause, when the old entries are still listed.
    QObject::connect(&search, &LogbookSearch::changed, [&] { started = started || search.loading(); });
    for (const auto& test : cases) {
        started = false;
        // Filters equal to the current ones are no change to react to, so such a case asks for the
        // reload itself.
        if (test.filters == search.filters()) search.reload();
        else search.setFilters(test.filters);
        ASSERT_TRUE(spinUntil([&] { return started && !search.loading(); }));
        // The error is dereferenced only when the expectation fails, and then there is one.
        EXPECT_FALSE(search.error()) << *search.error();
        EXPECT_EQ(ids(), test.ids) << test.filters.search << ' ' << test.filters.type;
    }
}

TEST_F(BudgetEndToEnd, TheLogbookIsForPlatformStaffOnly)
{
    // Calls the function directly as the board account of the base fixture, so the refusal has to
    // come from the call and not from the search.
    EXPECT_FALSE(BackendCallable(model->scope()->services.functions, "listAdminLogbook").call(AnyValue(M{{"search", AnyValue("")}})));
}

} // namespace
} // namespace Korvane::Admin

int main(int argc, char** argv)
{
    // Created before the tests run and alive until they end, since Qt's timers and event loop,
    // which the logbook search waits on, need an application object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Gives a non-zero exit code when a test fails, which is how a test runner sees it.
    return RUN_ALL_TESTS();
}
