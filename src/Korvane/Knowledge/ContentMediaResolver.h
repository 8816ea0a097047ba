// The resolver that turns published records' media references into addresses a viewer loads.

#pragma once

#include "Korvane/FileRules/FileFailure.h"
#include "Korvane/Knowledge/ContentMedia.h"
#include "Korvane/Knowledge/KnowledgeHub.h"

#include "CloudBackend/Auth.h"
#include "CloudBackend/BackendError.h"
#include "CloudBackend/Firestore.h"
#include "CloudBackend/Functions.h"
#include "CloudBackend/Storage.h"
#include "DesktopCore/AnyValue.h"

#include <QUrl>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace Korvane {

// Why a reference gave no address: a file failure of the resolver's own (a file system error is
// one too), else the backend's or the download's transfer error, passed on as they came.
struct ContentMediaError {
    std::optional<FileFailure> failure;
    std::optional<CloudBackend::BackendError> backend;
    std::string detail;
    std::optional<DesktopCore::HttpError> transport = std::nullopt;
};

// The line a viewer shows for it; `otherwise` when it names none.
std::string userMessage(const ContentMediaError& error, const std::string& otherwise);

class L10n;
// The one text a viewer shows for a failed resolution: a file failure in its own words, a backend
// error as friendlyErrorMessage words it, an unreachable host offline, anything else the generic text.
std::string friendlyErrorMessage(const ContentMediaError& error, const L10n& l10n);

// What the resolver reads through. Every hook blocks; the resolver runs off the main thread.
struct ContentMediaServices {
    using Map = DesktopCore::AnyValue::Map;
    using Error = CloudBackend::BackendError;
    struct User {
        std::string uid;
        std::optional<std::string> tenantID;
    };

    // The authentication service's user now; none when nobody is signed in.
    std::function<std::optional<User>()> currentUser;
    // A file record "bestanden/<reference>" of the default database, from the server; none when missing.
    std::function<std::expected<std::optional<Map>, Error>(const std::string& path)> fileRecord;
    // "getContentMedia" with the payload; its reply value.
    std::function<std::expected<DesktopCore::AnyValue, Error>(const Map& payload)> contentMedia;
    // The storage service's download address of an object.
    std::function<std::expected<std::string, Error>(const std::string& objectPath)> storageAddress;
    // Fetches a shared document of `size` bytes into a private folder of its own.
    std::function<std::expected<ContentMedia::Download, ContentMedia::DownloadFailure>(const std::string& address, std::int64_t size,
                                                                     const std::string& fileName)>
        download;

    // The hooks over the application's clients.
    static ContentMediaServices over(std::shared_ptr<CloudBackend::Auth> auth, std::function<std::shared_ptr<CloudBackend::Firestore>()> database,
                                     std::shared_ptr<CloudBackend::Functions> functions, std::shared_ptr<CloudBackend::Storage> storage,
                                     std::shared_ptr<DesktopCore::HttpClient> http);
};

// Turns the media references of published records into addresses a viewer loads: the storage's
// address for public media, a private local copy for documents only the backend hands out. Serves
// only the user signed in when it was made; its local copies go with it.
class NativeContentMedia {
public:
    NativeContentMedia(std::string tenant, ContentMediaServices services);
    ~NativeContentMedia();
    NativeContentMedia(const NativeContentMedia&) = delete;
    NativeContentMedia& operator=(const NativeContentMedia&) = delete;

    // A remote address, or a file URL of the local copy; blocks.
    std::expected<QUrl, ContentMediaError> resolveURL(const std::string& reference, const NativeContentItem& item);

private:
    using Map = DesktopCore::AnyValue::Map;
    // The user (and tenant) signed in when the resolver was made is still signed in.
    bool verifySession() const;
    std::expected<Map, ContentMediaError> fileRecord(const std::string& reference, const NativeContentItem& item);
    std::expected<Map, ContentMediaError> requestContentMedia(const std::string& reference, const NativeContentItem& item);
    std::expected<QUrl, ContentMediaError> downloadSharedDocument(const std::string& reference, const NativeContentItem& item,
                                                                  const std::string& key);
    Map sharedRecord(const std::string& fileName, const std::string& reference) const;

    const std::string tenant_;
    const ContentMediaServices services_;
    std::optional<ContentMediaServices::User> owner_;
    mutable std::mutex mutex_;
    std::map<std::string, QUrl> cachedURLs_;
    std::map<std::string, Map> files_;
    std::set<std::filesystem::path> localDirectories_;
};

// The standard download of shared documents into the user's media cache.
std::function<std::expected<ContentMedia::Download, ContentMedia::DownloadFailure>(const std::string&, std::int64_t, const std::string&)>
cachedDocumentDownload(std::shared_ptr<DesktopCore::HttpClient> http);

} // namespace Korvane
