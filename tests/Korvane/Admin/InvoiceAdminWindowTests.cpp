// The invoice administration as the platform's super administrator reaches it through the console's
// section list: the subscriptions, the month's costs per provider and the draft invoices after
// "load", the update asked for and run, the customer's subscriptions sheet, and the screen in Arabic.

#include "Korvane/Admin/AdminWindowFixture.h"
#include "Korvane/Admin/Billing/NativeBillingSubscriptionsView.h"
#include "Korvane/Admin/Billing/NativeInvoiceAdminView.h"
#include "Korvane/Admin/Billing/NativePrepaymentView.h"
#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include "CloudBackend/Server/BillingFunctions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

namespace Korvane {
namespace {

using namespace SessionTesting;
using TestSupport::grab;

// Base fixture for all tests here: the prepayment fixtures below derive from it and so share its
// sign-in, its billing functions and its label helpers. A derived constructor runs after this one,
// so its own signInAs() call comes last. Tests that change the shared backend have to put it back,
// because the backend is set up per suite and not per test.
class InvoiceAdminWindow : public AdminTesting::AdminWindowTest {
protected:
    // Signs in during construction, which gtest finishes before it calls SetUp().
    InvoiceAdminWindow() { signInAs(AdminTesting::platformStaff); }
    static void SetUpTestSuite()
    {
        // A fatal assertion inside a called function ends that function alone. The macro carries
        // the failure over, so the billing functions are not registered on a backend whose set-up
        // broke off.
        ASSERT_NO_FATAL_FAILURE(AdminWindowTest::SetUpTestSuite());
        CloudBackend::registerBillingFunctions(backend().local);
    }
    // Virtual, so that a derived fixture can put another screen in the console while the rest of
    // the set-up stays the same.
    void registerScreens(Admin::AdminConsoleDestination& console) override { Admin::registerInvoiceAdmin(console); }

    // Null means that the route shows no invoice view; callers assert on that before going on. The
    // outcome of the wait itself is dropped, so a load that ended in an error is for the test to
    // check through state()->error().
    Admin::NativeInvoiceAdminView* openInvoices()
    {
        auto* invoices = routeScreen<Admin::NativeInvoiceAdminView>(Admin::AdminRoute::facturatie);
        if (!invoices) return nullptr;
        spinUntil([&] { return !invoices->state()->loading(); });
        TestSupport::settle();
        return invoices;
    }
    // Presses Load as a user would and reports whether data arrived. Callers look their section up
    // after this call and do not count on a section widget surviving the load.
    bool loadCosts(Admin::NativeInvoiceAdminView& invoices)
    {
        // click() does nothing on a disabled button, so without this check data from an earlier
        // load could pass for the result of this one.
        if (!invoices.loadButton()->isEnabled()) return false;
        invoices.loadButton()->click();
        const bool done = spinUntil([&] { return !invoices.state()->fetching(); });
        TestSupport::settle();
        return done && invoices.state()->data();
    }
    // Reads the catalogue at the moment of the call, so expected texts follow the language the
    // test has chosen.
    QString text(const char* key) const { return QString::fromStdString(l10n->text(key)); }
    // Collects the label texts that would show if the widget itself were shown: isVisibleTo()
    // ignores whether the ancestors are visible but leaves out labels hidden within the widget.
    // The order follows the object tree and not the position on screen, and the sheet test
    // compares whole lists in that order.
    static QStringList words(QWidget& widget)
    {
        QStringList shown;
        for (auto* label : widget.findChildren<QLabel*>())
            if (label->isVisibleTo(&widget)) shown << label->text();
        return shown;
    }
    // Finds a section by a visible label whose whole text equals the tenant key, so "Stichting
    // Demoschool" is no match for "demoschool". The first match wins, and null means that no
    // section carries the key.
    static QWidget* sectionOf(Admin::NativeInvoiceAdminView& invoices, const char* tenant)
    {
        for (auto* section : invoices.sections())
            if (words(*section).contains(QString::fromLatin1(tenant))) return section;
        return nullptr;
    }
    // Looks up by object name, which stays the same in each language. Null is a useful answer too:
    // tests use it to show that a button does not exist yet.
    static QPushButton* button(QWidget& section, const char* name) { return section.findChild<QPushButton*>(QString::fromLatin1(name)); }
    // The subscriptions sheet of the demo school, once its first load ended; none when it cannot open.
    Admin::NativeBillingSubscriptionsView* openDemoSubscriptions(Admin::NativeInvoiceAdminView& invoices)
    {
        auto* demo = sectionOf(invoices, "demoschool");
        auto* open = demo ? button(*demo, "invoiceSubscriptions") : nullptr;
        // A disabled button would swallow the click, so it counts as a sheet that cannot open.
        if (!open || !open->isEnabled()) return nullptr;
        open->click();
        // Read straight after the click, so the sheet has to open without blocking the caller in a
        // nested event loop.
        auto* sheet = invoices.subscriptionsSheet();
        if (!sheet) return nullptr;
        spinUntil([&] { return !sheet->loading(); });
        TestSupport::settle();
        return sheet;
    }
};

// Goes through three stages on one screen: before the costs, after loadCosts(), and after
// selecting and updating one invoice. Each stage builds on what the previous one left, so the
// order of the blocks matters.
TEST_F(InvoiceAdminWindow, CostsAndDraftInvoicesShowPerSubscriptionAfterLoading)
{
    auto* invoices = openInvoices();
    ASSERT_NE(invoices, nullptr) << "the route facturatie shows the invoice administration, not the placeholder";
    // The streamed message is evaluated just when the assertion fails, that is, when there is an
    // error to dereference.
    ASSERT_FALSE(invoices->state()->error()) << *invoices->state()->error();
    EXPECT_TRUE(invoices->activeSwitch()->isChecked());
    ASSERT_EQ(invoices->sections().size(), 2);
    auto* demo = sectionOf(*invoices, "demoschool");
    ASSERT_NE(demo, nullptr);
    // Before the costs: no provider lines, no invoice, no selection, no update.
    EXPECT_FALSE(words(*demo).join(' ').contains(QStringLiteral("openAI")));
    // No object name is given, so any tool button in the section would fail this, not just the
    // selection toggle.
    EXPECT_EQ(demo->findChild<QToolButton*>(), nullptr);
    EXPECT_EQ(button(*demo, "invoiceUpdate"), nullptr);
    EXPECT_FALSE(invoices->rateLabel()->isVisible());

    ASSERT_TRUE(loadCosts(*invoices));
    // Looked up anew, since the pointer from before the load may belong to a section that has been
    // replaced.
    demo = sectionOf(*invoices, "demoschool");
    ASSERT_NE(demo, nullptr);
    const auto shown = words(*demo);
    EXPECT_TRUE(shown.contains(QStringLiteral("anthropic: 1.25 usd"))) << shown.join(" | ").toStdString();
    // A provider without an amount keeps its line and shows a dash, which differs from a cost of
    // 0.
    EXPECT_TRUE(shown.contains(QStringLiteral("google: \u2014"))) << shown.join(" | ").toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("2026-0031 \u00b7 2026-03-01")));
    EXPECT_TRUE(shown.contains(text("SHARED.BILLING.INVOICE_STATES.DRAFT")));
    EXPECT_TRUE(shown.contains(QStringLiteral("1815.00 EUR")));
    EXPECT_NE(demo->findChild<QLabel*>(QStringLiteral("invoiceLink")), nullptr) << "the link is on the bookkeeping domain";
    EXPECT_EQ(invoices->rateLabel()->text(), text("SHARED.BILLING.EXCHANGE_RATE") + QStringLiteral(": 0.92"));
    ASSERT_NE(button(*demo, "invoiceUpdate"), nullptr);
    grab(*window, "admin-invoices.png");

    // Selecting shows the bulk button; the update asks first, then runs and summarises.
    // The toggle is the "circle" symbol, "checkmark.circle.fill" once chosen, larger than the body text.
    const auto showsSymbol = [](QToolButton* toggle, std::string_view symbol) {
        // QIcon has no equality operator, so both icons are drawn at the same size with the same
        // style and compared pixel by pixel. The empty text rules out a symbol written as a
        // character.
        return toggle->text().isEmpty()
            && toggle->icon().pixmap(16, 16).toImage() == symbolIcon(symbol, toggle->style()).pixmap(16, 16).toImage();
    };
    auto* toggle = demo->findChild<QToolButton*>(QStringLiteral("invoiceSelect"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(showsSymbol(toggle, "circle"));
    EXPECT_GT(toggle->iconSize().height(), QFontMetrics(demo->font()).height());
    toggle->click();
    TestSupport::settle();
    // Selecting may rebuild the section, so both the section and its toggle are fetched again
    // before the new symbol is checked.
    demo = sectionOf(*invoices, "demoschool");
    ASSERT_NE(demo, nullptr);
    toggle = demo->findChild<QToolButton*>(QStringLiteral("invoiceSelect"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(showsSymbol(toggle, "checkmark.circle.fill"));
    // Shows that the two symbols really differ at this size. If neither drew anything, both images
    // would be equal and the check above would pass for nothing.
    EXPECT_FALSE(showsSymbol(toggle, "circle"));
    ASSERT_TRUE(invoices->bulkButton()->isVisible());
    invoices->bulkButton()->click();
    ASSERT_NE(invoices->question(), nullptr);
    // The title heads the question and the message with the number of invoices stands beneath it.
    EXPECT_EQ(invoices->question()->windowTitle(), text("SHARED.BILLING.BULK_UPDATE_TITLE"));
    EXPECT_EQ(invoices->question()->text(), text("SHARED.BILLING.BULK_UPDATE_TITLE"));
    EXPECT_EQ(invoices->question()->informativeText(),
              QString::fromStdString(Admin::adminLocalized("SHARED.BILLING.BULK_UPDATE_MESSAGE", {{"count", "1"}})));
    // Picks the button by its role, because its label is translated and the button order differs
    // between platforms.
    for (auto* choice : invoices->question()->buttons())
        if (invoices->question()->buttonRole(choice) == QMessageBox::AcceptRole) choice->click();
    // Waiting first for the run to begin keeps the next wait from passing on the idle state that
    // precedes it.
    ASSERT_TRUE(spinUntil([&] { return invoices->state()->processing(); }));
    ASSERT_TRUE(spinUntil([&] { return !invoices->state()->processing(); }));
    TestSupport::settle();
    // One invoice was selected and its update succeeded, hence count 1, success 1 and error 0.
    EXPECT_EQ(invoices->findChild<QLabel*>(QStringLiteral("invoiceNotice"))->text().toStdString(),
              Admin::adminLocalized("SHARED.BILLING.MESSAGES.BULK_UPDATE_SUCCESS", {{"count", "1"}, {"success", "1"}, {"error", "0"}}));
    EXPECT_EQ(invoices->findChild<QLabel*>(QStringLiteral("invoiceNoticeSymbol")), nullptr)
        << "the screen's own notice is plain text, without the success line's check";
    // The bulk button goes with the selection: once the update has run, nothing is selected any
    // more.
    EXPECT_FALSE(invoices->bulkButton()->isVisible());
}

// The status switch asks with the column's title and the row's name alone, then leaves the row as it was on Cancel.
TEST_F(InvoiceAdminWindow, TheStatusSwitchAsksWithTheRowsNameAndCancelChangesNothing)
{
    // The costs are not loaded here, since the status switch is there as soon as the subscriptions
    // are.
    auto* invoices = openInvoices();
    ASSERT_NE(invoices, nullptr);
    auto* demo = sectionOf(*invoices, "demoschool");
    ASSERT_NE(demo, nullptr);
    auto* status = button(*demo, "invoiceStatus");
    ASSERT_NE(status, nullptr);
    status->click();
    auto* question = invoices->question();
    ASSERT_NE(question, nullptr);
    // Asserted rather than expected, because the lines below dereference it.
    ASSERT_TRUE(invoices->pendingStatus());
    // The pending row is identified by the subscription's id, not by the tenant key used to find
    // the section.
    EXPECT_EQ(invoices->pendingStatus()->id, "demoschool-abonnement");
    EXPECT_EQ(question->windowTitle(), text("SHARED.BILLING.COLUMNS.ACTIVE"));
    EXPECT_EQ(question->text().toStdString(), Admin::subscriptionRowName(*invoices->pendingStatus()));
    EXPECT_TRUE(question->informativeText().isEmpty()) << "no second text under the row's name";
    for (auto* choice : question->buttons())
        if (question->buttonRole(choice) == QMessageBox::RejectRole) choice->click();
    // Lets the closing of the question be handled, so that a switch or reload started by mistake
    // would show in the checks below.
    TestSupport::settle();
    EXPECT_FALSE(invoices->state()->loading()) << "Cancel starts no switch and no reload";
    EXPECT_EQ(invoices->question(), nullptr);
}

TEST_F(InvoiceAdminWindow, TheCustomersSubscriptionsOpenInASheet)
{
    auto* invoices = openInvoices();
    ASSERT_NE(invoices, nullptr);
    auto* sheet = openDemoSubscriptions(*invoices);
    ASSERT_NE(sheet, nullptr) << "the demo school's subscriptions open in a sheet";
    ASSERT_EQ(sheet->entries().size(), 2U) << sheet->errorLabel()->text().toStdString();
    const auto shown = words(*sheet);
    EXPECT_TRUE(shown.contains(QStringLiteral("Licentie per medewerker")));
    // Nothing stands before the times sign because this row's price text is empty, and the "x"
    // after 60 belongs to the amount. The screen puts the texts together and does not calculate
    // with them.
    EXPECT_TRUE(shown.contains(QStringLiteral(" \u00d7 60 x"))) << "price and amount as sent";
    EXPECT_TRUE(shown.contains(QStringLiteral("0%"))) << "no discount reads as 0";
    grab(*sheet, "admin-invoices-subscriptions.png");
    sheet->reject();
}

// The sheet shows each subscription's title, product lines and dates with the fallbacks of missing keys;
// a refused reply shows its reason in red with a retry that cannot be pressed while a load runs, and a
// later failure keeps the subscriptions shown.
TEST_F(InvoiceAdminWindow, TheSheetsLinesFallBackAndAFailedLoadIsRetried)
{
    using DesktopCore::AnyValue;
    using M = AnyValue::Map;
    // Builds one product line as the backend sends it: the item, with its title and price, is
    // nested under "product", while description, amount and discount sit on the line around it.
    // Both maps are taken by value, so the callers' braces can be moved in.
    const auto product = [](M item, M line) {
        line["product"] = AnyValue(std::move(item));
        return AnyValue(std::move(line));
    };
    // Each record leaves out or spoils other keys to bring out one fallback, and its id names the
    // source its heading comes from. The last one repeats the first id with another reference;
    // "dubbel" must not appear anywhere.
    const AnyValue subscriptions = AnyValue::array({
        AnyValue(M{{"id", AnyValue("abo-titel")},
                   {"subscription_products",
                    AnyValue::array({product({{"title", AnyValue("Licentie")}, {"price", AnyValue("12,50")}},
                                             {{"description", AnyValue("Omschrijving")}, {"amount", AnyValue("3 x")}, {"discount", AnyValue("10")}}),
                                     product({{"title", AnyValue("Extra")}}, {})})},
                   {"reference", AnyValue("REF-1")},
                   {"start_date", AnyValue("2025-01-01")},
                   {"end_date", AnyValue("2025-12-31")}}),
        // "subscription_products" that is no list counts as absent, so "details" gives the lines.
        AnyValue(M{{"id", AnyValue("abo-omschrijving")},
                   {"subscription_products", AnyValue("geen lijst")},
                   {"details", AnyValue::array({product({}, {{"description", AnyValue("Alleen omschrijving")}})})},
                   {"reference", AnyValue("REF-2")},
                   {"start_date", AnyValue(20250101)}}),
        AnyValue(M{{"id", AnyValue("abo-referentie")},
                   {"subscription_products", AnyValue::array({product({{"price", AnyValue("5")}}, {{"amount", AnyValue(4)}})})},
                   {"reference", AnyValue("REF-3")}}),
        AnyValue(M{{"id", AnyValue("abo-kaal")}}),
        AnyValue(M{{"id", AnyValue("abo-titel")}, {"reference", AnyValue("dubbel")}}),
    });
    // The first call is refused, the second waits until released, the third is refused again.
    auto calls = std::make_shared<std::atomic<int>>(0);
    // Holds the second reply back while the test looks at the sheet during a load. The handler
    // blocks on it, so it has to run on another thread than the test; otherwise the click on retry
    // would not return.
    std::promise<void> release;
    // A plain future can only be moved; the shared one can be copied into the handler.
    const auto released = release.get_future().share();
    bool releasedOnce = false;
    const auto letGo = [&] {
        // Setting a promise twice throws. The flag lets both the test and the guard below call
        // this, whichever comes first.
        if (!std::exchange(releasedOnce, true)) release.set_value();
    };
    // Replaces the function for the whole shared backend, which is why the guard below has to
    // register the billing functions again.
    backend().local->functionRegistry().replaceFunction(
        "getSubscriptions", [calls, released, subscriptions](const AnyValue&, const CloudBackend::CallContext&,
                                                            const CloudBackend::StreamMessageHandler&)
                                -> std::expected<AnyValue, CloudBackend::BackendError> {
            // Counts from 1, so call 1 is the opening of the sheet, call 2 the retry and call 3
            // the direct load() near the end. An extra call anywhere would shift the replies and
            // break the test.
            const auto call = ++*calls;
            if (call != 2) return AnyValue(M{{"success", AnyValue(false)}});
            released.wait();
            return AnyValue(M{{"success", AnyValue(true)}, {"data", AnyValue(M{{"subscriptions", subscriptions}})}});
        });
    // Runs on an early return from a failed ASSERT as well. The waiting reply is released first,
    // so no handler stays blocked while the functions are put back, and later tests find the usual
    // ones. Being declared after the promise, the guard runs before the promise is destroyed.
    const auto restore = qScopeGuard([&] {
        letGo();
        CloudBackend::registerBillingFunctions(backend().local);
    });

    auto* invoices = openInvoices();
    ASSERT_NE(invoices, nullptr);
    auto* sheet = openDemoSubscriptions(*invoices);
    ASSERT_NE(sheet, nullptr) << "the demo school's subscriptions open in a sheet";
    auto* failure = sheet->errorLabel();
    auto* retry = sheet->retryButton();
    // The refusal carries no reason of its own, so the sheet is expected to show the general
    // message for an unavailable service.
    const auto refused = QString::fromStdString(userMessage(Admin::unavailableFailure()));
    EXPECT_TRUE(failure->isVisibleTo(sheet));
    EXPECT_EQ(failure->text(), refused);
    EXPECT_EQ(failure->palette().color(QPalette::WindowText), Appearance::tone(Appearance::Tone::error, failure->palette())) << "in red";
    ASSERT_TRUE(retry->isVisibleTo(sheet));
    EXPECT_TRUE(retry->isEnabled());

    retry->click();
    // Checked without waiting, so load() has to set its state and disable the button before the
    // click returns.
    EXPECT_TRUE(sheet->loading());
    EXPECT_FALSE(retry->isEnabled()) << "no second load while one runs";
    // Only now may the second reply come; released earlier, the load could end before the checks
    // above.
    letGo();
    ASSERT_TRUE(spinUntil([&] { return !sheet->loading(); }));
    TestSupport::settle();
    EXPECT_FALSE(failure->isVisibleTo(sheet));
    EXPECT_FALSE(retry->isVisibleTo(sheet));

    struct Section {
        // Compared with the object name of the group box.
        const char* id;
        // The visible labels in order: the heading, then for each product its name, price with
        // amount, and discount, and last the start and end dates.
        QStringList lines;
    };
    // "abo-titel" has two products, so 1 + 2 × 3 + 2 = 9 lines; the title beats the description,
    // and "Extra" without price or amount gives " × 1" and "0%". Values that are not text count as
    // missing: the amount 4 in "abo-referentie" reads as 1, and the start date 20250101 in
    // "abo-omschrijving" stays empty. The heading falls back from title to description, then to
    // the reference, and finally to the id, as in "abo-kaal", which has no product lines at all.
    const std::vector<Section> expected{
        {"abo-titel",
         {"Licentie", "Licentie", QStringLiteral("12,50 \u00d7 3 x"), "10%", "Extra", QStringLiteral(" \u00d7 1"), "0%", "2025-01-01", "2025-12-31"}},
        {"abo-omschrijving", {"Alleen omschrijving", "Alleen omschrijving", QStringLiteral(" \u00d7 1"), "0%", "", ""}},
        {"abo-referentie", {"REF-3", "", QStringLiteral("5 \u00d7 1"), "0%", "", ""}},
        {"abo-kaal", {"abo-kaal", "", ""}},
    };
    // Takes just the visible boxes marked as subscriptions, and asks again on each call because a
    // load may replace them.
    const auto sections = [&] {
        QList<QGroupBox*> shown;
        for (auto* box : sheet->findChildren<QGroupBox*>())
            if (box->property("billingEntry").toBool() && box->isVisibleTo(sheet)) shown << box;
        return shown;
    };
    // Fatal, because the loop below indexes the boxes by the expected count.
    ASSERT_EQ(sections().size(), static_cast<qsizetype>(expected.size())) << "a repeated id shows once";
    for (std::size_t index = 0; index < expected.size(); ++index) {
        // Matching by position also checks that the subscriptions keep the order in which they
        // were sent.
        auto* box = sections()[static_cast<qsizetype>(index)];
        EXPECT_EQ(box->objectName(), QString::fromLatin1(expected[index].id));
        EXPECT_EQ(words(*box), expected[index].lines) << expected[index].id << ": " << words(*box).join(QStringLiteral(" | ")).toStdString();
    }

    // Called directly, since the retry button is hidden after the successful load. This is the
    // third call, which is refused.
    sheet->load();
    ASSERT_TRUE(spinUntil([&] { return !sheet->loading(); }));
    TestSupport::settle();
    EXPECT_EQ(failure->text(), refused);
    EXPECT_TRUE(retry->isVisibleTo(sheet));
    EXPECT_EQ(sections().size(), static_cast<qsizetype>(expected.size())) << "a failed load keeps what is shown";
    sheet->reject();
}

TEST_F(InvoiceAdminWindow, InArabicTheInvoiceScreenIsMirrored)
{
    // Chosen before the screen is opened, so the screen is built in the new direction.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* invoices = openInvoices();
    ASSERT_NE(invoices, nullptr);
    ASSERT_TRUE(loadCosts(*invoices));
    auto* demo = sectionOf(*invoices, "demoschool");
    ASSERT_NE(demo, nullptr);
    EXPECT_EQ(demo->layoutDirection(), Qt::RightToLeft);
    EXPECT_TRUE(words(*demo).contains(text("SHARED.BILLING.INVOICE_STATES.DRAFT")));
    // Latin names and provider lines start at the right edge too, not where their own script would put them.
    for (auto* label : demo->findChildren<QLabel*>()) {
        if (!label->text().startsWith(QStringLiteral("Stichting")) && !label->text().startsWith(QStringLiteral("openAI"))) continue;
        // In a right-to-left layout Qt swaps left and right unless AlignAbsolute is set, so
        // AlignRight alone would put the text at the left edge. Both flags together mean the real
        // right edge.
        EXPECT_TRUE(label->alignment() & Qt::AlignRight) << label->text().toStdString();
        EXPECT_TRUE(label->alignment() & Qt::AlignAbsolute) << label->text().toStdString();
    }
    grab(*window, "admin-invoices-ar.png");
}

// The prepaid API account as the organisation's board administrator reaches it in its console.
class PrepaymentWindow : public InvoiceAdminWindow {
protected:
    // The base constructor has already signed in the platform's staff; this later call makes the
    // board administrator the user of these tests.
    PrepaymentWindow() { signInAs(AdminTesting::demoBoard); }

    // Does not call the base version, so the console holds the prepayment screen in place of the
    // invoice administration.
    void registerScreens(Admin::AdminConsoleDestination& console) override { Admin::registerPrepayment(console); }

    // Two routes lead to the same view class: the organisation's own, which is the default, and
    // the platform's. Null means that the route shows another screen. The wait covers the
    // account's load but not the filling of the tenant picker.
    Admin::NativePrepaymentView* openPrepayment(Admin::AdminRoute route = Admin::AdminRoute::apiVoorschot)
    {
        auto* prepayment = routeScreen<Admin::NativePrepaymentView>(route);
        if (!prepayment) return nullptr;
        spinUntil([&] { return !prepayment->loading(); });
        TestSupport::settle();
        return prepayment;
    }
};

TEST_F(PrepaymentWindow, TheOrganisationsBalanceFieldsAndInvoices)
{
    auto* prepayment = openPrepayment();
    ASSERT_NE(prepayment, nullptr) << "the route api-voorschot shows the prepayment screen";
    // On failure the message shows what the screen itself gives as the reason.
    ASSERT_TRUE(prepayment->data()) << prepayment->errorLabel()->text().toStdString();
    EXPECT_FALSE(prepayment->tenantPicker()->isVisible()) << "no picker without super";
    auto& overview = *prepayment->overview();
    const auto shown = words(overview);
    EXPECT_TRUE(shown.contains(QStringLiteral("Stichting Demoschool")));
    auto* negative = overview.findChild<QLabel*>(QStringLiteral("prepaymentNegative"));
    ASSERT_NE(negative, nullptr) << "a balance below zero explains itself";
    EXPECT_EQ(overview.findChild<QLabel*>(QStringLiteral("SUBSCRIPTION_FORM"))->text(),
              text("API_PREPAYMENT.CUSTOM_FIELDS.SUBSCRIPTION_FORM") + QStringLiteral(": ") + text("API_PREPAYMENT.SUBSCRIPTION_KIND.JAAR"));
    EXPECT_EQ(overview.findChild<QLabel*>(QStringLiteral("BOARD_OFFICE_INCLUDED"))->text(),
              text("API_PREPAYMENT.CUSTOM_FIELDS.BOARD_OFFICE_INCLUDED") + QStringLiteral(": ")
                  + text("API_PREPAYMENT.BOARD_OFFICE.INCLUDED_UNPAID"));
    EXPECT_TRUE(shown.contains(QStringLiteral("Meerjarig contract \u00b7 10%")));
    // Two invoices; only the one on the bookkeeping domain links out.
    EXPECT_EQ(overview.findChildren<QLabel*>(QStringLiteral("prepaymentLink")).size(), 1);
    EXPECT_TRUE(shown.contains(text("API_PREPAYMENT.STATES.PAID")));
    {
        const auto image = grab(*window, "admin-prepayment.png");
        // Translates the label's position into window coordinates, because the picture is of the
        // whole window.
        const QRect hint(negative->mapTo(window.get(), QPoint()), negative->size());
        // Text covers a small part of its rectangle, so more than 1 % of the pixels near the text
        // colour is enough to tell that the hint is drawn in it.
        EXPECT_GT(TestSupport::shareNear(image, hint, overview.palette().color(QPalette::WindowText)), 0.01)
            << "the hint is a plain row in the text colour, not a warning in orange";
    }

    // The search narrows the invoices, never the account rows.
    QTest::keyClicks(prepayment->searchField(), QStringLiteral("februari"));
    TestSupport::settle();
    // The word typed is not part of these labels, so the search looks at more than the number and
    // date: the February invoice stays and the January one goes.
    EXPECT_TRUE(words(*prepayment->overview()).contains(QStringLiteral("2026-0019 \u00b7 2026-02-15")));
    EXPECT_FALSE(words(*prepayment->overview()).contains(QStringLiteral("2026-0007 \u00b7 2026-01-15")));
    EXPECT_NE(prepayment->overview()->findChild<QLabel*>(QStringLiteral("prepaymentBalance")), nullptr);
}

// The platform's super administrator reaches every tenant's account through the picker.
class PlatformPrepaymentWindow : public PrepaymentWindow {
protected:
    // The third sign-in in the chain of constructors, after the platform's staff and the demo
    // board, and the one these tests depend on.
    PlatformPrepaymentWindow() { signInAs(AdminTesting::platformStaff); }
};

TEST_F(PlatformPrepaymentWindow, SuperPicksATenantAndAPickDuringALoadIsLoadedAfterIt)
{
    auto* prepayment = openPrepayment(Admin::AdminRoute::apiVoorschotten);
    ASSERT_NE(prepayment, nullptr) << "the route api-voorschotten shows the same screen";
    // Waits for the picker as well, since openPrepayment() returns once the account has loaded,
    // whether or not the tenants are in.
    ASSERT_TRUE(spinUntil([&] { return prepayment->tenantPicker()->count() > 0 && !prepayment->loading(); }));
    TestSupport::settle();
    ASSERT_TRUE(prepayment->tenantPicker()->isVisible());
    EXPECT_EQ(prepayment->tenantPicker()->itemData(0).toString(), QString()) << "first the own environment";
    auto* label = prepayment->findChild<QLabel*>(QStringLiteral("prepaymentTenantLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible()) << "the picker is labelled on screen, whatever it shows";
    EXPECT_EQ(label->text(), text("API_PREPAYMENT.ENVIRONMENT"));
    EXPECT_EQ(label->buddy(), prepayment->tenantPicker());
    // The platform itself has no prepaid account.
    ASSERT_TRUE(prepayment->data());
    // Data does arrive for the platform, but the overview then shows a reason instead of an
    // account.
    EXPECT_NE(prepayment->overview()->findChild<QLabel*>(QStringLiteral("prepaymentReason")), nullptr);

    // A reload runs; demoschool is picked meanwhile: once the running load ends, demoschool's is shown.
    // Meanwhile the rows stand one under the other: the picker, the progress, the error, Load.
    prepayment->load();
    // From here until the tenant is picked nothing waits or settles, so the pick falls within the
    // running load.
    ASSERT_TRUE(prepayment->loading());
    // Qt normally lays out on a later event. Forcing it now gives the progress bar, which has just
    // appeared, its real position before the rows are measured.
    prepayment->layout()->activate();
    // Measures within the screen, so widgets with different parents can be compared.
    const auto top = [&](const QWidget* widget) { return widget->mapTo(prepayment, QPoint()).y(); };
    // The first y below the widget: a top of 10 and a height of 20 give 30, and a next row
    // starting at 30 still counts as below.
    const auto bottom = [&](const QWidget* widget) { return top(widget) + widget->height(); };
    auto* progress = prepayment->findChild<QProgressBar*>(QStringLiteral("prepaymentProgress"));
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_LE(bottom(prepayment->tenantPicker()), top(progress)) << "the picker over the progress";
    EXPECT_LE(bottom(progress), top(prepayment->loadButton())) << "the progress over Load";
    EXPECT_FALSE(prepayment->loadButton()->isEnabled());
    EXPECT_LE(bottom(prepayment->loadButton()), top(prepayment->overview())) << "Load over the overview";
    // The error, hidden now, has its row between the progress and Load.
    const auto row = [&](const QWidget* widget) {
        // A hidden widget has no dependable position, so its row is read from the order of the
        // layout's items instead.
        auto* rows = prepayment->layout();
        for (int index = 0; index < rows->count(); ++index) {
            auto* item = rows->itemAt(index);
            // Finds a widget placed directly in the layout or in a layout nested one level down,
            // such as a row of several widgets.
            if (item->widget() == widget || (item->layout() && item->layout()->indexOf(widget) >= 0)) return index;
        }
        return -1;
    };
    EXPECT_LT(row(progress), row(prepayment->errorLabel()));
    EXPECT_LT(row(prepayment->errorLabel()), row(prepayment->loadButton()));
    // Searches by tenant key, not by the shown name; findData() gives -1 when the tenant is
    // missing.
    const int demo = prepayment->tenantPicker()->findData(QStringLiteral("demoschool"));
    ASSERT_GE(demo, 0);
    prepayment->tenantPicker()->setCurrentIndex(demo);
    // Setting the index from code does not emit activated(), which Qt keeps for a choice by the
    // user, so the test emits it to act as one.
    Q_EMIT prepayment->tenantPicker()->activated(demo);
    // Waits for the balance and not for the end of loading, because the running load finishes
    // first with the platform's data, which has no account.
    ASSERT_TRUE(spinUntil([&] { return prepayment->data() && prepayment->data()->contains("balance"); }));
    TestSupport::settle();
    EXPECT_TRUE(words(*prepayment->overview()).contains(QStringLiteral("Stichting Demoschool")));
    EXPECT_TRUE(label->isVisible()) << "another tenant chosen, the picker is still named";
    grab(*window, "admin-prepayment-picked.png");
}

// A super administrator of Demoschool's own tenant, not of the platform.
class TenantSuperPrepaymentWindow : public PrepaymentWindow {
protected:
    // Used both to create the account and to sign in, so the two cannot drift apart.
    static constexpr AdminTesting::DemoLogin tenantSuper{"eigen-super@demoschool.test", "eigen-super-2024", "demoschool"};
    TenantSuperPrepaymentWindow() { signInAs(tenantSuper); }
    static void SetUpTestSuite()
    {
        // This function hides the inherited one, so it has to call it for the backend and billing
        // functions. gtest runs it before the first fixture is constructed, so the account exists
        // by the time the constructor signs in.
        ASSERT_NO_FATAL_FAILURE(PrepaymentWindow::SetUpTestSuite());
        using DesktopCore::AnyValue;
        ASSERT_TRUE(addStaffMember(tenantSuper, "eigen-super", {{"super", AnyValue(true)}, {"medewerker", AnyValue(true)}}));
        const auto meta = AnyValue::map({{"env", AnyValue("production")}, {"schema", AnyValue("tenant")}, {"status", AnyValue("publish")}});
        auto global = backend().local->firestore();
        // Title and theme name lie at opposite ends of the alphabet, so taking the wrong one would
        // show in the picker's last entry.
        ASSERT_TRUE(global->document("tenants/thema").set(
            {{"tenant", AnyValue("thema")}, {"titel", AnyValue("Aa titel")}, {"themeName", AnyValue("Zz thema")}, {"_fl_meta_", meta}}));
        // Has a title but no "tenant" field, and its document id must not stand in for that key.
        ASSERT_TRUE(global->document("tenants/zonder-sleutel").set({{"titel", AnyValue("Zonder sleutel")}, {"_fl_meta_", meta}}));
    }
};

TEST_F(TenantSuperPrepaymentWindow, EverySuperAdministratorPicksFromTheTenantsByTheirShownName)
{
    auto* prepayment = openPrepayment();
    ASSERT_NE(prepayment, nullptr);
    ASSERT_TRUE(spinUntil([&] { return prepayment->tenantPicker()->count() > 0 && !prepayment->loading(); }));
    TestSupport::settle();
    auto* picker = prepayment->tenantPicker();
    EXPECT_TRUE(picker->isVisible());
    // Keys and shown names are collected side by side, so that order and naming can be checked
    // apart.
    QStringList ids;
    QStringList names;
    for (int index = 0; index < picker->count(); ++index) {
        ids << picker->itemData(index).toString();
        names << picker->itemText(index);
    }
    // The own environment first, then the tenants by theme name before title; a record without a
    // tenant key is no choice.
    EXPECT_EQ(ids, (QStringList{QString(), QStringLiteral("default"), QStringLiteral("demoschool"), QStringLiteral("thema")}));
    // The last entry reads "Zz thema" and not "Aa titel", so the theme name goes before the title.
    EXPECT_EQ(names.last(), QStringLiteral("Zz thema"));
    EXPECT_EQ(names.first(), text("API_PREPAYMENT.ENVIRONMENT"));
    grab(*window, "admin-prepayment-tenant-super.png");
}

TEST_F(PrepaymentWindow, InArabicThePrepaymentScreenIsMirrored)
{
    // As with the invoices, the language comes first, so that the screen is opened already
    // mirrored.
    language->choose("ar");
    auto* prepayment = openPrepayment();
    ASSERT_NE(prepayment, nullptr);
    ASSERT_TRUE(prepayment->data());
    EXPECT_EQ(prepayment->overview()->layoutDirection(), Qt::RightToLeft);
    auto* name = prepayment->overview()->findChild<QLabel*>(QStringLiteral("prepaymentName"));
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->alignment() & Qt::AlignRight);
    grab(*window, "admin-prepayment-ar.png");
}

} // namespace
} // namespace Korvane
