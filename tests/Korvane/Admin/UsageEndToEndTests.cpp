// The usage list and the price list against korvane-backend over the REST client with the demo seed:
// exact totals in two currencies, only the newest selection's reply shown, prices saved and read
// back, the model's guarded save of a price, and everyone but the platform's super administrators refused.

#include "Korvane/Admin/AdminTestFixture.h"
#include "Korvane/Admin/Billing/BillingCalls.h"
#include "Korvane/Admin/Billing/InvoiceRules.h"
#include "Korvane/Admin/Model/PolicyTargets.h"
#include "Korvane/Admin/Usage/UsageModel.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Records/GroupRecords.h"
#include "DesktopCore/AnyValue.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;

// The two logins the tests set against each other: the first is admitted to usage and prices, the
// second may open the console but is refused both.
constexpr const AdminTesting::DemoLogin& platform = AdminTesting::platformStaff;
constexpr const AdminTesting::DemoLogin& board = AdminTesting::demoBoard;

// Adds a usage list on top of the signed-in model of the base fixture. A test signs in first,
// because the list is built on that model, and then drives the list through its setters and waits
// with settled().
class UsageEndToEnd : public AdminTesting::AdminEndToEndTest {
protected:
    // Signs `login` in and opens the model over the session.
    void signIn(const AdminTesting::DemoLogin& login)
    {
        // A fatal assertion leaves just the function it stands in. The macro stops this helper
        // before it opens a model without a session, and the tests wrap their own call to signIn
        // for the same reason.
        ASSERT_NO_FATAL_FAILURE(AdminEndToEndTest::signIn(login));
        openModel();
    }
    void TearDown() override
    {
        // The list is built on the fixture's model, so it is destroyed before the base class takes
        // the session down.
        list.reset();
        AdminEndToEndTest::TearDown();
    }
    // Builds a new list on each call and destroys the previous one. A reference from an earlier
    // call is invalid after the next, so a test that calls this in a loop takes the reference anew
    // each time.
    UsageList& usage()
    {
        // The month it is now, in which the demo's undated measurements stand.
        list = std::make_unique<UsageList>(*model);
        // The first seven characters of the ISO text are the year and month:
        // "2026-03-02T09:00:00Z" becomes "2026-03".
        list->setMonth(DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now()).iso8601().substr(0, 7));
        return *list;
    }
    // Runs the event loop until the list stops loading, so replies can arrive. Loading must
    // already be true when a setter returns, or this would come back before the reply.
    static bool settled(UsageList& shown) { return spinUntil([&] { return !shown.loading(); }); }
    // Takes one column in row order, with repeats kept, so comparing the result with a vector
    // checks the number of rows and their order along with the values.
    static std::vector<std::string> texts(const std::vector<UsageRow>& rows, const char* key)
    {
        std::vector<std::string> values;
        for (const auto& row : rows) values.push_back(usageText(row, key));
        return values;
    }

    std::unique_ptr<UsageList> list;
};

TEST_F(UsageEndToEnd, TotalsPerCurrencyEqualExactDecimalSums)
{
    ASSERT_NO_FATAL_FAILURE(signIn(platform));
    auto& shown = usage();
    shown.setTenant("demoschool");
    ASSERT_TRUE(settled(shown));
    // The streamed message is evaluated only when the assertion fails, so the error is not
    // dereferenced while it is empty.
    ASSERT_FALSE(shown.error()) << *shown.error();
    ASSERT_EQ(shown.rows().size(), 9U);
    // Amounts are compared as decimal text, digit for digit. A sum that went through floating
    // point could differ in the last of the twelve decimals and still look equal when rounded.
    const auto totals = usageTotals(shown.rows());
    // Python's decimal sums of the seeded twelve-decimal amounts.
    EXPECT_EQ(totals.money.totals.at("eur").text(), "3.778925986922");
    EXPECT_EQ(totals.money.totals.at("usd").text(), "1.73");
    EXPECT_EQ(totals.requests, 587);
    EXPECT_EQ(totals.unpriced, 6);
    EXPECT_EQ(texts(shown.rows(), "tenant"), std::vector<std::string>(9, "demoschool")) << "another tenant's usage leaked in";
}

TEST_F(UsageEndToEnd, OnlyTheNewestSelectionsReplyIsShown)
{
    ASSERT_NO_FATAL_FAILURE(signIn(platform));
    auto& shown = usage();
    // Three loads started before any reply: the earlier two must change nothing when they land.
    shown.setTenant("noordschool");
    shown.setPrices(true);
    shown.setPrices(false);
    // The test handles no events between these setters, so the replies land after the last
    // selection has been made. The list has to tell them apart by the load they belong to.
    shown.setTenant("demoschool");
    ASSERT_TRUE(settled(shown));
    EXPECT_EQ(texts(shown.rows(), "tenant"), std::vector<std::string>(9, "demoschool"));
    // Settled means settled: a late reply of an older load does not reopen loading or swap rows.
    QElapsedTimer drain;
    // Keeps the event loop turning for 300 ms in slices of at most 5 ms, which gives late replies
    // time to be delivered. The two checks after it repeat what held before the wait.
    drain.start();
    while (drain.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(shown.loading());
    EXPECT_EQ(shown.rows().size(), 9U);

    shown.setPrices(true);
    ASSERT_TRUE(settled(shown));
    EXPECT_EQ(texts(shown.rows(), "model"),
              (std::vector<std::string>{"claude-sonnet-4", "flux-pro", "mistral-large", "gpt-4.1"}));
}

TEST_F(UsageEndToEnd, ASavedPriceIsListedAndAnInvalidOneNeverSent)
{
    ASSERT_NO_FATAL_FAILURE(signIn(platform));
    // An empty row gives the fields of a new price. The test then overwrites the ones it cares
    // about and leaves the rest as the form filled them in.
    PriceForm form = priceFormFields(AnyValue(UsageRow{}), std::chrono::system_clock::now());
    // The spaces around the name are deliberate: the row is looked up below as "gpt-5-mini", so
    // the save has to trim it.
    form["model"] = " gpt-5-mini ";
    form["provider"] = "openAI";
    form["effectiveFrom"] = "2026-01-01";
    form["input"] = "0.25";
    form["output"] = "2";
    ASSERT_TRUE(saveUsagePrice(*model->scope(), form));
    // The same provider, model and date replaces the price instead of adding a second one.
    form["output"] = "2.5";
    ASSERT_TRUE(saveUsagePrice(*model->scope(), form));
    auto invalid = form;
    // The text has the right shape but names a day that does not exist, so a check of the pattern
    // alone would let it through.
    invalid["effectiveFrom"] = "2026-02-30";
    EXPECT_FALSE(saveUsagePrice(*model->scope(), invalid));

    auto& shown = usage();
    shown.setPrices(true);
    ASSERT_TRUE(settled(shown));
    int saved = 0;
    for (const auto& price : shown.rows()) {
        // The seeded prices are skipped and the matches counted. A count of 0 would mean the save
        // was lost, and 2 that the second save added a row instead of replacing the first; the
        // output of 2.5 shows that the later save won.
        if (usageText(price, "model") != "gpt-5-mini") continue;
        ++saved;
        EXPECT_EQ(usageText(price, "effective_from"), "2026-01-01T00:00:00Z");
        const auto& pricing = *price.at("pricing").mapValue();
        EXPECT_EQ(usageText(pricing, "output"), "2.5");
        EXPECT_EQ(pricing.at("per"), AnyValue(1000000));
    }
    EXPECT_EQ(saved, 1);
}

TEST_F(UsageEndToEnd, TheModelSavesAPriceGuardedAndTellsTheOutcomeInItsMessages)
{
    ASSERT_NO_FATAL_FAILURE(signIn(platform));
    PriceForm form = priceFormFields(AnyValue(UsageRow{}), std::chrono::system_clock::now());
    form["model"] = "mistral-small";
    form["effectiveFrom"] = "2026-04-01";
    form["input"] = "0.1";
    form["output"] = "0.3";

    // Busy while it runs; the notice afterwards, and the price is listed.
    model->setError("earlier");
    std::optional<bool> outcome;
    ASSERT_TRUE(model->saveModelPrice(form, [&](bool saved) { outcome = saved; }));
    // Looked at before the test runs the event loop, while the save is still under way. The
    // callback writes to a local variable, so the test waits for it before going on.
    EXPECT_TRUE(model->busy());
    EXPECT_EQ(model->error(), std::nullopt) << "cleared as the save starts";
    ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(*outcome);
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->error(), std::nullopt);
    EXPECT_EQ(model->notice(), adminLocalized("AI_USAGE.SAVED"));
    auto& shown = usage();
    shown.setPrices(true);
    ASSERT_TRUE(settled(shown));
    EXPECT_EQ(std::ranges::count(texts(shown.rows(), "model"), std::string("mistral-small")), 1);

    // From here the backend only counts what reaches it.
    auto calls = std::make_shared<std::atomic<int>>(0);
    // The replaced function shares the counter and the reply with the test. It copies the reply at
    // each call, so the test can change the answer later without registering the function again.
    auto reply = std::make_shared<AnyValue::Map>(AnyValue::Map{{"success", AnyValue(true)}, {"saved", AnyValue(true)}});
    served.local->functionRegistry().replaceFunction(
        "saveUsagePrice",
        [calls, reply](const AnyValue&, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
            -> std::expected<AnyValue, CloudBackend::BackendError> {
            ++*calls;
            return AnyValue(*reply);
        });
    // Refused at once, nothing sent and the messages as they were.
    const auto expectRefused = [&](NativeAdminModel& admin, const PriceForm& values, const char* what) {
        calls->store(0);
        // A known message is put in place first, so that both clearing it and replacing it would
        // be noticed.
        admin.setError("earlier");
        const bool wasBusy = admin.busy();
        std::optional<bool> refused;
        EXPECT_FALSE(admin.saveModelPrice(values, [&](bool saved) { refused = saved; })) << what;
        // The callback must already have run with false when the call returns. An empty optional
        // would mean it was not called at all, which a plain bool could not show.
        EXPECT_EQ(refused, std::optional(false)) << what;
        QCoreApplication::processEvents();
        EXPECT_EQ(calls->load(), 0) << what;
        EXPECT_EQ(admin.error(), std::optional<std::string>("earlier")) << what;
        EXPECT_EQ(admin.busy(), wasBusy) << what;
    };
    auto invalid = form;
    invalid["effectiveFrom"] = "2026-02-30";
    auto notAdmitted = *session->context();
    // With this role alone the console stays closed, so this copy of the signed-in context tests
    // the refusal at the door while the session itself is unchanged.
    notAdmitted.identity.roles = {"admin"};
    NativeAdminModel closed(notAdmitted, services());
    ASSERT_FALSE(closed.canOpen());
    NativeAdminModel held(*session->context(), services());
    std::function<void(AdminResult<void>)> release;
    // The work hands over its finishing callback, and the test keeps it instead of calling it. The
    // model stays busy until release is called below, and the refused save must leave it so.
    ASSERT_TRUE(held.performOnMainThread([&](auto finished) { release = std::move(finished); }));
    struct Refusal {
        const char* what;
        NativeAdminModel* admin;
        const PriceForm* values;
    };
    for (const auto& [what, admin, values] :
         {Refusal{"a form that does not validate", model.get(), &invalid},
          Refusal{"a console that may not be opened", &closed, &form}, Refusal{"a model at work", &held, &form}})
        expectRefused(*admin, *values, what);
    release({});

    // A reply that does not say it saved is a failure: the error, no notice.
    reply->erase("saved");
    // The earlier save left true in here; without the reset the wait below would end at once on
    // that old outcome.
    outcome.reset();
    ASSERT_TRUE(model->saveModelPrice(form, [&](bool saved) { outcome = saved; }));
    ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(*outcome);
    // The last refusal check set the counter to zero, so 1 is this save alone. The notice of the
    // first save must be gone as well.
    EXPECT_EQ(calls->load(), 1);
    EXPECT_EQ(model->error(), adminErrorMessage(unavailableFailure()));
    EXPECT_EQ(model->notice(), std::nullopt);

    // A board administrator may open the console but is no super user.
    ASSERT_NO_FATAL_FAILURE(signIn(board));
    // The console opens for this login, so the refusal that follows comes from the save's own
    // check of who is asking.
    ASSERT_TRUE(model->canOpen());
    expectRefused(*model, form, "a board administrator");
}

TEST_F(UsageEndToEnd, APriceReplyWithoutAListOfPricesIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(signIn(platform));
    const AnyValue price(AnyValue::Map{{"provider", AnyValue("mistral")}, {"model", AnyValue("mistral-large")}});
    struct Case {
        const char* reply;
        AnyValue::Map data;
        // Empty means the reply must be refused; zero means it is accepted and holds no prices.
        // The two show the same number of rows and differ in the error.
        std::optional<std::size_t> rows;
    };
    const Case cases[] = {
        {"no prices", {}, std::nullopt},
        {"prices no list", {{"prices", AnyValue("mistral")}}, std::nullopt},
        {"a price no map", {{"prices", AnyValue(AnyValue::Array{price, AnyValue(3)})}}, std::nullopt},
        {"an empty list", {{"prices", AnyValue(AnyValue::Array{})}}, 0U},
        {"one price", {{"prices", AnyValue(AnyValue::Array{price})}}, 1U},
    };
    for (const auto& [what, data, rows] : cases) {
        // The function takes its own copy of the data, since it stays registered after this turn
        // of the loop.
        served.local->functionRegistry().replaceFunction(
            "listUsagePrices", [data](const AnyValue&, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
                                   -> std::expected<AnyValue, CloudBackend::BackendError> { return AnyValue(data); });
        auto& shown = usage();
        shown.setPrices(true);
        ASSERT_TRUE(settled(shown)) << what;
        // A refused reply shows no rows at all: in the list of a good price and a 3, the good one
        // is dropped too.
        EXPECT_EQ(shown.rows().size(), rows.value_or(0)) << what;
        EXPECT_EQ(shown.error(), rows ? std::nullopt : std::optional(userMessage(unavailableFailure()))) << what;
    }
}

TEST_F(UsageEndToEnd, ATenantOfAtMostOneHundredFiftyCharactersIsAsked)
{
    ASSERT_NO_FATAL_FAILURE(signIn(platform));
    auto asked = std::make_shared<std::atomic<int>>(0);
    served.local->functionRegistry().replaceFunction(
        "getUsageComparison", [asked](const AnyValue&, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
                                  -> std::expected<AnyValue, CloudBackend::BackendError> {
            ++*asked;
            return AnyValue(AnyValue::Map{{"measurements", AnyValue(AnyValue::Array{})}, {"invoiceSource", AnyValue(false)}});
        });
    struct Case {
        std::string tenant;
        bool sent;
    };
    // The lengths lie on both sides of the limit: 150 is sent, 151 is not. The dot in the first
    // name must be accepted.
    const Case cases[] = {{"demo.school", true}, {std::string(150, 'a'), true}, {std::string(151, 'a'), false}};
    for (const auto& [tenant, sent] : cases) {
        // Reset before the list is built, so the count also covers the setting of the month. That
        // step must send nothing while no tenant is chosen, or the totals of 1 and 0 would not
        // come out.
        asked->store(0);
        auto& shown = usage();
        shown.setTenant(tenant);
        ASSERT_TRUE(settled(shown)) << tenant.size();
        EXPECT_EQ(asked->load(), sent ? 1 : 0) << tenant;
        EXPECT_EQ(shown.error().has_value(), !sent) << tenant;
    }
}

TEST_F(UsageEndToEnd, TheTenantChoicesAreTheValidTenantsByDisplayNameForEverySuperUser)
{
    // The four documents share this block, so they differ just in the fields under test: no tenant
    // key, a key with a slash, a full set of names, and a key without a title.
    const auto meta = AnyValue::map({{"env", AnyValue("production")}, {"schema", AnyValue("tenant")}, {"status", AnyValue("publish")}});
    ASSERT_NO_FATAL_FAILURE(startSession());
    auto global = served.local->firestore();
    ASSERT_TRUE(global->document("tenants/zonder-sleutel").set({{"titel", AnyValue("Zonder sleutel")}, {"_fl_meta_", meta}}));
    ASSERT_TRUE(global->document("tenants/schuine").set({{"tenant", AnyValue("a/b")}, {"titel", AnyValue("Schuin")}, {"_fl_meta_", meta}}));
    ASSERT_TRUE(global->document("tenants/thema").set({{"tenant", AnyValue("thema")}, {"titel", AnyValue("Zeeland")},
                                                        {"themeName", AnyValue("Aa thema")}, {"scopeName", AnyValue("oud")}, {"_fl_meta_", meta}}));
    ASSERT_TRUE(global->document("tenants/ongetiteld").set({{"tenant", AnyValue("ongetiteld")}, {"_fl_meta_", meta}}));

    // A super administrator of a school's own tenant gets the list as the platform's staff do.
    CloudBackend::NewUser own;
    own.tenantID = "demoschool-tenant";
    own.uid = "eigen-super";
    own.email = "super@demoschool.test";
    own.password = "eigen-wachtwoord";
    own.customClaims = {{"super", AnyValue(true)}};
    ASSERT_TRUE(served.local->identity().createUser(own));
    auto client = served.restClient();
    // The user was created inside this tenant, so the tenant is set before signing in.
    client->auth()->setTenantID("demoschool-tenant");
    ASSERT_TRUE(client->auth()->signInWithPassword(own.email, *own.password));
    // This context is put together by hand instead of coming from the fixture's session. Its role
    // matches the "super" claim the backend holds for the same user.
    SignedInContext context;
    context.uid = "eigen-super";
    context.tenant.tenant = "demoschool";
    context.tenant.tenantId = "demoschool-tenant";
    context.tenant.titel = "Demoschool";
    context.identity.roles = {"super"};
    NativeAdminModel tenantSuper(context, AdminTesting::adminServices(client));

    // The outer optional tells whether the answer has come, the inner result whether it succeeded,
    // hence the double dereference for the records.
    std::optional<AdminResult<std::vector<NativeInsightRecord>>> listed;
    tenantSuper.loadUsageTenants([&](auto result) { listed = std::move(result); });
    ASSERT_TRUE(spinUntil([&] { return listed.has_value(); }));
    ASSERT_TRUE(*listed) << "refused";
    std::vector<std::string> ids;
    std::vector<std::string> names;
    for (const auto& record : **listed) {
        ids.push_back(record.id);
        names.push_back(insightScopeName(record.id, record.data));
    }
    // Sorted by what the picker shows; the documents without a valid "tenant" key are left out (the
    // seed's Noordschool is no published record).
    EXPECT_EQ(names, (std::vector<std::string>{"Aa thema", "Admin Omgeving", "Demoschool", "ongetiteld"}));
    // Ids and names were gathered in one pass, so equal positions belong together: "thema" comes
    // first through its theme name "Aa thema", though its title "Zeeland" would put it last.
    // Without any title, "ongetiteld" is shown by its key.
    EXPECT_EQ(ids, (std::vector<std::string>{"thema", "default", "demoschool", "ongetiteld"}));
    const auto thema = std::ranges::find(**listed, std::string("thema"), &NativeInsightRecord::id);
    ASSERT_NE(thema, (*listed)->end());
    EXPECT_EQ(insightText(thema->data, "scopeName"), "Zeeland") << "the title replaces a stored scope name";

    // A board administrator is no super user.
    ASSERT_NO_FATAL_FAILURE(signIn(board));
    listed.reset();
    model->loadUsageTenants([&](auto result) { listed = std::move(result); });
    ASSERT_TRUE(spinUntil([&] { return listed.has_value(); }));
    EXPECT_FALSE(*listed);
}

TEST_F(UsageEndToEnd, ABoardAdministratorIsRefusedAndSeesNoRows)
{
    ASSERT_NO_FATAL_FAILURE(signIn(board));
    auto& shown = usage();
    shown.setTenant("demoschool");
    ASSERT_TRUE(settled(shown));
    EXPECT_TRUE(shown.error());
    EXPECT_TRUE(shown.rows().empty());
    // Not even the backend lets him in when asked directly.
    for (const char* function : {"getUsageComparison", "listUsagePrices", "saveUsagePrice"}) {
        // These calls go straight to the backend and bypass the console's own checks. The one
        // argument map serves the three functions; it holds no price, so saveUsagePrice has to
        // refuse the caller before it objects to the missing fields.
        const auto reply = BackendCallable(rest->functions("europe-west1"), function)
                               .call(AnyValue(AnyValue::Map{{"tenant", AnyValue("demoschool")}, {"month", AnyValue("2026-03")}}));
        ASSERT_FALSE(reply) << function;
        EXPECT_EQ(reply.error().code, CloudBackend::StatusCode::permissionDenied) << function;
    }
}

TEST_F(UsageEndToEnd, AnInvoiceChangedAfterLoadingIsNotUpdated)
{
    ASSERT_NO_FATAL_FAILURE(signIn(platform));
    const auto& scope = *model->scope();
    auto costs = callBillingFunction(scope, "getAllTenantsCosts",
                             {{"tenantIds", AnyValue(AnyValue::Array{AnyValue("demoschool")})}, {"environment", AnyValue("production")},
                              {"isPreviousMonth", AnyValue(false)}});
    ASSERT_TRUE(costs) << costs.error().description;
    auto listed = callBillingFunction(scope, "getInvoices", {{"isPreviousMonth", AnyValue(false)}, {"environmentTitle", AnyValue("Velmora")}});
    ASSERT_TRUE(listed) << listed.error().description;
    ASSERT_TRUE(listed->contains("data") && listed->at("data").arrayValue());
    std::vector<InvoiceMap> invoices;
    for (const auto& invoice : *listed->at("data").arrayValue()) invoices.push_back(*invoice.mapValue());
    // The index is built over this vector, so the vector must stay unchanged while the index is in
    // use. After the refill below a new index is made.
    const InvoiceIndex index(&invoices);
    const auto* invoice = index.invoiceFor("contact-demoschool");
    ASSERT_NE(invoice, nullptr);
    ASSERT_TRUE(costs->contains("costs") && costs->at("costs").mapValue() && costs->contains("usdToEurRate"));
    const auto& entry = *costs->at("costs").mapValue()->at("demoschool").mapValue();
    const auto rate = *costs->at("usdToEurRate").numberValue();
    // Euros divided by the rate, dollars passed: the payload is in dollars.
    const auto payload = decodeInvoice(*invoice, entry, rate);
    ASSERT_TRUE(payload);
    EXPECT_DOUBLE_EQ(*payload->at("anthropicCost").numberValue(), 1.25);
    // The rate is euros per dollar. At 0.92 the 3.78 euros become about 4.11 dollars, while the
    // 1.25 above is already in dollars and stays as it is.
    EXPECT_DOUBLE_EQ(*payload->at("openAICost").numberValue(), 3.78 / rate);

    // Someone edits the draft at the bookkeeping service after it was loaded.
    auto stored = served.local->firestore()->document("conceptFacturen/inv-demoschool");
    // Nothing but the time of change is touched, so the refusal below rests on that and not on
    // different amounts.
    ASSERT_TRUE(stored.update({{"updated_at", AnyValue("2026-03-02T09:00:00Z")}}));
    // Taken after the edit, so the comparison below shows whether the refused update wrote
    // anything of its own.
    const auto before = stored.get()->data();
    const auto stale = callBillingFunction(scope, "updateInvoice", *payload);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stored.get()->data(), before) << "nothing is written for a changed invoice";

    // Read again, the same costs go in.
    invoices.clear();
    listed = callBillingFunction(scope, "getInvoices", {{"isPreviousMonth", AnyValue(false)}, {"environmentTitle", AnyValue("Velmora")}});
    ASSERT_TRUE(listed);
    for (const auto& fresh : *listed->at("data").arrayValue()) invoices.push_back(*fresh.mapValue());
    const auto fresh = decodeInvoice(*InvoiceIndex(&invoices).invoiceFor("contact-demoschool"), entry, rate);
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(callBillingFunction(scope, "updateInvoice", *fresh));
    // Prices by line description. Reading them with at() makes a missing line throw, where the
    // index operator would quietly add an empty one.
    std::map<std::string, std::string> prices;
    const auto written = stored.get();
    ASSERT_TRUE(written && written->get("details") && written->get("details")->arrayValue());
    for (const auto& line : *written->get("details")->arrayValue())
        prices[*line["description"]->stringValue()] = *line["price"]->stringValue();
    EXPECT_EQ(prices.at("Verbruikskosten API Claude"), "1.15") << "1.25 dollars at 0.92, as the school's budget counts them";
    // The amount went to dollars in the payload and came back to euros here, and still ends on the
    // original 3.78.
    EXPECT_EQ(prices.at("Verbruikskosten API OpenAI"), "3.78");
    EXPECT_EQ(prices.at("Licenties Korvane School"), "1500.00");
}

} // namespace
} // namespace Korvane::Admin

int main(int argc, char** argv)
{
    // The waits in these tests run Qt's event loop, which needs an application object before the
    // first test starts. No windows are shown, so the core application is enough.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
