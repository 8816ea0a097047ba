/*
 * Checks the exact text an OrderedJSON writes and the offset at which bad input is refused. Tables
 * carry the larger tests: a parse row goes through parse and then serialized, while number and
 * string texts are checked directly on their writers. The equality test builds on both, because
 * two values count as equal when their compact texts match, and equal values must also hash alike.
 * A change to how a number or a member is written can therefore change equality and hashing too.
 */
#include "ToolsIntegrations/OrderedJSON.h"

#include "support/JSONParsing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>

using ToolsIntegrations::jsonNumberText;
using ToolsIntegrations::jsonQuotedText;
using ToolsIntegrations::OrderedJSON;

namespace {

// Wraps inner in depth pairs of brackets, so nested(2, "7") gives [[7]]. The first depth
// characters are all opening brackets, which puts inner at offset depth.
std::string nested(int depth, std::string_view inner)
{
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(inner) + std::string(static_cast<std::size_t>(depth), ']');
}

struct ParseCase {
    std::string input;
    std::string written; // compact text of the parsed value, or empty when parsing fails
    // A negative value marks a row that must parse, so rows that leave it out expect success and
    // only those compare the written text.
    std::int64_t failOffset = -1;
};

TEST(OrderedJSONTest, ParsesAndWritesBackOrFailsAtTheRightOffset)
{
    // Offsets count from zero. A broken number or word reports its start ("1e" gives 0), a broken
    // string the offending character, and input that ends too soon its length ("[1" gives 2).
    // Blanks are skipped before the offset is taken, so {"a" 1} fails at 5, on the 1. The last
    // rows fix the depth limit: 512 empty arrays parse, but a 7 inside 512 arrays is already one
    // level too deep and fails at 512.
    const ParseCase cases[] = {
        {" { \"b\" : 1 , \"a\" : [ true , false , null ] } ", R"({"b":1,"a":[true,false,null]})"},
        // A repeated name keeps its first place and its last value.
        {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
        {"42", "42"},
        {"\"x\"", "\"x\""},
        {"null", "null"},
        {"+1", "1"},
        {"01", "1"},
        {".5", "0.5"},
        {"5.", "5"},
        {"1e400", "null"},
        {R"("\u00e9")", "\"\u00e9\""},
        {R"("\ud83d\ude00")", "\"\U0001F600\""},
        {R"("\ud83d")", "\"\uFFFD\""},
        {R"("\udc00")", "\"\uFFFD\""},
        {R"("\ud83d\u0041")", "\"\uFFFDA\""},
        {R"("a\/b")", "\"a/b\""},
        {R"("\u0000")", "\"\\u0000\""},
        {"[1,]", "", 3},
        {R"({"a":1,})", "", 7},
        {"{,}", "", 1},
        {R"({"a" 1})", "", 5},
        {"[1 2]", "", 3},
        {"1 x", "", 2},
        {"", "", 0},
        {"   ", "", 3},
        {"-", "", 0},
        {"1e", "", 0},
        {"--1", "", 0},
        {"+-1", "", 0},
        {"truex", "", 4},
        {"tru", "", 0},
        {"\"a\tb\"", "", 2},
        {R"("\x")", "", 2},
        {R"("\u12")", "", 3},
        {"\"abc", "", 4},
        {"\"abc\\", "", 5},
        {"[1", "", 2},
        {R"({"a")", "", 4},
        {"\xff", "", 0},
        {nested(512, ""), nested(512, "")},
        {nested(513, ""), "", 512},
        {nested(512, "7"), "", 512},
    };
    for (const auto& c : cases) {
        const auto parsed = OrderedJSON::parse(c.input);
        if (c.failOffset < 0) {
            // The streamed message is evaluated only when the assertion fails, so error() is not
            // read on a successful parse.
            ASSERT_TRUE(parsed.has_value()) << c.input.substr(0, 60) << " fails at " << parsed.error().offset;
            EXPECT_EQ(parsed->serialized(), c.written) << c.input.substr(0, 60);
        } else {
            ASSERT_FALSE(parsed.has_value()) << c.input.substr(0, 60);
            EXPECT_EQ(parsed.error().offset, c.failOffset) << c.input.substr(0, 60);
        }
    }
}

TEST(OrderedJSONTest, VeryDeepNestingIsAnErrorNotACrash)
{
    // The parser must give up at the 513th bracket, which sits at offset 512. Following a million
    // levels down by recursion could exhaust the stack.
    const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    const auto parsed = OrderedJSON::parse(deep);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().offset, 512);
    EXPECT_EQ(parsed.error().errorDescription(), "Invalid JSON at offset 512.");
    // These objects are never closed, so the text is invalid at any depth limit. The check is that
    // parse returns an error for 100000 open objects instead of crashing.
    const std::string objects = [] {
        std::string text;
        for (int i = 0; i < 100000; ++i) text += "{\"a\":";
        return text;
    }();
    EXPECT_FALSE(OrderedJSON::parse(objects).has_value());
}

TEST(OrderedJSONTest, WritesNumbersInTheSharedForm)
{
    // Whole numbers lose their fraction and minus zero its sign. The rows on both sides of a
    // switch in notation matter most: 1e-6 is written out as 0.000001 but 1e-7 keeps its exponent,
    // and 2^60 is written in full while 1e21 becomes 1e+21. NaN and the infinities become null,
    // since JSON has no number for them.
    const std::pair<double, std::string> cases[] = {
        {1.0, "1"},
        {-0.0, "0"},
        {3.0, "3"},
        {-42.0, "-42"},
        {0.1, "0.1"},
        {0.5, "0.5"},
        {0.000015, "0.000015"},
        {1e-6, "0.000001"},
        {1e-7, "1e-7"},
        {1.5e-10, "1.5e-10"},
        {123.456, "123.456"},
        {1234.5, "1234.5"},
        {-2.25, "-2.25"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {9007199254740992.0, "9007199254740992"},
        {std::ldexp(1.0, 60), "1152921504606846976"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& [number, text] : cases) EXPECT_EQ(jsonNumberText(number), text) << number;
}

TEST(OrderedJSONTest, WritesStringsWithOnlyTheNeededEscapes)
{
    EXPECT_EQ(jsonQuotedText("a\nb\x01"), "\"a\\nb\\u0001\"");
    // Control characters with a short escape use it and others get four lowercase hex digits. 0x1f
    // is the last one that needs an escape.
    EXPECT_EQ(jsonQuotedText("\b\t\f\r\"\\\x1f"), "\"\\b\\t\\f\\r\\\"\\\\\\u001f\"");
    // The slash, the accented letter and 0x7f pass through unchanged.
    EXPECT_EQ(jsonQuotedText("a/b \u00e9 \x7f"), "\"a/b \u00e9 \x7f\"");
}

TEST(OrderedJSONTest, ConvertsToAndFromTheSharedValue)
{
    const auto shared = TestSupport::parsedJSON(R"({"z":[1,{"b":true,"a":null}],"a":"x"})");
    // Member order does not survive the shared value: z before a in the input comes out as a
    // before z, inside the nested object as well.
    EXPECT_EQ(OrderedJSON::fromJSONValue(shared).serialized(), R"({"a":"x","z":[1,{"a":null,"b":true}]})");

    // A value built with a repeated name: the last one wins in the shared value and the lookup.
    const auto built = OrderedJSON::object({{"a", OrderedJSON(1)}, {"b", OrderedJSON(2)}, {"a", OrderedJSON(3)}});
    // Building keeps both members named a, whereas the parser would fold the same text into
    // {"a":3,"b":2}.
    EXPECT_EQ(built.serialized(), R"({"a":1,"b":2,"a":3})");
    EXPECT_EQ(built["a"]->serialized(), "3");
    EXPECT_EQ(built.jsonValue(), TestSupport::parsedJSON(R"({"a":3,"b":2})"));
    EXPECT_EQ(built["missing"], nullptr);
    // The lookup returns a pointer, and a value that is not an object answers null just as a
    // missing name does.
    EXPECT_EQ(OrderedJSON(1)["a"], nullptr);
}

struct EqualityCase {
    OrderedJSON left;
    OrderedJSON right;
    bool equal;
    const char* why;
};

TEST(OrderedJSONTest, ValuesAreEqualExactlyWhenTheirCompactTextsAreAndHashAlike)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const auto ab = OrderedJSON::object({{"a", OrderedJSON(1)}, {"b", OrderedJSON(2)}});
    const auto ba = OrderedJSON::object({{"b", OrderedJSON(2)}, {"a", OrderedJSON(1)}});
    // The expected results follow the written text, not the rules for doubles: NaN equals NaN here
    // because both print null, and 0.1 + 0.2 differs from 0.3 because it prints
    // 0.30000000000000004.
    const EqualityCase cases[] = {
        {ab, ba, false, "member order is part of the value"},
        {ab, *OrderedJSON::parse(R"( { "a" : 1.0 , "b" : 2 } )"), true, "parsed and built alike"},
        {OrderedJSON(1), OrderedJSON(1.0), true, "1 and 1.0"},
        {OrderedJSON(0.0), OrderedJSON(-0.0), true, "zero and minus zero"},
        {OrderedJSON(nan), OrderedJSON(), true, "NaN prints as null"},
        {OrderedJSON(-infinity), OrderedJSON(nan), true, "every non-finite number"},
        {OrderedJSON(OrderedJSON::Array{OrderedJSON(infinity)}), *OrderedJSON::parse("[null]"), true, "nested too"},
        {OrderedJSON(0.1 + 0.2), OrderedJSON(0.3), false, "shortest digits differ"},
        {OrderedJSON("1"), OrderedJSON(1), false, "a string is not a number"},
        {OrderedJSON("null"), OrderedJSON(), false, "nor null"},
        {OrderedJSON(true), OrderedJSON(1), false, "a Boolean is not a number"},
        {OrderedJSON(OrderedJSON::Array{}), OrderedJSON::object({}), false, "empty array and empty object"},
        {OrderedJSON::object({{"a", OrderedJSON(1)}, {"a", OrderedJSON(2)}}), *OrderedJSON::parse(R"({"a":1,"a":2})"),
         false, "a built repeated name against the parser's one member"},
        {OrderedJSON("\u00e9"), OrderedJSON("e\u0301"), false, "names and texts compare by code point"},
    };
    for (const auto& [left, right, equal, why] : cases) {
        EXPECT_EQ(left == right, equal) << why;
        EXPECT_EQ(right == left, equal) << why;
        EXPECT_EQ(left != right, !equal) << why;
        // Hashes are compared for equal pairs only, since unequal values are allowed to collide.
        if (equal) {
            EXPECT_EQ(std::hash<OrderedJSON>{}(left), std::hash<OrderedJSON>{}(right)) << why;
        }
    }

    // Six values go in and two merge: NaN with null, and minus zero with zero. If their hashes
    // differed, the set could keep them apart even though == holds.
    const std::unordered_set<OrderedJSON> set{OrderedJSON(), OrderedJSON(nan), OrderedJSON(0.0), OrderedJSON(-0.0), ab, ba};
    EXPECT_EQ(set.size(), 4u); // null, zero, ab, ba
}

} // namespace
