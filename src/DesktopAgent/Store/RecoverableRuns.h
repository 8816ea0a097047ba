// The records that let an interrupted run continue: recoverable runs, instructions and tool receipts.

#pragma once

#include "DesktopAgent/Model/AgentMessage.h"
#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopAgent/Store/StoreRecords.h"
#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/JSONValue.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

// What lets an interrupted run continue without repeating an action blindly: the run of each thread
// that may be recovered ("recoverable_runs"), the user's steering instructions ("run_instructions")
// and one receipt per tool call ("tool_receipts").
class RecoverableRuns {
public:
    explicit RecoverableRuns(std::shared_ptr<RuntimeStore> store);

    StoreResult<bool> beginRecoverableRun(const std::string& threadID, const std::string& messageID,
                                          const std::optional<std::string>& latestCheckpointID, bool recover,
                                          bool resume, const std::set<std::string>& acceptedCallIDs) const;
    StoreResult<std::optional<std::string>> recoverableRunStatus(const std::string& threadID) const;
    StoreResult<void> setRecoverableRunStatus(const std::string& threadID, std::string_view status) const;
    StoreResult<bool> hasUnfinishedRun(const std::string& messageID) const;

    StoreResult<std::string> addRunInstruction(const std::string& threadID, const std::string& messageID,
                                               std::string_view text) const;
    struct RunInstruction {
        std::string id;
        std::string text;
        friend bool operator==(const RunInstruction&, const RunInstruction&) = default;
    };
    StoreResult<std::vector<RunInstruction>> runInstructions(const std::string& threadID, const std::string& messageID) const;
    StoreResult<void> markInstructionsApplied(const std::vector<std::string>& ids) const;

    StoreResult<ReceiptDecision> checkToolReceipt(const std::string& threadID, const std::string& messageID,
                                                  const ToolCall& call) const;
    StoreResult<void> startToolReceipt(const std::string& threadID, const std::string& messageID, const ToolCall& call,
                                       ToolKind kind) const;
    StoreResult<void> markToolReceiptEffect(const std::string& threadID, const std::string& messageID,
                                            const std::string& callID) const;
    // Seals the output and marks the receipt complete with it.
    StoreResult<void> completeToolReceipt(const std::string& threadID, const std::string& messageID,
                                          const std::string& callID, const ToolOutput& output) const;
    StoreResult<void> deleteToolReceipt(const std::string& threadID, const std::string& messageID,
                                        const std::string& callID) const;
    StoreResult<std::vector<UncertainToolCall>> openToolReceipts(const std::string& threadID,
                                                                 const std::string& messageID) const;
    // The arguments' compact JSON with invisible and direction-changing characters escaped, at most
    // 240 characters.
    static std::string argumentSummary(const DesktopCore::JSONValue& arguments);

private:
    StoreResult<void> deleteToolReceiptRow(const std::string& threadID, const std::string& messageID,
                                           const std::string& callID) const;

    std::shared_ptr<RuntimeStore> store_;
};

} // namespace DesktopAgent
