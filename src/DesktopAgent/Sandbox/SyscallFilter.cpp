// How the sandbox's system call filter is built and installed.

#include "DesktopAgent/Sandbox/SyscallFilter.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <seccomp.h>
#include <sys/prctl.h>

namespace DesktopAgent::SyscallFilter {

namespace {

// Not in older kernel headers; older kernels refuse the flag, which is refusal enough.
constexpr unsigned noExecSeal = 0x0008U;

std::string failure(const char* what, int result)
{
    return std::string(what) + ": " + std::strerror(-result);
}

} // namespace

std::expected<void, std::string> install(bool executableListEnforced)
{
    std::unique_ptr<void, void (*)(scmp_filter_ctx)> filter(seccomp_init(SCMP_ACT_ALLOW), seccomp_release);
    if (!filter) return std::unexpected(std::string("seccomp_init failed"));
    // The same rules for 32-bit system calls, which a 64-bit process can make as well; without them
    // the filter would kill every 32-bit program.
    for (const auto architecture : {SCMP_ARCH_X86, SCMP_ARCH_X32}) {
        if (seccomp_arch_exist(filter.get(), architecture) == 0) continue;
        const int added = seccomp_arch_add(filter.get(), architecture);
        if (added != 0 && added != -EEXIST && added != -EINVAL)
            return std::unexpected(failure("seccomp_arch_add", added));
    }
    for (const int call : {SCMP_SYS(keyctl), SCMP_SYS(add_key), SCMP_SYS(request_key)}) {
        if (const int added = seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(ENOSYS), call, 0); added != 0)
            return std::unexpected(failure("seccomp_rule_add", added));
    }
    if (executableListEnforced) {
        const int added = seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(memfd_create), 1,
                                           SCMP_A1(SCMP_CMP_MASKED_EQ, noExecSeal, 0));
        if (added != 0) return std::unexpected(failure("seccomp_rule_add memfd_create", added));
    }
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return std::unexpected(std::string("no_new_privs: ") + std::strerror(errno));
    if (const int loaded = seccomp_load(filter.get()); loaded != 0)
        return std::unexpected(failure("seccomp_load", loaded));
    return {};
}

} // namespace DesktopAgent::SyscallFilter
