// How the program's resource folder is found.

#include "DesktopCore/ResourceFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace DesktopCore {

namespace {

// Locates the resource folder and reads whole files from it. The argument-free lookup gathers the
// environment value and the executable's folder, then passes both to the two-argument overload,
// which depends only on those inputs and the disk. Failures come back as PathError values, and no
// result is cached, so each text read searches again.
bool isFolder(const std::filesystem::path& path)
{
    // With an error code the query does not throw: a missing or unreachable path simply counts as
    // no folder.
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

} // namespace

std::expected<std::filesystem::path, PathError> ResourceFolder::programFolder()
{
    std::error_code error;
    // The kernel's link gives the executable's real path, so starting through a symlink still
    // searches beside the actual binary.
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::unexpected(PathError{"/proc/self/exe", error.value(), error.message()});
    return program.parent_path();
}

std::expected<std::filesystem::path, PathError> ResourceFolder::find(const std::optional<std::string>& named,
                                                                     const std::filesystem::path& programFolder)
{
    // An empty value counts as unset and falls through to the other places.
    if (named && !named->empty()) {
        const std::filesystem::path folder(*named);
        if (isFolder(folder)) return folder;
        return std::unexpected(PathError{folder, ENOENT,
                                         "no resources folder here (named by " + std::string(environmentVariable) + ")"});
    }
    const auto beside = programFolder / besideProgram;
    if (isFolder(beside)) return beside;
    // For a program in /opt/app/bin this gives /opt/app/share/korvane.
    const auto installed = programFolder.parent_path() / installedUnderPrefix;
    if (isFolder(installed)) return installed;
    return std::unexpected(PathError{beside, ENOENT,
                                     "no resources folder here, nor at " + installed.string() + ", and " +
                                         std::string(environmentVariable) + " is not set"});
}

std::expected<std::filesystem::path, PathError> ResourceFolder::find()
{
    const char* named = std::getenv(std::string(environmentVariable).c_str());
    auto program = programFolder();
    if (!program) return std::unexpected(std::move(program).error());
    // A null pointer must not reach std::string, so an unset variable becomes nullopt.
    return find(named ? std::optional<std::string>(named) : std::nullopt, *program);
}

std::expected<std::string, PathError> ResourceFolder::readText(const std::filesystem::path& relative)
{
    auto folder = find();
    if (!folder) return std::unexpected(std::move(folder).error());
    return readFile(*folder / relative);
}

std::expected<std::string, PathError> ResourceFolder::readFile(const std::filesystem::path& file)
{
    // Cleared so that a stale value from an earlier call is not reported as the reason this open
    // failed.
    errno = 0;
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        const int number = errno ? errno : ENOENT;
        return std::unexpected(PathError{file, number, std::strerror(number)});
    }
    std::ostringstream text;
    // An empty file sets the fail bit on `text`, not on `stream`, and so yields an empty string.
    text << stream.rdbuf();
    if (stream.bad()) return std::unexpected(PathError{file, EIO, std::strerror(EIO)});
    return std::move(text).str();
}

} // namespace DesktopCore
