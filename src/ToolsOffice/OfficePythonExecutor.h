// One prepared Office script run, its result, and the executor that carries it out.

#pragma once

#include "DesktopAgent/Processes/ChildProcess.h"
#include "DesktopAgent/Tools/ToolContext.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ToolsOffice {

// One prepared script run, as the tool hands it to an executor.
struct OfficePythonRun {
    std::string command; // shown on the card
    std::vector<std::string> argv; // interpreter, "-s", script path relative to the work folder
    std::vector<std::string> execAllow;
    DesktopAgent::ProcessEnvironment environment;
    std::string purpose;
    std::int64_t timeoutSeconds = 180;
    bool sandboxed = false;
    bool network = true;
    bool autoApproval = false;
    std::string workspace;
    std::vector<std::string> readable;

    friend bool operator==(const OfficePythonRun&, const OfficePythonRun&) = default;
};

struct OfficePythonResult {
    std::string status; // "completed", "failed", "timeout", "denied", "cancelled", or a host's own
    std::optional<std::int64_t> exitCode;
    std::string output;

    friend bool operator==(const OfficePythonResult&, const OfficePythonResult&) = default;
};

using OfficePythonExecutor = std::function<std::expected<OfficePythonResult, DesktopAgent::ToolError>(
    const OfficePythonRun& run, DesktopAgent::ToolContext& context, const DesktopCore::CancellationToken& token)>;

namespace OfficePython {

// The output kept on the card and returned to the model, from its end.
inline constexpr std::size_t keptOutputCharacters = 65'536;

// What the built-in executor takes from the application; tests pass their own clock.
struct ExecutionSetup {
    std::string home;
    std::optional<std::string> lang;
    std::shared_ptr<const DesktopCore::Clock> clock;

    static ExecutionSetup standard();
};

// Shows the run as a command card, waits for the user's approval in the approval centre unless the
// run may start on its own, runs the interpreter in the work folder (inside the command sandbox
// when the run is sandboxed) with a whole explicit environment, and keeps the card current. A
// cancelled call kills the child. The run folder is removed after every run that reached the child.
std::expected<OfficePythonResult, DesktopAgent::ToolError> execute(const OfficePythonRun& run, DesktopAgent::ToolContext& context,
                                                                   const DesktopCore::CancellationToken& token,
                                                                   const ExecutionSetup& setup = ExecutionSetup::standard());

} // namespace OfficePython

} // namespace ToolsOffice
