/*
 * Exercises the byte encoding of stored values and the sort keys drawn from it. Values must
 * survive encodeValue and decodeValue exactly, and malformed bytes must come back as a dataLoss
 * error. orderKeyAt reads a field straight from encoded bytes, and its keys must compare as
 * compareValues does, or carry the unorderedKey mark when they cannot.
 */
#include "CloudBackend/Local/ValueEncoding.h"
#include "CloudBackend/ValueOrder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;
using DesktopCore::Bytes;
using DesktopCore::DocumentReference;
using DesktopCore::Timestamp;
using Map = AnyValue::Map;

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
const double infinity = std::numeric_limits<double>::infinity();

TEST(ValueEncoding, RoundTripsEveryKindExactly)
{
    // The string with a NUL needs its length of 18 spelled out, since construction from a plain
    // literal would stop at the NUL.
    const std::vector<AnyValue> values = {
        AnyValue(),
        true,
        false,
        int64Min,
        int64Max,
        -0.0,
        std::bit_cast<double>(std::uint64_t{0x7FF8'0000'0000'1234}), // a NaN with a payload
        infinity,
        std::string("text with \0 inside", 18),
        Bytes{0, 1, 0xFF},
        Timestamp{-62'135'596'800, 999'999'999},
        DocumentReference{"tenant", "a/b/c/d"},
        AnyValue::array({1, "x", AnyValue::array({}), Map{{"k", AnyValue()}}}),
        Map{{"", 1}, {"é", Map{{"deep", Bytes{}}}}},
    };
    for (const auto& value : values) {
        const auto encoded = encodeValue(value);
        const auto decoded = decodeValue(encoded);
        ASSERT_TRUE(decoded) << value.describe() << ": " << decoded.error().description();
        EXPECT_EQ(encodeValue(*decoded), encoded) << value.describe();
        // Doubles are compared by their bits because == would mislead both ways: a NaN is unequal
        // to itself, while -0.0 equals 0.0 and could lose its sign unnoticed.
        if (const auto number = value.doubleValue())
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*decoded->doubleValue()), std::bit_cast<std::uint64_t>(*number));
        else
            EXPECT_EQ(*decoded, value) << value.describe();
    }
}

TEST(ValueEncoding, CorruptInputGivesDataLossNeverACrash)
{
    const auto good = encodeValue(Map{{"list", AnyValue::array({1, "two"})}});
    std::vector<std::pair<std::string, Bytes>> cases = {
        {"empty", {}},
        {"unknown version", {2, 0}},
        {"unknown tag", {1, 42}},
        {"truncated integer", {1, 3, 1, 2}},
        {"string longer than the input", {1, 5, 0x80, 0x80, 0x80, 0x80, 0x01, 'a'}},
        {"count beyond the input", {1, 9, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
        {"bad nanoseconds", {1, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"trailing bytes", {1, 0, 0}},
        {"overlong length", {1, 5, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    };
    // Every cut of a good value is malformed.
    for (std::size_t size = 0; size < good.size(); ++size)
        cases.push_back({"cut at " + std::to_string(size), Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size))});
    // Nesting beyond the limit: a thousand one-element arrays.
    Bytes deep{1};
    // The array is complete down to its innermost value, so nothing but its depth gives a reason
    // to refuse it.
    for (int level = 0; level < 1000; ++level) deep.insert(deep.end(), {9, 1});
    deep.push_back(0);
    cases.push_back({"deep nesting", deep});

    for (const auto& [name, bytes] : cases) {
        const auto decoded = decodeValue(bytes);
        // Has to be fatal: calling error() on a result that holds a value is undefined.
        ASSERT_FALSE(decoded) << name;
        EXPECT_EQ(decoded.error().code, StatusCode::dataLoss) << name;
    }
}

TEST(ValueEncoding, OrderKeysSortAsTheValueOrderAndMarkWhatTheyCannotOrder)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Ascending, but neighbours may tie, as the two NaNs, the three zeros, and 1 with 1.0 do. Tied
    // values must give identical keys, or the document name could no longer decide between them.
    // "a", "a\0" and "ab" check that a text sorts before its own extensions, even where the next
    // byte is zero.
    const std::vector<AnyValue> ordered = {
        AnyValue(), false, true, nan, -nan, -infinity, -1e300, std::int64_t{-(std::int64_t{1} << 53)}, -2.5, -1, -0.0, 0,
        0.0, 5e-324, 1, 1.0, 1.5, std::int64_t{1} << 53, 1e300, infinity, Timestamp{int64Min / 2, 0},
        Timestamp{-1, 999'999'999}, Timestamp{0, 0}, Timestamp{0, 1}, Timestamp{1, 0}, std::string(), std::string("a"),
        std::string("a\0", 2), std::string("ab"), std::string("\xC3\xA9"), Bytes{}, Bytes{0x00}, Bytes{0xFF, 0x00},
    };
    // Places the value under a.b, so the key is found by descending through a nested map.
    const auto keyOf = [](const AnyValue& value) {
        return orderKeyAt(encodeValue(AnyValue(Map{{"a", Map{{"b", value}}}})), {"a", "b"});
    };
    // Pairs run in both directions and include each value with itself, so equality and symmetry
    // are checked as well.
    for (std::size_t i = 0; i < ordered.size(); ++i)
        for (std::size_t j = 0; j < ordered.size(); ++j) {
            const auto keyA = keyOf(ordered[i]);
            const auto keyB = keyOf(ordered[j]);
            ASSERT_TRUE(keyA && keyB);
            EXPECT_TRUE((*keyA <=> *keyB) == compareValues(ordered[i], ordered[j])) << i << " and " << j;
        }

    // 2^53 + 1 is 9007199254740993, which a double rounds to 9007199254740992, making it look
    // equal to 2^53. int64Min is marked too, although a double holds it exactly.
    const std::vector<AnyValue> unordered = {
        (std::int64_t{1} << 53) + 1, int64Min, DocumentReference{"(default)", "c/d"}, AnyValue::Array{1}, Map{{"k", 1}},
    };
    for (std::size_t i = 0; i < unordered.size(); ++i) EXPECT_EQ(keyOf(unordered[i]), Bytes{unorderedKey}) << i;

    // No value: a level missing or not a map, as valueAt has it; a fault in the bytes is marked.
    const auto fields = encodeValue(AnyValue(Map{{"a", 1}, {"m", Map{{"x", 2}}}}));
    EXPECT_EQ(orderKeyAt(fields, {"b"}), std::nullopt);
    EXPECT_EQ(orderKeyAt(fields, {"a", "x"}), std::nullopt);
    EXPECT_EQ(orderKeyAt(fields, {"m", "y"}), std::nullopt);
    EXPECT_TRUE(orderKeyAt(fields, {"m", "x"}));
    // The cut removes the end of the encoding, where x is stored. The answer must be the mark, not
    // nullopt, or a damaged document would pass for one without the field.
    EXPECT_EQ(orderKeyAt(Bytes(fields.begin(), fields.end() - 3), {"m", "x"}), Bytes{unorderedKey});
}

} // namespace
} // namespace CloudBackend
