/*
 * Lets a user steer a run that is already working. openInstructions ties the answered message's id
 * to a thread, injectInstruction looks that thread up and puts the text in the store, and
 * appendPendingInstructions moves it from there into the run's history. releaseRun ends the tie.
 */
#include "DesktopAgent/AgentRunner.h"

#include "DesktopAgent/AgentText.h"

#include "DesktopCore/Expected.h"
#include "DesktopCore/TextMeasures.h"

#include <cassert>
#include <set>
#include <utility>

namespace DesktopAgent {

AgentRunner::AgentRunner(std::shared_ptr<RuntimeStore> store, std::shared_ptr<ActiveRuns> active)
    : store_(std::move(store)), active_(std::move(active))
{
    assert(store_ && active_);
}

StoreResult<std::string> AgentRunner::injectInstruction(const std::string& messageID, std::string_view text)
{
    const std::string_view trimmed = trimWhitespaceAndNewlines(text);
    // Counted after trimming and in graphemes, so blank text has length 0 and an emoji of several
    // code points counts as one.
    const std::size_t length = DesktopCore::graphemeCount(trimmed);
    if (length < 1 || length > maximumInstructionCharacters)
        return std::unexpected(AgentError::invalidRequest("Invalid instruction."));
    // The registry's lock is released before the store is asked.
    const auto threadID = active_->instructionThread(messageID);
    if (!threadID) return std::unexpected(AgentError::invalidRequest("Run is no longer active."));
    const auto status = TRY(store_->recoverableRunStatus(*threadID));
    if (status != "running")
        return std::unexpected(AgentError::invalidRequest("Run is no longer accepting instructions."));
    return store_->addRunInstruction(*threadID, messageID, trimmed);
}

void AgentRunner::appendPendingInstructions(std::vector<AgentMessage>& history, const AgentRunRequest& request) const
{
    auto pending = store_->runInstructions(request.threadID, request.chatberichtId);
    if (!pending || pending->empty()) return;
    std::set<std::string> present;
    for (const auto& message : history) present.insert(message.id);
    std::vector<std::string> fetched;
    for (const auto& instruction : *pending) {
        // Recorded before the duplicate check: an instruction already in the history must be
        // marked too, or it would stay pending.
        fetched.push_back(instruction.id);
        if (present.contains(instruction.id)) continue;
        history.push_back(AgentMessage::human(instruction.text, instruction.id));
        present.insert(instruction.id);
    }
    (void)store_->markInstructionsApplied(fetched);
}

void AgentRunner::openInstructions(const AgentRunRequest& request, const std::string& threadID) const
{
    active_->openInstructions(request.chatberichtId, threadID);
}

void AgentRunner::releaseRun(const AgentRunRequest& request, const std::string& threadID) const
{
    // Closed before the run is counted off, so the channel does not outlast the run's
    // registration.
    active_->closeInstructions(request.chatberichtId);
    active_->end(threadID);
}

} // namespace DesktopAgent
