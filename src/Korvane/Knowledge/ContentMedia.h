// The media cache of published content and the guarded download of shared documents into it.

#pragma once

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/HttpClient.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace Korvane::ContentMedia {

// The most a shared document may hold.
inline constexpr std::int64_t maxDocumentBytes = 536'870'912;

// A media reference as records name it: "^[A-Za-z0-9_-]{1,128}$"; anything else is refused unread.
bool isValidReference(std::string_view reference);

// Where downloaded media wait: "<$XDG_CACHE_HOME or ~/.cache>/korvane/content-media"; none without
// a home. The user's own cache, not /tmp: a shared temporary folder would let other accounts of the
// machine see the protected documents; a crashed run's folders are swept at the next start.
std::optional<std::filesystem::path> cacheRoot();

// Removes the folders an earlier run left under `root`.
void sweep(const std::filesystem::path& root);

struct Download {
    std::filesystem::path folder;
    std::filesystem::path file;
};

// Why a download gave no file: refused (the status, the length, the address or a redirect), or the
// transfer's or the file system's own error, which the caller passes on.
struct DownloadFailure {
    DownloadFailure(std::string why, std::optional<DesktopCore::HttpError> transportError = std::nullopt,
                    std::optional<std::error_code> fileSystemError = std::nullopt)
        : detail(std::move(why)), transport(std::move(transportError)), fileSystem(fileSystemError)
    {
    }
    std::string detail;
    std::optional<DesktopCore::HttpError> transport;
    std::optional<std::error_code> fileSystem;
};

struct DownloadOptions {
    // The authorities to trust instead of the system's (private deployments, tests).
    std::optional<std::filesystem::path> certificateAuthorities;
    int maxRedirects = 5;
};

// Fetches a shared document of `size` bytes (1 to maxDocumentBytes) from an https address into a new
// 0700 folder under `root`, as `fileName`. Redirects are followed only to https; the transfer stops
// once it passes `size`, and what arrives must be exactly `size`. On any failure nothing is left.
std::expected<Download, DownloadFailure> downloadDocument(DesktopCore::HttpClient& http, const std::string& address,
                                                      std::int64_t size, const std::string& fileName,
                                                      const std::filesystem::path& root, const DownloadOptions& options = {},
                                                      const DesktopCore::CancellationToken& token = {});

} // namespace Korvane::ContentMedia
