// Readers of fields in voice catalogue entries, assistant records and realtime events.

#include "Korvane/Voice/VoiceRecordFields.h"

namespace Korvane {

using DesktopCore::AnyValue;

// Looks a key up in a map of dynamic values and hands its content on only when it has the wanted
// kind. The text and map readers return a pointer, null when absent, while the list reader builds
// a new vector.
const std::string* textAt(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second.stringValue();
}

const AnyValue::Map* mapAt(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second.mapValue();
}

std::optional<std::vector<std::string>> textList(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(key);
    if (found == map.end() || !found->second.arrayValue()) return std::nullopt;
    std::vector<std::string> texts;
    // An empty array skips the loop and yields an empty list, which is distinct from nullopt.
    for (const auto& element : *found->second.arrayValue()) {
        if (!element.stringValue()) return std::nullopt;
        texts.push_back(*element.stringValue());
    }
    return texts;
}

} // namespace Korvane
