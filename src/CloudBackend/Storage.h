// File storage as the application sees it: object metadata, transfer progress, retry limits and transfers.

#pragma once

#include "CloudBackend/BackendError.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/Bytes.h"
#include "DesktopCore/CancellationToken.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace CloudBackend {

struct StorageMetadata {
    std::string path;
    std::int64_t size = 0;
    std::string contentType;
    DesktopCore::Timestamp updated;
    // Lower-case hexadecimal SHA-256 of the contents. The service keeps no such digest: the Rest
    // client gives it where the contents pass through it (upload, uploadFile, downloadToFile) and
    // leaves it empty otherwise (metadata); the embedded engine always gives it.
    std::string sha256;

    friend bool operator==(const StorageMetadata&, const StorageMetadata&) = default;
};

struct TransferProgress {
    std::int64_t transferred = 0;
    std::int64_t total = 0;
};
using ProgressHandler = std::function<void(const TransferProgress&)>;

// How long a transfer keeps retrying transient failures before it gives up. Process-wide, as the
// application sets them once.
struct StorageRetryLimits {
    std::chrono::milliseconds upload = std::chrono::seconds(120);
    std::chrono::milliseconds download = std::chrono::seconds(60);
};
void setStorageRetryLimits(StorageRetryLimits limits);
StorageRetryLimits storageRetryLimits();

// File storage of one bucket. Object paths are checked with validateObjectPath (invalidArgument);
// a missing object gives notFound. Progress reports come on the calling thread.
class Storage {
public:
    virtual ~Storage() = default;

    virtual std::expected<StorageMetadata, BackendError> upload(std::string_view objectPath, const DesktopCore::Bytes& data,
                                                                std::string_view contentType, const ProgressHandler& progress,
                                                                const DesktopCore::CancellationToken& token) = 0;
    virtual std::expected<StorageMetadata, BackendError> uploadFile(std::string_view objectPath,
                                                                    const std::filesystem::path& file,
                                                                    std::string_view contentType,
                                                                    const ProgressHandler& progress,
                                                                    const DesktopCore::CancellationToken& token) = 0;
    // Contents of exactly `size` bytes that `produce` hands to its writer piece by piece (it returns
    // false when it cannot go on, and is run again for a retry). This default gathers them and
    // uploads them whole; a client that sends over the network streams them.
    using ContentWriter = std::function<bool(std::span<const std::uint8_t>)>;
    using ContentProducer = std::function<bool(const ContentWriter& write)>;
    virtual std::expected<StorageMetadata, BackendError> uploadStream(std::string_view objectPath, std::int64_t size,
                                                                      const ContentProducer& produce,
                                                                      std::string_view contentType,
                                                                      const ProgressHandler& progress,
                                                                      const DesktopCore::CancellationToken& token);
    // The whole object, or resourceExhausted (nothing partial) when it is larger than `maxSize`.
    virtual std::expected<DesktopCore::Bytes, BackendError> download(std::string_view objectPath, std::int64_t maxSize,
                                                                     const DesktopCore::CancellationToken& token) = 0;
    // Writes to a temporary file beside `destination` and renames it into place: the destination
    // holds the old file or the whole new one, never a part.
    virtual std::expected<StorageMetadata, BackendError> downloadToFile(std::string_view objectPath,
                                                                        const std::filesystem::path& destination,
                                                                        const ProgressHandler& progress,
                                                                        const DesktopCore::CancellationToken& token) = 0;
    virtual std::expected<void, BackendError> remove(std::string_view objectPath,
                                                     const DesktopCore::CancellationToken& token) = 0;
    virtual std::expected<StorageMetadata, BackendError> metadata(std::string_view objectPath,
                                                                  const DesktopCore::CancellationToken& token) = 0;
    // An address the object can be fetched from without the client.
    virtual std::expected<std::string, BackendError> downloadURL(std::string_view objectPath,
                                                                 const DesktopCore::CancellationToken& token) = 0;
};

} // namespace CloudBackend
