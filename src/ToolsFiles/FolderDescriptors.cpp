// Opening and walking folders by descriptors without following links.

#include "ToolsFiles/FolderDescriptors.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ToolsFiles::FolderDescriptors {

// Opens files and folders below a base folder relative to descriptors already held, so a name
// swapped for a link during the work is refused, not followed. openBeneath checks the path as
// text, lets openat2 resolve it in one call, and otherwise walks it name by name while Descriptor
// closes each level left behind. The remaining functions serve folder walks: they open a
// subfolder, sort listed entries by kind and report each folder taken up.
Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Descriptor::~Descriptor()
{
    if (fd_ >= 0) ::close(fd_);
}

namespace {

bool isWithin(const std::string& path, const std::string& base)
{
    // The root already ends in the separator that the test below looks for. With base /a/b, /a/b/c
    // is within and /a/bc is not.
    if (base == "/") return path.starts_with('/');
    return path.size() > base.size() && path.starts_with(base) && path[base.size()] == '/';
}

} // namespace

std::expected<int, int> openBeneath(const std::string& base, const std::string& path, int flags)
{
    if (path != base && !isWithin(path, base)) return std::unexpected(EXDEV);
    // O_TMPFILE includes the O_DIRECTORY bit, so its whole mask is compared; a plain folder open
    // must pass. Creating needs a mode, and no call below gives one.
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    if (creates) return std::unexpected(EINVAL);
    if (path == base) {
        const int fd = ::open(base.c_str(), flags | O_CLOEXEC);
        if (fd < 0) return std::unexpected(errno);
        return fd;
    }
    Descriptor top{::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (!top) return std::unexpected(errno);
    const std::string relative = path.substr(base == "/" ? 1 : base.size() + 1);

    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC | O_NOFOLLOW);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = static_cast<int>(::syscall(SYS_openat2, top.get(), relative.c_str(), &how, sizeof how));
        if (fd >= 0) return fd;
        // A rename elsewhere during the walk asks for a retry; a kernel or filter without
        // openat2 takes the walk below.
        if (errno == EAGAIN || errno == EINTR) continue;
        // Other errors, such as ELOOP for a link, are final. Three interrupted attempts also end
        // in the walk below.
        if (errno != ENOSYS && errno != EPERM && errno != E2BIG) return std::unexpected(errno);
        break;
    }

    Descriptor folder{::dup(top.get())};
    if (!folder) return std::unexpected(errno);
    std::size_t start = 0;
    for (;;) {
        const auto slash = relative.find('/', start);
        const std::string name = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // A doubled or trailing slash gives an empty name, and ".." would climb out of the folder
        // held.
        if (name.empty() || name == "." || name == "..") return std::unexpected(EINVAL);
        if (slash == std::string::npos) {
            const int fd = ::openat(folder.get(), name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0) return std::unexpected(errno);
            return fd;
        }
        Descriptor next{::openat(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        if (!next) return std::unexpected(errno);
        folder = std::move(next);
        start = slash + 1;
    }
}

int openFolderAt(int folder, const char* name)
{
    // Opened for reading, not with O_PATH, because forEachEntry has to list it.
    return ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

unsigned char entryKind(int folder, std::string_view name, unsigned char type)
{
    if (type == DT_DIR || type == DT_REG) return type;
    if (type != DT_UNKNOWN) return DT_LNK;
    struct stat status {};
    // A link is judged as itself, and an entry that has vanished counts as DT_LNK.
    if (::fstatat(folder, std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return DT_LNK;
    return S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_LNK;
}

namespace {

// Read without a lock from the walk's threads, hence set only between walks.
std::function<void(std::string_view)> walkHook;

} // namespace

void folderTakenUp(std::string_view name)
{
    if (walkHook) walkHook(name);
}

void setWalkHookForTesting(std::function<void(std::string_view name)> hook) { walkHook = std::move(hook); }

} // namespace ToolsFiles::FolderDescriptors
