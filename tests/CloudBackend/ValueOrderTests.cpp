/*
 * Checks that compareValues puts values of different types into one total order, including NaN,
 * and mixed integers and doubles. A single table holds pairs with the expected ordering, and one
 * loop compares each pair in both directions. The rows climb through the type ranking, from null
 * through booleans, numbers, timestamps, strings, bytes, references and arrays to maps.
 * Neighbouring types meet in at least one row, so the ranks in between follow by transitivity.
 */
#include "CloudBackend/ValueOrder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;
using DesktopCore::Bytes;
using DesktopCore::DocumentReference;
using DesktopCore::Timestamp;
using Map = AnyValue::Map;

// The built-in comparison leaves NaN unordered even with itself. The rows using it need a definite
// answer: equal to itself, and before minus infinity.
const double nan = std::nan("");
const double infinity = std::numeric_limits<double>::infinity();
// Rounds up to 2^63 when converted to double, so comparing as doubles would call it equal to
// 9223372036854775808.0 instead of less.
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
// Exactly -2^63, which a double can hold, so here equality with the double is the right answer.
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// Turns an ordering into a word so that a failed expectation prints "less" or "greater";
// std::strong_ordering has no stream output of its own.
std::string name(std::strong_ordering order)
{
    return order < 0 ? "less" : order > 0 ? "greater" : "equal";
}

TEST(ValueOrder, OrdersWithinAndAcrossTypes)
{
    struct Case {
        std::string name;
        AnyValue a;
        AnyValue b;
        std::strong_ordering expected;
    };
    // Cross-type rows pick values that would mislead a comparison by content: infinity still
    // precedes a timestamp with negative seconds, and "zzz" precedes empty bytes. Within maps the
    // key outranks the value, so {a: 9} comes before {b: 0}, and size counts only once the shared
    // entries are equal.
    const std::vector<Case> cases = {
        {"null before false", AnyValue(), false, std::strong_ordering::less},
        {"false before true", false, true, std::strong_ordering::less},
        {"true before NaN", true, nan, std::strong_ordering::less},
        {"NaN equals NaN", nan, nan, std::strong_ordering::equal},
        {"NaN before minus infinity", nan, -infinity, std::strong_ordering::less},
        {"NaN before any integer", nan, int64Min, std::strong_ordering::less},
        {"integer 1 equals double 1.0", 1, 1.0, std::strong_ordering::equal},
        {"-0.0 equals 0", -0.0, 0, std::strong_ordering::equal},
        {"1 before 1.5", 1, 1.5, std::strong_ordering::less},
        {"-1.5 before -1", -1.5, -1, std::strong_ordering::less},
        // 2^53 + 1 has no double: converting the integer would call these equal.
        {"2^53+1 after the double 2^53", std::int64_t{9007199254740993}, 9007199254740992.0, std::strong_ordering::greater},
        {"int64 max before the double 2^63", int64Max, 9223372036854775808.0, std::strong_ordering::less},
        {"int64 min equals the double -2^63", int64Min, -9223372036854775808.0, std::strong_ordering::equal},
        {"infinity after int64 max", infinity, int64Max, std::strong_ordering::greater},
        {"numbers before timestamps", infinity, Timestamp{-100, 0}, std::strong_ordering::less},
        {"timestamps by seconds", Timestamp{1, 999'999'999}, Timestamp{2, 0}, std::strong_ordering::less},
        {"timestamps by nanoseconds", Timestamp{1, 5}, Timestamp{1, 6}, std::strong_ordering::less},
        {"timestamps before strings", Timestamp{1, 0}, "", std::strong_ordering::less},
        {"upper case before lower case", "Z", "a", std::strong_ordering::less},
        {"prefix first", "ab", "abc", std::strong_ordering::less},
        // UTF-8 byte order: U+FF5E (EF BD 9E) before U+1F600 (F0 ...); UTF-16 order is the reverse.
        {"UTF-8 byte order", "\xEF\xBD\x9E", "\xF0\x9F\x98\x80", std::strong_ordering::less},
        {"strings before bytes", "zzz", Bytes{}, std::strong_ordering::less},
        {"bytes unsigned", Bytes{0x7F}, Bytes{0x80}, std::strong_ordering::less},
        {"bytes prefix first", Bytes{1}, Bytes{1, 0}, std::strong_ordering::less},
        {"bytes before references", Bytes{0xFF}, DocumentReference{"(default)", "a/b"}, std::strong_ordering::less},
        {"references by database first", DocumentReference{"a", "z/z"}, DocumentReference{"b", "a/a"},
         std::strong_ordering::less},
        // Segment by segment: "a" before "a-c", although '/' sorts after '-' as a character.
        {"references by segment", DocumentReference{"d", "a/b"}, DocumentReference{"d", "a-c/x"}, std::strong_ordering::less},
        {"parent document before child", DocumentReference{"d", "a/b"}, DocumentReference{"d", "a/b/c/d"},
         std::strong_ordering::less},
        {"references before arrays", DocumentReference{"d", "a/b"}, AnyValue::array({}), std::strong_ordering::less},
        {"arrays element-wise", AnyValue::array({1, 2}), AnyValue::array({1, 3}), std::strong_ordering::less},
        {"arrays then by length", AnyValue::array({1}), AnyValue::array({1, 0}), std::strong_ordering::less},
        {"first difference decides", AnyValue::array({2}), AnyValue::array({1, 5}), std::strong_ordering::greater},
        {"arrays with equal numbers", AnyValue::array({1, 2.0}), AnyValue::array({1.0, 2}), std::strong_ordering::equal},
        {"arrays before maps", AnyValue::array({AnyValue(Map{})}), Map{}, std::strong_ordering::less},
        {"maps by value", Map{{"a", 1}}, Map{{"a", 2}}, std::strong_ordering::less},
        {"maps by key first", Map{{"a", 9}}, Map{{"b", 0}}, std::strong_ordering::less},
        {"maps then by size", Map{{"a", 1}}, Map{{"a", 1}, {"b", 0}}, std::strong_ordering::less},
    };
    // The row's name is attached to both expectations, since the words alone would not tell which
    // pair failed.
    for (const auto& test : cases) {
        EXPECT_EQ(name(compareValues(test.a, test.b)), name(test.expected)) << test.name;
        // Comparing 0 with an ordering flips it: less becomes greater and equal stays equal. This
        // catches a comparison that treats its two sides differently, for instance one that
        // handles integer against double but not double against integer.
        EXPECT_EQ(name(compareValues(test.b, test.a)), name(0 <=> test.expected)) << test.name << " (reversed)";
    }
}

} // namespace
} // namespace CloudBackend
