// How media references are resolved to public addresses or private local copies.

#include "Korvane/Knowledge/ContentMediaResolver.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/WebAddress.h"
#include "Korvane/FileRules/FileNames.h"
#include "Korvane/Localisation/L10n.h"

#include <cmath>
#include <system_error>
#include <vector>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

// The detail names the step that failed; the two message functions below do not show it.
ContentMediaError unavailable(std::string detail = {})
{
    return {FileFailure::unavailable, std::nullopt, std::move(detail)};
}

// Null when the key is missing. The pointer refers to the text held in the map, so it is good only
// while the map lives and stays unchanged.
const std::string* textOf(const Map& map, std::string_view key)
{
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it->second.stringValue();
}

// The folder without slashes at either end and without empty parts; none when a part climbs out.
std::optional<std::string> plainFolder(std::string_view folder)
{
    // "/a//b/" splits into "", "a", "", "b" and "" and is joined again as "a/b"; "a/../b" gives
    // none. An empty folder gives an empty text, which lies within none of the folders resolveURL
    // accepts.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= folder.size()) {
        // find() gives npos for the last part; min turns that into the end of the text, and the
        // next start then lies past it and ends the loop.
        const auto end = std::min(folder.find('/', start), folder.size());
        const auto part = folder.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty()) parts.push_back(part);
        start = end + 1;
    }
    std::string joined;
    for (const auto part : parts) {
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return joined;
}

// The slash after the base is required: "openbaar/x" lies within "openbaar", "openbaar2" does not.
bool within(std::string_view folder, std::string_view base)
{
    return folder == base || (folder.starts_with(base) && folder.size() > base.size() && folder[base.size()] == '/');
}

} // namespace

// The first cause that is set decides, in the order file failure, backend, transport; `otherwise`
// serves an error that carries none of them.
std::string userMessage(const ContentMediaError& error, const std::string& otherwise)
{
    if (error.failure) return localizedDescription(*error.failure);
    if (error.backend) return userMessage(*error.backend);
    if (error.transport) return userMessage(errorInfo(*error.transport));
    return otherwise;
}

std::string friendlyErrorMessage(const ContentMediaError& error, const L10n& l10n)
{
    if (error.failure) return localizedDescription(*error.failure);
    if (error.backend) return friendlyErrorMessage(*error.backend, l10n);
    if (error.transport) {
        using DesktopCore::HttpFailure;
        const auto failure = error.transport->failure;
        // A timeout counts as offline only when the request had not been sent. One that was sent
        // and then timed out gets the generic text.
        const bool unreachable = failure == HttpFailure::noRoute || failure == HttpFailure::refused
            || (failure == HttpFailure::timedOut && !error.transport->requestSent);
        if (unreachable) return l10n.text("ERRORS.FRIENDLY.OFFLINE");
    }
    return l10n.text("ERRORS.GENERIC");
}

NativeContentMedia::NativeContentMedia(std::string tenant, ContentMediaServices services)
    : tenant_(std::move(tenant)), services_(std::move(services))
{
    // The object is bound to whoever is signed in now. With nobody signed in the owner stays empty
    // and verifySession refuses each request, so a later sign-in needs a new object.
    if (services_.currentUser) owner_ = services_.currentUser();
}

// Local addresses handed out by resolveURL stop working here, because their files go with the
// folders. A folder that cannot be removed still has the name ContentMedia::sweep looks for.
NativeContentMedia::~NativeContentMedia()
{
    std::error_code ignored;
    for (const auto& folder : localDirectories_) std::filesystem::remove_all(folder, ignored);
}

// Asks for the user afresh each time. The methods below call it before a request and again after
// the reply, because the account can change while they wait; both user and tenant must match.
bool NativeContentMedia::verifySession() const
{
    if (!owner_ || !services_.currentUser) return false;
    const auto now = services_.currentUser();
    return now && now->uid == owner_->uid && now->tenantID == owner_->tenantID;
}

// Gives a shared document the same shape as a public record. Tenant "t1" and reference "r9" make
// "tenantDocs/t1/sharedDocs/files/r9", a folder that sends resolveURL down its shared branch.
ContentMediaServices::Map NativeContentMedia::sharedRecord(const std::string& fileName, const std::string& reference) const
{
    return {{"file", AnyValue(fileName)}, {"storagePath", AnyValue("tenantDocs/" + tenant_ + "/sharedDocs/files/" + reference)}};
}

// Waits for the backend, the storage and the download, so it belongs off the main thread, as
// loadImage runs it. The mutex is held only around the maps and not during a request, so several
// calls can run at once.
std::expected<QUrl, ContentMediaError> NativeContentMedia::resolveURL(const std::string& reference, const NativeContentItem& item)
{
    if (!verifySession()) return std::unexpected(unavailable("signed out"));
    // The item is part of the key: the same reference in another item is asked for anew, since the
    // backend decides per item.
    const auto key = item.id() + ":" + reference;
    std::optional<QUrl> cached;
    {
        std::lock_guard lock(mutex_);
        if (const auto it = cachedURLs_.find(key); it != cachedURLs_.end()) cached = it->second;
    }
    if (cached) {
        // A public address is returned as it stands, without another request.
        if (!cached->isLocalFile()) return *cached;
        // A local copy is handed out only while the backend still hands the document to this user.
        if (auto again = requestContentMedia(reference, item); !again) return std::unexpected(again.error());
        return *cached;
    }
    auto record = fileRecord(reference, item);
    if (!record) return std::unexpected(record.error());
    const auto* file = textOf(*record, "file");
    if (!validatedFileName(file ? *file : std::string())) return std::unexpected(ContentMediaError{FileFailure::invalidName, std::nullopt, "file name"});
    const auto* storagePath = textOf(*record, "storagePath");
    // A record without a storage path is taken to lie in "flamelink/media".
    const auto folder = plainFolder(storagePath ? *storagePath : std::string_view("flamelink/media"));
    if (!folder) return std::unexpected(unavailable("folder"));
    // The tenant must itself be one plain segment; an empty one or one with a slash would change
    // which folders the comparison admits.
    const bool shared = ContentMedia::isValidReference(tenant_) && within(*folder, "tenantDocs/" + tenant_);
    // Only three places are accepted: the two public folders and what lies below the tenant's own.
    // For tenant "t1", "tenantDocs/t1/sharedDocs" passes, while "tenantDocs/t1" itself and another
    // tenant's folder are refused.
    if (!within(*folder, "openbaar") && !within(*folder, "flamelink/media") && !(shared && *folder != "tenantDocs/" + tenant_))
        return std::unexpected(unavailable("folder"));
    // Shared documents do not get a storage address; they are fetched through the backend into a
    // private copy.
    if (shared) return downloadSharedDocument(reference, item, key);
    if (!services_.storageAddress) return std::unexpected(unavailable("no storage"));
    const auto address = services_.storageAddress(*folder + "/" + *file);
    if (!address) return std::unexpected(ContentMediaError{std::nullopt, address.error(), {}});
    if (!verifySession()) return std::unexpected(unavailable("signed out"));
    const QUrl url(QString::fromStdString(*address));
    std::lock_guard lock(mutex_);
    cachedURLs_.insert_or_assign(key, url);
    return url;
}

// Looks in memory first, then at the public record, then asks the backend.
std::expected<ContentMediaServices::Map, ContentMediaError> NativeContentMedia::fileRecord(const std::string& reference,
                                                                                            const NativeContentItem& item)
{
    if (!verifySession()) return std::unexpected(unavailable("signed out"));
    // Checked before anything is read: a reference is one plain segment.
    if (!ContentMedia::isValidReference(reference)) return std::unexpected(unavailable("reference"));
    {
        // Kept by reference alone, unlike the addresses: a record only says which file and folder
        // are meant, and a shared document is still requested for its item before it is
        // downloaded.
        std::lock_guard lock(mutex_);
        if (const auto it = files_.find(reference); it != files_.end()) return it->second;
    }
    if (services_.fileRecord) {
        const auto read = services_.fileRecord("bestanden/" + reference);
        // A failed read and a missing record both go on to the backend. So does a changed session,
        // which requestContentMedia then refuses.
        if (read && *read && verifySession()) {
            std::lock_guard lock(mutex_);
            files_.insert_or_assign(reference, **read);
            return **read;
        }
    }
    // Documents shared only through the backend have no public record.
    const auto reply = requestContentMedia(reference, item);
    if (!reply) return std::unexpected(reply.error());
    const auto* fileName = textOf(*reply, "fileName");
    if (!fileName) return std::unexpected(unavailable("no file name"));
    auto made = sharedRecord(*fileName, reference);
    std::lock_guard lock(mutex_);
    files_.insert_or_assign(reference, made);
    return made;
}

std::expected<ContentMediaServices::Map, ContentMediaError> NativeContentMedia::requestContentMedia(const std::string& reference,
                                                                                                    const NativeContentItem& item)
{
    // A missing service is reported in the same way as a missing session.
    if (!verifySession() || !services_.contentMedia) return std::unexpected(unavailable("signed out"));
    Map payload{{"tenant", AnyValue(tenant_)},
                {"sourceTenant", AnyValue(item.database)},
                {"sourceId", AnyValue(item.sourceID)},
                {"kind", AnyValue(std::string(rawValue(item.kind)))},
                {"fileId", AnyValue(reference)}};
    // Sent only when the item carries a course; otherwise the key is left out rather than sent
    // empty.
    if (const auto* course = textOf(item.data, "_nativeCourseId")) payload.emplace("courseId", AnyValue(*course));
    const auto reply = services_.contentMedia(payload);
    if (!reply) return std::unexpected(ContentMediaError{std::nullopt, reply.error(), {}});
    // A reply that arrives after the account changed is dropped, so it does not reach the new
    // user.
    if (!verifySession()) return std::unexpected(unavailable("signed out"));
    const auto* map = reply->mapValue();
    if (!map) return std::unexpected(unavailable("reply"));
    return *map;
}

std::expected<QUrl, ContentMediaError> NativeContentMedia::downloadSharedDocument(const std::string& reference, const NativeContentItem& item,
                                                                                    const std::string& key)
{
    if (!verifySession()) return std::unexpected(unavailable("signed out"));
    {
        // Looked up once more, since another call may have finished the same download while this
        // one was reading the record.
        std::lock_guard lock(mutex_);
        if (const auto it = cachedURLs_.find(key); it != cachedURLs_.end()) return it->second;
    }
    const auto reply = requestContentMedia(reference, item);
    if (!reply) return std::unexpected(reply.error());
    const auto* address = textOf(*reply, "url");
    const auto* fileName = textOf(*reply, "fileName");
    const auto sizeValue = reply->find("size");
    // A Boolean is no size, and a fraction never matches what arrives.
    double size = 0;
    // A missing or non-numeric size becomes 0 and is refused below.
    if (sizeValue != reply->end()) size = sizeValue->second.numberValue().value_or(0);
    // 1024.5 fails because its floor is 1024, and NaN because it equals nothing. The range has to
    // be checked before the cast to an integer further down.
    if (!address || !fileName || std::floor(size) != size || size < 1 || size > double(ContentMedia::maxDocumentBytes))
        return std::unexpected(unavailable("reply"));
    const QUrl url(QString::fromStdString(*address), QUrl::StrictMode);
    const auto parsed = WebAddress::parse(*address);
    if (!url.isValid() || !parsed || !parsed->isStorageScheme(storageHost())) return std::unexpected(unavailable("not https"));
    // The cleaned name is used for the file on disk only; the record stored below keeps the name
    // the backend gave.
    const auto localName = sanitizedFileName(*fileName);
    if (!localName) return std::unexpected(ContentMediaError{localName.error(), std::nullopt, "file name"});
    if (!services_.download) return std::unexpected(unavailable("no download"));
    auto download = services_.download(*address, static_cast<std::int64_t>(size), *localName);
    if (!download) {
        auto& failed = download.error();
        // A transport error is passed on whole so that the message can tell offline from other
        // failures; a file system error becomes a file failure, and a refusal becomes unavailable.
        if (failed.transport) return std::unexpected(ContentMediaError{std::nullopt, std::nullopt, failed.detail, failed.transport});
        if (failed.fileSystem) return std::unexpected(ContentMediaError{localWriteFailure(*failed.fileSystem), std::nullopt, failed.detail});
        return std::unexpected(unavailable(failed.detail));
    }
    // The folder is not yet in localDirectories_, so the destructor would not find it; it has to
    // be removed here.
    if (!verifySession()) {
        std::error_code ignored;
        std::filesystem::remove_all(download->folder, ignored);
        return std::unexpected(unavailable("signed out"));
    }
    const auto local = QUrl::fromLocalFile(QString::fromStdString(download->file.string()));
    std::lock_guard lock(mutex_);
    // From here the destructor removes the folder. Two calls that downloaded the same document at
    // once both register theirs, and the later address replaces the earlier one.
    localDirectories_.insert(download->folder);
    files_.insert_or_assign(reference, sharedRecord(*fileName, reference));
    cachedURLs_.insert_or_assign(key, local);
    return local;
}

// Each function holds a shared pointer to its client, so the clients live as long as the services
// do. A missing client gives an error, or no user, instead of a call on null.
ContentMediaServices ContentMediaServices::over(std::shared_ptr<CloudBackend::Auth> auth,
                                               std::function<std::shared_ptr<CloudBackend::Firestore>()> database,
                                               std::shared_ptr<CloudBackend::Functions> functions,
                                               std::shared_ptr<CloudBackend::Storage> storage, std::shared_ptr<DesktopCore::HttpClient> http)
{
    using CloudBackend::StatusCode;
    ContentMediaServices services;
    services.currentUser = [auth]() -> std::optional<User> {
        const auto user = auth ? auth->currentUser() : std::nullopt;
        if (!user) return std::nullopt;
        return User{user->uid, user->tenantID};
    };
    // The database is asked for on each read, so the one in use at that moment answers.
    services.fileRecord = [database](const std::string& path) -> std::expected<std::optional<Map>, Error> {
        const auto db = database ? database() : nullptr;
        if (!db) return std::unexpected(Error(CloudBackend::Service::firestore, StatusCode::unavailable, "no database"));
        // Read from the server, not from Firestore's local cache.
        auto snapshot = db->document(path).get(CloudBackend::Source::server);
        if (!snapshot) return std::unexpected(snapshot.error());
        // A document that does not exist is a success without a value, kept apart from a failed
        // read.
        if (!snapshot->exists()) return std::optional<Map>();
        return std::optional<Map>(snapshot->data());
    };
    services.contentMedia = [functions](const Map& payload) -> std::expected<AnyValue, Error> {
        if (!functions) return std::unexpected(Error(CloudBackend::Service::functions, StatusCode::unavailable, "no backend"));
        return BackendCallable(functions, "getContentMedia").call(AnyValue(payload));
    };
    services.storageAddress = [storage](const std::string& objectPath) -> std::expected<std::string, Error> {
        if (!storage) return std::unexpected(Error(CloudBackend::Service::storage, StatusCode::unavailable, "no storage"));
        return storage->downloadURL(objectPath, {});
    };
    services.download = cachedDocumentDownload(std::move(http));
    return services;
}

// Works out the cache folder at each download and uses the default options: five redirects and the
// system's authorities. Without a cache folder or client the failure carries no further error, so
// downloadSharedDocument reports it as unavailable.
std::function<std::expected<ContentMedia::Download, ContentMedia::DownloadFailure>(const std::string&, std::int64_t, const std::string&)>
cachedDocumentDownload(std::shared_ptr<DesktopCore::HttpClient> http)
{
    return [http](const std::string& address, std::int64_t size, const std::string& fileName)
               -> std::expected<ContentMedia::Download, ContentMedia::DownloadFailure> {
        const auto root = ContentMedia::cacheRoot();
        if (!root || !http) return std::unexpected(ContentMedia::DownloadFailure{"no media cache"});
        return ContentMedia::downloadDocument(*http, address, size, fileName, *root);
    };
}

} // namespace Korvane
