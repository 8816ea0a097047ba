// How files move between this computer and the backend's file storage, with their records.

#include "Korvane/ChatData/CloudFileStore.h"

#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/RecordFields.h"
#include "Korvane/ChatData/RunPolicy.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/FileRules/FileNames.h"
#include "Korvane/FileRules/GeneratedImagePath.h"
#include "Korvane/FileRules/TemporaryCopies.h"
#include "Korvane/Localisation/HorizontalSpace.h"

#include "CloudBackend/ResourcePaths.h"
#include "DesktopAgent/Support/AgentIdentifiers.h"
#include "DesktopCore/Base64.h"

#include <QMimeDatabase>
#include <QString>

#include <algorithm>
#include <array>
#include <system_error>

namespace Korvane {

using CloudBackend::BackendError;
using CloudBackend::FieldValue;
using DesktopCore::AnyValue;

namespace {

// Reported as an ordinary backend error, so callers handle a missing service like any other failed
// transfer.
CloudFileFailure noStorage()
{
    return CloudBackend::BackendError(CloudBackend::Service::storage, CloudBackend::StatusCode::unavailable,
                                      "No file storage is configured.");
}

CloudFileFailure noDatabase()
{
    return CloudBackend::BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::unavailable,
                                      "No database is configured.");
}

// Changes only A to Z, whatever the process locale is, and leaves the bytes of other UTF-8
// characters alone.
std::string lowerCased(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return lower;
}

// Lower-cased and without the dot: "a.TAR.GZ" gives "gz". A name without a dot and one that ends
// in a dot both give an empty string.
std::string extensionOf(std::string_view name)
{
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : lowerCased(name.substr(dot + 1));
}

// A path that ends in a slash gives an empty name, which downloadFile then passes to the name
// check like any other.
std::string_view lastPathComponent(std::string_view path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

// Folder and object name are joined without a separator, the same way the upload builds its
// target, so both give the same path.
AnyValue::Map CloudFileStore::Uploaded::attachmentPayload() const
{
    AnyValue::Map payload{
        {"type", isImage ? "image" : "file"},
        {"role", "context"},
        {"fileId", id},
        {"storagePath", storagePath + fileName},
        {"fileName", fileName},
        {"mimeType", mimeType},
        {"source", "user"},
    };
    // The label is the source name, included only when it tells more than the stored name, that
    // is, when the two differ.
    if (label && !label->empty() && *label != fileName) payload.emplace("label", *label);
    return payload;
}

CloudFileStore::CloudFileStore(std::string uid, std::string tenant, Services services)
    : uid_(std::move(uid)), tenant_(std::move(tenant)), services_(std::move(services))
{
    // Without a configured backend the store has no file storage: transfers fail, nothing crashes.
    if (!services_.storage)
        if (const auto backend = configuredBackend()) services_.storage = backend->storage();
    // Each service is filled in only when the caller left it empty, so one can be replaced without
    // supplying the rest. Databases are kept as a lookup by name and asked for at the time of use.
    if (!services_.databases) services_.databases = [](std::optional<std::string_view> name) { return firestore(name); };
    if (!services_.functions) services_.functions = backendFunctions();
    if (!services_.newIdentifier) services_.newIdentifier = DesktopAgent::newUUIDString;
    if (services_.temporaryFolder.empty())
        services_.temporaryFolder =
            TemporaryCopies::defaultFolder(QString::fromStdString(DesktopBrand::current().dataFolderName())).toStdString();
}

// Tries the kinds of failure that have a text of their own; whatever remains gets the general
// processing text.
std::string localizedDescription(const CloudFileFailure& failure)
{
    if (const auto* file = std::get_if<FileFailure>(&failure)) return localizedDescription(*file);
    if (const auto* backend = std::get_if<CloudBackend::BackendError>(&failure)) return userMessage(*backend);
    return cloudFileProcessingText();
}

// Compares exactly, so the extension must be in lower case and without its dot, as extensionOf
// returns it.
bool CloudFileStore::isImageExtension(std::string_view extension)
{
    static constexpr std::array<std::string_view, 9> images{"jpg", "jpeg", "png", "gif", "bmp",
                                                            "webp", "heic", "heif", "svg"};
    return std::find(images.begin(), images.end(), extension) != images.end();
}

std::string CloudFileStore::contentType(std::string_view fileName)
{
    // By the extension alone: whole names such as "README" have types of their own in the database.
    const auto extension = extensionOf(fileName);
    if (extension.empty()) return "application/octet-stream";
    const QMimeDatabase mimeTypes;
    // A made-up name with the real extension is matched by extension alone, so the file's content
    // is not read. An extension the database does not know yields its default type and falls to
    // the generic answer below.
    const auto type = mimeTypes.mimeTypeForFile(QString::fromStdString("file." + extension), QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return "application/octet-stream";
    return type.name().toStdString();
}

std::shared_ptr<CloudBackend::Firestore> CloudFileStore::defaultDatabase() const
{
    return services_.databases(std::nullopt);
}

std::optional<std::string> CloudFileStore::storagePath(std::string_view reference) const
{
    // The helper decides whether a record is needed and calls back with its id. A malformed id, a
    // missing database, a failed read and a missing record all give nothing, so the caller cannot
    // tell them apart.
    return generatedImageStoragePath(reference, [&](const std::string& id) -> std::optional<AnyValue::Map> {
        // The id comes from stored data and becomes a document path.
        if (!RunPolicy::isDocumentID(id)) return std::nullopt;
        const auto db = defaultDatabase();
        if (!db) return std::nullopt;
        auto snapshot = db->document("bestanden/" + id).get();
        if (!snapshot || !snapshot->exists()) return std::nullopt;
        return snapshot->data();
    });
}

// Goes through name checks, transfer, record and processing, each begun only when the one before
// succeeded. The names and the folder are settled first, so an unusable one fails before any bytes
// are sent.
std::expected<CloudFileStore::Uploaded, CloudFileFailure>
CloudFileStore::uploadData(const std::filesystem::path& file, bool generated, const std::function<void(double)>& progress)
{
    const std::string id = services_.newIdentifier();
    const std::string name = file.filename().string();
    const std::string extension = extensionOf(name);
    const bool isImage = isImageExtension(extension);
    auto objectName = storageObjectName(id, name);
    if (!objectName) return std::unexpected(objectName.error());
    auto folder = userFilesStoragePath(tenant_, uid_, id);
    if (!folder) return std::unexpected(folder.error());
    const std::string mimeType = contentType(name);

    if (!services_.storage) return std::unexpected(noStorage());
    auto uploaded = services_.storage->uploadFile(
        *folder + *objectName, file, mimeType,
        [&](const CloudBackend::TransferProgress& report) {
            if (!progress) return;
            // A total of 0 reports 0.0 and so avoids a division by zero; otherwise 5 of 20 bytes
            // reports 0.25.
            progress(report.total > 0 ? static_cast<double>(report.transferred) / static_cast<double>(report.total) : 0.0);
        },
        {});
    if (!uploaded) return std::unexpected(uploaded.error());
    // Written only after the transfer succeeded, so a failed upload leaves no record that points
    // at a missing object.
    if (auto recorded = createFileRecord(id, *objectName, name, *folder, mimeType, isImage, generated); !recorded)
        return std::unexpected(recorded.error());

    // Images are finished once recorded. Other files are also handed to the backend, which
    // receives just the id and the locale, so the record has to be written before this call.
    if (!isImage) {
        const BackendCallable process(services_.functions, "verwerkBestand", 600, services_.router);
        auto reply = process.call(AnyValue::map({{"fileId", id}, {"locale", tenant_}}));
        if (!reply) return std::unexpected(reply.error());
        const AnyValue* success = (*reply)["success"];
        // An answer alone is not enough: a reply that is no map, or whose "success" is missing or
        // not true, counts as a processing failure.
        if (!reply->mapValue() || !success || success->boolValue() != true)
            return std::unexpected(CloudFileError::processing);
    }
    return Uploaded{id, *objectName, *folder, mimeType, isImage, name};
}

std::expected<std::string, CloudFileFailure> CloudFileStore::uploadImage(const DesktopAgent::GeneratedImage& image)
{
    // Decoded before anything else, so broken data fails without a new id or any storage traffic.
    auto bytes = DesktopCore::base64StandardDecode(image.base64);
    if (!bytes) return std::unexpected(CloudFileError::processing);
    const std::string id = services_.newIdentifier();
    // A blank name becomes the new id with ".png". The name chosen here goes into the record as
    // the source name, while its sanitised form names the stored object.
    const std::string name = isHorizontallyBlank(image.fileName) ? id + ".png" : image.fileName;
    auto objectName = sanitizedFileName(name);
    if (!objectName) return std::unexpected(objectName.error());
    auto folder = userFilesStoragePath(tenant_, uid_, id);
    if (!folder) return std::unexpected(folder.error());
    const std::string mimeType = image.mimeType.empty() ? "image/png" : image.mimeType;
    if (!services_.storage) return std::unexpected(noStorage());
    if (auto uploaded = services_.storage->upload(*folder + *objectName, *bytes, mimeType, {}, {}); !uploaded)
        return std::unexpected(uploaded.error());
    // The two flags mark the file as an image and as generated. No processing call follows, and
    // the caller gets only the id, which later leads back to the path through the record.
    if (auto recorded = createFileRecord(id, *objectName, name, *folder, mimeType, true, true); !recorded)
        return std::unexpected(recorded.error());
    return id;
}

std::expected<std::filesystem::path, CloudFileFailure> CloudFileStore::downloadFile(std::string_view storagePath)
{
    // Each download gets a folder with a new identifier, so two files with the same name do not
    // overwrite each other.
    const auto folder = services_.temporaryFolder / services_.newIdentifier();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected(localWriteFailure(error));
    // Downloaded copies are the user's alone: the folders 0700, the file 0600.
    for (const auto& owned : {services_.temporaryFolder, folder}) {
        // The shared parent is restricted on every download too, since it may exist already with a
        // wider mode. If either mode cannot be set, nothing is downloaded.
        std::filesystem::permissions(owned, std::filesystem::perms::owner_all, error);
        if (error) return std::unexpected(localWriteFailure(error));
    }
    // The stored path is outside input: only a safe single name may become a local file name.
    const auto name = sanitizedFileName(lastPathComponent(storagePath));
    // A name that fails the check does not stop the download; the copy is then called "download".
    const auto local = folder / (name ? *name : std::string("download"));

    const std::string resolved = resolveMediaPath(storagePath, tenant_);
    // Runs after the transfer because a mode can be set only on a file that exists. If that fails,
    // the caller gets the error and not the path.
    auto ownerOnly = [&local]() -> std::expected<std::filesystem::path, CloudFileFailure> {
        std::error_code restricted;
        std::filesystem::permissions(local, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     restricted);
        if (restricted) return std::unexpected(localWriteFailure(restricted));
        return local;
    };
    if (!services_.storage) return std::unexpected(noStorage());
    auto downloaded = services_.storage->downloadToFile(resolved, local, {}, {});
    if (downloaded) return ownerOnly();
    // The resolved path is tried first. When it equals the given one, a second attempt would
    // repeat the same request, so the first error is final; otherwise the path as stored gets one
    // more try.
    if (resolved == storagePath) return std::unexpected(downloaded.error());
    auto retried = services_.storage->downloadToFile(storagePath, local, {}, {});
    if (!retried) return std::unexpected(retried.error());
    return ownerOnly();
}

// Makes sure that the folder records which file records refer to exist. Both ids are checked first
// because they become document ids and parts of paths.
std::expected<void, CloudFileFailure> CloudFileStore::ensureFolder()
{
    if (!CloudBackend::isValidPathSegmentID(tenant_) || !CloudBackend::isValidPathSegmentID(uid_))
        return std::unexpected(FileFailure::invalidName);
    const auto db = defaultDatabase();
    if (!db) return std::unexpected(noDatabase());
    // The tenant's folder comes before the user's because the second names the first as its
    // parent. For tenant "t1" and user "u1" this gives "folders/t1" under "folders/root", then
    // "folders/u1" under "folders/t1".
    for (const auto& [id, parent] : {std::pair{tenant_, std::string("root")}, std::pair{uid_, tenant_}}) {
        const auto reference = db->collection("folders").document(id);
        // Asks the server and not a local cache, since the answer decides whether a record is
        // written.
        auto stored = reference.get(CloudBackend::Source::server);
        if (!stored) return std::unexpected(stored.error());
        // An existing folder is left as it is, so a name or order changed later is not reset by
        // the next upload.
        if (stored->exists()) continue;
        const AnyValue::Map record{
            {"id", id},
            {"uuid", id},
            {"name", id},
            {"order", 0},
            {"parentId", DesktopCore::DocumentReference{db->databaseName(), "folders/" + parent}},
            {"_fl_meta_", AnyValue::map({{"createdBy", uid_},
                                         {"createdDate", FieldValue::serverTimestamp()},
                                         {"docId", id}})},
        };
        if (auto written = reference.set(record); !written) return std::unexpected(written.error());
    }
    return {};
}

// Writes the record shared by both upload paths. The folder records are made first because
// "folderId" points at the user's folder, and a failure there ends the call before the file record
// is written.
std::expected<void, CloudFileFailure> CloudFileStore::createFileRecord(std::string_view fileID,
                                                                       std::string_view objectName,
                                                                       std::string_view sourceName,
                                                                       std::string_view folderPath,
                                                                       std::string_view contentType, bool isImage,
                                                                       bool generated)
{
    if (!CloudBackend::isValidPathSegmentID(fileID)) return std::unexpected(FileFailure::invalidName);
    if (auto folder = ensureFolder(); !folder) return folder;
    FlamelinkStore retention(uid_, tenant_, services_.databases);
    // May give no date. "vervaltOp" is then written as an explicit null, so the key is present in
    // every record.
    const auto expiry = retention.retentionDays("bestanden");
    const auto db = defaultDatabase();
    if (!db) return std::unexpected(noDatabase());
    // "file" holds the object name and "storagePath" just its folder, so a reader needs both for
    // the full path. "originalFileName" keeps the name before it was made fit for storage.
    const AnyValue::Map record{
        {"id", fileID},
        {"contentType", contentType},
        {"isGegenereerd", generated},
        {"file", objectName},
        {"originalFileName", sourceName},
        {"type", isImage ? "images" : "files"},
        {"status", "afgerond"},
        {"storagePath", folderPath},
        {"tenant", tenant_},
        {"ownerUid", uid_},
        {"visibility", "owner"},
        {"isOpenbaar", false},
        {"folderId", DesktopCore::DocumentReference{db->databaseName(), "folders/" + uid_}},
        {"_fl_meta_", AnyValue::map({{"createdBy", uid_},
                                     {"createdDate", FieldValue::serverTimestamp()},
                                     {"docId", fileID},
                                     {"locale", tenant_}})},
        {"vervaltOp", expiry ? AnyValue(DesktopCore::Timestamp::fromTimePoint(*expiry)) : AnyValue(nullptr)},
    };
    // The document is stored under the file's own id, which is how storagePath finds it again.
    if (auto written = db->collection("bestanden").document(fileID).set(record); !written)
        return std::unexpected(written.error());
    return {};
}

// Has no error result: whatever prevents a translation gives back the path as it came.
// downloadFile relies on this when it compares the two paths to decide about a second attempt.
std::string CloudFileStore::resolveMediaPath(std::string_view storagePath, std::string_view tenant)
{
    // Paths outside the old media folder need no translation and cost no backend call.
    if (!storagePath.starts_with(legacyMediaFolder)) return std::string(storagePath);
    const auto name = storagePath.substr(legacyMediaFolder.size());
    // What follows the folder must be one valid file name, because it is sent to the backend and
    // appended to the answer.
    if (!validatedFileName(name)) return std::string(storagePath);
    const BackendCallable resolve(services_.functions, "resolveLegacyMediaPaths", 15, services_.router);
    auto reply = resolve.call(AnyValue::map({{"fileNames", AnyValue::array({name})}, {"locale", tenant}}));
    if (!reply) return std::string(storagePath);
    const AnyValue* files = (*reply)["files"];
    // The reply maps each requested name to its entry. A reply without "files" leaves the entry
    // null, and that is passed on as it is.
    const AnyValue* entry = files ? (*files)[name] : nullptr;
    // The entry supplies just the folder part, and the file name is always the one from the
    // request.
    return allowedStoragePath(entry) + std::string(name);
}

} // namespace Korvane
