// Writing a chat's agent memory fields and accepting the stored ones only for the chat's own thread.

#include "Korvane/ChatData/AgentMemory.h"

#include "Korvane/ChatData/RunPolicy.h"

namespace Korvane {

using DesktopCore::AnyValue;

// Writes the three id keys that accepted() reads back. memoryMode goes out as the same constant
// for each chat, and accepted() does not look at it.
AnyValue::Map AgentMemory::fields() const
{
    return {{"threadId", threadId},
            {"activeCheckpointId", activeCheckpointId},
            {"activeChatberichtId", activeChatberichtId},
            {"memoryMode", std::string(memoryMode)}};
}

std::optional<AgentMemory> AgentMemory::accepted(const AnyValue* stored,
                                                 const std::function<bool(const std::string&)>& ownsThread)
{
    if (!stored || !stored->mapValue()) return std::nullopt;
    // A missing key and a value that is not text both read as an empty string, so the id checks
    // below decide what that means.
    const auto text = [&](std::string_view key) -> std::string {
        const AnyValue* value = (*stored)[key];
        return value && value->stringValue() ? *value->stringValue() : std::string();
    };
    AgentMemory memory{text("threadId"), text("activeCheckpointId"), text("activeChatberichtId")};
    // Thread and checkpoint must both pass as document ids; activeChatberichtId is not checked and
    // may stay empty.
    if (!RunPolicy::isDocumentID(memory.threadId) || !RunPolicy::isDocumentID(memory.activeCheckpointId)) return std::nullopt;
    // Runs last, so the callback sees only ids that passed the check above. An empty callback
    // refuses the record.
    if (!ownsThread || !ownsThread(memory.threadId)) return std::nullopt;
    return memory;
}

} // namespace Korvane
