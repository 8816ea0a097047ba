// What the chat page and its settings panel read of the chat document and the account record.

#include "Korvane/Chat/ChatSettingsRules.h"

#include <QString>

#include <cmath>

namespace Korvane::ChatSettingsRules {

using DesktopCore::AnyValue;

namespace {

// Null stands for a missing key and for a value that is not text alike, so callers need one test.
// The pointer leads into the map and holds while that entry is unchanged.
const std::string* text(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(std::string(key));
    return found == map.end() ? nullptr : found->second.stringValue();
}

} // namespace

std::optional<std::string> systemPrompt(const AnyValue::Map& chat)
{
    const auto* prompt = text(chat, "systeemPrompt");
    // The trimmed copy serves the test alone: "  Be brief" comes back with its two spaces, while "
    // " gives none.
    if (!prompt || QString::fromStdString(*prompt).trimmed().isEmpty()) return std::nullopt;
    return *prompt;
}

ChatToolSettings::Map toolSettings(const AnyValue::Map& chat)
{
    ChatToolSettings::Map settings;
    const auto found = chat.find("toolSettings");
    const auto* map = found == chat.end() ? nullptr : found->second.mapValue();
    if (!map) return settings;
    // A tool whose state is not text is left out, so it counts as having no setting of its own in
    // the chat.
    for (const auto& [tool, state] : *map)
        if (const auto* value = state.stringValue()) settings.emplace(tool, *value);
    return settings;
}

bool isWorkflowChat(const AnyValue::Map& chat)
{
    const auto* type = text(chat, "chatType");
    return type && *type == "n8n-workflow";
}

std::optional<WorkflowBinding> workflowBinding(const AnyValue::Map& chat)
{
    const auto* id = text(chat, "workflowId");
    if (!id || id->empty()) return std::nullopt;
    WorkflowBinding binding{*id, std::nullopt};
    if (const auto found = chat.find("workflowVersion"); found != chat.end()) {
        // An integer is taken as it is, and a fractional 3.7 becomes 3. The bound stays below the
        // 64-bit limit of about 9.22e18, because casting a larger double is undefined. NaN,
        // infinity or a value past the bound leaves the version empty, yet the binding is still
        // returned.
        if (const auto whole = found->second.intValue()) binding.version = whole;
        else if (const auto number = found->second.doubleValue(); number && std::isfinite(*number) &&
                 std::abs(*number) < 9.0e18)
            binding.version = static_cast<std::int64_t>(*number);
    }
    return binding;
}

} // namespace Korvane::ChatSettingsRules
