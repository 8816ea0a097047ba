// The embedded engine's file storage: object files, uploads, downloads, metadata and download links.

#include "CloudBackend/Local/LocalEngine.h"

#include "CloudBackend/ResourcePaths.h"
#include "DesktopCore/Cryptography.h"
#include "DesktopCore/Digest.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/PercentEncoding.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CloudBackend {

namespace {

using DesktopCore::Bytes;
using DesktopCore::CancellationToken;

// Keeps each object's contents in a file under folder_ and its metadata in a row of
// storage_objects; the row decides whether the object exists. Uploads pass through store, which
// has the contents written to a temporary file, renames that into place, measures it and then
// records the row. Downloads look up the row first and then read the file. writeMutex_ keeps the
// renaming and recording in store apart from remove, while readers take no lock and can meet a
// file newer than the row they read.
constexpr std::size_t chunkSize = 256 * 1024;

BackendError storageError(StatusCode code, std::string message)
{
    return BackendError(Service::storage, code, std::move(message));
}

// Reads errno, so it has to be called before anything else can overwrite the failed call's value.
BackendError fileError(std::string_view what, const std::filesystem::path& path)
{
    return storageError(StatusCode::internal, std::string(what) + " " + path.string() + ": " + std::strerror(errno));
}

BackendError cancelledError() { return storageError(StatusCode::cancelled, "the transfer was cancelled"); }

struct FileCloser {
    // The result of fclose is dropped here, which is why commit closes the file itself.
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A temporary file beside `target` that is removed unless committed by renaming it into place.
class TemporaryFile {
public:
    // The file is made in the target's own folder because rename works only within one file
    // system. For "/a/b.txt" the pattern is "/a/.b.txt.part-XXXXXX".
    static std::expected<TemporaryFile, BackendError> beside(const std::filesystem::path& target)
    {
        auto folder = target.parent_path();
        // A bare name such as "report.pdf" has no parent path and means the current folder.
        if (folder.empty()) folder = ".";
        // Appended piecewise: g++ 12 warns (wrongly, -Wrestrict) about a chain of operator+ here.
        std::string name = ".";
        name += target.filename().string();
        name += ".part-XXXXXX";
        std::string pattern = (folder / name).string();
        // mkstemp replaces the X's in the buffer with the name it chose, so the pattern must be
        // writable and is read again afterwards.
        const int descriptor = ::mkstemp(pattern.data());
        if (descriptor < 0) return std::unexpected(fileError("cannot create a temporary file in", folder));
        ::fchmod(descriptor, 0600);
        TemporaryFile temporary;
        // Set before fdopen is tried, so that if it fails the destructor already knows which file
        // to remove.
        temporary.path_ = pattern;
        temporary.file_.reset(::fdopen(descriptor, "wb"));
        if (!temporary.file_) {
            ::close(descriptor);
            return std::unexpected(fileError("cannot open", temporary.path_));
        }
        return temporary;
    }

    TemporaryFile() = default;
    TemporaryFile(TemporaryFile&&) = default;
    TemporaryFile& operator=(TemporaryFile&&) = default;
    ~TemporaryFile()
    {
        file_.reset();
        // The path is empty after a successful commit and in a default-constructed object; then
        // there is nothing to remove.
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    std::FILE* file() const { return file_.get(); }

    // Flushes stdio's buffer, syncs the file to disk and only then renames it, so the target's
    // name does not come to stand for half-written contents. If a step fails, the target stays as
    // it was and the destructor removes the temporary file.
    std::expected<void, BackendError> commit(const std::filesystem::path& target)
    {
        if (std::fflush(file_.get()) != 0 || ::fsync(::fileno(file_.get())) != 0)
            return std::unexpected(fileError("cannot write", path_));
        // Released first so that FileCloser does not close it a second time; the result matters
        // because closing can still report a failed write.
        if (std::fclose(file_.release()) != 0) return std::unexpected(fileError("cannot write", path_));
        // Replaces an existing target in one step; a reader that already has the old file open
        // goes on reading the old contents.
        if (::rename(path_.c_str(), target.c_str()) != 0) return std::unexpected(fileError("cannot move into place", target));
        // Keeps the destructor from unlinking a name that is no longer this object's and may have
        // been given to another temporary file.
        path_.clear();
        return {};
    }

private:
    std::filesystem::path path_;
    File file_;
};

std::expected<void, BackendError> writeAll(std::FILE* out, const std::uint8_t* data, std::size_t size)
{
    // Success means only that stdio took the bytes; a failure to write them out may not show until
    // the flush.
    if (size > 0 && std::fwrite(data, 1, size, out) != size)
        return std::unexpected(storageError(StatusCode::internal, std::string("cannot write: ") + std::strerror(errno)));
    return {};
}

// Copies `in` to `out` in chunks, reporting progress and stopping on cancellation.
std::expected<std::int64_t, BackendError> copyStream(std::FILE* in, std::FILE* out, std::int64_t total,
                                                     const ProgressHandler& progress, const CancellationToken& token)
{
    std::vector<std::uint8_t> buffer(chunkSize);
    std::int64_t transferred = 0;
    while (true) {
        // Checked once per chunk, so at most one more chunk is copied after a cancellation.
        if (token.isCancelled()) return std::unexpected(cancelledError());
        const auto read = std::fread(buffer.data(), 1, buffer.size(), in);
        // fread returns 0 both at the end and on an error, and only ferror tells them apart. An
        // empty input leaves here without any progress report, so the callers send one.
        if (read == 0) {
            if (std::ferror(in))
                return std::unexpected(storageError(StatusCode::internal, std::string("cannot read: ") + std::strerror(errno)));
            break;
        }
        TRY(writeAll(out, buffer.data(), read));
        transferred += static_cast<std::int64_t>(read);
        // The total may be unknown or out of date; with total 0 and 300 bytes copied this reports
        // 300 of 300, never more done than the total.
        if (progress) progress({transferred, std::max(total, transferred)});
    }
    return transferred;
}

// Size and SHA-256 of a file, read in chunks.
std::expected<std::pair<std::int64_t, std::string>, BackendError> measureFile(const std::filesystem::path& path)
{
    File in(std::fopen(path.c_str(), "rb"));
    if (!in) return std::unexpected(fileError("cannot read", path));
    const auto library = DesktopCore::cryptography();
    const auto context = library ? (*library)->digest(DesktopCore::Cryptography::Hash::sha256) : nullptr;
    if (!context) return std::unexpected(storageError(StatusCode::internal, "cannot start a digest"));
    std::vector<std::uint8_t> buffer(chunkSize);
    std::int64_t size = 0;
    while (const auto read = std::fread(buffer.data(), 1, buffer.size(), in.get())) {
        context->update({buffer.data(), read});
        // Counted from the bytes that were hashed, so size and digest describe the same contents.
        size += static_cast<std::int64_t>(read);
    }
    if (std::ferror(in.get())) return std::unexpected(fileError("cannot read", path));
    DesktopCore::SHA256Digest digest{};
    context->finish(digest);
    return std::pair{size, DesktopCore::hexString(digest)};
}

} // namespace

LocalStorage::LocalStorage(std::shared_ptr<DesktopCore::SQLiteDatabase> database, std::shared_ptr<DesktopCore::Clock> clock,
                           std::filesystem::path folder, bool ownsFolder)
    : database_(std::move(database)), clock_(std::move(clock)), folder_(std::move(folder)), ownsFolder_(ownsFolder)
{
}

LocalStorage::~LocalStorage()
{
    // Only a folder owned by this object is deleted. The error_code overload keeps a file system
    // failure from throwing out of the destructor.
    if (!ownsFolder_) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::filesystem::path LocalStorage::objectFile(std::string_view objectPath) const
{
    // Files are named by the digest of the object path: no object path, however formed, can name
    // a file outside the folder, and "a" and "a/b" never collide as file and directory.
    return folder_ / "objects" / DesktopCore::sha256Hex(objectPath);
}

// Has three outcomes: an error for an invalid path or failed query, an empty optional when there
// is no row, and the metadata otherwise. The other methods rely on the path check made here.
std::expected<std::optional<StorageMetadata>, BackendError> LocalStorage::find(std::string_view objectPath)
{
    TRY(validateObjectPath(objectPath));
    const auto row = database_->queryFirst(
        "SELECT content_type, size, sha256, updated_seconds, updated_nanos FROM storage_objects WHERE path = ?1",
        {objectPath});
    if (!row) return std::unexpected(storageFailure(Service::storage, row.error()));
    if (!*row) return std::optional<StorageMetadata>();
    StorageMetadata metadata;
    metadata.path = std::string(objectPath);
    metadata.contentType = (*row)->string("content_type").value_or("");
    metadata.size = (*row)->int64("size").value_or(0);
    metadata.sha256 = (*row)->string("sha256").value_or("");
    metadata.updated = {(*row)->int64("updated_seconds").value_or(0),
                        static_cast<std::int32_t>((*row)->int64("updated_nanos").value_or(0))};
    return std::optional<StorageMetadata>(std::move(metadata));
}

std::expected<StorageMetadata, BackendError> LocalStorage::store(
    std::string_view objectPath, std::string_view contentType,
    const std::function<std::expected<void, BackendError>(std::FILE* out)>& writeContents)
{
    TRY(validateObjectPath(objectPath));
    const auto target = objectFile(objectPath);
    auto temporary = TRY(TemporaryFile::beside(target));
    // Runs before writeMutex_ is taken, so a long upload does not hold up others. If it fails or
    // is cancelled, the object stored before is untouched.
    TRY(writeContents(temporary.file()));
    // Brings out buffered write errors before the lock is taken.
    if (std::fflush(temporary.file()) != 0) return std::unexpected(fileError("cannot write", target));

    StorageMetadata metadata;
    metadata.path = std::string(objectPath);
    metadata.contentType = contentType.empty() ? "application/octet-stream" : std::string(contentType);
    metadata.updated = DesktopCore::Timestamp::fromTimePoint(clock_->wallNow());

    // Renaming, measuring and recording form one step. Without the lock, two uploads to the same
    // path could leave the file of one beside the row of the other.
    std::lock_guard lock(writeMutex_);
    TRY(temporary.commit(target));
    const auto [size, digest] = TRY(measureFile(target));
    metadata.size = size;
    metadata.sha256 = digest;
    const auto recorded = database_->execute(
        "INSERT OR REPLACE INTO storage_objects (path, content_type, size, sha256, updated_seconds, updated_nanos) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        {objectPath, metadata.contentType, metadata.size, metadata.sha256, metadata.updated.seconds,
         metadata.updated.nanoseconds});
    if (!recorded) return std::unexpected(storageFailure(Service::storage, recorded.error()));
    return metadata;
}

std::expected<StorageMetadata, BackendError> LocalStorage::upload(std::string_view objectPath, const Bytes& data,
                                                                  std::string_view contentType,
                                                                  const ProgressHandler& progress,
                                                                  const CancellationToken& token)
{
    if (token.isCancelled()) return std::unexpected(cancelledError());
    const auto total = static_cast<std::int64_t>(data.size());
    return store(objectPath, contentType, [&](std::FILE* out) -> std::expected<void, BackendError> {
        std::size_t offset = 0;
        // The body runs at least once, so empty data still reports progress of 0 of 0. With 600
        // KiB the chunks are 256, 256 and 88 KiB, and progress reports 256, 512 and 600 KiB in
        // bytes.
        do {
            if (token.isCancelled()) return std::unexpected(cancelledError());
            const auto size = std::min(chunkSize, data.size() - offset);
            TRY(writeAll(out, data.data() + offset, size));
            offset += size;
            if (progress) progress({static_cast<std::int64_t>(offset), total});
        } while (offset < data.size());
        return {};
    });
}

std::expected<StorageMetadata, BackendError> LocalStorage::uploadFile(std::string_view objectPath,
                                                                      const std::filesystem::path& file,
                                                                      std::string_view contentType,
                                                                      const ProgressHandler& progress,
                                                                      const CancellationToken& token)
{
    if (token.isCancelled()) return std::unexpected(cancelledError());
    File in(std::fopen(file.c_str(), "rb"));
    if (!in) return std::unexpected(storageError(StatusCode::invalidArgument, "cannot read " + file.string() + ": " +
                                                                                  std::strerror(errno)));
    std::error_code error;
    const auto total = static_cast<std::int64_t>(std::filesystem::file_size(file, error));
    return store(objectPath, contentType, [&](std::FILE* out) -> std::expected<void, BackendError> {
        // When the size could not be read, `total` holds a meaningless value; 0 is passed instead,
        // and copyStream raises it to the bytes copied.
        const auto copied = TRY(copyStream(in.get(), out, error ? 0 : total, progress, token));
        // Gives an empty file the same single report that upload gives empty data.
        if (copied == 0 && progress) progress({0, 0});
        return {};
    });
}

std::expected<Bytes, BackendError> LocalStorage::download(std::string_view objectPath, std::int64_t maxSize,
                                                          const CancellationToken& token)
{
    if (token.isCancelled()) return std::unexpected(cancelledError());
    const auto metadata = TRY(find(objectPath));
    if (!metadata) return std::unexpected(storageError(StatusCode::notFound, "no object at " + std::string(objectPath)));
    const auto tooLarge = [&](std::int64_t size) {
        return storageError(StatusCode::resourceExhausted, "the object is " + std::to_string(size) +
                                                               " bytes, more than the limit of " +
                                                               std::to_string(maxSize));
    };
    // Refuses before anything is read. The limit is inclusive: with maxSize 1000, an object of
    // 1000 bytes passes and one of 1001 does not.
    if (metadata->size > maxSize) return std::unexpected(tooLarge(metadata->size));

    const auto source = objectFile(objectPath);
    File in(std::fopen(source.c_str(), "rb"));
    // The row exists but its file cannot be opened, so this is reported as lost data and not as an
    // unknown object.
    if (!in) return std::unexpected(storageError(StatusCode::dataLoss, "the object's contents are missing"));
    Bytes data;
    std::vector<std::uint8_t> buffer(chunkSize);
    while (const auto read = std::fread(buffer.data(), 1, buffer.size(), in.get())) {
        if (token.isCancelled()) return std::unexpected(cancelledError());
        // The file may have been replaced since the size was read; the limit still holds.
        if (static_cast<std::int64_t>(data.size() + read) > maxSize)
            return std::unexpected(tooLarge(static_cast<std::int64_t>(data.size() + read)));
        data.insert(data.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(read));
    }
    // The loop also ends on a read error; without this check a truncated object would be returned
    // as complete.
    if (std::ferror(in.get())) return std::unexpected(fileError("cannot read", source));
    return data;
}

std::expected<StorageMetadata, BackendError> LocalStorage::downloadToFile(std::string_view objectPath,
                                                                          const std::filesystem::path& destination,
                                                                          const ProgressHandler& progress,
                                                                          const CancellationToken& token)
{
    if (token.isCancelled()) return std::unexpected(cancelledError());
    const auto metadata = TRY(find(objectPath));
    if (!metadata) return std::unexpected(storageError(StatusCode::notFound, "no object at " + std::string(objectPath)));
    const auto source = objectFile(objectPath);
    // Once open, the handle stays with these contents even if an upload renames a new file over
    // the path during the copy.
    File in(std::fopen(source.c_str(), "rb"));
    if (!in) return std::unexpected(storageError(StatusCode::dataLoss, "the object's contents are missing"));
    // An existing file at the destination stays as it is until the whole copy has succeeded.
    auto temporary = TRY(TemporaryFile::beside(destination));
    const auto copied = TRY(copyStream(in.get(), temporary.file(), metadata->size, progress, token));
    if (copied == 0 && progress) progress({0, 0});
    TRY(temporary.commit(destination));
    return *metadata;
}

std::expected<void, BackendError> LocalStorage::remove(std::string_view objectPath, const CancellationToken& token)
{
    if (token.isCancelled()) return std::unexpected(cancelledError());
    // Held from the lookup to the deletion, so no upload can record the object in between. find
    // takes no lock itself.
    std::lock_guard lock(writeMutex_);
    const auto metadata = TRY(find(objectPath));
    if (!metadata) return std::unexpected(storageError(StatusCode::notFound, "no object at " + std::string(objectPath)));
    const auto removed = database_->execute("DELETE FROM storage_objects WHERE path = ?1", {objectPath});
    if (!removed) return std::unexpected(storageFailure(Service::storage, removed.error()));
    std::error_code ignored;
    // The row is already gone, so the object no longer exists for callers. A file left behind by a
    // failure here is not reachable through find, and a new upload to the path replaces it.
    std::filesystem::remove(objectFile(objectPath), ignored);
    return {};
}

// Turns the empty result of find into a notFound error, for callers that need the object to exist.
std::expected<StorageMetadata, BackendError> LocalStorage::metadata(std::string_view objectPath,
                                                                    const CancellationToken& token)
{
    if (token.isCancelled()) return std::unexpected(cancelledError());
    auto found = TRY(find(objectPath));
    if (!found) return std::unexpected(storageError(StatusCode::notFound, "no object at " + std::string(objectPath)));
    return std::move(*found);
}

std::expected<std::string, BackendError> LocalStorage::downloadURL(std::string_view objectPath,
                                                                   const CancellationToken& token)
{
    // Called for its checks alone: a cancelled token, an invalid path or an unknown object ends
    // here with its error.
    TRY(metadata(objectPath, token));
    // folder_ may be relative, but a file link needs an absolute path. The link names the object's
    // place and not one version, so after another upload it leads to the new contents.
    return "file://" + DesktopCore::percentEncode(std::filesystem::absolute(objectFile(objectPath)).string(), "/");
}

} // namespace CloudBackend
