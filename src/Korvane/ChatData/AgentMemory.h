// Where the next turn of a chat continues from, as the chat record keeps it.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// Where the next turn of a chat continues from, as the chat record keeps it.
struct AgentMemory {
    std::string threadId;
    std::string activeCheckpointId;
    std::string activeChatberichtId;

    static constexpr std::string_view memoryMode = "sqlite-deep-agent";

    DesktopCore::AnyValue::Map fields() const;
    // The record's "deepAgentMemory", accepted only when its thread belongs to the chat: the ids
    // come from the cloud and select local rows. `ownsThread` answers for this chat's scope.
    static std::optional<AgentMemory> accepted(const DesktopCore::AnyValue* stored,
                                               const std::function<bool(const std::string&)>& ownsThread);
};

} // namespace Korvane
