// How a release archive is unpacked safely in a watched child process.

#include "DesktopCore/Update/UpdateArchive.h"

#include <archive.h>
#include <archive_entry.h>

#include <fmt/format.h>

#include <csignal>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace DesktopCore {

namespace {

struct ReaderDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
struct WriterDeleter {
    void operator()(archive* writer) const { archive_write_free(writer); }
};

// Whether a link at `entry` pointing to `target` stays inside the unpacked folder, read lexically.
// Links are checked as they are written, and nothing is ever written through one, so a link can
// only lead out by its own target.
bool linkStaysInside(std::string_view entry, std::string_view target)
{
    if (target.empty() || target.front() == '/') return false;
    const auto resolved = (std::filesystem::path(entry).parent_path() / std::filesystem::path(target)).lexically_normal();
    return !resolved.empty() && *resolved.begin() != ".." && !resolved.is_absolute();
}

std::expected<void, std::string> checkEntry(archive_entry* entry)
{
    const char* name = archive_entry_pathname(entry);
    if (!name || !*name) return std::unexpected("an entry has no name");
    const std::string_view path(name);
    if (path.front() == '/') return std::unexpected(fmt::format("absolute path {}", path));
    for (const auto& piece : std::filesystem::path(path))
        if (piece == "..") return std::unexpected(fmt::format("\"..\" in {}", path));
    if (archive_entry_hardlink(entry)) return std::unexpected(fmt::format("hard link {}", path));
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
        return std::unexpected(fmt::format("{} is neither a file, a folder nor a link", path));
    if (archive_entry_mode(entry) & (S_ISUID | S_ISGID)) return std::unexpected(fmt::format("setuid or setgid bit on {}", path));
    if (type == AE_IFLNK) {
        const char* target = archive_entry_symlink(entry);
        if (!target || !linkStaysInside(path, target)) return std::unexpected(fmt::format("link {} leads out", path));
    }
    return {};
}

std::string errorText(archive* handle)
{
    const char* text = archive_error_string(handle);
    return text ? text : "unknown error";
}

} // namespace

std::expected<void, std::string> UpdateArchive::unpack(const std::filesystem::path& archivePath,
                                                       const std::filesystem::path& folder, const Limits& limits)
{
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    if (!reader || !writer) return std::unexpected("out of memory");
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_all(reader.get());
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_NO_OVERWRITE |
                                                     ARCHIVE_EXTRACT_TIME);
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK)
        return std::unexpected(fmt::format("unreadable archive: {}", errorText(reader.get())));
    // Entry names stay relative, so the secure flags apply; the working folder is the target.
    if (chdir(folder.c_str()) != 0) return std::unexpected("the folder cannot be entered");

    std::int64_t entries = 0;
    std::int64_t bytes = 0;
    archive_entry* entry = nullptr;
    while (true) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK)
            return std::unexpected(fmt::format("unreadable entry: {}", errorText(reader.get())));
        if (++entries > limits.maximumEntries) return std::unexpected("too many entries");
        if (auto checked = checkEntry(entry); !checked) return checked;
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            return std::unexpected(fmt::format("cannot write {}: {}", archive_entry_pathname(entry),
                                               errorText(writer.get())));
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        while (true) {
            const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (read == ARCHIVE_EOF) break;
            if (read != ARCHIVE_OK)
                return std::unexpected(fmt::format("unreadable data: {}", errorText(reader.get())));
            bytes += static_cast<std::int64_t>(size);
            if (bytes > limits.maximumBytes) return std::unexpected("the unpacked archive is too large");
            if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                return std::unexpected(fmt::format("cannot write data: {}", errorText(writer.get())));
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            return std::unexpected(fmt::format("cannot finish {}", errorText(writer.get())));
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return std::unexpected("cannot finish the unpacked files");
    return {};
}

bool UpdateArchive::runInWatchedChild(const std::function<bool()>& body, const Clock& clock, Clock::Duration limit)
{
    const auto started = clock.monotonicNow();
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // No exit handlers or stream flushes of the parent's state run in the child.
        _exit(body() ? 0 : 1);
    }
    CancellationToken finished;
    std::thread watchdogThread([&] {
        if (clock.sleepUntil(started + limit, finished)) kill(child, SIGKILL);
    });
    int status = 0;
    pid_t waited = 0;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    finished.cancel();
    watchdogThread.join();
    return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool UpdateArchive::unpackInChild(const std::filesystem::path& archive, const std::filesystem::path& folder,
                                  const Limits& limits, const Clock& clock)
{
    return runInWatchedChild([&] { return unpack(archive, folder, limits).has_value(); }, clock);
}

} // namespace DesktopCore
