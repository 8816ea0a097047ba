// The usage list's totals, search and tenant choice, and which price fields the editor shows.

#include "Korvane/Admin/Usage/UsageModel.h"

#include <gtest/gtest.h>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;

// Builds a row from just the fields a test names; an empty list gives a row with no fields at all.
UsageRow row(std::initializer_list<std::pair<const std::string, AnyValue>> fields) { return UsageRow(fields); }

TEST(UsageTotals, CountsAreWholeAndMoneyIsExactPerCurrency)
{
    const std::vector<UsageRow> rows{
        row({{"requests", AnyValue(1200)}, {"amount", AnyValue("4.123456789012")}, {"currency", AnyValue("eur")}}),
        row({{"requests", AnyValue(2.9)}, {"unpriced", AnyValue(3)}, {"amount", AnyValue("0.004")}, {"currency", AnyValue("eur")}}),
        row({{"requests", AnyValue("7")}, {"amount", AnyValue("2.876543210988")}, {"currency", AnyValue("usd")}}),
        // Neither a decimal amount nor a number of requests: counted as nothing, never failing.
        row({{"requests", AnyValue(true)}, {"amount", AnyValue("1,50")}, {"currency", AnyValue("usd")}}),
        row({{"amount", AnyValue(5)}, {"currency", AnyValue("eur")}}),
        row({}),
    };
    const auto totals = usageTotals(rows);
    // 1200 plus 2.9 gives 1202: the fraction is dropped, not rounded up. The text "7" and the
    // boolean add nothing, because a count has to be a number.
    EXPECT_EQ(totals.requests, 1202);
    EXPECT_EQ(totals.unpriced, 3);
    // The row without fields adds no currency of its own. Stopping here on a wrong size also keeps
    // begin() below from being read on an empty map.
    ASSERT_EQ(totals.money.totals.size(), 2U);
    // Sorted by currency key, so "eur" comes before "usd".
    EXPECT_EQ(totals.money.totals.begin()->first, "eur");
    // 4.123456789012 + 0.004, with all twelve decimals kept. The amount 5 is stored as a number
    // instead of text and is left out; counting it would give 9.127456789012.
    EXPECT_EQ(totals.money.totals.at("eur").text(), "4.127456789012");
    EXPECT_EQ(totals.money.totals.at("usd").text(), "2.876543210988");
}

TEST(UsageSearch, MatchesTenantModelProviderAndSchoolOnly)
{
    // The currency is filled in so that the search for "eur" below has something to find if that
    // field were ever searched.
    const auto usage = row({{"tenant", AnyValue("demoschool")}, {"model", AnyValue("gpt-4.1")}, {"provider", AnyValue("openAI")},
                            {"schoolName", AnyValue("Noord")}, {"currency", AnyValue("eur")}});
    struct Case {
        const char* search;
        bool matches;
    };
    // Spaces around the search are cut and case is ignored on both sides: "  DEMO " finds
    // "demoschool" and "openai" finds "openAI". Part of a word is enough, and an empty search
    // matches the row.
    for (const auto& [search, matches] : {Case{"", true}, Case{"  DEMO ", true}, Case{"gpt", true}, Case{"openai", true},
                                          Case{"noord", true}, Case{"eur", false}, Case{"anthropic", false}})
        EXPECT_EQ(usageRowMatches(usage, search), matches) << search;
    EXPECT_FALSE(usageRowMatches(row({{"tenant", AnyValue(12)}}), "12")) << "a number is no text";
}

TEST(UsageTenants, DefaultIsNeverOfferedAndTheOwnTenantIsPreselected)
{
    const auto tenant = [](const char* key) { return NativeInsightRecord{key, {}}; };
    const std::vector<NativeInsightRecord> listed{tenant("default"), tenant("demoschool"), tenant("noordschool")};
    const auto offered = usageTenants(listed);
    ASSERT_EQ(offered.size(), 2U);
    EXPECT_EQ(offered.front().id, "demoschool");
    // The own tenant is chosen although it is second in the list, so this is not merely the first
    // entry.
    EXPECT_EQ(preselectedUsageTenant(offered, "noordschool"), "noordschool");
    // Signed in to "default", the platform's staff get the first tenant.
    EXPECT_EQ(preselectedUsageTenant(offered, "default"), "demoschool");
    // With nothing offered the answer is an empty id; there is no first tenant to fall back on.
    EXPECT_EQ(preselectedUsageTenant({}, "default"), "");
}

TEST(UsagePriceFields, TheUnitAndTheLongContextThresholdDecideWhatIsShown)
{
    struct Case {
        const char* unit;
        const char* threshold;
        std::vector<std::string> shown;
    };
    // The lists are compared in order, so they must follow modelPriceKeys(). An empty unit shows
    // the same single price as "seconds", and a threshold adds the four long prices to the twelve
    // for tokens.
    const std::vector<Case> cases{
        {"megapixels", "", {"firstMegapixel", "additionalMegapixel"}},
        {"seconds", "", {"input"}},
        {"", "", {"input"}},
        {"tokens", "", {"input", "output", "cachedInput", "cacheWrite", "inputImage", "outputImage", "inputAudio",
                        "cachedInputAudio", "outputAudio", "webSearch", "mapsQuery", "containerSession"}},
        {"tokens", "200000", {"input", "output", "cachedInput", "cacheWrite", "inputImage", "outputImage", "inputAudio",
                              "cachedInputAudio", "outputAudio", "webSearch", "mapsQuery", "containerSession", "longInput",
                              "longOutput", "longCachedInput", "longCacheWrite"}},
    };
    for (const auto& [unit, threshold, expected] : cases) {
        // Only the two deciding fields are filled in, so showsPrice must cope with a form that
        // lacks the others.
        const PriceForm values{{"unit", unit}, {"longContextAbove", threshold}};
        std::vector<std::string> shown;
        for (const auto key : modelPriceKeys())
            if (showsPrice(values, key)) shown.emplace_back(key);
        EXPECT_EQ(shown, expected) << unit << " " << threshold;
    }
}

} // namespace
} // namespace Korvane::Admin
