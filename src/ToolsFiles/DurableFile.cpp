// Reading whole files and replacing them durably inside one allowed folder.

#include "ToolsFiles/DurableFile.h"

#include "ToolsFiles/FolderDescriptors.h"
#include "ToolsFiles/RootPolicy.h"

#include "DesktopAgent/Support/AgentIdentifiers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ToolsFiles::DurableFile {

using DesktopAgent::ToolFailure;

namespace {

// Reads a whole file through a descriptor and replaces a file by way of a temporary sibling.
// replaceByStep opens the target's folder once, beneath the allowed base, and does the rest
// relative to that descriptor: inspect the target, create, write and sync the temporary file, run
// the caller's check, rename, sync the folder. The order matters, because the bytes must be on
// disk before the target's name points at them. replace does the same and drops the step from the
// failure. The only shared state is the two test settings: the mutex guards the hook, and the
// error number is atomic.
std::mutex hookLock;
std::function<void()> renameHook;
std::atomic<int> folderSyncFailure{0};

ToolFailure systemFailure(int error) { return ToolFailure{std::strerror(error)}; }

// Closes its descriptor at whichever return ends the function. A copy would close the same number
// twice, so an instance stays where it was made.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

// Writes at explicit offsets, so the descriptor's own position plays no part. A short write is
// continued: if 4 of 10 bytes are taken, the next call starts at offset 4 with 6 left. Empty input
// skips the loop but is still synced.
std::expected<void, ToolFailure> writeAll(int fd, std::string_view bytes)
{
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const auto written = ::pwrite(fd, bytes.data() + offset, bytes.size() - offset, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(systemFailure(errno));
        }
        // A write of zero bytes sets no error number and would repeat for ever, so it ends with a
        // text of its own.
        if (written == 0) return std::unexpected(ToolFailure{std::string(noProgress)});
        offset += static_cast<std::size_t>(written);
    }
    if (::fsync(fd) != 0) return std::unexpected(systemFailure(errno));
    return {};
}

} // namespace

std::expected<int, int> openInside(const std::string& base, const std::string& path, int flags)
{
    // Links present now are resolved first; one swapped in later is refused at any level, also
    // where the kernel lacks openat2.
    std::string target = path;
    // A path that does not exist yet has no real form, so its parent is resolved and the last name
    // put back. A parent of "/" counts as empty, which gives "/a" and not "//a".
    if (auto real = canonicalPath(path))
        target = std::move(*real);
    else if (auto parent = canonicalPath(parentPath(path)))
        target = (*parent == "/" ? "" : *parent) + "/" + lastComponent(path);
    return FolderDescriptors::openBeneath(base, target, flags);
}

std::expected<std::string, ToolFailure> readAll(int descriptor, std::size_t maximum)
{
    // Sized by the file as it stands (one byte more, to see it end), grown if it grows meanwhile:
    // never the whole limit for a small file.
    struct stat info {};
    std::size_t size = 65536;
    // With the extra byte, a file of 10 bytes gets a buffer of 11: the first read brings 10, the
    // second brings 0 and ends the loop without growing the buffer.
    if (::fstat(descriptor, &info) == 0 && info.st_size >= 0) size = static_cast<std::size_t>(info.st_size) + 1;
    std::string buffer;
    buffer.resize(std::min(size, maximum));
    std::size_t offset = 0;
    // Reaching the maximum ends the read without an error, just like the end of the file. A caller
    // that must tell the two apart has to ask for one byte more than it accepts.
    while (offset < maximum) {
        if (offset == buffer.size()) buffer.resize(std::min(maximum, buffer.size() * 2));
        const auto got =
            ::pread(descriptor, buffer.data() + offset, buffer.size() - offset, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(systemFailure(errno));
        }
        if (got == 0) break;
        offset += static_cast<std::size_t>(got);
    }
    buffer.resize(offset);
    return buffer;
}

std::expected<void, ReplaceFailure> replaceByStep(const std::string& base, const std::string& path, std::string_view bytes,
                                                  const BeforeRename& beforeRename, const TemporaryName& temporaryName)
{
    const auto stopped = [](ReplaceStep step, ToolFailure failure) {
        return std::unexpected(ReplaceFailure{step, std::move(failure)});
    };
    const std::string folderPath = parentPath(path);
    const std::string name = lastComponent(path);
    auto opened = openInside(base, folderPath, O_RDONLY | O_DIRECTORY);
    if (!opened) return stopped(ReplaceStep::openFolder, systemFailure(opened.error()));
    Descriptor folder{*opened};

    mode_t mode = 0644;
    bool keepsMode = false;
    struct stat existing {};
    if (::fstatat(folder.fd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        // The rename would replace the link itself and not the file it points to, so a link is
        // refused before anything is written.
        if (S_ISLNK(existing.st_mode)) return stopped(ReplaceStep::inspectTarget, systemFailure(ELOOP));
        if (!S_ISREG(existing.st_mode)) return stopped(ReplaceStep::inspectTarget, systemFailure(EISDIR));
        // The replaced file keeps its mode: 0644 would make a file its owner made private readable by all.
        mode = existing.st_mode & 07777;
        keepsMode = true;
    } else if (errno != ENOENT) {
        return stopped(ReplaceStep::inspectTarget, systemFailure(errno));
    }

    // A name left by a write that died (a forked child draws the same names as its parent) is
    // passed over for the next.
    std::string temporary;
    Descriptor file;
    for (int attempt = 0; attempt < 8 && file.fd < 0; ++attempt) {
        temporary = temporaryName ? temporaryName(name) : "." + name + "." + DesktopAgent::newUUIDString().substr(0, 8) + ".tmp";
        // O_EXCL makes a taken name fail with EEXIST, the one error that leads to another try.
        // After eight taken names that error is what the caller gets.
        file.fd = ::openat(folder.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (file.fd < 0 && errno != EEXIST) break;
    }
    if (file.fd < 0) return stopped(ReplaceStep::createTemporary, systemFailure(errno));
    // The umask must not narrow a kept mode; a new file's mode is the umask's to narrow.
    if (keepsMode) (void)::fchmod(file.fd, mode);
    const auto removeTemporary = [&] { ::unlinkat(folder.fd, temporary.c_str(), 0); };
    if (auto written = writeAll(file.fd, bytes); !written) {
        removeTemporary();
        return stopped(ReplaceStep::writeTemporary, std::move(written.error()));
    }
    if (beforeRename) {
        // The check gets the same folder descriptor that the rename uses, so both speak of the
        // same folder even if its path has changed meanwhile.
        if (auto checked = beforeRename(folder.fd, temporary); !checked) {
            removeTemporary();
            return stopped(ReplaceStep::beforeRename, std::move(checked.error()));
        }
    }
    {
        std::function<void()> hook;
        {
            const std::lock_guard guard(hookLock);
            // Copied under the lock and called outside it, so a hook may set another hook without
            // a deadlock.
            hook = renameHook;
        }
        if (hook) hook();
    }
    if (::renameat(folder.fd, temporary.c_str(), folder.fd, name.c_str()) != 0) {
        // Saved first, because removing the temporary file can overwrite errno.
        const int error = errno;
        removeTemporary();
        return stopped(ReplaceStep::rename, systemFailure(error));
    }
    // The temporary name is gone from here on, so there is nothing to remove; a failure now only
    // says that the rename may not survive a crash.
    if (const int injected = folderSyncFailure.load()) return stopped(ReplaceStep::syncFolder, systemFailure(injected));
    if (::fsync(folder.fd) != 0) return stopped(ReplaceStep::syncFolder, systemFailure(errno));
    return {};
}

std::expected<void, ToolFailure> replace(const std::string& base, const std::string& path, std::string_view bytes,
                                         const BeforeRename& beforeRename, const TemporaryName& temporaryName)
{
    auto replaced = replaceByStep(base, path, bytes, beforeRename, temporaryName);
    if (!replaced) return std::unexpected(std::move(replaced.error().failure));
    return {};
}

void setRenameHookForTesting(std::function<void()> hook)
{
    const std::lock_guard guard(hookLock);
    renameHook = std::move(hook);
}

void setFolderSyncFailureForTesting(int error)
{
    folderSyncFailure = error;
}

} // namespace ToolsFiles::DurableFile
