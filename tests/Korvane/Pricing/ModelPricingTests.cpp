/*
 * Checks the path of a model price from the editor's text fields through validatedModelPricing to
 * a stored record, and back through priceFormFields to text. Most validation cases start from one
 * accepted form, tokenForm, and alter it with changed, so a case shows only what differs. Further
 * tests cover the exact adding of amounts per currency, the locale's way of writing amounts and
 * months, and the parsing of internet date-times. The expected values are written out as literals,
 * so a change of wording, rounding or key order shows up here.
 */
#include "Korvane/Calendar/ISODate.h"
#include "Korvane/Pricing/ModelPricing.h"

#include "support/JSONParsing.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using namespace std::chrono;

using TestSupport::parsedAnyValue;

// This form must stay acceptable as it stands, because every refused case in the table below
// relies on its own change being the cause of the refusal. The date exists only because 2024 is a
// leap year.
const PriceForm tokenForm{{"provider", "openai"},          {"model", "gpt-x"}, {"unit", "tokens"}, {"currency", "eur"},
                          {"effectiveFrom", "2024-02-29"}, {"per", "1000000"}, {"input", "2.5"},   {"output", "10"}};

using Change = std::pair<std::string, std::optional<std::string>>; // none removes the field

// The form is taken by value, so the shared tokenForm is never altered and cases cannot affect
// each other. Changes are applied in order, and removing a field that is not there does nothing.
PriceForm changed(PriceForm form, const std::vector<Change>& changes)
{
    for (const auto& [key, value] : changes) {
        if (value)
            form[key] = *value;
        else
            form.erase(key);
    }
    return form;
}

TEST(ModelPricing, TheEighteenPriceKeysInTheirOrderWithTheirLabelWords)
{
    // The editor shows and examines the prices in this order, each labelled "AI_USAGE." + its word.
    const std::vector<std::pair<std::string_view, std::string_view>> expected{
        {"input", "INPUT"},           {"output", "OUTPUT"},
        {"cachedInput", "CACHE"},     {"cacheWrite", "CACHE_WRITE"},
        {"inputImage", "IMAGES"},     {"outputImage", "IMAGES"},
        {"inputAudio", "AUDIO"},      {"cachedInputAudio", "CACHE"},
        {"outputAudio", "AUDIO"},     {"webSearch", "WEB_SEARCH"},
        {"mapsQuery", "MAPS_QUERY"},  {"containerSession", "CONTAINER_SESSION"},
        {"firstMegapixel", "FIRST"},  {"additionalMegapixel", "NEXT"},
        {"longInput", "INPUT"},       {"longOutput", "OUTPUT"},
        {"longCachedInput", "CACHE"}, {"longCacheWrite", "CACHE_WRITE"},
    };
    // The views point into the texts behind modelPriceKeys and priceLabelKeys, so those must
    // outlive this list.
    std::vector<std::pair<std::string_view, std::string_view>> listed;
    for (const auto key : modelPriceKeys()) {
        // The iterator is compared with the end of a second priceLabelKeys call, which is valid
        // only while both calls give the same container.
        const auto label = priceLabelKeys().find(key);
        // A key without a label becomes "(none)", so the test fails with a readable pair and does
        // not dereference the end iterator.
        listed.emplace_back(key, label == priceLabelKeys().end() ? std::string_view("(none)") : label->second);
        EXPECT_EQ(priceLabelKey(key), "AI_USAGE." + std::string(listed.back().second)) << key;
    }
    EXPECT_EQ(listed, expected);
    // The comparison above finds a label for each listed key, and equal sizes then leave no room
    // for a label that belongs to no price key.
    EXPECT_EQ(priceLabelKeys().size(), expected.size()) << "no label for a key outside the list";
}

TEST(ModelPricing, ValidationRules)
{
    // One row states what differs from tokenForm and whether the result may be stored. The reason
    // for a refusal is not reported, so a new refused row should break one rule only.
    struct Case {
        std::string_view name;
        std::vector<Change> changes;
        bool accepted;
    };
    const std::string longModel(201, 'm');
    // Limits are tested on both sides: a provider of 60 characters passes and one of 61 fails, a
    // per of 1000000000 passes and 1000000001 fails. The unit decides which fields count, so "bad"
    // in inputAudio is harmless for seconds, and megapixels need neither per nor input but do need
    // their own prices. Long prices count only when longContextAbove is filled in; then longOutput
    // is required, and longCacheWrite is refused without a plain cacheWrite. An optional price may
    // be an empty text, as cachedInput is here.
    const std::vector<Case> cases = {
        {"valid", {}, true},
        {"no provider", {{"provider", std::nullopt}}, false},
        {"no model", {{"model", std::nullopt}}, false},
        {"no unit", {{"unit", std::nullopt}}, false},
        {"no currency", {{"currency", std::nullopt}}, false},
        {"no date", {{"effectiveFrom", std::nullopt}}, false},
        {"provider starting with a digit", {{"provider", "1ai"}}, false},
        {"provider of 61 characters", {{"provider", std::string(61, 'a')}}, false},
        {"provider of 60 characters", {{"provider", std::string(60, 'a')}}, true},
        {"single letter provider", {{"provider", "a"}}, true},
        {"provider with a space", {{"provider", "open ai"}}, false},
        {"model of spaces", {{"model", "   "}}, false},
        {"model of 201 characters", {{"model", longModel}}, false},
        {"model of 200 characters", {{"model", std::string(200, 'm')}}, true},
        {"unit with capitals", {{"unit", "Tokens"}}, false},
        {"currency with capitals", {{"currency", "EUR"}}, false},
        {"30 February", {{"effectiveFrom", "2024-02-30"}}, false},
        {"29 February in a common year", {{"effectiveFrom", "2023-02-29"}}, false},
        {"one-digit month", {{"effectiveFrom", "2024-2-01"}}, false},
        {"month 13", {{"effectiveFrom", "2024-13-01"}}, false},
        {"http source", {{"source", "http://example.com/prices"}}, false},
        {"source with user", {{"source", "https://user@example.com/prices"}}, false},
        {"source without scheme", {{"source", "example.com/prices"}}, false},
        {"https source", {{"source", "https://example.com/prices"}}, true},
        {"empty source", {{"source", ""}}, true},
        {"nine integer digits", {{"input", "123456789"}}, false},
        {"thirteen fraction digits", {{"input", "0.1234567890123"}}, false},
        {"eight and twelve digits", {{"input", "12345678.123456789012"}}, true},
        {"price with comma", {{"output", "1,5"}}, false},
        {"empty price left out", {{"cachedInput", ""}}, true},
        {"no output for tokens", {{"output", std::nullopt}}, false},
        {"per of zero", {{"per", "0"}}, false},
        {"per of letters", {{"per", "abc"}}, false},
        {"per with leading space", {{"per", " 5"}}, false},
        {"per above a thousand million", {{"per", "1000000001"}}, false},
        {"per of a thousand million", {{"per", "1000000000"}}, true},
        {"per with plus sign", {{"per", "+1000"}}, true},
        {"no per", {{"per", std::nullopt}}, false},
        {"long context too large", {{"longContextAbove", "10000001"}, {"longInput", "1"}, {"longOutput", "2"}}, false},
        {"long context without long output", {{"longContextAbove", "200000"}, {"longInput", "1"}}, false},
        {"long context complete", {{"longContextAbove", "200000"}, {"longInput", "1"}, {"longOutput", "2"}}, true},
        {"long cache write without cache write",
         {{"longContextAbove", "200000"}, {"longInput", "1"}, {"longOutput", "2"}, {"longCacheWrite", "1"}},
         false},
        {"empty long context ignores long fields", {{"longContextAbove", ""}, {"longInput", "bad"}}, true},
        {"seconds ignore token-only and long fields",
         {{"unit", "seconds"}, {"inputAudio", "bad"}, {"longInput", "bad"}, {"output", std::nullopt}},
         true},
        {"seconds still need input", {{"unit", "seconds"}, {"input", std::nullopt}}, false},
        {"megapixels without prices", {{"unit", "megapixels"}}, false},
        {"megapixels",
         {{"unit", "megapixels"},
          {"per", std::nullopt},
          {"input", std::nullopt},
          {"firstMegapixel", "0.04"},
          {"additionalMegapixel", "0.01"}},
         true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validatedModelPricing(changed(tokenForm, c.changes)).has_value(), c.accepted) << c.name;
    // A form without any field must be refused, not fail on a missing key.
    EXPECT_FALSE(validatedModelPricing({}));
    EXPECT_EQ(priceLabelKey("longCacheWrite"), "AI_USAGE.CACHE_WRITE");
    // A key without a label of its own falls back to the word for input.
    EXPECT_EQ(priceLabelKey("somethingNew"), "AI_USAGE.INPUT");
    // The size is read after the unknown key was looked up, so a lookup that added the key to the
    // table would show here as 19.
    EXPECT_EQ(priceLabelKeys().size(), 18u);
}

TEST(ModelPricing, ValidatedRecordShape)
{
    // The model carries spaces and a line break around it to show that the record holds the
    // trimmed text, "gpt-x".
    const auto tokens = validatedModelPricing(changed(tokenForm, {{"model", "  gpt-x \n"},
                                                                  {"longContextAbove", "200000"},
                                                                  {"longInput", "5"},
                                                                  {"longOutput", "15"},
                                                                  {"inputAudio", "40"}}));
    // Stops the test here on a refusal, since the next line dereferences the optional.
    ASSERT_TRUE(tokens);
    // Prices stay texts, so "2.5" is stored without a rounding step, while per and
    // longContextAbove become integers. The day gains midnight UTC, a source missing from the form
    // is stored as an empty text, and prices that were not filled in, such as cachedInput, get no
    // key.
    EXPECT_EQ(AnyValue(*tokens),
              parsedAnyValue(R"({"provider":"openai","model":"gpt-x","pricing":{"unit":"tokens","currency":"eur",
        "effectiveFrom":"2024-02-29T00:00:00Z","source":"","input":"2.5","output":"10","inputAudio":"40","longInput":"5",
        "longOutput":"15","per":1000000,"longContextAbove":200000}})"));

    // The per of 1000000 is still in this form, as tokenForm supplies it and no change removes it.
    // The record must leave it out all the same, because the unit is megapixels.
    const auto megapixels = validatedModelPricing(changed(tokenForm, {{"unit", "megapixels"},
                                                                      {"firstMegapixel", "0.04"},
                                                                      {"additionalMegapixel", "0.01"},
                                                                      {"output", std::nullopt}}));
    ASSERT_TRUE(megapixels);
    EXPECT_FALSE(AnyValue(*megapixels)["pricing"]->mapValue()->contains("per"));
}

TEST(ModelPricing, FormFieldsFromStoredRecord)
{
    // At 20:00 UTC it is already the 18th in zones four or more hours ahead, so the expected date
    // below is that of the UTC day.
    const auto now = sys_days(2026y / December / 17) + 20h;
    // An empty value stands for a price not stored yet, and the form then holds the editor's
    // defaults, with today as the first day.
    const PriceForm empty = priceFormFields(AnyValue(), now);
    EXPECT_EQ(empty.at("unit"), "tokens");
    EXPECT_EQ(empty.at("currency"), "eur");
    EXPECT_EQ(empty.at("provider"), "mistral");
    EXPECT_EQ(empty.at("model"), "");
    EXPECT_EQ(empty.at("per"), "1000000");
    EXPECT_EQ(empty.at("longContextAbove"), "");
    EXPECT_EQ(empty.at("effectiveFrom"), "2026-12-17");
    // Every price key must be present even when blank, as at() throws for a missing one.
    for (const auto key : modelPriceKeys())
        EXPECT_EQ(empty.at(std::string(key)), "");

    // The types in the record matter. A price is read only from a text, so the number 7 for output
    // shows as blank; per and longContextAbove are read only from numbers, so the text "9" shows
    // as blank too. The date is taken from the record's own effective_from, as the pricing has
    // none.
    const PriceForm stored = priceFormFields(
        parsedAnyValue(R"({"provider":"anthropic","model":"claude","effective_from":"2025-01-01T00:00:00Z",
                 "pricing":{"unit":"seconds","currency":"usd","input":"0.5","output":7,"per":60,"longContextAbove":"9"}})"),
        now);
    EXPECT_EQ(stored.at("provider"), "anthropic");
    EXPECT_EQ(stored.at("effectiveFrom"), "2025-01-01");
    EXPECT_EQ(stored.at("input"), "0.5");
    EXPECT_EQ(stored.at("output"), "");
    EXPECT_EQ(stored.at("per"), "60");
    EXPECT_EQ(stored.at("longContextAbove"), "");
    // What the editor shows validates back to the stored pricing.
    const auto again = validatedModelPricing(changed(stored, {{"output", std::nullopt}}));
    ASSERT_TRUE(again);
    // The per went from the number 60 to the text "60" and must come back as an integer.
    EXPECT_EQ(AnyValue(*again)["pricing"]->operator[]("per")->intValue(), 60);

    // Numbers stored as floating point show in their plain form, which the editor accepts again.
    struct Case {
        double stored;
        const char* shown;
    };
    // These values must not appear in exponent form, such as 1e+06 for 1000000. The last one is
    // also the largest per that validation accepts.
    for (const Case& c : {Case{1e6, "1000000"}, Case{2e5, "200000"}, Case{1000000000.0, "1000000000"}}) {
        AnyValue::Map pricing{{"unit", AnyValue("tokens")}, {"per", AnyValue(c.stored)}};
        const PriceForm form = priceFormFields(AnyValue::map({{"pricing", AnyValue(pricing)}}), now);
        EXPECT_EQ(form.at("per"), c.shown);
        // Only the per text is carried over into tokenForm, because a form made from this record
        // has an empty model and would be refused for that.
        EXPECT_TRUE(validatedModelPricing(changed(tokenForm, {{"per", form.at("per")}}))) << c.shown;
    }
    // A fraction is shown as it is, not rounded to a whole number that the record never held.
    AnyValue::Map fractional{{"unit", AnyValue("tokens")}, {"longContextAbove", AnyValue(0.5)}};
    EXPECT_EQ(priceFormFields(AnyValue::map({{"pricing", AnyValue(fractional)}}), now).at("longContextAbove"), "0.5");
}

TEST(ModelPricing, TotalsByCurrencyAreExact)
{
    std::vector<AnyValue> rows;
    // Ten times 0.1 added as binary doubles gives 0.9999999999999999. The expected text "1" needs
    // decimal sums, and also shows that no trailing zeros are written.
    for (int i = 0; i < 10; ++i)
        rows.push_back(AnyValue::map({{"currency", "eur"}, {"amount", "0.1"}}));
    // Only the first and the last amount count: 0.2 + 99999999999999.000000000001 =
    // 99999999999999.200000000001. The others are skipped for a comma, a minus sign, a missing
    // digit before or after the point, and thirteen fraction digits.
    for (std::string_view amount : {"0.2", "1,5", "-3", ".5", "1.", "0.0000000000001", "99999999999999.000000000001"})
        rows.push_back(AnyValue::map({{"currency", "usd"}, {"amount", amount}}));
    // An amount stored as a number is skipped as well; adding this 4 would change the usd total.
    rows.push_back(AnyValue::map({{"currency", "usd"}, {"amount", 4}}));
    // Currency codes are compared by case, so this row gets a total of its own beside usd.
    rows.push_back(AnyValue::map({{"currency", "USD"}, {"amount", "1"}}));
    // A row without a currency, like the plain text after it, is passed over without ending the
    // count.
    rows.push_back(AnyValue::map({{"amount", "1"}}));
    rows.push_back(AnyValue("no row"));

    // Sums beyond the range are reported, never shown smaller than they are.
    rows.push_back(AnyValue::map({{"currency", "gbp"}, {"amount", "50000000000000000000000000"}}));
    for (int i = 0; i < 5; ++i) // each fits, their sum does not
        rows.push_back(AnyValue::map({{"currency", "chf"}, {"amount", "40000000000000000000000000"}}));

    const auto result = totalsByCurrency(rows);
    // There are two ways into this set: gbp has a single amount that is too large by itself, chf
    // only exceeds the range while adding.
    EXPECT_EQ(result.overflowed, (std::set<std::string, std::less<>>{"chf", "gbp"}));
    const auto& totals = result.totals;
    // Three totals for five currencies, because a currency that overflowed has no total at all,
    // not even a partial one.
    ASSERT_EQ(totals.size(), 3u);
    EXPECT_EQ(totals.at("eur").text(), "1");
    EXPECT_EQ(totals.at("usd").text(), "99999999999999.200000000001");
    EXPECT_EQ(totals.at("USD").text(), "1");
}

TEST(ModelPricing, CurrencyAmountsFormatThroughTheLocale)
{
    struct Case {
        std::string_view amount, currency, locale, expected;
    };
    const std::vector<Case> cases = {
        {"0.004", "usd", "en_US", "$0.0040"},
        {"0", "usd", "en_US", "$0.00"},
        {"0.01", "usd", "en_US", "$0.01"},
        {"12.5", "usd", "en_US", "$12.50"},
        {"-0.005", "usd", "en_US", "-$0.0050"},
        {"1234.565", "eur", "en_US", "€1,234.56"}, // half-even, as the platform rounds
        {"0.1", "eur", "nl_NL", "€\u00a00,10"},
        {"0.1", "eur", "nl-NL", "€\u00a00,10"},
        {"1234.5", "EUR", "de-DE", "1.234,50\u00a0€"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formattedCurrencyAmount(*Decimal::parse(c.amount), c.currency, c.locale), c.expected) << c.amount;
}

TEST(ModelPricing, MonthKeysAndLabels)
{
    const UserCalendar utc{"gregorian", "UTC"};
    const UserCalendar amsterdam{"gregorian", "Europe/Amsterdam"};
    const auto newYear = sys_days(2025y / January / 1) - 30min; // 31 Dec 23:30 UTC, already January in Amsterdam
    // Without a date there is no month, and the result is empty, not a default key.
    EXPECT_EQ(monthKey(std::nullopt, utc), std::nullopt);
    EXPECT_EQ(monthKey(newYear, utc), "2024-12");
    EXPECT_EQ(monthKey(newYear, amsterdam), "2025-01");
    // February has no 31st, so the step back must go by month and not carry the day over into
    // March.
    EXPECT_EQ(monthKeyBefore(1, utc, sys_days(2025y / March / 31)), "2025-02");
    // Twelve months back from January 2025 is January 2024, and the thirteenth crosses a second
    // year boundary into December 2023.
    EXPECT_EQ(monthKeyBefore(13, utc, sys_days(2025y / January / 15)), "2023-12");

    struct Case {
        std::string_view key, locale, expected;
    };
    // A key that is not four digits, a hyphen and a month from 01 to 12 comes back unchanged, so
    // "2025-3" and "2025-13" are shown as they are.
    const std::vector<Case> cases = {
        {"2025-03", "nl_NL", "maart 2025"},
        {"2025-03", "en_US", "March 2025"},
        {"2025-03", "de-DE", "März 2025"},
        {"2025-13", "nl_NL", "2025-13"},
        {"2025-3", "nl_NL", "2025-3"},
        {"2025-00", "en_US", "2025-00"},
        {"x", "en_US", "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(monthLabel(c.key, c.locale, utc), c.expected) << c.key;
    // The month is named in the user's calendar system, always at UTC.
    EXPECT_EQ(monthLabel("2025-03", "en_US", UserCalendar{"buddhist", "America/Los_Angeles"}), "March 2568 BE");
}

TEST(ISODate, ParsesInternetDateTimes)
{
    EXPECT_EQ(parseISODate("2024-02-29T00:00:00Z"), sys_days(2024y / February / 29));
    // An offset ahead of UTC is subtracted, so 10:00 at +01:00 is 09:00 UTC, and the fraction is
    // kept.
    EXPECT_EQ(parseISODate("2024-02-29T10:00:00.250+01:00"), sys_days(2024y / February / 29) + 9h + 250ms);
    // An offset behind UTC is added, minutes included: 10:00 + 2:30 = 12:30.
    EXPECT_EQ(parseISODate("2024-05-01T10:00:00.5-02:30"), sys_days(2024y / May / 1) + 12h + 30min + 500ms);
    // The fraction is cut off when writing. Rounding 59.9 up would move the text to the first of
    // March.
    EXPECT_EQ(iso8601InternetDate(*parseISODate("2024-02-29T23:59:59.9Z")), "2024-02-29T23:59:59Z");
    for (std::string_view bad :
         {"2024-02-29", "2024-02-29T00:00:00", "2024-02-29 00:00:00Z", "2024-13-01T00:00:00Z", "2024-02-29T24:00:00Z",
          "2024-02-29T00:00:00.Z", "2024-02-29T00:00:00Zx", "0000-01-01T00:00:00Z",
          // An offset without its colon, and days past the month's end, are not internet date-times.
          "2024-05-01T10:00:00+0200", "2024-05-01T10:00:00.5-0230", "2024-02-30T00:00:00Z", "2023-02-29T00:00:00Z",
          "2024-04-31T00:00:00Z", "2024-12-32T00:00:00Z"})
        EXPECT_EQ(parseISODate(bad), std::nullopt) << bad;
    // The format's whole range, far beyond the system clock's.
    for (std::string_view edge : {"0001-01-01T00:00:00Z", "1500-06-15T12:00:00Z", "2500-01-01T00:00:00Z",
                                  "9999-12-31T23:59:59Z"}) {
        // A 64-bit count of nanoseconds since 1970 reaches only from about 1677 to 2262, so these
        // dates need a coarser time type. Writing each one back shows that nothing wrapped round.
        const auto parsed = parseISODate(edge);
        ASSERT_TRUE(parsed.has_value()) << edge;
        EXPECT_EQ(iso8601InternetDate(*parsed), edge);
    }
}

} // namespace
} // namespace Korvane
