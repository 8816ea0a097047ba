#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace DesktopAgent::LandlockExecRules {

// The kernel's Landlock version, or nothing when Landlock is missing or switched off.
std::optional<int> abiVersion();

// The dynamic loader named by an ELF program's interpreter header, if it has one.
std::optional<std::string> interpreterOf(const std::string& program);

// Lets this process and its descendants execute only the given files (and the loaders they name);
// everything else is still readable but no longer runs. Irreversible. Paths that do not exist are
// left out.
std::expected<void, std::string> restrictExecution(const std::vector<std::string>& allowed);

} // namespace DesktopAgent::LandlockExecRules
