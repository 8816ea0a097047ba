// Everything needed to start one command's process.

#pragma once

#include "DesktopAgent/Commands/CommandPlanning.h"
#include "DesktopAgent/Processes/ChildProcess.h"
#include "DesktopAgent/Processes/CommandEnvironment.h"
#include "DesktopAgent/Sandbox/SandboxInfo.h"
#include "DesktopAgent/Tools/ToolContract.h"

#include "ToolsCommands/CommandRequest.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ToolsCommands {

// Everything needed to start one command's process.
struct LaunchPlan {
    std::string program;
    std::vector<std::string> arguments;
    // The child's whole environment.
    DesktopAgent::ProcessEnvironment environment;
    std::string workingFolder;
    // The private temporary folder of a sandboxed run; the caller removes it when the command ended.
    std::optional<std::string> tempDir;
    // For a sandboxed run that may write its folder: finds and moves to the trash what the command
    // planted there for later; called once the command has ended.
    std::function<DesktopAgent::CommandSandbox::PlantedUndo()> undoPlanted;
    // A sandboxed server kept to its own loopback: the relay's socket its ports are reached through.
    std::optional<std::string> loopbackRelay;
};

namespace CommandLaunch {

// The child's environment, working folder and program for a request and its plan; a sandboxed
// run is wrapped in the sandbox and gets a private temporary folder that TMPDIR, TMP and TEMP
// point to (programs that ignore TMPDIR cannot write the system's temporary folder there).
// Fails when the sandbox is wanted but missing, or its temporary folder cannot be made.
std::expected<LaunchPlan, DesktopAgent::ToolFailure>
prepare(const CommandManagerConfiguration& configuration, DesktopAgent::CommandSearchPath& searchPath,
        const std::function<DesktopAgent::SandboxInfo()>& sandboxInfo, const CommandRequest& request,
        const DesktopAgent::CommandRunPlan& plan, bool server);

} // namespace CommandLaunch

} // namespace ToolsCommands
