// The records of a run's start: the organisation's run policy and where the chat's agent memory continues.

#include "Korvane/ChatData/RunPolicy.h"

#include <algorithm>
#include <array>

namespace Korvane {

using DesktopCore::AnyValue;

// Decides how a run may start: which language to ask in, whether the organisation's reply permits
// it, and which agent memory it continues from. Stored memory is accepted only after its ids pass
// isDocumentID and the caller's ownership check.
std::string RunPolicy::requestLanguage(std::string_view interfaceLanguage)
{
    constexpr std::array<std::string_view, 4> asked{"nl", "en", "de", "fr"};
    return std::ranges::find(asked, interfaceLanguage) != asked.end() ? std::string(interfaceLanguage) : "nl";
}

std::expected<RunPolicy, std::string> RunPolicy::fromReply(const AnyValue& reply, std::string_view accessDenied)
{
    const AnyValue* success = reply["success"];
    // Stricter than a test for false: a missing or non-Boolean "success" is also unequal to true
    // and refuses the run.
    if (!success || success->boolValue() != true) {
        const AnyValue* message = reply["message"];
        if (message && message->stringValue()) return std::unexpected(*message->stringValue());
        return std::unexpected(std::string(accessDenied));
    }
    RunPolicy policy;
    // A granted reply without a "data" map still succeeds, with empty data and no offline setting.
    if (const AnyValue* data = reply["data"]; data && data->mapValue()) policy.data = *data->mapValue();
    if (const auto found = policy.data.find("offlineModeAllowed"); found != policy.data.end())
        policy.offlineModeAllowed = found->second.boolValue();
    return policy;
}

bool RunPolicy::isDocumentID(std::string_view identifier)
{
    if (identifier.empty() || identifier.size() > 128) return false;
    // Only ASCII passes, so each byte of an accented letter fails, as do "/" and "."; an
    // identifier can't add a path segment.
    return std::ranges::all_of(identifier, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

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
    const auto text = [&](std::string_view key) -> std::string {
        const AnyValue* value = (*stored)[key];
        return value && value->stringValue() ? *value->stringValue() : std::string();
    };
    AgentMemory memory{text("threadId"), text("activeCheckpointId"), text("activeChatberichtId")};
    // Absent or mistyped ids were read as empty and fail here. This runs before the ownership
    // check, so ownsThread sees only well-formed thread ids.
    if (!RunPolicy::isDocumentID(memory.threadId) || !RunPolicy::isDocumentID(memory.activeCheckpointId)) return std::nullopt;
    // Without a callback the memory is refused, since calling an empty std::function would throw.
    if (!ownsThread || !ownsThread(memory.threadId)) return std::nullopt;
    return memory;
}

} // namespace Korvane
