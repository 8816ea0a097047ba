/*
 * Covers the dynamic value type from construction to display, together with the timestamp it can
 * hold. The C++ type passed in decides the kind, and that kind then decides which accessors
 * answer, how two values compare and what describe() prints. Most tests are tables of rows, so a
 * new kind or edge case is usually one more row. The timestamp tests go to both ends of the
 * supported years, where a 64-bit nanosecond clock can no longer follow.
 */
#include "DesktopCore/AnyValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

using namespace DesktopCore;
using namespace std::chrono;

// C++ converts a pointer to bool implicitly, so without this rule a stray pointer could silently
// become a Bool value.
static_assert(!std::is_constructible_v<AnyValue, const int*>);
// A char is an integer type as well, and could otherwise be stored as a number where text was
// meant.
static_assert(!std::is_constructible_v<AnyValue, char>);

TEST(AnyValueTests, ConstructionPicksTheKind)
{
    struct Case {
        AnyValue value;
        AnyValue::Kind kind;
    };
    // The literal "text" must become a String although a character pointer also converts to bool.
    // 9223372036854775807 is the largest int64 and stays an Integer.
    const std::vector<Case> cases = {
        {AnyValue(), AnyValue::Kind::Null},
        {nullptr, AnyValue::Kind::Null},
        {false, AnyValue::Kind::Bool},
        {"text", AnyValue::Kind::String},
        {std::string_view("text"), AnyValue::Kind::String},
        {std::uint8_t(7), AnyValue::Kind::Integer},
        {std::int64_t(-7), AnyValue::Kind::Integer},
        {std::uint64_t(9223372036854775807ULL), AnyValue::Kind::Integer},
        // Above the int64 range an unsigned integer can only be kept as a double.
        {std::uint64_t(9223372036854775808ULL), AnyValue::Kind::Double},
        {0.5f, AnyValue::Kind::Double},
        {bytesOf("ab"), AnyValue::Kind::Bytes},
        {Timestamp{1, 2}, AnyValue::Kind::Timestamp},
        {DocumentReference{"db", "a/b"}, AnyValue::Kind::Reference},
        {AnyValue::array({}), AnyValue::Kind::Array},
        {AnyValue::map({}), AnyValue::Kind::Map},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.kind(), c.kind) << c.value.describe();
}

TEST(AnyValueTests, AccessorsAnswerOnlyForTheirOwnKind)
{
    const AnyValue integer = 3;
    EXPECT_EQ(integer.intValue(), 3);
    EXPECT_EQ(integer.doubleValue(), std::nullopt);
    // numberValue() is the one accessor here that widens an integer to a double; doubleValue()
    // stays strict. A bool counts as neither.
    EXPECT_EQ(integer.numberValue(), 3.0);
    EXPECT_EQ(integer.boolValue(), std::nullopt);
    EXPECT_EQ(integer.stringValue(), nullptr);

    const AnyValue flag = true;
    EXPECT_EQ(flag.intValue(), std::nullopt);
    EXPECT_EQ(flag.numberValue(), std::nullopt);
    EXPECT_EQ(AnyValue(2.5).intValue(), std::nullopt);

    const auto map = AnyValue::map({{"a", 1}, {"a", 2}, {"b", AnyValue::array({"x"})}});
    ASSERT_NE(map["a"], nullptr);
    EXPECT_EQ(map["a"]->intValue(), 2) << "a later duplicate key wins";
    EXPECT_EQ(map["missing"], nullptr);
    // A lookup that does not fit gives a null pointer instead of failing: an index on a map, an
    // index past the end, or a negative one.
    EXPECT_EQ(map[0], nullptr);
    ASSERT_NE(map["b"], nullptr);
    EXPECT_EQ(*(*map["b"])[0]->stringValue(), "x");
    EXPECT_EQ((*map["b"])[1], nullptr);
    EXPECT_EQ((*map["b"])[-1], nullptr);
}

TEST(AnyValueTests, Equality)
{
    EXPECT_EQ(AnyValue::map({{"a", 1}, {"b", "x"}}), AnyValue::map({{"b", "x"}, {"a", 1}}));
    EXPECT_NE(AnyValue(1), AnyValue(1.0)) << "integers and doubles are different kinds";
    EXPECT_NE(AnyValue(1), AnyValue(true));
    // NaN is unequal to itself, as in plain floating point, so a value holding NaN cannot be found
    // again by comparing.
    EXPECT_NE(AnyValue(std::numeric_limits<double>::quiet_NaN()), AnyValue(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_NE((AnyValue(DocumentReference{"a", "x/y"})), (AnyValue(DocumentReference{"b", "x/y"})));
    EXPECT_NE(AnyValue(Timestamp{1, 0}), AnyValue(Timestamp{1, 1}));
}

TEST(AnyValueTests, Describe)
{
    struct Case {
        AnyValue value;
        std::string text;
    };
    // Text is quoted only inside an array or map, where "1" must differ from 1, and map keys come
    // out sorted. Fractions lose their trailing zeros, so 120000000 ns prints as .12. Second
    // 253402300799 is the last of year 9999; one later no longer fits a four-digit year and is
    // printed as raw numbers.
    const std::vector<Case> cases = {
        {AnyValue(), "null"},
        {true, "true"},
        {-42, "-42"},
        {0.1, "0.1"},
        {"plain", "plain"},
        {bytesOf("abc"), "3 bytes"},
        {Bytes(), "0 bytes"},
        {Timestamp{1738315800, 0}, "2025-01-31T09:30:00Z"},
        {Timestamp{1738315800, 120000000}, "2025-01-31T09:30:00.12Z"},
        {Timestamp{-1, 999999999}, "1969-12-31T23:59:59.999999999Z"},
        {Timestamp{-62135596800, 0}, "0001-01-01T00:00:00Z"},
        {Timestamp{253402300799, 0}, "9999-12-31T23:59:59Z"},
        {Timestamp{253402300800, 0}, "253402300800s 0ns since 1970"},
        {DocumentReference{"(default)", "users/alice"}, "users/alice"},
        {AnyValue::array({1, "1", AnyValue()}), R"([1, "1", null])"},
        {AnyValue::map({{"b", "x"}, {"a", AnyValue::array({})}}), R"({a: [], b: "x"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.describe(), c.text);
}

TEST(AnyValueTests, TimestampsFromTimePoints)
{
    struct Case {
        system_clock::time_point moment;
        Timestamp timestamp;
        double milliseconds;
    };
    // Nanoseconds count forward from the second, so -1500 ms is second -2 plus 500000000 ns.
    const std::vector<Case> cases = {
        {system_clock::time_point(), {0, 0}, 0},
        {system_clock::time_point(seconds(1)), {1, 0}, 1000},
        {system_clock::time_point(milliseconds(1500)), {1, 500000000}, 1500},
        {system_clock::time_point(microseconds(1)), {0, 1000}, 0.001},
        // Before 1970 the nanoseconds stay positive and the seconds round down.
        {system_clock::time_point(milliseconds(-1500)), {-2, 500000000}, -1500},
    };
    for (const auto& c : cases) {
        const auto timestamp = Timestamp::fromTimePoint(c.moment);
        EXPECT_EQ(timestamp, c.timestamp) << timestamp.seconds << " " << timestamp.nanoseconds;
        EXPECT_EQ(timestamp.timePoint(), c.moment);
        EXPECT_DOUBLE_EQ(timestamp.millisecondsSince1970(), c.milliseconds);
    }
    // Year 9999 and year 1 lie beyond the clock's 64-bit nanoseconds.
    EXPECT_EQ((Timestamp{253402300799, 0}.timePoint()), system_clock::time_point::max());
    // Both ends are clamped rather than overflowed: 62135596800 seconds are about 6.2e19 ns, while
    // 64 bits reach about 9.2e18.
    EXPECT_EQ((Timestamp{-62135596800, 0}.timePoint()), system_clock::time_point::min());
    // Milliseconds must come from the stored fields; going through timePoint() would give the
    // clamped moment instead.
    EXPECT_DOUBLE_EQ((Timestamp{253402300799, 0}.millisecondsSince1970()), 253402300799000.0);
}
