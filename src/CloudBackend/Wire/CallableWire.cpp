// How values, requests, replies and stream events of the callable protocol are written and read.

#include "CloudBackend/Wire/CallableWire.h"

#include "CloudBackend/Wire/ErrorWire.h"
#include "CloudBackend/Wire/WireSupport.h"
#include "DesktopCore/AnyJSON.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/JSONWriter.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace CloudBackend::RestWire {

using Member = JSONValue::Member;

namespace {

// Translates values to and from the JSON of the callable protocol along two paths: through a
// JSONValue tree, and straight between values and text. Both paths must keep the same rules, above
// all for integers a double cannot hold exactly, which travel as digits in a typed wrapper object.
// Around the value goes one member: "data" for a request, "result" for a reply, "message" for a
// stream event. Readers of replies and streams also take "data" where "result" is absent.
constexpr std::string_view int64Type = "type.googleapis.com/google.protobuf.Int64Value";
constexpr std::string_view uint64Type = "type.googleapis.com/google.protobuf.UInt64Value";

BackendError notWritable(std::string message)
{
    return BackendError(Service::functions, StatusCode::invalidArgument, std::move(message));
}


// An integer wrapped as {"@type": ..., "value": "<digits>"} becomes the integer.
std::expected<std::optional<AnyValue>, DesktopCore::JSONError> unwrapInteger(AnyValue::Map& members)
{
    const auto type = members.find("@type");
    // No value here means there is nothing to unwrap, which is different from the error below for
    // a wrapper that cannot be read.
    if (type == members.end()) return std::nullopt;
    const auto* name = type->second.stringValue();
    if (!name || (*name != int64Type && *name != uint64Type)) return std::nullopt;
    const auto text = members.find("value");
    const auto number =
        text != members.end() && text->second.stringValue() ? parseInteger(*text->second.stringValue()) : std::nullopt;
    // A wrapper with a missing, non-text or unreadable "value" is an error, not an ordinary map. A
    // negative number under the unsigned type, such as "-1", is refused as well.
    if (!number || (*name == uint64Type && *number < 0)) return std::unexpected(DesktopCore::JSONError{"not a 64-bit integer"});
    return AnyValue(*number);
}

} // namespace

// Writes the value piece by piece without building a tree. A failure deep inside leaves the text
// already written in the writer, so the caller must discard it. The rules have to stay those of
// encodeCallableValue, or the two paths would send different JSON for one value.
std::expected<void, BackendError> writeCallableValue(DesktopCore::JSONWriter& writer, const AnyValue& value)
{
    switch (value.kind()) {
    case AnyValue::Kind::Integer: {
        const auto number = *value.intValue();
        // 9007199254740991 is still written as a plain number; 9007199254740992 and above are
        // wrapped, and likewise on the negative side.
        constexpr std::int64_t safe = (std::int64_t{1} << 53) - 1;
        if (number >= -safe && number <= safe) {
            writer.number(static_cast<double>(number));
        } else {
            // Members in key order, as a tree would be written.
            writer.beginObject();
            writer.key("@type");
            writer.string(int64Type);
            writer.key("value");
            writer.string(std::to_string(number));
            writer.endObject();
        }
        return {};
    }
    case AnyValue::Kind::Double: {
        const auto number = *value.doubleValue();
        // NaN and the infinities are refused, since JSON has no way to write them.
        if (!std::isfinite(number)) return std::unexpected(notWritable("a number that is not finite has no JSON form"));
        writer.number(number);
        return {};
    }
    case AnyValue::Kind::String:
        // Strings and the default case leave the switch instead of returning, so that the writer's
        // state is checked after it.
        writer.string(*value.stringValue());
        break;
    case AnyValue::Kind::Array:
        writer.beginArray();
        for (const auto& element : *value.arrayValue())
            TRY(writeCallableValue(writer, element));
        writer.endArray();
        return {};
    case AnyValue::Kind::Map:
        // A map's keys are unique and in byte order, the order the writer needs.
        writer.beginObject();
        for (const auto& [key, element] : *value.mapValue()) {
            writer.key(key);
            TRY(writeCallableValue(writer, element));
        }
        writer.endObject();
        return {};
    default:
        // Null, Boolean, timestamp, bytes and reference values come here and take the form
        // JSONValue gives them. decodeCallableValue makes no timestamps, bytes or references, so
        // those three do not come back as what they were.
        writer.value(JSONValue::fromAny(value));
        break;
    }
    if (!writer.ok()) return std::unexpected(notWritable("a text is not UTF-8"));
    return {};
}

// The tree form of writeCallableValue: any change to how a kind is written belongs in both.
std::expected<JSONValue, BackendError> encodeCallableValue(const AnyValue& value)
{
    switch (value.kind()) {
    case AnyValue::Kind::Integer: {
        // Plain numbers only within the range a double holds exactly (JavaScript's safe integers).
        const auto number = *value.intValue();
        constexpr std::int64_t safe = (std::int64_t{1} << 53) - 1;
        if (number >= -safe && number <= safe) return JSONValue(number);
        // The digits go in a string, because a reader that holds JSON numbers as doubles would
        // round them.
        return JSONValue::object({{"@type", int64Type}, {"value", std::to_string(number)}});
    }
    case AnyValue::Kind::Double: {
        const auto number = *value.doubleValue();
        if (!std::isfinite(number))
            return std::unexpected(BackendError(Service::functions, StatusCode::invalidArgument,
                                                "a number that is not finite has no JSON form"));
        return JSONValue(number);
    }
    case AnyValue::Kind::Array: {
        JSONValue::Array elements;
        elements.reserve(value.arrayValue()->size());
        for (const auto& element : *value.arrayValue())
            elements.push_back(TRY(encodeCallableValue(element)));
        return JSONValue(std::move(elements));
    }
    case AnyValue::Kind::Map: {
        std::vector<Member> members;
        members.reserve(value.mapValue()->size());
        for (const auto& [key, element] : *value.mapValue())
            members.emplace_back(key, TRY(encodeCallableValue(element)));
        return makeObject(std::move(members));
    }
    default:
        return JSONValue::fromAny(value);
    }
}

// Reads the tree back into a value, undoing the integer wrapper at any depth.
std::expected<AnyValue, BackendError> decodeCallableValue(const JSONValue& json)
{
    switch (json.kind()) {
    case JSONValue::Kind::Null:
        return AnyValue();
    case JSONValue::Kind::Bool:
        return AnyValue(*json.boolValue());
    case JSONValue::Kind::Number: {
        const double number = *json.doubleValue();
        // JSON does not tell 3 from 3.0, so a double that was sent as 3.0 comes back as the
        // integer 3, while 2.5 stays a double.
        if (const auto integer = exactInteger(number)) return AnyValue(*integer);
        return AnyValue(number);
    }
    case JSONValue::Kind::String:
        return AnyValue(*json.stringValue());
    case JSONValue::Kind::Array: {
        AnyValue::Array elements;
        elements.reserve(json.arrayValue()->size());
        for (const auto& element : *json.arrayValue())
            elements.push_back(TRY(decodeCallableValue(element)));
        return AnyValue(std::move(elements));
    }
    case JSONValue::Kind::Object: {
        const auto& object = *json.objectValue();
        const auto* type = object.find("@type");
        // Only the two integer types are unwrapped. An object with another "@type" stays a map and
        // keeps that member.
        if (type && type->stringValue() && (*type->stringValue() == int64Type || *type->stringValue() == uint64Type)) {
            const auto* text = object.find("value");
            const auto number = text && text->stringValue() ? parseInteger(*text->stringValue()) : std::nullopt;
            // The same conditions as in unwrapInteger, which serves the text path; the two have to
            // change together.
            if (!number || (*type->stringValue() == uint64Type && *number < 0))
                return std::unexpected(
                    BackendError(Service::functions, StatusCode::invalidArgument,
                                 fmt::format("{}: value is not a 64-bit integer", *type->stringValue())));
            return AnyValue(*number);
        }
        AnyValue::Map members;
        for (const auto& [key, element] : object)
            members.emplace(key, TRY(decodeCallableValue(element)));
        return AnyValue(std::move(members));
    }
    }
    return AnyValue();
}

std::expected<JSONValue, BackendError> encodeCallableRequest(const AnyValue& payload)
{
    return JSONValue::object({{"data", TRY(encodeCallableValue(payload))}});
}

std::expected<AnyValue, BackendError> decodeCallableRequest(const JSONValue& body)
{
    const auto* data = body["data"];
    // Anything but an object with a "data" member is the sender's mistake, hence invalidArgument,
    // where a malformed reply gives internal.
    if (!body.objectValue() || !data)
        return std::unexpected(
            BackendError(Service::functions, StatusCode::invalidArgument, "the request has no data member"));
    return decodeCallableValue(*data);
}

std::expected<JSONValue, BackendError> encodeCallableResult(const AnyValue& result)
{
    return JSONValue::object({{"result", TRY(encodeCallableValue(result))}});
}

// Gives the text of the object encodeCallableResult would build, without holding the tree in
// memory beside it.
std::expected<std::string, BackendError> writeCallableResult(const AnyValue& result)
{
    std::string text;
    DesktopCore::JSONWriter writer(text);
    writer.beginObject();
    writer.key("result");
    // A failure returns from here and drops `text`, so the half-written object never leaves the
    // function.
    TRY(writeCallableValue(writer, result));
    writer.endObject();
    // The map branch does not check the writer after its keys, so this last check also covers a
    // bad key with no string value after it.
    if (!writer.ok()) return std::unexpected(notWritable("a text is not UTF-8"));
    return text;
}

// Parses straight into values. The empty answer stands for unreadable JSON, an error reply and a
// missing result alike; decodeCallableResponse is the reader that tells the last two apart and
// gives the reason.
std::optional<AnyValue> readCallableResult(std::string_view body)
{
    // Whole numbers within 2^53 are integers, as decodeCallableValue makes them.
    DesktopCore::AnyJSONForm form;
    form.largestInteger = 9007199254740992.0;
    // Called for objects during parsing, so wrapped integers need no second walk over the result.
    form.object = unwrapInteger;
    auto read = DesktopCore::parseAnyJSON(body, form);
    if (!read || !read->mapValue()) return std::nullopt;
    auto& members = *read->mapValue();
    // Looked at before the result, so a reply holding both counts as failed. An "error" that is no
    // object is passed over: {"error": "x", "result": 1} gives 1.
    if (const auto error = members.find("error"); error != members.end() && error->second.mapValue()) return std::nullopt;
    auto result = members.find("result");
    // "data" is only the fallback; when both are there, "result" wins.
    if (result == members.end()) result = members.find("data");
    if (result == members.end()) return std::nullopt;
    return std::move(result->second);
}

std::expected<AnyValue, BackendError> decodeCallableResponse(const JSONValue& body)
{
    // An error object comes first here as well, so both readers agree on which replies have
    // failed.
    if (const auto* error = body["error"]; error && error->objectValue())
        return std::unexpected(decodeErrorObject(Service::functions, 500, *error));
    const auto* result = body["result"];
    if (!result) result = body["data"];
    if (!result)
        return std::unexpected(
            BackendError(Service::functions, StatusCode::internal, "the response has no result member"));
    auto decoded = decodeCallableValue(*result);
    // decodeCallableValue reports invalidArgument, which would blame the caller's own argument for
    // a broken reply. The message is kept and the code becomes internal.
    if (!decoded)
        return std::unexpected(BackendError(Service::functions, StatusCode::internal, decoded.error().message));
    return decoded;
}

std::expected<JSONValue, BackendError> encodeStreamMessage(const AnyValue& message)
{
    return JSONValue::object({{"message", TRY(encodeCallableValue(message))}});
}

// Sorts an event by the first member that fits: message, then error, then result or data.
// {"message": 1, "result": 2} is therefore a message event with the value 1, and its result is not
// read.
std::expected<StreamEvent, BackendError> decodeStreamEvent(const JSONValue& json)
{
    StreamEvent event;
    if (const auto* message = json["message"]) {
        event.kind = StreamEvent::Kind::message;
        event.value = TRY(decodeCallableValue(*message));
        return event;
    }
    // An "error" that is no object does not make an error event; the search goes on to the result.
    if (const auto* error = json["error"]; error && error->objectValue()) {
        event.kind = StreamEvent::Kind::error;
        event.error = decodeErrorObject(Service::functions, 500, *error);
        return event;
    }
    if (json["result"] || json["data"]) {
        event.kind = StreamEvent::Kind::result;
        event.value = TRY(decodeCallableValue(json["result"] ? *json["result"] : *json["data"]));
        return event;
    }
    // Reached by an event with none of the known members; it is an error and is not skipped
    // silently.
    return std::unexpected(
        BackendError(Service::functions, StatusCode::internal, "a stream event holds no message, result or error"));
}

} // namespace CloudBackend::RestWire
