// The interface to libarchive's reading and writing of archives, which lives in a module opened on first use.

#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace Archives {

// libarchive and the libraries only it needs (libxml2, acl, bzip2; lz4 in korvane-backend) were loaded
// at every start of both programs for archives no first screen reads or writes: a ZIP of downloaded
// files, a release being unpacked, a knowledge bundle, a Word template. They stay in the module
// below, which the first archive read or written opens.

// One ZIP archive in memory, read entry by entry as libarchive reads it. An error is libarchive's
// reason, empty when it gives none.
class ZipReader {
public:
    struct Entry {
        std::string path; // empty when the entry has none
        bool regularFile = false;
    };

    virtual ~ZipReader() = default;
    // The next entry; none after the last.
    virtual std::expected<std::optional<Entry>, std::string> next() = 0;
    // Up to `buffer.size()` bytes of the current entry's data; 0 at its end.
    virtual std::expected<std::size_t, std::string> read(std::span<char> buffer) = 0;
};

class Archiver {
public:
    virtual ~Archiver() = default;
    // A reader of the ZIP archive in the bytes, which outlive it; none when libarchive cannot open them.
    virtual std::unique_ptr<ZipReader> readZip(const void* bytes, std::size_t size) const = 0;
    // The named contents as a deflated ZIP archive in memory, each a regular file 0644. The error
    // says what failed ("zip", "open", an entry's name or "close"), then ": " and libarchive's reason.
    virtual std::expected<std::string, std::string> zipped(const std::vector<std::pair<std::string, std::string>>& files) const = 0;
    // Writes the files as a deflated ZIP archive to the open `descriptor` (left open), each under
    // its UTF-8 entry name, 0644, stamped with the time now; false when any part fails.
    virtual bool writeZip(int descriptor, const std::vector<std::pair<std::filesystem::path, std::string>>& files) const = 0;
    // Unpacks the archive file (any format libarchive reads) into the existing, empty `folder` under
    // the rules of DesktopCore::UpdateArchive. It changes the working folder. The error says why.
    virtual std::expected<void, std::string> unpack(const std::filesystem::path& archive, const std::filesystem::path& folder,
                                                    std::int64_t maximumBytes, std::int64_t maximumEntries) const = 0;
};

// The module's archiver, opened once (thread-safe) and kept for the process's life; the error says
// where the module was looked for and why it could not be opened.
std::expected<const Archiver*, std::string> archiver();

} // namespace Archives
