// How running runs and their open instruction channels are counted and looked up.

#include "DesktopAgent/Run/ActiveRuns.h"

namespace DesktopAgent {

void ActiveRuns::begin(const std::string& threadID)
{
    std::lock_guard guard(lock_);
    // A missing thread starts at 0, so its first run gives 1 and a second run at the same time
    // gives 2.
    ++threads_[threadID];
}

void ActiveRuns::end(const std::string& threadID)
{
    std::lock_guard guard(lock_);
    auto found = threads_.find(threadID);
    if (found == threads_.end()) return;
    // The entry must go instead of staying at 0, because activeThreadIDs lists each key without
    // looking at its count.
    if (found->second <= 1)
        threads_.erase(found);
    else
        --found->second;
}

std::set<std::string> ActiveRuns::activeThreadIDs() const
{
    std::lock_guard guard(lock_);
    std::set<std::string> ids;
    for (const auto& [thread, count] : threads_) ids.insert(thread);
    return ids;
}

void ActiveRuns::openInstructions(const std::string& messageID, const std::string& threadID)
{
    std::lock_guard guard(lock_);
    // Opening again for the same message replaces its thread. Nothing is counted here, so one
    // close ends the channel.
    instructionsOpen_[messageID] = threadID;
}

void ActiveRuns::closeInstructions(const std::string& messageID)
{
    std::lock_guard guard(lock_);
    instructionsOpen_.erase(messageID);
}

std::optional<std::string> ActiveRuns::instructionThread(const std::string& messageID) const
{
    std::lock_guard guard(lock_);
    auto found = instructionsOpen_.find(messageID);
    if (found == instructionsOpen_.end()) return std::nullopt;
    // The copy is made while the lock is held, so a later close cannot invalidate it.
    return found->second;
}

} // namespace DesktopAgent
