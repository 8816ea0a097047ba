/*
 * Pins down the JSON form of callable values, requests, replies and stream events, and checks two
 * routes to it against each other. The tree route encodes to a JSON tree or decodes from a parsed
 * one; the straight route, writeCallableResult and readCallableResult, goes between values and
 * text. Literal wire strings fix what the tree route must produce, and the later tests then use
 * that route as the reference for the straight one. The straight reader may refuse a body that the
 * tree can still decode, so its refusal alone does not mean that the reply is bad.
 */
#include "CloudBackend/Wire/CallableWire.h"

#include "CloudBackend/Wire/ErrorWire.h"
#include "CloudBackend/Wire/WireTestValues.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace CloudBackend {
namespace {

using namespace WireTestValues;

TEST(CallableWire, ValuesUseJSONNumbersAndTheInt64Wrapper)
{
    // Integers up to 2^53 - 1 in magnitude travel as plain JSON numbers, and the rows beyond that
    // travel as a decimal string inside a typed wrapper object.
    const std::vector<std::tuple<std::string, AnyValue, std::string>> cases = {
        {"small integer", AnyValue(42), "42"},
        {"2^53 - 1", AnyValue((std::int64_t{1} << 53) - 1), "9007199254740991"},
        {"-(2^53 - 1)", AnyValue(1 - (std::int64_t{1} << 53)), "-9007199254740991"},
        // A double would round 2^53 + 1 to 2^53: the wrapper keeps it.
        {"2^53 + 1", AnyValue((std::int64_t{1} << 53) + 1),
         R"({"@type":"type.googleapis.com/google.protobuf.Int64Value","value":"9007199254740993"})"},
        {"int64 min", AnyValue(std::numeric_limits<std::int64_t>::min()),
         R"({"@type":"type.googleapis.com/google.protobuf.Int64Value","value":"-9223372036854775808"})"},
        {"double", AnyValue(0.1), "0.1"},
        {"nested", AnyValue::map({{"a", AnyValue::array({true, AnyValue(), "s"})}}), R"({"a":[true,null,"s"]})"},
    };
    for (const auto& [name, value, wire] : cases) {
        SCOPED_TRACE(name);
        const auto encoded = encodeCallableValue(value);
        // Ends the test before an empty result is dereferenced; later rows are then not run.
        ASSERT_TRUE(encoded);
        EXPECT_EQ(text(*encoded), wire);
        // Decodes the literal text rather than the encoder's output, so matching mistakes in both
        // directions cannot cancel out.
        const auto decoded = decodeCallableValue(parsedJSON(wire));
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(sameValue(*decoded, value));
    }
    // Values without a JSON form take JSONValue's conversions; non-finite numbers have none.
    EXPECT_EQ(text(*encodeCallableValue(AnyValue(Timestamp{1, 500'000'000}))), "1500");
    // One element without a JSON form fails the whole array; it is not dropped or replaced by
    // null.
    EXPECT_FALSE(encodeCallableValue(AnyValue::array({std::numeric_limits<double>::infinity()})));
    // JSON cannot tell 2.0 from 2: a whole number reads as an integer.
    EXPECT_TRUE(sameValue(*decodeCallableValue(parsedJSON("2.0")), AnyValue(2)));
    // Whole but far beyond the int64 range, so it has to stay a double.
    EXPECT_TRUE(sameValue(*decodeCallableValue(parsedJSON("1e300")), AnyValue(1e300)));
    // The unsigned wrapper is accepted on reading and gives an ordinary integer.
    EXPECT_TRUE(sameValue(
        *decodeCallableValue(parsedJSON(R"({"@type":"type.googleapis.com/google.protobuf.UInt64Value","value":"7"})")),
        AnyValue(7)));
    // A known wrapper type with a malformed number is an error, not a plain map that happens to
    // have an "@type" key.
    EXPECT_FALSE(
        decodeCallableValue(parsedJSON(R"({"@type":"type.googleapis.com/google.protobuf.Int64Value","value":"x"})")));
    // The signed wrapper takes negative text, as the int64 min row shows; the unsigned one must
    // refuse it.
    EXPECT_FALSE(
        decodeCallableValue(parsedJSON(R"({"@type":"type.googleapis.com/google.protobuf.UInt64Value","value":"-1"})")));
}

TEST(CallableWire, RequestsRepliesAndStreamEvents)
{
    EXPECT_EQ(text(*encodeCallableRequest(AnyValue::map({{"q", "hi"}}))), R"({"data":{"q":"hi"}})");
    // A "data" key holding null is a valid request with a null argument, whereas a body without
    // the key is refused.
    EXPECT_TRUE(sameValue(*decodeCallableRequest(parsedJSON(R"({"data":null})")), AnyValue()));
    EXPECT_FALSE(decodeCallableRequest(parsedJSON(R"({"payload":1})")));

    EXPECT_TRUE(sameValue(*decodeCallableResponse(parsedJSON(R"({"result":[1]})")), AnyValue::array({1})));
    BackendError failure(Service::functions, StatusCode::failedPrecondition, "not now");
    failure.details = AnyValue::map({{"retryAfter", 5}});
    // An error body makes decodeCallableResponse return the failure itself. Comparing whole errors
    // shows that code, message and details survive the trip.
    const auto failed = decodeCallableResponse(encodeError(failure));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), failure);
    // A reply with neither a result nor an error is reported as an internal error.
    const auto missing = decodeCallableResponse(parsedJSON(R"({"other":1})"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, StatusCode::internal);

    const auto message = decodeStreamEvent(*encodeStreamMessage(AnyValue("chunk")));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->kind, StreamEvent::Kind::message);
    EXPECT_EQ(message->value, AnyValue("chunk"));
    // The closing event of a stream has the same shape as an ordinary reply, so
    // encodeCallableResult serves both.
    const auto result = decodeStreamEvent(*encodeCallableResult(AnyValue(3)));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, StreamEvent::Kind::result);
    EXPECT_EQ(result->value, AnyValue(3));
    // Unlike decodeCallableResponse, which fails on this same body, the stream decoder succeeds
    // and hands the error over as an event. Its own failure is kept for bodies that are no event,
    // such as the empty object below.
    const auto error = decodeStreamEvent(encodeError(failure));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, StreamEvent::Kind::error);
    EXPECT_EQ(error->error, failure);
    EXPECT_FALSE(decodeStreamEvent(parsedJSON("{}")));
}

} // namespace
} // namespace CloudBackend

namespace CloudBackend {
namespace {

using namespace WireTestValues;

// The straight writer and reader give exactly what the tree encoding and decoding give.
TEST(CallableWire, StraightTextMatchesTheTree)
{
    // The first row straddles the wrapper's threshold: 2^53 - 1 is written plainly and 2^53 + 1 is
    // wrapped. Its -0 is an integer literal, hence plain zero. The rows with quotes, a newline, a
    // backslash and a non-ASCII key make both routes agree on escaping.
    const std::vector<std::pair<std::string, AnyValue>> values = {
        {"integers at the wrapper's edges", AnyValue::array({(std::int64_t{1} << 53) - 1, (std::int64_t{1} << 53) + 1,
                                                             std::numeric_limits<std::int64_t>::min(), -0, 0.5, -2.5e-300})},
        {"rows", AnyValue::map({{"records", AnyValue::array({AnyValue::map({{"b", "x"}, {"a", 1}, {"\xc3\xa9", "\"\n\\"}}),
                                                             AnyValue::map({})})},
                                {"total", 2}})},
        {"values without a callable form", AnyValue::map({{"at", Timestamp{1, 500'000'000}}, {"bytes", DesktopCore::Bytes{1, 2}}})},
        {"scalars", AnyValue::array({AnyValue(), true, false, "", AnyValue::array({})})},
    };
    for (const auto& [name, value] : values) {
        SCOPED_TRACE(name);
        const auto written = writeCallableResult(value);
        ASSERT_TRUE(written);
        // Compares exact text, so key order, number formatting and escapes must match the tree's
        // output too.
        EXPECT_EQ(*written, text(*encodeCallableResult(value)));
        const auto read = readCallableResult(*written);
        ASSERT_TRUE(read);
        // The reference is the tree's reading, not the original value, because some values change
        // on the wire: Timestamp{1, 500'000'000} is written as 1500 and comes back as a number.
        EXPECT_TRUE(sameValue(*read, *decodeCallableResponse(parsedJSON(*written))));
    }
    // No JSON form: the writer fails where the tree or its text fails.
    EXPECT_FALSE(writeCallableResult(AnyValue::array({std::numeric_limits<double>::quiet_NaN()})));
    // The byte FF never occurs in valid UTF-8, so this string cannot become JSON text.
    EXPECT_FALSE(writeCallableResult(AnyValue::map({{"name", std::string("\xff")}})));
}

// Whatever the tree decoding refuses, or reads as a failure, the straight reader leaves to it.
TEST(CallableWire, StraightReadingLeavesFailuresToTheTree)
{
    // Bodies the straight reader must handle itself, with the same outcome as the tree. An "error"
    // key counts as a failure only when it holds an object, so {"error":"x","result":3} still
    // yields 3.
    const std::vector<std::pair<std::string, std::string>> readable = {
        {"result", R"({"result":{"n":2.0,"big":1e300,"w":{"@type":"type.googleapis.com/google.protobuf.UInt64Value","value":"7"}}})"},
        {"data instead of result", R"({"data":[1,"a"]})"},
        {"a later duplicate wins", R"({"result":{"a":1,"a":2}})"},
        {"an error that is not an object", R"({"error":"x","result":3})"},
        {"digits beyond a double", R"({"result":[12345678901234567890123,0.1000000000000000055511151231257827]})"},
    };
    for (const auto& [name, body] : readable) {
        SCOPED_TRACE(name);
        const auto read = readCallableResult(body);
        const auto decoded = decodeCallableResponse(parsedJSON(body));
        ASSERT_TRUE(read);
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(sameValue(*read, *decoded));
    }
    // An empty return covers both broken bodies and ones the tree must interpret, such as a real
    // error object, whose status and message the caller gets from decodeCallableResponse. The 600
    // nested arrays are properly closed, so that row is refused for its depth and not its syntax.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"not JSON", R"({"result":)"},
        {"trailing content", R"({"result":1} x)"},
        {"a literal with more after it", R"({"result":truex})"},
        {"an error", R"({"error":{"status":"NOT_FOUND","message":"gone"}})"},
        {"no result", R"({"other":1})"},
        {"not an object", "[1]"},
        {"a bad wrapper", R"({"result":{"@type":"type.googleapis.com/google.protobuf.Int64Value","value":"x"}})"},
        // The tree reads this one: only the result is decoded.
        {"a bad wrapper outside the result", R"({"result":1,"x":{"@type":"type.googleapis.com/google.protobuf.Int64Value","value":"x"}})"},
        {"a negative unsigned wrapper", R"({"result":[{"@type":"type.googleapis.com/google.protobuf.UInt64Value","value":"-1"}]})"},
        {"too deep", R"({"result":)" + std::string(600, '[') + std::string(600, ']') + "}"},
    };
    for (const auto& [name, body] : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(readCallableResult(body));
    }
}

} // namespace
} // namespace CloudBackend
