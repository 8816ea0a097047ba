// The making of a run request and the bounds of its recursion limit.

#include "DesktopAgent/Run/AgentRunRequest.h"

#include <algorithm>
#include <utility>

namespace DesktopAgent {

AgentRunRequest::AgentRunRequest(ChatScope scope, std::string chatberichtId, std::string prompt,
                                 std::string systemPrompt, ToolList tools, std::string threadID)
    : scope(std::move(scope)), chatberichtId(std::move(chatberichtId)), prompt(std::move(prompt)),
      systemPrompt(std::move(systemPrompt)), tools(std::move(tools)), threadID(std::move(threadID))
{
}

int AgentRunRequest::normalizedRecursionLimit(std::optional<std::int64_t> requested)
{
    if (!requested) return defaultRecursionLimit;
    return static_cast<int>(std::clamp<std::int64_t>(*requested, minimumRecursionLimit, maximumRecursionLimit));
}

} // namespace DesktopAgent
