/*
 * Tests the search behind the environment list as plain functions, with no widgets. A
 * parameterised table runs matchingTenants over one fixed list of four tenants, and separate tests
 * cover the height of the list and the lookup of the remembered tenant. The titles share words on
 * purpose, two with Amersfoort and two with Lyceum, so that a case can tell a match on one word
 * from a match on every word.
 */
#include "Korvane/Login/TenantSearch.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Korvane::LoginTenant;
using Korvane::NativeBrand;
namespace TenantSearch = Korvane::TenantSearch;

LoginTenant tenant(std::string key, std::string title)
{
    LoginTenant result;
    result.tenant = key;
    result.tenantId = key + "-id";
    result.titel = std::move(title);
    return result;
}

const std::vector<LoginTenant> offered{tenant("vonk", "Het Vonk College"), tenant("berg", "Bergschool Amersfoort"),
                                       tenant("amer", "Amersfoort Lyceum"), tenant("zee", "Zeeuws Lyceum")};

// Keeps the order of the matches, so the cases also check that results follow the order of the
// offered list.
std::vector<std::string> keys(const std::vector<LoginTenant>& tenants)
{
    std::vector<std::string> result;
    for (const auto& each : tenants)
        result.push_back(each.tenant);
    return result;
}

struct SearchCase {
    const char* name;
    NativeBrand brand;
    const char* search;
    std::vector<std::string> expected;
};

// GoogleTest finds this overload through the type's namespace and prints the case name on failure
// instead of the raw bytes of the struct.
void PrintTo(const SearchCase& c, std::ostream* out)
{
    *out << c.name;
}

class MatchingTenants : public testing::TestWithParam<SearchCase> {};

TEST_P(MatchingTenants, ListsTitlesHoldingEveryWord)
{
    const auto& c = GetParam();
    EXPECT_EQ(keys(TenantSearch::matchingTenants(c.search, offered, c.brand)), c.expected) << '"' << c.search << '"';
}

// The edition sets the minimum length: "ly" finds two schools in the school edition but nothing in
// the corporate one, which needs three characters. Words are matched independently, so "amers" and
// "mersfoort" both match inside "Amersfoort" although they share letters. The case names become
// test names, so they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchingTenants,
    testing::Values(
        SearchCase{"schoolEmptyListsAll", NativeBrand::school, "", {"vonk", "berg", "amer", "zee"}},
        SearchCase{"schoolShortSearchMatches", NativeBrand::school, "ly", {"amer", "zee"}},
        SearchCase{"businessTwoLettersListNothing", NativeBrand::corporate, "ly", {}},
        SearchCase{"businessThreeLettersMatch", NativeBrand::corporate, "lyc", {"amer", "zee"}},
        // Three blanks are three characters and no words: everything matches.
        SearchCase{"publicThreeBlanksListAll", NativeBrand::publicEdition, "   ", {"vonk", "berg", "amer", "zee"}},
        SearchCase{"wordsInEitherOrderAnyCase", NativeBrand::school, "LYCEUM amersFOORT", {"amer"}},
        SearchCase{"oneWordMissingNoMatch", NativeBrand::school, "lyceum utrecht", {}},
        SearchCase{"wordsMayOverlap", NativeBrand::school, "amers mersfoort", {"berg", "amer"}},
        // Only spaces split: a tab is part of the word.
        SearchCase{"tabDoesNotSplit", NativeBrand::school, "het\tvonk", {}},
        // Accented letters count as one character each.
        SearchCase{"graphemesCounted", NativeBrand::corporate, "é", {}}),
    [](const testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

TEST(TenantSearch, ListHeightGrowsPerMatchUpToTheCap)
{
    // These heights fit 26 per match plus 8: one match gives 34 and six give 164. Seven would give
    // 190, so the cap of 180 applies from there on.
    const std::vector<std::pair<std::size_t, int>> cases{{1, 34}, {6, 164}, {7, 180}, {500, 180}};
    for (const auto& [matches, height] : cases)
        EXPECT_EQ(TenantSearch::listHeight(matches), height) << matches;
}

TEST(TenantSearch, TheRememberedTenantMatchesExactly)
{
    EXPECT_EQ(TenantSearch::rememberedTenant(std::string("amer"), offered)->titel, "Amersfoort Lyceum");
    // Unlike the search, this lookup is case-sensitive: it compares stored keys, not typed text.
    EXPECT_FALSE(TenantSearch::rememberedTenant(std::string("AMER"), offered));
    EXPECT_FALSE(TenantSearch::rememberedTenant(std::string("gone"), offered));
    EXPECT_FALSE(TenantSearch::rememberedTenant(std::nullopt, offered));
}

} // namespace
