// The callable functions protocol's wire form.

#pragma once

// The callable functions protocol: {"data"}, {"result"}, {"error"} and stream events.

#include "CloudBackend/BackendError.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/JSONValue.h"
#include "DesktopCore/JSONWriter.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace CloudBackend::RestWire {

using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

// AnyValue ↔ callable JSON: integers are plain numbers within ±(2^53 - 1) and otherwise
// {"@type": "type.googleapis.com/google.protobuf.Int64Value", "value": "<digits>"}; maps and arrays
// member by member. Values without a callable form go through JSONValue::fromAny (a timestamp
// becomes milliseconds since 1970, bytes and references their description). Non-finite doubles
// have no JSON form and are refused (invalidArgument).
std::expected<JSONValue, BackendError> encodeCallableValue(const AnyValue& value);
// Whole numbers within ±2^53 become integers, other numbers doubles; the Int64Value (and
// UInt64Value within int64) wrapper becomes an integer.
std::expected<AnyValue, BackendError> decodeCallableValue(const JSONValue& json);

// {"data": payload}
std::expected<JSONValue, BackendError> encodeCallableRequest(const AnyValue& payload);
// A body without "data" is refused; "data": null is the null payload.
std::expected<AnyValue, BackendError> decodeCallableRequest(const JSONValue& body);
// {"result": value}
std::expected<JSONValue, BackendError> encodeCallableResult(const AnyValue& result);
// The text of encodeCallableResult(result), written straight from the value: a reply of many
// records is not first built as a JSON tree. Besides encodeCallableResult's failures, text that is
// not UTF-8 fails (invalidArgument).
std::expected<std::string, BackendError> writeCallableResult(const AnyValue& result);
// One value in encodeCallableValue's form onto a writer, for a caller writing a larger reply itself.
std::expected<void, BackendError> writeCallableValue(DesktopCore::JSONWriter& writer, const AnyValue& value);
// The result, or the function's error from {"error": {...}} (service functions).
std::expected<AnyValue, BackendError> decodeCallableResponse(const JSONValue& body);
// The result of a reply's JSON text, read straight into the value without a JSON tree in between,
// as decodeCallableResponse reads it; none for any other text (not JSON, an error, no result, a
// malformed integer anywhere in it), which the caller decodes the long way for its outcome.
std::optional<AnyValue> readCallableResult(std::string_view body);

// One server-sent event of a streaming call: the JSON after "data: ".
struct StreamEvent {
    enum class Kind { message, result, error };
    Kind kind = Kind::message;
    AnyValue value;
    BackendError error;
};
// {"message": v} / {"result": v} / {"error": {...}}.
std::expected<JSONValue, BackendError> encodeStreamMessage(const AnyValue& message);
std::expected<StreamEvent, BackendError> decodeStreamEvent(const JSONValue& json);

} // namespace CloudBackend::RestWire
