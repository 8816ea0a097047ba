// The file manager's state: the user's stored files and images, and the uploads on their way in.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Files/CloudFileItem.h"
#include "Korvane/Files/DriveUpload.h"
#include "Korvane/Files/FileCopies.h"
#include "Korvane/Session/SignedInContext.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/Functions.h"
#include "CloudBackend/ListenerRegistration.h"
#include "CloudBackend/Storage.h"
#include "DesktopCore/CancellationToken.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <expected>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

class FunctionGroupRouter;

// One local file on its way into the file manager: copied into a private folder, stored, recorded,
// then processed by the backend. Its id is also the record's and the storage folder's.
struct FileUpload {
    enum class State { processing, failed, uploading, registering, done };

    std::string id;
    std::filesystem::path localPath;
    std::string name;
    bool isImage = false;
    double progress = 0;
    State state = State::uploading;
    // The text of a `processing` state (its phase) or of a `failed` one (its message).
    std::optional<std::string> stateText;
    bool recordCreated = false;
    // Stops the upload's run and its processing call; a dismissed upload is cancelled first.
    DesktopCore::CancellationToken token;
    CloudBackend::ListenerRegistration listener;
    bool processingSeen = false;

    // "13 %" style percentage, rounded half away from zero.
    int percent() const;
    static int percentOf(double fraction);
    // What the upload list shows under the name for the current state, translated.
    std::string statusText(const L10n& l10n) const;
};

// A listed record, shared between snapshots while it does not change.
using CloudFileItemPointer = std::shared_ptr<const CloudFileItem>;

// Decodes a listing's snapshots, each record only when it changed since the previous snapshot
// (its update time differs), so one change among thousands costs one decoding. Skips hidden
// records and the part files of transcriptions. One listener's thread at a time.
class FileListingDecoder {
public:
    std::vector<CloudFileItemPointer> decode(const CloudBackend::QuerySnapshot& snapshot);
    // How many records the last snapshot decoded.
    std::size_t decodedLast() const { return decodedLast_; }

private:
    struct Entry {
        std::optional<DesktopCore::Timestamp> updateTime;
        CloudFileItemPointer item;
        bool listed = false;
        std::uint64_t seen = 0;
    };
    std::unordered_map<std::string, Entry> entries_;
    std::uint64_t round_ = 0;
    std::size_t decodedLast_ = 0;
};

// The file manager's state: the signed-in user's own stored files of one kind, live from the
// backend, with search, source filter, sort, selection, thumbnails, uploads and the operations on
// listed files. Main thread only; backend work runs on the thread pool and lands back here.
// A screen owns it through a shared pointer, so a drive upload or its sign-in, which the user
// expects to finish after leaving the screen, can keep it alive until they end.
class FilesModel : public QObject, public std::enable_shared_from_this<FilesModel> {
    Q_OBJECT

public:
    enum class Kind { files, images };
    enum class SourceFilter { all, generated, uploaded };
    enum class SortKey { name, contentType, uploaded, created, expires };
    enum class RenameFailure { notAllowed, noExtension };
    // One member of the items compared in one direction.
    struct SortComparator {
        SortKey key = SortKey::created;
        bool descending = true;
        friend bool operator==(const SortComparator&, const SortComparator&) = default;
    };
    // The first comparator decides; each later one breaks the ties of those before it.
    using SortOrder = std::vector<SortComparator>;
    static constexpr std::size_t maxZipFiles = 100;
    static constexpr std::int64_t maxZipBytes = 524'288'000;
    static constexpr std::int64_t maxThumbnailBytes = 26'214'400;

    struct Services {
        std::shared_ptr<CloudBackend::Storage> storage{};
        FlamelinkStore::DatabaseProvider databases{};
        std::shared_ptr<CloudBackend::Functions> functions{};
        std::shared_ptr<FileCopies> copies{};
        // none: FunctionGroupRouter::shared().
        const FunctionGroupRouter* router = nullptr;
        std::chrono::milliseconds finishedRowDelay = std::chrono::milliseconds(1500);
        std::chrono::milliseconds noticeDuration = std::chrono::seconds(5);
        // The drive connector's sign-in: the browser, the return's receipt and the wall clock; none:
        // the process's browser opener, its return inbox and the system clock.
        std::function<void(const QUrl&)> openURL{};
        std::function<std::optional<std::string>(const std::string&)> takeReceipt{};
        std::function<std::chrono::system_clock::time_point()> now{};
        std::chrono::milliseconds authorizationPass = std::chrono::seconds(1);
        // Whether downloaded bytes decode as a picture, told by the image library of the views; none:
        // no thumbnail is kept, as none could be shown.
        std::function<bool(const QByteArray&)> formsImage{};
    };
    // An upload to a drive halted until the user agrees to sign the drive's connector in.
    struct DriveConsent {
        std::string id;
        DriveUpload::ConnectRequired required;
        // The files not yet sent: the one that asked and all after it.
        std::vector<CloudFileItem> items;
        DriveLink link;
    };
    // Services left empty come from the configured backend.
    FilesModel(SignedInContext context, Services services, QObject* parent = nullptr);
    ~FilesModel() override;

    const SignedInContext& context() const { return context_; }
    const Services& services() const { return services_; }
    void start();
    void stop();

    Kind kind() const { return kind_; }
    void setKind(Kind kind);
    const std::vector<CloudFileItemPointer>& items() const { return items_; }
    bool loaded() const { return loaded_; }
    const std::optional<std::string>& loadError() const { return loadError_; }
    const std::string& search() const { return search_; }
    void setSearch(std::string search);
    SourceFilter source() const { return source_; }
    void setSource(SourceFilter source);
    const SortOrder& sortOrder() const { return sortOrder_; }
    void setSortOrder(SortOrder order);
    const std::set<std::string>& selection() const { return selection_; }
    void setSelection(std::set<std::string> selection);
    std::vector<CloudFileItemPointer> visibleItems() const;
    const CloudFileItem* item(const std::string& id) const;

    const std::vector<std::shared_ptr<FileUpload>>& uploads() const { return uploads_; }
    const std::optional<std::string>& notice() const { return notice_; }
    void showNotice(std::optional<std::string> notice);
    const std::optional<std::string>& alert() const { return alert_; }
    void setAlert(std::optional<std::string> alert);
    const std::optional<std::string>& activity() const { return activity_; }
    void clearActivity();

    // Sending files to the user's external drives (never offered to pupils).
    const std::vector<DriveLink>& driveLinks() const { return driveLinks_; }
    // Reads the active links; a failure leaves none. `done` runs once they are in.
    void loadDriveLinks(std::function<void()> done = {});
    const std::optional<DriveConsent>& driveConsent() const { return driveConsent_; }
    void clearDriveConsent();
    bool driveAuthorizing() const { return driveAuthorizing_; }
    // Ends a running connector sign-in at its next pass, without a message.
    void cancelDriveAuthorization() { driveAuthorizationCancelled_ = true; }
    bool driveAuthorizationCancelled() const { return driveAuthorizationCancelled_; }
    // The listed files among `ids`, in that order, one after another to the link.
    void uploadToDrive(const std::vector<std::string>& ids, const DriveLink& link);
    void uploadItemsToDrive(std::vector<CloudFileItem> items, DriveLink link, bool allowConsent);
    // The user agreed: sign the connector in, then send the waiting files without asking again.
    void continueDriveConsent(DriveConsent consent);
    // A run's halt for consent (the run itself calls it).
    void askDriveConsent(DriveConsent consent);

    // The loaded thumbnail's bytes; asks for it once per item.
    const QByteArray* thumbnail(const CloudFileItem& item);

    // Uploads: local files checked, copied and sent; refusals collected in one alert.
    void upload(const std::vector<std::filesystem::path>& files);
    void retryUpload(const std::string& id);
    void dismissUpload(const std::string& id);

    // Operations on listed files; each reports through notice, alert and activity.
    void deleteFiles(const std::vector<std::string>& ids);
    // One listed file deleted through the backend, its request started at once on a thread of its
    // own; the future gives true when the file was deleted. Safe from the main thread only.
    std::future<bool> deleteFile(const CloudFileItem& item) const;
    void rename(const CloudFileItem& item, const std::string& name);
    void toggleAutoDelete(const CloudFileItem& item);
    void regenerate(const CloudFileItem& item);

    // The local copy of a listed file, made off the main thread; `done` gets it on the main thread,
    // or the plain "download failed" alert text.
    void localCopy(const CloudFileItem& item, std::function<void(std::expected<std::filesystem::path, std::string>)> done);
    // The local copy of the object at `path` of record `id`, named after `name`, with legacy paths
    // resolved under `tenant`.
    void localCopy(const std::string& id, const std::string& path, const std::string& name, const std::string& tenant,
                   std::function<void(std::expected<std::filesystem::path, std::string>)> done);
    // A copy of the dragged file's local copy for the program it is dragged to (FileCopies::sentCopy),
    // so the cached copy is never handed out; failures as localCopy gives them.
    void sentCopy(const CloudFileDrag& drag, std::function<void(std::expected<std::filesystem::path, std::string>)> done);
    void download(const CloudFileItem& item, const std::filesystem::path& destination);
    // The listed files among `ids` as one ZIP archive at `destination`: fetched five at a time,
    // copied into a staging folder of their own and packed from there; holds `activity` throughout.
    void downloadZip(const std::vector<std::string>& ids, const std::filesystem::path& destination);
    // One file of a ZIP export with its local copy; none when the copy failed (the cause is dropped).
    struct ZipFetch {
        CloudFileItem item;
        std::optional<std::filesystem::path> local;
    };
    // The local copy of `item` for an export, with the storage and legacy paths of `services` and
    // `resolve`; blocking, so callers run it off the main thread.
    static ZipFetch fetchForZip(const Services& services, const FileCopies::PathResolver& resolve,
                                const CloudFileItem& item);
    // Every regular file below `folder` as one ZIP archive at `destination`, each entry named by its
    // path inside the folder; blocking, so callers run it off the main thread.
    static std::expected<void, std::string> archiveFolder(const std::filesystem::path& folder,
                                                          const std::filesystem::path& destination);
    // Deletes an export's staging folder with all in it, ignoring any error, and ends `activity`.
    void removeZipStaging(const std::filesystem::path& staging);

    // The local name of a stored file (a local copy, a saved file, a ZIP entry): \ / : * ? " < > |
    // become "_", C0 controls and DEL are removed, blanks trimmed; "", "." and ".." become "bestand";
    // a base past 200 user-perceived characters is cut, the extension kept.
    static std::string localFileName(std::string_view name);
    // The name, or "base (n).ext" with the first n whose lower-case form is not taken yet; the
    // result's lower-case form is added to `taken`.
    static std::string uniqueFileName(std::string_view name, std::set<std::string>& taken);
    // "bestanden-yyyy-MM-dd-HHmmss.zip" of `date` in the current time zone, whatever the language.
    static std::string zipFileName(const QDateTime& date);
    static std::optional<std::string> zipLimitMessage(std::size_t count);
    // Whether a failed processing request may still be running: the functions answered cancelled, timed
    // out or unavailable, or the call ran out of its own time. A request that never reached them failed.
    static bool processingUnconfirmed(const CloudBackend::BackendError& error);
    static std::string renameFailureText(RenameFailure failure);
    static bool isTranscriptionPart(std::string_view file);

    // The listing's main-thread step: a decoded snapshot of `kind` replaces the items.
    void applySnapshot(Kind kind, std::vector<CloudFileItemPointer> items);

Q_SIGNALS:
    void itemsChanged();
    void selectionChanged();
    void uploadsChanged();
    void noticeChanged();
    void alertChanged();
    void activityChanged();
    void thumbnailLoaded(const QString& id);
    void driveLinksChanged();
    void driveConsentChanged();
    void driveAuthorizingChanged();
    // An operation ran to its end (tests wait on it).
    void operationFinished();

private:
    void runUpload(std::shared_ptr<FileUpload> upload);
    void requestProcessing(std::shared_ptr<FileUpload> upload);
    void watchUploadRecord(std::shared_ptr<FileUpload> upload);
    void finishUpload(std::shared_ptr<FileUpload> upload);
    // Takes every entry with the id off the list; the upload's copy is its caller's to delete.
    void dropUpload(const std::string& id);
    std::shared_ptr<FileUpload> findUpload(const std::string& id) const;
    std::shared_ptr<CloudBackend::Firestore> database() const;
    FileCopies::PathResolver resolver() const;
    FileCopies::PathResolver resolver(const std::string& tenant) const;

    SignedInContext context_;
    Services services_;
    Kind kind_ = Kind::files;
    std::vector<CloudFileItemPointer> items_;
    bool loaded_ = false;
    std::optional<std::string> loadError_;
    std::string search_;
    SourceFilter source_ = SourceFilter::all;
    SortOrder sortOrder_{SortComparator{}};
    std::set<std::string> selection_;
    std::vector<std::shared_ptr<FileUpload>> uploads_;
    // Finished uploads waiting to leave the list; their copies go with the model at the latest.
    std::vector<std::shared_ptr<FileUpload>> leaving_;
    std::optional<std::string> notice_;
    std::optional<std::string> alert_;
    std::optional<std::string> activity_;
    std::map<std::string, QByteArray> thumbnails_;
    std::set<std::string> thumbnailLoads_;
    CloudBackend::ListenerRegistration listener_;
    std::uint64_t listing_ = 0;
    QTimer noticeTimer_;
    std::vector<DriveLink> driveLinks_;
    std::uint64_t driveLinkLoads_ = 0;
    std::optional<DriveConsent> driveConsent_;
    bool driveAuthorizing_ = false;
    bool driveAuthorizationCancelled_ = false;
};

} // namespace Korvane
