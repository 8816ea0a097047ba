// The registry of running agent runs and their instruction channels.

#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace DesktopAgent {

// The one registry of running runs: how many run on each checkpoint thread (so a chat being deleted
// keeps a thread in use), and the open instruction channels keyed by the message a run answers.
// Thread-safe; the lock is held only around the map access.
class ActiveRuns {
public:
    void begin(const std::string& threadID);
    // A thread without an entry is left alone; the entry goes when its count drops to zero.
    void end(const std::string& threadID);
    std::set<std::string> activeThreadIDs() const;

    void openInstructions(const std::string& messageID, const std::string& threadID);
    void closeInstructions(const std::string& messageID);
    // The thread of the run answering the message, when its channel is open.
    std::optional<std::string> instructionThread(const std::string& messageID) const;

private:
    mutable std::mutex lock_;
    std::map<std::string, int> threads_;
    std::map<std::string, std::string> instructionsOpen_;
};

} // namespace DesktopAgent
