/*
 * Pins down how tool arguments of the wrong type or shape are read. Each reader looks up a member
 * by name in a JSON value and either converts it or reports nothing: an error from
 * requiredStringArgument, an empty optional from the string, integer and Boolean readers, an empty
 * list from stringListArgument. The tables run mostly through with, which wraps a value as member
 * "v", and compare against std::nullopt where the reader must refuse.
 */
#include "DesktopAgent/Tools/ToolArguments.h"

#include <gtest/gtest.h>

#include <limits>

using namespace DesktopAgent;
using DesktopCore::JSONValue;

namespace {

// Arguments with one member "v".
JSONValue with(JSONValue value) { return JSONValue::object({{"v", std::move(value)}}); }

// 4 MiB of digits: valid as a string, far too large for an integer and no Boolean. The tests below
// expect each of these answers without a crash.
const std::string huge(4 * 1024 * 1024, '7');

} // namespace

TEST(ToolArgumentsTests, RequiredString)
{
    // An empty string counts as present; only a missing or non-string member is an error.
    EXPECT_EQ(requiredStringArgument("v", with("x")), "x");
    EXPECT_EQ(requiredStringArgument("v", with("")), "");
    const std::string message = "Missing required argument 'v' (a string).";
    // A number is refused with the same text as a missing member.
    for (const auto& arguments : {with(5), with(JSONValue()), JSONValue::object({}), JSONValue("v"), JSONValue::array({"v"}),
                                  JSONValue::object({{"__raw_arguments", "{\"v\": \"x\""}})}) {
        const auto read = requiredStringArgument("v", arguments);
        ASSERT_FALSE(read) << arguments.jsonString();
        EXPECT_EQ(read.error().message, message);
    }
    // Comparing sizes keeps a failure message from printing megabytes of text.
    EXPECT_EQ(requiredStringArgument("v", with(huge))->size(), huge.size());
}

TEST(ToolArgumentsTests, StringReadsNumbersAsText)
{
    struct Case {
        const char* name;
        JSONValue value;
        std::optional<std::string> text;
    };
    // Whole doubles lose their fraction part, so 3.0 reads as "3". Near 2^63 doubles lie 1024
    // apart, which makes 9223372036854774784 (2^63 - 1024) the largest one that still fits a
    // signed 64-bit integer. Infinity has no such text and is refused, as are Booleans, which do
    // not become "true".
    const std::vector<Case> cases = {
        {"string", "abc", "abc"},
        {"empty string", "", ""},
        {"whole number", 5, "5"},
        {"whole double", 3.0, "3"},
        {"negative whole", -7.0, "-7"},
        {"fraction", 5.25, "5.25"},
        {"half", 2.5, "2.5"},
        {"shortest round trip", 0.1, "0.1"},
        {"largest whole below 2^63", 9223372036854774784.0, "9223372036854774784"},
        {"infinity", std::numeric_limits<double>::infinity(), std::nullopt},
        {"Boolean", true, std::nullopt},
        {"null", JSONValue(), std::nullopt},
        {"array", JSONValue::array({"a"}), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(stringArgument("v", with(c.value)), c.text) << c.name;
    // Beyond 64 bits some text comes out; what matters is that nothing breaks.
    EXPECT_TRUE(stringArgument("v", with(1e300)).has_value());
    // Arguments that are not an object have no members to find.
    EXPECT_FALSE(stringArgument("v", JSONValue::array({})));
}

TEST(ToolArgumentsTests, IntegerFromNumbersAndText)
{
    struct Case {
        const char* name;
        JSONValue value;
        std::optional<std::int64_t> number;
    };
    // Numbers are cut toward zero, so 7.9 gives 7 and -7.9 gives -7, but text must be a whole
    // decimal integer: "4.0" is refused. The limits are exact: "9223372036854775807" is read and
    // one more is not. 1e19 and NaN have no 64-bit value to convert to. The no-break space is a
    // separate literal because \xA0 would otherwise take the digits 42 into its escape.
    const std::vector<Case> cases = {
        {"truncated", 7.9, 7},
        {"negative truncated", -7.9, -7},
        {"blanks around", " 42\t", 42},
        {"no-break space around", "\xC2\xA0" "42", 42},
        {"plus", "+3", 3},
        {"minus zero", "-0", 0},
        {"lowest", "-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"highest", "9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"overflow", "9223372036854775808", std::nullopt},
        {"huge digits", huge, std::nullopt},
        {"fraction text", "4.0", std::nullopt},
        {"hexadecimal", "0x10", std::nullopt},
        {"line break is not trimmed", "42\n", std::nullopt},
        {"sign only", "-", std::nullopt},
        {"empty", "", std::nullopt},
        {"two signs", "+-1", std::nullopt},
        {"number beyond 64 bits", 1e19, std::nullopt},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {"Boolean", true, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(intArgument("v", with(c.value)), c.number) << c.name;
}

TEST(ToolArgumentsTests, BooleanFromText)
{
    struct Case {
        const char* name;
        JSONValue value;
        std::optional<bool> flag;
    };
    // Letter case is ignored, but blanks are not trimmed, unlike in intArgument: " true" gives
    // nothing. The number 1 is not taken as true either.
    const std::vector<Case> cases = {
        {"true", true, true},      {"false", false, false}, {"TRUE", "TRUE", true},   {"False", "False", false},
        {"yes", "yes", std::nullopt}, {"number 1", 1, std::nullopt}, {" true", " true", std::nullopt},
        {"huge text", huge, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(boolArgument("v", with(c.value)), c.flag) << c.name;
}

TEST(ToolArgumentsTests, StringList)
{
    // Elements are strings or objects with a string under "text". Here "a" and "b" remain; the
    // number 3, the object without "text" and the one whose "text" is 4 are skipped without
    // failing the whole list.
    const auto mixed = JSONValue::array({"a", JSONValue::object({{"text", "b"}}), 3, JSONValue::object({{"x", "y"}}),
                                         JSONValue::object({{"text", 4}})});
    EXPECT_EQ(stringListArgument("v", with(mixed)), (std::vector<std::string>{"a", "b"}));
    // A lone string becomes a list of one, but a lone object does not, even though the same object
    // inside an array would give "b".
    EXPECT_EQ(stringListArgument("v", with("a")), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(stringListArgument("v", with(JSONValue::object({{"text", "b"}}))).empty());
    EXPECT_TRUE(stringListArgument("v", JSONValue::object({})).empty());
    EXPECT_TRUE(stringListArgument("v", JSONValue("not an object")).empty());
}

TEST(ToolArgumentsTests, RawArgumentsReadAsMissing)
{
    // What the accumulator makes of arguments that were not JSON: every reader finds nothing.
    const auto raw = JSONValue::object({{"__raw_arguments", "{\"path\": \"a"}});
    // The raw text does mention "path", but the readers look at members and do not search inside
    // that text.
    EXPECT_FALSE(requiredStringArgument("path", raw));
    EXPECT_FALSE(stringArgument("path", raw));
    EXPECT_FALSE(intArgument("path", raw));
    EXPECT_FALSE(boolArgument("path", raw));
    EXPECT_TRUE(stringListArgument("path", raw).empty());
}
