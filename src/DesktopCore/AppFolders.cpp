// How the application's home, data and configuration folders are found and made.

#include "DesktopCore/AppFolders.h"

#include <cassert>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DesktopCore {
namespace {

PathError errorAt(const std::filesystem::path& path, int errorNumber)
{
    return PathError{path, errorNumber, std::strerror(errorNumber)};
}

[[maybe_unused]] bool isFolderName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
           && name.find('\0') == std::string_view::npos;
}

// The variable's value when it is an absolute path; the base directory specification says to
// ignore relative ones.
std::optional<std::filesystem::path> absoluteEnvironmentPath(const char* variable)
{
    const char* value = std::getenv(variable);
    if (!value || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

std::expected<std::filesystem::path, PathError> baseFolder(const char* variable, const char* homeRelative)
{
    if (auto path = absoluteEnvironmentPath(variable)) return *path;
    auto home = AppFolders::home();
    if (!home) return std::unexpected(home.error());
    return *home / homeRelative;
}

std::expected<std::filesystem::path, PathError> appFolder(std::expected<std::filesystem::path, PathError> base,
                                                            std::string_view name)
{
    assert(isFolderName(name) && "an application folder name is a single path component");
    if (!base) return std::unexpected(base.error());
    auto folder = *base / name;
    if (auto made = AppFolders::makeFolder(folder); !made) return std::unexpected(made.error());
    return folder;
}

} // namespace

std::string PathError::message() const
{
    if (path.empty()) return reason;
    return path.string() + ": " + reason;
}

std::expected<std::filesystem::path, PathError> AppFolders::home()
{
    if (auto path = absoluteEnvironmentPath("HOME")) return *path;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int result;
    while ((result = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (result != 0) return std::unexpected(PathError{{}, result, std::string("no home folder: ") + std::strerror(result)});
    if (!found || !entry.pw_dir || entry.pw_dir[0] != '/')
        return std::unexpected(PathError{{}, ENOENT, "no home folder: HOME is not set and the user has no entry"});
    return std::filesystem::path(entry.pw_dir);
}

std::expected<std::filesystem::path, PathError> AppFolders::data(std::string_view name)
{
    return appFolder(baseFolder("XDG_DATA_HOME", ".local/share"), name);
}

std::expected<std::filesystem::path, PathError> AppFolders::config(std::string_view name)
{
    return appFolder(baseFolder("XDG_CONFIG_HOME", ".config"), name);
}

std::expected<void, PathError> AppFolders::makeFolder(const std::filesystem::path& folder)
{
    // Walk down from the root so each missing component is made with 0700, not just the last.
    std::filesystem::path current;
    for (const auto& component : folder.lexically_normal()) {
        current /= component;
        if (component.empty() || component == "/") continue;
        if (mkdir(current.c_str(), 0700) == 0) {
            // mkdir applies the umask; a new folder must end up exactly owner-only.
            chmod(current.c_str(), 0700);
            continue;
        }
        const int error = errno;
        struct stat info{};
        if (error == EEXIST) {
            if (stat(current.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
            return std::unexpected(errorAt(current, ENOTDIR));
        }
        // Existing parents may be unwritable (EACCES on "/home"); only a missing one is an error.
        if (stat(current.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        return std::unexpected(errorAt(current, error));
    }
    return {};
}

void AppFolders::removeLeftovers(const std::filesystem::path& folder,
                                 const std::function<bool(const std::filesystem::directory_entry&)>& ours)
{
    const auto before = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code entryError;
        const auto written = entry.last_write_time(entryError);
        if (!entryError && written < before && ours(entry)) std::filesystem::remove_all(entry.path(), entryError);
    }
}

} // namespace DesktopCore
