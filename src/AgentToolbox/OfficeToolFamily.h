// The Office documents tool family of a run and the options its tools get.

#pragma once

#include "AgentToolbox/AgentToolbox.h"

#include "ToolsOffice/OfficeToolOptions.h"

namespace AgentToolbox {

// The Office documents family: with a folder, outside plan mode and with the settings not all off,
// the document and spreadsheet tools, and "run_office_python" when a ready interpreter, the
// organisation's consent and the sandbox allow it. `base` supplies hooks a host overrides; the
// selection decides the chat's images and how rendered pages reach the model.
Toolbox::Builder officeFamily(ToolsOffice::OfficeToolOptions base = {});

// The options one run's Office tools get.
ToolsOffice::OfficeToolOptions officeToolOptions(const ToolsOffice::OfficeToolOptions& base, const ToolSelection& selection);

} // namespace AgentToolbox
