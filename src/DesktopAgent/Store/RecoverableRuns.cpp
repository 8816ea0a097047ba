// Recoverable runs, steering instructions and tool receipts: what lets an interrupted run continue
// without repeating an action blindly.
#include "DesktopAgent/Store/RecoverableRuns.h"

#include "DesktopAgent/Support/AgentIdentifiers.h"

#include "DesktopCore/Expected.h"
#include "DesktopCore/TextMeasures.h"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <utility>

namespace DesktopAgent {

using DesktopCore::JSONValue;

namespace {

// Stored as the result of each open call the user accepted. A later check of the same call then
// replays this text to the model instead of running the tool.
constexpr std::string_view unknownOutcomeText =
    "The outcome of this tool call is unknown: the task was stopped or interrupted while it ran, and the user chose to "
    "resume anyway. It may or may not have taken effect. Verify the current state (for example by reading the "
    "affected files or listing the folder) before continuing, and do not repeat it blindly.";

// Also resets a finished run to 'running'. The parameters are thread, message and baseline
// checkpoint, in that order.
constexpr std::string_view upsertRun = "INSERT OR REPLACE INTO recoverable_runs(thread_id, message_id, status, "
                                       "baseline_checkpoint_id) VALUES (?, ?, 'running', ?)";

// Shared by normal completion and by recovery, which writes the unknown-outcome text through it.
// The result is bound first, before the three keys.
constexpr std::string_view completeReceipt =
    "UPDATE tool_receipts SET state = 'complete', result = ? WHERE thread_id = ? AND message_id = ? AND call_id = ?";

// Keeps the error and end-of-run flags beside the content, so a replayed result carries them just
// as the first one did.
StoredToolResult storedForm(const ToolOutput& output) { return {output.content, output.isError, output.endsRun}; }

// True for control characters, zero-width characters, direction marks, embeddings and isolates,
// and the byte order mark. Shown raw, these could hide or reorder part of a summary the user
// relies on to accept a call. Every value listed is below 0x10000, so four hex digits are enough
// to escape it.
bool escapedInSummary(char32_t scalar)
{
    return scalar <= 0x1F || (scalar >= 0x7F && scalar <= 0x9F) || scalar == 0x061C ||
           (scalar >= 0x200B && scalar <= 0x200F) || (scalar >= 0x202A && scalar <= 0x202E) ||
           (scalar >= 0x2066 && scalar <= 0x2069) || scalar == 0xFEFF;
}

// Decodes one scalar of valid UTF-8 at `i` and advances past it.
char32_t nextScalar(std::string_view text, std::size_t& i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte alone gives the length and is not checked, hence the need for valid UTF-8. For
    // E2 80 8B the length is 3 and the lead gives 2. The two continuation bytes then make 0x80 and
    // 0x200B, and `i` moves on by 3.
    int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t scalar = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (int k = 1; k < length && i + static_cast<std::size_t>(k) < text.size(); ++k) {
        scalar = (scalar << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3F);
    }
    i += static_cast<std::size_t>(length);
    return scalar;
}

} // namespace

RecoverableRuns::RecoverableRuns(std::shared_ptr<RuntimeStore> store) : store_(std::move(store)) {}

std::string RecoverableRuns::argumentSummary(const JSONValue& arguments)
{
    static constexpr std::size_t limit = 240;
    const std::string json = arguments.jsonString();
    std::string summary;
    summary.reserve(json.size());
    for (std::size_t i = 0; i < json.size();) {
        const std::size_t start = i;
        const char32_t scalar = nextScalar(json, i);
        if (escapedInSummary(scalar)) {
            summary += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(scalar));
        } else {
            // Copies the original bytes of the scalar, so nothing has to be encoded back to UTF-8.
            summary.append(json, start, i - start);
        }
    }
    // Exactly 240 graphemes pass unchanged. With 241, the first 239 are kept and the ellipsis is
    // the 240th. Cutting by grapheme never splits a multi-byte character.
    if (DesktopCore::graphemeCount(summary) <= limit) return summary;
    return std::string(DesktopCore::prefixGraphemes(summary, limit - 1)) + "\u2026";
}

// Prepares the thread's run row in one of three ways: recover after an interruption, resume, or
// start afresh. `recover` wins if both flags are set. The result is true only when a recovered run
// had already reached 'complete', and its row is then left as it is.
StoreResult<bool> RecoverableRuns::beginRecoverableRun(const std::string& threadID, const std::string& messageID,
                                                       const std::optional<std::string>& latestCheckpointID,
                                                       bool recover, bool resume,
                                                       const std::set<std::string>& acceptedCallIDs) const
{
    auto row = TRY(store_->db().queryFirst(
        "SELECT message_id, status, baseline_checkpoint_id FROM recoverable_runs WHERE thread_id = ?", {threadID}));
    // The checkpoint that was latest when the run began. Empty means there was none, so any
    // checkpoint now counts as the run's own. With baseline A, a latest checkpoint of A means no
    // progress was saved, while B allows recovery.
    const std::optional<std::string> baseline = row ? row->string("baseline_checkpoint_id") : std::nullopt;

    if (recover) {
        // Recovery needs the interrupted run to have saved a checkpoint of its own.
        if (!row || row->string("message_id") != messageID || !latestCheckpointID ||
            (baseline && *baseline == *latestCheckpointID)) {
            return std::unexpected(AgentError::recoveryUnavailable());
        }
        // Every open call must have been accepted before anything is written. One missing id
        // returns the whole open list, including calls already accepted, so the user can decide on
        // all of them together.
        auto open = TRY(openToolReceipts(threadID, messageID));
        for (const auto& call : open) {
            if (!acceptedCallIDs.contains(call.callId)) return std::unexpected(AgentError::recoveryUncertain(open));
        }
        // This must come before the delete below, which removes every receipt that is not
        // complete. Without it the accepted calls would lose their receipts and be checked as
        // fresh.
        if (!open.empty()) {
            auto unknown = TRY(store_->sealToolResult(storedForm(ToolOutput::text(std::string(unknownOutcomeText), true))));
            for (const auto& call : open) {
                TRY(store_->db().execute(completeReceipt, {unknown, threadID, messageID, call.callId}));
            }
        }
        // What goes here includes reads, repeatable calls and tracked calls that had not reached
        // their effect. They can simply run again.
        TRY(store_->db().execute("DELETE FROM tool_receipts WHERE thread_id = ? AND message_id = ? AND state != 'complete'",
                         {threadID, messageID}));
        if (row->string("status") == "complete") return true;
        // The old baseline stays, not the latest checkpoint. With baseline A and latest B, a
        // second interruption before any new checkpoint still finds B different from A and can be
        // recovered. Moving the baseline to B would refuse it.
        TRY(store_->db().execute(upsertRun, {threadID, messageID, baseline}));
        return false;
    }
    // Resuming keeps receipts and instructions. The baseline carries over only if the row belongs
    // to the same message; for another message the run starts from the latest checkpoint.
    if (resume) {
        const bool sameMessage = row && row->string("message_id") == messageID;
        TRY(store_->db().execute(upsertRun, {threadID, messageID, sameMessage ? baseline : latestCheckpointID}));
        return false;
    }
    // A fresh start clears what an earlier attempt at this message left, so old instructions are
    // not delivered and old receipts are not replayed.
    TRY(store_->db().execute("DELETE FROM run_instructions WHERE thread_id = ? AND message_id = ?", {threadID, messageID}));
    TRY(store_->db().execute("DELETE FROM tool_receipts WHERE thread_id = ? AND message_id = ?", {threadID, messageID}));
    TRY(store_->db().execute(upsertRun, {threadID, messageID, latestCheckpointID}));
    return false;
}

// Empty when the thread has no run row.
StoreResult<std::optional<std::string>> RecoverableRuns::recoverableRunStatus(const std::string& threadID) const
{
    auto row = TRY(store_->db().queryFirst("SELECT status FROM recoverable_runs WHERE thread_id = ?", {threadID}));
    if (!row) return std::nullopt;
    return row->string("status");
}

// Changes an existing row only; it creates none. The value 'complete' is the one that
// beginRecoverableRun and hasUnfinishedRun test for.
StoreResult<void> RecoverableRuns::setRecoverableRunStatus(const std::string& threadID, std::string_view status) const
{
    TRY(store_->db().execute("UPDATE recoverable_runs SET status = ? WHERE thread_id = ?", {status, threadID}));
    return {};
}

// Looks up by message, not by thread; any status other than 'complete' counts as unfinished.
StoreResult<bool> RecoverableRuns::hasUnfinishedRun(const std::string& messageID) const
{
    auto row = TRY(store_->db().queryFirst("SELECT 1 AS x FROM recoverable_runs WHERE message_id = ? AND status != 'complete'",
                                   {messageID}));
    return row.has_value();
}

// The text is sealed before it is stored. The returned id is what markInstructionsApplied takes
// once the instruction has been used.
StoreResult<std::string> RecoverableRuns::addRunInstruction(const std::string& threadID, const std::string& messageID,
                                                         std::string_view text) const
{
    std::string id = newUUIDString();
    auto sealed = TRY(store_->sealData(text));
    TRY(store_->db().execute("INSERT INTO run_instructions(id, thread_id, message_id, content, applied, created_at) VALUES (?, ?, "
                     "?, ?, 0, ?)",
                     {id, threadID, messageID, std::move(sealed), store_->nowMillis()}));
    return id;
}

StoreResult<std::vector<RecoverableRuns::RunInstruction>> RecoverableRuns::runInstructions(const std::string& threadID,
                                                                                     const std::string& messageID) const
{
    // The rowid settles ties, so two instructions added in the same millisecond keep their
    // insertion order.
    auto rows = TRY(store_->db().query("SELECT id, content FROM run_instructions WHERE thread_id = ? AND message_id = ? AND "
                               "applied = 0 ORDER BY created_at, rowid",
                               {threadID, messageID}));
    std::vector<RunInstruction> instructions;
    for (const auto& row : rows) {
        auto id = row.string("id");
        auto content = row.dataView("content");
        if (!id || !content) continue;
        // An error while opening ends the whole call, whereas a row that yields no text is
        // skipped.
        auto text = TRY(store_->openText(content));
        if (!text) continue;
        instructions.push_back({std::move(*id), std::move(*text)});
    }
    return instructions;
}

StoreResult<void> RecoverableRuns::markInstructionsApplied(const std::vector<std::string>& ids) const
{
    for (const auto& id : ids) TRY(store_->db().execute("UPDATE run_instructions SET applied = 1 WHERE id = ?", {id}));
    return {};
}

// Decides what to do with a call before it runs: fresh without a receipt, replay with a stored
// result, retry if repeating it does no harm, otherwise uncertain.
StoreResult<ReceiptDecision> RecoverableRuns::checkToolReceipt(const std::string& threadID, const std::string& messageID,
                                                            const ToolCall& call) const
{
    auto row = TRY(store_->db().queryFirst("SELECT fingerprint, state, kind, result FROM tool_receipts WHERE thread_id = ? AND "
                                   "message_id = ? AND call_id = ?",
                                   {threadID, messageID, call.id}));
    if (!row) return ReceiptDecision{ReceiptDecision::Kind::fresh, std::nullopt};
    auto stored = TRY(store_->openText(row->dataView("fingerprint")));
    // The id alone is not enough: a receipt whose fingerprint differs from this call's, or is
    // absent, is neither replayed nor retried.
    const bool matches = stored && *stored == call.fingerprint();
    const std::string state = row->string("state").value_or("");
    auto kindText = row->string("kind");
    const ToolKind kind = storedToolKind(kindText ? std::optional<std::string_view>(*kindText) : std::nullopt);
    const bool complete = state == "complete";
    if (complete && matches && row->dataView("result")) {
        auto json = TRY(store_->decodeRecord(row->dataView("result")));
        auto result = TRY(StoredToolResult::fromJSON(*json));
        return ReceiptDecision{ReceiptDecision::Kind::replay, std::move(result)};
    }
    // A tracked call may repeat only while still 'started'. Once markToolReceiptEffect has moved
    // it to 'effect', the same call comes out as uncertain.
    const bool safe = kind == ToolKind::readOnly || kind == ToolKind::repeatable ||
                      (kind == ToolKind::tracked && state == "started");
    if (!complete && matches && safe) {
        // The old receipt goes before the retry is reported, so the next check of this call would
        // find it fresh.
        TRY(deleteToolReceiptRow(threadID, messageID, call.id));
        return ReceiptDecision{ReceiptDecision::Kind::retry, std::nullopt};
    }
    // Also reached by a complete receipt that has another fingerprint or no result.
    return ReceiptDecision{ReceiptDecision::Kind::uncertain, std::nullopt};
}

// Deletes whatever the kind or state, unlike deleteToolReceipt; checkToolReceipt calls it only
// after finding the call repeatable.
StoreResult<void> RecoverableRuns::deleteToolReceiptRow(const std::string& threadID, const std::string& messageID,
                                                     const std::string& callID) const
{
    TRY(store_->db().execute("DELETE FROM tool_receipts WHERE thread_id = ? AND message_id = ? AND call_id = ?",
                     {threadID, messageID, callID}));
    return {};
}

// Replaces an earlier receipt of the same call and clears its result. The kind is stored as text,
// which the queries on this table compare with names such as 'read_only'.
StoreResult<void> RecoverableRuns::startToolReceipt(const std::string& threadID, const std::string& messageID,
                                                    const ToolCall& call, ToolKind kind) const
{
    auto fingerprint = TRY(store_->sealData(call.fingerprint()));
    TRY(store_->db().execute("INSERT OR REPLACE INTO tool_receipts(thread_id, message_id, call_id, fingerprint, state, kind, "
                     "result) VALUES (?, ?, ?, ?, 'started', ?, NULL)",
                     {threadID, messageID, call.id, std::move(fingerprint), rawValue(kind)}));
    return {};
}

StoreResult<void> RecoverableRuns::markToolReceiptEffect(const std::string& threadID, const std::string& messageID,
                                                         const std::string& callID) const
{
    // The condition on 'started' keeps a late mark from reopening a receipt that is already
    // complete.
    TRY(store_->db().execute(
        "UPDATE tool_receipts SET state = 'effect' WHERE thread_id = ? AND message_id = ? AND call_id = ? "
        "AND state = 'started'",
        {threadID, messageID, callID}));
    return {};
}

StoreResult<void> RecoverableRuns::completeToolReceipt(const std::string& threadID, const std::string& messageID,
                                                       const std::string& callID, const ToolOutput& output) const
{
    auto sealed = TRY(store_->sealToolResult(storedForm(output)));
    TRY(store_->db().execute(completeReceipt, {std::move(sealed), threadID, messageID, callID}));
    return {};
}

// A receipt outside this condition stays, and the call still succeeds. Read-only and repeatable
// receipts go in any state, even 'complete'.
StoreResult<void> RecoverableRuns::deleteToolReceipt(const std::string& threadID, const std::string& messageID,
                                                  const std::string& callID) const
{
    // Only a call that changed nothing may leave no trace.
    TRY(store_->db().execute("DELETE FROM tool_receipts WHERE thread_id = ? AND message_id = ? AND call_id = ? AND (kind IN "
                     "('read_only','repeatable') OR (kind = 'tracked' AND state = 'started'))",
                     {threadID, messageID, callID}));
    return {};
}

// Lists the unfinished calls that may have changed something. The filter mirrors the `safe` test
// in checkToolReceipt, so the two must change together.
StoreResult<std::vector<UncertainToolCall>> RecoverableRuns::openToolReceipts(const std::string& threadID,
                                                                           const std::string& messageID) const
{
    auto rows = TRY(store_->db().query("SELECT call_id, fingerprint FROM tool_receipts WHERE thread_id = ? AND message_id = ? "
                               "AND state != 'complete'\n  AND kind NOT IN ('read_only','repeatable') AND NOT (kind = "
                               "'tracked' AND state = 'started')",
                               {threadID, messageID}));
    std::vector<UncertainToolCall> calls;
    for (const auto& row : rows) {
        auto callID = row.string("call_id");
        auto fingerprint = row.dataView("fingerprint");
        if (!callID || !fingerprint) continue;
        // A sealed fingerprint that does not open fails the list: a recovery that left the call out
        // would delete its receipt and let a call of unknown outcome run again unseen.
        auto text = TRY(store_->openText(fingerprint));
        if (!text) continue;
        auto parsed = JSONValue::parse(*text);
        if (!parsed) continue;
        // The opened fingerprint is read as a JSON array with the tool name at index 0 and the
        // arguments at index 1. Missing arguments are summarised as a default JSON value.
        const auto* name = (*parsed)[std::ptrdiff_t{0}];
        if (!name || !name->stringValue()) continue;
        const auto* arguments = (*parsed)[std::ptrdiff_t{1}];
        calls.push_back(
            {std::move(*callID), *name->stringValue(), argumentSummary(arguments ? *arguments : JSONValue())});
    }
    return calls;
}

} // namespace DesktopAgent
