// How the former application's files are read without following links and within their limits.

#include "DesktopAgent/Import/ImportFileGuards.h"

#include "DesktopAgent/Support/AgentIdentifiers.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DesktopAgent::ImportFileGuards {

namespace fs = std::filesystem;
using DesktopCore::Bytes;

namespace {

// Checks paths and reads files that belong to another program, accepting only regular files with a
// single hard link and directories reached without links. Whole-file reads check the open
// descriptor and stay within a caller's maximum, while identities come from the path and let a
// caller notice a change between two looks. Temporary names and the sweep of leftovers share one
// prefix, which is how the sweep knows what to remove.
struct FreeDeleter {
    void operator()(char* text) const { std::free(text); }
};

// Closes the descriptor when the scope ends; a negative number from a failed open is left alone.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

bool isAlphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

} // namespace

// Compares the cleaned absolute path with its resolved form, so a link in any part fails: with
// /a/link pointing to /a/real, /a/link/b resolves to /a/real/b and is refused.
bool isPlainDirectory(const fs::path& path)
{
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    std::error_code error;
    fs::path standardized = fs::absolute(path, error).lexically_normal();
    if (error) return false;
    // A trailing slash survives normalisation but not realpath, so "/a/b/" is cut to "/a/b" before
    // comparing. The root has no relative part and stays whole.
    if (standardized.has_relative_path() && standardized.filename().empty()) standardized = standardized.parent_path();
    std::unique_ptr<char, FreeDeleter> resolved(::realpath(standardized.c_str(), nullptr));
    return resolved && standardized == fs::path(resolved.get());
}

ElectronImportOutcome<std::optional<FileIdentity>> fileIdentity(const fs::path& path)
{
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0) {
        // Only a file that does not exist counts as none; other errors, such as a denied folder,
        // are failures.
        if (errno == ENOENT) return std::nullopt;
        return std::unexpected(ElectronImportError::corrupt);
    }
    if (!S_ISREG(status.st_mode) || status.st_nlink != 1) return std::unexpected(ElectronImportError::corrupt);
    // The order is device, inode, size, seconds, nanoseconds. The snapshot reads the first three
    // by index, so it must not change.
    return FileIdentity{static_cast<std::int64_t>(status.st_dev), static_cast<std::int64_t>(status.st_ino),
                        static_cast<std::int64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
                        static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

ElectronImportOutcome<Bytes> readRegularFile(const fs::path& path, std::uint64_t maximum)
{
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) return std::unexpected(ElectronImportError::corrupt);
    struct stat status{};
    // An empty file is refused too, and testing for that first keeps a negative size out of the
    // unsigned comparison.
    if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 || status.st_size < 1 ||
        static_cast<std::uint64_t>(status.st_size) > maximum)
        return std::unexpected(ElectronImportError::corrupt);
    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(ElectronImportFailure::fileSystem(errno));
        }
        if (n == 0) break;
        // A file that grew after the check is still bounded by the maximum.
        if (bytes.size() + static_cast<std::size_t>(n) > maximum) return std::unexpected(ElectronImportError::corrupt);
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

void removeStaleSnapshots(const fs::path& folder)
{
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return;
    for (const auto& entry : entries) {
        if (entry.path().filename().string().starts_with(snapshotPrefix)) removeItemQuietly(entry.path());
    }
}

// Does its best and reports nothing. A link is removed itself, not what it points to.
void removeItemQuietly(const fs::path& path)
{
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

ElectronImportOutcome<Bytes> readExactly(int fd, std::uint64_t offset, std::size_t count)
{
    // File offsets are signed, so a larger value would turn negative in the cast below.
    if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return std::unexpected(ElectronImportError::corrupt);
    Bytes bytes(count);
    std::size_t done = 0;
    while (done < count) {
        // pread leaves the descriptor's own position alone, and a short read continues at offset
        // plus what is done.
        const ssize_t n = ::pread(fd, bytes.data() + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(ElectronImportFailure::fileSystem(errno));
        }
        // The file ended before the count was reached; a partial result is never returned.
        if (n == 0) return std::unexpected(ElectronImportError::corrupt);
        done += static_cast<std::size_t>(n);
    }
    if (count == 0) return std::unexpected(ElectronImportError::corrupt);
    return bytes;
}

// The lowest byte comes first: 44 AC 00 00 in hex gives 0xAC44, or 44100. With fewer than four
// bytes the missing high ones count as zero.
std::uint32_t uint32LEPrefix(std::span<const std::uint8_t> bytes)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i) value |= std::uint32_t(bytes[i]) << (8 * i);
    return value;
}

std::string temporaryName() { return std::string(snapshotPrefix) + newUUIDString().substr(0, 8); }

// Allows 8 to 64 letters, digits and hyphens, starting with a letter or digit. Dots and slashes
// are out, so an accepted name is a single path component: "rec-0001" passes, "-rec0001" does not.
bool isRecordingIdentifier(std::string_view name)
{
    if (name.size() < 8 || name.size() > 64 || !isAlphanumeric(name.front())) return false;
    for (char c : name)
        if (!isAlphanumeric(c) && c != '-') return false;
    return true;
}

} // namespace DesktopAgent::ImportFileGuards
