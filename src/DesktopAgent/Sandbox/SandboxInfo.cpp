// The hash of the sandbox's availability.

#include "DesktopAgent/Sandbox/SandboxInfo.h"

#include "DesktopAgent/Support/Hashing.h"

std::size_t std::hash<DesktopAgent::SandboxInfo>::operator()(const DesktopAgent::SandboxInfo& info) const noexcept
{
    return DesktopAgent::Hashing::all(info.available, info.kind, info.reason, info.detail, info.limits);
}
