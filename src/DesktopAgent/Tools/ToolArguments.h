// The shared readers of a tool call's arguments.

#pragma once

#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/JSONValue.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

// The shared readers of a tool call's arguments. "The value" is the member of that name when the
// arguments are an object; other arguments, or a missing member, give no value. The arguments come
// from the model and may be anything; no reader fails on them except as documented.

// A JSON string as it is; anything else fails with "Missing required argument '<name>' (a string).".
std::expected<std::string, ToolFailure> requiredStringArgument(std::string_view name,
                                                               const DesktopCore::JSONValue& arguments);
// A JSON string as it is; a JSON number as text (2.5 → "2.5", 3.0 → "3"); anything else none.
std::optional<std::string> stringArgument(std::string_view name, const DesktopCore::JSONValue& arguments);
// A number truncated toward zero when finite and inside 64 bits; a string of an optionally signed
// decimal integer between spaces and tabs; anything else none.
std::optional<std::int64_t> intArgument(std::string_view name, const DesktopCore::JSONValue& arguments);
// A Boolean; the strings "true"/"false" in any letter case; anything else none.
std::optional<bool> boolArgument(std::string_view name, const DesktopCore::JSONValue& arguments);
// A string as a one-element list; from an array its strings and the string "text" of its objects;
// anything else an empty list.
std::vector<std::string> stringListArgument(std::string_view name, const DesktopCore::JSONValue& arguments);

} // namespace DesktopAgent
