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
        ASSERT_TRUE(encoded);
        EXPECT_EQ(text(*encoded), wire);
        const auto decoded = decodeCallableValue(parsedJSON(wire));
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(sameValue(*decoded, value));
    }
    // Values without a JSON form take JSONValue's conversions; non-finite numbers have none.
    EXPECT_EQ(text(*encodeCallableValue(AnyValue(Timestamp{1, 500'000'000}))), "1500");
    EXPECT_FALSE(encodeCallableValue(AnyValue::array({std::numeric_limits<double>::infinity()})));
    // JSON cannot tell 2.0 from 2: a whole number reads as an integer.
    EXPECT_TRUE(sameValue(*decodeCallableValue(parsedJSON("2.0")), AnyValue(2)));
    EXPECT_TRUE(sameValue(*decodeCallableValue(parsedJSON("1e300")), AnyValue(1e300)));
    EXPECT_TRUE(sameValue(
        *decodeCallableValue(parsedJSON(R"({"@type":"type.googleapis.com/google.protobuf.UInt64Value","value":"7"})")),
        AnyValue(7)));
    EXPECT_FALSE(
        decodeCallableValue(parsedJSON(R"({"@type":"type.googleapis.com/google.protobuf.Int64Value","value":"x"})")));
    EXPECT_FALSE(
        decodeCallableValue(parsedJSON(R"({"@type":"type.googleapis.com/google.protobuf.UInt64Value","value":"-1"})")));
}

TEST(CallableWire, RequestsRepliesAndStreamEvents)
{
    EXPECT_EQ(text(*encodeCallableRequest(AnyValue::map({{"q", "hi"}}))), R"({"data":{"q":"hi"}})");
    EXPECT_TRUE(sameValue(*decodeCallableRequest(parsedJSON(R"({"data":null})")), AnyValue()));
    EXPECT_FALSE(decodeCallableRequest(parsedJSON(R"({"payload":1})")));

    EXPECT_TRUE(sameValue(*decodeCallableResponse(parsedJSON(R"({"result":[1]})")), AnyValue::array({1})));
    BackendError failure(Service::functions, StatusCode::failedPrecondition, "not now");
    failure.details = AnyValue::map({{"retryAfter", 5}});
    const auto failed = decodeCallableResponse(encodeError(failure));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), failure);
    const auto missing = decodeCallableResponse(parsedJSON(R"({"other":1})"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, StatusCode::internal);

    const auto message = decodeStreamEvent(*encodeStreamMessage(AnyValue("chunk")));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->kind, StreamEvent::Kind::message);
    EXPECT_EQ(message->value, AnyValue("chunk"));
    const auto result = decodeStreamEvent(*encodeCallableResult(AnyValue(3)));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, StreamEvent::Kind::result);
    EXPECT_EQ(result->value, AnyValue(3));
    const auto error = decodeStreamEvent(encodeError(failure));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, StreamEvent::Kind::error);
    EXPECT_EQ(error->error, failure);
    EXPECT_FALSE(decodeStreamEvent(parsedJSON("{}")));
}

} // namespace
} // namespace CloudBackend
