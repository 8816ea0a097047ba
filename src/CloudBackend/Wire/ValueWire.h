// The wire form of timestamps and typed document values.

#pragma once

// Timestamps and typed document values of the document database's JSON form. Every decoder takes
// outside input: it refuses what it cannot read with invalidArgument and a message naming the place
// ("fields.a: ..."), never asserts.

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Firestore.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace CloudBackend::RestWire {

using DesktopCore::JSONValue;

// RFC 3339 in UTC with 0, 3, 6 or 9 fractional digits ("2024-01-01T00:00:00.123456Z").
std::string formatTimestamp(DesktopCore::Timestamp moment);
// RFC 3339 with "Z" or a "+hh:mm" offset and 0 to 9 fractional digits, years 0001 to 9999.
std::optional<DesktopCore::Timestamp> parseTimestamp(std::string_view text);

// {"nullValue": null}, {"booleanValue": true}, {"integerValue": "42"}, {"doubleValue": 1.5}
// ("NaN", "Infinity", "-Infinity", and "-0" for negative zero, which the JSON number form would
// lose), {"timestampValue": "...Z"}, {"stringValue": "..."}, {"bytesValue": "base64"},
// {"referenceValue": "projects/p/databases/d/documents/a/b"}, {"arrayValue": {"values": [...]}},
// {"mapValue": {"fields": {...}}}. References name `project`.
JSONValue encodeValue(const AnyValue& value, std::string_view project);
// Refuses unknown value types (geoPointValue included: it has no AnyValue form), a member count
// other than one, malformed members and references into another project. integerValue and
// doubleValue also accept the other JSON spelling (number or string) as the protocol allows.
std::expected<AnyValue, BackendError> decodeValue(const JSONValue& json, std::string_view project);
// A document's "fields" object.
JSONValue encodeFields(const DocumentData& fields, std::string_view project);
std::expected<DocumentData, BackendError> decodeFields(const JSONValue& json, std::string_view project);

} // namespace CloudBackend::RestWire
