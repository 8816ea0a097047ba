// How the kernel's Landlock is asked which programs a sandboxed command may run.

#include "DesktopAgent/Sandbox/LandlockExecRules.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>

#include <elf.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace DesktopAgent::LandlockExecRules {

namespace {

// Asks the kernel what its Landlock can do and then binds the calling process to a list of
// programs, to a scope for abstract sockets, or to both. restrictExecution adds the loaders that
// interpreterOf finds in the programs' ELF headers, creates a ruleset, adds one rule for each file
// it can open, and finally enforces it. abiVersion and scopesAbstractSockets change nothing and
// can be asked beforehand. Descriptor closes the files on each way out.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor()
    {
        // A failed open leaves -1 here, and then there is nothing to close.
        if (fd >= 0) ::close(fd);
    }
    // A copy would close the same number twice, the second time perhaps a file opened since.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// The ruleset's attributes as kernels with scopes know them; older headers lack the later fields.
struct RulesetAttributes {
    // The kernel reads this structure as raw bytes, so the order and width of the fields must stay
    // as they are.
    std::uint64_t handledAccessFs = 0;
    std::uint64_t handledAccessNet = 0;
    std::uint64_t scoped = 0;
};
constexpr std::uint64_t scopeAbstractUnixSocket = 1ULL << 0;

// Reads errno, so it must come right after the failed call. In a return statement the text is
// built before any Descriptor closes its file, which could change errno.
std::string failure(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

bool readAt(int fd, void* buffer, std::size_t size, off_t offset)
{
    return ::pread(fd, buffer, size, offset) == static_cast<ssize_t>(size);
}

} // namespace

std::optional<int> abiVersion()
{
    // With the version flag, a null structure and size 0, the call creates no ruleset but returns
    // the version number, or -1 when Landlock is missing or disabled.
    const long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (version < 1) return std::nullopt;
    return static_cast<int>(version);
}

bool scopesAbstractSockets()
{
    const auto version = abiVersion();
    return version && *version >= abstractSocketScopeVersion;
}

std::optional<std::string> interpreterOf(const std::string& program)
{
    Descriptor file(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) return std::nullopt;
    Elf64_Ehdr header;
    if (!readAt(file.fd, &header, sizeof header, 0)) return std::nullopt;
    // Only 64-bit ELF files go further; a script starting with "#!" gives nothing here.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return std::nullopt;
    for (unsigned index = 0; index < header.e_phnum; ++index) {
        Elf64_Phdr entry;
        // With a table at byte 64 and entries of 56 bytes, entry 2 is read at 64 + 2 * 56 = 176.
        const auto offset = static_cast<off_t>(header.e_phoff + index * sizeof(Elf64_Phdr));
        if (!readAt(file.fd, &entry, sizeof entry, offset)) return std::nullopt;
        if (entry.p_type != PT_INTERP) continue;
        // The size comes from the file itself; the bound keeps a damaged header from demanding a
        // huge buffer.
        if (entry.p_filesz == 0 || entry.p_filesz > 4096) return std::nullopt;
        std::string path(entry.p_filesz, '\0');
        if (!readAt(file.fd, path.data(), path.size(), static_cast<off_t>(entry.p_offset))) return std::nullopt;
        // The stored size counts the closing zero byte: /lib64/ld-linux-x86-64.so.2 has 27
        // characters but takes 28 bytes.
        path.resize(std::strlen(path.c_str()));
        return path;
    }
    return std::nullopt;
}

std::expected<void, std::string> restrictExecution(const std::vector<std::string>& allowed, bool scopeAbstractSockets)
{
    if (allowed.empty() && !scopeAbstractSockets) return {};
    if (scopeAbstractSockets && !scopesAbstractSockets())
        return std::unexpected(std::string("this kernel's Landlock cannot scope abstract Unix sockets"));
    // Running a dynamically linked program also executes its loader.
    std::set<std::string> files(allowed.begin(), allowed.end());
    for (const auto& path : allowed)
        if (auto loader = interpreterOf(path)) files.insert(*loader);

    RulesetAttributes attributes;
    // Landlock denies only the kinds of access a ruleset handles. Left at 0 for an empty list,
    // execution stays free although no rule is added.
    if (!allowed.empty()) attributes.handledAccessFs = LANDLOCK_ACCESS_FS_EXECUTE;
    if (scopeAbstractSockets) attributes.scoped = scopeAbstractUnixSocket;
    // Kernels before scopes take the shorter structure: the fields they do not know must be zero.
    const std::size_t size = scopeAbstractSockets ? sizeof attributes : sizeof(landlock_ruleset_attr);
    Descriptor ruleset(static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attributes, size, 0)));
    if (ruleset.fd < 0) return std::unexpected(failure("landlock_create_ruleset"));

    for (const auto& path : files) {
        // O_PATH needs no read permission on the file. A path that cannot be opened gets no rule
        // and so stays forbidden.
        Descriptor target(::open(path.c_str(), O_PATH | O_CLOEXEC));
        if (target.fd < 0) continue;
        landlock_path_beneath_attr rule{};
        rule.allowed_access = LANDLOCK_ACCESS_FS_EXECUTE;
        rule.parent_fd = target.fd;
        if (::syscall(SYS_landlock_add_rule, ruleset.fd, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0)
            return std::unexpected(failure(("landlock_add_rule " + path).c_str()));
    }
    // Without special privileges the kernel refuses landlock_restrict_self unless this flag is set
    // first. It cannot be cleared again, so it remains even if the next call fails.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return std::unexpected(failure("no_new_privs"));
    if (::syscall(SYS_landlock_restrict_self, ruleset.fd, 0) != 0)
        return std::unexpected(failure("landlock_restrict_self"));
    return {};
}

} // namespace DesktopAgent::LandlockExecRules
