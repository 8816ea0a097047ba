// The subagent of a "task" call.

#pragma once

#include "DesktopAgent/Model/ChatModel.h"
#include "DesktopAgent/Tools/ToolContext.h"
#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/CancellationToken.h"

#include <memory>
#include <string>
#include <string_view>

namespace ToolsIntegrations {

// The subagent of a "task" call: a fresh conversation with the parent's model and tools (without
// "task" and "write_todos"), run inside the parent's tool call with the parent's context and
// cancellation, ending with one report. Nothing of it is stored.
class SubagentLoop {
public:
    static constexpr std::string_view systemPrompt =
        "In order to complete the objective that the user asks of you, you have access to a number of standard tools.";
    static constexpr std::string_view stepPrefix = "subagent-tool:";
    static constexpr std::string_view emptyReport = "Task completed";

    // A step limit below 1 counts as 1.
    SubagentLoop(std::shared_ptr<const DesktopAgent::ChatModel> model, int maxSteps);

    int maxSteps() const { return maxSteps_; }

    // The report, or the step limit's ToolFailure, the model's error, or AgentError::cancelled()
    // as soon as `token` is cancelled.
    DesktopAgent::ToolResult run(const std::string& description, DesktopAgent::ToolContext& context,
                                 const DesktopCore::CancellationToken& token) const;

private:
    std::shared_ptr<const DesktopAgent::ChatModel> model_;
    int maxSteps_;
};

} // namespace ToolsIntegrations
