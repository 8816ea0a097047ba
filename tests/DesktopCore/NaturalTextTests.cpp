#include "DesktopCore/NaturalText.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace DesktopCore;

namespace {

TEST(NaturalText, OrdersNamesAsAFileBrowserDoes)
{
    // "C" stands for a process whose locale is POSIX: it still collates, not by code point.
    for (const auto* language : {"nl", "en", "C"}) {
        const NaturalOrder order(language);
        std::vector<std::string> names = {"Zeta", "Item 10", "item 3", "apple", "Item 2", "Álvaro", "Item 1"};
        order.stableSort(names, [](const std::string& name) -> const std::string& { return name; });
        EXPECT_EQ(names, (std::vector<std::string>{"Álvaro", "apple", "Item 1", "Item 2", "item 3", "Item 10", "Zeta"})) << language;

        struct Case {
            std::string a, b;
            int sign;
        };
        const std::vector<Case> cases = {
            {"Item 2", "Item 10", -1}, {"item", "ITEM", 0}, {"e", "é", -1}, {"les 9b", "les 10a", -1}, {"", "a", -1}, {"b", "a", 1},
        };
        for (const auto& entry : cases) {
            const auto sign = [](int value) { return (value > 0) - (value < 0); };
            EXPECT_EQ(sign(order.compare(entry.a, entry.b)), entry.sign) << language << ": " << entry.a << " / " << entry.b;
            EXPECT_EQ(sign(order.sortKey(entry.a).compare(order.sortKey(entry.b))), entry.sign) << "keys order as compare: " << entry.a;
        }
    }
}

TEST(NaturalText, EqualNamesKeepTheirOrder)
{
    std::vector<std::pair<std::string, int>> items = {{"b", 1}, {"A", 2}, {"B", 3}, {"a", 4}};
    NaturalOrder("nl").stableSort(items, [](const auto& item) -> const std::string& { return item.first; });
    EXPECT_EQ(items, (std::vector<std::pair<std::string, int>>{{"A", 2}, {"a", 4}, {"b", 1}, {"B", 3}}));
}

TEST(NaturalText, FoldedContains)
{
    struct Case {
        std::string text, query;
        bool found;
    };
    const std::vector<Case> cases = {
        {"Mon École", "  école \n", true},      // trimmed, case folded
        {"Café", "CAFÉ", true},
        {"cafe", "CAFÉ", false},                 // accents count both ways
        {"Café", "cafe", false},
        {"ΟΔΥΣΣΕΥΣ", "οδυσσευσ", true},         // not ASCII only
        {"Straße", "STRASSE", false},            // simple folding: one code point each
        {"anything", " \u00A0\u3000", true},     // blank queries find everything
        {"", "a", false},
        {"\xFF" "abc", "ABC", true},             // ill-formed bytes do not stop the search
    };
    for (const auto& entry : cases) EXPECT_EQ(foldedContains(entry.text, entry.query), entry.found) << entry.text << " / " << entry.query;

    const FoldedQuery query("  ÉCOLE");
    EXPECT_EQ(query.folded(), "école");
    EXPECT_TRUE(query.foundIn(foldedCase("Ma petite ÉCOLE")));
    EXPECT_TRUE(FoldedQuery("\t ").isEmpty());
}

TEST(NaturalText, CanonicallyComposedJoinsCombiningAccentsOnly)
{
    const struct {
        std::string text;
        std::string composed;
    } cases[] = {
        {"cafe\u0301", "caf\u00e9"},
        {"caf\u00e9", "caf\u00e9"},
        {"cafe", "cafe"},
        {"", ""},
        {"A\u030A", "\u00c5"},
        {"caf\xe9", "caf\ufffd"},
    };
    for (const auto& entry : cases) EXPECT_EQ(canonicallyComposed(entry.text), entry.composed) << entry.text;
}

TEST(NaturalText, TrimmedWhiteSpaceTakesEveryUnicodeSpaceAndLineBreakAtTheEnds)
{
    const struct {
        std::string_view text;
        std::string_view trimmed;
    } cases[] = {
        {"  a b  ", "a b"},
        {"\t\r\n a \n", "a"},
        {"\u00a0a\u00a0", "a"},
        {"\u3000a\u2028\u2029", "a"},
        {"\u0085a", "a"},
        {" \u00a0\t", ""},
        {"a\u00a0b", "a\u00a0b"},
        {"", ""},
        {"\xff a", "\xff a"},
    };
    for (const auto& c : cases) EXPECT_EQ(DesktopCore::trimmedWhiteSpace(c.text), c.trimmed) << c.text;
}

// The numeric form names the largest whole unit; the named form takes the language's own word
// where it has one ("yesterday", "last week") and the numeric form elsewhere.
TEST(NaturalText, RelativeTimeInTheLargestWholeUnitNumericOrNamed)
{
    using namespace std::chrono;
    const system_clock::time_point now = sys_days{year{2026} / 3 / 15} + hours{12};
    struct Case {
        bool named;
        system_clock::duration ago;
        std::string language, expected;
    };
    const std::vector<Case> cases = {
        {false, seconds{59}, "en", "59 seconds ago"}, {false, minutes{5}, "en", "5 minutes ago"},
        {false, hours{26}, "en", "1 day ago"},        {false, days{3}, "nl", "3 dagen geleden"},
        {false, days{15}, "en", "2 weeks ago"},       {false, days{400}, "en", "1 year ago"},
        {false, -hours{2}, "en", "in 2 hours"},       {true, hours{26}, "en", "yesterday"},
        {true, hours{26}, "nl", "gisteren"},          {true, days{3}, "en", "3 days ago"},
        {true, days{8}, "en", "last week"},           {true, days{400}, "en", "last year"},
        {true, -hours{30}, "en", "tomorrow"},         {true, minutes{5}, "en", "5 minutes ago"},
    };
    for (const auto& entry : cases) {
        const auto shown = entry.named ? namedRelativeTime(now - entry.ago, now, entry.language)
                                       : relativeTime(now - entry.ago, now, entry.language);
        EXPECT_EQ(shown, entry.expected) << (entry.named ? "named: " : "numeric: ") << entry.expected;
    }
}

} // namespace
