// Readers of fields in voice catalogue entries, assistant records and realtime events.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Readers of the voice catalogue, assistant records and realtime events: a missing key or a value
// of another kind counts as absent.
namespace Korvane {

const std::string* textAt(const DesktopCore::AnyValue::Map& map, std::string_view key);
const DesktopCore::AnyValue::Map* mapAt(const DesktopCore::AnyValue::Map& map, std::string_view key);
// A list of texts, or none when the value is not one (a single other element spoils it).
std::optional<std::vector<std::string>> textList(const DesktopCore::AnyValue::Map& map, std::string_view key);

} // namespace Korvane
