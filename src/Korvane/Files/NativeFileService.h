// The file service of chats and forms: the user's stored library and the picked files being uploaded.

#pragma once

#include "Korvane/ChatData/CloudFileStore.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/ChatData/NativeAttachment.h"
#include "Korvane/FileRules/FileFailure.h"
#include "Korvane/FileRules/FileKinds.h"
#include "Korvane/Files/FileCopies.h"
#include "Korvane/Session/LoginRecords.h"

#include "CloudBackend/Auth.h"
#include "CloudBackend/Firestore.h"
#include "CloudBackend/Functions.h"
#include "CloudBackend/Storage.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

class FunctionGroupRouter;

// One stored file of the user's library.
struct NativeLibraryFile {
    std::string id;
    std::string name;
    std::string storedName;
    std::string mime;
    std::string path;
    std::string status;
    std::optional<DesktopCore::Timestamp> created;
    NativeFileKind kind = NativeFileKind::document;

    bool isImage() const { return kind == NativeFileKind::image; }
    friend bool operator==(const NativeLibraryFile&, const NativeLibraryFile&) = default;
};

// One picked file on its way to storage, its record and the backend's processing. Main thread;
// a setter tells observers only of a value that differs. `id`, `localURL` and `name` are fixed at
// creation, so the upload worker reads them from its own thread.
class NativeUpload : public QObject {
    Q_OBJECT

public:
    NativeUpload(std::string id, std::filesystem::path localURL, std::string name);

    const std::string& id() const { return id_; }
    const std::filesystem::path& localURL() const { return localURL_; }
    const std::string& name() const { return name_; }
    // A "Chat" key of the current step.
    const std::string& phase() const { return phase_; }
    void setPhase(std::string phase);
    double progress() const { return progress_; }
    void setProgress(double progress);
    const std::optional<std::string>& error() const { return error_; }
    void setError(std::optional<std::string> error);
    const std::optional<NativeAttachment>& attachment() const { return attachment_; }
    void setAttachment(std::optional<NativeAttachment> attachment);
    bool uploaded() const { return uploaded_; }
    void setUploaded(bool uploaded);
    bool metadataSaved() const { return metadataSaved_; }
    void setMetadataSaved(bool saved);

Q_SIGNALS:
    void changed();

private:
    const std::string id_;
    const std::filesystem::path localURL_;
    const std::string name_;
    std::string phase_ = "CHAT.UPLOAD_PREPARING";
    double progress_ = 0;
    std::optional<std::string> error_;
    std::optional<NativeAttachment> attachment_;
    bool uploaded_ = false;
    bool metadataSaved_ = false;
};

// The file picking and uploading of the screens outside the composer (project files, the workflow
// intake, the administration editors): the user's library in pages of 20 from the server, picked
// files copied into a private folder and uploaded one after another, the resulting attachments,
// and previews of stored files. Every backend step first checks that the signed-in user and tenant
// are still the service's. Main thread; waiting work runs on the thread pool.
class NativeFileService : public QObject {
    Q_OBJECT

public:
    struct Services {
        std::shared_ptr<CloudBackend::Auth> auth;
        FlamelinkStore::DatabaseProvider databases;
        std::shared_ptr<CloudBackend::Storage> storage;
        std::shared_ptr<CloudBackend::Functions> functions;
        std::shared_ptr<FileCopies> copies;
        // none: FunctionGroupRouter::shared().
        const FunctionGroupRouter* router = nullptr;
        // The storage service's host, which alone previews are fetched from; empty: the configured one.
        std::string storageHost;
        // Certificate authorities for previews (test servers); none: the system's.
        std::optional<std::filesystem::path> certificateAuthorities;
    };
    static constexpr std::int64_t pageSize = 20;
    static constexpr std::int64_t maxPickedBytes = 1'073'741'824;
    static constexpr std::int64_t maxPreviewBytes = 67'108'864;
    static constexpr std::size_t maxInlinePreviewCharacters = 16'777'216;
    static constexpr std::size_t maxInlinePreviewBytes = 10'485'760;

    NativeFileService(LoginTenant tenant, std::optional<std::string> authenticatedTenantID, bool uniqueNames, Services services,
                      QObject* parent = nullptr);

    const std::string& owner() const { return owner_; }
    std::expected<void, FileFailure> verifySession() const;
    // The same check, callable from any thread.
    std::function<std::expected<void, FileFailure>()> sessionCheck() const;

    // The organisation's retention rule for uploaded files: new records expire by it.
    const std::optional<std::string>& retention() const { return retention_; }
    void setRetention(std::optional<std::string> retention);
    // Set by a screen while it prepares photos the user picked; other features wait for it.
    bool preparingPhotos() const { return preparingPhotos_; }
    void setPreparingPhotos(bool preparing);

    void loadLibrary(std::string category, bool append);
    const std::vector<NativeLibraryFile>& library() const { return library_; }
    bool loadingLibrary() const { return loadingLibrary_; }
    bool hasMore() const { return hasMore_; }
    const std::optional<std::string>& error() const { return error_; }
    void setError(std::optional<std::string> error);

    // After the session check, the tenant's folder under "root" and then the user's under it, each
    // read from the server and written whole when missing. A failure reaches `done` as it is.
    void ensureFolders(std::function<void(std::expected<void, CloudFileFailure>)> done);

    // Stops at its next step when the selection is cleared meanwhile, removing what it copied.
    void importFiles(const std::vector<std::filesystem::path>& files);
    void upload(const std::string& id);
    const std::vector<std::shared_ptr<NativeUpload>>& uploads() const { return uploads_; }
    const std::vector<NativeAttachment>& selected() const { return selected_; }
    bool importing() const { return importing_; }
    // Removes a file or folder; a failure is of no consequence.
    static void removeItemQuietly(const std::filesystem::path& item);

    // The stored file of the caller's own record in this tenant as an attachment; its stored path
    // must lie in the tenant's folder or the media folder, without "." or ".." segments. A failure
    // comes back as it is (unavailable, the session's or the database's); the caller words it.
    void attachStoredFile(const std::string& fileId, std::function<void(std::expected<NativeAttachment, ErrorInfo>)> done);
    // Resolves the attachment's record, then fetches its file into a preview folder of its own.
    void previewAttachment(const NativeAttachment& attachment);
    void removeAttachment(const std::string& id);
    void clearAttachments();

    // Fetches a download link of the storage service (and of no other host, without following a
    // redirect, at most 64 MiB) into a preview folder of its own.
    void loadPreview(const std::string& url, const std::string& name);
    // Writes inline content (strict standard Base64: no line breaks, padded; at most 16 Mi characters
    // and 10 MiB decoded) into a preview folder of its own.
    void loadPreviewData(std::string base64, const std::string& name);
    const std::optional<std::filesystem::path>& previewURL() const { return previewURL_; }
    void setPreviewURL(std::optional<std::filesystem::path> path);
    bool previewLoading() const { return previewLoading_; }
    // The stored file fetched into a "native-preview/<UUID>/" folder of its own, under its sanitised
    // name; a failed fetch leaves no folder behind.
    void downloadForPreview(const NativeAttachment& stored, std::function<void(std::expected<std::filesystem::path, std::string>)> done);

    // The stored path of a record: "storagePath" ending in its file, or the path and the file joined.
    static std::string storedPath(const DesktopCore::AnyValue::Map& record);
    static NativeFileKind libraryKind(const DesktopCore::AnyValue::Map& record);
    // Whether a "bestanden" record belongs to the tenant: its "_fl_meta_"."locale" is the tenant key.
    static bool isTenantDocument(const CloudBackend::DocumentSnapshot& document, std::string_view tenantKey);
    bool isTenantDocument(const CloudBackend::DocumentSnapshot& document) const { return isTenantDocument(document, tenant_.tenant); }

Q_SIGNALS:
    void changed();
    // After every write of the selection, also one that leaves it as it was.
    void selectionChanged();
    // An operation ran to its end (tests wait on it).
    void finished();

private:
    // The user's own records of the category, newest first, one page after the cursor.
    std::optional<CloudBackend::Query> libraryQuery(const std::string& category) const;
    // The listing request ends: only the newest one clears the busy flag.
    void finishLibraryLoad(std::uint64_t request);
    void runUploads(std::vector<std::shared_ptr<NativeUpload>> pending, std::uint64_t generation);
    // Runs the steps the upload lacks; `settled` is called once it is ready or failed.
    void runUpload(std::shared_ptr<NativeUpload> upload, std::function<void()> settled);
    bool listed(const NativeUpload& upload) const;
    void finishPreview(std::expected<std::filesystem::path, std::string> result);
    static std::expected<std::filesystem::path, std::string> fetchIntoPreviewFolder(const std::function<std::expected<void, FileFailure>()>& session,
                                                                                    const std::shared_ptr<CloudBackend::Storage>& storage,
                                                                                    const std::shared_ptr<FileCopies>& copies,
                                                                                    const NativeAttachment& stored);
    // The work of `ensureFolders`, blocking: the upload worker runs it in its own thread.
    static std::expected<void, CloudFileFailure> setUpFolders(const std::function<std::expected<void, FileFailure>()>& session,
                                                              const Services& services, const std::string& owner,
                                                              const std::string& tenant);
    // A selection reset since `generation` cleared the flag itself; a late import leaves it alone.
    void finishImport(std::uint64_t generation);

    LoginTenant tenant_;
    std::string authenticatedTenantID_;
    bool uniqueNames_;
    Services services_;
    std::string owner_;
    std::vector<NativeLibraryFile> library_;
    bool loadingLibrary_ = false;
    bool hasMore_ = true;
    std::optional<std::string> error_;
    std::optional<CloudBackend::DocumentSnapshot> cursor_;
    std::string category_ = "files";
    std::uint64_t libraryRequest_ = 0;
    std::uint64_t selectionGeneration_ = 0;
    // The generation as the import workers read it.
    std::shared_ptr<std::atomic<std::uint64_t>> generationToken_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::optional<std::string> retention_;
    bool preparingPhotos_ = false;
    bool importing_ = false;
    std::vector<std::shared_ptr<NativeUpload>> uploads_;
    std::vector<NativeAttachment> selected_;
    std::optional<std::filesystem::path> previewURL_;
    bool previewLoading_ = false;
};

} // namespace Korvane
