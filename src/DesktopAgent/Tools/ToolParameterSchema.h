// The builders of the JSON schemas that describe tools' arguments.

#pragma once

#include "DesktopCore/JSONValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace DesktopAgent {

// Builders of the JSON schema subset that model providers accept for function tools, so that
// every tool describes its arguments in one shape: an object of typed, described leaves.
namespace Schema {

// {"type": "object", "properties"}, with "required" when names are given and
// "additionalProperties": false unless further properties are allowed.
DesktopCore::JSONValue object(DesktopCore::JSONValue::Object properties, const std::vector<std::string>& required = {},
                              bool additionalProperties = false);
// "enum" whenever a list is given, an empty one included.
DesktopCore::JSONValue string(std::string description,
                              const std::optional<std::vector<std::string>>& allowed = std::nullopt);
DesktopCore::JSONValue integer(std::string description, std::optional<std::int64_t> minimum = std::nullopt,
                               std::optional<std::int64_t> maximum = std::nullopt);
DesktopCore::JSONValue number(std::string description);
DesktopCore::JSONValue boolean(std::string description);
DesktopCore::JSONValue array(DesktopCore::JSONValue items, std::string description,
                             std::optional<std::int64_t> maxItems = std::nullopt);
// {"type": "object", "additionalProperties": true}, built once and shared.
const DesktopCore::JSONValue& openObject();

} // namespace Schema

} // namespace DesktopAgent
