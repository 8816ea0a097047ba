// The archives module: libarchive's reading and writing of ZIP archives and unpacking of releases, and its entry point.

#include "Archives/Archives.h"

#include <archive.h>
#include <archive_entry.h>

#include <fmt/format.h>

#include <ctime>
#include <fstream>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>
#include <new>

namespace {

struct ReaderDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
struct WriterDeleter {
    void operator()(archive* writer) const { archive_write_free(writer); }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;
using Writer = std::unique_ptr<archive, WriterDeleter>;

std::string reason(archive* handle)
{
    const char* text = archive_error_string(handle);
    return text ? text : std::string();
}

class LibArchiveZipReader final : public Archives::ZipReader {
public:
    explicit LibArchiveZipReader(Reader reader) : reader_(std::move(reader)) {}

    std::expected<std::optional<Entry>, std::string> next() override
    {
        archive_entry* entry = nullptr;
        const auto status = archive_read_next_header(reader_.get(), &entry);
        if (status == ARCHIVE_EOF) return std::nullopt;
        if (status != ARCHIVE_OK) return std::unexpected(reason(reader_.get()));
        const char* name = archive_entry_pathname(entry);
        return Entry{name ? name : "", archive_entry_filetype(entry) == AE_IFREG};
    }

    std::expected<std::size_t, std::string> read(std::span<char> buffer) override
    {
        const auto got = archive_read_data(reader_.get(), buffer.data(), buffer.size());
        if (got < 0) return std::unexpected(reason(reader_.get()));
        return static_cast<std::size_t>(got);
    }

private:
    Reader reader_;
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

class LibArchiveArchiver final : public Archives::Archiver {
public:
    std::unique_ptr<Archives::ZipReader> readZip(const void* bytes, std::size_t size) const override
    {
        Reader reader(archive_read_new());
        if (!reader) return nullptr;
        archive_read_support_format_zip(reader.get());
        if (archive_read_open_memory(reader.get(), bytes, size) != ARCHIVE_OK) return nullptr;
        return std::make_unique<LibArchiveZipReader>(std::move(reader));
    }

    std::expected<std::string, std::string> zipped(const std::vector<std::pair<std::string, std::string>>& files) const override
    {
        std::string out;
        Writer writer(archive_write_new());
        const auto fail = [&](std::string_view what) {
            const char* text = writer ? archive_error_string(writer.get()) : nullptr;
            return std::unexpected(std::string(what) + ": " + (text ? text : "failed"));
        };
        if (!writer || archive_write_set_format_zip(writer.get()) != ARCHIVE_OK) return fail("zip");
        const auto opened = archive_write_open(
            writer.get(), &out, nullptr,
            [](archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
                static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
                return static_cast<la_ssize_t>(length);
            },
            nullptr);
        if (opened != ARCHIVE_OK) return fail("open");
        for (const auto& [name, content] : files) {
            auto* entry = archive_entry_new();
            archive_entry_set_pathname(entry, name.c_str());
            archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            const bool written = archive_write_header(writer.get(), entry) == ARCHIVE_OK &&
                                 archive_write_data(writer.get(), content.data(), content.size()) == static_cast<la_ssize_t>(content.size());
            archive_entry_free(entry);
            if (!written) return fail(name);
        }
        if (archive_write_close(writer.get()) != ARCHIVE_OK) return fail("close");
        return out;
    }

    bool writeZip(int descriptor, const std::vector<std::pair<std::filesystem::path, std::string>>& files) const override
    {
        Writer writer(archive_write_new());
        if (!writer) return false;
        archive_write_set_format_zip(writer.get());
        bool failed = archive_write_open_fd(writer.get(), descriptor) != ARCHIVE_OK;
        std::vector<char> buffer(1 << 20);
        for (const auto& [file, entryName] : files) {
            if (failed) break;
            std::error_code error;
            const auto size = std::filesystem::file_size(file, error);
            if (error) {
                failed = true;
                break;
            }
            archive_entry* entry = archive_entry_new();
            archive_entry_set_pathname_utf8(entry, entryName.c_str());
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_size(entry, static_cast<la_int64_t>(size));
            archive_entry_set_mtime(entry, ::time(nullptr), 0);
            failed = archive_write_header(writer.get(), entry) != ARCHIVE_OK;
            archive_entry_free(entry);
            std::ifstream input(file, std::ios::binary);
            while (!failed && input) {
                input.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                const auto read = input.gcount();
                if (read > 0 && archive_write_data(writer.get(), buffer.data(), static_cast<std::size_t>(read)) != read) failed = true;
            }
            if (!failed && input.bad()) failed = true;
        }
        if (archive_write_close(writer.get()) != ARCHIVE_OK) failed = true;
        return !failed;
    }

    std::expected<void, std::string> unpack(const std::filesystem::path& archivePath, const std::filesystem::path& folder,
                                            std::int64_t maximumBytes, std::int64_t maximumEntries) const override
    {
        Reader reader(archive_read_new());
        Writer writer(archive_write_disk_new());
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
            if (status != ARCHIVE_OK) return std::unexpected(fmt::format("unreadable entry: {}", errorText(reader.get())));
            if (++entries > maximumEntries) return std::unexpected("too many entries");
            if (auto checked = checkEntry(entry); !checked) return checked;
            if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
                return std::unexpected(fmt::format("cannot write {}: {}", archive_entry_pathname(entry), errorText(writer.get())));
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            while (true) {
                const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF) break;
                if (read != ARCHIVE_OK) return std::unexpected(fmt::format("unreadable data: {}", errorText(reader.get())));
                bytes += static_cast<std::int64_t>(size);
                if (bytes > maximumBytes) return std::unexpected("the unpacked archive is too large");
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                    return std::unexpected(fmt::format("cannot write data: {}", errorText(writer.get())));
            }
            if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
                return std::unexpected(fmt::format("cannot finish {}", errorText(writer.get())));
        }
        if (archive_write_close(writer.get()) != ARCHIVE_OK) return std::unexpected("cannot finish the unpacked files");
        return {};
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) void* korvaneArchives()
{
    // Never destroyed, and in the module's own storage: work a pool still runs while the process exits
    // may call it after the module's exit work.
    alignas(LibArchiveArchiver) static unsigned char storage[sizeof(LibArchiveArchiver)];
    static auto* const archiver = new (storage) LibArchiveArchiver;
    return static_cast<Archives::Archiver*>(archiver);
}
