// The application's one runner of agent runs.

#pragma once

#include "DesktopAgent/Run/ActiveRuns.h"
#include "DesktopAgent/Model/AgentMessage.h"
#include "DesktopAgent/Run/AgentRunRequest.h"
#include "DesktopAgent/Model/ChatModel.h"
#include "DesktopAgent/Run/RunRecords.h"
#include "DesktopAgent/Store/RecoverableRuns.h"
#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopAgent/Store/ThreadStore.h"
#include "DesktopAgent/Tools/ToolContext.h"

#include "DesktopCore/CancellationToken.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <set>
#include <vector>

namespace DesktopAgent {

// The application's one runner of agent runs: the run loop itself, the run's registration, and
// steering (instructions the user sends while a run works, taken into its history at the next loop top).
class AgentRunner {
public:
    // Tools that plan mode always offers, whatever their kind.
    static const std::set<std::string>& planModeToolNames();
    static constexpr std::size_t maximumInstructionCharacters = 16000;

    AgentRunner(std::shared_ptr<RuntimeStore> store, std::shared_ptr<ActiveRuns> active);

    RuntimeStore& store() const { return *store_; }
    const ThreadStore& threads() const { return threads_; }
    const RecoverableRuns& runs() const { return runs_; }
    ActiveRuns& active() const { return *active_; }

    // Queues a steering instruction for the run answering `messageID`; gives the instruction's id.
    // Refusals are AgentError::InvalidRequest ("Invalid instruction.", "Run is no longer active.",
    // "Run is no longer accepting instructions."), checked in that order; store errors pass on.
    StoreResult<std::string> injectInstruction(const std::string& messageID, std::string_view text);

    // Appends the run's pending instructions to the history as human messages (id = instruction id,
    // so one already present is not added twice) and marks every fetched one applied. Never fails:
    // a failed read changes nothing, a failed mark leaves them pending for the next loop top.
    void appendPendingInstructions(std::vector<AgentMessage>& history, const AgentRunRequest& request) const;

    // Opens the run's instruction channel (after its first checkpoint).
    void openInstructions(const AgentRunRequest& request, const std::string& threadID) const;
    // Every way out of a run: closes the channel and counts the run off its thread.
    void releaseRun(const AgentRunRequest& request, const std::string& threadID) const;

    // Carries out one run on the calling thread (the run's worker) until it finishes, stops, pauses at
    // its step limit or fails; never fails itself. Events go through the context's emit, in order;
    // cancelling `token` stops the run at its next check. The model's events arrive on this thread.
    AgentRunResult run(const AgentRunRequest& request, const ChatModel& model, ToolContext& context,
                       const DesktopCore::CancellationToken& token) const;

    // One call of a turn: checked (known tool, plan mode, valid JSON), receipted, run. Every outcome,
    // every error included, is an output the model reads.
    ToolOutput executeToolCall(const ToolCall& call, const AgentTool* tool, const AgentRunRequest& request,
                               ToolContext& context, const std::string& threadID,
                               const DesktopCore::CancellationToken& token) const;

    // The history as the model is to see it: request-only messages left out, stored image references
    // resolved (the current turn's and the four newest older ones), other images as a placeholder.
    StoreResult<std::vector<AgentMessage>> modelMessages(const std::vector<AgentMessage>& history,
                                                         const std::string& threadID) const;

    // Streams one model turn, forwarding text, reasoning and server-side tools as events; the final
    // message with text already moved into notes taken off its front.
    static std::expected<AgentMessage, AgentError> streamModelTurn(const ChatModel& model, const ModelRequest& request,
                                                                   const AgentEventHandler& emit,
                                                                   const DesktopCore::CancellationToken& token);

    // "update_goal" never; the planning and search tools always; otherwise read-only tools only.
    static bool allowedInPlanMode(const AgentTool& tool);
    // The normalised absolute workspace path a file-writing call writes, when it names a safe one.
    static std::optional<std::string> writtenFilePath(std::string_view toolName,
                                                      const DesktopCore::JSONValue& arguments);
    // Appends every "url"/"source"/"uri" string starting with "http" found anywhere in `value`.
    static void collectLinks(const DesktopCore::JSONValue& value, std::vector<std::string>& links);
    // The run's answer: the newest AI text without calls after the last real human message (or `start`).
    static std::string finalResponseText(const std::vector<AgentMessage>& history, std::size_t start);
    // The request's tools by name; of two tools with one name the first wins.
    static std::map<std::string, const AgentTool*> toolsByName(const ToolList& tools);

private:
    std::shared_ptr<RuntimeStore> store_;
    ThreadStore threads_;
    RecoverableRuns runs_;
    std::shared_ptr<ActiveRuns> active_;
};

} // namespace DesktopAgent
