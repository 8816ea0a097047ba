// The invoice administration: how a subscription row finds its invoice, costs and payload, and the
// whole flow against korvane-backend over the REST client with the demo seed — rows with their
// customers, the newest "active only" load winning, costs written into the drafts one at a time,
// an invoice changed after loading left alone, the status switch and the customer's subscriptions.

#include "Korvane/Admin/AdminTestFixture.h"
#include "Korvane/Admin/Billing/BillingCalls.h"
#include "Korvane/Admin/Billing/InvoiceAdmin.h"
#include "Korvane/Admin/Billing/Prepayment.h"
#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Records/GroupRecords.h"

#include "CloudBackend/Server/BillingFunctions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using M = AnyValue::Map;

// ---- matching, without a backend ----

NativeInsightRecord row(const char* id, std::optional<const char*> tenant, std::optional<const char*> moneybird)
{
    // The id doubles as the name, so a failing case can be told by its text. A nullopt leaves the
    // key out, while an empty text stores it as empty; the matching treats those two differently.
    M data{{"scopeName", AnyValue(id)}};
    if (tenant) data["_nativeTenant"] = AnyValue(*tenant);
    if (moneybird) data["_nativeCustomer"] = AnyValue(M{{"moneybirdId", AnyValue(*moneybird)}});
    return {id, data};
}

AnyValue invoice(const char* id, const char* contact, const char* state = "draft")
{
    // Carries a contact, a state and one detail line, which is enough for a draft to yield a
    // payload together with costs for the tenant and a rate.
    return AnyValue(M{{"id", AnyValue(id)}, {"contact_id", AnyValue(contact)}, {"state", AnyValue(state)},
                      {"details", AnyValue::array({AnyValue(M{{"description", AnyValue("Verbruikskosten API OpenAI")}})})}});
}

InvoiceCostData costData()
{
    // The same cost entry is stored under "t1", under the empty key and under "t3", so the cases
    // differ only in which key a row reaches. The invoice list holds an invoice with an empty
    // contact, two for "c1" and one for "c3" that is no draft.
    const M openAI{{"openAI", AnyValue(M{{"cost", AnyValue(1.5)}, {"currency", AnyValue("USD")}})}};
    return InvoiceCostData(M{
        {"usdToEurRate", AnyValue(0.92)},
        {"costs", AnyValue(M{{"t1", AnyValue(openAI)}, {"", AnyValue(openAI)}, {"t3", AnyValue(openAI)}})},
        {"invoices", AnyValue::array({invoice("1", ""), invoice("11", "c1"), invoice("12", "c1"), invoice("3", "c3", "open")})},
    });
}

// Three lookups with growing demands: the invoice needs a matching contact, the costs need the
// tenant's key, and the payload needs both, a draft state and a numeric rate. A row can therefore
// have an invoice and costs and still no payload, as "c3" shows.
TEST(InvoiceMatching, RowsFindTheirInvoiceCostsAndPayload)
{
    const auto data = costData();
    struct Case {
        NativeInsightRecord row;
        const char* invoice; // id, or "" for none
        bool costs;
        bool payload;
    };
    // Invoice "1" has an empty contact and stands first in the list, so a plain comparison would
    // hand it to the row with the empty contact. The row without a tenant is different: it does
    // read the costs under the empty key.
    const std::vector<Case> cases{
        {row("first invoice of the contact wins", "t1", "c1"), "11", true, true},
        {row("empty contact never matches", "t1", ""), "", true, false},
        {row("no customer", "t1", std::nullopt), "", true, false},
        {row("no tenant takes the empty key", std::nullopt, "c1"), "11", true, true},
        {row("no costs for the tenant", "t9", "c1"), "11", false, false},
        {row("not a draft", "t3", "c3"), "3", true, false},
    };
    for (const auto& test : cases) {
        // The result points to an invoice or is null when there is none, so it is tested before
        // the id is read.
        const auto* found = data.invoiceFor(test.row);
        EXPECT_EQ(found ? *found->at("id").stringValue() : std::string(), test.invoice) << test.row.id;
        EXPECT_EQ(data.costsFor(test.row) != nullptr, test.costs) << test.row.id;
        EXPECT_EQ(data.invoicePayload(test.row).has_value(), test.payload) << test.row.id;
    }
    // Dollars pass into the payload as they are.
    EXPECT_DOUBLE_EQ(*data.invoicePayload(cases[0].row)->at("openAICost").numberValue(), 1.5);

    // Without a numeric rate nothing is a candidate.
    auto noRate = costData().map();
    // The rate becomes a text that looks like a number. It must not be converted, and without a
    // rate there is no payload even for the row that had one above.
    noRate["usdToEurRate"] = AnyValue("0.92");
    EXPECT_FALSE(InvoiceCostData(noRate).invoicePayload(cases[0].row));
    EXPECT_FALSE(InvoiceCostData(noRate).rate());
    // An invoice list holding anything but maps is no list.
    auto mixed = costData().map();
    // Invoice "11" would match the row, yet the single number beside it makes the whole list
    // unusable.
    mixed["invoices"] = AnyValue::array({invoice("11", "c1"), AnyValue(3)});
    EXPECT_EQ(InvoiceCostData(mixed).invoiceFor(cases[0].row), nullptr);
}

// filteredRows trims the search text, folds its case and keeps the rows whose name or tenant
// contains it, in their old order. The name is "themeName", else "scopeName", else the id, and
// only that one name is searched.
TEST(InvoiceMatching, SearchOnNameOrTenant)
{
    std::vector<NativeInsightRecord> rows{{"a", M{{"scopeName", AnyValue("Stichting Noord")}, {"_nativeTenant", AnyValue("noordschool")}}},
                                      {"b", M{{"themeName", AnyValue("Demo")}, {"scopeName", AnyValue("X")}, {"_nativeTenant", AnyValue("demoschool")}}},
                                      {"c", M{{"_nativeTenant", AnyValue(5)}}},
                                      // An empty theme name is still the name: nothing falls through to "scopeName".
                                      {"d", M{{"themeName", AnyValue("")}, {"scopeName", AnyValue("Stichting Zuid")}, {"_nativeTenant", AnyValue("zuidschool")}}}};
    struct Case {
        const char* search;
        std::vector<std::string> shown;
    };
    // "x" finds nothing, because row b is named "Demo" and its "scopeName" is hidden behind that.
    // "c" finds all four: in "Stichting", in "demoschool", in the id that names row c and in
    // "zuidschool". "stichting" misses row d, whose empty theme name counts as its name.
    const std::vector<Case> cases{
        {"", {"a", "b", "c", "d"}}, {" \t ", {"a", "b", "c", "d"}}, {"NOORD", {"a"}}, {"demosch", {"b"}},
        {"  stichting ", {"a"}},   {"x", {}},  {"c", {"a", "b", "c", "d"}}, {"zuidschool", {"d"}},
    };
    for (const auto& test : cases) {
        std::vector<std::string> shown;
        // The result holds pointers into the rows passed in, so those rows must outlive it.
        for (const auto* found : filteredRows(rows, test.search)) shown.push_back(found->id);
        EXPECT_EQ(shown, test.shown) << '"' << test.search << '"';
    }
    EXPECT_EQ(subscriptionRowName(rows[1]), "Demo");
    EXPECT_EQ(subscriptionRowName(rows[2]), "c");
    EXPECT_EQ(subscriptionRowName(rows[3]), "");

    // In Turkish the capital "I" is the dotless "ı" in lower case.
    const QLocale before;
    // The default locale is global to the process. It is put back before the expectation below, so
    // the tests that follow run under the locale they started with, whatever the outcome.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    const std::vector<NativeInsightRecord> turkish{{"t", M{{"scopeName", AnyValue("ISPARTA OKULU")}}}};
    const auto found = filteredRows(turkish, "\u0131sparta");
    QLocale::setDefault(before);
    EXPECT_EQ(found.size(), 1u) << "the search folds cases in the user's locale";
}

// These readers work on plain reply maps and need no session. Each has to cope with missing keys
// and wrong types by falling back to "no value" or to a general reason.
TEST(PrepaymentRecords, BoardOfficeReasonsFieldsAndLines)
{
    struct Office {
        std::optional<AnyValue> value;
        std::optional<std::string> status;
    };
    // Only a true flag counts as paid; the text "ja" does not. "betaald" has no effect unless
    // "meegeteld" is true, and a value that is no map gives no status at all, which is not the
    // same as "NOT_INCLUDED" for an empty map.
    const std::vector<Office> offices{
        {AnyValue(M{{"meegeteld", AnyValue(true)}, {"betaald", AnyValue(true)}}), "INCLUDED_PAID"},
        {AnyValue(M{{"meegeteld", AnyValue(true)}}), "INCLUDED_UNPAID"},
        {AnyValue(M{{"meegeteld", AnyValue(true)}, {"betaald", AnyValue("ja")}}), "INCLUDED_UNPAID"},
        {AnyValue(M{{"meegeteld", AnyValue(false)}, {"betaald", AnyValue(true)}}), "NOT_INCLUDED"},
        {AnyValue(M{}), "NOT_INCLUDED"},
        {AnyValue("meegeteld"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& test : offices) EXPECT_EQ(boardOfficeStatus(test.value ? &*test.value : nullptr), test.status);

    // The reason is upper-cased and its hyphens become underscores to form the key, so
    // "no-prepayment-account" ends in "NO_PREPAYMENT_ACCOUNT". A missing reason or one that is no
    // text gives the general key.
    EXPECT_EQ(prepaymentReasonKey({}), "API_PREPAYMENT.REASONS.NOT_AVAILABLE");
    EXPECT_EQ(prepaymentReasonKey({{"reason", AnyValue("no-prepayment-account")}}), "API_PREPAYMENT.REASONS.NO_PREPAYMENT_ACCOUNT");
    EXPECT_EQ(prepaymentReasonKey({{"reason", AnyValue(3)}}), "API_PREPAYMENT.REASONS.NOT_AVAILABLE");

    const auto key = [](const std::string& k) { return "<" + k + ">"; };
    // With an empty reply the fields are still listed, only without values, so a view can show the
    // same labels in every case.
    for (const auto& [field, value] : prepaymentSubscriptionFields({}, key)) EXPECT_FALSE(value) << field;
    // The start date is deliberately a number, to show that a field of the wrong type becomes a
    // missing value without affecting the others.
    const M reply{{"subscriptionDetails", AnyValue(M{{"subscriptionForm", AnyValue("jaar")}, {"velmoraSeats", AnyValue(60)},
                                                     {"educationSector", AnyValue("vo")}, {"subscriptionStartDate", AnyValue(5)},
                                                     {"boardOffice", AnyValue(M{{"meegeteld", AnyValue(true)}})}})}};
    // The order of the fields is fixed and the checks below go by position, so a field inserted in
    // the middle shifts them.
    const auto fields = prepaymentSubscriptionFields(reply, key);
    ASSERT_EQ(fields.size(), 6U);
    EXPECT_EQ(fields[0], (std::pair<std::string, std::optional<std::string>>{"SUBSCRIPTION_START_DATE", std::nullopt}));
    // The subscription form is looked up as a text by its upper-cased value, unlike the sector
    // further down, which is shown raw.
    EXPECT_EQ(fields[1].second, "<API_PREPAYMENT.SUBSCRIPTION_KIND.JAAR>");
    EXPECT_EQ(fields[3].second, "60");
    EXPECT_EQ(fields[4].second, "<API_PREPAYMENT.BOARD_OFFICE.INCLUDED_UNPAID>");
    EXPECT_EQ(fields[5].second, "vo") << "shown as received";

    // Here an item that is no map is skipped alone and the other two lines stay. That differs from
    // the invoice list of the costs, where one such item makes the whole list count for nothing.
    const M lines{{"lines", AnyValue::array({AnyValue(M{{"invoiceNumber", AnyValue("2026-0007")}, {"description", AnyValue("Voorschot januari")}}),
                                            AnyValue(7), AnyValue(M{{"invoiceDate", AnyValue("2026-02-15")}})})}};
    struct Search {
        const char* text;
        std::size_t shown;
    };
    // The search covers the number, the description and the date. "2026" is in the number of one
    // line and in the date of the other, so it finds both; "2026-02" is only in the date. Blank
    // text filters nothing.
    for (const auto& test : std::vector<Search>{{"", 2}, {"  ", 2}, {"JANUARI", 1}, {"2026-02", 1}, {"2026", 2}, {"maart", 0}})
        EXPECT_EQ(prepaymentLines(lines, test.text).size(), test.shown) << test.text;
}

// Letter case of the invoice search by the user's locale: in Turkish "I" lowers to a dotless "ı",
// so "istanbul" does not find "ISTANBUL" there but does in Dutch.
TEST(PrepaymentRecords, TheInvoiceSearchFoldsLetterCaseByTheUsersLocale)
{
    const M reply{{"lines", AnyValue::array({AnyValue(M{{"description", AnyValue("Voorschot ISTANBUL")}}),
                                             AnyValue(M{{"invoiceNumber", AnyValue("İZMİR-1")}})})}};
    const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    const QLocale dutch(QLocale::Dutch, QLocale::Netherlands);
    const struct {
        // A reference, so the two locales above have to live as long as the table.
        const QLocale& locale;
        const char* search;
        std::size_t shown;
    } cases[] = {
        {turkish, "istanbul", 0}, {turkish, "\u0131stanbul", 1}, {turkish, "izmir", 1},
        {turkish, " \t", 2},      {dutch, "istanbul", 1},        {dutch, "\u0131stanbul", 0},
    };
    const QLocale before;
    for (const auto& test : cases) {
        // The default locale is changed only around the one call and restored before anything is
        // checked, so neither the other cases nor other tests run under it.
        QLocale::setDefault(test.locale);
        const auto shown = prepaymentLines(reply, test.search).size();
        QLocale::setDefault(before);
        EXPECT_EQ(shown, test.shown) << test.search << " " << test.locale.name().toStdString();
    }
}

// ---- against korvane-backend ----

constexpr const AdminTesting::DemoLogin& platform = AdminTesting::platformStaff;
// The two logins stand for both sides of the access rules: the platform's staff, who may see every
// organisation, and a board that may see its own prepayment but not the invoice administration.
constexpr const AdminTesting::DemoLogin& board = AdminTesting::demoBoard;

// Adds the billing functions and an InvoiceAdmin to the shared end-to-end fixture. Its loads, cost
// fetches and update runs finish later, so a test starts one and then waits with the matching
// helper before it looks at the result. Tests also read the backend's documents directly, to check
// what was stored and not only what is shown.
class InvoiceAdminEndToEnd : public AdminTesting::AdminEndToEndTest {
protected:
    void serveFunctions() override
    {
        // Both groups are registered on the local backend, because the tests reach admin functions
        // as well as billing functions.
        CloudBackend::registerAdminFunctions(served.local);
        CloudBackend::registerBillingFunctions(served.local);
    }
    // Signs `login` in and opens the model and the invoice administration over it; after a sign-out,
    // on a new session.
    void signIn(const AdminTesting::DemoLogin& login)
    {
        // A test that signs in a second time has torn the first session down, so a new one has to
        // be opened before the login.
        if (session) {
            ASSERT_NO_FATAL_FAILURE(openSession());
        }
        // The base method has to be named in full, since this override of the name would otherwise
        // call itself. The macro returns only from this method on a failure, so the tests wrap
        // their own call to signIn in it too.
        ASSERT_NO_FATAL_FAILURE(AdminEndToEndTest::signIn(login));
        openModel();
        admin = std::make_unique<InvoiceAdmin>(*model);
    }
    void TearDown() override
    {
        // The administration was built over the model, so it goes before the base class takes the
        // session apart. Some tests call this themselves to switch logins and the framework calls
        // it again at the end; resetting an empty pointer does nothing.
        admin.reset();
        AdminEndToEndTest::TearDown();
    }
    // Holds at once when no load is running, so it has to come after the call that starts one.
    bool loaded() { return spinUntil([&] { return !admin->loading(); }); }
    bool fetched()
    {
        // True only when costs are there at the end. A fetch that failed, or one whose result was
        // dropped, ends too but gives false.
        admin->fetchCosts();
        return spinUntil([&] { return !admin->fetching(); }) && admin->data();
    }
    bool ran() { return spinUntil([&] { return !admin->processing(); }); }
    // The pointer leads into the current rows and is not to be used after they are read again;
    // tests that reload take a copy instead. Where the tenant key exists it has to hold a text.
    const NativeInsightRecord* rowOf(std::string_view tenant) const
    {
        for (const auto& shown : admin->rows())
            if (shown.data.contains("_nativeTenant") && *shown.data.at("_nativeTenant").stringValue() == tenant) return &shown;
        return nullptr;
    }
    std::map<std::string, std::string> prices(const char* invoicePath)
    {
        // Maps each description of the stored invoice to its price, both as text. Two lines with
        // the same description would leave only the last one.
        std::map<std::string, std::string> result;
        const auto stored = served.local->firestore()->document(invoicePath).get();
        for (const auto& line : *stored->get("details")->arrayValue())
            result[*line["description"]->stringValue()] = *line["price"]->stringValue();
        return result;
    }

    std::unique_ptr<InvoiceAdmin> admin;
};

// Checks the join of a subscription with its customer first, then that replies arriving out of
// order cannot replace the rows of the latest choice.
TEST_F(InvoiceAdminEndToEnd, RowsCarryTheirCustomerAndOnlyTheNewestFilterIsShown)
{
    ASSERT_NO_FATAL_FAILURE(signIn(platform));
    admin->reloadSubscriptions();
    ASSERT_TRUE(loaded());
    ASSERT_FALSE(admin->error()) << *admin->error();
    ASSERT_EQ(admin->rows().size(), 2U);
    const auto* demo = rowOf("demoschool");
    ASSERT_NE(demo, nullptr);
    EXPECT_EQ(subscriptionRowName(*demo), "Stichting Demoschool");
    EXPECT_EQ(*demo->data.at("_nativeCustomerID").stringValue(), "klant-demoschool");

    // Two quick toggles: whichever reply comes last, the rows are those of the last choice, and no
    // reply of the other filter is ever shown meanwhile. The loads race on the pool, so a few rounds.
    bool otherFilterShown = false;
    // Looks at the rows on every change signal, because a wrong intermediate state would be gone
    // by the time the loop checks. Two rows are the active ones in the demo seed and the full list
    // is longer, so any other size under "active only" means foreign rows.
    const auto watch = QObject::connect(admin.get(), &InvoiceAdmin::changed, [&] {
        if (admin->activeOnly() && !admin->loading() && admin->rows().size() != 2U) otherFilterShown = true;
    });
    for (int round = 0; round < 5; ++round) {
        // Two loads are started back to back and the first is outdated before it can be shown.
        admin->setActiveOnly(false);
        admin->setActiveOnly(true);
        ASSERT_TRUE(loaded());
        // Let an overtaken reply arrive too.
        QElapsedTimer late;
        // loaded() only waits for the newest load. Handling events for another 100 milliseconds
        // gives the older reply the chance to arrive and do its damage before the rows are
        // checked.
        late.start();
        while (late.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(admin->rows().size(), 2U) << "round " << round;
        for (const auto& shown : admin->rows()) EXPECT_EQ(shown.data.at("isActief"), AnyValue(true)) << shown.id;
    }
    // The lambda refers to a local variable, so the connection ends here, before the further load
    // below, which rightly shows more than two rows.
    QObject::disconnect(watch);
    EXPECT_FALSE(otherFilterShown);
    admin->setActiveOnly(false);
    ASSERT_TRUE(loaded());
    EXPECT_GT(admin->rows().size(), 2U) << "subscriptions without the flag are listed too";
}

// Follows the whole path: load the rows, fetch the costs, select, write, and then compare the
// amounts stored in the backend.
TEST_F(InvoiceAdminEndToEnd, SelectedInvoicesAreUpdatedOneAtATimeWithTheShownFigures)
{
    ASSERT_NO_FATAL_FAILURE(signIn(platform));
    admin->reloadSubscriptions();
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(fetched()) << admin->error().value_or("");
    EXPECT_DOUBLE_EQ(*admin->data()->rate(), 0.92);
    // Both active rows are selected by id. That each of them is a candidate also shows that the
    // seed gives both a draft invoice, costs and a rate.
    for (const auto& shown : admin->rows()) admin->toggleSelected(shown.id);
    ASSERT_EQ(admin->invoiceCandidates().size(), 2U);

    admin->updateSelectedInvoices();
    // The call returns before the work is done, so the flag must be up already; otherwise waiting
    // for it to drop would end at once.
    EXPECT_TRUE(admin->processing());
    ASSERT_TRUE(ran());
    // The administration's own notice sums up the run, while the model's notice checked below
    // belongs to a single invoice.
    EXPECT_EQ(admin->notice(), adminLocalized("SHARED.BILLING.MESSAGES.BULK_UPDATE_SUCCESS", {{"count", "2"}, {"success", "2"}, {"error", "0"}}));
    EXPECT_TRUE(admin->selectedIDs().empty());
    EXPECT_TRUE(admin->data()) << "the costs are read again after the run";
    EXPECT_EQ(model->notice(), adminLocalized("SHARED.BILLING.MESSAGES.INVOICE_UPDATED_SUCCESS"));
    // Dollars are turned into euros on the way to the invoice: 1.25 times 0.92 is 1.15, stored as
    // text with two decimals.
    EXPECT_EQ(prices("conceptFacturen/inv-demoschool").at("Verbruikskosten API Claude"), "1.15") << "1.25 dollars at 0.92";
    EXPECT_EQ(prices("conceptFacturen/inv-demoschool").at("Verbruikskosten API OpenAI"), "3.78");
    EXPECT_EQ(prices("conceptFacturen/inv-noordschool").at("Verbruikskosten API Mistral"), "0.25");
}

// A result only fits the month and the rows it was asked for. Costs of another month shown beside
// these rows could be written into invoices, so the fetch is dropped in both cases.
TEST_F(InvoiceAdminEndToEnd, CostsLoadedForAnotherMonthOrOtherRowsAreDropped)
{
    ASSERT_NO_FATAL_FAILURE(signIn(platform));
    admin->reloadSubscriptions();
    ASSERT_TRUE(loaded());
    // The month changes while the costs load: the load ends without showing them.
    admin->fetchCosts();
    admin->setPreviousMonth(false);
    // The fetching flag has to drop even when the result is thrown away, or the screen would wait
    // for ever. A dropped result is no error either.
    ASSERT_TRUE(spinUntil([&] { return !admin->fetching(); }));
    EXPECT_FALSE(admin->data());
    EXPECT_FALSE(admin->error());
    // The rows are read again while the costs load: the same.
    admin->fetchCosts();
    // Reloading the rows runs beside the fetch, so both have to be over before the result can be
    // judged.
    admin->setActiveOnly(false);
    ASSERT_TRUE(spinUntil([&] { return !admin->fetching() && !admin->loading(); }));
    EXPECT_FALSE(admin->data());
    // Loaded for the current rows and month, they stay; a month change then drops them and the selection.
    ASSERT_TRUE(fetched());
    // A selection is made so that the change of month has something to clear.
    admin->toggleSelected(admin->rows().front().id);
    // The month was switched to the current one above, so this is a real change again. It drops
    // costs that were already shown, not just those still on their way.
    admin->setPreviousMonth(true);
    EXPECT_FALSE(admin->data());
    EXPECT_TRUE(admin->selectedIDs().empty());
}

// Before an invoice is written, its payload is built again from what is stored now and compared
// with the one that was shown. A difference counts as an error for that invoice, and the run goes
// on with the next.
TEST_F(InvoiceAdminEndToEnd, AnInvoiceChangedAfterLoadingIsNotSent)
{
    ASSERT_NO_FATAL_FAILURE(signIn(platform));
    admin->reloadSubscriptions();
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(fetched());
    const auto* demo = rowOf("demoschool");
    const auto* noord = rowOf("noordschool");
    ASSERT_TRUE(demo && noord);
    // The pointers are used before anything reloads the rows, so they are still valid here.
    admin->toggleSelected(demo->id);
    admin->toggleSelected(noord->id);

    // A new line at the bookkeeping service, its time stamp unchanged: the rebuilt payload differs.
    auto stored = served.local->firestore()->document("conceptFacturen/inv-demoschool");
    // The details are copied into a local list, extended, and written back as a whole, since the
    // update replaces the field.
    auto details = *stored.get()->get("details")->arrayValue();
    details.push_back(AnyValue(M{{"description", AnyValue("Verbruikskosten API Google")}, {"amount", AnyValue("1")}, {"price", AnyValue("0.00")}}));
    ASSERT_TRUE(stored.update({{"details", AnyValue(details)}}));
    // Taken after the change and before the run, so the comparison below would show any write to
    // this invoice.
    const auto before = stored.get()->data();

    admin->updateSelectedInvoices();
    ASSERT_TRUE(ran());
    // Of the two selected invoices one was written and one refused; the count in the message is
    // that of the successes.
    EXPECT_EQ(admin->notice(), adminLocalized("SHARED.BILLING.MESSAGES.BULK_UPDATE_PARTIAL", {{"count", "1"}, {"success", "1"}, {"error", "1"}}));
    EXPECT_EQ(stored.get()->data(), before) << "nothing is sent for the changed invoice";
    // The refusal of one invoice did not keep the other from getting its price.
    EXPECT_EQ(prices("conceptFacturen/inv-noordschool").at("Verbruikskosten API Mistral"), "0.25");
}

// setSubscriptionActive compares the flag in the row with the stored one and writes only if they
// agree, so an administrator cannot undo a switch made by someone else without having seen it.
TEST_F(InvoiceAdminEndToEnd, TheStatusSwitchWritesOnlyOverTheShownValue)
{
    ASSERT_NO_FATAL_FAILURE(signIn(platform));
    // All subscriptions are listed, for two reasons: the row must still be there after it is
    // switched off, and one without the flag is needed at the end.
    admin->setActiveOnly(false);
    ASSERT_TRUE(loaded());
    // A copy, because the switch below makes the administration read its rows again.
    const auto noord = *rowOf("noordschool");
    auto stored = served.local->firestore()->document("abonnementen/noordschool-abonnement");

    // A row read before someone else switched it is refused and nothing is written.
    auto stale = noord;
    // The row claims "inactive" while the stored value is active, which is what an outdated screen
    // would hold.
    stale.data["isActief"] = AnyValue(false);
    EXPECT_FALSE(setSubscriptionActive(*model->scope(), stale, true));
    EXPECT_EQ(stored.get()->data().at("isActief"), AnyValue(true));

    bool written = false;
    admin->toggleSubscriptionStatus(noord);
    // The write is followed by a new load of the rows, so the test waits for the model first and
    // then for the load.
    ASSERT_TRUE(spinUntil([&] { return !model->busy(); }));
    ASSERT_TRUE(loaded());
    written = stored.get()->data().at("isActief") == AnyValue(false);
    EXPECT_TRUE(written);
    EXPECT_EQ(model->notice(), adminLocalized("SHARED.BILLING.MESSAGES.SUBSCRIPTION_STATUS_CHANGED"));
    EXPECT_EQ(rowOf("noordschool")->data.at("isActief"), AnyValue(false)) << "the rows are read again";

    // A subscription without the flag becomes active.
    const NativeInsightRecord* unflagged = nullptr;
    // A missing flag is its own state, neither true nor false. The row shows it missing and so
    // does the stored document, so the two agree and the write goes through.
    for (const auto& shown : admin->rows())
        if (!shown.data.contains("isActief")) unflagged = &shown;
    ASSERT_NE(unflagged, nullptr);
    EXPECT_TRUE(setSubscriptionActive(*model->scope(), *unflagged, true));
}

// The customer's subscriptions are loaded for a row together with the customer id it carries, and
// that id must be the one stored with the subscription. The second half signs in a board to check
// the refusals.
TEST_F(InvoiceAdminEndToEnd, TheCustomersSubscriptionsAndWhoIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(signIn(platform));
    admin->reloadSubscriptions();
    ASSERT_TRUE(loaded());
    // Copied, since the row is altered below and used once more after the first session is gone.
    const auto demo = *rowOf("demoschool");
    auto entries = NativeAdminModel::loadBillingSubscriptions(*model->scope(), demo.id, demo.data);
    ASSERT_TRUE(entries) << entries.error().description;
    ASSERT_EQ(entries->size(), 2U);
    EXPECT_EQ(subscriptionTitle(entries->front().id, entries->front().data), "Licentie per medewerker");

    // A row whose customer is not the stored one, or that has none, is refused without a call.
    auto other = demo;
    // Names a customer other than the stored one, so a forged or outdated row cannot bring up
    // another customer's subscriptions.
    other.data["_nativeCustomerID"] = AnyValue("klant-noord");
    EXPECT_FALSE(NativeAdminModel::loadBillingSubscriptions(*model->scope(), other.id, other.data));
    other.data.erase("_nativeCustomerID");
    EXPECT_FALSE(NativeAdminModel::loadBillingSubscriptions(*model->scope(), other.id, other.data));

    // Only the platform's super administrators.
    TearDown();
    ASSERT_NO_FATAL_FAILURE(signIn(board));
    // The refusal ends the load like any other reply: the rows stay empty and the error is set, so
    // the screen does not keep waiting.
    admin->reloadSubscriptions();
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(admin->rows().empty());
    EXPECT_EQ(admin->error(), userMessage(unavailableFailure()));
    // Calling the function directly, with a row that a super administrator had loaded, is refused
    // as well; the check does not depend on how the row was obtained.
    EXPECT_FALSE(loadInvoiceCosts(*model->scope(), {demo}, true));
}

// A nullopt asks for the organisation of the login itself and a name asks for that organisation,
// which takes "super". The staff's own organisation has no account, and that is a normal reply
// with a reason, not an error.
TEST_F(InvoiceAdminEndToEnd, ThePrepaymentOverviewForItsOwnBillingAdministratorsAndSuper)
{
    ASSERT_NO_FATAL_FAILURE(signIn(platform));
    auto demo = loadPrepaymentOverview(*model->scope(), "demoschool");
    ASSERT_TRUE(demo) << demo.error().description;
    EXPECT_EQ(demo->at("linked"), AnyValue(true));
    // A prepayment balance may fall below zero and is passed on with its sign.
    EXPECT_EQ(*demo->at("balance").numberValue(), -12.5);
    auto own = loadPrepaymentOverview(*model->scope(), std::nullopt);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->at("linked"), AnyValue(false));
    EXPECT_EQ(prepaymentReasonKey(*own), "API_PREPAYMENT.REASONS.NO_PREPAYMENT_ACCOUNT");
    // The slash makes this no valid tenant name.
    EXPECT_FALSE(loadPrepaymentOverview(*model->scope(), "no/such")) << "refused before the call";

    TearDown();
    ASSERT_NO_FATAL_FAILURE(signIn(board));
    // The board has no "super" but may read its own overview, which is linked to an account.
    own = loadPrepaymentOverview(*model->scope(), std::nullopt);
    ASSERT_TRUE(own) << own.error().description;
    EXPECT_EQ(own->at("linked"), AnyValue(true));
    // Another organisation: the model refuses without "super", and the backend does too.
    EXPECT_FALSE(loadPrepaymentOverview(*model->scope(), "noordschool"));
    // Goes past the model's check and straight to the backend function, to show that the backend
    // refuses by itself.
    const auto other = callBillingFunction(*model->scope(), "getTenantApiPrepaymentOverview", {{"tenant", AnyValue("noordschool")}});
    ASSERT_FALSE(other);
    // The local refusal has a domain of its own. A different one shows that this error came back
    // from the call.
    EXPECT_NE(other.error().domain, unavailableFailure().domain) << "the backend's own refusal";
}

} // namespace
} // namespace Korvane::Admin

// The tests bring their own main because sessions, signals and processEvents need an application
// object, which has to exist before the first test and outlive the last.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
