// The document and spreadsheet tools of a run, in their fixed order.

#pragma once

#include "ToolsOffice/OfficeToolOptions.h"

#include "DesktopAgent/Tools/ToolContract.h"

namespace ToolsOffice::OfficeTools {

// The document and spreadsheet tools in their fixed order: create_local_document,
// edit_local_document, create_local_spreadsheet, edit_local_spreadsheet, query_spreadsheet, render_local_document and
// save_image_to_workspace. Each keeps its own copy of the options.
DesktopAgent::ToolList tools(const OfficeToolOptions& options);
// "run_office_python".
std::shared_ptr<const DesktopAgent::AgentTool> pythonTool(const OfficeToolOptions& options);
// The seven, then "run_office_python" when the options name a Python interpreter.
DesktopAgent::ToolList allTools(const OfficeToolOptions& options);

} // namespace ToolsOffice::OfficeTools
