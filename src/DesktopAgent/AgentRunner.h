#pragma once

#include "DesktopAgent/ActiveRuns.h"
#include "DesktopAgent/AgentMessage.h"
#include "DesktopAgent/AgentRunRequest.h"
#include "DesktopAgent/RuntimeStore.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

// The application's one runner of agent runs. This part holds the run's registration and steering:
// instructions the user sends while a run works, taken into its history at the next loop top.
class AgentRunner {
public:
    static constexpr std::size_t maximumInstructionCharacters = 16000;

    AgentRunner(std::shared_ptr<RuntimeStore> store, std::shared_ptr<ActiveRuns> active);

    RuntimeStore& store() const { return *store_; }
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

private:
    std::shared_ptr<RuntimeStore> store_;
    std::shared_ptr<ActiveRuns> active_;
};

} // namespace DesktopAgent
