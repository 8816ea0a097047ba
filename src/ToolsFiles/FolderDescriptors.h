// Opening and walking folders by descriptors, so a folder swapped for a link is never followed.

#pragma once

#include <cerrno>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <dirent.h>

namespace ToolsFiles {

// Opens and walks by descriptors, so a folder swapped for a link while a tool works is never
// followed: each level is opened relative to the folder above it, without following a link.
namespace FolderDescriptors {

// Owns one descriptor; -1 when empty.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Opens `path` (a real path at or below `base`, a real path too) with `flags`, refusing a link at
// any level below `base`: openat2 beneath the folder where the kernel has it, else openat with
// O_NOFOLLOW one component at a time. errno on failure.
std::expected<int, int> openBeneath(const std::string& base, const std::string& path, int flags);

// The folder `name` inside `folder`, not through a link; -1 with errno on failure.
int openFolderAt(int folder, const char* name);

// Calls `entry(name, type)` for each entry but "." and ".." of the open folder; the type is the
// listing's d_type (DT_UNKNOWN where the file system does not tell). False when reading failed.
template <class Entry> bool forEachEntry(int folder, Entry&& entry)
{
    // The listing straight from the kernel: no stream object per folder.
    alignas(dirent64) char buffer[32768];
    for (;;) {
        const auto got = ::getdents64(folder, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        for (ssize_t at = 0; at < got;) {
            const auto* record = reinterpret_cast<const dirent64*>(buffer + at);
            at += record->d_reclen;
            const std::string_view name(record->d_name);
            if (name == "." || name == "..") continue;
            entry(name, record->d_type);
        }
    }
}

// The kind of a listed entry: DT_DIR, DT_REG, or DT_LNK for anything else; asked of the folder
// itself where the listing does not tell.
unsigned char entryKind(int folder, std::string_view name, unsigned char type);

// Called by the glob and grep walks each time they take up a folder (its name; empty for the
// start), right before they look at cancellation, from any of the walk's threads.
void folderTakenUp(std::string_view name);
// For tests: what folderTakenUp calls; set while no walk runs.
void setWalkHookForTesting(std::function<void(std::string_view name)> hook);

} // namespace FolderDescriptors

} // namespace ToolsFiles
