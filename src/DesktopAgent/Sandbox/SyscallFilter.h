// The sandbox's system call filter for what its mounts cannot take away.

#pragma once

#include <expected>
#include <string>

namespace DesktopAgent::SyscallFilter {

// Refuses, for this process and its descendants, what the sandbox's mounts cannot take away:
// the kernel's keyrings, which the host's session shares (keyctl, add_key and request_key fail
// with ENOSYS, as on a kernel built without keys); and, when an executable list is enforced,
// memory files that could be executed (memfd_create without MFD_NOEXEC_SEAL), which Landlock does
// not see. Irreversible.
std::expected<void, std::string> install(bool executableListEnforced);

} // namespace DesktopAgent::SyscallFilter
