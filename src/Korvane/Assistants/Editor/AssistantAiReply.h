// What the assistant editors read from and send to the backend's edit-with-AI function.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What both assistant editors, the library's and the console's, read from and send to
// "editAssistantWithAi". A reply key that is missing or of another type counts as absent.
namespace Korvane {

// One turn of the conversation with the assistant's author: "user" or "assistant", and its text.
struct AssistantAiEntry {
    std::string role;
    std::string text;
    bool operator==(const AssistantAiEntry&) const = default;
};

using AssistantAiTexts = std::map<std::string, std::string, std::less<>>;

// The text entries of the map under `key` (entries of other types dropped); none when the key is
// missing or holds no map.
std::optional<AssistantAiTexts> assistantAiTexts(const DesktopCore::AnyValue::Map& reply, std::string_view key);
// The text under `key`, else none.
std::optional<std::string> assistantAiText(const DesktopCore::AnyValue::Map& reply, std::string_view key);

struct AssistantAiSource {
    std::string name; // empty when missing
    bool hasText = false; // only the Boolean true counts
    bool operator==(const AssistantAiSource&) const = default;
};
// "sources" in list order; none at all unless it is a list of maps.
std::vector<AssistantAiSource> assistantAiSources(const DesktopCore::AnyValue::Map& reply);

// The last `count` entries (all when fewer), oldest first, as the request's "history".
DesktopCore::AnyValue::Array assistantAiHistory(const std::vector<AssistantAiEntry>& history, std::size_t count);

} // namespace Korvane
