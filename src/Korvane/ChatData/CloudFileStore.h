// Files moved between this computer and the backend's file storage, and their records.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/FileRules/FileFailure.h"

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Firestore.h"
#include "CloudBackend/Functions.h"
#include "CloudBackend/Storage.h"
#include "DesktopAgent/Run/RunRecords.h"
#include "DesktopCore/AnyValue.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace Korvane {

class FunctionGroupRouter;

// An upload whose processing the backend did not confirm, or image data that is not Base64.
enum class CloudFileError { processing };

// What a file operation can fail with: a refused name or identifier, a processing failure, or the
// backend's own error, unchanged.
using CloudFileFailure = std::variant<FileFailure, CloudFileError, CloudBackend::BackendError>;

// The failure in the user's words: a file failure's text, the backend error's message, or the
// processing text.
std::string localizedDescription(const CloudFileFailure& failure);

// Moves files between this computer and the backend's file storage, under
// "tenantDocs/<tenant>/userDocs/<uid>/files/<file id>/", and keeps their "bestanden" records and
// the user's "folders" records in the default database. Blocking; make one where needed.
class CloudFileStore {
public:
    struct Uploaded {
        std::string id;
        // "<id>.<lower-case extension>".
        std::string fileName;
        // The object's folder, ending in "/".
        std::string storagePath;
        std::string mimeType;
        bool isImage = false;
        // The local file's own name.
        std::optional<std::string> label;

        // The attachment map of a chat message; "label" only when it says more than fileName.
        DesktopCore::AnyValue::Map attachmentPayload() const;
        friend bool operator==(const Uploaded&, const Uploaded&) = default;
    };

    struct Services {
        std::shared_ptr<CloudBackend::Storage> storage;
        // For the default database and, through the file record's expiry, the tenant's.
        FlamelinkStore::DatabaseProvider databases;
        std::shared_ptr<CloudBackend::Functions> functions;
        const FunctionGroupRouter* router = nullptr;
        // Where downloads get their own fresh folder; empty means the user's private cache folder
        // of message files, which is emptied at start and at sign-out.
        std::filesystem::path temporaryFolder;
        std::function<std::string()> newIdentifier;
    };
    // Services left empty come from the configured backend.
    CloudFileStore(std::string uid, std::string tenant, Services services);

    std::expected<Uploaded, CloudFileFailure> uploadData(const std::filesystem::path& file, bool generated = false,
                                                         const std::function<void(double)>& progress = {});
    // Gives the new file's identifier.
    std::expected<std::string, CloudFileFailure> uploadImage(const DesktopAgent::GeneratedImage& image);
    // Into a fresh folder under the temporary folder; the local name is the path's last component
    // made safe (sanitizedFileName, "download" when nothing usable is left).
    std::expected<std::filesystem::path, CloudFileFailure> downloadFile(std::string_view storagePath);
    // The tenant's folder under "root", then the user's under it: each read from the server and
    // written whole when missing; existing folders are never changed.
    std::expected<void, CloudFileFailure> ensureFolder();
    std::expected<void, CloudFileFailure> createFileRecord(std::string_view fileID, std::string_view objectName,
                                                           std::string_view sourceName, std::string_view folderPath,
                                                           std::string_view contentType, bool isImage, bool generated);
    // A path in the former media folder mapped to where the backend now keeps the file of `tenant`;
    // any other path, and every failure, gives the path unchanged.
    std::string resolveMediaPath(std::string_view storagePath, std::string_view tenant);
    // The storage path of a stored picture reference: a storage path as it is, else the "bestanden"
    // record its last part names; none when that is no valid record id or the record has no file.
    std::optional<std::string> storagePath(std::string_view reference) const;

    // "jpg", "jpeg", "png", "gif", "bmp", "webp", "heic", "heif", "svg".
    static bool isImageExtension(std::string_view lowerCaseExtension);
    // The MIME type of a file name's extension; "application/octet-stream" when unknown.
    static std::string contentType(std::string_view fileName);

private:
    // None while no backend is configured.
    std::shared_ptr<CloudBackend::Firestore> defaultDatabase() const;

    std::string uid_;
    std::string tenant_;
    Services services_;
};

// The pictures of one answer, kept for the signed-in user of `context`. It holds no operations: the
// pictures are stored by CloudFileStore::uploadImage.
struct GeneratedImageStore {
    // The uid and tenant key a CloudFileStore is built on.
    struct Context {
        std::string uid;
        std::string tenant;
        friend bool operator==(const Context&, const Context&) = default;
    };
    Context context;
};

} // namespace Korvane
