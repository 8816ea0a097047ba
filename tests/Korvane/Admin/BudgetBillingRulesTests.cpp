// Budget amounts and changes, alert levels, the recipient search, the invoice cost update and the
// bookkeeping service's records, as tables.

#include "Korvane/Admin/Billing/InvoiceRules.h"
#include "Korvane/Admin/Budget/BudgetRules.h"
#include "Korvane/Admin/Tenants/Records/BillingRecords.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;
using M = AnyValue::Map;

// Blanks around the amount are trimmed, and comma and point both work as the decimal mark. At
// least one digit must stand before the mark and one or two after it, so "12." and ".5" give
// nothing. Grouping, signs and currency symbols are refused rather than stripped.
TEST(BudgetAmounts, TypedAmountsReadAsWholeCents)
{
    struct Case {
        const char* text;
        std::optional<std::int64_t> cents;
    };
    // A single decimal digit counts tens of cents: "12,5" is 1250, the same as "12,50", while
    // "0.05" is 5. The highest accepted amount is one million, 100'000'000 cents, and one cent
    // more gives no value.
    const std::vector<Case> cases{
        {"12,50", 1250}, {"12.5", 1250}, {" 12.50 ", 1250}, {"\t12,5\n", 1250}, {"0", 0}, {"0.05", 5},
        {"0,5", 50}, {"1000000", 100'000'000}, {"1000000.01", std::nullopt}, {"9999999", std::nullopt},
        {"1.234,56", std::nullopt}, {"12.", std::nullopt}, {".5", std::nullopt}, {"12.345", std::nullopt},
        {"-5", std::nullopt}, {"1 000", std::nullopt}, {"€ 5", std::nullopt}, {"", std::nullopt},
        {"12345678", std::nullopt}, {"abc", std::nullopt},
    };
    for (const auto& test : cases)
        EXPECT_EQ(budgetAmountCents(test.text), test.cents) << '<' << test.text << '>';
}

// This is the reverse direction of the amount reader: cents divided by 100, always with a point
// and with trailing zeros dropped, so 1200 reads "12" and 1205 reads "12.05". A value that is not
// a finite number gives an empty field.
TEST(BudgetAmounts, StoredCentsStartTheFieldWithoutTrailingZeros)
{
    // A count of cents stored as a double must give the same text as the integer 1250.
    const AnyValue fractional(1250.0);
    struct Case {
        AnyValue stored;
        std::string text;
    };
    // Fractions of a cent are kept, not rounded: 1250.5 becomes "12.505". Text and booleans do not
    // count as numbers, so "1250" in quotes and true both leave the field empty.
    const std::vector<Case> cases{{AnyValue(1250), "12.5"}, {AnyValue(1200), "12"}, {AnyValue(1205), "12.05"},
                                  {AnyValue(5), "0.05"},    {fractional, "12.5"},  {AnyValue(), ""},
                                  {AnyValue(true), ""},     {AnyValue("1250"), ""}, {AnyValue(std::nan("")), ""},
                                  {AnyValue(1250.5), "12.505"}, {AnyValue(0.5), "0.005"}, {AnyValue(-1250), "-12.5"},
                                  {AnyValue(0.0), "0"}, {AnyValue(std::numeric_limits<double>::infinity()), ""}};
    for (const auto& test : cases) EXPECT_EQ(budgetAmountText(&test.stored), test.text) << test.stored.describe();
    // A null pointer stands for a key that is absent and gives the same empty text as a stored
    // null.
    EXPECT_EQ(budgetAmountText(nullptr), "");
}

// The rows mostly break one rule at a time in an otherwise valid change, so a failing name points
// at the rule. Only the presence of a result is compared here; the contents of the map are checked
// in the next test.
TEST(BudgetChanges, EveryRuleMustHoldBeforeSaveIsOffered)
{
    const M organisation{{"scope", AnyValue("organisation")}, {"version", AnyValue(3)}};
    const std::string reason500(500, 'r');
    const std::string reason501(501, 'r');
    // 500 characters of two bytes each are still 500 characters.
    std::string arabic500;
    // This makes 1000 bytes in UTF-8, so a limit that counted bytes would refuse it.
    for (int i = 0; i < 500; ++i) arabic500 += "\u0628";
    // A letter with a combining accent is one character as a reader counts it.
    std::string accented500;
    // Each pair is two code points and three bytes. The string holds 1000 code points, so even
    // counting code points instead of whole characters would go over the limit of 500.
    for (int i = 0; i < 500; ++i) accented500 += "e\u0301";
    // The map is taken by value, so each call changes its own copy and the shared organisation map
    // stays valid for the rows after it.
    auto with = [&](M target, const char* key, AnyValue value) {
        target[key] = std::move(value);
        return target;
    };
    struct Case {
        const char* name;
        M target;
        std::string amount, month, reason;
        bool valid;
    };
    // A version must be a whole number from 0 up to but not including 2^53, the point from which a
    // double can no longer tell every integer from its neighbour. An amount of blanks is valid
    // because it removes the budget, whereas unreadable text is refused. The month is exactly four
    // digits, a hyphen and 01 to 12, and unlike the amount it is not trimmed. Scopes that name a
    // role or person also need that key with an acceptable value.
    const std::vector<Case> cases{
        {"plain change", organisation, "12,5", "2025-03", "more pupils", true},
        {"empty amount removes", organisation, " ", "2025-03", "x", true},
        {"amount abc", organisation, "abc", "2025-03", "x", false},
        {"amount € 5", organisation, "€ 5", "2025-03", "x", false},
        {"amount 12.", organisation, "12.", "2025-03", "x", false},
        {"amount -5", organisation, "-5", "2025-03", "x", false},
        {"month 13", organisation, "5", "2025-13", "x", false},
        {"month one digit", organisation, "5", "2025-1", "x", false},
        {"month leading blank", organisation, "5", " 2025-01", "x", false},
        {"month 00", organisation, "5", "2025-00", "x", false},
        {"reason 500", organisation, "5", "2025-01", reason500, true},
        {"reason 500 Arabic letters", organisation, "5", "2025-01", arabic500, true},
        {"reason 500 accented letters", organisation, "5", "2025-01", accented500, true},
        {"reason 501", organisation, "5", "2025-01", reason501, false},
        {"reason blank", organisation, "5", "2025-01", " \t\n", false},
        {"version 0", with(organisation, "version", AnyValue(0)), "5", "2025-01", "x", true},
        {"version 3.5", with(organisation, "version", AnyValue(3.5)), "5", "2025-01", "x", false},
        {"version -1", with(organisation, "version", AnyValue(-1)), "5", "2025-01", "x", false},
        {"version true", with(organisation, "version", AnyValue(true)), "5", "2025-01", "x", false},
        {"version text", with(organisation, "version", AnyValue("3")), "5", "2025-01", "x", false},
        {"version 2^53", with(organisation, "version", AnyValue(9007199254740992.0)), "5", "2025-01", "x", false},
        {"no version", M{{"scope", AnyValue("school")}}, "5", "2025-01", "x", false},
        {"unknown scope", with(organisation, "scope", AnyValue("tenant")), "5", "2025-01", "x", false},
        {"school role docent", M{{"scope", AnyValue("schoolRole")}, {"version", AnyValue(1)}, {"role", AnyValue("docent")}},
         "5", "2025-01", "x", true},
        {"school role leerling", M{{"scope", AnyValue("schoolRole")}, {"version", AnyValue(1)}, {"role", AnyValue("leerling")}},
         "5", "2025-01", "x", false},
        {"role without role", M{{"scope", AnyValue("role")}, {"version", AnyValue(1)}}, "5", "2025-01", "x", false},
        {"person", M{{"scope", AnyValue("person")}, {"version", AnyValue(1)}, {"uid", AnyValue("u1")}}, "5", "2025-01", "x", true},
        {"person uid with slash", M{{"scope", AnyValue("person")}, {"version", AnyValue(1)}, {"uid", AnyValue("a/b")}},
         "5", "2025-01", "x", false},
        {"person empty uid", M{{"scope", AnyValue("person")}, {"version", AnyValue(1)}, {"uid", AnyValue("")}},
         "5", "2025-01", "x", false},
        {"person uid 129", M{{"scope", AnyValue("person")}, {"version", AnyValue(1)}, {"uid", AnyValue(std::string(129, 'u'))}},
         "5", "2025-01", "x", false},
        {"person uid of 128 two-byte letters", M{{"scope", AnyValue("person")}, {"version", AnyValue(1)}, {"uid", AnyValue([] {
             // The uid is built in place because it must be 128 letters long yet 256 bytes, which
             // shows that the limit counts letters. The row with 129 plain letters is the first
             // length refused.
             std::string uid;
             for (int i = 0; i < 128; ++i) uid += "\xC3\xA9";
             return uid;
         }())}},
         "5", "2025-01", "x", true},
    };
    for (const auto& test : cases)
        EXPECT_EQ(schoolBudgetPayload(test.target, test.amount, test.month, test.reason).has_value(), test.valid)
            << test.name;
}

TEST(BudgetChanges, TheMapCarriesTheTrimmedReasonAndOnlyTheScopesKeys)
{
    // The scope is role, so the uid given here must not reach the result. Amount and reason both
    // carry blanks to show that they are trimmed before they are stored.
    const auto change = schoolBudgetPayload({{"scope", AnyValue("role")},
                                             {"version", AnyValue(7)},
                                             {"role", AnyValue("medewerker")},
                                             {"uid", AnyValue("ignored")}},
                                            " 12.50 ", "2025-04", "  new year \n");
    ASSERT_TRUE(change);
    // Comparing the complete map makes an extra key fail as surely as a wrong value. " 12.50 "
    // arrives as the number 1250, not as text.
    const M expected{{"scope", AnyValue("role")},      {"version", AnyValue(7)},       {"budgetCents", AnyValue(1250)},
                     {"from", AnyValue("2025-04")},    {"reason", AnyValue("new year")}, {"role", AnyValue("medewerker")}};
    EXPECT_EQ(*change, expected);
    const auto removal =
        schoolBudgetPayload({{"scope", AnyValue("school")}, {"version", AnyValue(0)}}, "", "2025-04", "x");
    ASSERT_TRUE(removal);
    // Removing a budget keeps the budgetCents key and gives it a null value, so a removal is
    // stated explicitly rather than by leaving the key out.
    EXPECT_TRUE(removal->at("budgetCents").isNull());
}

TEST(BudgetAlertLevels, HighestLevelReachedAgainstTheBudget)
{
    struct Case {
        AnyValue measured, budget;
        std::optional<int> level;
    };
    // The levels are 50, 75, 90 and 100, each reached at its exact percentage; 4.99 gives 499 of
    // 1000 and so no level. Costs above the budget stay at 100. A budget of 0 is a real budget
    // that any cost from one cent exceeds, while a missing budget has no level at all.
    const std::vector<Case> cases{
        {AnyValue(10.0), AnyValue(1000), 100}, {AnyValue(12.0), AnyValue(1000), 100}, {AnyValue(9.0), AnyValue(1000), 90},
        {AnyValue(7.5), AnyValue(1000), 75},   {AnyValue(5.0), AnyValue(1000), 50},   {AnyValue(4.99), AnyValue(1000), std::nullopt},
        {AnyValue(0), AnyValue(1000), std::nullopt}, {AnyValue("10"), AnyValue(1000), std::nullopt},
        {AnyValue(89.994), AnyValue(10000), 75},     // 8,999.4 cents rounds to 8,999: below 90 %
        {AnyValue(89.995), AnyValue(10000), 90},     // rounds half away from zero to 9,000
        {AnyValue(0.01), AnyValue(0), 100},          {AnyValue(true), AnyValue(1000), std::nullopt},
        {AnyValue(5.0), AnyValue(), std::nullopt},   {AnyValue(std::numeric_limits<double>::infinity()), AnyValue(1000), std::nullopt},
    };
    for (const auto& test : cases)
        EXPECT_EQ(budgetAlertLevel(&test.measured, &test.budget), test.level)
            << test.measured.describe() << " of " << test.budget.describe();
}

// The search text is trimmed and lower-cased and then looked for inside the name and the email.
// The name is lower-cased too, but the email is compared as stored.
TEST(BudgetRecipients, SearchLeavesOutChosenAndLowerCasesOnlyNameAndSearch)
{
    // The third candidate has no id and must never be found, not even by an empty search; the
    // fourth has no name or email and is found only by an empty one. A hex escape takes in every
    // hex digit after it, so a name whose next letter is a to f would need its literal split.
    std::vector<M> candidates{
        {{"id", AnyValue("a")}, {"name", AnyValue("Anna de Vries")}, {"email", AnyValue("Anna@School.nl")}},
        {{"id", AnyValue("b")}, {"name", AnyValue("Bert")}, {"email", AnyValue("bert@school.nl")}},
        {{"name", AnyValue("No id")}},
        {{"id", AnyValue("c")}},
        {{"id", AnyValue("d")}, {"name", AnyValue("\xC3\x89mile")}},
    };
    // The text id is read without a check, which holds only because the search returns no
    // candidate lacking one.
    auto ids = [](const std::vector<M>& maps) {
        std::vector<std::string> result;
        for (const auto& map : maps) result.push_back(*map.at("id").stringValue());
        return result;
    };
    struct Case {
        const char* search;
        std::vector<M> chosen;
        std::vector<std::string> found;
    };
    // A chosen record leaves out the candidate with the same text id. The chosen id 5 is a number,
    // so it excludes nobody and only "b" disappears from the full list.
    const std::vector<Case> cases{
        {" ANNA ", {}, {"a"}},
        {"\r\n\tbert\n", {}, {"b"}}, // line breaks are trimmed as well
        {"school", {}, {"b"}},       // "Anna@School.nl" is stored with a capital
        {"\xC3\x89MILE", {}, {"d"}}, // lower-cased beyond ASCII
        {"", {}, {"a", "b", "c", "d"}},
        {"", {{{"id", AnyValue("b")}}, {{"id", AnyValue(5)}}}, {"a", "c", "d"}},
        {"zzz", {}, {}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(ids(budgetRecipientMatches(candidates, test.chosen, test.search)), test.found) << test.search;

    // All thirty people match, but a search returns at most 20.
    std::vector<M> many;
    for (int i = 0; i < 30; ++i) many.push_back({{"id", AnyValue(std::to_string(i))}, {"name", AnyValue("Person")}});
    EXPECT_EQ(budgetRecipientMatches(many, {}, "person").size(), 20U);
}

// Records are compared by id alone, so the two named Anna go together although their names differ.
// A missing id and a non-text id both count as no id and match each other, while an empty text is
// a separate id.
TEST(BudgetRecipients, RemovingTakesEveryRecordWithTheSameIdAndAMissingIdMatchesOnlyAMissingOne)
{
    const M anna{{"id", AnyValue("a")}, {"name", AnyValue("Anna")}};
    const M annaAgain{{"id", AnyValue("a")}, {"name", AnyValue("Anna (2)")}};
    const M empty{{"id", AnyValue("")}, {"name", AnyValue("Empty id")}};
    const M none{{"name", AnyValue("No id")}};
    // The id 7 is not text, so removing the record without an id takes this one as well.
    const M number{{"id", AnyValue(7)}, {"name", AnyValue("Number id")}};
    const M bert{{"id", AnyValue("b")}};
    struct Case {
        const char* what;
        M removed;
        std::vector<M> left;
    };
    const std::vector<Case> cases{
        {"both records of an id go, the others keep their order", anna, {empty, none, bert, number}},
        {"an empty id is an id of its own", empty, {anna, none, bert, annaAgain, number}},
        {"a missing id equals a non-text one", none, {anna, empty, bert, annaAgain}},
        {"an id nobody has leaves the list", M{{"id", AnyValue("z")}}, {anna, empty, none, bert, annaAgain, number}},
    };
    for (const auto& test : cases) {
        // The function edits the list in place, so every case starts from a fresh one. The two
        // records with id "a" are kept apart to show that the whole list is searched, not just
        // neighbours.
        std::vector<M> records{anna, empty, none, bert, annaAgain, number};
        removeRecordsWithSameID(records, test.removed);
        EXPECT_EQ(records, test.left) << test.what;
    }
}

TEST(BudgetAlerts, AcknowledgementsGoInCallsOfAtMostFiveHundred)
{
    // Full calls come first and the remainder last: 1234 ids become 500, 500 and 234. No ids means
    // no calls at all, not one empty call.
    for (const auto& [count, sizes] : std::vector<std::pair<int, std::vector<std::size_t>>>{
             {0, {}}, {1, {1}}, {500, {500}}, {501, {500, 1}}, {1234, {500, 500, 234}}}) {
        std::vector<std::string> ids;
        for (int i = 0; i < count; ++i) ids.push_back("alert" + std::to_string(i));
        const auto calls = acknowledgementBatches(ids);
        std::vector<std::size_t> got;
        std::vector<std::string> joined;
        for (const auto& call : calls) {
            got.push_back(call.size());
            joined.insert(joined.end(), call.begin(), call.end());
        }
        EXPECT_EQ(got, sizes) << count;
        // Joining the calls again must give the original list, which proves that no id is lost,
        // repeated or moved at a boundary between two calls.
        EXPECT_EQ(joined, ids) << count;
    }
}

// Wraps one provider's cost in the nested shape that the invoice functions read. The cost is an
// AnyValue so that a test can also pass text or a negative number.
M costEntry(const char* provider, AnyValue cost, const char* currency)
{
    return {{provider, AnyValue(M{{"cost", std::move(cost)}, {"currency", AnyValue(currency)}})}};
}

// The defaults describe an invoice that qualifies for an update: state "draft" and an id of digits
// held as text. Tests override only what they examine, and each given line becomes one entry in
// details with just a description.
M invoiceWith(std::vector<std::string> lines, AnyValue id = AnyValue("0042"), AnyValue state = AnyValue("draft"))
{
    AnyValue::Array details;
    for (const auto& line : lines) {
        M detail;
        detail.emplace("description", line);
        details.emplace_back(std::move(detail));
    }
    M invoice;
    invoice.emplace("id", std::move(id));
    invoice.emplace("state", std::move(state));
    invoice.emplace("details", std::move(details));
    invoice.emplace("updated_at", "2025-03-31T10:00:00Z");
    return invoice;
}

// The rate is euros per dollar, so 12.5 euros at 0.5 become 25 dollars, while dollars pass
// unchanged. The currency code is compared without regard to case.
TEST(InvoicePayload, EurosAreDividedByTheRateAndDollarsPass)
{
    const auto openAiLine = std::vector<std::string>{"Verbruikskosten API OpenAI maart"};
    struct Case {
        const char* name;
        M costs;
        double rate;
        std::optional<double> openAICost;
    };
    // The rate must be finite and above zero even when the cost is already in dollars and needs no
    // conversion. An unusable currency or cost leaves the invoice line without a cost, and then
    // there is no payload at all. Zero is a usable cost.
    const std::vector<Case> cases{
        {"lower-case eur", costEntry("openAI", AnyValue(12.5), "eur"), 0.5, 25.0},
        {"usd passes", costEntry("openAI", AnyValue(12.5), "USD"), 0.5, 12.5},
        {"zero cost qualifies", costEntry("openAI", AnyValue(0), "USD"), 0.9, 0.0},
        {"pounds leave the line without cost", costEntry("openAI", AnyValue(12.5), "GBP"), 0.5, std::nullopt},
        {"negative cost", costEntry("openAI", AnyValue(-1.0), "USD"), 0.5, std::nullopt},
        {"cost as text", costEntry("openAI", AnyValue("12.5"), "USD"), 0.5, std::nullopt},
        {"rate 0", costEntry("openAI", AnyValue(12.5), "USD"), 0.0, std::nullopt},
        {"negative rate", costEntry("openAI", AnyValue(12.5), "USD"), -0.9, std::nullopt},
        {"infinite rate", costEntry("openAI", AnyValue(12.5), "USD"), std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& test : cases) {
        const auto payload = decodeInvoice(invoiceWith(openAiLine), test.costs, test.rate);
        // The assertion stops the test on a mismatch, so the later lines can read the expected
        // cost whenever a payload exists.
        ASSERT_EQ(payload.has_value(), test.openAICost.has_value()) << test.name;
        if (!payload) continue;
        EXPECT_EQ(payload->at("openAICost"), AnyValue(*test.openAICost)) << test.name;
        // The id stays text, which keeps the leading zeros of "0042".
        EXPECT_EQ(payload->at("invoiceId"), AnyValue("0042")) << test.name;
        EXPECT_EQ(payload->at("usdToEurRate"), AnyValue(test.rate)) << test.name;
        EXPECT_EQ(payload->at("expectedUpdatedAt"), AnyValue("2025-03-31T10:00:00Z")) << test.name;
    }
}

// An update needs a draft invoice with a text id of 1 to 40 digits and at least one provider line.
// Every provider that has a line must have exactly one, with a usable cost.
TEST(InvoicePayload, InvoiceAndLinesDecideWhetherAnUpdateIsOffered)
{
    M both = costEntry("openAI", AnyValue(10.0), "USD");
    both.merge(costEntry("google", AnyValue(4.0), "EUR"));
    M googleError = both;
    // A non-empty error text discards the provider's cost even though a cost is present. That
    // blocks the update only if the invoice has a line for that provider.
    googleError["providerErrors"] = AnyValue(M{{"google", AnyValue("quota endpoint down")}});
    M googleNoError = both;
    googleNoError["providerErrors"] = AnyValue(M{{"google", AnyValue("")}});
    const std::string openAI = "Verbruikskosten API OpenAI", google = "Verbruikskosten API Google";
    struct Case {
        const char* name;
        M invoice;
        M costs;
        bool payload;
    };
    // A provider line is recognised by text inside its description, with case mattering, so words
    // may follow it. Anthropic has two such texts; a single line that holds both still counts as
    // one line, whereas two OpenAI lines are ambiguous and refused.
    const std::vector<Case> cases{
        {"draft with both lines", invoiceWith({openAI, google}), both, true},
        {"sent invoice", invoiceWith({openAI}, AnyValue("42"), AnyValue("open")), both, false},
        {"no state", invoiceWith({openAI}, AnyValue("42"), AnyValue()), both, false},
        {"id with letters", invoiceWith({openAI}, AnyValue("42a")), both, false},
        {"id with hyphen", invoiceWith({openAI}, AnyValue("4-2")), both, false},
        {"empty id", invoiceWith({openAI}, AnyValue("")), both, false},
        {"41 digits", invoiceWith({openAI}, AnyValue(std::string(41, '1'))), both, false},
        {"40 digits", invoiceWith({openAI}, AnyValue(std::string(40, '1'))), both, true},
        {"numeric id", invoiceWith({openAI}, AnyValue(42)), both, false},
        {"two OpenAI lines", invoiceWith({openAI, openAI + " extra"}), both, false},
        {"error drops a provider with a line", invoiceWith({openAI, google}), googleError, false},
        {"error drops a provider without a line", invoiceWith({openAI}), googleError, true},
        {"empty error text keeps it", invoiceWith({openAI, google}), googleNoError, true},
        {"no provider line", invoiceWith({"Licenties"}), both, false},
        {"Claude denotes anthropic", invoiceWith({"Verbruikskosten API Claude"}), costEntry("anthropic", AnyValue(1.0), "USD"), true},
        {"Claude without anthropic cost", invoiceWith({"Verbruikskosten API Claude"}), both, false},
        {"one line holding both anthropic texts", invoiceWith({"Verbruikskosten API Claude / Verbruikskosten API Anthropic"}),
         costEntry("anthropic", AnyValue(1.0), "USD"), true},
        {"case-sensitive line text", invoiceWith({"verbruikskosten api openai"}), both, false},
    };
    for (const auto& test : cases)
        EXPECT_EQ(decodeInvoice(test.invoice, test.costs, 0.92).has_value(), test.payload) << test.name;

    M noDetails = invoiceWith({openAI});
    noDetails.erase("details");
    EXPECT_FALSE(decodeInvoice(noDetails, both, 0.92));
    // The update time is optional: without it the payload is still made, but the expectedUpdatedAt
    // key is left out instead of being sent empty.
    M noUpdatedAt = invoiceWith({openAI});
    noUpdatedAt.erase("updated_at");
    const auto payload = decodeInvoice(noUpdatedAt, both, 0.92);
    ASSERT_TRUE(payload);
    EXPECT_FALSE(payload->contains("expectedUpdatedAt"));
    // A provider with a cost but no line keeps its cost; the same inputs give an equal payload.
    EXPECT_EQ(payload->at("googleCost"), AnyValue(4.0 / 0.92));
    EXPECT_EQ(decodeInvoice(noUpdatedAt, both, 0.92), payload);
}

// Contacts are matched on text only. The invoice with the number 7 is not found under "7", and the
// one without a contact is not found under an empty contact.
TEST(InvoiceMatching, FirstInvoiceOfTheContactWinsAndTheIndexAgreesWithAScan)
{
    const std::vector<M> invoices{
        {{"id", AnyValue("1")}, {"contact_id", AnyValue("c1")}},
        {{"id", AnyValue("2")}, {"contact_id", AnyValue("c2")}},
        {{"id", AnyValue("3")}, {"contact_id", AnyValue("c1")}},
        {{"id", AnyValue("4")}, {"contact_id", AnyValue(7)}},
        {{"id", AnyValue("5")}},
    };
    // The index is given a pointer to the list, which is declared first and so outlives it.
    const InvoiceIndex index(&invoices);
    for (const auto& [contact, id] : std::vector<std::pair<std::string, std::string>>{
             {"c1", "1"}, {"c2", "2"}, {"7", ""}, {"", ""}, {"c9", ""}}) {
        const auto* found = index.invoiceFor(contact);
        EXPECT_EQ(found ? *found->at("id").stringValue() : "", id) << contact;
        // This compares pointers, so index and scan must return the very same element, not just
        // one with equal contents. For "c1" that is invoice 1, not the later invoice 3.
        EXPECT_EQ(found, scannedInvoiceFor(invoices, contact)) << contact;
    }
    // An index built without a list answers every lookup here with null instead of failing.
    EXPECT_EQ(InvoiceIndex().invoiceFor("c1"), nullptr);
}

// A non-empty error text takes the place of the cost and sets the error flag. An empty one is
// ignored, so mistral still shows its cost.
TEST(InvoiceMatching, ProviderCostLinesShowWhatTheBackendSent)
{
    M entry = costEntry("openAI", AnyValue(12.5), "USD");
    entry.merge(costEntry("mistral", AnyValue(3), "EUR"));
    // Without a currency the text keeps the blank after the amount, hence the trailing space
    // expected in "google: 1 ".
    entry["google"] = AnyValue(M{{"cost", AnyValue(1.0)}});
    entry["providerErrors"] = AnyValue(M{{"anthropic", AnyValue("no key")}, {"mistral", AnyValue("")}});
    struct Case {
        const char* provider;
        std::string text;
        bool error;
    };
    const std::vector<Case> cases{{"openAI", "openAI: 12.5 USD", false},  {"anthropic", "anthropic: no key", true},
                                  {"google", "google: 1 ", false},        {"mistral", "mistral: 3 EUR", false},
                                  {"blackForestLabs", "blackForestLabs: \u2014", false}};
    for (const auto& test : cases) {
        const auto line = providerCostLine(&entry, test.provider);
        EXPECT_EQ(line.text, test.text) << test.provider;
        EXPECT_EQ(line.error, test.error) << test.provider;
    }
    // No entry at all reads the same as an entry that says nothing about the provider: a dash.
    EXPECT_EQ(providerCostLine(nullptr, "openAI").text, "openAI: \u2014");
}

// Wrapping the text in an object lets a test pass any JSON value, since a document's root is an
// object or array. Text that does not parse gives an undefined value, so a typing mistake here
// shows up as missing data.
QJsonValue json(const char* text) { return QJsonDocument::fromJson(QByteArray("{\"v\": ") + text + "}").object().value("v"); }

TEST(BillingRecords, EntriesKeepTheFirstOfEachTextId)
{
    // Relayed through the backend's value type, as the invoice screens receive them.
    const auto list = billingJSON(AnyValue::array({
        AnyValue(M{{"id", AnyValue("s1")}, {"reference", AnyValue("first")}}),
        AnyValue(M{{"id", AnyValue("s1")}, {"reference", AnyValue("second")}}),
        AnyValue(M{{"id", AnyValue("")}}),
        AnyValue(M{{"id", AnyValue(3)}}),
        AnyValue(M{{"id", AnyValue("s2")}}),
    }));
    // Five records become two: the second "s1" is a duplicate, and the empty and numeric ids are
    // dropped one by one without affecting the others.
    const auto entries = billingEntries(list);
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0].id, "s1");
    EXPECT_EQ(entries[0].data.value("reference").toString(), "first");
    EXPECT_EQ(entries[1].id, "s2");
    EXPECT_TRUE(billingEntries(json(R"({"id": "s1"})")).empty());
    // An element that is not a map empties the whole result, even though the record before it is
    // valid. This is stricter than the handling of an unusable id.
    EXPECT_TRUE(billingEntries(json(R"([{"id": "s1"}, "not a map"])")).empty());
    EXPECT_TRUE(billingEntries(billingJSON(AnyValue())).empty());
}

// The host must equal the domain or end in a dot followed by it, ignoring case; a name that merely
// ends in the same letters is refused. Any user part before the host is refused as well, even an
// empty one before the "@".
TEST(BillingRecords, PortalLinksOnlyOverHttpsOnTheServiceDomain)
{
    struct Case {
        const char* url;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"https://moneybird.com/portal", true},
        {"https://Portal.MoneyBird.com/x?y=1", true},
        {"https://a.b.moneybird.com/", true},
        {"http://moneybird.com/portal", false},
        {"https://user@moneybird.com/", false},
        {"https://user:pw@moneybird.com/", false},
        {"https://@moneybird.com/", false},
        {"https://moneybird.com.evil.example/", false},
        {"https://evilmoneybird.com/", false},
        {"https://moneybird.com@evil.example/", false},
        {"javascript:alert(1)", false},
        {"", false},
        {"not a url", false},
    };
    for (const auto& test : cases) EXPECT_EQ(billingPortalURL(test.url, "moneybird.com").has_value(), test.accepted) << test.url;
    EXPECT_TRUE(billingPortalURL("https://billing.example.org/a", "example.org"));
    EXPECT_FALSE(billingPortalURL("https://moneybird.com/a", "example.org"));
    // An empty domain accepts no link; it does not mean that every host is allowed, nor does it
    // select the default.
    EXPECT_FALSE(billingPortalURL("https://moneybird.com/a", ""));
    // Without a domain given, the build's own.
    EXPECT_TRUE(billingPortalURL("https://" + billingServiceDomain() + "/invoices/1"));
}

// The first text found wins, in the order product title, line description, reference, and finally
// the fallback passed by the caller.
TEST(BillingRecords, TitleFallsBackThroughProductLinesAndReference)
{
    const auto product = json(R"({"subscription_products": [{"product": {"title": "Licentie"}}]})").toObject();
    const auto description = json(R"({"details": [{"description": "Regel"}], "reference": "Ref"})").toObject();
    // A details line without a description does not end the search, so the reference is used.
    const auto reference = json(R"({"details": [{"amount": "1"}], "reference": "Ref"})").toObject();
    // A numeric reference is not turned into text; it counts as absent and the fallback is shown.
    const auto nothing = json(R"({"reference": 5})").toObject();
    EXPECT_EQ(billingEntryTitle(product, "id"), "Licentie");
    EXPECT_EQ(billingEntryTitle(description, "id"), "Regel");
    EXPECT_EQ(billingEntryTitle(reference, "id"), "Ref");
    EXPECT_EQ(billingEntryTitle(nothing, "id"), "id");
}

} // namespace
} // namespace Korvane::Admin
