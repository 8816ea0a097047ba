// The application's folders under the XDG base directories, and why a path fails.

#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace DesktopCore {

// Why a file or folder could not be found, made, read or written.
struct PathError {
    std::filesystem::path path; // empty when no base folder could be determined
    int errorNumber = 0;        // errno, or ENOENT for a missing base
    std::string reason;         // strerror text, or what was missing

    // "<path>: <reason>", or the reason alone.
    std::string message() const;
};

// The application's folders under the XDG base directories. `name` is the application's folder
// name (for example "velmora-mac"): one path component, never empty, "." or "..".
// Folders are created on demand with mode 0700; existing folders keep their mode.
struct AppFolders {
    // $XDG_DATA_HOME/<name>, with ~/.local/share when the variable is unset, empty or relative.
    static std::expected<std::filesystem::path, PathError> data(std::string_view name);
    // $XDG_CONFIG_HOME/<name>, with ~/.config likewise.
    static std::expected<std::filesystem::path, PathError> config(std::string_view name);

    // $HOME when absolute, else the user database's home folder.
    static std::expected<std::filesystem::path, PathError> home();

    // Makes the folder and any missing parents with mode 0700; fine when it already is a folder.
    static std::expected<void, PathError> makeFolder(const std::filesystem::path& folder);

    // Removes, with what they hold, the entries of a per-user folder that `ours` selects and that were last written
    // over a day ago. Such a folder is shared by every running instance: an older entry is what an earlier run left
    // behind, a newer one may be what another instance shows now. A missing folder is fine.
    static void removeLeftovers(const std::filesystem::path& folder,
                                const std::function<bool(const std::filesystem::directory_entry&)>& ours);
};

} // namespace DesktopCore
