// The check every remote address passes before git sees it, and the wording of failed remote actions.

#pragma once

#include "ToolsGit/GitRecords.h"
#include "ToolsGit/GitRunner.h"

#include "DesktopAgent/Tools/ToolContract.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ToolsGit {

// The address with any user name or password removed from its authority, for showing it.
std::string withoutCredentials(std::string_view address);

// One sentence the model can act on for a failed clone, pull or push; git's own text (trimmed, at
// most 1,000 characters) when no known wording matches. A ToolFailure's message passes unchanged.
std::string gitFailureText(const GitError& error, const std::optional<RemoteTarget>& target);

} // namespace ToolsGit
