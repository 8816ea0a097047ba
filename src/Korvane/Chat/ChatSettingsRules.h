// What the chat page and its settings panel read of the chat document and the account record.

#pragma once

#include "Korvane/Chat/ChatToolSettings.h"

#include "DesktopCore/AnyValue.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Korvane {

// What the chat page and its settings panel read of the chat document and the account record.
namespace ChatSettingsRules {

// The stored system prompt, unchanged, when it holds more than white space.
std::optional<std::string> systemPrompt(const DesktopCore::AnyValue::Map& chat);
// The chat's own tool map, text values only.
ChatToolSettings::Map toolSettings(const DesktopCore::AnyValue::Map& chat);
// A chat made for a workflow ("chatType" "n8n-workflow") shows no bottom bar.
bool isWorkflowChat(const DesktopCore::AnyValue::Map& chat);

// The workflow a chat is bound to: a non-empty "workflowId", with "workflowVersion" as an integer
// (any number taken as its integer part).
struct WorkflowBinding {
    std::string id;
    std::optional<std::int64_t> version;
    friend bool operator==(const WorkflowBinding&, const WorkflowBinding&) = default;
};
std::optional<WorkflowBinding> workflowBinding(const DesktopCore::AnyValue::Map& chat);

} // namespace ChatSettingsRules

} // namespace Korvane
