// The customer's documents, subscriptions and portal links against korvane-backend over the REST client
// with the demo seed: the board administrator of demoschool and the platform's super administrator
// reach demoschool's customer, anyone else is refused by the backend, and a PDF the bookkeeping
// service would refuse never leaves the console.

#include "Korvane/Admin/AdminTestFixture.h"
#include "Korvane/Admin/Tenants/Billing/TenantBilling.h"
#include "Korvane/Admin/Tenants/Model/NativeTenantModel.h"
#include "Korvane/Admin/Tenants/Model/TenantStore.h"
#include "Korvane/Backend/BackendCallable.h"

#include "CloudBackend/Server/BillingFunctions.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;

// Runs the console's agreement and billing calls against a local backend started afresh in SetUp,
// with the billing functions registered on it. Each test first signs in as one demo account, which
// opens the model that scope() reads, then calls either the free functions with a scope or
// NativeTenantModel with a tenant record and callbacks. Two helpers go round the console:
// refusal() calls a backend function by name and returns its error code, and storedDocuments()
// counts what the server holds. Between them a test can tell a refusal by the console from one by
// the backend.
class AgreementEndToEnd : public AdminTesting::AdminEndToEndTest {
protected:
    // Puts the billing functions on the local server, the same one that storedDocuments() reads
    // and that the tests alter directly.
    void serveFunctions() override { CloudBackend::registerBillingFunctions(served.local); }
    // A fatal failure here makes GoogleTest skip the test body. Signing in is left to the tests,
    // since the account differs from one to the next and one test uses three.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startSession()); }
    // Signs `login` in and opens the model over the session.
    void signIn(const AdminTesting::DemoLogin& login)
    {
        // The base class has to be named: this method hides the base one, and an unqualified call
        // would recurse without end. If signing in fails, the macro returns here, so the model is
        // not opened; callers wrap this method in the same macro to stop as well.
        ASSERT_NO_FATAL_FAILURE(AdminEndToEndTest::signIn(login));
        openModel();
    }
    // Valid only after signIn() has opened a model that has a scope. Ask again after another
    // sign-in instead of keeping the reference, as the model is opened anew.
    const AdminScope& scope() const { return *model->scope(); }
    // Reads the collection on the server itself, so the count doesn't depend on what the console
    // lists. A failed read counts as 0, which no test expects, so it shows up as a mismatch with 1
    // or 2.
    std::size_t storedDocuments() const
    {
        auto found = served.local->firestore()->collection("klanten/klant-demoschool/documenten").get();
        return found ? found->documents.size() : 0;
    }
    // Calls the function without the console's own checks, so the code is the backend's answer. An
    // accepted call gives nullopt, which compares unequal to any status code and so fails the
    // expectation.
    std::optional<CloudBackend::StatusCode> refusal(const char* function, AnyValue::Map payload) const
    {
        auto reply = BackendCallable(rest->functions("europe-west1"), function).call(AnyValue(std::move(payload)));
        if (reply) return std::nullopt;
        return reply.error().code;
    }
};

TEST_F(AgreementEndToEnd, TheBoardAdministratorStoresAnAgreementTheDocumentsThenList)
{
    ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoBoard));
    EXPECT_EQ(resolveCustomerID(scope(), "demoschool"), "klant-demoschool");

    auto before = loadGeneralDocuments(scope(), "demoschool");
    ASSERT_TRUE(before) << before.error().description;
    // The seeded document is the baseline: one before the upload, two after it. The assertion also
    // guards front(), which needs a list that isn't empty.
    ASSERT_EQ(before->size(), 1u) << "the seeded agreement";
    const auto seeded = before->front();
    EXPECT_EQ(agreementDocumentTitle(seeded), "Verwerkersovereenkomst - Demoschool");
    const auto attachments = agreementAttachments(seeded.data);
    ASSERT_EQ(attachments.size(), 1);
    auto stored = downloadDocument(scope(), "demoschool", seeded.id, attachments.front().value("id").toString());
    ASSERT_TRUE(stored) << stored.error().description;
    EXPECT_TRUE(stored->startsWith("%PDF-"));

    // A body of 5000 bytes between a PDF header and trailer, 9 + 5000 + 7 = 5016 bytes in all,
    // made here so the download can be compared byte for byte.
    const QByteArray pdf = QByteArray("%PDF-1.7\n") + QByteArray(5000, 'a') + "\n%%EOF\n";
    auto uploaded = uploadProcessingAgreement(scope(), "demoschool", "Demoschool", pdf);
    ASSERT_TRUE(uploaded) << uploaded.error().description;
    auto after = loadGeneralDocuments(scope(), "demoschool");
    ASSERT_TRUE(after);
    ASSERT_EQ(after->size(), 2u);
    // The list has to come newest first. The title can't prove that, as the seeded document has
    // the same one; the comparison of the downloaded bytes below does.
    const auto& newest = after->front();
    EXPECT_EQ(agreementDocumentTitle(newest), "Verwerkersovereenkomst - Demoschool");
    const auto newAttachments = agreementAttachments(newest.data);
    ASSERT_EQ(newAttachments.size(), 1);
    EXPECT_EQ(newAttachments.front().value("filename").toString(), "verwerkersovereenkomst.pdf");
    EXPECT_EQ(downloadDocument(scope(), "demoschool", newest.id, newAttachments.front().value("id").toString()), pdf);
    // Both ids exist and the account may read both documents; only the pairing is wrong. The
    // refusal therefore comes from the attachment not belonging to the seeded document.
    EXPECT_FALSE(downloadDocument(scope(), "demoschool", seeded.id, newAttachments.front().value("id").toString()))
        << "an attachment is fetched only through its own document";
}

TEST_F(AgreementEndToEnd, ADownloadIsItsDataWhetherOrNotTheReplySaysSuccess)
{
    ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoBoard));
    const QByteArray pdf = QByteArray("%PDF-1.4\n") + QByteArray(64, 'b') + "\n%%EOF\n";
    // Three states of the field: nullopt leaves it out of the reply, while true and false are both
    // sent.
    const struct {
        const char* what;
        std::optional<bool> success;
    } cases[] = {{"a reply with success", true}, {"a reply without success", std::nullopt}, {"a reply with success false", false}};
    for (const auto& c : cases) {
        // Replaces the registered function for each case, so the reply's shape is under the test's
        // control. The PDF is captured by reference and must outlive the calls; the flag is copied
        // for each case.
        served.local->functionRegistry().replaceFunction(
            "downloadDocument",
            [&pdf, success = c.success](const AnyValue&, const CloudBackend::CallContext&,
                                        const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
                AnyValue::Map reply{{"data", AnyValue(pdf.toBase64().toStdString())}};
                // Tests whether there is a value, not what it is: for the last case the optional
                // holds false, and the reply still gets a "success" field.
                if (success) reply.emplace("success", AnyValue(*success));
                return AnyValue(std::move(reply));
            });
        // The ids match nothing stored, which doesn't matter here because the replacement ignores
        // its arguments.
        const auto downloaded = downloadDocument(scope(), "demoschool", "doc", "bijlage");
        ASSERT_TRUE(downloaded) << c.what << ": " << downloaded.error().description;
        EXPECT_EQ(*downloaded, pdf) << c.what;
    }
}

TEST_F(AgreementEndToEnd, APDFTheServiceRefusesIsNeverSent)
{
    ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoBoard));
    const QByteArray head("%PDF-1.7\n");
    // The header is 9 bytes, so the first case adds 6,291,457 - 9 = 6,291,448 spaces and is one
    // byte over the limit with a valid start. The second is well within the limit and lacks only
    // the hyphen after %PDF.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"6 MiB and a byte", head + QByteArray(6'291'457 - head.size(), ' ')},
        {"no %PDF-", QByteArray("%PDF1.7\n") + QByteArray(100, ' ')},
        {"empty", QByteArray()},
    };
    for (const auto& test : cases) {
        auto refused = uploadProcessingAgreement(scope(), "demoschool", "Demoschool", test.bytes);
        ASSERT_FALSE(refused) << test.what;
        // All three cases give the same general message, so the caller isn't told which check
        // failed.
        EXPECT_EQ(refused.error().description, unavailableFailure().description) << test.what;
    }
    EXPECT_EQ(storedDocuments(), 1u);
    // The backend's own check, for a caller that skips the console's.
    EXPECT_EQ(refusal("uploadDocumentToMoneybird", {{"klantId", AnyValue("klant-demoschool")}, {"pdfBase64", AnyValue("JVBERg==")},
                                                    {"filename", AnyValue("x.pdf")}, {"reference", AnyValue("x")}}),
              CloudBackend::StatusCode::invalidArgument);
    // The backend's refusal must leave nothing behind either: the seeded document is still the
    // only one.
    EXPECT_EQ(storedDocuments(), 1u);
    // Exactly 6 MiB is taken.
    auto largest = uploadProcessingAgreement(scope(), "demoschool", "Demoschool", head + QByteArray(6'291'456 - head.size(), ' '));
    ASSERT_TRUE(largest) << largest.error().domain << " " << largest.error().code << " " << largest.error().description;
    EXPECT_EQ(storedDocuments(), 2u);
}

TEST_F(AgreementEndToEnd, SubscriptionsInvoicesAndPortalLinks)
{
    ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoBoard));
    auto lists = loadSubscriptions(scope(), "demoschool");
    ASSERT_TRUE(lists) << lists.error().description;
    ASSERT_EQ(lists->first.size(), 2u);
    EXPECT_EQ(lists->first[0].id, "sub-licenties");
    EXPECT_EQ(lists->first[1].id, "sub-assistent");
    ASSERT_EQ(lists->second.size(), 1u);
    EXPECT_EQ(lists->second[0].id, "rf-kwartaal");

    // Besides the three kinds that work, the cases hold a kind that is one letter short of a valid
    // one and a subscription id containing a path step, which must not end up in the link.
    const struct {
        const char* kind;
        std::optional<QString> subscription;
        const char* path; // nullptr: refused
    } cases[] = {
        {"portal", std::nullopt, "/portal/klant-demoschool"},
        {"invoices", std::nullopt, "/portal/klant-demoschool/invoices"},
        {"subscriptions", QString("sub-licenties"), "/portal/klant-demoschool/subscriptions/sub-licenties"},
        {"invoice", std::nullopt, nullptr},
        {"subscriptions", QString("../x"), nullptr},
    };
    for (const auto& test : cases) {
        auto url = customerPortalURL(scope(), "demoschool", test.kind, test.subscription);
        if (!test.path) {
            EXPECT_FALSE(url) << test.kind;
            continue;
        }
        ASSERT_TRUE(url) << test.kind << ": " << url.error().description;
        EXPECT_EQ(url->host(), "billing.korvane.test");
        EXPECT_EQ(url->path().toStdString(), test.path);
    }
    EXPECT_FALSE(loadSubscriptions(scope(), "anderetenant")) << "another tenant is not the board administrator's";
}

// The agreement and billing screens reach the customer through the console's tenant model, which
// keys the work by the tenant record and names the stored agreement after the record's title.
TEST_F(AgreementEndToEnd, TheTenantModelCarriesTheAgreementAndBillingWorkOfATenantRecord)
{
    ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoBoard));
    // Built over the model that signIn() opened, so it acts with that account's rights.
    NativeTenantModel tenants(*model, nullptr);
    // The record's id and title both differ from the tenant name on purpose. Reaching
    // klant-demoschool shows that the "tenant" field is used, and "Demo BV" in the document title
    // shows where that comes from.
    const NativeTenantRecord demoschool{"tenant-doc", {{"tenant", AnyValue("demoschool")}, {"titel", AnyValue("Demo BV")}}};
    // Two layers: the optional is empty until the callback has run, and the result inside says
    // whether the call succeeded. The callbacks write to locals by reference, so each wait must
    // finish before the value is read.
    std::optional<AdminResult<QString>> customer;
    tenants.resolveCustomerID(demoschool, [&](auto done) { customer = std::move(done); });
    ASSERT_TRUE(spinUntil([&] { return customer.has_value(); }));
    EXPECT_EQ(*customer, QStringLiteral("klant-demoschool"));
    std::optional<AdminResult<void>> uploaded;
    tenants.uploadProcessingAgreement(demoschool, QByteArray("%PDF-1.7\n") + QByteArray(2000, 'a') + "\n%%EOF\n",
                                      [&](AdminResult<void> done) { uploaded = std::move(done); });
    ASSERT_TRUE(spinUntil([&] { return uploaded.has_value(); }));
    // The dereference matters: the optional alone would be true for a failed upload too.
    ASSERT_TRUE(*uploaded) << uploaded->error().description;

    std::optional<AdminResult<std::vector<NativeBillingEntry>>> listed;
    tenants.loadGeneralDocuments(demoschool, [&](auto done) { listed = std::move(done); });
    ASSERT_TRUE(spinUntil([&] { return listed.has_value(); }));
    ASSERT_TRUE(*listed) << listed->error().description;
    ASSERT_EQ((*listed)->size(), 2u);
    const auto& newest = (*listed)->front();
    EXPECT_EQ(agreementDocumentTitle(newest), "Verwerkersovereenkomst - Demo BV") << "named after the record's title";

    std::optional<AdminResult<QByteArray>> pdf;
    const auto attachments = agreementAttachments(newest.data);
    ASSERT_EQ(attachments.size(), 1);
    tenants.downloadDocument(demoschool, newest.id, attachments.front().value("id").toString(), [&](auto done) { pdf = std::move(done); });
    ASSERT_TRUE(spinUntil([&] { return pdf.has_value(); }));
    ASSERT_TRUE(*pdf) << pdf->error().description;
    EXPECT_TRUE((*pdf)->startsWith("%PDF-"));

    std::optional<AdminResult<std::pair<std::vector<NativeBillingEntry>, std::vector<NativeBillingEntry>>>> lists;
    tenants.loadSubscriptions(demoschool, [&](auto done) { lists = std::move(done); });
    ASSERT_TRUE(spinUntil([&] { return lists.has_value(); }));
    ASSERT_TRUE(*lists) << lists->error().description;
    EXPECT_EQ((*lists)->first.size(), 2u);
    EXPECT_EQ((*lists)->second.size(), 1u);

    std::optional<AdminResult<QUrl>> url;
    tenants.customerPortalURL("invoices", demoschool, std::nullopt, [&](auto done) { url = std::move(done); });
    ASSERT_TRUE(spinUntil([&] { return url.has_value(); }));
    ASSERT_TRUE(*url) << url->error().description;
    EXPECT_EQ((*url)->path().toStdString(), "/portal/klant-demoschool/invoices");

    // Three layers here: answered, succeeded, and whether there are details. The test asks only
    // for the first two, so a tenant without details passes.
    std::optional<AdminResult<std::optional<NativeSubscriptionDetails>>> details;
    tenants.loadSubscriptionDetails(demoschool, [&](auto done) { details = std::move(done); });
    ASSERT_TRUE(spinUntil([&] { return details.has_value(); }));
    EXPECT_TRUE(*details) << details->error().description;

    std::optional<AdminResult<std::vector<NativeBillingEntry>>> elsewhere;
    std::optional<AdminResult<QString>> elsewhereCustomer;
    const NativeTenantRecord other{"anderetenant", {{"tenant", AnyValue("anderetenant")}}};
    tenants.loadGeneralDocuments(other, [&](auto done) { elsewhere = std::move(done); });
    tenants.resolveCustomerID(other, [&](auto done) { elsewhereCustomer = std::move(done); });
    // Both calls are under way at once, and either may finish first, so the wait is for both.
    ASSERT_TRUE(spinUntil([&] { return elsewhere.has_value() && elsewhereCustomer.has_value(); }));
    EXPECT_FALSE(*elsewhere) << "another tenant is not the board administrator's";
    ASSERT_FALSE(*elsewhereCustomer) << elsewhereCustomer->value().toStdString();
    EXPECT_EQ(elsewhereCustomer->error().description, unavailableFailure().description);
    EXPECT_FALSE(tenants.saving()) << "the screens keep their own busy state";
}

// The customer is found by the record's "tenant" alone: a record without that name is refused, even
// for the super administrator and though its document id names a tenant that has a customer.
TEST_F(AgreementEndToEnd, ARecordWithoutItsTenantNameReachesNoCustomer)
{
    // The super administrator is let through to demoschool's customer elsewhere, so a refusal here
    // can't be put down to missing rights.
    ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::platformStaff));
    NativeTenantModel tenants(*model, nullptr);
    using Outcome = std::optional<std::string>;
    // Reduces results of different types to one that can be compared: empty for success, the
    // error's description for failure.
    const auto failure = [](const auto& result) { return result ? Outcome{} : Outcome{result.error().description}; };
    const std::vector<std::pair<const char*, NativeTenantRecord>> records = {
        {"no tenant", {"demoschool", {{"titel", AnyValue("Demo BV")}}}},
        {"a tenant that is no text", {"demoschool", {{"tenant", AnyValue(7)}, {"titel", AnyValue("Demo BV")}}}},
        {"an empty tenant", {"demoschool", {{"tenant", AnyValue("")}, {"titel", AnyValue("Demo BV")}}}},
    };
    for (const auto& [what, record] : records) {
        // One slot for each of the seven operations. The outer optional says the callback has run,
        // the inner one whether it failed. The size stays fixed, so the slots don't move while
        // callbacks write to them.
        std::vector<std::optional<Outcome>> outcomes(7);
        // The index is copied because the returned callback runs after this call has ended; the
        // slots are shared by reference.
        const auto into = [&](std::size_t at) { return [&, at](const auto& done) { outcomes[at] = failure(done); }; };
        tenants.loadGeneralDocuments(record, into(0));
        // The bytes have a PDF header and a permitted size, so this refusal comes from the record
        // and not from the PDF check, which gives the same message.
        tenants.uploadProcessingAgreement(record, QByteArray("%PDF-1.7\n") + QByteArray(2000, 'a') + "\n%%EOF\n",
                                          into(1));
        tenants.downloadDocument(record, "doc", "attachment", into(2));
        tenants.loadSubscriptions(record, into(3));
        tenants.customerPortalURL("invoices", record, std::nullopt, into(4));
        tenants.loadSubscriptionDetails(record, into(5));
        tenants.resolveCustomerID(record, into(6));
        // Also keeps the slots alive long enough: they belong to this pass of the loop, and every
        // callback must have written before they go.
        ASSERT_TRUE(spinUntil([&] {
            return std::ranges::all_of(outcomes, [](const auto& outcome) { return outcome.has_value(); });
        })) << what;
        // An operation that succeeded leaves an empty outcome, which differs from the expected
        // description and is reported with its index.
        for (std::size_t at = 0; at < outcomes.size(); ++at)
            EXPECT_EQ(*outcomes[at], Outcome{unavailableFailure().description}) << what << ", operation " << at;
    }
}

TEST_F(AgreementEndToEnd, WhoMayReachTheCustomer)
{
    ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoTeacher));
    // One payload serves all three functions; the portal kind is there for getCustomerPortalUrl.
    // Going straight to the backend shows that it refuses the teacher itself, whatever the console
    // would do.
    for (const auto* function : {"getGeneralDocuments", "getSubscriptions", "getCustomerPortalUrl"})
        EXPECT_EQ(refusal(function, {{"klantId", AnyValue("klant-demoschool")}, {"type", AnyValue("portal")}}),
                  CloudBackend::StatusCode::permissionDenied)
            << function;
    finish([this](auto done) { session->signOut(done); });

    ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoBoard));
    EXPECT_EQ(refusal("getGeneralDocuments", {{"klantId", AnyValue("klant-elders")}}), CloudBackend::StatusCode::permissionDenied)
        << "another organisation's customer, told apart from no customer by nothing";
    finish([this](auto done) { session->signOut(done); });

    ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::platformStaff));
    auto documents = loadGeneralDocuments(scope(), "demoschool");
    ASSERT_TRUE(documents) << documents.error().description;
    EXPECT_EQ(documents->size(), 1u) << "the platform's super administrator reaches every customer";
    // The board administrator got permissionDenied for this same id. Only an account that may
    // reach every customer learns that it doesn't exist.
    EXPECT_EQ(refusal("getGeneralDocuments", {{"klantId", AnyValue("klant-elders")}}), CloudBackend::StatusCode::notFound);
}

TEST_F(AgreementEndToEnd, TheCustomerIsReachedOnlyThroughTheCataloguesSubscriptionForm)
{
    ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoBoard));
    const auto& shipped = tenantForms();
    // Without this form in the shipped catalogue, the filtered copy below would equal the original
    // and the cases would prove nothing.
    ASSERT_NE(tenantForm(shipped, "abonnementen"), nullptr);
    std::vector<TenantFormSchema> withoutSubscriptions;
    std::ranges::copy_if(shipped, std::back_inserter(withoutSubscriptions), [](const auto& form) { return form.id != "abonnementen"; });
    // A copy, so the shipped catalogue keeps its schema. The form stays findable by id and differs
    // only in its schema, which separates this case from the one where it is missing.
    auto archived = shipped;
    for (auto& form : archived)
        if (form.id == "abonnementen") form.schema = "abonnementen-archief";
    const NativeTenantRecord demoschool{{}, {{"tenant", AnyValue("demoschool")}}};
    // The catalogues are held by reference, so the vectors above must outlive the loop.
    const struct {
        const char* what;
        const std::vector<TenantFormSchema>& forms;
        bool reached;
    } cases[] = {{"the shipped catalogue", shipped, true},
                 {"a catalogue without the subscription form", withoutSubscriptions, false},
                 {"a subscription form of another schema", archived, false}};
    // Both ways to the customer, the single id and the list, must give the same verdict for each
    // catalogue.
    for (const auto& c : cases) {
        const auto customer = resolveCustomerID(scope(), "demoschool", c.forms);
        const auto customers = loadTenantCustomers(scope(), demoschool, c.forms);
        if (c.reached) {
            EXPECT_EQ(customer, "klant-demoschool") << c.what;
            ASSERT_TRUE(customers) << c.what << ": " << customers.error().description;
            ASSERT_EQ(customers->size(), 1u) << c.what;
            EXPECT_EQ(customers->front().id, "klant-demoschool") << c.what;
        } else {
            ASSERT_FALSE(customer) << c.what;
            EXPECT_EQ(customer.error().description, unavailableFailure().description) << c.what;
            ASSERT_FALSE(customers) << c.what;
            EXPECT_EQ(customers.error().description, unavailableFailure().description) << c.what;
        }
    }

    // A subscription naming no customer gives the organisation's administrator a refusal, not an empty list.
    ASSERT_TRUE(served.local->firestore()->document("abonnementen/demoschool-abonnement").update({{"klant", AnyValue(AnyValue::Array{})}}));
    // Has to come after the loop, whose first case needs the customer that the update has just
    // removed from the subscription. The shipped catalogue applies here, so the empty "klant" list
    // is the only cause of the refusal.
    const auto none = loadTenantCustomers(scope(), demoschool);
    ASSERT_FALSE(none) << none->size() << " customers";
    EXPECT_EQ(none.error().description, unavailableFailure().description);
}

} // namespace
} // namespace Korvane::Admin

int main(int argc, char** argv)
{
    // Qt's event handling needs the application object, so it is created before the tests run and
    // lives until they have ended.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
