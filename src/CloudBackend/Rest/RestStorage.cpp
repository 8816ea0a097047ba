// File storage over REST: uploads, resumable uploads, downloads, metadata and their retries.

#include "CloudBackend/Rest/RestStorage.h"

#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Wire/ErrorWire.h"
#include "CloudBackend/Wire/StorageWire.h"
#include "DesktopCore/Cryptography.h"
#include "DesktopCore/Digest.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/PercentEncoding.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <fstream>
#include <memory>
#include <span>
#include <vector>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unistd.h>
#include <utility>

namespace CloudBackend {

namespace {

using DesktopCore::JSONValue;

// Sends each storage operation as an HTTP request carrying the caller's credentials and runs it
// through withRetries, which repeats transient failures and turns the remaining ones into
// BackendError values. Uploads end in uploadedMetadata, which checks the reply and attaches the
// digest of the bytes sent. Downloads to a file collect in a TemporaryFile that replaces the
// destination only after the whole body has arrived. A streamed upload adds a producer thread
// joined to the sender by a BoundedPipe. Digest, pipe and temporary contents start afresh with
// each attempt, because a failed one may have moved part of the body.
BackendError storageError(StatusCode code, std::string message)
{
    return BackendError(Service::storage, code, std::move(message));
}

// Covers attempts that ended without an HTTP reply; the overload below covers replies with an
// error status. withRetries picks between them by whether the attempt returned a response.
bool isRetryable(const DesktopCore::HttpError& error)
{
    switch (error.failure) {
    case DesktopCore::HttpFailure::timedOut:
    case DesktopCore::HttpFailure::noRoute:
    case DesktopCore::HttpFailure::refused:
    case DesktopCore::HttpFailure::other:
        return true;
    // Failures not listed end the retries at once. HttpFailure::stopped lands here, which lets a
    // transfer callback that hit a local problem end withRetries by returning it.
    default:
        return false;
    }
}

// Of the 5xx replies only 501 is final, because a server that does not implement a request will
// not do so a second later. So 503 and 429 are tried again, while 404 and 501 are returned as
// errors.
bool isRetryable(int status) { return status == 408 || status == 429 || (status >= 500 && status != 501); }

// Reports progress, and the final count once more when the transport's last report fell short of
// it (an empty body is never reported by the transport at all).
class ProgressReporter {
public:
    // Keeps a reference and no copy, so the handler must outlive the reporter. An empty handler is
    // allowed and turns both methods into no-ops.
    explicit ProgressReporter(const ProgressHandler& handler) : handler_(handler) {}

    void report(std::int64_t done, std::int64_t total)
    {
        if (!handler_) return;
        last_ = {done, total};
        handler_(last_);
    }
    // Compares with the last report to avoid a duplicate: after 60 of 100, finish(100) sends 100
    // of 100, but after 100 of 100 it sends nothing. Call it only once the transfer has succeeded,
    // since it declares everything transferred.
    void finish(std::int64_t total)
    {
        if (handler_ && (last_.transferred != total || last_.total != total)) report(total, total);
    }

private:
    const ProgressHandler& handler_;
    // Starts at -1, a count no real transfer has, so that finish(0) for an empty body differs from
    // it and still reports 0 of 0.
    TransferProgress last_{-1, -1};
};

// A file beside the destination that becomes it only when complete.
// SHA-256 of contents as they pass through the client: the service reports no such digest.
class ContentDigest {
public:
    ContentDigest() { reset(); }
    // Drops whatever was hashed so far and starts a new digest; a retried transfer needs this
    // because its bytes begin again at the first one. If the cryptography library cannot be had,
    // ok_ becomes false and the object stays usable without producing a digest.
    void reset()
    {
        const auto library = DesktopCore::cryptography();
        context_ = library ? (*library)->digest(DesktopCore::Cryptography::Hash::sha256) : nullptr;
        ok_ = context_ != nullptr;
    }
    void update(std::string_view data)
    {
        // ok_ is tested first because context_ is null when reset() found no library. One failed
        // update keeps ok_ false until the next reset, so a digest with a gap in it is never
        // returned.
        ok_ = ok_ && context_->update({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
    }
    // Empty when hashing failed.
    std::string hex()
    {
        DesktopCore::SHA256Digest digest{};
        if (!ok_ || !context_->finish(digest)) return {};
        return DesktopCore::hexString(digest);
    }

private:
    std::unique_ptr<DesktopCore::Cryptography::Digest> context_;
    bool ok_ = false;
};

// Reads the file in 64 KiB blocks so its size does not matter for memory. An unreadable file is an
// error, but a failure to hash gives an empty string, which callers pass on as "no digest" without
// failing the upload.
std::expected<std::string, BackendError> fileSHA256(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    ContentDigest digest;
    std::vector<char> buffer(1 << 16);
    while (file) {
        file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // gcount() matters for the last block, which is usually short: a file of 100,000 bytes
        // gives 65,536 and then 34,464 bytes, and that second read also sets the end-of-file state
        // that ends the loop.
        digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(file.gcount())));
    }
    // Only reaching the end counts as success. A file that did not open never enters the loop and
    // has no end-of-file state either, so it is reported here too.
    if (!file.eof()) return std::unexpected(storageError(StatusCode::invalidArgument, fmt::format("cannot read {}", path.string())));
    return digest.hex();
}

class TemporaryFile {
public:
    static std::expected<TemporaryFile, BackendError> beside(const std::filesystem::path& destination)
    {
        // The file must lie in the destination's own directory, because rename() in commit cannot
        // cross file systems. For "report.pdf" the pattern is ".report.pdf.XXXXXX", and mkstemp
        // writes the name it chose over the six X characters in this same string.
        auto pattern = (destination.parent_path() / ("." + destination.filename().string() + ".XXXXXX")).string();
        const int descriptor = ::mkstemp(pattern.data());
        if (descriptor < 0)
            return std::unexpected(storageError(StatusCode::internal, fmt::format("cannot create a file beside {}: {}",
                                                                                  destination.string(),
                                                                                  std::strerror(errno))));
        // From here the stream owns the descriptor, so closing the stream closes both. Until
        // fdopen succeeds no TemporaryFile exists to clean up, which is why the failure branch
        // closes and unlinks by hand.
        std::FILE* file = ::fdopen(descriptor, "wb");
        if (!file) {
            ::close(descriptor);
            ::unlink(pattern.c_str());
            return std::unexpected(storageError(StatusCode::internal, "cannot open a temporary file"));
        }
        return TemporaryFile(std::move(pattern), file);
    }

    // Nulls the source's file_, since a non-null file_ is what tells the destructor to delete the
    // file. Without that, the moved-from object would remove the file its successor is still
    // writing.
    TemporaryFile(TemporaryFile&& other) noexcept
        : path_(std::move(other.path_)), file_(std::exchange(other.file_, nullptr))
    {
    }
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile()
    {
        // Still holding the stream means commit() was not reached, so the partial file is removed.
        // This is what cleans up after every early return in downloadToFile.
        if (file_) {
            std::fclose(file_);
            ::unlink(path_.c_str());
        }
    }

    // Data may stay in the stdio buffer, so a full disk can first show up in the flush of
    // commit(). A true result therefore does not yet mean that the chunk is on disk.
    bool write(std::string_view chunk) { return std::fwrite(chunk.data(), 1, chunk.size(), file_) == chunk.size(); }
    // Starts over for another attempt.
    bool truncate() { return std::fflush(file_) == 0 && ::ftruncate(::fileno(file_), 0) == 0 && std::fseek(file_, 0, SEEK_SET) == 0; }

    // Can be called once: it gives up file_, and neither write() nor truncate() may follow. On
    // failure the temporary file is removed and an existing destination keeps its old contents.
    std::expected<void, BackendError> commit(const std::filesystem::path& destination)
    {
        // The contents are forced to disk before the rename, so that after a crash the
        // destination's name does not point at data that was never stored.
        const bool written = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
        // The stream is closed even when flushing failed, and file_ becomes null in the same step
        // so that the destructor does not close it a second time.
        const bool closed = std::fclose(std::exchange(file_, nullptr)) == 0;
        if (!written || !closed || ::rename(path_.c_str(), destination.c_str()) != 0) {
            const std::string reason = std::strerror(errno);
            ::unlink(path_.c_str());
            return std::unexpected(storageError(StatusCode::internal,
                                                fmt::format("cannot write {}: {}", destination.string(), reason)));
        }
        return {};
    }

private:
    TemporaryFile(std::string path, std::FILE* file) : path_(std::move(path)), file_(file) {}

    std::string path_;
    std::FILE* file_;
};

// Pieces handed from a producer thread to the sending thread, holding at most `limit` bytes, so
// contents of any size pass with little memory.
class BoundedPipe {
public:
    // The limit must be above zero, since a writer waits until held_ is below it.
    explicit BoundedPipe(std::size_t limit) : limit_(limit) {}

    // False once the reader has gone.
    bool write(std::span<const std::uint8_t> piece)
    {
        std::unique_lock lock(mutex_);
        while (!piece.empty()) {
            // The predicate is checked again after each wake-up, so spurious ones do no harm. The
            // abandoned_ part is needed because a writer facing a full pipe would otherwise wait
            // forever once nobody reads.
            changed_.wait(lock, [&] { return abandoned_ || held_ < limit_; });
            if (abandoned_) return false;
            // A piece larger than the free room is split. With a limit of 4 MiB, a 6 MiB piece
            // first queues 4 MiB; the other 2 MiB follow when the reader has used up that whole
            // block, because held_ only drops when a block is removed.
            const std::size_t take = std::min(piece.size(), limit_ - held_);
            pieces_.emplace_back(piece.begin(), piece.begin() + std::ptrdiff_t(take));
            held_ += take;
            piece = piece.subspan(take);
            changed_.notify_all();
        }
        return true;
    }
    // The producer must call this on every path, or read() waits forever for more data. Passing
    // false makes the reader see a failure in place of a normal end, so a truncated body is not
    // taken for a complete one.
    void close(bool complete)
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        failed_ = !complete;
        changed_.notify_all();
    }
    // The bytes copied, 0 at the end, none when the producer failed.
    std::optional<std::size_t> read(char* buffer, std::size_t size)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !pieces_.empty() || closed_; });
        // Reached with an empty queue only after close(). Pieces still queued at closing are
        // delivered first, and the end or the failure is reported on a later call.
        if (pieces_.empty()) return failed_ ? std::nullopt : std::optional<std::size_t>(0);
        std::size_t copied = 0;
        // Fills the buffer from as many queued pieces as fit, but does not wait for more once it
        // has something. A result smaller than size is therefore normal and does not mark the end.
        while (copied < size && !pieces_.empty()) {
            auto& front = pieces_.front();
            const std::size_t take = std::min(size - copied, front.size() - offset_);
            std::memcpy(buffer + copied, front.data() + offset_, take);
            copied += take;
            offset_ += take;
            if (offset_ == front.size()) {
                held_ -= front.size();
                pieces_.pop_front();
                offset_ = 0;
            }
        }
        changed_.notify_all();
        return copied;
    }
    // Called by the reading side when it stops. It wakes a writer blocked on a full pipe and makes
    // its write() return false, so the producer thread can end and be joined.
    void abandon()
    {
        const std::lock_guard lock(mutex_);
        abandoned_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<std::uint8_t>> pieces_;
    // Bytes of the front piece already handed out; it goes back to 0 whenever that piece is
    // removed.
    std::size_t offset_ = 0;
    // Sum of the full sizes of the queued pieces, including the part of the front one that was
    // already read.
    std::size_t held_ = 0;
    const std::size_t limit_;
    bool closed_ = false;
    bool failed_ = false;
    bool abandoned_ = false;
};

} // namespace

// What one metadata reply yields. The tokens are kept apart from the metadata because only
// downloadURL uses them.
struct RestStorage::ObjectReply {
    StorageMetadata metadata;
    std::vector<std::string> downloadTokens;
};

RestStorage::RestStorage(std::shared_ptr<RestContext> context, std::shared_ptr<RestAuth> auth)
    : context_(std::move(context)), auth_(std::move(auth))
{
}

// The object's path has to form a single URL segment, so its own slashes need encoding as well:
// "a/b.txt" must appear as "a%2Fb.txt", or the service would read it as a longer URL path.
std::string RestStorage::objectURL(std::string_view objectPath) const
{
    const auto& settings = context_->settings();
    return fmt::format("{}/v0/b/{}/o/{}", settings.storageBase, DesktopCore::percentEncode(settings.storageBucket),
                       DesktopCore::percentEncode(objectPath));
}

std::expected<DesktopCore::HttpRequest, BackendError> RestStorage::makeRequest(std::string method, std::string url,
                                                                  const DesktopCore::CancellationToken& token)
{
    auto request = context_->request(std::move(method), std::move(url));
    // A transfer takes as long as the object's size needs, but not a silent connection.
    request.timeout = std::chrono::milliseconds::zero();
    // With the overall timeout off, this is the limit that ends a dead connection: one that goes
    // silent for 60 seconds.
    request.stallTimeout = std::chrono::seconds(60);
    // Having no authorization is no error: the request then goes out without the header and the
    // service's rules decide. Only a failure to obtain one ends the call. Retries send the request
    // as built here, these headers included.
    if (const auto authorization = TRY(auth_->authorization(token))) request.headers.push_back(*authorization);
    if (const auto appCheck = TRY(context_->appCheck()->token()))
        request.headers.push_back({"X-Firebase-AppCheck", appCheck->token});
    return request;
}

std::expected<DesktopCore::HttpRequest, BackendError> RestStorage::uploadRequest(std::string_view objectPath,
                                                                                std::string_view contentType,
                                                                                const DesktopCore::CancellationToken& token)
{
    const auto& settings = context_->settings();
    auto request = TRY(makeRequest("POST",
                                   fmt::format("{}/v0/b/{}/o?uploadType=media&name={}", settings.storageBase,
                                               DesktopCore::percentEncode(settings.storageBucket),
                                               DesktopCore::percentEncode(objectPath)),
                                   token));
    request.headers.push_back({"Content-Type", contentType.empty() ? "application/octet-stream" : std::string(contentType)});
    return request;
}

std::expected<StorageMetadata, BackendError> RestStorage::uploadedMetadata(std::string_view objectPath,
                                                                           const DesktopCore::HttpResponse& response,
                                                                           std::string sha256)
{
    const auto json = JSONValue::parse(response.body);
    if (!json) return std::unexpected(malformedReply(Service::storage, json.error().message));
    auto object = TRY(readReply(Service::storage, RestWire::decodeStorageMetadata(*json)));
    // Guards against attaching this upload's digest to the metadata of a different object.
    if (object.metadata.path != objectPath)
        return std::unexpected(malformedReply(Service::storage, "the reply names another object"));
    object.metadata.sha256 = std::move(sha256);
    return std::move(object.metadata);
}

// Makes at least one attempt, whatever the limit. With a limit of 10 seconds and attempts that
// fail at once, they run at 0, 1, 3 and 7 seconds; the next pause of 8 would end at 15, so the
// fourth failure is returned. The limit is checked between attempts only, so a running one is not
// cut short and its late success still counts.
std::expected<DesktopCore::HttpResponse, BackendError> RestStorage::withRetries(
    std::chrono::milliseconds limit, const DesktopCore::CancellationToken& token,
    const std::function<std::expected<DesktopCore::HttpResponse, DesktopCore::HttpError>()>& attempt)
{
    auto& clock = context_->clock();
    // Uses the monotonic clock, so a change of the system's wall clock neither shortens nor
    // extends the limit.
    const auto deadline = clock.monotonicNow() + limit;
    std::chrono::milliseconds pause = std::chrono::seconds(1);
    while (true) {
        auto response = attempt();
        const bool retry = response ? isRetryable(response->status) : isRetryable(response.error());
        // Successes, final errors and transient errors without time for another pause all leave
        // here; the lines below sort them into a transport error, a decoded service error or the
        // response.
        if (!retry || clock.monotonicNow() + pause > deadline) {
            if (!response) return std::unexpected(transportError(Service::storage, response.error()));
            if (!response->isSuccess())
                return std::unexpected(RestWire::decodeError(Service::storage, response->status, response->body));
            return std::move(*response);
        }
        if (!clock.sleepFor(pause, token)) return std::unexpected(storageError(StatusCode::cancelled, "the transfer was cancelled"));
        // The pauses run 1, 2, 4, 8, 16, 32 seconds and then stay at 32.
        pause = std::min<std::chrono::milliseconds>(pause * 2, std::chrono::seconds(32));
    }
}

std::expected<StorageMetadata, BackendError> RestStorage::sendUpload(std::string_view objectPath, DesktopCore::HttpRequest request,
                                                                     std::int64_t size, std::string sha256,
                                                                     const ProgressHandler& progress,
                                                                     const DesktopCore::CancellationToken& token)
{
    ProgressReporter reporter(progress);
    // A total of 0 is taken as "not known", and the size determined by the caller is reported in
    // its place. The callback refers to the local reporter, so the request must not be used after
    // this method returns.
    request.uploadProgress = [&](std::int64_t done, std::int64_t total) { reporter.report(done, total ? total : size); };
    request.headers.push_back({"Accept", "application/json"});
    const auto response = TRY(withRetries(storageRetryLimits().upload, token, [&] {
        return context_->http().send(request, token);
    }));
    reporter.finish(size);
    return uploadedMetadata(objectPath, response, std::move(sha256));
}

std::expected<StorageMetadata, BackendError> RestStorage::upload(std::string_view objectPath, const DesktopCore::Bytes& data,
                                                                 std::string_view contentType, const ProgressHandler& progress,
                                                                 const DesktopCore::CancellationToken& token)
{
    TRY(validateObjectPath(objectPath));
    auto request = TRY(uploadRequest(objectPath, contentType, token));
    request.body.assign(data.begin(), data.end());
    return sendUpload(objectPath, std::move(request), static_cast<std::int64_t>(data.size()), DesktopCore::sha256Hex(data),
                      progress, token);
}

// The file is read twice, once for the digest and once by the transport through bodyFile. It has
// to stay unchanged until this returns, or the digest would describe other bytes than those
// stored.
std::expected<StorageMetadata, BackendError> RestStorage::uploadFile(std::string_view objectPath,
                                                                     const std::filesystem::path& file,
                                                                     std::string_view contentType,
                                                                     const ProgressHandler& progress,
                                                                     const DesktopCore::CancellationToken& token)
{
    TRY(validateObjectPath(objectPath));
    std::error_code error;
    // Asked for before any request is built, so a missing file is reported without the network.
    // The size also serves as the total for progress.
    const auto size = std::filesystem::file_size(file, error);
    if (error) return std::unexpected(storageError(StatusCode::invalidArgument,
                                                   fmt::format("cannot read {}: {}", file.string(), error.message())));
    auto request = TRY(uploadRequest(objectPath, contentType, token));
    request.bodyFile = file;
    auto sha256 = TRY(fileSHA256(file));
    return sendUpload(objectPath, std::move(request), static_cast<std::int64_t>(size), std::move(sha256), progress, token);
}

std::expected<StorageMetadata, BackendError> RestStorage::uploadStream(std::string_view objectPath, std::int64_t size,
                                                                       const ContentProducer& produce,
                                                                       std::string_view contentType,
                                                                       const ProgressHandler& progress,
                                                                       const DesktopCore::CancellationToken& token)
{
    TRY(validateObjectPath(objectPath));
    if (size < 0) return std::unexpected(storageError(StatusCode::invalidArgument, "a negative size to upload"));
    auto request = TRY(uploadRequest(objectPath, contentType, token));
    request.bodySize = size;

    ProgressReporter reporter(progress);
    request.uploadProgress = [&](std::int64_t done, std::int64_t total) { reporter.report(done, total ? total : size); };
    request.headers.push_back({"Accept", "application/json"});
    ContentDigest digest;
    bool produced = true;
    auto response = withRetries(storageRetryLimits().upload, token,
                                [&]() -> std::expected<DesktopCore::HttpResponse, DesktopCore::HttpError> {
        // Every attempt runs the producer anew; its bytes are counted and hashed on their way.
        BoundedPipe pipe(4 * 1024 * 1024);
        digest.reset();
        std::int64_t given = 0;
        std::thread producer([&] {
            const bool whole = produce([&](std::span<const std::uint8_t> piece) {
                // Counted before the check, so an overlong producer ends with given above size.
                // With size 10 and pieces of 6 and 6, given becomes 12 and the second piece is
                // neither hashed nor queued.
                given += std::int64_t(piece.size());
                if (given > size) return false;
                digest.update(std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()));
                return pipe.write(piece);
            });
            // Both conditions are needed: a producer that claims success after 8 of 10 bytes also
            // closes the pipe as failed, and the sender's read then gets no value where it would
            // get 0 at a proper end.
            pipe.close(whole && given == size);
        });
        // Set again on each attempt, because it refers to the pipe that lives only as long as this
        // attempt.
        request.bodyReader = [&pipe](char* buffer, std::size_t capacity) { return pipe.read(buffer, capacity); };
        auto sent = context_->http().send(request, token);
        // Must come before the join: if the transport stopped reading early, the producer may be
        // blocked on a full pipe, and the join would wait for it forever. After the join, given
        // and digest can be read without a lock.
        pipe.abandon();
        producer.join();
        // Contents that could not be read are not retried: another attempt reads them the same way.
        produced = given == size;
        if (!produced) return std::unexpected(DesktopCore::HttpError{DesktopCore::HttpFailure::stopped, "cannot read", false});
        return sent;
    });
    if (!produced) return std::unexpected(storageError(StatusCode::dataLoss, "the contents to upload could not be read"));
    if (!response) return std::unexpected(response.error());
    reporter.finish(size);
    return uploadedMetadata(objectPath, *response, digest.hex());
}

std::expected<DesktopCore::Bytes, BackendError> RestStorage::download(std::string_view objectPath, std::int64_t maxSize,
                                                                      const DesktopCore::CancellationToken& token)
{
    TRY(validateObjectPath(objectPath));
    auto request = TRY(makeRequest("GET", objectURL(objectPath) + "?alt=media", token));
    // A negative limit is passed on as 0.
    request.maxResponseBytes = std::max<std::int64_t>(maxSize, 0);
    auto response = withRetries(storageRetryLimits().download, token, [&] { return context_->http().send(request, token); });
    if (!response) {
        if (response.error().code == StatusCode::resourceExhausted)
            response.error().message = fmt::format("the object is more than the limit of {} bytes", maxSize);
        return std::unexpected(response.error());
    }
    return DesktopCore::Bytes(response->body.begin(), response->body.end());
}

std::expected<StorageMetadata, BackendError> RestStorage::downloadToFile(std::string_view objectPath,
                                                                         const std::filesystem::path& destination,
                                                                         const ProgressHandler& progress,
                                                                         const DesktopCore::CancellationToken& token)
{
    // Fetched first for three reasons: it validates the path, it makes a missing object fail
    // before a file is created, and it gives the size that progress falls back on.
    auto object = TRY(readObject(objectPath, token));
    auto temporary = TRY(TemporaryFile::beside(destination));
    auto request = TRY(makeRequest("GET", objectURL(objectPath) + "?alt=media", token));
    // The chunk callback writes the body to disk piece by piece, so no size limit is needed here,
    // unlike in download(), which returns the contents in memory.
    request.maxResponseBytes = std::numeric_limits<std::int64_t>::max();
    ProgressReporter reporter(progress);
    const auto size = object.metadata.size;
    request.downloadProgress = [&](std::int64_t done, std::int64_t total) { reporter.report(done, total ? total : size); };
    bool writeFailed = false;
    ContentDigest digest;
    const auto downloaded = withRetries(storageRetryLimits().download, token, [&]() -> std::expected<DesktopCore::HttpResponse, DesktopCore::HttpError> {
        // An earlier attempt may have written part of the object. The file is emptied and the
        // digest restarted together, so that both describe the same bytes.
        if (!temporary.truncate()) {
            writeFailed = true;
            return std::unexpected(DesktopCore::HttpError{DesktopCore::HttpFailure::stopped, "cannot write", false});
        }
        digest.reset();
        return context_->http().send(request, [&](std::string_view chunk) {
            digest.update(chunk);
            writeFailed = !temporary.write(chunk);
            // Returning false tells the transport to stop, so a full disk does not cost the rest
            // of the download.
            return !writeFailed;
        }, token);
    });
    // Tested before the general error, because the transport only knows that it was stopped, while
    // writeFailed tells that the local disk was the cause.
    if (!downloaded && writeFailed)
        return std::unexpected(storageError(StatusCode::internal, fmt::format("cannot write beside {}", destination.string())));
    if (!downloaded) return std::unexpected(downloaded.error());
    reporter.finish(size);
    TRY(temporary.commit(destination));
    // Fills the digest that readObject left empty, now that the contents have passed through here.
    object.metadata.sha256 = digest.hex();
    return std::move(object.metadata);
}

std::expected<void, BackendError> RestStorage::remove(std::string_view objectPath, const DesktopCore::CancellationToken& token)
{
    TRY(validateObjectPath(objectPath));
    const auto request = TRY(makeRequest("DELETE", objectURL(objectPath), token));
    // Deletion has no retry limit of its own and uses the one for uploads.
    TRY(withRetries(storageRetryLimits().upload, token, [&] { return context_->http().send(request, token); }));
    return {};
}

// Shared by metadata(), downloadURL() and downloadToFile(), which leave the validation of the path
// to it.
std::expected<RestStorage::ObjectReply, BackendError> RestStorage::readObject(std::string_view objectPath,
                                                                              const DesktopCore::CancellationToken& token)
{
    TRY(validateObjectPath(objectPath));
    auto request = TRY(makeRequest("GET", objectURL(objectPath), token));
    request.headers.push_back({"Accept", "application/json"});
    const auto response = TRY(withRetries(storageRetryLimits().download, token, [&] {
        return context_->http().send(request, token);
    }));
    const auto json = JSONValue::parse(response.body);
    if (!json) return std::unexpected(malformedReply(Service::storage, json.error().message));
    auto object = TRY(readReply(Service::storage, RestWire::decodeStorageMetadata(*json)));
    // The contents did not pass through here: no digest, whatever custom metadata claims.
    object.metadata.sha256.clear();
    return ObjectReply{std::move(object.metadata), std::move(object.downloadTokens)};
}

std::expected<StorageMetadata, BackendError> RestStorage::metadata(std::string_view objectPath,
                                                                   const DesktopCore::CancellationToken& token)
{
    auto object = TRY(readObject(objectPath, token));
    return std::move(object.metadata);
}

std::expected<std::string, BackendError> RestStorage::downloadURL(std::string_view objectPath,
                                                                  const DesktopCore::CancellationToken& token)
{
    const auto object = TRY(readObject(objectPath, token));
    if (object.downloadTokens.empty())
        return std::unexpected(storageError(StatusCode::notFound, fmt::format("{} has no download token", objectPath)));
    // Uses the first token when there are several. The token in the query is what grants access,
    // so the link works without an Authorization header.
    return objectURL(objectPath) + "?alt=media&token=" + DesktopCore::percentEncode(object.downloadTokens.front());
}

} // namespace CloudBackend
