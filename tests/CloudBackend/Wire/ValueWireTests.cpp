/*
 * Checks the codec between AnyValue and its JSON wire form in both directions, together with the
 * timestamps and resource names it relies on. Encoding must give one exact text, while decoding
 * takes further spellings, so the accepted and refused variants are tested through decodeValue
 * alone. A refused value comes back as an invalidArgument error whose message tells where in the
 * nested value the trouble lies. The project name goes into both calls: encoding writes it into
 * references, and decoding refuses a reference that names another project.
 */
#include "CloudBackend/Wire/ValueWire.h"

#include "CloudBackend/Wire/ResourceNameWire.h"
#include "CloudBackend/Wire/WireTestValues.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace CloudBackend {
namespace {

using namespace WireTestValues;
using DesktopCore::Bytes;

// One value and its wire text. The text is compared character by character, so it also fixes the
// order of members, the number format and the lack of spaces, not just the meaning of the JSON.
struct ValueCase {
    std::string name;
    AnyValue value;
    std::string wire;
};

TEST(ValueWire, EncodeToTheProtocolFormAndReadBackExactly)
{
    // The member name carries the type, not the look of the number: 2.0 is written as a bare 2 and
    // still reads back as a double because it sits under doubleValue. Nanoseconds count forward
    // from the second, also before 1970, so {-1, 500'000'000} is half a second before the epoch
    // and prints as 23:59:59.500. The bytes 00 01 FF form the six-bit groups 0, 0, 7 and 63, which
    // base64 writes as AAH/.
    const std::vector<ValueCase> cases = {
        {"null", AnyValue(), R"({"nullValue":null})"},
        {"true", AnyValue(true), R"({"booleanValue":true})"},
        {"integer", AnyValue(42), R"({"integerValue":"42"})"},
        // Integers are strings on the wire, so the whole 64-bit range stays exact.
        {"int64 max", AnyValue(std::numeric_limits<std::int64_t>::max()), R"({"integerValue":"9223372036854775807"})"},
        {"int64 min", AnyValue(std::numeric_limits<std::int64_t>::min()), R"({"integerValue":"-9223372036854775808"})"},
        {"double", AnyValue(1.5), R"({"doubleValue":1.5})"},
        {"whole double", AnyValue(2.0), R"({"doubleValue":2})"},
        {"double beyond 2^53", AnyValue(9007199254740994.0), R"({"doubleValue":9.007199254740994e+15})"},
        {"smallest subnormal", AnyValue(5e-324), R"({"doubleValue":5e-324})"},
        {"largest double", AnyValue(1.7976931348623157e308), R"({"doubleValue":1.7976931348623157e+308})"},
        {"negative zero", AnyValue(-0.0), R"({"doubleValue":"-0"})"},
        {"NaN", AnyValue(std::numeric_limits<double>::quiet_NaN()), R"({"doubleValue":"NaN"})"},
        {"infinity", AnyValue(std::numeric_limits<double>::infinity()), R"({"doubleValue":"Infinity"})"},
        {"minus infinity", AnyValue(-std::numeric_limits<double>::infinity()), R"({"doubleValue":"-Infinity"})"},
        {"string", AnyValue("a \"q\" é 😀"), R"({"stringValue":"a \"q\" é 😀"})"},
        {"bytes", AnyValue(Bytes{0x00, 0x01, 0xFF}), R"({"bytesValue":"AAH/"})"},
        {"empty bytes", AnyValue(Bytes{}), R"({"bytesValue":""})"},
        {"timestamp micros", AnyValue(Timestamp{1704067200, 123456000}),
         R"({"timestampValue":"2024-01-01T00:00:00.123456Z"})"},
        {"timestamp nanos", AnyValue(Timestamp{1704067200, 5}),
         R"({"timestampValue":"2024-01-01T00:00:00.000000005Z"})"},
        {"timestamp before 1970", AnyValue(Timestamp{-1, 500'000'000}),
         R"({"timestampValue":"1969-12-31T23:59:59.500Z"})"},
        {"reference", reference("users/alice"),
         R"({"referenceValue":"projects/demo/databases/(default)/documents/users/alice"})"},
        {"tenant reference", AnyValue(DesktopCore::DocumentReference{"acme", "a/b/c/d"}),
         R"({"referenceValue":"projects/demo/databases/acme/documents/a/b/c/d"})"},
        {"empty array", AnyValue(AnyValue::Array{}), R"({"arrayValue":{}})"},
        {"empty map", AnyValue(AnyValue::Map{}), R"({"mapValue":{}})"},
        {"nested",
         AnyValue::map({{"list", AnyValue::array({1, "x", AnyValue::map({{"deep", true}})})}, {"n", AnyValue()}}),
         R"({"mapValue":{"fields":{"list":{"arrayValue":{"values":[{"integerValue":"1"},{"stringValue":"x"},)"
         R"({"mapValue":{"fields":{"deep":{"booleanValue":true}}}}]}},"n":{"nullValue":null}}}})"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The decoder is fed the encoder's own output, not the expected text, so a wrong encoding
        // is reported by the comparison below and the round trip is still tried.
        const auto encoded = text(encodeValue(testCase.value, project));
        EXPECT_EQ(encoded, testCase.wire);
        const auto decoded = decodeValue(parsedJSON(encoded), project);
        ASSERT_TRUE(decoded) << decoded.error().message;
        // Ordinary floating-point comparison would not do here: NaN differs from itself, and -0.0
        // equals 0.0, so a lost sign would go unnoticed.
        EXPECT_TRUE(sameValue(*decoded, testCase.value)) << decoded->describe();
    }
}

TEST(ValueWire, EveryDoubleSurvivesTheJSONNumberForm)
{
    // The fixed seed gives the same sequence on each run, so a failure can be repeated. Random bit
    // patterns, unlike random magnitudes, spread over the whole exponent range and both signs.
    std::mt19937_64 random(20240101);
    int checked = 0;
    while (checked < 20000) {
        const double number = std::bit_cast<double>(random());
        // NaN and the infinities travel as strings and have their own rows in the table above.
        // Skipping them before the counter moves keeps the number of finite values checked at
        // 20000.
        if (!std::isfinite(number)) continue;
        ++checked;
        const auto wire = text(encodeValue(AnyValue(number), project));
        const auto decoded = decodeValue(parsedJSON(wire), project);
        ASSERT_TRUE(decoded) << wire;
        // A number without a fraction must still come back as a double, not as an integer; the
        // next line dereferences the result, so the test has to stop here if it is missing.
        ASSERT_TRUE(decoded->doubleValue()) << wire;
        // Comparing the bits rather than the numbers also catches a change from -0.0 to 0.0.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(*decoded->doubleValue()), std::bit_cast<std::uint64_t>(number)) << wire;
    }
}

TEST(ValueWire, AcceptsTheOtherSpellingsTheProtocolAllows)
{
    // These forms are read but not written by the encoder. The offset is subtracted, so
    // 02:00:00.1+02:00 is midnight UTC plus 100'000'000 nanoseconds. In bytes, '_' from the
    // URL-safe alphabet stands for the same 63 as '/', and missing padding is accepted, so AAE
    // gives 00 01. Empty \"values\" and \"fields\" members mean the same as leaving them out.
    const std::vector<std::pair<std::string, AnyValue>> cases = {
        {R"({"integerValue":42})", AnyValue(42)},
        {R"({"integerValue":"-7"})", AnyValue(-7)},
        {R"({"doubleValue":"1.25"})", AnyValue(1.25)},
        {R"({"nullValue":"NULL_VALUE"})", AnyValue()},
        {R"({"timestampValue":"2024-01-01T02:00:00.1+02:00"})", AnyValue(Timestamp{1704067200, 100'000'000})},
        {R"({"timestampValue":"2024-02-29t00:00:00z"})", AnyValue(Timestamp{1709164800, 0})},
        {R"({"bytesValue":"AAH_"})", AnyValue(Bytes{0x00, 0x01, 0xFF})},
        {R"({"bytesValue":"AAE"})", AnyValue(Bytes{0x00, 0x01})},
        {R"({"arrayValue":{"values":[]}})", AnyValue(AnyValue::Array{})},
        {R"({"mapValue":{"fields":{}}})", AnyValue(AnyValue::Map{})},
    };
    for (const auto& [wire, expected] : cases) {
        const auto decoded = decodeValue(parsedJSON(wire), project);
        ASSERT_TRUE(decoded) << wire << ": " << decoded.error().message;
        EXPECT_TRUE(sameValue(*decoded, expected)) << wire << " gave " << decoded->describe();
    }
}

TEST(ValueWire, RefusesMalformedValuesNamingThePlace)
{
    // Each input is paired with a piece of the message it must produce. Some rows sit just past a
    // limit: 9223372036854775808 is one above the largest int64, 2023 has no 29 February, and ten
    // fraction digits are one more than nanoseconds hold. AB== is refused because its second
    // character leaves set bits beyond the single byte it encodes. A reference ending in
    // documents/a names a collection, not a document.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({})", "exactly one member"},
        {R"({"stringValue":"a","integerValue":"1"})", "exactly one member"},
        {R"({"geoPointValue":{"latitude":1,"longitude":2}})", "unknown value type \"geoPointValue\""},
        {R"({"integerValue":"12x"})", "integerValue"},
        {R"({"integerValue":"9223372036854775808"})", "integerValue"},
        {R"({"integerValue":1.5})", "integerValue"},
        {R"({"doubleValue":"fast"})", "doubleValue"},
        {R"({"booleanValue":"true"})", "booleanValue"},
        {R"({"timestampValue":"2024-13-01T00:00:00Z"})", "timestampValue"},
        {R"({"timestampValue":"2023-02-29T00:00:00Z"})", "timestampValue"},
        {R"({"timestampValue":"2024-01-01T00:00:00.1234567890Z"})", "timestampValue"},
        {R"({"timestampValue":"2024-01-01T00:00:00"})", "timestampValue"},
        {R"({"bytesValue":"@@@@"})", "bytesValue"},
        {R"({"bytesValue":"AB=="})", "bytesValue"},
        {R"({"referenceValue":"projects/other/databases/(default)/documents/a/b"})", "another project"},
        {R"({"referenceValue":"projects/demo/databases/(default)/documents/a"})", "referenceValue"},
        {R"({"referenceValue":"users/alice"})", "referenceValue"},
        {R"({"arrayValue":{"values":[{"arrayValue":{}}]}})", "arrayValue.values[0]: an array cannot hold an array"},
        {R"({"mapValue":{"fields":{"a":{"mapValue":{"fields":{"b":{"stringValue":1}}}}}}})",
         "mapValue.fields.a.mapValue.fields.b.stringValue: expected a string"},
        {R"({"arrayValue":{"values":[{"nullValue":null},{"bogus":1}]}})", "arrayValue.values[1]: unknown value type"},
    };
    for (const auto& [wire, fragment] : cases) {
        const auto decoded = decodeValue(parsedJSON(wire), project);
        // A value that decodes by mistake has no error to inspect, so the test must stop before
        // the lines below read it.
        ASSERT_FALSE(decoded) << wire;
        EXPECT_EQ(decoded.error().code, StatusCode::invalidArgument);
        // Searching for a fragment leaves the rest of the wording free to change, but the path to
        // the bad member, such as arrayValue.values[1], stays fixed where a row spells it out.
        EXPECT_NE(decoded.error().message.find(fragment), std::string::npos)
            << wire << " → " << decoded.error().message;
    }
}

TEST(ValueWire, TimestampsCoverTheProtocolRange)
{
    // The second and third rows are the first and last moments of the range, from year 1 to year
    // 9999. The fraction is written in groups of three digits and left out when zero, so
    // 120'000'000 nanoseconds give .120 and not .12. The year 2000 is a leap year because it
    // divides by 400.
    const std::vector<std::pair<Timestamp, std::string>> cases = {
        {{0, 0}, "1970-01-01T00:00:00Z"},
        {{-62135596800, 0}, "0001-01-01T00:00:00Z"},
        {{253402300799, 999'999'999}, "9999-12-31T23:59:59.999999999Z"},
        {{951782400, 0}, "2000-02-29T00:00:00Z"},
        {{1704067200, 120'000'000}, "2024-01-01T00:00:00.120Z"},
    };
    for (const auto& [moment, wire] : cases) {
        EXPECT_EQ(formatTimestamp(moment), wire);
        EXPECT_EQ(parseTimestamp(wire), std::optional<Timestamp>(moment)) << wire;
    }
    // Four near misses: a year below 1, hour 24, a decimal point with no digits after it, and a
    // trailing space, which shows that the whole text must be consumed.
    EXPECT_EQ(parseTimestamp("0000-12-31T00:00:00Z"), std::nullopt);
    EXPECT_EQ(parseTimestamp("2024-01-01T24:00:00Z"), std::nullopt);
    EXPECT_EQ(parseTimestamp("2024-01-01T00:00:00.Z"), std::nullopt);
    EXPECT_EQ(parseTimestamp("2024-01-01T00:00:00Z "), std::nullopt);
}

TEST(ResourceNameWire, ResourceNamesSplitIntoProjectDatabaseAndPath)
{
    // The path may be empty, for the root of the documents, or name a collection. A trailing
    // slash, an empty segment, a \"..\" segment and an empty project are each refused rather than
    // tidied up.
    const std::vector<std::pair<std::string, std::optional<ResourceName>>> cases = {
        {"projects/demo/databases/(default)/documents", ResourceName{"demo", "(default)", ""}},
        {"projects/demo/databases/acme/documents/users/alice", ResourceName{"demo", "acme", "users/alice"}},
        {"projects/demo/databases/(default)/documents/users", ResourceName{"demo", "(default)", "users"}},
        {"projects/demo/databases/(default)/documents/", std::nullopt},
        {"projects/demo/databases/(default)/documents/a//b", std::nullopt},
        {"projects/demo/databases/(default)/documents/a/../b", std::nullopt},
        {"projects//databases/(default)/documents/a", std::nullopt},
        {"projects/demo/databases/(default)/docs/a", std::nullopt},
        {"databases/(default)/documents/a/b", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, expected] : cases) {
        const auto parsed = parseResourceName(name);
        EXPECT_EQ(parsed.has_value(), expected.has_value()) << name;
        // The check above does not stop the test on a mismatch, so both sides must hold a value
        // before they are dereferenced.
        if (parsed && expected) {
            EXPECT_EQ(*parsed, *expected) << name;
        }
    }
    EXPECT_EQ(documentName(project, database, "users/alice"),
              "projects/demo/databases/(default)/documents/users/alice");
    // This is stricter than parseResourceName: the database must match as well, and the path must
    // lead to a document, so the collection name \"users\" that parsed in the table is refused
    // here.
    EXPECT_TRUE(documentPathFromName("projects/demo/databases/(default)/documents/users/alice", project, database));
    EXPECT_FALSE(documentPathFromName("projects/demo/databases/acme/documents/users/alice", project, database));
    EXPECT_FALSE(documentPathFromName("projects/demo/databases/(default)/documents/users", project, database));
}

} // namespace
} // namespace CloudBackend
