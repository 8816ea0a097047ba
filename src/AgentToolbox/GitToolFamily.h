// The version control tool family of a run.

#pragma once

#include "AgentToolbox/AgentToolbox.h"

#include "ToolsGit/GitToolOptions.h"

namespace AgentToolbox {

// The version control family: with a folder, outside plan mode and with the settings not all off,
// the git tools (offline only the five local ones). `options` carry the host's GitHub account and
// how remotes and GitHub are reached.
Toolbox::Builder gitFamily(ToolsGit::GitToolOptions options = {});

} // namespace AgentToolbox
