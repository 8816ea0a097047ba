// The file manager's listing, uploads, downloads, renames, deletions and ZIP exports against the backend.

#include "Korvane/Files/FilesModel.h"

#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/ChatData/CloudFileStore.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/FileRules/FileNames.h"
#include "Korvane/FileRules/FileSaving.h"
#include "Korvane/Files/FileFunctionCall.h"
#include "Korvane/Localisation/L10n.h"

#include "CloudBackend/Firestore.h"
#include "DesktopAgent/Support/AgentIdentifiers.h"
#include "DesktopCore/Log.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <thread>

namespace Korvane {

using CloudBackend::BackendError;
using CloudBackend::FieldValue;
using CloudBackend::FilterOperator;
using CloudBackend::StatusCode;
using DesktopCore::AnyValue;
namespace fs = std::filesystem;

namespace {

// Looks the key up in the shared L10n instance rather than one handed in. It is also called from
// background tasks, as in localCopy, so it must not touch the model's state.
std::string translated(std::string_view key, const TranslationParameters& parameters = {})
{
    return L10n::shared().text(key, parameters);
}

const DesktopCore::Logger& filesLog()
{
    static const DesktopCore::Logger logger("Korvane", "Files");
    return logger;
}

// These words are the values of the record's "type" field: start() queries on them and runUpload
// writes the same two. Changing one here alone would make the listing miss the records already
// stored.
std::string_view rawValue(FilesModel::Kind kind)
{
    return kind == FilesModel::Kind::images ? "images" : "files";
}

// Names an upload's private folder on this machine. The upload's own id comes from lowerUUID, so
// the two never have to match.
std::string upperUUID()
{
    return QString::fromStdString(DesktopAgent::newUUIDString()).toUpper().toStdString();
}

std::string lowerUUID()
{
    return QString::fromStdString(DesktopAgent::newUUIDString()).toLower().toStdString();
}

bool isImageName(std::string_view name)
{
    return CloudFileStore::isImageExtension(lowerCaseExtension(name));
}

// Yields nothing when the error has no details, when they lack the field, or when it is not a
// string. The caller hands the empty result on to processingErrorText, which takes an optional
// text.
std::optional<std::string> detailsStatusMessage(const BackendError& error)
{
    if (!error.details) return std::nullopt;
    const AnyValue* message = (*error.details)["statusBericht"];
    if (message && message->stringValue()) return *message->stringValue();
    return std::nullopt;
}

// An upload's private folder with its copy; a failure leaves it to the clean-up of the copies.
void removeUploadCopy(const FileUpload& upload)
{
    // The whole parent folder is deleted, so localPath must lie in a folder made for this upload
    // alone, as upload() arranges. With the error code overload a folder that is already gone, or
    // one that cannot be removed, does not throw.
    std::error_code error;
    fs::remove_all(upload.localPath.parent_path(), error);
}

// The timestamp is a placeholder that Firestore replaces with the server's time on writing, so the
// local clock plays no part. rename() spreads this map over separate field paths before it is
// sent.
AnyValue::Map metaUpdate()
{
    return {{"lastModifiedDate", FieldValue::serverTimestamp()}, {"status", "publish"}};
}

} // namespace

// Turns a snapshot into the listed items while decoding again only what changed. Entries are
// cached by document id with their update time, and unchanged records return the same shared item
// as last time. The cache belongs to one query, so start() makes a new decoder for each listener.
std::vector<CloudFileItemPointer> FileListingDecoder::decode(const CloudBackend::QuerySnapshot& snapshot)
{
    // Each call gets its own number, and each record met is stamped with it. The stamp shows both
    // a second occurrence in this snapshot and, at the end, which cached records did not occur at
    // all.
    const auto round = ++round_;
    std::vector<CloudFileItemPointer> items;
    items.reserve(snapshot.documents.size());
    decodedLast_ = 0;
    std::size_t seen = 0;
    std::string id;
    for (const auto& document : snapshot.documents) {
        if (!document.exists()) continue;
        id.assign(document.id());
        auto& entry = entries_[id];
        if (entry.seen == round) continue; // the same record twice in one snapshot
        // Without an update time on either side nothing proves the record unchanged, so it is
        // decoded again. An equal time on both sides reuses the cached item and its listed flag.
        if (!entry.updateTime || !document.updateTime || *entry.updateTime != *document.updateTime) {
            entry.updateTime = document.updateTime;
            auto decoded = CloudFileItem::decode(id, &document.data());
            // A record that cannot be decoded is cached as null. It stays out of the listing and
            // is not tried again until its update time changes.
            entry.item = decoded ? std::make_shared<const CloudFileItem>(std::move(*decoded)) : nullptr;
            entry.listed = entry.item && !entry.item->hidden && !FilesModel::isTranscriptionPart(entry.item->file);
            ++decodedLast_;
        }
        entry.seen = round;
        // Counts distinct records, including those that are not listed, so that it can be compared
        // with the cache size. With a, b and c cached and a snapshot of b, c and d, the cache
        // holds 4 and seen is 3, so a is erased. Equal numbers mean nothing left and the sweep is
        // skipped.
        ++seen;
        if (entry.listed) items.push_back(entry.item);
    }
    // Records that left the listing are forgotten.
    if (seen != entries_.size()) std::erase_if(entries_, [round](const auto& entry) { return entry.second.seen != round; });
    return items;
}

int FileUpload::percent() const
{
    return percentOf(progress);
}

int FileUpload::percentOf(double fraction)
{
    return static_cast<int>(std::round(std::clamp(fraction, 0.0, 1.0) * 100.0));
}

// While processing, a text taken from the record or from an unconfirmed call takes precedence over
// the general one. A failure without a text gives an empty string.
std::string FileUpload::statusText(const L10n& l10n) const
{
    switch (state) {
    case State::uploading: return l10n.text("NATIVE.FILES.UPLOADING", {{"percent", std::to_string(percent())}});
    case State::registering: return l10n.text("NATIVE.FILES.REGISTERING");
    case State::processing: return stateText ? *stateText : l10n.text("NATIVE.FILES.PROCESSING");
    case State::done: return l10n.text("NATIVE.FILES.PROCESSED");
    case State::failed: return stateText.value_or(std::string());
    }
    return {};
}

FilesModel::FilesModel(SignedInContext context, Services services, QObject* parent)
    : QObject(parent), context_(std::move(context)), services_(std::move(services))
{
    // Without a configured backend nothing is listed or sent, and nothing crashes.
    if (const auto backend = configuredBackend()) {
        // Only services the caller left empty are filled from the backend, so ones passed in stay
        // in use. Those still empty afterwards are checked for where they are used.
        if (!services_.storage) services_.storage = backend->storage();
        if (!services_.databases) services_.databases = [](std::optional<std::string_view> name) { return firestore(name); };
        if (!services_.functions) services_.functions = backendFunctions();
    }
    if (!services_.copies) services_.copies = FileCopies::shared();
    noticeTimer_.setSingleShot(true);
    connect(&noticeTimer_, &QTimer::timeout, this, [this] {
        notice_.reset();
        Q_EMIT noticeChanged();
    });
}

FilesModel::~FilesModel()
{
    // Ends the listeners before the members go. Uploads still under way are not cancelled by this:
    // their tasks hold copies of the services they need and reach the model through a guarded
    // pointer.
    stop();
    // Their removal timers end with the model: the copies must not outlive it.
    for (const auto& upload : leaving_)
        removeUploadCopy(*upload);
}

std::shared_ptr<CloudBackend::Firestore> FilesModel::database() const
{
    return services_.databases ? services_.databases(std::nullopt) : nullptr;
}

FileCopies::PathResolver FilesModel::resolver() const { return resolver(context_.tenant.tenant); }

// The store is held by the returned function through a shared pointer, so the resolver can run in
// a background task after the model is gone. The tenant is a parameter because a dragged file
// carries its own, which need not be the current one.
FileCopies::PathResolver FilesModel::resolver(const std::string& tenant) const
{
    CloudFileStore::Services services{.storage = services_.storage, .databases = services_.databases,
                                      .functions = services_.functions, .router = services_.router, .temporaryFolder = {},
                                      .newIdentifier = {}};
    return [store = std::make_shared<CloudFileStore>(context_.uid, tenant, services),
            tenant](const std::string& path) { return store->resolveMediaPath(path, tenant); };
}

bool FilesModel::isTranscriptionPart(std::string_view file)
{
    // Matches from the start of the name and needs at least one digit and a dot after "_part". So
    // "transcription_ab12_part3.mp3" is a part and is left out of the listing, while
    // "transcription_ab12.mp3" is not. Letter case does not matter.
    static const QRegularExpression part(QStringLiteral("^transcription_[^/]+_part\\d+\\."),
                                         QRegularExpression::CaseInsensitiveOption);
    return part.match(QString::fromUtf8(file.data(), static_cast<qsizetype>(file.size()))).hasMatch();
}

void FilesModel::start()
{
    // Drops the old listener and raises the listing number before anything else. A result of the
    // old listener may already be queued for the main thread; it carries the old number and is
    // then discarded.
    listener_.remove();
    const auto generation = ++listing_;
    loaded_ = false;
    loadError_.reset();
    items_.clear();
    // Tells the views about the emptied list while loaded_ is still false, so they can tell
    // loading from a listing that is really empty.
    Q_EMIT itemsChanged();
    const auto db = database();
    if (!db) {
        loaded_ = true;
        loadError_ = userMessage(errorInfo(FileFailure::unavailable));
        Q_EMIT itemsChanged();
        return;
    }
    const Kind kind = kind_;
    QPointer<FilesModel> guard(this);
    // Shared because the listener's callback keeps it from one snapshot to the next; that is what
    // makes its cache useful.
    auto decoder = std::make_shared<FileListingDecoder>();
    // Records are decoded where the snapshot arrives; the main thread only takes the list.
    listener_ = db->collection("bestanden")
                    .where("_fl_meta_.createdBy", FilterOperator::equal, AnyValue(context_.uid))
                    .where("type", FilterOperator::equal, AnyValue(std::string(rawValue(kind))))
                    .orderBy("_fl_meta_.createdDate", true)
                    .addSnapshotListener(
                        [guard, generation, kind, decoder](const CloudBackend::QuerySnapshot& snapshot) {
                            // decode() runs while the capture is built, thus on the thread that
                            // delivers the snapshot, and only the finished list crosses over. The
                            // number is compared on the main thread, where start() and stop()
                            // change it, so a restart in between is noticed.
                            onMainThread(guard, [generation, kind, items = decoder->decode(snapshot)](FilesModel& model) mutable {
                                if (model.listing_ == generation) model.applySnapshot(kind, std::move(items));
                            });
                        },
                        [guard, generation](const BackendError& error) {
                            // An error ends the loading state but leaves the items as they are, so
                            // a list that had already arrived is not emptied by it.
                            onMainThread(guard, [generation, message = userMessage(errorInfo(error))](FilesModel& model) {
                                if (model.listing_ != generation) return;
                                model.loadError_ = message;
                                model.loaded_ = true;
                                Q_EMIT model.itemsChanged();
                            });
                        });
}

void FilesModel::stop()
{
    // Raising the number makes results already on their way to the main thread stale, which
    // removing the listener alone would not do.
    ++listing_;
    listener_.remove();
    for (const auto& upload : uploads_) upload->listener.remove();
}

void FilesModel::applySnapshot(Kind kind, std::vector<CloudFileItemPointer> items)
{
    // A second check beside the listing number: items of the other kind must never land in this
    // list.
    if (kind != kind_) return;
    items_ = std::move(items);
    std::set<std::string> kept;
    // The selection may only name listed files, so ids that left the listing are taken out. kept
    // is a subset of the old selection, which is why comparing the sizes is enough to notice a
    // change. With 3 selected and 1 gone, 2 remain and selectionChanged follows.
    for (const auto& id : selection_)
        if (item(id)) kept.insert(id);
    const bool selectionShrank = kept.size() != selection_.size();
    selection_ = std::move(kept);
    loaded_ = true;
    // Sent after both the list and the selection are in place, so a receiver never sees new items
    // with a selection that refers to old ones.
    Q_EMIT itemsChanged();
    if (selectionShrank) Q_EMIT selectionChanged();
}

void FilesModel::setKind(Kind kind)
{
    // Returns early so that choosing the current kind again does not throw away the list and load
    // it anew. On a real change the selection goes first, since its ids belong to the listing
    // being left.
    if (kind == kind_) return;
    kind_ = kind;
    setSelection({});
    start();
}

void FilesModel::setSearch(std::string search)
{
    // The search only filters what is already loaded: visibleItems() applies it when it is next
    // asked, so no new query is started.
    if (search == search_) return;
    search_ = std::move(search);
    Q_EMIT itemsChanged();
}

void FilesModel::setSource(SourceFilter source)
{
    if (source == source_) return;
    source_ = source;
    Q_EMIT itemsChanged();
}

void FilesModel::setSortOrder(SortOrder order)
{
    if (order == sortOrder_) return;
    sortOrder_ = std::move(order);
    Q_EMIT itemsChanged();
}

void FilesModel::setSelection(std::set<std::string> selection)
{
    if (selection == selection_) return;
    selection_ = std::move(selection);
    Q_EMIT selectionChanged();
}

// Computes the filtered and sorted list anew on each call and leaves items_ in the listing's
// order. Source, search and sort order are read here, which is why their setters do no more than
// store the value and signal.
std::vector<CloudFileItemPointer> FilesModel::visibleItems() const
{
    std::vector<CloudFileItemPointer> visible;
    visible.reserve(items_.size());
    // A search of nothing but blanks counts as no search, so typing a space does not empty the
    // list.
    const bool everything = search_.find_first_not_of(" \t\r\n") == std::string::npos;
    for (const auto& item : items_) {
        if (source_ == SourceFilter::generated && !item->isGenerated) continue;
        if (source_ == SourceFilter::uploaded && item->isGenerated) continue;
        if (everything || item->matches(search_)) visible.push_back(item);
    }
    // Negative, zero or positive as a sorts before, with or after b on that member.
    const auto compare = [](SortKey key, const CloudFileItem& a, const CloudFileItem& b) {
        // Built on the less-than operator alone, so it serves texts, dates and booleans alike. For
        // booleans false comes before true, which puts files that are not uploaded first in
        // ascending order.
        const auto order = [](const auto& x, const auto& y) { return x < y ? -1 : y < x ? 1 : 0; };
        switch (key) {
        case SortKey::name:
            return order(a.sortName(), b.sortName());
        case SortKey::contentType:
            return order(a.contentType, b.contentType);
        case SortKey::uploaded:
            return order(a.isUploaded(), b.isUploaded());
        case SortKey::created:
            return order(a.createdSortDate(), b.createdSortDate());
        case SortKey::expires:
            return order(a.expiresSortDate(), b.expiresSortDate());
        }
        return 0;
    };
    // The first comparator that tells two items apart decides, and later ones only break its ties.
    // With content type ascending and then created descending, two PDF files are ordered by date,
    // newest first. Items equal on all of them keep the listing's order, because the sort is
    // stable.
    std::stable_sort(visible.begin(), visible.end(), [&](const CloudFileItemPointer& a, const CloudFileItemPointer& b) {
        for (const auto& comparator : sortOrder_) {
            // Descending turns the sign of the result instead of negating the comparison. Equal
            // items give 0 and move on to the next comparator, so neither sorts before the other,
            // as the sort requires.
            if (const int result = compare(comparator.key, *a, *b))
                return comparator.descending ? result > 0 : result < 0;
        }
        return false;
    });
    return visible;
}

// The pointer is owned by the list and may dangle once a new snapshot replaces it. Work that goes
// on in the background therefore copies the item first, as deleteFiles does.
const CloudFileItem* FilesModel::item(const std::string& id) const
{
    const auto found = std::find_if(items_.begin(), items_.end(), [&](const auto& item) { return item->id == id; });
    return found == items_.end() ? nullptr : found->get();
}

// Signals even when the text is the same, and starts the timer over. A second notice shown shortly
// after the first thus gets its full duration instead of vanishing with the first one's.
void FilesModel::showNotice(std::optional<std::string> notice)
{
    notice_ = std::move(notice);
    Q_EMIT noticeChanged();
    noticeTimer_.start(services_.noticeDuration);
}

void FilesModel::setAlert(std::optional<std::string> alert)
{
    // The same alert again sends no signal. To show an identical text a second time, the alert has
    // to be reset in between.
    if (alert == alert_) return;
    alert_ = std::move(alert);
    Q_EMIT alertChanged();
}

void FilesModel::clearActivity()
{
    if (!activity_) return;
    activity_.reset();
    Q_EMIT activityChanged();
}

// Returns the cached bytes at once, or null while starting a load in the background;
// thumbnailLoaded then tells the view to ask again. Called on the main thread, where both maps are
// read and changed.
const QByteArray* FilesModel::thumbnail(const CloudFileItem& item)
{
    if (const auto found = thumbnails_.find(item.id); found != thumbnails_.end()) return &found->second;
    // Inserting the id both checks and marks it, so repeated painting starts one load per file.
    // The mark also stays after a load that brought nothing, which keeps a file without a usable
    // picture from being fetched on each paint. rename() clears it.
    if (item.type != "images" || item.audioDeleted || !thumbnailLoads_.insert(item.id).second) return nullptr;
    QPointer<FilesModel> guard(this);
    inBackground([guard, storage = services_.storage, formsImage = services_.formsImage, item] {
        if (!storage || !formsImage) return;
        std::optional<DesktopCore::Bytes> bytes;
        // The small picture is tried first and the original is the fallback. The first download
        // that succeeds ends the search, and the size limit applies to both.
        for (const auto& path : {item.thumbnailPath(), item.objectPath()}) {
            if (!isSafeStoragePath(path)) continue;
            if (auto downloaded = storage->download(path, maxThumbnailBytes, {})) {
                bytes = std::move(*downloaded);
                break;
            }
            // Where both paths are the same, a second round would only repeat the download that
            // just failed.
            if (item.thumbnailPath() == item.objectPath()) break;
        }
        if (!bytes) return;
        QByteArray data(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
        // Bytes that are no picture leave the item without a thumbnail, as a failed download does.
        if (!formsImage(data)) return;
        onMainThread(guard, [id = item.id, data = std::move(data)](FilesModel& model) {
            model.thumbnails_[id] = data;
            Q_EMIT model.thumbnailLoaded(QString::fromStdString(id));
        });
    });
    return nullptr;
}

// --- Uploads ---

void FilesModel::upload(const std::vector<fs::path>& files)
{
    QPointer<FilesModel> guard(this);
    // Checking and copying a large file takes long: off the main thread, which then takes the result.
    inBackground([guard, files, copies = services_.copies] {
        std::vector<std::shared_ptr<FileUpload>> accepted;
        std::vector<std::string> failures;
        for (const auto& file : files) {
            std::error_code error;
            // Folders and other things that are no regular files are passed over without a
            // message.
            if (!fs::is_regular_file(file, error)) continue;
            const std::string name = file.filename().string();
            // A size that cannot be read counts as 0: the file is still taken in.
            auto size = fs::file_size(file, error);
            if (error) size = 0;
            // Asked before a folder is made or a byte is copied, so a refused file leaves nothing
            // on disk.
            if (auto refused = CloudFileItem::uploadRejection(name, static_cast<std::int64_t>(size))) {
                failures.push_back(*refused);
                continue;
            }
            // Each file gets a folder of its own, so two files called "scan.pdf" from different
            // places do not overwrite each other, and the copy can keep its name. removeUploadCopy
            // relies on this as well.
            auto folder = copies->makeFolder("ai-files-upload", upperUUID());
            if (!folder) {
                failures.push_back(name + ": " + userMessage(errorInfo(localWriteFailure(folder.error().code))));
                continue;
            }
            const fs::path copy = *folder / name;
            if (auto copied = copyLocalFile(file, copy); !copied) {
                // No upload exists yet that would know this folder, so a partial copy has to be
                // removed here.
                fs::remove_all(*folder, error);
                failures.push_back(name + ": " + userMessage(errorInfo(localWriteFailure(copied.error().code))));
                continue;
            }
            auto upload = std::make_shared<FileUpload>();
            upload->id = lowerUUID();
            upload->localPath = copy;
            upload->name = name;
            upload->isImage = isImageName(name);
            accepted.push_back(std::move(upload));
        }
        onMainThread(guard, [accepted = std::move(accepted), failures = std::move(failures)](FilesModel& model) {
            // All rows are in the list before the first run starts, so they appear together and in
            // the order given.
            for (const auto& upload : accepted) model.uploads_.push_back(upload);
            if (!accepted.empty()) Q_EMIT model.uploadsChanged();
            for (const auto& upload : accepted) model.runUpload(upload);
            if (!failures.empty()) {
                std::string joined;
                // The alert holds one text, so all failures are joined into it: "A" and "B" become
                // "A · B". Setting them one by one would leave only the last.
                for (const auto& failure : failures) joined += (joined.empty() ? "" : " \u00b7 ") + failure;
                model.setAlert(joined);
            }
        });
    });
}

std::shared_ptr<FileUpload> FilesModel::findUpload(const std::string& id) const
{
    const auto found = std::find_if(uploads_.begin(), uploads_.end(), [&](const auto& upload) { return upload->id == id; });
    return found == uploads_.end() ? nullptr : *found;
}

// Takes one upload through storing the file, registering its record and then, for a document,
// processing. Each state change is posted to the main thread; the blocking calls run in one
// background task. Starting again from the top is allowed as long as no record was created.
void FilesModel::runUpload(std::shared_ptr<FileUpload> upload)
{
    upload->state = FileUpload::State::uploading;
    upload->stateText.reset();
    upload->progress = 0;
    Q_EMIT uploadsChanged();
    QPointer<FilesModel> guard(this);
    // Posted callbacks hold the upload weakly, so a progress report still waiting in the queue
    // does not keep a dismissed upload alive.
    std::weak_ptr<FileUpload> weak = upload;
    const auto failed = [weak](FilesModel& model, const std::string& message) {
        const auto upload = weak.lock();
        // A dismissed upload must not turn into a failed one, so the message is dropped when the
        // token is cancelled.
        if (!upload || upload->token.isCancelled()) return;
        upload->state = FileUpload::State::failed;
        upload->stateText = translated("DASHBOARD.BESTANDEN.MESSAGES.UPLOAD_FAILED", {{"error", message}});
        Q_EMIT model.uploadsChanged();
    };
    // Services and context are copied into the task because it may go on after the model is
    // destroyed.
    inBackground([guard, weak, failed, services = services_, context = context_, upload] {
        const std::string tenant = context.tenant.tenant;
        auto objectName = storageObjectName(upload->id, upload->name);
        auto folder = userFilesStoragePath(tenant, context.uid, upload->id);
        if (!objectName || !folder) {
            const auto failure = !objectName ? objectName.error() : folder.error();
            onMainThread(guard, [failed, message = userMessage(errorInfo(failure))](FilesModel& model) { failed(model, message); });
            return;
        }
        const std::string contentType = CloudFileStore::contentType(upload->localPath.filename().string());
        // Starts out as a failure, so a missing storage service takes the same path as an upload
        // that went wrong.
        std::expected<CloudBackend::StorageMetadata, BackendError> stored =
            std::unexpected(BackendError(CloudBackend::Service::storage, StatusCode::unavailable, "No file storage is configured."));
        // Begins at -1, a percentage that cannot occur, so the first report gets through even when
        // it is 0.
        auto lastPercent = std::make_shared<std::atomic<int>>(-1);
        if (services.storage)
            stored = services.storage->uploadFile(
                *folder + *objectName, upload->localPath, contentType,
                [guard, weak, lastPercent](const CloudBackend::TransferProgress& report) {
                    // A total of 0 gives 0.0 instead of a division by zero.
                    const double fraction = report.total > 0 ? static_cast<double>(report.transferred) / static_cast<double>(report.total) : 0.0;
                    // One main-thread turn per shown step, however often the client reports; the
                    // step is the status text's own rounding, so no change of the text is dropped.
                    const int percent = FileUpload::percentOf(fraction);
                    // exchange stores the new step and returns the previous one in a single
                    // operation. Reports of 0.456 and 0.461 both round to 46, so the second ends
                    // here and posts nothing.
                    if (lastPercent->exchange(percent) == percent) return;
                    onMainThread(guard, [weak, fraction](FilesModel& model) {
                        if (const auto upload = weak.lock()) {
                            upload->progress = fraction;
                            Q_EMIT model.uploadsChanged();
                        }
                    });
                },
                upload->token);
        // Checked before the result, since a cancelled transfer may come back as an error that is
        // of no interest to the user any more.
        if (upload->token.isCancelled()) return;
        if (!stored) {
            onMainThread(guard, [failed, message = userMessage(errorInfo(stored.error()))](FilesModel& model) { failed(model, message); });
            return;
        }
        onMainThread(guard, [weak](FilesModel& model) {
            if (const auto upload = weak.lock(); upload && !upload->token.isCancelled()) {
                upload->state = FileUpload::State::registering;
                Q_EMIT model.uploadsChanged();
            }
        });

        CloudFileStore::Services storeServices{.storage = services.storage, .databases = services.databases,
                                               .functions = services.functions, .router = services.router,
                                               .temporaryFolder = {}, .newIdentifier = {}};
        CloudFileStore files(context.uid, tenant, storeServices);
        std::optional<std::string> failure;
        // The record written below refers to the user's folder document, so the folder must be
        // there first. The error is one of several types, and the last branch covers those without
        // a text of their own.
        if (auto folders = files.ensureFolder(); !folders) {
            const auto& error = folders.error();
            if (const auto* backend = std::get_if<BackendError>(&error))
                failure = userMessage(errorInfo(*backend));
            else if (const auto* file = std::get_if<FileFailure>(&error))
                failure = userMessage(errorInfo(*file));
            else
                failure = userMessage(errorInfo(FileFailure::processing));
        }
        const auto db = services.databases ? services.databases(std::nullopt) : nullptr;
        if (!failure && !db) failure = userMessage(errorInfo(FileFailure::unavailable));
        if (!failure) {
            FlamelinkStore retention(context.uid, tenant, services.databases);
            // Despite the method's name the value is used as a point in time, not as a number of
            // days. When there is none, the record gets an empty expiry.
            const auto expiry = retention.retentionDays("bestanden");
            // The upload's id serves as document id, as docId and in the storage folder, so a
            // retry writes to the same record instead of adding one. storagePath names the folder
            // and "file" the object within it; rename() compares that folder with the user's own.
            // An image is complete at once, while a document starts as "verwerken" because its
            // processing is yet to be requested.
            const AnyValue::Map record{
                {"id", upload->id},
                {"contentType", contentType},
                {"isGegenereerd", false},
                {"file", *objectName},
                {"originalFileName", upload->name},
                {"type", upload->isImage ? "images" : "files"},
                {"storagePath", *folder},
                {"tenant", tenant},
                {"ownerUid", context.uid},
                {"visibility", "owner"},
                {"isOpenbaar", false},
                {"status", upload->isImage ? "afgerond" : "verwerken"},
                {"folderId", DesktopCore::DocumentReference{db->databaseName(), "folders/" + context.uid}},
                {"_fl_meta_", AnyValue::map({{"createdBy", context.uid},
                                             {"createdDate", FieldValue::serverTimestamp()},
                                             {"docId", upload->id},
                                             {"locale", tenant}})},
                {"vervaltOp", expiry ? AnyValue(DesktopCore::Timestamp::fromTimePoint(*expiry)) : AnyValue()},
            };
            // A dismissed upload writes no record; one dismissed while the write ran loses it again.
            if (upload->token.isCancelled()) return;
            const auto reference = db->collection("bestanden").document(upload->id);
            if (auto written = reference.set(record); !written) failure = userMessage(errorInfo(written.error()));
            // The token is looked at again after the write, because the user may have dismissed
            // the upload while it ran. dismissUpload did not know of a record then and left its
            // removal to this task.
            if (upload->token.isCancelled()) {
                (void)reference.remove();
                return;
            }
        }
        if (failure) {
            onMainThread(guard, [failed, message = *failure](FilesModel& model) { failed(model, message); });
            return;
        }
        onMainThread(guard, [weak](FilesModel& model) {
            const auto upload = weak.lock();
            if (!upload || upload->token.isCancelled()) return;
            // From here on retryUpload no longer sends the file again and dismissUpload also
            // deletes the record. It is set on the main thread, where both of them read it.
            upload->recordCreated = true;
            if (upload->isImage)
                model.finishUpload(upload);
            else
                model.requestProcessing(upload);
        });
    });
}

// Asks the backend to process the document, while the record's listener reports how far it is. A
// successful reply changes nothing here: the row is finished by the record's own status.
void FilesModel::requestProcessing(std::shared_ptr<FileUpload> upload)
{
    upload->state = FileUpload::State::processing;
    upload->stateText.reset();
    Q_EMIT uploadsChanged();
    // Starts before the call, which may take long, so that phases reported during it are shown.
    watchUploadRecord(upload);
    QPointer<FilesModel> guard(this);
    std::weak_ptr<FileUpload> weak = upload;
    inBackground([guard, weak, functions = services_.functions, router = services_.router, id = upload->id, token = upload->token] {
        auto reply = callFileFunction(functions, "verwerkBestand", 600, router, AnyValue::map({{"fileId", id}}), token);
        if (reply || token.isCancelled()) return;
        onMainThread(guard, [weak, error = reply.error()](FilesModel& model) {
            const auto upload = weak.lock();
            if (!upload) return;
            // The call may have been cut off while the backend goes on working. The row then stays
            // in processing, and the listener can still finish or fail it.
            if (processingUnconfirmed(error)) {
                upload->state = FileUpload::State::processing;
                upload->stateText = translated("DASHBOARD.BESTANDEN.MESSAGES.PROCESSING_UNCONFIRMED");
            } else {
                upload->state = FileUpload::State::failed;
                upload->stateText = CloudFileItem::processingErrorText(detailsStatusMessage(error));
            }
            Q_EMIT model.uploadsChanged();
        });
    });
}

void FilesModel::watchUploadRecord(std::shared_ptr<FileUpload> upload)
{
    // A retry comes through here again, so the earlier listener is removed to keep one per upload,
    // and what it saw is forgotten.
    upload->listener.remove();
    upload->processingSeen = false;
    const auto db = database();
    if (!db) return;
    QPointer<FilesModel> guard(this);
    std::weak_ptr<FileUpload> weak = upload;
    upload->listener = db->collection("bestanden").document(upload->id).addSnapshotListener(
        [guard, weak](const CloudBackend::DocumentSnapshot& snapshot) {
            // Decoded where the snapshot arrives; a record that is missing or unreadable is
            // skipped and the row keeps its state.
            auto record = CloudFileItem::decode(snapshot);
            if (!record) return;
            onMainThread(guard, [weak, record = std::move(*record)](FilesModel& model) {
                const auto upload = weak.lock();
                // A snapshot can still be queued after the listener was removed by finishing,
                // dismissing or an error. Without this check it could bring such a row back into
                // processing.
                if (!upload || !upload->listener.isActive()) return;
                if (record.status == "afgerond") {
                    // "afgerond" alone is not enough: there must also be a sign that processing
                    // took place, either in the record or from an earlier snapshot. A first
                    // snapshot that says "afgerond" without one is ignored, whereas "verwerken"
                    // followed by "afgerond" finishes the row.
                    if (record.isPublic || record.processingStarted || upload->processingSeen) model.finishUpload(upload);
                } else if (record.status == "verwerken" || record.status == "hergenereren" || record.status == "initialiseren") {
                    if (record.status == "verwerken") upload->processingSeen = true;
                    // A row that failed because of the call's reply keeps its message although the
                    // record still says it is being processed. The listener goes on, so a later
                    // "afgerond" can still finish it.
                    if (upload->state == FileUpload::State::failed) return;
                    upload->state = FileUpload::State::processing;
                    upload->stateText = record.phaseText();
                    Q_EMIT model.uploadsChanged();
                } else if (record.status == "error") {
                    // The record's error ends the watching; retrying sets up a new listener.
                    upload->listener.remove();
                    upload->state = FileUpload::State::failed;
                    upload->stateText = CloudFileItem::processingErrorText(record.statusBericht);
                    Q_EMIT model.uploadsChanged();
                }
            });
        });
}

// Can be reached from the run, from the listener and from a retry. The state check makes the
// notice and the removal timer happen once.
void FilesModel::finishUpload(std::shared_ptr<FileUpload> upload)
{
    upload->listener.remove();
    if (upload->state == FileUpload::State::done) return;
    upload->state = FileUpload::State::done;
    upload->stateText.reset();
    upload->progress = 1;
    Q_EMIT uploadsChanged();
    showNotice(translated("APP_MESSAGES.M_1FA53C674994", {{"value1", upload->name}}));
    // Keeps the upload reachable for the destructor, which deletes its copy when the model ends
    // before the timer fires.
    leaving_.push_back(upload);
    QTimer::singleShot(services_.finishedRowDelay, this, [this, upload] {
        std::erase(leaving_, upload);
        dropUpload(upload->id);
        // Also when the entry left the list before.
        removeUploadCopy(*upload);
    });
}

void FilesModel::dropUpload(const std::string& id)
{
    // Signals only when a row was really removed, since the finished row's timer may come after
    // the user has already dismissed it.
    if (std::erase_if(uploads_, [&](const auto& entry) { return entry->id == id; }) > 0) Q_EMIT uploadsChanged();
}

// Resumes at the step that is still open. Without a record the file is sent again; with one, an
// image is simply finished and a document has its processing requested again, without another
// transfer.
void FilesModel::retryUpload(const std::string& id)
{
    const auto upload = findUpload(id);
    if (!upload) return;
    // Dismissing cancels the token, and the row stays when deleting its record fails. A retry then
    // needs a new token, or the run would end at its first check.
    upload->token = DesktopCore::CancellationToken();
    if (!upload->recordCreated)
        runUpload(upload);
    else if (upload->isImage)
        finishUpload(upload);
    else
        requestProcessing(upload);
}

void FilesModel::dismissUpload(const std::string& id)
{
    const auto upload = findUpload(id);
    if (!upload) return;
    // The run stops first, so no record it writes later brings the row back.
    upload->token.cancel();
    upload->listener.remove();
    // Without a record there is nothing to delete in the backend from here, so the row goes at
    // once. A run still writing its record sees the cancelled token and removes that itself.
    if (!upload->recordCreated) {
        dropUpload(id);
        removeUploadCopy(*upload);
        return;
    }
    QPointer<FilesModel> guard(this);
    inBackground([guard, db = database(), upload] {
        // Without a database this is an error like a failed delete: the copy is kept, the row
        // stays and the alert is shown.
        auto removed = db ? db->collection("bestanden").document(upload->id).remove()
                          : std::expected<void, BackendError>(std::unexpected(BackendError()));
        // Here rather than on the main thread, so a model gone meanwhile leaves no copy behind.
        if (removed) removeUploadCopy(*upload);
        onMainThread(guard, [removed = removed.has_value(), upload](FilesModel& model) {
            if (!removed) {
                model.setAlert(translated("APP_MESSAGES.M_673AABE66962"));
                return;
            }
            model.dropUpload(upload->id);
        });
    });
}

// --- Operations on listed files ---

void FilesModel::deleteFiles(const std::vector<std::string>& ids)
{
    // Copies of the items are taken, because a snapshot may replace the list while the deletions
    // run. Ids that are no longer listed are passed over.
    std::vector<CloudFileItem> found;
    for (const auto& id : ids)
        if (const auto* listed = item(id)) found.push_back(*listed);
    // One such operation at a time: while an activity is shown, a further request is dropped
    // without a message.
    if (found.empty() || activity_) return;
    activity_ = translated("DASHBOARD.BESTANDEN.MESSAGES.DELETING");
    Q_EMIT activityChanged();
    // Every request is in flight at once; the counts are taken once all have ended.
    auto deletions = std::make_shared<std::vector<std::future<bool>>>();
    for (const auto& file : found)
        deletions->push_back(deleteFile(file));
    QPointer<FilesModel> guard(this);
    // Waiting for the futures would block, so it is done off the main thread. Of three files with
    // one refused, deleted becomes 2 and failed 1, and the alert names both.
    inBackground([guard, ids, deletions] {
        std::size_t deleted = 0;
        std::size_t failed = 0;
        for (auto& deletion : *deletions)
            (deletion.get() ? deleted : failed) += 1;
        onMainThread(guard, [ids, deleted, failed](FilesModel& model) {
            // Changed as a copy, because setSelection compares with the current selection and
            // would see no difference if that had been edited in place. The requested ids leave
            // the selection whether or not their deletion succeeded.
            auto selection = model.selection_;
            for (const auto& id : ids) selection.erase(id);
            model.setSelection(std::move(selection));
            if (failed == 0 && deleted == 1)
                model.showNotice(translated("DASHBOARD.BESTANDEN.MESSAGES.FILE_DELETED"));
            else if (failed == 0)
                model.showNotice(translated("DASHBOARD.BESTANDEN.MESSAGES.FILES_DELETED", {{"count", std::to_string(deleted)}}));
            else
                model.setAlert(translated("DASHBOARD.BESTANDEN.MESSAGES.DELETE_RESULT",
                                          {{"count", std::to_string(deleted)}, {"failed", std::to_string(failed)}}));
            model.clearActivity();
            Q_EMIT model.operationFinished();
        });
    });
}

// The async policy gives each request its own thread; a deferred one would only start when its
// result is asked for, one after another. The future has to be kept by the caller, since
// destroying one from std::async waits for its work.
std::future<bool> FilesModel::deleteFile(const CloudFileItem& file) const
{
    // A recording goes through the backend, which removes its audio with the record.
    return std::async(std::launch::async,
                      [file, db = database(), functions = services_.functions, router = services_.router] {
                          if (isAudioExtension(lowerCaseExtension(file.file)))
                              return callFileFunction(functions, "verwijderAudioBestand", std::nullopt, router,
                                                      AnyValue::map({{"fileId", file.id}}))
                                  .has_value();
                          return db && db->collection("bestanden").document(file.id).remove().has_value();
                      });
}

std::string FilesModel::renameFailureText(RenameFailure failure)
{
    return translated(failure == RenameFailure::notAllowed ? "BESTANDSBEHEER.RENAME_NOT_ALLOWED"
                                                           : "DASHBOARD.BESTANDEN.MESSAGES.NO_EXTENSION");
}

// Checks the name on the main thread, then copies the object under the new name, updates the
// record and removes the old object. The refusals before the background task set an alert without
// operationFinished, as no operation has begun.
void FilesModel::rename(const CloudFileItem& file, const std::string& typed)
{
    const auto folder = userFilesStoragePath(context_.tenant.tenant, context_.uid, file.id);
    // Only a file in the current user's own folder for this tenant may be renamed, since the new
    // object is written to and the old one deleted from that folder.
    if (!folder || file.storagePath != *folder) {
        setAlert(renameFailureText(RenameFailure::notAllowed));
        return;
    }
    const auto cleaned = sanitizedFileName(typed);
    if (!cleaned) {
        setAlert(translated("APP_MESSAGES.M_93EE6B5F256A", {{"value1", userMessage(errorInfo(cleaned.error()))}}));
        return;
    }
    if (lowerCaseExtension(*cleaned).empty()) {
        setAlert(renameFailureText(RenameFailure::noExtension));
        return;
    }
    QPointer<FilesModel> guard(this);
    inBackground([guard, file, name = *cleaned, services = services_, db = database(), resolve = resolver()] {
        const auto fail = [guard](std::string message) {
            onMainThread(guard, [message = std::move(message)](FilesModel& model) {
                model.setAlert(translated("APP_MESSAGES.M_93EE6B5F256A", {{"value1", message}}));
                Q_EMIT model.operationFinished();
            });
        };
        if (!db || !services.storage) return fail(userMessage(errorInfo(FileFailure::unavailable)));
        const auto reference = db->collection("bestanden").document(file.id);
        AnyValue::Map update{{"originalFileName", name}, {"_fl_meta_", AnyValue(metaUpdate())}};
        // Writes the metadata as separate paths such as _fl_meta_.lastModifiedDate, so the
        // neighbouring fields stay. Sending the map whole would replace it and lose createdBy, by
        // which start() finds the file.
        const auto apply = [&](const AnyValue::Map& fields) {
            std::vector<std::pair<CloudBackend::FieldPath, AnyValue>> paths;
            for (const auto& [key, value] : fields) {
                if (key == "_fl_meta_") {
                    for (const auto& [metaKey, metaValue] : *value.mapValue())
                        paths.emplace_back(CloudBackend::FieldPath(std::vector<std::string>{"_fl_meta_", metaKey}), metaValue);
                } else {
                    paths.emplace_back(CloudBackend::FieldPath(std::vector<std::string>{key}), value);
                }
            }
            return reference.update(paths);
        };
        bool moved = false;
        // When the object already has this name, only the displayed name is updated. Copying it
        // anyway would end with deleting the object that was just written.
        if (name != file.file) {
            auto local = services.copies->localCopy(*services.storage, resolve, file.id, file.objectPath(), file.displayName());
            if (!local) return fail(userMessage(errorInfo(local.error())));
            std::string contentType = CloudFileStore::contentType(name);
            // An extension without a known type gives the general one; the type in the file's
            // record says more, so it is used if there is one.
            if (contentType == "application/octet-stream" && !file.contentType.empty()) contentType = file.contentType;
            if (auto uploaded = services.storage->uploadFile(file.storagePath + name, *local, contentType, {}, {}); !uploaded)
                return fail(userMessage(errorInfo(uploaded.error())));
            update.emplace("file", name);
            moved = true;
        }
        // The record moves first: until it names the new object, the old one stays where it is.
        if (auto updated = apply(update); !updated) {
            // The record still names the old object, so the new one would be left over without
            // anything referring to it.
            if (moved) (void)services.storage->remove(file.storagePath + name, {});
            return fail(userMessage(errorInfo(updated.error())));
        }
        if (moved) {
            (void)services.storage->remove(file.objectPath(), {});
            // Failures to remove the old objects are ignored: the record already names the new
            // one, so the rename has succeeded for the user.
            if (file.type == "images") (void)services.storage->remove(file.thumbnailPath(), {});
        }
        onMainThread(guard, [id = file.id](FilesModel& model) {
            // Clears both the bytes and the load mark, so the next thumbnail() call fetches from
            // the new paths.
            model.thumbnails_.erase(id);
            model.thumbnailLoads_.erase(id);
            model.showNotice(translated("DASHBOARD.BESTANDEN.MESSAGES.FILE_RENAMED"));
            Q_EMIT model.operationFinished();
        });
    });
}

void FilesModel::toggleAutoDelete(const CloudFileItem& file)
{
    // The direction follows from the record as passed in: a file with an expiry loses it, one
    // without gets it.
    const bool enabling = !file.expires;
    QPointer<FilesModel> guard(this);
    inBackground([guard, enabling, file, context = context_, databases = services_.databases, db = database()] {
        // Left empty for switching off; writing the empty value clears the expiry but keeps the
        // field.
        AnyValue expiry;
        if (enabling) {
            FlamelinkStore store(context.uid, context.tenant.tenant, databases);
            if (const auto date = store.retentionDays("bestanden")) expiry = AnyValue(DesktopCore::Timestamp::fromTimePoint(*date));
        }
        std::expected<void, BackendError> updated = std::unexpected(BackendError());
        // Addresses the metadata by path for the same reason as rename(): the other fields under
        // _fl_meta_ must survive.
        if (db)
            updated = db->collection("bestanden").document(file.id).update(std::vector<std::pair<CloudBackend::FieldPath, AnyValue>>{
                {CloudBackend::FieldPath(std::vector<std::string>{"vervaltOp"}), expiry},
                {CloudBackend::FieldPath(std::vector<std::string>{"_fl_meta_", "lastModifiedDate"}), FieldValue::serverTimestamp()},
                {CloudBackend::FieldPath(std::vector<std::string>{"_fl_meta_", "status"}), AnyValue("publish")},
            });
        onMainThread(guard, [enabling, ok = updated.has_value(),
                             message = updated ? std::string() : userMessage(errorInfo(updated.error()))](FilesModel& model) {
            if (ok)
                model.showNotice(translated(enabling ? "DASHBOARD.BESTANDEN.MESSAGES.AUTO_DELETE_ENABLED"
                                                     : "DASHBOARD.BESTANDEN.MESSAGES.AUTO_DELETE_DISABLED"));
            else
                model.setAlert(message);
            Q_EMIT model.operationFinished();
        });
    });
}

// The notice appears before the backend has answered, and an alert follows only on a definite
// failure. operationFinished marks the end of the call; after an unconfirmed reply the processing
// may still be going on.
void FilesModel::regenerate(const CloudFileItem& file)
{
    showNotice(translated("DASHBOARD.BESTANDEN.MESSAGES.REGENERATION_STARTED"));
    QPointer<FilesModel> guard(this);
    inBackground([guard, id = file.id, functions = services_.functions, router = services_.router] {
        auto reply = callFileFunction(functions, "verwerkBestand", 600, router, AnyValue::map({{"fileId", id}, {"isHergenereren", true}}));
        onMainThread(guard, [failed = !reply && !processingUnconfirmed(reply.error())](FilesModel& model) {
            if (failed) model.setAlert(translated("DASHBOARD.BESTANDEN.MESSAGES.REGENERATION_FAILED"));
            Q_EMIT model.operationFinished();
        });
    });
}

// --- Local copies, downloads and ZIP ---

void FilesModel::localCopy(const CloudFileItem& file, std::function<void(std::expected<fs::path, std::string>)> done)
{
    localCopy(file.id, file.objectPath(), file.displayName(), context_.tenant.tenant, std::move(done));
}

// Fetches the copy in the background and calls done on the main thread. done is not called when
// the model is gone by then, so a caller must not wait for it to release anything.
void FilesModel::localCopy(const std::string& id, const std::string& path, const std::string& name, const std::string& tenant,
                           std::function<void(std::expected<fs::path, std::string>)> done)
{
    QPointer<FilesModel> guard(this);
    inBackground([guard, id, path, name, services = services_, resolve = resolver(tenant), done = std::move(done)] {
        // Set to the failure first, so a missing storage service and a failed download give the
        // caller the same text.
        std::expected<fs::path, std::string> result = std::unexpected(translated("BESTANDSBEHEER.DOWNLOAD_FAILED"));
        if (services.storage) {
            auto local = services.copies->localCopy(*services.storage, resolve, id, path, name);
            // Only the status: a description may carry an address with its token.
            if (!local)
                filesLog().notice("download of {} failed: {}{}", id, CloudBackend::statusName(local.error().code),
                                  local.error().isConnectionFailure() ? " (no connection)" : "");
            if (local) result = *local;
        }
        onMainThread(guard, [result = std::move(result), done](FilesModel&) { done(result); });
    });
}

// Works in two steps, first the local copy and then a further one made from it, whose path is what
// done receives. A failure of the first step is passed on unchanged.
void FilesModel::sentCopy(const CloudFileDrag& drag, std::function<void(std::expected<fs::path, std::string>)> done)
{
    // Capturing this is sound here because localCopy calls back only while the model exists. The
    // second step leaves the main thread again and so uses a guarded pointer.
    localCopy(drag.id, drag.path, drag.name, drag.tenant, [this, id = drag.id, done = std::move(done)](std::expected<fs::path, std::string> local) {
        if (!local) return done(local);
        inBackground([guard = QPointer<FilesModel>(this), copies = services_.copies, id, cached = *local, done] {
            auto sent = copies->sentCopy(cached);
            if (!sent) filesLog().notice("no copy of {} to hand out", id);
            std::expected<fs::path, std::string> result = sent ? std::expected<fs::path, std::string>(*sent)
                                                               : std::unexpected(translated("BESTANDSBEHEER.DOWNLOAD_FAILED"));
            onMainThread(guard, [result = std::move(result), done](FilesModel&) { done(result); });
        });
    });
}

void FilesModel::download(const CloudFileItem& file, const fs::path& destination)
{
    // One task fetches and saves, so the file reaches its destination even when the screen and
    // its model go away before the local copy arrives; only the report needs the model.
    QPointer<FilesModel> guard(this);
    inBackground([guard, file, services = services_, resolve = resolver(), destination] {
        // Begins as a failure and is cleared only when both the fetch and the save succeeded, so
        // no step can fail without an alert.
        std::optional<std::string> failure = translated("BESTANDSBEHEER.DOWNLOAD_FAILED");
        if (services.storage) {
            auto local = services.copies->localCopy(*services.storage, resolve, file.id, file.objectPath(), file.displayName());
            // Only the status: a description may carry an address with its token.
            if (!local)
                filesLog().notice("download of {} failed: {}{}", file.id, CloudBackend::statusName(local.error().code),
                                  local.error().isConnectionFailure() ? " (no connection)" : "");
            // Written beside the destination and renamed over it: a failed save keeps the old file.
            if (local && saveFileCopy(QString::fromStdString(local->string()), QString::fromStdString(destination.string())))
                failure.reset();
        }
        onMainThread(guard, [failure = std::move(failure)](FilesModel& model) {
            if (failure) model.setAlert(*failure);
            Q_EMIT model.operationFinished();
        });
    });
}

// True when the error leaves open whether the function ran to its end. Callers then report no
// failure: requestProcessing keeps the row in processing and regenerate shows no alert.
bool FilesModel::processingUnconfirmed(const BackendError& error)
{
    return error.leavesFunctionCallOpen();
}

std::optional<std::string> FilesModel::zipLimitMessage(std::size_t count)
{
    // The limit itself is still allowed; one file more gives the message, which names the limit.
    if (count <= maxZipFiles) return std::nullopt;
    return translated("BESTANDSBEHEER.DOWNLOAD_ZIP_TOO_MANY", {{"max", std::to_string(maxZipFiles)}});
}

} // namespace Korvane
