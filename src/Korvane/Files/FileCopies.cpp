// How the file manager's private local copies, uploads and ZIP staging are made without following links.

#include "Korvane/Files/FileCopies.h"

#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/FileRules/FileNames.h"
#include "Korvane/FileRules/TemporaryCopies.h"
#include "Korvane/Files/FilesModel.h"

#include "Archives/Archives.h"
#include "DesktopCore/Log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

namespace Korvane {

namespace fs = std::filesystem;

namespace {

std::unexpected<LocalFileFailure> failure(int error, std::string message)
{
    return std::unexpected(LocalFileFailure{std::error_code(error, std::generic_category()), std::move(message)});
}

// A folder of this user that is no link, made 0700 when it is new.
std::expected<void, LocalFileFailure> ownedFolder(const fs::path& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return failure(errno, "cannot create " + folder.string());
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return failure(ENOTDIR, folder.string() + " is not a folder of this user");
    if ((status.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return failure(errno, "cannot restrict " + folder.string());
    return {};
}

std::expected<void, LocalFileFailure> ownedFolders(const fs::path& root, const fs::path& relative)
{
    std::error_code error;
    fs::create_directories(root.parent_path().parent_path(), error);
    // The private copies folder itself is the user's alone too, whoever makes it first.
    if (auto made = ownedFolder(root.parent_path()); !made) return made;
    if (auto made = ownedFolder(root); !made) return made;
    fs::path folder = root;
    for (const auto& part : relative) {
        folder /= part;
        if (auto made = ownedFolder(folder); !made) return made;
    }
    return {};
}

// The kernel's in-place copy refuses these file pairs; a copy through a buffer still works.
bool isCrossCopyRefusal(int error)
{
    return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL;
}

// Copies the bytes [from, to) of `input` to the same offsets of `output` through `buffer` (made on
// first use, kept for the file's other segments); the errno of a failure.
std::expected<void, int> copyThroughBuffer(int input, int output, off_t from, off_t to, std::vector<char>& buffer)
{
    if (buffer.empty()) buffer.resize(1 << 20);
    while (from < to) {
        const auto want = static_cast<std::size_t>(std::min<off_t>(to - from, static_cast<off_t>(buffer.size())));
        const auto got = ::pread(input, buffer.data(), want, from);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::unexpected(got < 0 ? errno : EIO);
        std::size_t written = 0;
        while (written < static_cast<std::size_t>(got)) {
            const auto put = ::pwrite(output, buffer.data() + written, static_cast<std::size_t>(got) - written,
                                      from + static_cast<off_t>(written));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return std::unexpected(put < 0 ? errno : EIO);
            written += static_cast<std::size_t>(put);
        }
        from += got;
    }
    return {};
}

bool isRegularFile(const fs::path& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Whether a running process holds the lock file at `path`.
bool isHeld(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

} // namespace

fs::path FileCopies::claimRunFolder(const fs::path& base)
{
    std::error_code error;
    fs::create_directories(base.parent_path(), error);
    (void)ownedFolder(base);
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(base, error))
        entries.push_back(entry.path());
    for (const auto& path : entries) {
        // A lock is taken under a hidden name first and renamed once held, so no one sees it free.
        if (path.filename().string().starts_with('.')) continue;
        const bool lock = path.extension() == ".lock";
        if (isHeld(lock ? path : fs::path(path).concat(".lock"))) continue;
        fs::remove_all(lock ? fs::path(path).replace_extension() : path, error);
        if (lock) fs::remove(path, error);
    }
    std::mt19937_64 random(std::random_device{}());
    char name[24];
    std::snprintf(name, sizeof name, "run-%016llx", static_cast<unsigned long long>(random()));
    const fs::path run = base / name;
    const fs::path pending = base / ("." + std::string(name) + ".lock");
    // Open for the rest of the process: the lock is the claim.
    const int fd = ::open(pending.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX) == 0) fs::rename(pending, fs::path(run).replace_extension(".lock"), error);
    return run;
}

FileCopies::FileCopies(fs::path root) : root_(std::move(root)), salt_(std::random_device{}() * 0x9E3779B97F4A7C15ull) {}

std::shared_ptr<FileCopies> FileCopies::shared()
{
    static const auto copies = [] {
        // Beside the message files' copies, which a sign-out empties, not inside them.
        return std::make_shared<FileCopies>(claimRunFolder(
            fs::path(TemporaryCopies::defaultFolder(QString::fromStdString(DesktopBrand::current().dataFolderName()))
                         .toStdString())
                .parent_path() /
            "temporary"));
    }();
    return copies;
}

std::expected<fs::path, LocalFileFailure> FileCopies::makeFolder(std::string_view area, std::string_view name) const
{
    if (!validatedFileName(area) || !validatedFileName(name)) return failure(EINVAL, "not a folder name");
    const fs::path relative = fs::path(std::string(area)) / std::string(name);
    if (auto made = ownedFolders(root_, relative); !made) return std::unexpected(made.error());
    return root_ / relative;
}

std::expected<fs::path, CloudBackend::BackendError> FileCopies::localCopy(CloudBackend::Storage& storage,
                                                                          const PathResolver& resolve, std::string_view id,
                                                                          std::string_view path, std::string_view name,
                                                                          const DesktopCore::CancellationToken& token) const
{
    const auto refused = [](std::string message) {
        return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::storage, CloudBackend::StatusCode::invalidArgument,
                                                          std::move(message)));
    };
    if (!isSafeStoragePath(path)) return refused("refused storage path");
    // The hash's salt is new each run, so a copy is reused within one run only.
    const auto hash = (std::hash<std::string_view>{}(path) ^ salt_) & 0x7fffffffu;
    const std::string folderName = std::string(id) + "-" + std::to_string(hash);
    auto folder = makeFolder("ai-files-cache", folderName);
    // This computer's side: the storage was never asked.
    if (!folder)
        return std::unexpected(
            CloudBackend::BackendError(CloudBackend::Service::storage, CloudBackend::StatusCode::internal, folder.error().message));
    const fs::path local = *folder / FilesModel::localFileName(name);
    // Only a whole regular file counts: a download lands under its name by a rename at its end.
    if (isRegularFile(local)) return local;
    const std::string given(path);
    const std::string resolved = resolve ? resolve(given) : given;
    auto downloaded = storage.downloadToFile(isSafeStoragePath(resolved) ? resolved : given, local, {}, token);
    if (!downloaded && resolved != given && !token.isCancelled()) downloaded = storage.downloadToFile(given, local, {}, token);
    if (!downloaded) return std::unexpected(downloaded.error());
    ::chmod(local.c_str(), 0600);
    return local;
}

std::expected<fs::path, std::string> FileCopies::sentCopy(const fs::path& cached) const
{
    static std::atomic<std::uint64_t> sent{0};
    auto folder = makeFolder("sent", std::to_string(++sent) + "-" + std::to_string(salt_ & 0xffffffu));
    if (!folder) return std::unexpected(folder.error().message);
    const fs::path copy = *folder / cached.filename();
    if (auto copied = copyLocalFile(cached, copy); !copied) return std::unexpected(copied.error().message);
    return copy;
}

std::expected<void, LocalFileFailure> copyLocalFile(const fs::path& from, const fs::path& to)
{
    const int input = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) return failure(errno, "cannot read " + from.string());
    struct stat status {};
    if (::fstat(input, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(input);
        return failure(EISDIR, from.string() + " is not a regular file");
    }
    const int output = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (output < 0) {
        const int error = errno;
        ::close(input);
        return failure(error, "cannot write " + to.string());
    }
    bool failed = false;
    int error = 0;
    bool kernelCopies = true;
    std::vector<char> buffer;
    off_t offset = 0;
    while (!failed && offset < status.st_size) {
        off_t data = ::lseek(input, offset, SEEK_DATA);
        if (data < 0) break; // only a hole is left
        off_t hole = ::lseek(input, data, SEEK_HOLE);
        if (hole < 0) hole = status.st_size;
        off_t in = data;
        off_t out = data;
        while (!failed && in < hole) {
            const auto copied = kernelCopies ? ::copy_file_range(input, &in, output, &out, static_cast<std::size_t>(hole - in), 0) : -1;
            if (copied > 0) continue;
            // Another file system (a stick, another partition, a network share) or one without the
            // kernel's copy: the segment goes through a buffer.
            if (copied < 0 && (!kernelCopies || isCrossCopyRefusal(errno))) {
                kernelCopies = false;
                if (auto moved = copyThroughBuffer(input, output, in, hole, buffer); !moved) {
                    failed = true;
                    error = moved.error();
                }
                in = out = hole;
                continue;
            }
            failed = true;
            error = copied < 0 ? errno : EIO;
        }
        offset = hole;
    }
    if (!failed && ::ftruncate(output, status.st_size) != 0) {
        failed = true;
        error = errno;
    }
    ::close(input);
    if (::close(output) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (failed) {
        ::unlink(to.c_str());
        return failure(error, "cannot copy " + from.string());
    }
    return {};
}

std::expected<void, std::string> writeZipArchive(const std::vector<std::pair<fs::path, std::string>>& entries,
                                                 const fs::path& destination)
{
    struct stat status {};
    if (::lstat(destination.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
        return std::unexpected(destination.string() + " is not a regular file; it is left alone");
    fs::path temporary = destination;
    temporary += ".part-XXXXXX";
    std::string pattern = temporary.string();
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) return std::unexpected("cannot write beside " + destination.string());
    temporary = pattern;

    const auto archiver = Archives::archiver();
    if (!archiver) DesktopCore::Logger("Korvane", "Files").error("no ZIP archive can be written: {}", archiver.error());
    bool failed = !archiver || !(*archiver)->writeZip(descriptor, entries);
    if (!failed && ::fsync(descriptor) != 0) failed = true;
    ::close(descriptor);
    if (!failed) {
        // mkstemp makes 0600; a saved archive reads like any file the user saves.
        ::chmod(temporary.c_str(), 0644);
        failed = ::rename(temporary.c_str(), destination.c_str()) != 0;
    }
    if (failed) {
        ::unlink(temporary.c_str());
        return std::unexpected("cannot write " + destination.string());
    }
    return {};
}

} // namespace Korvane
