#include "ToolsFiles/FreedesktopTrash.h"

#include "ToolsFiles/RootPolicy.h"

#include "DesktopAgent/Approvals/ProtectedPaths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ToolsFiles {

using DesktopAgent::ToolFailure;

namespace {

ToolFailure systemFailure(int error) { return ToolFailure{std::strerror(error)}; }

// Makes the folder and its parents; the trash folders themselves are private to the user.
bool makeFolders(const std::string& path, mode_t mode)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    const std::string parent = parentPath(path);
    if (!parent.empty() && parent != path && !makeFolders(parent, 0700)) return false;
    return ::mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
}

std::string percentEncoded(std::string_view path)
{
    std::string out;
    for (const char c : path) {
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
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_dev : 0;
}

std::string mountTop(const std::string& item)
{
    const dev_t device = deviceOf(item);
    std::string top = item;
    for (std::string parent = parentPath(top); !parent.empty() && parent != top; parent = parentPath(top)) {
        if (deviceOf(parent) != device) break;
        top = parent;
    }
    return top;
}

} // namespace

std::string FreedesktopTrash::defaultHomeTrash()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return std::string(data) + "/Trash";
    return DesktopAgent::ProtectedPaths::homeDirectory() + "/.local/share/Trash";
}

std::string FreedesktopTrash::trashFor(const std::string& item) const
{
    std::string existing = homeTrash_;
    while (deviceOf(existing) == 0 && existing != "/" && !existing.empty())
        existing = parentPath(existing);
    if (deviceOf(existing) == deviceOf(item)) return homeTrash_;
    const std::string top = mountTop(item);
    return (top == "/" ? "" : top) + "/.Trash-" + std::to_string(::getuid());
}

std::expected<std::string, ToolFailure> FreedesktopTrash::trash(const std::string& item, std::time_t now) const
{
    const std::string trash = trashFor(item);
    const bool home = trash == homeTrash_;
    if (!makeFolders(trash, 0700) || !makeFolders(trash + "/files", 0700) || !makeFolders(trash + "/info", 0700))
        return std::unexpected(systemFailure(errno));
    // The path is absolute in the home trash and relative to the mount's top in a volume trash.
    std::string shown = item;
    if (!home) {
        const std::string top = parentPath(trash);
        shown = top == "/" ? item.substr(1) : item.substr(top.size() + 1);
    }
    char date[32];
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string record = "[Trash Info]\nPath=" + percentEncoded(shown) + "\nDeletionDate=" + date + "\n";

    const std::string name = lastComponent(item);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string candidate = attempt == 0 ? name : name + "." + std::to_string(attempt + 1);
        const std::string info = trash + "/info/" + candidate + ".trashinfo";
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::unexpected(systemFailure(errno));
        }
        const bool written = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size()) &&
                             ::fsync(fd) == 0;
        ::close(fd);
        if (!written) {
            ::unlink(info.c_str());
            return std::unexpected(systemFailure(EIO));
        }
        const std::string target = trash + "/files/" + candidate;
        // A name taken in files/ without its record is never replaced.
        if (struct stat taken {}; ::lstat(target.c_str(), &taken) == 0) {
            ::unlink(info.c_str());
            continue;
        }
        if (::rename(item.c_str(), target.c_str()) != 0) {
            const int error = errno;
            ::unlink(info.c_str());
            return std::unexpected(systemFailure(error));
        }
        return target;
    }
    return std::unexpected(systemFailure(EEXIST));
}

} // namespace ToolsFiles
