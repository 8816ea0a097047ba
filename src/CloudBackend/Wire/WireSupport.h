// What the wire codecs read outside input with.

#pragma once

// What the codecs of this folder read outside input with: errors that name the place of a nested
// failure, and the JSON spellings of integers. Not for use outside the codecs.

#include "CloudBackend/BackendError.h"
#include "DesktopCore/JSONValue.h"

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CloudBackend::RestWire {

using DesktopCore::JSONValue;

// invalidArgument of the document database.
BackendError invalid(std::string message);
// Names the place of a nested failure: "fields" + "a.b: ..." gives "fields.a.b: ...".
BackendError within(std::string_view place, BackendError error);

JSONValue makeObject(std::vector<JSONValue::Member> members);
// invalidArgument naming the first member of the object not among `known`: requests follow the
// JSON mapping, which refuses unknown names.
std::expected<void, BackendError> refuseUnknownMembers(const JSONValue& object,
                                                       std::initializer_list<std::string_view> known);
// The string member `key`; invalidArgument naming the key otherwise.
std::expected<std::string, BackendError> requireString(const JSONValue& json, std::string_view key);

// Decimal digits with an optional sign, within int64.
std::optional<std::int64_t> parseInteger(std::string_view text);
// A whole number within ±2^53 (the integers a double holds exactly).
std::optional<std::int64_t> exactInteger(double number);
// An integer of the JSON mapping: a number or a decimal string.
std::optional<std::int64_t> jsonInteger(const JSONValue& json);

} // namespace CloudBackend::RestWire
