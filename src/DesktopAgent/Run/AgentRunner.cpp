// The agent's run loop: model turns, tool calls, checkpoints, recovery and steering instructions.

#include "DesktopAgent/Run/AgentRunner.h"

#include "DesktopAgent/Support/AgentIdentifiers.h"
#include "DesktopAgent/Support/AgentText.h"
#include "DesktopAgent/Run/ContextCompaction.h"
#include "DesktopAgent/Run/ConversationImages.h"
#include "DesktopAgent/Run/LoopGuard.h"
#include "DesktopAgent/Goals/PlanProposal.h"
#include "DesktopAgent/Prompt/RuntimeCatalog.h"

#include "DesktopCore/Digest.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/Log.h"
#include "DesktopCore/TextMeasures.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <map>
#include <set>
#include <utility>
#include <variant>

namespace DesktopAgent {

namespace {

const DesktopCore::Logger logger("DesktopAgent", "Run");

} // namespace

AgentRunner::AgentRunner(std::shared_ptr<RuntimeStore> store, std::shared_ptr<ActiveRuns> active)
    : store_(std::move(store)), threads_(store_), runs_(store_), active_(std::move(active))
{
    assert(store_ && active_);
}

StoreResult<std::string> AgentRunner::injectInstruction(const std::string& messageID, std::string_view text)
{
    const std::string_view trimmed = trimWhitespaceAndNewlines(text);
    const std::size_t length = DesktopCore::graphemeCount(trimmed);
    if (length < 1 || length > maximumInstructionCharacters)
        return std::unexpected(AgentError::invalidRequest("Invalid instruction."));
    // The registry's lock is released before the store is asked.
    const auto threadID = active_->instructionThread(messageID);
    if (!threadID) return std::unexpected(AgentError::invalidRequest("Run is no longer active."));
    const auto status = TRY(runs_.recoverableRunStatus(*threadID));
    if (status != "running")
        return std::unexpected(AgentError::invalidRequest("Run is no longer accepting instructions."));
    return runs_.addRunInstruction(*threadID, messageID, trimmed);
}

void AgentRunner::appendPendingInstructions(std::vector<AgentMessage>& history, const AgentRunRequest& request) const
{
    auto pending = runs_.runInstructions(request.threadID, request.chatberichtId);
    if (!pending) {
        // They stay pending and are read again at the next loop top.
        logger.error("could not read the run's steering instructions: {}", pending.error().description());
        return;
    }
    if (pending->empty()) return;
    std::set<std::string> present;
    for (const auto& message : history) present.insert(message.id);
    std::vector<std::string> fetched;
    for (const auto& instruction : *pending) {
        fetched.push_back(instruction.id);
        if (present.contains(instruction.id)) continue;
        history.push_back(AgentMessage::human(instruction.text, instruction.id));
        present.insert(instruction.id);
    }
    if (auto marked = runs_.markInstructionsApplied(fetched); !marked) {
        // Left pending; the history's message ids keep them from being added twice.
        logger.error("could not mark {} steering instructions applied: {}", fetched.size(),
                     marked.error().description());
    }
}

void AgentRunner::openInstructions(const AgentRunRequest& request, const std::string& threadID) const
{
    active_->openInstructions(request.chatberichtId, threadID);
}

void AgentRunner::releaseRun(const AgentRunRequest& request, const std::string& threadID) const
{
    active_->closeInstructions(request.chatberichtId);
    active_->end(threadID);
}

} // namespace DesktopAgent

// The run loop.
namespace DesktopAgent {

namespace {

using DesktopCore::JSONValue;

// The loop top's signal that the run must pause for the user's approval.
struct RecursionLimitReached {};

// Everything that ends a run early. Store errors that carry an agent error travel as that error.
using RunError = std::variant<AgentError, RuntimeStoreError, RecursionLimitReached>;

RunError fromStore(RuntimeStoreError error)
{
    if (const auto* agent = error.as<AgentError>()) return *agent;
    return error;
}

template <class T> std::expected<T, RunError> lift(StoreResult<T> result)
{
    if (!result) return std::unexpected(fromStore(std::move(result.error())));
    return std::move(*result);
}

std::expected<void, RunError> lift(StoreResult<void> result)
{
    if (!result) return std::unexpected(fromStore(std::move(result.error())));
    return {};
}

constexpr std::string_view ellipsis = "\u2026";

// At most `limit` characters; a longer text keeps `limit - 1` and gains "…".
std::string shortened(std::string_view text, std::size_t limit)
{
    if (DesktopCore::graphemeCount(text) <= limit) return std::string(text);
    return std::string(DesktopCore::prefixGraphemes(text, limit - 1)) + std::string(ellipsis);
}

std::string errorText(std::string_view description)
{
    return "Error: " + std::string(DesktopCore::prefixGraphemes(description, 2000));
}

AgentTimelineStep noteStep(std::string id, std::string_view text)
{
    return {std::move(id), shortened(text, 600), AgentTimelineStep::Status::completed, AgentTimelineStep::Kind::note,
            std::nullopt,  std::nullopt};
}

AgentMessage requestOnlyHuman(std::string text)
{
    auto message = AgentMessage::human(std::move(text), newUUIDString());
    message.requestOnly = true;
    return message;
}

bool sameTodos(const std::vector<AgentTodo>& a, const std::vector<AgentTodo>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].content != b[i].content || a[i].status != b[i].status) return false;
    return true;
}

// The call as its receipt knows it. A provider that sends no call ids gives a call asked again (after
// a recovery, say) a fresh id, so such a call is known by what it asks instead: its fingerprint and
// how many identical calls the conversation asked before it.
ToolCall receiptCall(const ToolCall& call, std::size_t earlierIdentical)
{
    if (!call.madeID) return call;
    ToolCall keyed = call;
    keyed.id = "receipt_" + DesktopCore::sha256Hex(call.fingerprint()).substr(0, 24) + "_" +
               std::to_string(earlierIdentical);
    return keyed;
}

constexpr std::string_view emptyReplyReminder =
    "Your last reply was empty. Continue with the task: call the tool you need next, or give your answer to the user.";
constexpr std::string_view uncertainText =
    "A previous tool execution has an uncertain outcome. Inspect its result before starting a new task.";
constexpr std::string_view mcpErrorText =
    "The MCP server returned an error for this tool call. No usable result was received. Tell the user this tool "
    "failed; do not invent results or automatically repeat an action that may have changed data.";
constexpr std::string_view duplicateTodosText =
    "Error: The `write_todos` tool should never be called multiple times in parallel. Please call it only once per "
    "model invocation to update the todo list.";

// One run: the state its phases share, and the phases.
class AgentRun {
public:
    AgentRun(const AgentRunner& runner, const AgentRunRequest& request, const ChatModel& model, ToolContext& context,
             const DesktopCore::CancellationToken& token)
        : runner_(runner), request_(request), model_(model), context_(context), token_(token)
    {
    }

    AgentRunResult execute()
    {
        const std::string& threadID = request_.threadID;
        metadata_.threadId = threadID;
        metadata_.runId = newUUIDString();
        metadata_.modelIdentifier = model_.identifier();
        metadata_.agentRuntime = "deep-agent";
        metadata_.status = std::string(rawValue(RunStatus::bezig));
        context_.setThreadID(threadID);
        runner_.active().begin(threadID);
        auto outcome = body();
        AgentRunResult result = outcome ? std::move(*outcome) : errorOutcome(outcome.error());
        runner_.releaseRun(request_, threadID);
        return result;
    }

private:
    const AgentRunner& runner_;
    const AgentRunRequest& request_;
    const ChatModel& model_;
    ToolContext& context_;
    const DesktopCore::CancellationToken& token_;

    ThreadState state_;
    CheckpointMetadata metadata_;
    std::int64_t steps_ = 0;
    bool lastTurnAnswered_ = true;
    bool forcedCompactionTried_ = false;
    std::vector<std::string> toolUse_;
    std::vector<std::string> collectedURLs_;
    std::optional<AgentPlan> plan_;
    std::string lastCheckpointID_;
    std::size_t runStart_ = 0;
    std::map<std::string, const AgentTool*> toolTable_;
    bool isLocal_ = false;
    // The process's catalogue, once body() found it.
    const RuntimeCatalog* catalogue_ = nullptr;

    const ThreadStore& threads() const { return runner_.threads(); }
    const RecoverableRuns& runs() const { return runner_.runs(); }
    void emit(AgentEvent event) const { context_.emit(std::move(event)); }
    std::expected<void, RunError> checkCancelled() const
    {
        if (token_.isCancelled()) return std::unexpected(RunError(AgentError::cancelled()));
        return {};
    }

    std::expected<AgentRunResult, RunError> body()
    {
        const std::string& threadID = request_.threadID;
        TRY(checkCancelled());
        catalogue_ = &RuntimeCatalog::shared();
        emit(AgentEvent::status(RunStatus::initialiseren, "Uitgebreide taak wordt gestart..."));
        ThreadExpiry expiry = ThreadExpiry::keep();
        if (request_.expiresAtMillis)
            expiry = *request_.expiresAtMillis ? ThreadExpiry::at(**request_.expiresAtMillis) : ThreadExpiry::never();
        TRY(lift(threads().touchThread(threadID, request_.scope, expiry, request_.retentionDays)));
        const auto latest = TRY(lift(threads().checkpoint(threadID)));
        std::optional<CheckpointRecord> requested;
        if (!request_.recoverInterruptedRun && request_.checkpointID)
            requested = TRY(lift(threads().checkpoint(threadID, request_.checkpointID)));

        // The starting state: the requested checkpoint, else the latest, else nothing.
        if (requested)
            state_ = requested->state;
        else if (latest)
            state_ = latest->state;
        if (request_.recoverInterruptedRun || request_.checkpointID)
            metadata_.inputCheckpointId = request_.checkpointID;
        else if (latest)
            metadata_.inputCheckpointId = latest->id;

        const std::optional<std::string> latestID = latest ? std::optional(latest->id) : std::nullopt;
        const bool alreadyComplete = TRY(
            lift(runs().beginRecoverableRun(threadID, request_.chatberichtId, latestID, request_.recoverInterruptedRun,
                                            request_.resumeFromCheckpoint, request_.acceptUncertainCallIDs)));
        const bool resumed = request_.recoverInterruptedRun || request_.resumeFromCheckpoint;
        if (resumed && latest) state_ = latest->state;

        if (resumed) {
            runStart_ = 0;
            for (std::size_t i = state_.messages.size(); i > 0; --i) {
                if (state_.messages[i - 1].role == AgentMessage::Role::human) {
                    runStart_ = i;
                    break;
                }
            }
        } else {
            state_.messages.insert(state_.messages.end(), request_.history.begin(), request_.history.end());
            state_.messages.push_back(TRY(lift(ConversationImages::storeImages(threads(), request_, threadID))));
            runStart_ = state_.messages.size();
            if (!request_.planMode && !request_.seedTodos.empty()) {
                std::vector<AgentTodo> todos;
                for (const auto& seed : request_.seedTodos) {
                    if (todos.size() == 30) break;
                    AgentTodo todo;
                    todo.content = std::string(DesktopCore::prefixGraphemes(seed, 500));
                    todo.status = AgentTodo::Status::pending;
                    todos.push_back(std::move(todo));
                }
                state_.todos = todos;
                emit(AgentEvent::todos(std::move(todos)));
            }
        }

        bool hasReadFile = false;
        for (const auto& tool : request_.tools)
            hasReadFile = hasReadFile || (tool && tool->name() == "read_file");
        ContextCompaction::evictLargeMessages(state_, model_.maxInputTokens(), hasReadFile);
        context_.setVirtualFiles(state_.files);
        context_.setTodoList(state_.todos);
        lastCheckpointID_ = TRY(lift(threads().saveCheckpoint(threadID, latestID, state_)));
        runner_.openInstructions(request_, threadID);
        emit(AgentEvent::status(RunStatus::streaming));
        emit(AgentEvent::checkpoint(metadata_));

        isLocal_ = model_.isLocal();
        toolTable_ = AgentRunner::toolsByName(request_.tools);
        if (alreadyComplete) return finish();
        return loop();
    }

    std::expected<AgentRunResult, RunError> loop()
    {
        const std::string& threadID = request_.threadID;
        const LoopGuard guard{request_.language, context_.offline(), isLocal_, catalogue_};
        for (;;) {
            // The loop top.
            TRY(checkCancelled());
            auto open = TRY(lift(runs().openToolReceipts(threadID, request_.chatberichtId)));
            if (!open.empty()) return std::unexpected(RunError(AgentError::recoveryUncertain(std::move(open))));
            runner_.appendPendingInstructions(state_.messages, request_);
            state_.messages = ContextCompaction::closeCancelledToolCalls(state_.messages);
            if (steps_ >= request_.recursionLimit) return std::unexpected(RunError(RecursionLimitReached{}));
            if (auto stop = guard.evaluate(state_.messages)) {
                state_.messages.push_back(AgentMessage::ai(std::move(*stop)));
                return finish();
            }
            const auto emitter = [this](AgentEvent event) { emit(std::move(event)); };
            auto summarised = ContextCompaction::summarizeConversation(state_, model_, emitter, false, token_);
            if (!summarised) return std::unexpected(RunError(std::move(summarised.error())));

            // The turn.
            ModelRequest modelRequest;
            modelRequest.messages.push_back(AgentMessage::system(
                isLocal_ && request_.compactSystemPrompt ? *request_.compactSystemPrompt : request_.systemPrompt));
            if (state_.summary)
                modelRequest.messages.push_back(
                    requestOnlyHuman("<conversation_summary>\n" + *state_.summary + "\n</conversation_summary>"));
            auto history = TRY(lift(runner_.modelMessages(state_.messages, threadID)));
            modelRequest.messages.insert(modelRequest.messages.end(), std::make_move_iterator(history.begin()),
                                         std::make_move_iterator(history.end()));
            if (auto notice = guard.correctionNotice(state_.messages))
                modelRequest.messages.push_back(requestOnlyHuman(std::move(*notice)));
            if (!lastTurnAnswered_) modelRequest.messages.push_back(requestOnlyHuman(std::string(emptyReplyReminder)));
            ToolList tools = request_.tools;
            if (request_.toolSelector) {
                std::vector<AgentMessage> visible;
                for (const auto& message : state_.messages)
                    if (!message.requestOnly) visible.push_back(message);
                tools = request_.toolSelector(visible);
            }
            for (const auto& tool : tools) {
                if (!tool || (request_.planMode && !AgentRunner::allowedInPlanMode(*tool))) continue;
                modelRequest.tools.push_back(tool->definition());
            }
            modelRequest.nativeTools = request_.nativeTools;
            modelRequest.maxOutputTokens = request_.maxOutputTokens;
            modelRequest.reasoningEffort = request_.reasoningEffort;

            auto answer = AgentRunner::streamModelTurn(model_, modelRequest, emitter, token_);
            if (!answer) {
                if (!answer.error().isContextOverflow() || forcedCompactionTried_)
                    return std::unexpected(RunError(std::move(answer.error())));
                auto compacted = ContextCompaction::summarizeConversation(state_, model_, emitter, true, token_);
                if (!compacted) return std::unexpected(RunError(std::move(compacted.error())));
                if (!*compacted) return std::unexpected(RunError(std::move(answer.error())));
                forcedCompactionTried_ = true;
                continue;
            }
            auto next = TRY(handleAnswer(std::move(*answer)));
            if (next) return std::move(*next);
        }
    }

    // The answer step: a result when the run ended, none to go back to the loop top.
    std::expected<std::optional<AgentRunResult>, RunError> handleAnswer(AgentMessage answer)
    {
        const std::string& threadID = request_.threadID;
        const std::int64_t counted = steps_ + 1;
        if (answer.content.arrayValue()) AgentRunner::collectLinks(answer.content, collectedURLs_);
        if (answer.additionalKwargs) AgentRunner::collectLinks(*answer.additionalKwargs, collectedURLs_);
        if (answer.responseMetadata) AgentRunner::collectLinks(*answer.responseMetadata, collectedURLs_);

        if (answer.toolCalls.empty() && trimWhitespaceAndNewlines(answer.text()).empty() && isLocal_) {
            if (lastTurnAnswered_) {
                lastTurnAnswered_ = false;
                steps_ = counted;
                forcedCompactionTried_ = false;
                return std::nullopt;
            }
            const JSONValue stops = catalogue_->stopTexts(request_.language);
            const JSONValue* member = stops["emptyAnswer"];
            answer = AgentMessage::ai(member && member->stringValue() ? *member->stringValue() : std::string());
            emit(AgentEvent::token(answer.text()));
        }
        state_.messages.push_back(answer);

        if (answer.toolCalls.empty()) {
            const auto pending = TRY(lift(runs().runInstructions(threadID, request_.chatberichtId)));
            if (!pending.empty()) {
                lastCheckpointID_ = TRY(lift(threads().saveCheckpoint(threadID, lastCheckpointID_, state_)));
                steps_ = counted;
                lastTurnAnswered_ = true;
                forcedCompactionTried_ = false;
                return std::nullopt;
            }
            TRY(lift(runs().setRecoverableRunStatus(threadID, "finishing")));
            return TRY(finish());
        }

        const std::string answerText = answer.text();
        const std::string_view text = trimWhitespaceAndNewlines(answerText);
        if (!text.empty()) {
            emit(AgentEvent::step(noteStep("note-" + answer.id, text)));
            emit(AgentEvent::retract());
        }
        steps_ = counted;
        return toolRound(answer.toolCalls);
    }

    std::expected<std::optional<AgentRunResult>, RunError> toolRound(const std::vector<ToolCall>& calls)
    {
        const std::string& threadID = request_.threadID;
        std::vector<std::string> names;
        for (const auto& call : calls)
            names.push_back(call.name);
        emit(AgentEvent::toolStart(names));
        for (const auto& call : calls) {
            emit(AgentEvent::step({"tool:" + call.id, call.name, AgentTimelineStep::Status::running,
                                   AgentTimelineStep::Kind::tool, AgentTimelineStep::toolDetail(call),
                                   AgentRunner::writtenFilePath(call.name, call.args)}));
        }
        const auto writeTodos = std::count(names.begin(), names.end(), "write_todos");
        bool endsRun = false;
        for (std::size_t index = 0; index < calls.size(); ++index) {
            const ToolCall& call = calls[index];
            TRY(checkCancelled());
            ToolOutput output;
            if (writeTodos >= 2 && call.name == "write_todos") {
                output = ToolOutput::text(std::string(duplicateTodosText), true);
            } else {
                const auto found = toolTable_.find(call.name);
                const ToolCall keyed = receiptCall(call, call.madeID ? earlierIdentical(calls, index) : 0);
                output = runner_.executeToolCall(keyed, found == toolTable_.end() ? nullptr : found->second, request_,
                                                 context_, threadID, token_);
            }
            if (std::find(toolUse_.begin(), toolUse_.end(), call.name) == toolUse_.end()) toolUse_.push_back(call.name);

            AgentMessage message;
            message.id = newUUIDString();
            message.role = AgentMessage::Role::tool;
            message.content = TRY(lift(ConversationImages::storeContentImages(threads(), output.content, threadID)));
            message.toolCallID = call.id;
            message.name = call.name;
            message.status = output.isError ? "error" : "success";
            state_.messages.push_back(std::move(message));
            emit(AgentEvent::toolEnd(call.name));

            bool failed = output.isError;
            if (call.name == "write_file" || call.name == "edit_file") {
                const auto* content = output.content.stringValue();
                failed = failed || !content || !content->starts_with("Successfully");
            }
            emit(AgentEvent::step({"tool:" + call.id, call.name,
                                   failed ? AgentTimelineStep::Status::error : AgentTimelineStep::Status::completed,
                                   AgentTimelineStep::Kind::tool, std::nullopt,
                                   failed ? std::nullopt : AgentRunner::writtenFilePath(call.name, call.args)}));
            if (call.name == "propose_plan" && !output.isError) {
                auto plan = PlanProposal::planFromArguments(call.args);
                plan_ = plan ? std::optional(std::move(*plan)) : std::nullopt;
            }
            endsRun = endsRun || output.endsRun;
        }

        ++steps_;
        state_.files = context_.virtualFiles();
        auto todos = context_.todoList();
        if (!sameTodos(todos, state_.todos)) {
            state_.todos = todos;
            emit(AgentEvent::todos(std::move(todos)));
        }
        lastCheckpointID_ = TRY(lift(threads().saveCheckpoint(threadID, lastCheckpointID_, state_)));
        if (endsRun) return TRY(finish());
        forcedCompactionTried_ = false;
        lastTurnAnswered_ = true;
        return std::nullopt;
    }

    // How many calls identical to calls[index] came before it: in the history before this answer
    // (the answer is the newest message), then among the answer's earlier calls. A recovered turn
    // starts from the same history, so a reissued call counts the same.
    std::size_t earlierIdentical(const std::vector<ToolCall>& calls, std::size_t index) const
    {
        const ToolCall& call = calls[index];
        std::optional<std::string> fingerprint;
        const auto same = [&](const ToolCall& other) {
            if (other.name != call.name) return false;
            if (!fingerprint) fingerprint = call.fingerprint();
            return other.fingerprint() == *fingerprint;
        };
        std::size_t count = 0;
        for (std::size_t i = 0; i + 1 < state_.messages.size(); ++i)
            count += static_cast<std::size_t>(std::ranges::count_if(state_.messages[i].toolCalls, same));
        for (std::size_t i = 0; i < index; ++i) count += same(calls[i]) ? 1 : 0;
        return count;
    }

    std::expected<AgentRunResult, RunError> finish()
    {
        const std::string& threadID = request_.threadID;
        state_.files = context_.virtualFiles();
        state_.todos = context_.todoList();
        const std::string finalID = TRY(lift(threads().saveCheckpoint(threadID, lastCheckpointID_, state_)));
        lastCheckpointID_ = finalID;
        std::string response = AgentRunner::finalResponseText(state_.messages, runStart_);
        if (plan_) response += (response.empty() ? "" : "\n\n") + PlanProposal::markdown(request_.language, *plan_);
        metadata_.outputCheckpointId = finalID;
        metadata_.status = std::string(rawValue(RunStatus::afgerond));
        TRY(lift(
            threads().pinCheckpoints(threadID, request_.retainedCheckpointIDs, metadata_.inputCheckpointId, finalID)));
        emit(AgentEvent::checkpoint(metadata_));
        TRY(lift(runs().setRecoverableRunStatus(threadID, "complete")));
        emit(AgentEvent::status(RunStatus::afgerond));

        AgentRunResult result;
        result.success = true;
        result.message = "Response generated successfully";
        result.response = std::move(response);
        result.status = RunStatus::afgerond;
        result.toolUse = toolUse_;
        std::set<std::string> urls(collectedURLs_.begin(), collectedURLs_.end());
        result.nativeURLs.assign(urls.begin(), urls.end());
        result.checkpoint = metadata_;
        result.plan = plan_;
        return result;
    }

    // The error outcome: every early end becomes a result with its two events.
    AgentRunResult errorOutcome(const RunError& error)
    {
        if (const auto* agent = std::get_if<AgentError>(&error)) {
            if (agent->is<AgentError::Cancelled>() || agent->is<AgentError::Aborted>()) return stopped();
            if (const auto* uncertain = agent->as<AgentError::RecoveryUncertain>()) {
                auto result = failedResult(std::string(uncertainText));
                result.errorCode = "RECOVERY_UNCERTAIN";
                result.uncertainTools = uncertain->calls;
                return result;
            }
            if (agent->is<AgentError::RecoveryUnavailable>()) {
                auto result = failedResult(std::string(RuntimeCatalog::nothingSavedText(request_.language)));
                result.errorCode = "RECOVERY_UNAVAILABLE";
                return result;
            }
            if (agent->code() == "PII_BLOCKED") {
                auto result = failedResult(agent->message());
                result.response = result.message;
                if (const auto* provider = agent->as<AgentError::Provider>(); provider && provider->details) {
                    if (const auto* redacted = (*provider->details)["redactedPrompt"];
                        redacted && redacted->stringValue())
                        result.redactedPrompt = *redacted->stringValue();
                }
                return result;
            }
            if (token_.isCancelled()) return stopped();
            if (agent->isOverflowOrBusy()) return failedResult(agent->message());
            return failedResult("Deep Agent error: " + agent->message());
        }
        if (std::holds_alternative<RecursionLimitReached>(error)) return paused();
        if (token_.isCancelled()) return stopped();
        return failedResult("Deep Agent error: " + std::get<RuntimeStoreError>(error).description());
    }

    std::optional<std::string> newestCheckpointID() const
    {
        auto newest = threads().checkpoint(request_.threadID);
        if (!newest || !*newest) return std::nullopt;
        return (*newest)->id;
    }

    // The run ends with `status`: the checkpoint as it stands and the status are announced.
    AgentRunResult ended(RunStatus status, bool success, std::string message)
    {
        metadata_.status = std::string(rawValue(status));
        emit(AgentEvent::checkpoint(metadata_));
        emit(AgentEvent::status(status));
        AgentRunResult result;
        result.success = success;
        result.message = std::move(message);
        result.status = status;
        result.checkpoint = metadata_;
        return result;
    }

    AgentRunResult stopped()
    {
        metadata_.outputCheckpointId = newestCheckpointID();
        auto result = ended(RunStatus::gestopt, false, "Deep Agent stopped");
        result.toolUse = toolUse_;
        return result;
    }

    AgentRunResult paused()
    {
        const auto newest = newestCheckpointID();
        if (!newest) return failedResult(std::string(RuntimeCatalog::progressNotSavedText(request_.language)));
        metadata_.outputCheckpointId = newest;
        // Unpinned checkpoints stay until the next pinning: the pause itself stands.
        if (auto pinned = threads().pinCheckpoints(request_.threadID, request_.retainedCheckpointIDs,
                                                   metadata_.inputCheckpointId, newest);
            !pinned)
            logger.error("could not pin the checkpoints of a paused run: {}", pinned.error().description());
        auto result = ended(RunStatus::waitingForApproval, true, "Step limit reached");
        result.toolUse = toolUse_;
        result.recursionApproval =
            RecursionApproval{*newest, request_.recursionLimit, 400, request_.recursionApprovalCount};
        return result;
    }

    AgentRunResult failedResult(std::string text) { return ended(RunStatus::error, false, std::move(text)); }
};

} // namespace

AgentRunResult AgentRunner::run(const AgentRunRequest& request, const ChatModel& model, ToolContext& context,
                                const DesktopCore::CancellationToken& token) const
{
    return AgentRun(*this, request, model, context, token).execute();
}

const std::set<std::string>& AgentRunner::planModeToolNames()
{
    static const std::set<std::string> names{
        "propose_plan",    "chat_history_search", "get_math_instructions", "get_weather",     "internet_search",
        "search_images",   "slo_search",          "wikipedia_search",      "wikiwijs_search", "wolfram_alpha",
        "app_help_search", "search_documents",    "search_installed_tools"};
    return names;
}

bool AgentRunner::allowedInPlanMode(const AgentTool& tool)
{
    if (tool.name() == "update_goal") return false;
    if (planModeToolNames().contains(tool.name())) return true;
    return tool.kind() == ToolKind::readOnly;
}

std::optional<std::string> AgentRunner::writtenFilePath(std::string_view toolName,
                                                        const DesktopCore::JSONValue& arguments)
{
    static const std::set<std::string_view> writers{"write_file",
                                                    "edit_file",
                                                    "create_local_document",
                                                    "edit_local_document",
                                                    "create_local_spreadsheet",
                                                    "edit_local_spreadsheet",
                                                    "render_local_document"};
    if (!writers.contains(toolName)) return std::nullopt;
    const auto stringMember = [&](std::string_view key) -> const std::string* {
        const auto* member = arguments[key];
        return member ? member->stringValue() : nullptr;
    };
    const std::string* path = nullptr;
    if (toolName == "render_local_document") path = stringMember("savePdfAs");
    if (!path) path = stringMember(toolName == "write_file" || toolName == "edit_file" ? "file_path" : "path");
    if (!path) path = stringMember("source");
    if (!path || !path->starts_with('/') || DesktopCore::graphemeCount(*path) > 1024 ||
        path->find("..") != std::string::npos || path->find('\\') != std::string::npos)
        return std::nullopt;
    std::string result;
    std::size_t start = 0;
    while (start <= path->size()) {
        const std::size_t end = std::min(path->find('/', start), path->size());
        const std::string_view piece(path->data() + start, end - start);
        if (!piece.empty() && piece != ".") result += "/" + std::string(piece);
        start = end + 1;
    }
    return result.empty() ? "/" : result;
}

void AgentRunner::collectLinks(const DesktopCore::JSONValue& value, std::vector<std::string>& links)
{
    if (const auto* array = value.arrayValue()) {
        for (const auto& element : *array)
            collectLinks(element, links);
    } else if (const auto* object = value.objectValue()) {
        for (const auto& [key, member] : *object) {
            if ((key == "url" || key == "source" || key == "uri") && member.stringValue() &&
                member.stringValue()->starts_with("http"))
                links.push_back(*member.stringValue());
            collectLinks(member, links);
        }
    }
}

std::map<std::string, const AgentTool*> AgentRunner::toolsByName(const ToolList& tools)
{
    std::map<std::string, const AgentTool*> table;
    for (const auto& tool : tools)
        if (tool) table.emplace(tool->name(), tool.get());
    return table;
}

std::string AgentRunner::finalResponseText(const std::vector<AgentMessage>& history, std::size_t start)
{
    std::size_t humanBoundary = 0;
    for (std::size_t i = history.size(); i > 0; --i) {
        if (history[i - 1].role == AgentMessage::Role::human && !history[i - 1].requestOnly) {
            humanBoundary = i;
            break;
        }
    }
    const std::size_t boundary = std::max(start, humanBoundary);
    const auto newestAI = [&](std::size_t from, bool withoutCalls) -> const AgentMessage* {
        for (std::size_t i = history.size(); i > from; --i) {
            const auto& message = history[i - 1];
            if (message.role == AgentMessage::Role::ai && (!withoutCalls || message.toolCalls.empty())) return &message;
        }
        return nullptr;
    };
    const AgentMessage* found = nullptr;
    if (boundary < history.size()) {
        found = newestAI(boundary, true);
        if (!found) found = newestAI(boundary, false);
    } else {
        found = newestAI(0, false);
    }
    return found ? found->text() : std::string();
}

ToolOutput AgentRunner::executeToolCall(const ToolCall& call, const AgentTool* tool, const AgentRunRequest& request,
                                        ToolContext& context, const std::string& threadID,
                                        const DesktopCore::CancellationToken& token) const
{
    if (!tool)
        return ToolOutput::text(errorText("Tool '" + call.name + "' does not exist. Use one of the available tools."),
                                true);
    if (request.planMode && !allowedInPlanMode(*tool))
        return ToolOutput::text("Refused: " + call.name +
                                    " is not available in plan mode, which is read-only. Nothing was changed. Describe "
                                    "the change as a step in the plan instead.",
                                true);
    if (const auto* object = call.args.objectValue(); object && object->contains("__raw_arguments"))
        return ToolOutput::text(
            errorText("The arguments of this call were not valid JSON. Send the call again with valid JSON arguments."),
            true);

    const std::string& messageID = request.chatberichtId;
    auto decision = runs_.checkToolReceipt(threadID, messageID, call);
    if (!decision) return ToolOutput::text(errorText(decision.error().description()), true);
    switch (decision->kind) {
    case ReceiptDecision::Kind::replay:
        if (decision->result)
            return ToolOutput{decision->result->content, decision->result->isError, decision->result->endsRun};
        // A completed call without its result can be neither replayed nor run again.
        [[fallthrough]];
    case ReceiptDecision::Kind::uncertain: {
        auto open = runs_.openToolReceipts(threadID, messageID);
        if (!open) return ToolOutput::text(errorText(open.error().description()), true);
        return ToolOutput::text(errorText(AgentError::recoveryUncertain(std::move(*open)).message()), true);
    }
    case ReceiptDecision::Kind::fresh:
    case ReceiptDecision::Kind::retry:
        break;
    }
    if (auto started = runs_.startToolReceipt(threadID, messageID, call, tool->kind()); !started)
        return ToolOutput::text(errorText(started.error().description()), true);

    context.setSideEffectHandler(
        [runs = runs_, threadID, messageID, callID = call.id]() -> std::expected<void, ToolError> {
            if (auto marked = runs.markToolReceiptEffect(threadID, messageID, callID); !marked)
                return std::unexpected(ToolError(ToolFailure{marked.error().description()}));
            return {};
        });
    auto result = tool->call(call.args, context, token);
    std::optional<ToolError> failure;
    if (result) {
        auto stored = runs_.completeToolReceipt(threadID, messageID, call.id, *result);
        if (stored) {
            context.setSideEffectHandler(nullptr);
            return std::move(*result);
        }
        failure = ToolError(ToolFailure{stored.error().description()});
    } else {
        failure = std::move(result.error());
    }
    context.setSideEffectHandler(nullptr);
    if (token.isCancelled()) return ToolOutput::text(errorText("Stopped."), true);
    ToolOutput output = failure->as<MCPToolError>() ? ToolOutput::text(std::string(mcpErrorText), true)
                                                    : ToolOutput::text(errorText(failure->description()), true);
    // The call's outcome reaches the model either way; a receipt left behind only makes a recovery ask.
    if (auto deleted = runs_.deleteToolReceipt(threadID, messageID, call.id); !deleted)
        logger.error("could not delete the receipt of a failed {} call: {}", call.name, deleted.error().description());
    if (auto completed =
            runs_.completeToolReceipt(threadID, messageID, call.id, ToolOutput{output.content, true, false});
        !completed)
        logger.error("could not record the failure of a {} call: {}", call.name, completed.error().description());
    return output;
}

StoreResult<std::vector<AgentMessage>> AgentRunner::modelMessages(const std::vector<AgentMessage>& history,
                                                                  const std::string& threadID) const
{
    static constexpr std::string_view placeholder =
        "[An image from earlier in the conversation is no longer available to view.]";
    std::size_t boundary = 0;
    for (std::size_t i = history.size(); i > 0; --i) {
        if (history[i - 1].role == AgentMessage::Role::human) {
            boundary = i - 1;
            break;
        }
    }
    std::vector<AgentMessage> result;
    std::vector<bool> current;
    for (std::size_t i = 0; i < history.size(); ++i) {
        if (history[i].requestOnly) continue;
        result.push_back(history[i]);
        current.push_back(i >= boundary);
    }
    const auto imageURL = [](const JSONValue& part) -> const std::string* {
        const auto* type = part["type"];
        if (!type || !type->stringValue() || *type->stringValue() != "image_url") return nullptr;
        const auto* image = part["image_url"];
        const auto* url = image && image->objectValue() ? (*image)["url"] : nullptr;
        return url ? url->stringValue() : nullptr;
    };
    int olderImages = 0;
    for (std::size_t m = result.size(); m > 0; --m) {
        auto& message = result[m - 1];
        const auto* parts = message.content.arrayValue();
        if (!parts) continue;
        bool hasImage = false;
        for (const auto& part : *parts) {
            const auto* type = part["type"];
            hasImage =
                hasImage || (part.objectValue() && type && type->stringValue() && *type->stringValue() == "image_url");
        }
        if (!hasImage) continue;
        JSONValue::Array rewritten;
        for (const auto& part : *parts) {
            const std::string* url = imageURL(part);
            if (!url) {
                rewritten.push_back(part);
                continue;
            }
            if (!current[m - 1]) ++olderImages;
            if (url->starts_with(ConversationImages::referencePrefix) && (current[m - 1] || olderImages <= 4)) {
                const std::string hash = url->substr(ConversationImages::referencePrefix.size());
                if (auto text = TRY(threads_.chatImage(threadID, hash))) {
                    rewritten.push_back(JSONValue::object(
                        {{"type", "image_url"}, {"image_url", JSONValue::object({{"url", std::move(*text)}})}}));
                    continue;
                }
            }
            if (url->starts_with("data:image/") || url->starts_with("https://"))
                rewritten.push_back(part);
            else
                rewritten.push_back(JSONValue::object({{"type", "text"}, {"text", std::string(placeholder)}}));
        }
        message.content = JSONValue(std::move(rewritten));
    }
    return result;
}

std::expected<AgentMessage, AgentError> AgentRunner::streamModelTurn(const ChatModel& model,
                                                                     const ModelRequest& request,
                                                                     const AgentEventHandler& emit,
                                                                     const DesktopCore::CancellationToken& token)
{
    bool streamed = false;
    std::string pendingText;
    std::string notedText;
    std::set<std::string> seenServerTools;
    std::optional<std::string> lastMessageID;
    std::optional<AgentMessage> finalMessage;
    const auto sendText = [&](std::string_view text) {
        if (text.empty()) return;
        streamed = true;
        pendingText += text;
        emit(AgentEvent::token(std::string(text)));
    };
    auto streamResult = model.stream(
        request,
        [&](ModelEvent&& event) {
            if (auto* final = std::get_if<AgentMessage>(&event.value)) {
                finalMessage = std::move(*final);
                return;
            }
            const ModelChunk& chunk = std::get<ModelChunk>(event.value);
            if (!chunk.text.empty() && chunk.messageID) {
                if (lastMessageID && *lastMessageID != *chunk.messageID && streamed) {
                    emit(AgentEvent::retract());
                    streamed = false;
                    pendingText.clear();
                    notedText.clear();
                }
                lastMessageID = *chunk.messageID;
            }
            bool newTool = false;
            for (const auto& tool : chunk.serverTools)
                newTool = newTool || !seenServerTools.contains(tool.id);
            std::string_view head = chunk.text;
            if (newTool && chunk.text.starts_with(chunk.leadingText))
                head = std::string_view(chunk.text).substr(0, chunk.leadingText.size());
            const std::string_view tail = std::string_view(chunk.text).substr(head.size());
            sendText(head);
            if (!chunk.reasoning.empty()) emit(AgentEvent::reasoning(chunk.reasoning));
            for (const auto& tool : chunk.serverTools) {
                if (seenServerTools.insert(tool.id).second) {
                    const std::string_view trimmed = trimWhitespaceAndNewlines(pendingText);
                    if (!trimmed.empty()) {
                        emit(AgentEvent::step(noteStep("note-" + tool.id, trimmed)));
                        emit(AgentEvent::retract());
                        streamed = false;
                    }
                    notedText += pendingText;
                    pendingText.clear();
                }
                emit(AgentEvent::toolStart({tool.name}));
                emit(AgentEvent::step(
                    {"tool:" + tool.id, tool.name,
                     tool.completed ? AgentTimelineStep::Status::completed : AgentTimelineStep::Status::running,
                     AgentTimelineStep::Kind::tool, std::nullopt, std::nullopt}));
            }
            sendText(tail);
        },
        token);
    if (!streamResult) return std::unexpected(std::move(streamResult.error()));
    if (!finalMessage) return std::unexpected(AgentError::model("Het model gaf geen antwoord."));
    AgentMessage trimmed = *finalMessage;
    if (!notedText.empty()) trimmed.removeTextPrefix(notedText);
    if (trimWhitespaceAndNewlines(trimmed.text()).empty() && trimmed.toolCalls.empty()) return std::move(*finalMessage);
    return trimmed;
}

} // namespace DesktopAgent
