// The kernel's Landlock rules that limit which programs a sandboxed command may run.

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

// The first Landlock version that keeps abstract Unix sockets made outside a process's domain out of
// its reach.
inline constexpr int abstractSocketScopeVersion = 6;
// Whether this kernel's Landlock can do that.
bool scopesAbstractSockets();

// Lets this process and its descendants execute only the given files (and the loaders they name);
// everything else is still readable but no longer runs. With `scopeAbstractSockets` they also can no
// longer connect to abstract Unix sockets made outside (the display server, a session bus), which a
// shared network namespace would otherwise reach; that fails where the kernel cannot. An empty list
// restricts execution not at all. Irreversible. Paths that do not exist are left out.
std::expected<void, std::string> restrictExecution(const std::vector<std::string>& allowed,
                                                   bool scopeAbstractSockets = false);

} // namespace DesktopAgent::LandlockExecRules
