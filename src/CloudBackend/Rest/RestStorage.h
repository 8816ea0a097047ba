// File storage of the settings' bucket reached over the storage REST interface.

#pragma once

#include "CloudBackend/Rest/RestAuth.h"
#include "CloudBackend/Rest/RestContext.h"
#include "CloudBackend/Storage.h"

#include <functional>
#include <memory>
#include <string>

namespace CloudBackend {

// File storage of the settings' bucket over the storage REST interface (v0): media uploads, object
// reads with "alt=media", metadata, deletion. Transient failures (connection failures, 408, 429 and
// 5xx replies) are retried with growing pauses until the process-wide retry limit for the
// direction is spent.
class RestStorage final : public Storage {
public:
    RestStorage(std::shared_ptr<RestContext> context, std::shared_ptr<RestAuth> auth);

    std::expected<StorageMetadata, BackendError> upload(std::string_view objectPath, const DesktopCore::Bytes& data,
                                                        std::string_view contentType, const ProgressHandler& progress,
                                                        const DesktopCore::CancellationToken& token) override;
    std::expected<StorageMetadata, BackendError> uploadFile(std::string_view objectPath, const std::filesystem::path& file,
                                                            std::string_view contentType, const ProgressHandler& progress,
                                                            const DesktopCore::CancellationToken& token) override;
    // The producer runs on a thread of its own, at most a few MiB ahead of the network.
    std::expected<StorageMetadata, BackendError> uploadStream(std::string_view objectPath, std::int64_t size,
                                                              const ContentProducer& produce, std::string_view contentType,
                                                              const ProgressHandler& progress,
                                                              const DesktopCore::CancellationToken& token) override;
    std::expected<DesktopCore::Bytes, BackendError> download(std::string_view objectPath, std::int64_t maxSize,
                                                             const DesktopCore::CancellationToken& token) override;
    std::expected<StorageMetadata, BackendError> downloadToFile(std::string_view objectPath,
                                                                const std::filesystem::path& destination,
                                                                const ProgressHandler& progress,
                                                                const DesktopCore::CancellationToken& token) override;
    std::expected<void, BackendError> remove(std::string_view objectPath,
                                             const DesktopCore::CancellationToken& token) override;
    std::expected<StorageMetadata, BackendError> metadata(std::string_view objectPath,
                                                          const DesktopCore::CancellationToken& token) override;
    std::expected<std::string, BackendError> downloadURL(std::string_view objectPath,
                                                         const DesktopCore::CancellationToken& token) override;

private:
    struct ObjectReply;

    std::string objectURL(std::string_view objectPath) const;
    std::expected<DesktopCore::HttpRequest, BackendError> makeRequest(std::string method, std::string url,
                                                         const DesktopCore::CancellationToken& token);
    // A media upload of the object, its content type given (bytes when none is).
    std::expected<DesktopCore::HttpRequest, BackendError> uploadRequest(std::string_view objectPath, std::string_view contentType,
                                                                        const DesktopCore::CancellationToken& token);
    // The stored object's metadata from an upload's reply, which must name the object; `sha256` of
    // the contents sent becomes its digest.
    static std::expected<StorageMetadata, BackendError> uploadedMetadata(std::string_view objectPath,
                                                                         const DesktopCore::HttpResponse& response,
                                                                         std::string sha256);
    // Runs `attempt` again after transient failures until `limit` is spent; error replies become
    // the errors they describe.
    std::expected<DesktopCore::HttpResponse, BackendError> withRetries(std::chrono::milliseconds limit,
                                                          const DesktopCore::CancellationToken& token,
                                                          const std::function<std::expected<DesktopCore::HttpResponse, DesktopCore::HttpError>()>& attempt);
    // `sha256` of the contents sent becomes the metadata's digest.
    std::expected<StorageMetadata, BackendError> sendUpload(std::string_view objectPath, DesktopCore::HttpRequest request,
                                                            std::int64_t size, std::string sha256,
                                                            const ProgressHandler& progress,
                                                            const DesktopCore::CancellationToken& token);
    std::expected<ObjectReply, BackendError> readObject(std::string_view objectPath,
                                                        const DesktopCore::CancellationToken& token);

    std::shared_ptr<RestContext> context_;
    std::shared_ptr<RestAuth> auth_;
};

} // namespace CloudBackend
