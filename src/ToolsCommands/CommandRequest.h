// The command manager's fixed configuration, a command request and the hooks a command calls.

#pragma once

#include "DesktopAgent/Commands/CommandSettingsStore.h"
#include "DesktopAgent/Commands/DesktopCommand.h"
#include "DesktopAgent/Processes/ChildProcess.h"
#include "DesktopAgent/Run/ChatScope.h"
#include "DesktopAgent/Sandbox/CommandSandbox.h"
#include "DesktopAgent/Sandbox/SandboxInfo.h"
#include "DesktopAgent/Tools/ToolContract.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ToolsCommands {

// Fixed when a command manager is created.
struct CommandManagerConfiguration {
    // From the managed policy file; kept, not interpreted here.
    std::string managedCommands;
    // The application's own Python and Node runtimes: readable in the sandbox and on the search path.
    std::optional<std::string> pythonRoot;
    std::optional<std::string> nodeRoot;
    std::optional<std::string> nodeExecutable;
    // Hidden from sandboxed commands.
    std::vector<std::string> appDataDirectories;
    // What the child environments start from.
    DesktopAgent::ProcessEnvironment environment;
    bool readLoginShellPath = true;
    // How long a command waits for the user's decision.
    double approvalTimeout = 600;
    // Used instead of asking the sandbox detector.
    std::optional<DesktopAgent::SandboxInfo> sandboxOverride;
    // Where what a sandboxed command planted for later goes when it has ended; without it, such
    // entries stay and the command says so.
    DesktopAgent::CommandSandbox::TrashItem trash;
};

// One command the agent asks to run.
struct CommandRequest {
    DesktopAgent::ChatScope scope;
    std::string chatberichtId;
    // The approved folder it runs in.
    std::string workspace;
    // The shell command line, as shown.
    std::string command;
    // 1 to 300.
    std::int64_t timeoutSeconds = 60;
    std::optional<std::string> purpose;
    std::optional<std::vector<std::string>> notices;
    std::optional<std::vector<std::string>> details;
    std::optional<std::vector<DesktopAgent::DesktopCommand::FileMove>> fileMoves;
    // Run directly instead of the shell line: the program and its arguments.
    std::optional<std::vector<std::string>> argv;
    std::map<std::string, std::string> environment;
    // The programs a sandboxed direct run may execute.
    std::vector<std::string> execAllow;
    // Further folders a sandboxed command may read.
    std::vector<std::string> readableFolders;
};

// What the caller of one command supplies besides the request.
struct CommandHooks {
    // Every event of this command, in order, called while the command's lock is held: it must not
    // wait for anything that needs the command.
    std::function<void(const DesktopAgent::CommandEvent&)> onEvent;
    // Runs once under the folder's lock just before the start; a failure ends the command as failed.
    std::function<std::expected<void, DesktopAgent::ToolError>()> beforeStart;
    // Carries out a remembered choice for the command's folder; absent when nothing can be remembered.
    std::function<std::expected<void, DesktopAgent::ToolError>(const DesktopAgent::CommandChoice&)> remember;
};

} // namespace ToolsCommands
