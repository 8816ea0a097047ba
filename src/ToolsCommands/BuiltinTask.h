// An action the application carries out itself but shows, approves and stops like a command.

#pragma once

#include "DesktopAgent/Commands/DesktopCommand.h"
#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/CancellationToken.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace ToolsCommands {

// What a built-in action hands back while it runs. Both handlers may be called from any thread.
struct BuiltinTaskContext {
    // Adds text to the command's output.
    std::function<void(const std::string& text)> appendHandler;
    // The action is ready (a server that serves), with its local address when it has one.
    std::function<void(const std::optional<std::string>& address)> readyHandler;
};

// An action the application carries out itself but shows, approves and stops like a command.
struct BuiltinTask {
    // Its exit code; a stop cancels the token, and the action then ends with AgentError::cancelled().
    using Run = std::function<std::expected<int, DesktopAgent::ToolError>(BuiltinTaskContext& context,
                                                                         const DesktopCore::CancellationToken& token)>;

    DesktopAgent::DesktopCommand::Builtin kind = DesktopAgent::DesktopCommand::Builtin::git;
    Run run;
};

} // namespace ToolsCommands
