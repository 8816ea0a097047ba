// How shared documents are downloaded over https into the user's private media cache.

#include "Korvane/Knowledge/ContentMedia.h"

#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/WebAddress.h"

#include "DesktopCore/AppFolders.h"

#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <system_error>

namespace Korvane::ContentMedia {

namespace fs = std::filesystem;

namespace {

// https, or the local edition's storage on this computer.
bool isHTTPS(const std::string& address)
{
    // Two parsers must both accept the address: QUrl in strict mode with a host, and WebAddress
    // with its scheme rule for the storage host. The first address and each redirect target pass
    // through here.
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    const auto parsed = WebAddress::parse(address);
    return url.isValid() && !url.host().isEmpty() && parsed && parsed->isStorageScheme(storageHost());
}

// The "m-" in front is what sweep() recognises the folders by, so both must change together.
std::string folderName()
{
    static constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::string name = "m-";
    for (int i = 0; i < 16; ++i) name += letters[device() % letters.size()];
    return name;
}

// The name is appended to the download folder, so ".." or "a/b" would lead elsewhere, and a NUL
// would end the name early in system calls.
bool plainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

} // namespace

bool isValidReference(std::string_view reference)
{
    return !reference.empty() && reference.size() <= 128 && std::ranges::all_of(reference, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

std::optional<fs::path> cacheRoot()
{
    // A relative value is skipped: with XDG_CACHE_HOME "cache" and HOME "/home/u" the result is
    // "/home/u/.cache/korvane/content-media".
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') return fs::path(cache) / "korvane" / "content-media";
    if (const char* home = std::getenv("HOME"); home && *home == '/') return fs::path(home) / ".cache" / "korvane" / "content-media";
    return std::nullopt;
}

void sweep(const fs::path& root)
{
    // An entry that cannot be examined counts as no directory and is not picked; nor are plain
    // files.
    DesktopCore::AppFolders::removeLeftovers(root, [](const fs::directory_entry& entry) {
        std::error_code error;
        return entry.is_directory(error) && entry.path().filename().string().starts_with("m-");
    });
}

std::expected<Download, DownloadFailure> downloadDocument(DesktopCore::HttpClient& http, const std::string& address, std::int64_t size,
                                                      const std::string& fileName, const fs::path& root,
                                                      const DownloadOptions& options, const DesktopCore::CancellationToken& token)
{
    // These three checks come before the disk is touched, so a refusal leaves no folder behind.
    // The upper bound also keeps size + 1 below from overflowing.
    if (size < 1 || size > maxDocumentBytes) return std::unexpected(DownloadFailure{"the document's size is out of range"});
    if (!plainFileName(fileName)) return std::unexpected(DownloadFailure{"the file name is not plain"});
    if (!isHTTPS(address)) return std::unexpected(DownloadFailure{"the address is not https"});
    std::error_code error;
    fs::create_directories(root, error);
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace, error);
    const auto folder = root / folderName();
    // create_directory returns false without an error when the name is taken; that is made a
    // failure, so two downloads do not share a folder.
    if (!fs::create_directory(folder, error)) {
        if (!error) error = std::make_error_code(std::errc::file_exists);
        return std::unexpected(DownloadFailure{"the media folder could not be made", std::nullopt, error});
    }
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    // Each failure returned from here on goes through this, which removes the folder with whatever
    // was written.
    const auto fail = [&folder](DownloadFailure failure) -> std::expected<Download, DownloadFailure> {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        return std::unexpected(std::move(failure));
    };
    const auto file = folder / fileName;
    auto current = address;
    // With maxRedirects 5 the loop sends at most six requests: the first and five followed
    // redirects.
    for (int hop = 0; hop <= options.maxRedirects; ++hop) {
        // Truncating on each hop discards the body an earlier redirect reply may have written.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!out) return fail({"the file could not be written", std::nullopt, std::error_code(errno ? errno : EIO, std::generic_category())});
        std::int64_t received = 0;
        bool tooLong = false;
        std::error_code writeError;
        DesktopCore::HttpRequest request;
        request.url = current;
        // Redirects come back as replies, so that each target is checked by isHTTPS before it is
        // asked.
        request.returnRedirects = true;
        request.maxResponseBytes = size + 1;
        request.certificateAuthorities = options.certificateAuthorities;
        request.timeout = std::chrono::minutes(30);
        request.stallTimeout = std::chrono::seconds(60);
        const auto reply = http.send(request, [&](std::string_view chunk) {
            received += static_cast<std::int64_t>(chunk.size());
            // Past the size the rest is not wanted: the transfer stops here.
            if (received > size) {
                tooLong = true;
                return false;
            }
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            if (!out) writeError = std::error_code(errno ? errno : EIO, std::generic_category());
            return static_cast<bool>(out);
        }, token);
        out.close();
        // Looked at before the reply: when the callback itself stopped the transfer, its own
        // reason is reported rather than the client's.
        if (tooLong) return fail({"more arrived than the document's size"});
        if (writeError) return fail({"the file could not be written", std::nullopt, writeError});
        if (!reply) return fail({"the transfer failed", reply.error(), std::nullopt});
        if (reply->status >= 300 && reply->status < 400) {
            const auto location = reply->header("Location");
            if (!location) return fail({"a redirect without an address"});
            // A relative Location such as "/files/b" takes its scheme and host from the current
            // address.
            const auto next = QUrl(QString::fromStdString(current)).resolved(QUrl(QString::fromUtf8(location->data(), static_cast<qsizetype>(location->size()))));
            current = next.toString(QUrl::FullyEncoded).toStdString();
            if (!isHTTPS(current)) return fail({"a redirect left https"});
            continue;
        }
        if (reply->status / 100 != 2) return fail({"the server refused the document"});
        // The count covers what arrived, the file size what reached the disk after close. An
        // unreadable size comes back as -1, which never equals a size of at least 1.
        if (received != size || static_cast<std::int64_t>(fs::file_size(file, error)) != size)
            return fail({"the document's length differs from its size"});
        // The caller now owns the folder and has to remove it.
        return Download{folder, file};
    }
    return fail({"too many redirects"});
}

} // namespace Korvane::ContentMedia
