// The move_files tool: a checked proposal, one approval card, then the moves.
#include "ToolsFiles/MoveFilesTool.h"

#include "ToolsFiles/FileTools.h"

#include "ToolsFiles/MovePlan.h"
#include "ToolsFiles/ProtectedWrite.h"

#include "DesktopAgent/Approvals/ProtectedPaths.h"
#include "DesktopAgent/Approvals/WorkspaceLocks.h"
#include "DesktopAgent/Store/ApprovedFolders.h"
#include "DesktopAgent/Support/AgentIdentifiers.h"
#include "DesktopAgent/Tools/ToolContext.h"

#include "DesktopCore/TextMeasures.h"

#include <algorithm>

namespace ToolsFiles::MoveFilesTool {

using namespace DesktopAgent;
using DesktopCore::JSONValue;

namespace {

// Takes a proposal to move files from the model's arguments to a JSON answer. moveBody validates
// the arguments, checks the root against the approved folders, builds a plan, makes a command from
// the moves and waits for a decision on it. After approval it takes the workspace lock twice: to
// check the root again, then to execute the plan. One DesktopCommand carries the state, and an
// event follows each change of its status. Problems found before the wait come back as tool
// errors; later endings are text results with a status.
constexpr std::string_view instruction =
    "Report each file result. A denied, cancelled or interrupted operation must not be retried automatically. "
    "source_retained means two entries may exist; inspect both before proposing further changes.";

ToolError failure(std::string message) { return ToolError(ToolFailure{std::move(message)}); }

} // namespace

// Each line from resultLine is already JSON, so the lines are joined by hand and not escaped
// again. With no results the array is written as [] and "details" carries the output, which leaves
// a place for the reason of an early failure.
std::string resultText(CommandStatus status, const std::vector<Result>& results, const std::string& output)
{
    std::string lines = "[";
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (i > 0) lines += ',';
        lines += resultLine(results[i]);
    }
    // jsonObjectText escapes the keys but inserts the values as they are, so plain text must pass
    // through jsonStringLiteral here while the finished array goes in raw.
    std::vector<std::pair<std::string_view, std::string>> entries{{"status", jsonStringLiteral(rawValue(status))},
                                                                  {"results", lines + "]"}};
    if (results.empty()) entries.emplace_back("details", jsonStringLiteral(output));
    entries.emplace_back("instruction", jsonStringLiteral(instruction));
    return jsonObjectText(entries);
}

// The store is asked anew at each call. moveBody relies on that: its second call notices an
// approval withdrawn while the card was open. A context without a store counts as not approved.
std::expected<void, ToolError> requireApprovedRoot(const Workspace& workspace, const ToolContext& context)
{
    if (!context.store()) return std::unexpected(failure("De gekozen werkmap is niet meer goedgekeurd. Kies de map opnieuw."));
    auto roots = ApprovedFolders(context.store()).approvedRoots(context.scope().account);
    if (!roots) return std::unexpected(failure(roots.error().description()));
    if (std::ranges::find(*roots, workspace.root()) == roots->end())
        return std::unexpected(failure("De gekozen werkmap is niet meer goedgekeurd. Kies de map opnieuw."));
    return {};
}

// One bad element rejects the whole list, so a proposal is never shortened silently. The limits
// repeat those of the tool's schema and hold even when the arguments were not checked against it.
std::expected<std::vector<Move>, ToolError> parseMoves(const JSONValue& arguments)
{
    const auto* list = arguments["moves"];
    if (!list || !list->arrayValue() || list->arrayValue()->empty() || list->arrayValue()->size() > 50)
        return std::unexpected(failure("Move between 1 and 50 files per proposal."));
    std::vector<Move> moves;
    for (const auto& element : *list->arrayValue()) {
        const auto* source = element["source"];
        const auto* target = element["target"];
        const auto valid = [](const JSONValue* value) {
            if (!value || !value->stringValue()) return false;
            // Counted in graphemes, not bytes or code points: a slash, an "e" and a combining
            // accent are three code points but length 2, which just passes.
            const auto length = DesktopCore::graphemeCount(*value->stringValue());
            return length >= 2 && length <= 2000;
        };
        // This test must come before the dereferences below, because it also turns away members
        // that are missing or not strings.
        if (!valid(source) || !valid(target))
            return std::unexpected(failure("Each move needs a source and a target path of 2 to 2000 characters."));
        moves.push_back({*source->stringValue(), *target->stringValue()});
    }
    return moves;
}

// The card shows the paths as the model wrote them, not the resolved ones of the plan. The fresh
// id later ties the output events of execute to this command.
std::expected<DesktopCommand, ToolError> makeCommand(const std::vector<Move>& moves,
                                                     const std::optional<std::string>& purpose,
                                                     const Workspace& workspace, const ToolContext& context)
{
    JSONValue::Array shown;
    for (const auto& move : moves)
        shown.push_back(JSONValue::object({{"source", move.source}, {"target", move.target}}));
    JSONValue::Object object{{"id", newUUIDString()},
                             {"chatId", context.scope().chatId},
                             {"chatberichtId", context.chatberichtId()},
                             {"command", "move_files"},
                             {"workspace", workspace.root()},
                             {"timeoutSeconds", 300},
                             {"status", "approval"},
                             {"output", ""},
                             {"sandboxed", false},
                             {"network", false},
                             {"builtin", "file_move"},
                             {"fileMoves", JSONValue(std::move(shown))}};
    if (purpose) object.insertOrAssign("purpose", JSONValue(*purpose));
    auto command = DesktopCommand::fromJSON(JSONValue(std::move(object)));
    if (!command) return std::unexpected(failure(command.error().message));
    return std::move(*command);
}

} // namespace ToolsFiles::MoveFilesTool

namespace ToolsFiles::FileTools {

using namespace DesktopAgent;
using DesktopCore::JSONValue;
using MoveFilesTool::resultText;
using MoveFilesTool::requireApprovedRoot;

namespace {

// All checks that can reject the proposal run before the person is asked, so a card appears for a
// proposal that could be carried out at that moment. No file is touched before approval.
ToolResult moveBody(const JSONValue& arguments, ToolContext& context, const DesktopCore::CancellationToken& token)
{
    const auto& workspace = context.workspace();
    if (!workspace) return std::unexpected(ToolError(ToolFailure{"move_files needs an approved work folder."}));
    auto moves = MoveFilesTool::parseMoves(arguments);
    if (!moves) return std::unexpected(moves.error());
    std::optional<std::string> purpose;
    // A purpose that is absent or not a string is treated as not given; one above 200 graphemes
    // fails the call.
    if (const auto* value = arguments["purpose"]; value && value->stringValue()) {
        if (DesktopCore::graphemeCount(*value->stringValue()) > 200)
            return std::unexpected(ToolError(ToolFailure{"purpose must be at most 200 characters."}));
        purpose = *value->stringValue();
    }
    if (auto approved = requireApprovedRoot(*workspace, context); !approved) return std::unexpected(approved.error());
    // The plan is made before the wait on purpose: it holds the identity of the files and folders
    // as proposed, and execute compares the disk with it after the approval.
    auto plan = MoveFilesTool::makePlan(*workspace, *moves);
    if (!plan) return std::unexpected(ToolError(plan.error()));

    std::vector<std::string> notices;
    for (const auto& file : plan->files) {
        // Only targets are looked at for notices. Refused paths have already ended in makePlan, so
        // what matters here is the kind that may go ahead with approval. The reason is read after
        // that kind is established.
        const auto verdict = ProtectedPaths::verdict(file.targetPath, plan->root, ProtectedPaths::homeDirectory());
        if (verdict.kind != ProtectedPaths::Verdict::Kind::approval) continue;
        const std::string code(ProtectedPaths::rawValue(*verdict.reason));
        // Three targets with the same reason give one notice; the order is that of first
        // appearance.
        if (std::ranges::find(notices, code) == notices.end()) notices.push_back(code);
    }
    auto made = MoveFilesTool::makeCommand(*moves, purpose, *workspace, context);
    if (!made) return std::unexpected(made.error());
    DesktopCommand command = std::move(*made);
    if (!notices.empty()) command.notices = notices;

    const auto clock = approvalClock();
    // The command is captured by reference, so an event carries the fields as they are at the
    // call. Set status, times and output first, then emit.
    const auto emitState = [&] { context.emit(AgentEvent::command(CommandEvent::state(command))); };
    // The workspace lock is not held during this wait, so an open card does not keep other work in
    // the folder waiting for it.
    const auto outcome = awaitFileApproval(command, context, token, clock);
    if (outcome != ApprovalOutcome::approved) {
        // Any outcome other than approved, denied or timed out ends as cancelled. The results stay
        // empty, so the answer has "details" instead of file lines.
        command.status = outcome == ApprovalOutcome::denied     ? CommandStatus::denied
                         : outcome == ApprovalOutcome::timedOut ? CommandStatus::timeout
                                                                : CommandStatus::cancelled;
        emitState();
        return ToolOutput::text(resultText(command.status, {}, command.output));
    }
    command.status = CommandStatus::queued;
    command.approval = DesktopCommand::Approval::user;
    emitState();
    // Used when the work stops after approval but before execute, hence the empty results. A
    // cancelled token wins over the kind of error: a failed folder check then ends as cancelled,
    // yet its text is still added to the output. The cancellation error itself adds no text.
    const auto errorEnding = [&](const ToolError& error) {
        const auto* agent = error.as<AgentError>();
        const bool cancelled = token.isCancelled() || (agent && *agent == AgentError::cancelled());
        command.status = cancelled ? CommandStatus::cancelled : CommandStatus::failed;
        if (!(agent && *agent == AgentError::cancelled())) command.output += error.description();
        command.endedAt = nowMillis(*clock);
        emitState();
        return ToolOutput::text(resultText(command.status, {}, command.output));
    };
    // Approval and lock may both have taken a while, so the folder's approval is checked again
    // under the lock. The token is read on both sides of that check to notice a cancel during it.
    auto phase1 = WorkspaceLocks::shared().withLock(workspace->root(), [&]() -> std::expected<void, ToolError> {
        if (token.isCancelled()) return std::unexpected(ToolError(AgentError::cancelled()));
        if (auto approved = requireApprovedRoot(*workspace, context); !approved) return approved;
        if (token.isCancelled()) return std::unexpected(ToolError(AgentError::cancelled()));
        return {};
    });
    if (!phase1) return errorEnding(phase1.error());
    command.status = CommandStatus::running;
    command.startedAt = nowMillis(*clock);
    emitState();
    // The lock is released and taken again so that the running state is emitted outside it.
    // Another holder may work in between; moveFile therefore checks each file again before
    // linking.
    const auto executed = WorkspaceLocks::shared().withLock(
        workspace->root(), [&] { return MoveFilesTool::execute(*plan, context, command, token); });
    const auto& results = executed.results;
    command.output += executed.report;
    // One file that did not move makes the whole command fail: two moved and one source_retained
    // give exit code 1, and the results tell which is which. A cancel during the moves also ends
    // as failed here, with the cancelled status on the files. The plan has at least one file, so
    // an empty list cannot pass as all moved.
    const bool allMoved =
        std::ranges::all_of(results, [](const auto& r) { return r.status == MoveFilesTool::Result::Status::moved; });
    command.status = allMoved ? CommandStatus::completed : CommandStatus::failed;
    command.exitCode = allMoved ? 0 : 1;
    command.endedAt = nowMillis(*clock);
    emitState();
    return ToolOutput::text(resultText(command.status, results, command.output));
}

// The same bounds as in parseMoves; change both together.
JSONValue pathSchema() { return JSONValue::object({{"type", "string"}, {"minLength", 2}, {"maxLength", 2000}}); }

} // namespace

std::shared_ptr<const AgentTool> moveFilesTool()
{
    // Built once at the first call and shared by later callers; initialization of a local static
    // is thread-safe.
    static const auto tool = std::make_shared<FunctionTool>(
        ToolDefinition{
            "move_files",
            "Propose moving 1\u201350 existing regular files inside the active local workspace. Shows exact source/target "
            "paths and ALWAYS waits for explicit single-use user approval. Existing destination folders only. Never "
            "overwrites. No folders, symlinks, cross-filesystem moves or other project mounts. Preflight conflicts reject "
            "the whole proposal; runtime failures are reported per file. Use this instead of shell mv/rename.",
            JSONValue::object(
                {{"type", "object"},
                 {"required", JSONValue::array({"moves"})},
                 {"additionalProperties", false},
                 {"properties",
                  JSONValue::object(
                      {{"moves", JSONValue::object({{"type", "array"},
                                                    {"minItems", 1},
                                                    {"maxItems", 50},
                                                    {"items", JSONValue::object({{"type", "object"},
                                                                                 {"required", JSONValue::array({"source", "target"})},
                                                                                 {"additionalProperties", false},
                                                                                 {"properties",
                                                                                  JSONValue::object({{"source", pathSchema()},
                                                                                                     {"target", pathSchema()}})}})}})},
                       {"purpose", JSONValue::object({{"type", "string"}, {"maxLength", 200}})}})}})},
        ToolKind::tracked, moveBody);
    return tool;
}

} // namespace ToolsFiles::FileTools
