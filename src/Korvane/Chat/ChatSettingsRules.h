#pragma once

#include "Korvane/Chat/ChatToolSettings.h"

#include "DesktopCore/AnyValue.h"

#include <optional>
#include <string>

namespace Korvane {

// What the chat settings panel reads of the chat document and the account record.
namespace ChatSettingsRules {

// The chat's role by "rolId": the matching entry's "naam" in the account's "rollen", else the id
// itself; none without a role.
std::optional<std::string> roleName(const DesktopCore::AnyValue::Map& chat, const DesktopCore::AnyValue::Map& account);
// The stored system prompt, unchanged, when it holds more than white space.
std::optional<std::string> systemPrompt(const DesktopCore::AnyValue::Map& chat);
// The chat document names an assistant, a lesson or a workflow.
bool isSpecialChat(const DesktopCore::AnyValue::Map& chat);
// The chat's own tool map, text values only.
ChatToolSettings::Map toolSettings(const DesktopCore::AnyValue::Map& chat);

} // namespace ChatSettingsRules

} // namespace Korvane
