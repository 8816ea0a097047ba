// Invoice processing: the review offer as a table, failure texts, capabilities and saved file names;
// and against korvane-backend with the demo seed as the board administrator, the work list by state
// and a review refused after another administrator changed the item.

#include "Korvane/Admin/AdminTestFixture.h"
#include "Korvane/Admin/Invoices/AdminInvoiceAdministrationEditor.h"
#include "Korvane/Admin/Invoices/InvoiceRecords.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using M = InvoiceRecord;

// Each table row gives reviewOffer a listed row, a loaded detail and a typed reason, then compares
// the six flags of the offer one by one. The flags in a case follow the order of the checks in the
// loop: reason shown, approve present, approve enabled, dry run present, retry and reject present,
// row enabled.
TEST(InvoiceReview, OffersTheDecisionsTheItemsStateAllows)
{
    // Only a delivery of "not_sent" brings up approve, retry and reject. A sent item and one
    // without any delivery get the dry run alone.
    const M unsent{{"delivery", AnyValue("not_sent")}};
    // Approval needs both values: the state "ready" and accountingReady as a Boolean true.
    const M ready{{"state", AnyValue("ready")}, {"accountingReady", AnyValue(true)}};
    struct Case {
        const char* name;
        bool canUpdate;
        M row;
        M detail;
        const char* reason;
        ReviewOffer offer;
    };
    // The base is taken by value, so unsent and ready stay unchanged for the other cases. A key in
    // both maps gets the value from the second.
    const auto with = [](M base, const M& more) {
        for (const auto& [key, value] : more) base.insert_or_assign(key, value);
        return base;
    };
    // Types count here: requiresRecheck as the text "true" is ignored and approve stays on, while
    // accountingReady as the text "true" does not count and approve goes off. With a reason of
    // space, tab and no-break space the buttons are present but disabled; a lone line break passes
    // as a reason.
    const std::vector<Case> cases{
        {"no update right", false, unsent, ready, "ok", {}},
        {"queued", true, with(unsent, {{"state", AnyValue("queued")}}), {}, "ok", {}},
        {"delivered", true, {{"delivery", AnyValue("sent")}}, ready, "ok", {true, false, false, true, false, true}},
        {"no delivery at all", true, {}, ready, "ok", {true, false, false, true, false, true}},
        {"ready and unsent", true, unsent, ready, "ok", {true, true, true, true, true, true}},
        {"the detail's state wins", true, with(unsent, {{"state", AnyValue("ready")}}), {{"state", AnyValue("review")}, {"accountingReady", AnyValue(true)}}, "ok",
         {true, true, false, true, true, true}},
        {"recheck asked", true, unsent, with(ready, {{"requiresRecheck", AnyValue(true)}}), "ok", {true, true, false, true, true, true}},
        {"recheck not a Boolean", true, unsent, with(ready, {{"requiresRecheck", AnyValue("true")}}), "ok", {true, true, true, true, true, true}},
        {"ready as text", true, unsent, {{"state", AnyValue("ready")}, {"accountingReady", AnyValue("true")}}, "ok", {true, true, false, true, true, true}},
        {"spaces and tabs only", true, unsent, ready, " \t\u00a0", {true, true, false, true, true, false}},
        {"a line break is a reason", true, unsent, ready, "\n", {true, true, true, true, true, true}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto offer = reviewOffer(entry.canUpdate, AdminInvoiceWorkRow{entry.row}, entry.detail, entry.reason, false);
        // The flags are compared singly so that a failure names the one that differs, with the
        // case name from the trace.
        EXPECT_EQ(offer.reasonShown, entry.offer.reasonShown);
        EXPECT_EQ(offer.approvePresent, entry.offer.approvePresent);
        EXPECT_EQ(offer.approveEnabled, entry.offer.approveEnabled);
        EXPECT_EQ(offer.dryRunPresent, entry.offer.dryRunPresent);
        EXPECT_EQ(offer.retryRejectPresent, entry.offer.retryRejectPresent);
        EXPECT_EQ(offer.rowEnabled, entry.offer.rowEnabled);
    }
    // The last argument marks a call in progress. It disables the row even though this same item
    // and reason enable it in the table above.
    EXPECT_FALSE(reviewOffer(true, AdminInvoiceWorkRow{unsent}, ready, "ok", true).rowEnabled) << "busy";
}

// Covers the maps sent to the backend: what is passed on untouched, what is replaced, and what a
// value of the wrong type turns into.
TEST(InvoiceReview, SendsTheReasonAsTypedAndTheVersionAsStored)
{
    // The key is stored as an integer on purpose. It is read as text only, so it becomes "" in the
    // review keys, the id and the identity.
    const AdminInvoiceWorkRow row{{{"administrationId", AnyValue("a")}, {"mailboxId", AnyValue("m")}, {"key", AnyValue(std::int64_t{5})}}};
    const auto keys = reviewKeys(row, {{"version", AnyValue("r7")}}, "dryRun", "  waarom \n");
    EXPECT_EQ(keys.at("key"), AnyValue(""));
    EXPECT_EQ(keys.at("reason"), AnyValue("  waarom \n"));
    // The version goes back in the type it was stored in, here text, because the backend compares
    // it with its own. Without a version in the detail the integer 0 is sent.
    EXPECT_EQ(keys.at("expectedVersion"), AnyValue("r7"));
    EXPECT_EQ(reviewKeys(row, {}, "approve", "x").at("expectedVersion"), AnyValue(std::int64_t{0}));
    // The id joins administration, mailbox and key with slashes. The unreadable key leaves its
    // place empty, hence the slash at the end.
    EXPECT_EQ(row.id(), "a/m/");
    EXPECT_EQ(row.administrationId(), "a");
    EXPECT_EQ(row.identity(), (M{{"administrationId", AnyValue("a")}, {"mailboxId", AnyValue("m")}, {"key", AnyValue("")}}));
    // An empty row still has an id: three empty parts with two slashes between them.
    EXPECT_EQ(AdminInvoiceWorkRow{}.id(), "//");

    // A value is the detail's text, else the listed row's; another type counts as missing.
    const AdminInvoiceWorkRow listed{{{"state", AnyValue("ready")}, {"delivery", AnyValue(true)}}};
    struct Field { const char* key; M detail; std::optional<std::string> value; };
    // In the third entry the detail's state is the integer 3, so the row's "ready" is used. In the
    // fourth the detail has nothing and the row holds a Boolean, so there is no value at all.
    for (const auto& entry : std::vector<Field>{{"state", {}, "ready"},
                                                {"state", {{"state", AnyValue("review")}}, "review"},
                                                {"state", {{"state", AnyValue(std::int64_t{3})}}, "ready"},
                                                {"delivery", {}, std::nullopt},
                                                {"delivery", {{"delivery", AnyValue("not_sent")}}, "not_sent"},
                                                {"reason", {}, std::nullopt}})
        EXPECT_EQ(field(listed, entry.detail, entry.key), entry.value) << entry.key;
    // The function's own action and tenant win over entries of the same name in the extra values,
    // so a caller cannot redirect a request by accident. An empty state is sent along, not
    // dropped.
    const auto request = invoiceRequest("workItems", "demoschool", {{"action", AnyValue("x")}, {"tenant", AnyValue("y")}, {"state", AnyValue("")}});
    EXPECT_EQ(request.at("action"), AnyValue("workItems"));
    EXPECT_EQ(request.at("tenant"), AnyValue("demoschool"));
    EXPECT_EQ(request.at("state"), AnyValue(""));
}

TEST(InvoiceTexts, FailuresCapabilitiesAndFileNames)
{
    EXPECT_EQ(invoiceErrorKey("INVOICE.VERSION_CONFLICT"), "INVOICE.VERSION_CONFLICT");
    // Only the prefix is looked at, with its capitals: the bare "INVOICE." passes as a key, while
    // the lower-case form becomes the general error.
    EXPECT_EQ(invoiceErrorKey("INVOICE."), "INVOICE.");
    EXPECT_EQ(invoiceErrorKey("invoice.VERSION_CONFLICT"), "INVOICE.ERROR");
    EXPECT_EQ(invoiceErrorKey("connection refused"), "INVOICE.ERROR");

    const AnyValue good(M{{"read", AnyValue(true)}, {"create", AnyValue(false)}, {"update", AnyValue(true)}});
    const auto caps = invoiceCapabilities(&good);
    EXPECT_TRUE(caps.read);
    EXPECT_FALSE(caps.create);
    EXPECT_TRUE(caps.update);
    // The "yes" voids the whole set, so even read, which is a proper true, comes back as false.
    const AnyValue mixed(M{{"read", AnyValue(true)}, {"create", AnyValue("yes")}});
    EXPECT_FALSE(invoiceCapabilities(&mixed).read);
    // A lookup of a missing key gives a null pointer, and that must read as no rights.
    EXPECT_FALSE(invoiceCapabilities(nullptr).update);

    struct Case {
        const char* proposed;
        const char* fallback;
        const char* name;
    };
    // Both kinds of slash separate folders and only the last part is kept; control characters are
    // dropped, so "f\x01ile.pdf" becomes "file.pdf". If nothing usable is left, as with "map/",
    // the fallback is tried. The fallback goes through the same rules, so "../.." ends as
    // "download".
    const std::vector<Case> names{{"factuur.pdf", "x.pdf", "factuur.pdf"},
                                  {"../../etc/passwd", "x.pdf", "passwd"},
                                  {"C:\\temp\\f\x01ile.pdf", "x.pdf", "file.pdf"},
                                  {"map/", "bijlage.pdf", "bijlage.pdf"},
                                  {"\x07\x1b", "", "download"},
                                  {"..", "../..", "download"}};
    for (const auto& entry : names) {
        SCOPED_TRACE(entry.proposed);
        EXPECT_EQ(safeArtifactName(entry.proposed, entry.fallback), entry.name);
    }
}

// isValid is a static function of the draft alone, so these rules can be checked without a window
// or a QApplication.
TEST(InvoiceAdministration, SaveStaysOffUntilTheDraftIsComplete)
{
    struct Case {
        const char* name;
        AdministrationDraft draft;
        bool valid;
    };
    // The fields are id, name, mailbox, destination and active, in that order.
    const AdministrationDraft good{"crediteuren", "Crediteuren", "facturen", "boekhouding@demoschool.test", true};
    // Each call copies the good draft and changes one field, so a case that fails points to a
    // single rule.
    const auto with = [&](auto change) {
        auto draft = good;
        change(draft);
        return draft;
    };
    // Id, name and mailbox only have to hold something other than blanks. The destination is
    // stricter: exactly one at-sign, no blanks anywhere, and a full stop after the at-sign with
    // something behind it. So a name with blanks around it passes, while an address with one
    // trailing blank does not.
    const std::vector<Case> cases{
        {"complete", good, true},
        {"id of blanks", with([](auto& d) { d.id = " \t "; }), false},
        {"name of blanks", with([](auto& d) { d.name = "   "; }), false},
        {"mailbox empty", with([](auto& d) { d.mailbox = ""; }), false},
        {"surrounding blanks in the texts", with([](auto& d) { d.name = "  Crediteuren "; }), true},
        {"no full stop after the at-sign", with([](auto& d) { d.destination = "boekhouding@demoschool"; }), false},
        {"full stops before the at-sign only", with([](auto& d) { d.destination = "boek.houding@demoschool"; }), false},
        {"full stops before the at-sign", with([](auto& d) { d.destination = "boek.houding@demoschool.test"; }), true},
        {"a blank inside", with([](auto& d) { d.destination = "boek houding@demoschool.test"; }), false},
        {"a trailing blank", with([](auto& d) { d.destination = "boekhouding@demoschool.test "; }), false},
        {"a second at-sign", with([](auto& d) { d.destination = "a@b@demoschool.test"; }), false},
        {"nothing after the full stop", with([](auto& d) { d.destination = "a@demoschool."; }), false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(AdminInvoiceAdministrationEditor::isValid(entry.draft), entry.valid);
    }
}

TEST(InvoiceAdministration, ANewOneIsSentWholeWithTheTextsAsTyped)
{
    const auto keys = administrationSaveKeys({"x", " Debiteuren ", "m", "a@b.c", false});
    // An expected version of 0 tells the backend that the record should not exist yet. The config
    // repeats the 0 in its own version.
    EXPECT_EQ(keys.at("expectedVersion"), AnyValue(std::int64_t{0}));
    const auto& config = *keys.at("config").mapValue();
    // The count pins the whole record. Adding or removing a field in administrationSaveKeys means
    // changing this number too.
    EXPECT_EQ(config.size(), 12u);
    EXPECT_EQ(config.at("name"), AnyValue(" Debiteuren "));
    EXPECT_EQ(config.at("active"), AnyValue(false));
    EXPECT_EQ(config.at("version"), AnyValue(std::int64_t{0}));
    // The editor's draft has no schools and no policy, so the save adds them: an empty list here
    // and fixed defaults below.
    EXPECT_EQ(config.at("schools"), AnyValue(AnyValue::Array{}));
    const auto& policy = *config.at("policy").mapValue();
    EXPECT_EQ(policy.at("descriptionMaxLength"), AnyValue(std::int64_t{200}));
    EXPECT_EQ(policy.at("expenseFormat"), AnyValue("{supplier}: {description}"));
    EXPECT_EQ(policy.at("periodFormat"), policy.at("volunteerFormat"));
}

// Replies are read leniently as a whole: a shape that does not fit gives an empty result instead
// of an error, and the feature counts as on only with a proper Boolean.
TEST(InvoiceReplies, OddShapesReadAsEmptyAndSwitchTheFeatureOff)
{
    const auto boot = [](AnyValue data) { return readInvoiceBootstrap(data); };
    EXPECT_TRUE(boot(AnyValue("x")).environment.empty());
    // Read rights alone do not switch the feature on; that takes enabled in the environment.
    EXPECT_FALSE(invoiceSwitchedOn(boot(AnyValue(M{{"capabilities", AnyValue(M{{"read", AnyValue(true)}})}})).environment));
    // The environment and the capabilities are judged apart: the integer 1 for update spoils the
    // capabilities, while enabled still counts.
    const auto on = boot(AnyValue(M{{"environment", AnyValue(M{{"enabled", AnyValue(true)}})},
                                    {"capabilities", AnyValue(M{{"read", AnyValue(true)}, {"update", AnyValue(std::int64_t{1})}})}}));
    EXPECT_TRUE(invoiceSwitchedOn(on.environment));
    EXPECT_FALSE(on.capabilities.read) << "one value that is not a Boolean empties the capabilities";
    EXPECT_FALSE(invoiceSwitchedOn(M{{"enabled", AnyValue("true")}}));
    // No environment at all, as before the first answer, also reads as switched off.
    EXPECT_FALSE(invoiceSwitchedOn(std::nullopt));

    // A list must be the reply itself. One wrapped in a map under "items" reads as empty.
    EXPECT_TRUE(readInvoiceList(AnyValue(M{{"items", AnyValue(AnyValue::Array{AnyValue(M{})})}})).empty());
    // One entry that is not a map empties the whole list, while an empty map is a valid entry, as
    // the next check shows.
    EXPECT_TRUE(readInvoiceList(AnyValue(AnyValue::Array{AnyValue(M{}), AnyValue("x")})).empty());
    EXPECT_EQ(readInvoiceList(AnyValue(AnyValue::Array{AnyValue(M{{"k", AnyValue("a")}}), AnyValue(M{})})).size(), 2u);
    // The empty state comes first and stands for no filter; it is counted among the eight.
    EXPECT_EQ(invoiceWorkStates().front(), "");
    EXPECT_EQ(invoiceWorkStates().size(), 8u);
}

TEST(InvoiceDetail, HistoryWarningsAndFiles)
{
    struct Line {
        M entry;
        const char* text;
    };
    // A part that is missing or not text is left out together with its dash. An empty text is
    // still a part: in the third line createdAt is "" and the actor a number, which leaves the
    // empty text, one dash and "x".
    const std::vector<Line> lines{
        {{{"createdAt", AnyValue("2026-12-15T08:12:00Z")}, {"actor", AnyValue("pipeline")}, {"reason", AnyValue("Gelezen")}},
         "2026-12-15T08:12:00Z \u2014 pipeline \u2014 Gelezen"},
        {{{"actor", AnyValue("pipeline")}}, "pipeline"},
        {{{"createdAt", AnyValue("")}, {"actor", AnyValue(std::int64_t{3})}, {"reason", AnyValue("x")}}, " \u2014 x"},
        {{}, ""},
    };
    for (const auto& line : lines) EXPECT_EQ(historyLine(line.entry), line.text);

    const M detail{{"warnings", AnyValue(AnyValue::Array{AnyValue("a"), AnyValue(std::int64_t{1})})},
                   {"artifacts", AnyValue(AnyValue::Array{AnyValue(M{{"name", AnyValue("f.pdf")}})})},
                   {"history", AnyValue(AnyValue::Array{AnyValue(M{}), AnyValue("x")})}};
    EXPECT_TRUE(invoiceTexts(detail, "warnings").empty()) << "one warning that is not text shows none";
    EXPECT_EQ(invoiceMaps(detail, "artifacts").size(), 1u);
    // As with the warnings, one entry of the wrong type empties the list, so the valid first map
    // is not shown either.
    EXPECT_TRUE(invoiceMaps(detail, "history").empty());

    struct Decode {
        const char* text;
        std::optional<std::string> bytes;
    };
    // Eight characters with one padding sign give 3 + 2 = 5 bytes, "%PDF-". Empty text decodes to
    // an empty string, which differs from a failure. Line breaks, blanks, missing padding and
    // anything after the padding are refused, not skipped.
    const std::vector<Decode> decodes{{"JVBERi0=", std::string("%PDF-")}, {"", std::string()}, {"JVBE\nRi0=", std::nullopt},
                                      {"JVBERi0", std::nullopt},        {"JV BERi0=", std::nullopt}, {"JVBERi0=*", std::nullopt}};
    for (const auto& decode : decodes) {
        SCOPED_TRACE(decode.text);
        EXPECT_EQ(decodeStrictBase64(decode.text), decode.bytes);
    }
}

// Signs in before each test and opens the model whose scope the calls below run in.
class InvoiceEndToEnd : public AdminTesting::AdminEndToEndTest {
protected:
    void SetUp() override
    {
        // A fatal failure inside signIn only leaves signIn itself. The wrapper also stops here,
        // before a model is opened without a session.
        ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoBoard));
        openModel();
    }
    // Asks for the work list in one state, or all of it for "". A failed call is reported and
    // gives an empty list; the fatal ASSERT macros need a void function, so EXPECT is used.
    std::vector<M> items(const std::string& state)
    {
        auto reply = callInvoiceProcessing(*model->scope(), "workItems", {{"state", AnyValue(state)}});
        EXPECT_TRUE(reply) << (reply ? "" : reply.error().description);
        std::vector<M> found;
        if (reply && reply->arrayValue())
            for (const auto& entry : *reply->arrayValue()) found.push_back(*entry.mapValue());
        return found;
    }
};

TEST_F(InvoiceEndToEnd, TheWorkListByStateAndAReviewAfterAConcurrentChangeIsRefused)
{
    const auto boot = callInvoiceProcessing(*model->scope(), "bootstrap");
    ASSERT_TRUE(boot) << boot.error().description;
    // A lookup gives a null pointer for a missing key, so both levels are tested before they are
    // followed.
    EXPECT_EQ((*boot)["environment"] && (*(*boot)["environment"])["enabled"] ? (*(*boot)["environment"])["enabled"]->boolValue() : std::nullopt,
              std::optional<bool>(true));
    EXPECT_TRUE(invoiceCapabilities((*boot)["capabilities"]).update);
    EXPECT_EQ(items("").size(), 4u);
    const auto ready = items("ready");
    // Fatal, because front() on an empty list is undefined.
    ASSERT_EQ(ready.size(), 1u);
    const AdminInvoiceWorkRow row{ready.front()};

    auto detail = callInvoiceProcessing(*model->scope(), "workDetail", row.identity());
    ASSERT_TRUE(detail);
    // A copy that keeps the version as first read. Both reviews below send it, and that makes the
    // second one stale.
    const auto loaded = *detail->mapValue();
    ASSERT_TRUE(reviewOffer(true, row, loaded, "akkoord", false).approveEnabled);

    // Another administrator runs a dry run first: the item's version moves on.
    const auto other = callInvoiceProcessing(*model->scope(), "reviewWork", reviewKeys(row, loaded, "dryRun", "eerst proberen"));
    ASSERT_TRUE(other) << other.error().description;
    const auto stale = callInvoiceProcessing(*model->scope(), "reviewWork", reviewKeys(row, loaded, "approve", "akkoord"));
    ASSERT_FALSE(stale);
    EXPECT_EQ(invoiceErrorKey(stale.error().description), "INVOICE.VERSION_CONFLICT") << stale.error().description;
    EXPECT_EQ(items("ready").size(), 1u) << "the refused approval changed nothing";

    // The reply to the dry run serves as the new detail, so reviewKeys takes the current version
    // from it and the same approval now goes through.
    const auto fresh = callInvoiceProcessing(*model->scope(), "reviewWork", reviewKeys(row, *other->mapValue(), "approve", "akkoord"));
    ASSERT_TRUE(fresh) << fresh.error().description;
    EXPECT_EQ((*fresh)["state"]->stringValue() ? *(*fresh)["state"]->stringValue() : "", "approved");
    // One approved item was there already, and this one joins it.
    EXPECT_EQ(items("approved").size(), 2u);
}

// Calls the backend directly, past the editor's own checks, to show that it refuses such an
// address itself.
TEST_F(InvoiceEndToEnd, AnAdministrationWithAnAddressWithoutAFullStopIsRefused)
{
    M config{{"id", AnyValue("debiteuren")}, {"name", AnyValue("Debiteuren")}, {"mailboxId", AnyValue("debiteuren")},
             {"destination", AnyValue("boekhouding@demoschool")}, {"active", AnyValue(true)}, {"version", AnyValue(std::int64_t{0})}};
    const auto refused = callInvoiceProcessing(*model->scope(), "saveAdministration", {{"config", AnyValue(config)}, {"expectedVersion", AnyValue(std::int64_t{0})}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(invoiceErrorKey(refused.error().description), "INVOICE.INVALID") << refused.error().description;
    // Blanks around the address are accepted here, although the editor's check turns them down.
    config.insert_or_assign("destination", AnyValue(" boekhouding@demoschool.test "));
    EXPECT_TRUE(callInvoiceProcessing(*model->scope(), "saveAdministration", {{"config", AnyValue(config)}, {"expectedVersion", AnyValue(std::int64_t{0})}}));
    // Saving a new one under an existing id is refused.
    config.insert_or_assign("id", AnyValue("crediteuren"));
    EXPECT_FALSE(callInvoiceProcessing(*model->scope(), "saveAdministration", {{"config", AnyValue(config)}, {"expectedVersion", AnyValue(std::int64_t{0})}}));
    const auto list = callInvoiceProcessing(*model->scope(), "administrations");
    ASSERT_TRUE(list && list->arrayValue());
    // The one from the seed and "debiteuren"; the refused save under the existing id added
    // nothing.
    EXPECT_EQ(list->arrayValue()->size(), 2u);
}

} // namespace
} // namespace Korvane::Admin

int main(int argc, char** argv)
{
    // Qt's event loop and signals need an application object, so it is made before any test runs
    // and lives until they are done. No windows are opened, so the core one is enough.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
