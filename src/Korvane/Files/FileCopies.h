// The file manager's private local files: copies of stored objects, uploads being sent and ZIP staging.

#pragma once

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Storage.h"
#include "DesktopCore/CancellationToken.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane {

// The file manager's local files: copies of stored objects ("ai-files-cache"), files being
// uploaded ("ai-files-upload") and ZIP staging ("ai-files-zip"), in one folder of the user's
// private cache that only the user can enter. Nothing here follows a symbolic link, and a copy
// exists under its final name only once it is whole. Blocking and thread-safe; callers run it off the main thread.
// Why a local copy or folder could not be made: the cause, which picks the person's message, and a
// text naming the paths, for the log only.
struct LocalFileFailure {
    std::error_code code;
    std::string message;
};

class FileCopies {
public:
    explicit FileCopies(std::filesystem::path root);
    // This process's folder below "<user's cache folder>/<data folder name>/temporary" of the running
    // edition, claimed on first use.
    static std::shared_ptr<FileCopies> shared();
    // This process's own folder below `base`, held through the lock on "<name>.lock" beside it for as
    // long as the process runs, so that two processes at once never empty each other's copies. What
    // an ended process left (its lock free, or no lock at all) goes first, as a system empties its
    // temporary folder. The folder itself is made on first use.
    static std::filesystem::path claimRunFolder(const std::filesystem::path& base);

    // Stands in for the system's temporary folder: what is in it lasts for the whole run, whoever
    // signs in or out.
    const std::filesystem::path& root() const { return root_; }

    // A new 0700 folder "<root>/<area>/<name>", every folder on the way owned by the user and no link.
    std::expected<std::filesystem::path, LocalFileFailure> makeFolder(std::string_view area, std::string_view name) const;

    // Resolves a legacy path the way the backend maps it; identity when absent.
    using PathResolver = std::function<std::string(const std::string&)>;
    // The copy of the object at `path` named `FilesModel::localFileName(name)`, downloaded only when the run has
    // none yet. Refuses an unsafe storage path before any request.
    std::expected<std::filesystem::path, CloudBackend::BackendError>
    localCopy(CloudBackend::Storage& storage, const PathResolver& resolve, std::string_view id, std::string_view path,
              std::string_view name, const DesktopCore::CancellationToken& token = {}) const;
    // A copy of a local copy for another program to keep (a file dragged out), under the same name in
    // a folder of its own below "sent": a program that edits what it received in place leaves the
    // cached copy, and so what later previews and drags show, as it was.
    std::expected<std::filesystem::path, std::string> sentCopy(const std::filesystem::path& cached) const;

private:
    std::filesystem::path root_;
    std::uint64_t salt_;
};

// Copies a regular file to a new file `to` (0600), data segments only, so holes stay holes as cp
// keeps them; off the main thread.
std::expected<void, LocalFileFailure> copyLocalFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes the files as a ZIP archive (entries stored under their names, deflated) to a temporary
// file beside `destination`, then renames it over: a regular file there is replaced only by a
// whole archive, anything else is refused and left alone.
std::expected<void, std::string> writeZipArchive(const std::vector<std::pair<std::filesystem::path, std::string>>& entries,
                                                 const std::filesystem::path& destination);

} // namespace Korvane
