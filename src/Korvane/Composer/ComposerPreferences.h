// Two composer choices kept in the user defaults: follow-up delivery and reasoning effort per chat.

#pragma once

#include "DesktopCore/UserDefaults.h"

#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// Two composer choices kept in the user defaults: how a prompt written during a run is delivered,
// and the reasoning effort per chat (with the last choice under "__last__").
namespace ComposerPreferences {

enum class FollowUpBehavior { steer, queue };

inline constexpr std::string_view followUpKey = "velmora.desktopFollowUpBehavior";
inline constexpr std::string_view reasoningKey = "velmora.desktopReasoningEffort";
inline constexpr std::string_view lastKey = "__last__";
inline constexpr std::size_t reasoningEntryLimit = 201;

// "queue" exactly gives queue; anything else, or nothing, steer.
FollowUpBehavior followUpBehavior(const DesktopCore::UserDefaults& defaults);
// The chat's effort, else the last chosen; "default" reads as none.
std::optional<std::string> reasoningEffort(const DesktopCore::UserDefaults& defaults,
                                           const std::optional<std::string>& chatId);
// Stores the effort ("default" for none) under the chat and as the last choice, keeping at most
// 201 entries. A failed write leaves the stored choice as it was.
void setReasoningEffort(DesktopCore::UserDefaults& defaults, const std::optional<std::string>& effort,
                        const std::optional<std::string>& chatId);

} // namespace ComposerPreferences

} // namespace Korvane
