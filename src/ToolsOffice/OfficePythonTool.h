#pragma once

#include "ToolsOffice/OfficePythonExecutor.h"

#include "DesktopAgent/Tools/ToolContext.h"
#include "DesktopAgent/Tools/ToolContract.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/JSONValue.h"

#include <functional>
#include <optional>
#include <string>

namespace ToolsOffice {

// What the Office tool layer lends the Python runner.
struct OfficeToolOptions {
    // The interpreter path, or none when this installation has none that passes the probe.
    std::function<std::optional<std::string>()> pythonInterpreter;
    // A host's own executor; unset, the built-in one runs.
    OfficePythonExecutor pythonExecutor;
    // Whether the command sandbox works here; unset, the process-wide probe answers.
    std::function<bool()> sandboxAvailable;
};

namespace OfficePython {

inline constexpr std::string_view toolName = "run_office_python";
inline constexpr std::size_t maxCodeCharacters = 400'000;

// The tool's parameter schema, built once.
const DesktopCore::JSONValue& argumentSchema();

// Stores a new script in ".velmora/scripts" of the work folder (or picks an existing one), hands
// the prepared run to the executor and answers the model with a JSON text of the outcome and how
// to go on. Every refusal is a ToolFailure with its Dutch message.
DesktopAgent::ToolResult runTool(const DesktopCore::JSONValue& arguments, DesktopAgent::ToolContext& context,
                                 const OfficeToolOptions& options, const DesktopCore::CancellationToken& token);

} // namespace OfficePython

} // namespace ToolsOffice
