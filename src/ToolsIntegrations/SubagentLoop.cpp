// How the subagent of a "task" call runs its own conversation and ends with one report.

#include "ToolsIntegrations/SubagentLoop.h"

#include "ToolsIntegrations/DynamicToolSelection.h"

#include "DesktopAgent/Run/RunRecords.h"
#include "DesktopAgent/Support/AgentIdentifiers.h"
#include "DesktopAgent/Support/AgentText.h"

#include <algorithm>
#include <map>

namespace ToolsIntegrations {

using DesktopAgent::AgentError;
using DesktopAgent::AgentEvent;
using DesktopAgent::AgentMessage;
using DesktopAgent::AgentTimelineStep;
using DesktopAgent::ToolFailure;
using DesktopAgent::ToolOutput;

namespace {

// Holds a conversation between the model and the parent's tools until the model answers without
// tool calls, and returns its last non-empty text as the report. Each round sends the system
// message, the whole conversation so far and the tools selected for it, then appends the answer
// and one tool message per call. Tool failures become messages the model can react to, while
// cancellation, a model error or the step limit ends the run. The conversation is local to the
// run, so the loop object itself stays unchanged.
constexpr std::string_view mcpFailureText =
    "The MCP server returned an error for this tool call. No usable result was received. Tell the user this tool "
    "failed; do not invent results or automatically repeat an action that may have changed data.";

std::string trimmedReport(std::string_view text)
{
    // White space, line breaks and byte-order marks at both ends.
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    // Trimming one kind can expose the other, so passes repeat until the length stays the same:
    // with space, mark, space in front, the first pass leaves a space that the second removes.
    for (;;) {
        const auto before = text.size();
        text = DesktopAgent::trimWhitespaceAndNewlines(text);
        while (text.starts_with(bom)) text.remove_prefix(bom.size());
        while (text.ends_with(bom)) text.remove_suffix(bom.size());
        if (text.size() == before) return std::string(text);
    }
}

void emitStep(DesktopAgent::ToolContext& context, const DesktopAgent::ToolCall& call, AgentTimelineStep::Status status,
              std::optional<std::string> detail)
{
    // The step id depends only on the call, so the running step and its final status carry the
    // same one: call "c1" gives "subagent-tool:c1" both times.
    context.emit(AgentEvent::step(AgentTimelineStep{std::string(SubagentLoop::stepPrefix) + call.id, call.name, status,
                                                    AgentTimelineStep::Kind::tool, std::move(detail), std::nullopt}));
}

// One call's output; only a stop ends the subagent.
DesktopAgent::ToolResult runTool(const DesktopAgent::ToolCall& call, const DesktopAgent::AgentTool* tool,
                                 DesktopAgent::ToolContext& context, const DesktopCore::CancellationToken& token)
{
    // This and the next refusal are ordinary outputs, not failures, so the model can correct
    // itself in the next round. Neither emits a step, since no tool has run.
    if (!tool) return ToolOutput::error("Tool '" + call.name + "' does not exist. Use one of the available tools.");
    if (call.args["__raw_arguments"])
        return ToolOutput::error(
            "The arguments of this call were not valid JSON. Send the call again with valid JSON arguments.");
    emitStep(context, call, AgentTimelineStep::Status::running, AgentTimelineStep::toolDetail(call));
    auto result = tool->call(call.args, context, token);
    if (result) {
        emitStep(context, call, result->isError ? AgentTimelineStep::Status::error : AgentTimelineStep::Status::completed,
                 std::nullopt);
        return result;
    }
    const auto* agentError = result.error().as<AgentError>();
    // Checked before any error step is emitted: a failure that arrives while the token is
    // cancelled counts as a stop, whatever error the tool gave.
    if ((agentError && agentError->isStop()) || token.isCancelled()) return std::unexpected(AgentError::cancelled());
    emitStep(context, call, AgentTimelineStep::Status::error, std::nullopt);
    // The model gets a fixed text here instead of the error's own description, which other
    // failures pass on.
    if (result.error().as<DesktopAgent::MCPToolError>()) return ToolOutput::text(std::string(mcpFailureText), true);
    return ToolOutput::error(result.error().description());
}

} // namespace

SubagentLoop::SubagentLoop(std::shared_ptr<const DesktopAgent::ChatModel> model, int maxSteps)
    : model_(std::move(model)), maxSteps_(std::max(1, maxSteps))
{
}

DesktopAgent::ToolResult SubagentLoop::run(const std::string& description, DesktopAgent::ToolContext& context,
                                           const DesktopCore::CancellationToken& token) const
{
    DesktopAgent::ToolList tools;
    // Leaving out "task" keeps a subagent from starting subagents of its own.
    for (const auto& tool : context.tools())
        if (tool->name() != "task" && tool->name() != "write_todos") tools.push_back(tool);
    // The parent's search tool covers the same candidates as the subagent's own would; when the
    // subagent's selection adds its own, one of them is enough (two of a name confuse a provider).
    if (DynamicToolSelection(tools, DynamicToolSelection::defaultMaximumVisible).isActive())
        std::erase_if(tools, [](const auto& tool) { return tool->name() == DynamicToolSelection::searchToolName; });
    const DynamicToolSelection selection(std::move(tools), DynamicToolSelection::defaultMaximumVisible);
    // The map borrows raw pointers from the selection, which therefore has to live as long as the
    // loop below. If two tools share a name, emplace keeps the first.
    std::map<std::string, const DesktopAgent::AgentTool*, std::less<>> byName;
    for (const auto& tool : selection.tools()) byName.emplace(tool->name(), tool.get());

    std::string prompt(systemPrompt);
    if (selection.isActive()) prompt += DynamicToolSelection::promptBlock();
    const AgentMessage system = AgentMessage::system(std::move(prompt));
    std::vector<AgentMessage> conversation{AgentMessage::human(description, DesktopAgent::newUUIDString())};

    for (int step = 1;; ++step) {
        if (token.isCancelled()) return std::unexpected(AgentError::cancelled());
        DesktopAgent::ModelRequest request;
        request.messages.push_back(system);
        request.messages.insert(request.messages.end(), conversation.begin(), conversation.end());
        // The tools are chosen anew each round, because the selection depends on what the
        // conversation holds by then.
        for (const auto& tool : selection.toolsFor(conversation)) request.tools.push_back(tool->definition());
        request.role = DesktopAgent::ModelRequest::Role::subagent;
        auto answer = model_->complete(request, token);
        if (!answer) {
            // A cancelled request can surface as a model error, so the token decides which of the
            // two is reported.
            if (token.isCancelled()) return std::unexpected(AgentError::cancelled());
            return std::unexpected(std::move(answer.error()));
        }
        conversation.push_back(std::move(*answer));
        // A copy, not a reference: the tool messages appended below can reallocate the
        // conversation and would leave a reference dangling.
        const auto calls = conversation.back().toolCalls;
        if (calls.empty()) break;
        for (const auto& call : calls) {
            if (token.isCancelled()) return std::unexpected(AgentError::cancelled());
            const auto found = byName.find(call.name);
            auto output = runTool(call, found == byName.end() ? nullptr : found->second, context, token);
            if (!output) return output;
            AgentMessage message;
            message.id = DesktopAgent::newUUIDString();
            message.role = AgentMessage::Role::tool;
            message.content = std::move(output->content);
            // Ties the result to its call; failed calls get a message too, so no call stays
            // unanswered when the next request goes out.
            message.toolCallID = call.id;
            message.name = call.name;
            message.status = output->isError ? "error" : "success";
            conversation.push_back(std::move(message));
        }
        // The limit is tested after the tools have run. With a limit of 1, a first answer without
        // calls still gives a report, but one with calls has them carried out and then ends in
        // this failure.
        if (step >= maxSteps_)
            return std::unexpected(ToolFailure{"The subagent reached its limit of " + std::to_string(maxSteps_) +
                                               " steps without a final report."});
    }
    // The closing answer may be blank, so the search goes back to the latest model message with
    // text, possibly one that accompanied tool calls.
    for (auto message = conversation.rbegin(); message != conversation.rend(); ++message) {
        if (message->role != AgentMessage::Role::ai) continue;
        auto report = trimmedReport(message->text());
        if (!report.empty()) return ToolOutput::text(std::move(report));
    }
    return ToolOutput::text(std::string(emptyReport));
}

} // namespace ToolsIntegrations
