// The command card of an online git action: its record, output and result.

#pragma once

#include "ToolsGit/GitRecords.h"

#include "DesktopAgent/Commands/DesktopCommand.h"
#include "DesktopAgent/Tools/ToolContext.h"
#include "DesktopCore/Clock.h"

#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsGit {

// The command card of an online git action: the shared record, cleaned output and the result the
// model reads.
namespace GitCommandCard {

inline constexpr std::size_t outputLimit = 65536;
inline constexpr std::size_t resultOutputLimit = 3000;

struct State {
    std::mutex lock;
    DesktopAgent::DesktopCommand command;
};

// Raised by the approval timer when it fires, so a time-out can be told from a refusal.
struct Flag {
    std::mutex lock;
    bool raised = false;
    bool isRaised()
    {
        std::lock_guard guard(lock);
        return raised;
    }
};

// How an approved action ended.
struct Outcome {
    enum class Kind { failed, completed, cancelled, timeout };
    Kind kind = Kind::cancelled;
    std::string message; // for `failed`
};

using Step = std::function<std::expected<void, DesktopAgent::ToolError>()>;
using OutputSink = std::function<void(const std::string&)>;
using Action = std::function<std::expected<void, DesktopAgent::ToolError>(const OutputSink&, const DesktopCore::CancellationToken&)>;

std::expected<DesktopAgent::DesktopCommand, std::string>
makeCommand(const DesktopAgent::ToolContext& context, const std::string& workspace, const std::string& command,
            const std::string& purpose, const std::vector<std::string>& notices, const std::vector<std::string>& details);
void publish(const DesktopAgent::DesktopCommand& command, const DesktopAgent::ToolContext& context);
// The time limit of the approval wait: after 600 seconds without a decision the flag is raised and a
// refusal delivered; a cancelled token (the decision came first) stops it.
void approvalTimer(Flag& flag, DesktopAgent::ApprovalCenter* approvals, const std::string& id, const DesktopCore::Clock& clock,
                   const DesktopCore::CancellationToken& token);
// Runs the preparation, notes the side effect, marks the card running and races the action against
// 300 seconds; never fails.
Outcome run(const Step& preparation, const DesktopAgent::ToolContext& context, const DesktopCore::CancellationToken& token,
            const DesktopCore::Clock& clock, const std::function<void(const DesktopAgent::DesktopCommand&)>& publish, State& state,
            const Action& action, const OutputSink& sink);
// The text a failed action shows: a tool failure's message (a git failure arrives as one, with git's
// description or the empty text), otherwise the error's own description.
std::string failureMessage(const DesktopAgent::ToolError& error);
// Terminal control sequences removed, carriage returns turned into line feeds.
std::string cleanedOutput(std::string_view chunk);
// Appends the cleaned chunk (keeping the last 65536 characters) and sends it live.
void appendOutput(std::string_view chunk, State& state, const DesktopAgent::ToolContext& context);
// {"status", "output" (its last 3000 characters), the extras, "instruction" after a refusal}.
std::string result(const DesktopAgent::DesktopCommand& command, const JS::Object& extras);

} // namespace GitCommandCard

} // namespace ToolsGit
