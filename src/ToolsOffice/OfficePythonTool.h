// The tool that stores and runs an Office Python script in the work folder.

#pragma once

#include "ToolsOffice/OfficePythonExecutor.h"
#include "ToolsOffice/OfficeToolOptions.h"

#include "DesktopAgent/Tools/ToolContext.h"
#include "DesktopAgent/Tools/ToolContract.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/JSONValue.h"

#include <functional>
#include <optional>
#include <string>

namespace ToolsOffice {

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
