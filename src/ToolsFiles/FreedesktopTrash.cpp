// How an item is moved into the home trash or its volume's trash with its trash record.

#include "ToolsFiles/FreedesktopTrash.h"

#include "ToolsFiles/FolderDescriptors.h"
#include "ToolsFiles/RootPolicy.h"

#include "DesktopAgent/Approvals/ProtectedPaths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ToolsFiles {

using DesktopAgent::ToolFailure;

namespace {

// Moves an item into a trash folder by rename and leaves a record of where it came from and when.
// Both public entry points open the item's parent folder and hand that descriptor to the last
// overload, which does the work. It compares devices to choose between the home trash and one at
// the top of the item's own mount, since a rename cannot cross file systems. Then it claims a free
// name by creating the record, moves the item under that name, and takes the record back if the
// move fails.
ToolFailure systemFailure(int error) { return ToolFailure{std::strerror(error)}; }

// Makes the folder and its parents; the trash folders themselves are private to the user.
bool makeFolders(const std::string& path, mode_t mode)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    const std::string parent = parentPath(path);
    // The recursion ends at the first ancestor that exists. A folder made by someone else between
    // the stat and the mkdir is accepted through EEXIST.
    if (!parent.empty() && parent != path && !makeFolders(parent, 0700)) return false;
    return ::mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
}

std::string percentEncoded(std::string_view path)
{
    std::string out;
    for (const char c : path) {
        // The character tests need an unsigned value, because a negative char is undefined for
        // isalnum. Slashes stay as they are, so "/a b/50%" becomes "/a%20b/50%25".
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::strchr("/-_.~", c)) {
            out += c;
        } else {
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", byte);
            out += buffer;
        }
    }
    return out;
}

dev_t deviceOf(const std::string& path)
{
    // Zero stands for a path that cannot be looked up; the search for an existing ancestor in
    // trash relies on it.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_dev : 0;
}

} // namespace

std::string FreedesktopTrash::defaultHomeTrash()
{
    // A relative, empty or unset value is passed over. With /data the result is /data/Trash.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return std::string(data) + "/Trash";
    return DesktopAgent::ProtectedPaths::homeDirectory() + "/.local/share/Trash";
}

namespace {

using FolderDescriptors::Descriptor;

// The folder `name` in `parent`, made private to the user when missing; a link, a non-folder or
// a folder of another user is refused: a trash there would hand the items to whoever made it.
std::expected<Descriptor, ToolFailure> trashFolder(int parent, const char* name)
{
    // An existing entry is no error yet: what it is and who owns it are checked on the opened
    // descriptor, so a later swap of the name cannot change what was checked.
    if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return std::unexpected(systemFailure(errno));
    Descriptor folder{::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (!folder) {
        if (errno == ENOTDIR || errno == ELOOP)
            return std::unexpected(ToolFailure{"The trash folder " + std::string(name) + " is a link or not a folder; it is not used."});
        return std::unexpected(systemFailure(errno));
    }
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0) return std::unexpected(systemFailure(errno));
    if (info.st_uid != ::getuid())
        return std::unexpected(ToolFailure{"The trash folder " + std::string(name) + " belongs to another user; it is not used."});
    return folder;
}

// The top of the mount holding the open folder, found through ".." from the descriptor, and how
// many levels above the folder it is.
std::expected<std::pair<Descriptor, std::size_t>, ToolFailure> mountTopOf(int folder)
{
    // A second descriptor for the same folder, so that the caller keeps its own while this one
    // climbs.
    Descriptor current{::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (!current) return std::unexpected(systemFailure(errno));
    struct stat here {};
    if (::fstat(current.get(), &here) != 0) return std::unexpected(systemFailure(errno));
    for (std::size_t levels = 0;; ++levels) {
        Descriptor up{::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC)};
        if (!up) return std::unexpected(systemFailure(errno));
        struct stat above {};
        if (::fstat(up.get(), &above) != 0) return std::unexpected(systemFailure(errno));
        // A different device means that the step up left the mount; an unchanged inode means the
        // root, whose ".." is itself. For the folder /mnt/usb/a/b on a volume mounted at /mnt/usb,
        // the climb stops at /mnt/usb with levels 2.
        if (above.st_dev != here.st_dev || above.st_ino == here.st_ino) return std::pair{std::move(current), levels};
        current = std::move(up);
        here = above;
    }
}

// Moves without replacing anything at the target.
int renameNoReplace(int from, const char* name, int to, const char* target)
{
    if (::renameat2(from, name, to, target, RENAME_NOREPLACE) == 0) return 0;
    // A file system that does not support the flag answers EINVAL. The target is then looked up
    // first, and a taken name gives the same EEXIST as above, so the caller handles both ways
    // alike; a dangling link counts as taken too.
    if (errno != EINVAL) return -1;
    struct stat taken {};
    if (::fstatat(to, target, &taken, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(from, name, to, target);
}

} // namespace

std::expected<std::string, ToolFailure> FreedesktopTrash::trash(const std::string& item, std::time_t now) const
{
    // Links in the parent path are followed here, unlike in trashBeneath. The last component is
    // not, so a link is trashed itself and not its target.
    Descriptor folder{::open(parentPath(item).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (!folder) return std::unexpected(systemFailure(errno));
    return trash(folder.get(), lastComponent(item), item, now);
}

std::expected<std::string, ToolFailure> FreedesktopTrash::trashBeneath(const std::string& base, const std::string& item,
                                                                      std::time_t now) const
{
    const std::string parent = parentPath(item);
    // The base has its parent outside itself, so openBeneath could not open it; this gives a
    // clearer message.
    if (parent.empty() || item == base) return std::unexpected(ToolFailure{"The folder itself cannot go to the trash."});
    auto opened = FolderDescriptors::openBeneath(base, parent, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (!opened) return std::unexpected(systemFailure(opened.error()));
    // Owns the descriptor until the move is done, so the item is looked up and renamed in the same
    // folder even if the path changes meanwhile.
    const Descriptor folder{*opened};
    return trash(folder.get(), lastComponent(item), item, now);
}

std::expected<std::string, ToolFailure> FreedesktopTrash::trash(int folder, const std::string& name, const std::string& item,
                                                                std::time_t now) const
{
    struct stat itemInfo {};
    if (::fstatat(folder, name.c_str(), &itemInfo, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(systemFailure(errno));
    std::string existing = homeTrash_;
    // The home trash may not exist yet, so the nearest existing ancestor tells which device it
    // would be made on. If only /home/u/.local exists, that folder's device is compared.
    while (deviceOf(existing) == 0 && existing != "/" && !existing.empty())
        existing = parentPath(existing);
    const bool home = deviceOf(existing) == itemInfo.st_dev;

    std::string trash = homeTrash_;
    Descriptor trashDescriptor;
    // The path is absolute in the home trash and relative to the mount's top in a volume trash.
    std::string shown = item;
    if (home) {
        if (!makeFolders(trash, 0700)) return std::unexpected(systemFailure(errno));
        trashDescriptor = Descriptor{::open(trash.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
        if (!trashDescriptor) return std::unexpected(systemFailure(errno));
    } else {
        // Everything of a volume's trash is made from the descriptor of the mount's top down,
        // never through a link.
        auto top = mountTopOf(folder);
        if (!top) return std::unexpected(top.error());
        std::string topPath = parentPath(item);
        // The text path climbs as many levels as the descriptor did, which names the same folder
        // only when the item's path holds no links. With /mnt/usb/a/b/f and 2 levels it goes from
        // /mnt/usb/a/b to /mnt/usb, and the record's path becomes a/b/f.
        for (std::size_t level = 0; level < top->second; ++level)
            topPath = parentPath(topPath);
        const std::string trashName = ".Trash-" + std::to_string(::getuid());
        trash = (topPath == "/" ? "" : topPath) + "/" + trashName;
        auto made = trashFolder(top->first.get(), trashName.c_str());
        if (!made) return std::unexpected(made.error());
        trashDescriptor = std::move(*made);
        shown = topPath == "/" ? item.substr(1) : item.substr(topPath.size() + 1);
    }
    auto files = trashFolder(trashDescriptor.get(), "files");
    if (!files) return std::unexpected(files.error());
    auto infos = trashFolder(trashDescriptor.get(), "info");
    if (!infos) return std::unexpected(infos.error());

    char date[32];
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    // The record does not hold the name given in the trash, so the same text serves every attempt
    // below.
    const std::string record = "[Trash Info]\nPath=" + percentEncoded(shown) + "\nDeletionDate=" + date + "\n";

    for (int attempt = 0; attempt < 1000; ++attempt) {
        // A taken name gets a number from 2 up: a.txt, a.txt.2, a.txt.3, and at last a.txt.1000.
        const std::string candidate = attempt == 0 ? name : name + "." + std::to_string(attempt + 1);
        const std::string info = candidate + ".trashinfo";
        // O_EXCL makes creating the record the claim on the name: of two processes trashing the
        // same name, one gets it and the other moves on to the next number.
        const int fd = ::openat(infos->get(), info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::unexpected(systemFailure(errno));
        }
        // The record is complete and flushed before the item moves, so an item moved here has its
        // record. A short write counts as a failure.
        const bool written = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size()) &&
                             ::fsync(fd) == 0;
        ::close(fd);
        if (!written) {
            ::unlinkat(infos->get(), info.c_str(), 0);
            // A short write sets no errno, and the calls since may have changed it, so a fixed
            // error is reported.
            return std::unexpected(systemFailure(EIO));
        }
        // A name taken in files/ without its record is never replaced.
        if (renameNoReplace(folder, name.c_str(), files->get(), candidate.c_str()) != 0) {
            // Saved first, because unlinkat may overwrite errno.
            const int error = errno;
            ::unlinkat(infos->get(), info.c_str(), 0);
            if (error == EEXIST) continue;
            return std::unexpected(systemFailure(error));
        }
        return trash + "/files/" + candidate;
    }
    return std::unexpected(systemFailure(EEXIST));
}

} // namespace ToolsFiles
