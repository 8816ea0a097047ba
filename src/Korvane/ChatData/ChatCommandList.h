// The local commands of one chat's run and their output, as their events arrive.

#pragma once

#include "DesktopAgent/Commands/DesktopCommand.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace Korvane {

// The local commands of one chat's run, in first-seen order, each once by id, as their events
// arrive. A command's output keeps only its newest 70,000 user-perceived characters. Output grows in
// a buffer whose front is let go of in large steps, so a piece costs its own size and not that of the
// output kept; the commands' texts are brought up to date when they are read.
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

    const std::vector<DesktopAgent::DesktopCommand>& commands() const;
    // Whether the list holds that id in the approval state: only then may a decision be delivered.
    bool awaitsApproval(std::string_view id) const;

private:
    struct Output {
        std::string buffer;
        // Byte offset of the kept window in the buffer.
        std::size_t start = 0;
        // Byte offset of the window's last character in the buffer (its end when there is none).
        std::size_t last = 0;
        // User-perceived characters in the window.
        std::size_t characters = 0;
        bool stale = false;
    };

    mutable std::vector<DesktopAgent::DesktopCommand> commands_;
    mutable std::vector<Output> outputs_;
};

} // namespace Korvane
