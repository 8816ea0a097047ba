// The process-wide retry limits of storage transfers, and the streamed upload every storage offers.

#include "CloudBackend/Storage.h"

#include <mutex>

namespace CloudBackend {

namespace {

// Keeps one set of retry limits for the whole process and gives storages a default streamed
// upload. Setter and getter copy the limits under one mutex, so a reader never sees half of a
// change. The upload shares none of this: it gathers the pieces in memory and passes them to the
// virtual `upload`.
std::mutex& limitsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Use the returned reference only while holding limitsMutex().
StorageRetryLimits& limits()
{
    static StorageRetryLimits current;
    return current;
}

} // namespace

void setStorageRetryLimits(StorageRetryLimits newLimits)
{
    std::lock_guard lock(limitsMutex());
    limits() = newLimits;
}

std::expected<StorageMetadata, BackendError> Storage::uploadStream(std::string_view objectPath, std::int64_t size,
                                                                  const ContentProducer& produce,
                                                                  std::string_view contentType,
                                                                  const ProgressHandler& progress,
                                                                  const DesktopCore::CancellationToken& token)
{
    DesktopCore::Bytes data;
    if (size > 0) data.reserve(static_cast<std::size_t>(size));
    const bool produced = produce([&](std::span<const std::uint8_t> piece) {
        // Refused before it is added: with size 10 and 8 bytes held, a piece of 4 stops the
        // producer.
        if (std::int64_t(data.size() + piece.size()) > size) return false;
        data.insert(data.end(), piece.begin(), piece.end());
        return true;
    });
    // Also catches a producer that ends early yet reports success.
    if (!produced || std::int64_t(data.size()) != size)
        return std::unexpected(BackendError{Service::storage, StatusCode::dataLoss, "the contents to upload could not be read"});
    return upload(objectPath, data, contentType, progress, token);
}

StorageRetryLimits storageRetryLimits()
{
    std::lock_guard lock(limitsMutex());
    return limits();
}

} // namespace CloudBackend
