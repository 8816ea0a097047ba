#pragma once

#include "DesktopAgent/Commands/DesktopCommand.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace Korvane {

// The local commands of one chat's run, in first-seen order, each once by id, as their events
// arrive. A command's output keeps only its newest 70,000 characters; the cut costs the size of
// the new piece, not of the output kept.
class ChatCommandList {
public:
    static constexpr std::size_t outputKeep = 70000;

    struct Applied {
        // A state event: the run's waiting flag follows `waiting`.
        bool stateEvent = false;
        // Some command of the list waits for the user's decision.
        bool waiting = false;
        // The event's command itself asks for approval (one notification per such event).
        bool asksApproval = false;
    };

    Applied apply(const DesktopAgent::CommandEvent& event);

    const std::vector<DesktopAgent::DesktopCommand>& commands() const { return commands_; }
    // Whether the list holds that id in the approval state: only then may a decision be delivered.
    bool awaitsApproval(std::string_view id) const;

    friend bool operator==(const ChatCommandList& a, const ChatCommandList& b) { return a.commands_ == b.commands_; }

private:
    std::vector<DesktopAgent::DesktopCommand> commands_;
    // Characters (Unicode scalars) of each command's output, kept beside it.
    std::vector<std::size_t> outputCharacters_;
};

} // namespace Korvane
