// How picked files are imported, stored, recorded and attached, and how the user's library is read.

#include "Korvane/Files/NativeFileService.h"

#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Calendar/RetentionExpiry.h"
#include "Korvane/ChatData/CloudFileStore.h"
#include "Korvane/ChatData/NativeAccessPolicy.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/FileRules/FileKinds.h"
#include "Korvane/FileRules/FileNames.h"
#include "Korvane/Files/FileFunctionCall.h"
#include "Korvane/Files/FilesModel.h"

#include "DesktopAgent/Support/AgentIdentifiers.h"
#include "CloudBackend/ResourcePaths.h"
#include "DesktopCore/Base64.h"
#include "DesktopCore/HttpClient.h"

#include <QPointer>
#include <QString>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

namespace Korvane {

using CloudBackend::FieldValue;
using CloudBackend::FilterOperator;
using DesktopCore::AnyValue;
namespace fs = std::filesystem;

namespace {

// Moves files between this device, the cloud storage and its records, with slow work in background
// closures that hold copies of what they need. Results return through onMainThread with a QPointer
// guard, and the service's members change there. An import runs from importFiles through
// runUploads to runUpload, which adds an attachment to selected_; the ways to a preview all end in
// finishPreview. libraryRequest_ and selectionGeneration_ mark library loads and imports, so that
// late results of a superseded one are dropped. The session is checked against the owner read at
// construction.
const AnyValue* member(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(std::string(key));
    return found == map.end() ? nullptr : &found->second;
}

// An absent key and a value that is not a string both give nullopt, so a caller's value_or covers
// a badly typed field as well as an absent one.
std::optional<std::string> text(const AnyValue::Map& map, std::string_view key)
{
    const auto* value = member(map, key);
    return value && value->stringValue() ? std::optional<std::string>(*value->stringValue()) : std::nullopt;
}

std::string lowerCased(std::string text)
{
    // Changes A to Z only and leaves other bytes alone, so UTF-8 names stay intact and the result
    // does not depend on the locale. "M4A" becomes "m4a".
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

// A storage upload's progress report becomes the upload's completed fraction on the main thread
// (0 without a report); observers hear of it only when the value changes.
void relayUploadProgress(QPointer<NativeFileService> guard, const CloudBackend::TransferProgress* report,
                         std::shared_ptr<NativeUpload> upload)
{
    // A total of 0 would divide by zero, so it counts as no progress; 256 of 1024 bytes gives
    // 0.25.
    const double fraction = report && report->total > 0
                                ? static_cast<double>(report->transferred) / static_cast<double>(report->total)
                                : 0;
    onMainThread(guard, [upload = std::move(upload), fraction](NativeFileService& service) {
        if (upload->progress() == fraction) return;
        upload->setProgress(fraction);
        Q_EMIT service.changed();
    });
}

std::string message(const std::variant<FileFailure, CloudBackend::BackendError, std::string>& failure)
{
    if (const auto* file = std::get_if<FileFailure>(&failure)) return userMessage(errorInfo(*file));
    if (const auto* backend = std::get_if<CloudBackend::BackendError>(&failure)) return userMessage(errorInfo(*backend));
    // The remaining alternative is text already meant for the person, so it passes through
    // unchanged.
    return std::get<std::string>(failure);
}

} // namespace

NativeUpload::NativeUpload(std::string id, fs::path localURL, std::string name)
    : id_(std::move(id)), localURL_(std::move(localURL)), name_(std::move(name))
{
}

void NativeUpload::setPhase(std::string phase)
{
    // As in the other setters, an equal value returns before the signal, so observers redraw for
    // real changes and a handler that sets the same value again cannot loop.
    if (phase == phase_) return;
    phase_ = std::move(phase);
    Q_EMIT changed();
}

void NativeUpload::setProgress(double progress)
{
    if (progress == progress_) return;
    progress_ = progress;
    Q_EMIT changed();
}

void NativeUpload::setError(std::optional<std::string> error)
{
    if (error == error_) return;
    error_ = std::move(error);
    Q_EMIT changed();
}

void NativeUpload::setAttachment(std::optional<NativeAttachment> attachment)
{
    if (attachment == attachment_) return;
    attachment_ = std::move(attachment);
    Q_EMIT changed();
}

void NativeUpload::setUploaded(bool uploaded)
{
    if (uploaded == uploaded_) return;
    uploaded_ = uploaded;
    Q_EMIT changed();
}

void NativeUpload::setMetadataSaved(bool saved)
{
    if (saved == metadataSaved_) return;
    metadataSaved_ = saved;
    Q_EMIT changed();
}

NativeFileService::NativeFileService(LoginTenant tenant, std::optional<std::string> authenticatedTenantID, bool uniqueNames,
                                     Services services, QObject* parent)
    : QObject(parent), tenant_(std::move(tenant)), uniqueNames_(uniqueNames), services_(std::move(services))
{
    // Without a separate tenant for the sign-in, the organisation's own tenantId is what
    // sessionCheck compares with.
    authenticatedTenantID_ = authenticatedTenantID.value_or(tenant_.tenantId);
    if (const auto backend = configuredBackend()) {
        // A service handed in by the caller wins; the configured backend fills just the gaps. With
        // neither, auth stays empty and sessionCheck refuses.
        if (!services_.auth) services_.auth = backend->auth();
        if (!services_.storage) services_.storage = backend->storage();
        if (!services_.databases) services_.databases = [](std::optional<std::string_view> name) { return firestore(name); };
        if (!services_.functions) services_.functions = backendFunctions();
    }
    if (!services_.copies) services_.copies = FileCopies::shared();
    if (services_.storageHost.empty()) services_.storageHost = storageHost();
    CloudBackend::setStorageRetryLimits({std::chrono::seconds(120), std::chrono::seconds(60)});
    // The owner is read here once and not refreshed. After a sign-out or a change of user this
    // object keeps refusing work through sessionCheck, and a person who signs in later is not
    // adopted.
    if (services_.auth)
        if (const auto user = services_.auth->currentUser()) owner_ = user->uid;
}

std::function<std::expected<void, FileFailure>()> NativeFileService::sessionCheck() const
{
    // The check holds copies and no pointer to the service, so a worker can call it at any moment,
    // even after the service has gone. It asks for the current user on each call, which is how a
    // sign-out during a long transfer is noticed.
    return [auth = services_.auth, owner = owner_, tenantID = authenticatedTenantID_]() -> std::expected<void, FileFailure> {
        if (owner.empty() || !auth) return std::unexpected(FileFailure::unavailable);
        const auto user = auth->currentUser();
        if (!user || user->uid != owner) return std::unexpected(FileFailure::unavailable);
        // A user without a tenant counts as the tenant named "default", so such a user passes when
        // that is the authenticated tenant.
        if (user->tenantID.value_or("default") != tenantID) return std::unexpected(FileFailure::unavailable);
        return {};
    };
}

std::expected<void, FileFailure> NativeFileService::verifySession() const
{
    return sessionCheck()();
}

void NativeFileService::setRetention(std::optional<std::string> retention)
{
    // runUpload reads the rule when it starts, so a change here applies to uploads that start
    // later and leaves records already written as they are.
    if (retention == retention_) return;
    retention_ = std::move(retention);
    Q_EMIT changed();
}

void NativeFileService::setPreparingPhotos(bool preparing)
{
    if (preparing == preparingPhotos_) return;
    preparingPhotos_ = preparing;
    Q_EMIT changed();
}

void NativeFileService::setError(std::optional<std::string> error)
{
    if (error == error_) return;
    error_ = std::move(error);
    Q_EMIT changed();
}

std::string NativeFileService::storedPath(const AnyValue::Map& record)
{
    // Accepts records that hold a folder and records that hold the full path. With file "a.pdf",
    // the storagePath "docs/u1/a.pdf" comes back unchanged, while "/docs/u1/" is trimmed to
    // "docs/u1" and becomes "docs/u1/a.pdf".
    const std::string file = text(record, "file").value_or("");
    std::string path = text(record, "storagePath").value_or(std::string(legacyMediaFolder));
    // Every string ends with the empty string, so without the second test a record lacking a file
    // name would return its bare folder as if it were complete.
    if (path.ends_with(file) && !file.empty()) return path;
    const auto first = path.find_first_not_of('/');
    // Strips slashes from both ends: in "/docs/u1/" the first other character is at 1 and the last
    // at 7, so 7 characters are kept. A path of slashes alone becomes empty, as substr must not be
    // given npos.
    path = first == std::string::npos ? std::string() : path.substr(first, path.find_last_not_of('/') - first + 1);
    return path + "/" + file;
}

NativeFileKind NativeFileService::libraryKind(const AnyValue::Map& record)
{
    // The stored type decides first, then the content type, and the extension last. A record of
    // type "files" with a general content type and the name "note.M4A" is therefore still audio.
    if (text(record, "type").value_or("files") == "images") return NativeFileKind::image;
    if (lowerCased(text(record, "contentType").value_or("application/octet-stream")).starts_with("audio/")) return NativeFileKind::audio;
    static constexpr std::array<std::string_view, 13> audio{"aac", "m4a", "mp3",  "ogg", "oga", "opus", "wav",
                                                           "caf", "flac", "aif", "aiff", "amr", "3gp"};
    const auto name = text(record, "file").value_or("");
    const auto dot = name.rfind('.');
    // A name without a dot has an empty extension, which is not in the list, so the file is a
    // document.
    const auto extension = dot == std::string::npos ? std::string() : lowerCased(name.substr(dot + 1));
    return std::find(audio.begin(), audio.end(), extension) != audio.end() ? NativeFileKind::audio : NativeFileKind::document;
}

void NativeFileService::loadLibrary(std::string category, bool append)
{
    // The next page waits for the running one, since both would start from the same cursor. A load
    // that does not append is let through and supersedes the running one.
    if (append && loadingLibrary_) return;
    // The newest number owns the list. An answer carrying an older number is dropped when it
    // arrives, so a slow reply for one category cannot land in another.
    const auto request = ++libraryRequest_;
    loadingLibrary_ = true;
    error_.reset();
    Q_EMIT changed();
    const auto end = [this, request] { finishLibraryLoad(request); };
    if (auto session = verifySession(); !session) {
        if (libraryRequest_ == request) error_ = userMessage(errorInfo(session.error()));
        return end();
    }
    // A change of category starts over even when appending was asked for, because the cursor
    // belongs to the old category's query.
    if (!append || category != category_) {
        library_.clear();
        cursor_.reset();
        hasMore_ = true;
        category_ = category;
    }
    // Built after the reset above, since it reads cursor_: a fresh load must not carry the old
    // position.
    const auto query = libraryQuery(category);
    if (!query) {
        error_ = userMessage(errorInfo(FileFailure::unavailable));
        return end();
    }
    QPointer<NativeFileService> guard(this);
    inBackground([guard, query = *query, request, category, end] {
        auto page = query.get(CloudBackend::Source::server);
        onMainThread(guard, [page = std::move(page), request, category, end](NativeFileService& service) {
            // A superseded request leaves the list, the cursor and the error untouched, yet still
            // ends, so that those waiting for finished are answered.
            if (service.libraryRequest_ != request) return end();
            if (!page) {
                service.error_ = userMessage(errorInfo(page.error()));
                return end();
            }
            // Counted over the documents fetched, not those listed, so a page thinned out by the
            // checks below does not end the list early. If the last page happens to be exactly
            // full, one more load comes back empty and settles it.
            service.hasMore_ = static_cast<std::int64_t>(page->documents.size()) == pageSize;
            // The position is the last document fetched, even when it is skipped below; taking the
            // last one listed would fetch the skipped ones again.
            service.cursor_ = page->documents.empty() ? std::nullopt : std::optional(page->documents.back());
            for (const auto& document : page->documents) {
                if (!document.exists() || document.data().empty()) continue;
                const auto& data = document.data();
                const auto* meta = member(data, "_fl_meta_");
                if (!meta || !meta->mapValue() || meta->mapValue()->empty()) continue;
                // Another tenant's file of the same person is never listed here.
                if (!service.isTenantDocument(document)) continue;
                // Only the Boolean true hides a file; without the field, or with another type of
                // value in it, the file is listed.
                if (const auto* hidden = member(data, "hiddenInFileManager"); hidden && hidden->boolValue() == true) continue;
                const auto file = text(data, "file");
                if (!file || FilesModel::isTranscriptionPart(*file)) continue;
                const std::string id(document.id());
                // Pages may overlap when records change between two loads, so an id already listed
                // is not added twice.
                if (std::any_of(service.library_.begin(), service.library_.end(), [&](const auto& entry) { return entry.id == id; }))
                    continue;
                const auto kind = libraryKind(data);
                // The query can narrow by the stored type alone, while audio and documents are
                // told apart by libraryKind, so the category is checked again on the derived kind.
                if (!fileKindMatchesFilter(category, kind)) continue;
                NativeLibraryFile entry;
                entry.id = id;
                entry.name = text(data, "originalFileName").value_or(*file);
                entry.storedName = *file;
                entry.mime = text(data, "contentType").value_or("application/octet-stream");
                entry.path = storedPath(data);
                entry.status = text(data, "status").value_or("");
                // A record without a usable timestamp is still listed, just without its date.
                if (const auto* created = member(*meta->mapValue(), "createdDate"); created && created->timestampValue())
                    entry.created = created->timestampValue();
                entry.kind = kind;
                service.library_.push_back(std::move(entry));
            }
            end();
        });
    });
}

std::optional<CloudBackend::Query> NativeFileService::libraryQuery(const std::string& category) const
{
    const auto db = services_.databases ? services_.databases(std::nullopt) : nullptr;
    if (!db) return std::nullopt;
    // Limited to the owner's own records on the server; the tenant is checked afterwards, per
    // document.
    CloudBackend::Query query = db->collection("bestanden").where("_fl_meta_.createdBy", FilterOperator::equal, AnyValue(owner_));
    if (const auto type = storedFileTypeForFilter(category)) query = query.where("type", FilterOperator::equal, AnyValue(*type));
    query = query.orderBy("_fl_meta_.createdDate", true).limit(pageSize);
    // A cursor is a place in an ordering, so it is applied to the query that already has its
    // orderBy.
    if (cursor_) query = query.startAfter(*cursor_);
    return query;
}

void NativeFileService::finishLibraryLoad(std::uint64_t request)
{
    // A superseded request must not clear the flag, as the newer load is still running. Both
    // signals go out either way.
    if (libraryRequest_ == request) loadingLibrary_ = false;
    Q_EMIT changed();
    Q_EMIT finished();
}

bool NativeFileService::isTenantDocument(const CloudBackend::DocumentSnapshot& document, std::string_view tenantKey)
{
    const auto* meta = member(document.data(), "_fl_meta_");
    // A record without a locale gives nullopt, which equals no tenant key, so it is refused.
    return meta && meta->mapValue() && text(*meta->mapValue(), "locale") == std::optional<std::string>(tenantKey);
}

void NativeFileService::importFiles(const std::vector<fs::path>& files)
{
    // One import at a time: a second call is ignored until finishImport or clearAttachments lowers
    // the flag.
    if (importing_) return;
    const auto generation = selectionGeneration_;
    importing_ = true;
    error_.reset();
    Q_EMIT changed();
    QPointer<NativeFileService> guard(this);
    const auto session = verifySession();
    // The worker reads the generation between files: clearing the selection stops the copies.
    inBackground([guard, session, files, generation, current = generationToken_, services = services_, tenant = tenant_.tenant] {
        // The token is shared and can be read from the worker, unlike selectionGeneration_, which
        // belongs to the main thread. Once they differ, this import has lost its working set.
        const auto cleared = [&] { return current->load() != generation; };
        // Each failure is shown as it happens, while the import still belongs to the working set.
        const auto report = [guard, generation](std::string text) {
            onMainThread(guard, [generation, text](NativeFileService& service) {
                if (service.selectionGeneration_ == generation) service.setError(text);
            });
        };
        using Failure = std::variant<FileFailure, CloudBackend::BackendError, std::string>;
        std::optional<Failure> refused;
        if (!session) refused = session.error();
        if (!refused) {
            auto reply = callFileFunction(services.functions, "checkClosedModeRestrictions", std::nullopt, services.router,
                                          AnyValue::map({{"locale", tenant}}));
            if (!reply) {
                refused = reply.error();
            } else {
                const auto policy = reply->mapValue() ? NativeAccessPolicy::fromAny(*reply) : std::nullopt;
                // A reply that is not a map, or that cannot be read as a policy, refuses just as a
                // policy that forbids uploading does.
                if (!policy || !policy->allowsFileUpload()) refused = FileFailure::unavailable;
            }
        }
        if (refused) report(message(*refused));
        // A refusal empties the loop instead of returning, because the last step on the main
        // thread must still run to end the import.
        for (const auto& file : refused ? std::vector<fs::path>{} : files) {
            if (cleared()) break;
            const auto name = sanitizedFileName(file.filename().string());
            // A name without an extension, such as "README", is refused before anything is copied.
            // The other files go on.
            if (!name || lowerCaseExtension(*name).empty()) {
                report(userMessage(errorInfo(FileFailure::invalidName)));
                continue;
            }
            // A file past the limit is refused before it is copied: copying gigabytes only to refuse
            // them can fill the disk. The copy is measured again below.
            std::error_code sized;
            // When the size cannot be read, nothing is refused here; the copy below then meets the
            // cause and reports it. The limit itself is already too large, since the comparison
            // includes equality.
            if (const auto size = fs::file_size(file, sized); !sized && static_cast<std::int64_t>(size) >= maxPickedBytes) {
                report(userMessage(errorInfo(FileFailure::tooLarge)));
                continue;
            }
            // The local side's own texts name paths and are in English: the person sees the file text
            // its cause gives (a full disk, a name too long for this file system).
            auto folder = services.copies->makeFolder("native-upload", DesktopAgent::newUUIDString());
            if (!folder) {
                report(userMessage(errorInfo(localWriteFailure(folder.error().code))));
                continue;
            }
            std::error_code error;
            const fs::path copy = *folder / *name;
            auto copied = copyLocalFile(file, copy);
            // Asked again after the copy, which may have taken long. Clearing removes the folders
            // of uploads in the list, and this one is not there yet, so the worker removes it.
            if (cleared()) {
                fs::remove_all(*folder, error);
                break;
            }
            if (!copied) {
                fs::remove_all(*folder, error);
                report(userMessage(errorInfo(localWriteFailure(copied.error().code))));
                continue;
            }
            // The copy is measured because the picked file may have grown since the first look,
            // and because that look may have failed.
            const auto size = fs::file_size(copy, error);
            if (error) {
                report(userMessage(errorInfo(localWriteFailure(error))));
                continue;
            }
            if (static_cast<std::int64_t>(size) >= maxPickedBytes) {
                fs::remove_all(*folder, error);
                report(userMessage(errorInfo(FileFailure::tooLarge)));
                continue;
            }
            auto upload = std::make_shared<NativeUpload>(QString::fromStdString(DesktopAgent::newUUIDString()).toLower().toStdString(),
                                                         copy, *name);
            // Each copy joins the uploads as soon as it is made, while the next file is copied.
            onMainThread(guard, [upload = std::move(upload), generation](NativeFileService& service) {
                // The selection may be cleared between the copy's end and this step, so the
                // generation is compared once more on the thread that changes it.
                if (service.selectionGeneration_ != generation) {
                    // Cleared meanwhile: this copy never joins the working set.
                    std::error_code removed;
                    fs::remove_all(upload->localURL().parent_path(), removed);
                    return;
                }
                service.uploads_.push_back(upload);
                Q_EMIT service.changed();
            });
        }
        onMainThread(guard, [generation, refused = refused.has_value()](NativeFileService& service) {
            // Cleared while copying, or a refused session or closed mode: nothing is uploaded, also
            // nothing left from before.
            if (service.selectionGeneration_ != generation || refused) return service.runUploads({}, generation);
            // Collected from the whole list, so uploads left over from earlier are taken along.
            // Those with an attachment are finished, and those with an error wait for upload to be
            // called with their id. This needs the copies posted above to have joined the list
            // first.
            std::vector<std::shared_ptr<NativeUpload>> pending;
            for (const auto& upload : service.uploads_)
                if (!upload->attachment() && !upload->error()) pending.push_back(upload);
            Q_EMIT service.changed();
            service.runUploads(std::move(pending), generation);
        });
    });
}

void NativeFileService::runUploads(std::vector<std::shared_ptr<NativeUpload>> pending, std::uint64_t generation)
{
    // An upload removed before its turn is skipped: its copy is gone with it.
    while (!pending.empty() && !listed(*pending.front())) pending.erase(pending.begin());
    // The end of the chain, also reached at once when nothing was pending; this is where
    // importing_ is lowered and finished is sent.
    if (pending.empty()) {
        finishImport(generation);
        Q_EMIT changed();
        Q_EMIT finished();
        return;
    }
    const auto next = pending.front();
    pending.erase(pending.begin());
    // Uploads run one after another: the next starts once this one has settled.
    QPointer<NativeFileService> guard(this);
    // The rest of the list travels inside the callback. runUpload calls it after a failure as well
    // as after success, so one failed file does not hold up those behind it.
    runUpload(next, [guard, rest = std::move(pending), generation]() mutable {
        if (guard) guard->runUploads(std::move(rest), generation);
    });
}

bool NativeFileService::listed(const NativeUpload& upload) const
{
    // Compares addresses, not ids: the question is whether this very object is still held.
    return std::any_of(uploads_.begin(), uploads_.end(), [&](const auto& held) { return held.get() == &upload; });
}

void NativeFileService::upload(const std::string& id)
{
    const auto found = std::find_if(uploads_.begin(), uploads_.end(), [&](const auto& upload) { return upload->id() == id; });
    // Used to try one upload again. The empty callback means that nothing follows it, and
    // runUpload picks up after the steps already done.
    if (found != uploads_.end()) runUpload(*found, {});
}

namespace {

std::string failureText(const CloudFileFailure& failure)
{
    if (const auto* file = std::get_if<FileFailure>(&failure)) return userMessage(errorInfo(*file));
    if (const auto* backend = std::get_if<CloudBackend::BackendError>(&failure)) return userMessage(errorInfo(*backend));
    // What is neither a file failure nor a backend error is told with the general processing text.
    return cloudFileProcessingText();
}

} // namespace

void NativeFileService::runUpload(std::shared_ptr<NativeUpload> upload, std::function<void()> settled)
{
    // Cleared at once, so a retry does not show the old failure while it runs.
    upload->setError(std::nullopt);
    QPointer<NativeFileService> guard(this);
    const auto session = verifySession();
    // The record's deletion date under the organisation's rule, as of this run.
    AnyValue expiry;
    // Without a date from the rule, the value stays as constructed and the record is written with
    // it.
    if (const auto when = retentionExpiryDate(retention_, std::chrono::system_clock::now(), UserCalendar::current()))
        expiry = AnyValue(DesktopCore::Timestamp::fromTimePoint(*when));
    // The steps already done are read here; the worker reports each step's end back to this thread.
    inBackground([guard, upload, session, services = services_, owner = owner_, tenant = tenant_.tenant, unique = uniqueNames_,
                  uploaded = upload->uploaded(), metadataSaved = upload->metadataSaved(), expiry, settled = std::move(settled),
                  stillSignedIn = sessionCheck()] {
        // The flags are set on the main thread, after the step has succeeded. If processing fails
        // later, the next run starts with both flags true and goes straight to the processing
        // call, without sending the bytes or writing the record again.
        const auto mark = [guard, upload](void (NativeUpload::*set)(bool)) {
            onMainThread(guard, [upload, set](NativeFileService&) { ((*upload).*set)(true); });
        };
        // The error is set before settled is called, so whoever goes on from there already sees
        // this upload as failed.
        const auto fail = [guard, upload, settled](std::string text) {
            onMainThread(guard, [upload, text, settled](NativeFileService& service) {
                upload->setError(text);
                upload->setPhase("CHAT.UPLOAD_ERROR");
                Q_EMIT service.changed();
                if (settled) settled();
            });
        };
        const auto phase = [guard, upload](std::string key) {
            onMainThread(guard, [upload, key](NativeFileService& service) {
                upload->setPhase(key);
                Q_EMIT service.changed();
            });
        };
        if (!session) return fail(userMessage(errorInfo(session.error())));
        const std::string picked = upload->localURL().filename().string();
        // With unique names the upload's id goes into the object's name; otherwise the picked name
        // is cleaned and used. The result is checked below together with the folder, before any
        // transfer.
        auto stored = unique ? storageObjectName(upload->id(), picked) : sanitizedFileName(picked);
        auto folder = userFilesStoragePath(tenant, owner, upload->id());
        if (!stored || !folder) return fail(userMessage(errorInfo(FileFailure::invalidName)));
        const std::string contentType = CloudFileStore::contentType(picked);
        const bool image = CloudFileStore::isImageExtension(lowerCaseExtension(*stored));
        // Joined without a separator, so the folder has to bring its closing slash.
        const std::string objectPath = *folder + *stored;
        // The value captured at the start decides, not the live flag, which the main thread may
        // change meanwhile.
        if (!uploaded) {
            phase("COMMON.UPLOADING");
            if (!services.storage) return fail(userMessage(errorInfo(FileFailure::unavailable)));
            auto sent = services.storage->uploadFile(
                objectPath, upload->localURL(), contentType,
                [guard, upload](const CloudBackend::TransferProgress& report) { relayUploadProgress(guard, &report, upload); },
                {});
            if (!sent) return fail(userMessage(errorInfo(sent.error())));
            mark(&NativeUpload::setUploaded);
        }
        // The transfer may have outlasted the sign-in it started with.
        if (auto signedIn = stillSignedIn(); !signedIn) return fail(userMessage(errorInfo(signedIn.error())));
        if (!metadataSaved) {
            // The record refers to the owner's folder document, so the folders are set up before
            // the record is written.
            if (auto folders = setUpFolders(stillSignedIn, services, owner, tenant); !folders)
                return fail(failureText(folders.error()));
            const auto db = services.databases(std::nullopt);
            // Other methods depend on these fields: storedPath joins storagePath and file,
            // libraryQuery and attachStoredFile match createdBy, and isTenantDocument matches
            // locale. A field renamed here alone would make new files vanish from the library.
            const AnyValue::Map record{
                {"id", upload->id()},
                {"contentType", contentType},
                {"isGegenereerd", false},
                {"file", *stored},
                {"originalFileName", upload->name()},
                {"type", image ? "images" : "files"},
                {"status", "afgerond"},
                {"storagePath", *folder},
                {"tenant", tenant},
                {"ownerUid", owner},
                {"visibility", "owner"},
                {"isOpenbaar", false},
                {"folderId", DesktopCore::DocumentReference{db->databaseName(), "folders/" + owner}},
                {"vervaltOp", expiry},
                {"_fl_meta_", AnyValue::map({{"createdBy", owner},
                                             {"createdDate", FieldValue::serverTimestamp()},
                                             {"docId", upload->id()},
                                             {"locale", tenant}})},
            };
            // The upload's id is the document's id, so a repeat after a write with an unknown
            // outcome replaces the same record instead of adding a second.
            if (auto written = db->collection("bestanden").document(upload->id()).set(record); !written)
                return fail(userMessage(errorInfo(written.error())));
            mark(&NativeUpload::setMetadataSaved);
        }
        // Images are ready once recorded; the other files become an attachment only after the
        // backend has processed them.
        if (!image) {
            phase("COMMON.LOADING");
            auto reply = callFileFunction(services.functions, "verwerkBestand", 600, services.router,
                                          AnyValue::map({{"fileId", upload->id()}, {"locale", tenant}}));
            if (!reply) return fail(userMessage(errorInfo(reply.error())));
            // Only the Boolean true confirms the processing; "true" as text does not.
            const AnyValue* success = reply->mapValue() ? (*reply)["success"] : nullptr;
            if (!success || success->kind() != AnyValue::Kind::Bool || success->boolValue() != true)
                return fail(userMessage(errorInfo(FileFailure::processing)));
        }
        NativeAttachment attachment{image ? "image" : "file", "context", "user", upload->id(), *stored, contentType, objectPath};
        onMainThread(guard, [upload, attachment, settled](NativeFileService& service) {
            upload->setAttachment(attachment);
            upload->setPhase("CHAT.UPLOAD_READY");
            // A repeated run of an upload that is already chosen must not add its attachment a
            // second time.
            const bool chosen = std::any_of(service.selected_.begin(), service.selected_.end(),
                                            [&](const auto& held) { return held.id() == attachment.id(); });
            // Someone may have removed the upload during the transfer. It then still gets its
            // attachment, but it does not come back into the selection.
            const bool added = service.listed(*upload) && !chosen;
            if (added) service.selected_.push_back(attachment);
            Q_EMIT service.changed();
            if (added) Q_EMIT service.selectionChanged();
            // Last, so the next upload starts after this one's attachment and signals are in
            // place.
            if (settled) settled();
        });
    });
}

void NativeFileService::attachStoredFile(const std::string& fileId,
                                         std::function<void(std::expected<NativeAttachment, ErrorInfo>)> done)
{
    QPointer<NativeFileService> guard(this);
    const auto session = verifySession();
    inBackground([guard, session, fileId, owner = owner_, tenant = tenant_.tenant, databases = services_.databases,
                  done = std::move(done)] {
        const auto run = [&]() -> std::expected<NativeAttachment, ErrorInfo> {
            const auto unavailable = [] { return std::unexpected(errorInfo(FileFailure::unavailable)); };
            if (!session) return std::unexpected(errorInfo(session.error()));
            // The identifier becomes a document path: checked before anything is read.
            if (!CloudBackend::isValidPathSegmentID(fileId)) return unavailable();
            const auto db = databases ? databases(std::nullopt) : nullptr;
            if (!db) return unavailable();
            auto snapshot = db->collection("bestanden").document(fileId).get(CloudBackend::Source::server);
            if (!snapshot) return std::unexpected(errorInfo(snapshot.error()));
            if (!snapshot->exists() || snapshot->data().empty()) return unavailable();
            const auto& data = snapshot->data();
            const auto* meta = member(data, "_fl_meta_");
            if (!meta || !meta->mapValue() || meta->mapValue()->empty()) return unavailable();
            // The record is fetched by its id, so no query has filtered it: owner and tenant are
            // both compared here. A refusal gives the same answer as a record that does not exist.
            if (text(*meta->mapValue(), "createdBy") != std::optional<std::string>(owner) || !isTenantDocument(*snapshot, tenant))
                return unavailable();
            const auto file = text(data, "file");
            if (!file) return unavailable();
            const auto path = storedPath(data);
            // A prefix alone would let "flamelink/media/../x" climb out of the folder.
            const bool allowed = path.starts_with("tenantDocs/" + tenant + "/") || path.starts_with(legacyMediaFolder);
            if (!allowed || !isSafeStoragePath(path)) return unavailable();
            return NativeAttachment{text(data, "type") == std::optional<std::string>("images") ? "image" : "file", "context", "user",
                                    fileId, *file, text(data, "contentType").value_or("application/octet-stream"), path};
        };
        onMainThread(guard, [result = run(), done](NativeFileService&) { done(result); });
    });
}

void NativeFileService::finishPreview(std::expected<fs::path, std::string> result)
{
    // The user may have signed out while the file was fetched: it is not shown then.
    if (result)
        if (auto session = verifySession(); !session) {
            // The file has not become previewURL_ yet, so setPreviewURL would never remove it; its
            // whole folder goes here.
            removeItemQuietly(result->parent_path());
            result = std::unexpected(userMessage(errorInfo(session.error())));
        }
    if (result)
        setPreviewURL(*result);
    else
        error_ = result.error();
    // Lowered on success and failure alike. The methods that start a preview return while it is
    // set, so a path that skipped finishPreview would block previews for good.
    previewLoading_ = false;
    Q_EMIT changed();
    Q_EMIT finished();
}

std::expected<fs::path, std::string> NativeFileService::fetchIntoPreviewFolder(const std::function<std::expected<void, FileFailure>()>& session,
                                                                           const std::shared_ptr<CloudBackend::Storage>& storage,
                                                                           const std::shared_ptr<FileCopies>& copies,
                                                                           const NativeAttachment& stored)
{
    // Asked here on the worker, just before the download, rather than relying on a check made when
    // the request was queued.
    if (auto signedIn = session(); !signedIn) return std::unexpected(userMessage(errorInfo(signedIn.error())));
    if (!storage || !copies) return std::unexpected(userMessage(errorInfo(FileFailure::unavailable)));
    const auto name = sanitizedFileName(stored.fileName);
    if (!name) return std::unexpected(userMessage(errorInfo(name.error())));
    // A fresh folder directly under "native-preview" for each fetch. setPreviewURL relies on that
    // depth when it removes the folder of the preview before.
    auto folder = copies->makeFolder("native-preview", QString::fromStdString(DesktopAgent::newUUIDString()).toUpper().toStdString());
    if (!folder) return std::unexpected(userMessage(errorInfo(localWriteFailure(folder.error().code))));
    const auto local = *folder / *name;
    if (auto downloaded = storage->downloadToFile(stored.storagePath, local, {}, {}); !downloaded) {
        // Takes the folder with whatever part of the file had arrived.
        removeItemQuietly(*folder);
        return std::unexpected(userMessage(errorInfo(downloaded.error())));
    }
    return local;
}

void NativeFileService::removeItemQuietly(const fs::path& item)
{
    std::error_code ignored;
    // The form with an error code does not throw, and an item that is already gone is no error.
    fs::remove_all(item, ignored);
}

void NativeFileService::ensureFolders(std::function<void(std::expected<void, CloudFileFailure>)> done)
{
    QPointer<NativeFileService> guard(this);
    inBackground([guard, session = sessionCheck(), services = services_, owner = owner_, tenant = tenant_.tenant, done = std::move(done)] {
        // The same steps as before an upload's record, offered on their own; an empty callback is
        // allowed.
        auto result = setUpFolders(session, services, owner, tenant);
        onMainThread(guard, [result = std::move(result), done](NativeFileService&) {
            if (done) done(result);
        });
    });
}

std::expected<void, CloudFileFailure> NativeFileService::setUpFolders(const std::function<std::expected<void, FileFailure>()>& session,
                                                                      const Services& services, const std::string& owner,
                                                                      const std::string& tenant)
{
    if (auto signedIn = session(); !signedIn) return std::unexpected(signedIn.error());
    // The store is made for this one call from the values passed in, so this can run on a worker
    // without touching the service.
    CloudFileStore files(owner, tenant, {.storage = services.storage, .databases = services.databases, .functions = services.functions,
                                         .router = services.router, .temporaryFolder = {}, .newIdentifier = {}});
    return files.ensureFolder();
}

void NativeFileService::finishImport(std::uint64_t generation)
{
    // After a clear the flag was already lowered and may belong to a newer import, which an old
    // one must not end.
    if (selectionGeneration_ == generation) importing_ = false;
}

void NativeFileService::downloadForPreview(const NativeAttachment& stored, std::function<void(std::expected<fs::path, std::string>)> done)
{
    QPointer<NativeFileService> guard(this);
    inBackground([guard, session = sessionCheck(), stored, storage = services_.storage, copies = services_.copies, done = std::move(done)] {
        auto result = fetchIntoPreviewFolder(session, storage, copies, stored);
        onMainThread(guard, [result = std::move(result), done](NativeFileService&) { done(result); });
    });
}

void NativeFileService::previewAttachment(const NativeAttachment& attachment)
{
    if (previewLoading_) return;
    previewLoading_ = true;
    error_.reset();
    Q_EMIT changed();
    if (auto session = verifySession(); !session) return finishPreview(std::unexpected(userMessage(errorInfo(session.error()))));
    QPointer<NativeFileService> guard(this);
    // Two steps: attachStoredFile reads the record again and checks owner, tenant and path, then
    // the download uses the attachment made from that record. The path carried by the caller's
    // attachment is not used.
    const auto download = [this, guard](const std::string& fileId) {
        attachStoredFile(fileId, [this, guard](std::expected<NativeAttachment, ErrorInfo> stored) {
            if (!stored) return finishPreview(std::unexpected(userMessage(stored.error())));
            downloadForPreview(*stored, [guard](std::expected<fs::path, std::string> result) {
                if (guard) guard->finishPreview(std::move(result));
            });
        });
    };
    if (!attachment.fileId.empty()) return download(attachment.fileId);
    // Without an identifier the owner's record of that stored name in this tenant is the file.
    const auto db = services_.databases ? services_.databases(std::nullopt) : nullptr;
    if (!db) return finishPreview(std::unexpected(userMessage(errorInfo(FileFailure::unavailable))));
    // The tenant is not part of the query; the loop over the results checks it.
    const auto query = db->collection("bestanden")
                           .where("_fl_meta_.createdBy", FilterOperator::equal, AnyValue(owner_))
                           .where("file", FilterOperator::equal, AnyValue(attachment.fileName));
    inBackground([guard, query, tenant = tenant_.tenant, download] {
        auto found = query.get(CloudBackend::Source::server);
        // Starts as unavailable, so a search without a match needs no branch of its own.
        std::expected<std::string, std::string> fileId = std::unexpected(userMessage(errorInfo(FileFailure::unavailable)));
        if (!found) {
            fileId = std::unexpected(userMessage(errorInfo(found.error())));
        } else {
            for (const auto& document : found->documents) {
                if (!isTenantDocument(document, tenant)) continue;
                fileId = std::string(document.id());
                // The first match in the backend's order is taken when several records share the
                // name.
                break;
            }
        }
        onMainThread(guard, [fileId, download](NativeFileService& service) {
            if (!fileId) return service.finishPreview(std::unexpected(fileId.error()));
            download(*fileId);
        });
    });
}

void NativeFileService::removeAttachment(const std::string& id)
{
    // One id serves both lists: it may name a chosen attachment, an upload or both, and an unknown
    // id removes nothing.
    std::erase_if(selected_, [&](const auto& attachment) { return attachment.id() == id; });
    for (const auto& upload : uploads_)
        if (upload->id() == id) {
            std::error_code error;
            // The path is read from the upload, so the copy is removed before the upload leaves
            // the list.
            fs::remove_all(upload->localURL().parent_path(), error);
        }
    // Once out of the list, the upload is passed over by runUploads if it was still waiting, and
    // it is not selected if it was already running.
    std::erase_if(uploads_, [&](const auto& upload) { return upload->id() == id; });
    Q_EMIT changed();
    Q_EMIT selectionChanged();
}

void NativeFileService::clearAttachments()
{
    // Raised and published before the folders go: the worker then stops between files, and steps
    // already posted to the main thread find a different generation and add nothing.
    ++selectionGeneration_;
    generationToken_->store(selectionGeneration_);
    // finishImport will not lower this for the old generation, so it happens here, and a new
    // import may start at once.
    importing_ = false;
    preparingPhotos_ = false;
    for (const auto& upload : uploads_) {
        std::error_code error;
        fs::remove_all(upload->localURL().parent_path(), error);
    }
    uploads_.clear();
    selected_.clear();
    Q_EMIT changed();
    Q_EMIT selectionChanged();
}

void NativeFileService::setPreviewURL(std::optional<fs::path> path)
{
    // A copy, because the member is overwritten below and the old path is still needed to find its
    // folder.
    const auto previous = previewURL_;
    if (previous == path) return;
    previewURL_ = std::move(path);
    // Only a preview's own folder directly under "native-preview" is ever removed.
    if (previous) {
        // For "/c/native-preview/A1/a.pdf" the folder is "/c/native-preview/A1" and its parent is
        // the preview folder, so A1 is removed. For "/home/u/a.pdf" the parent is "/home", which
        // does not match, and nothing is touched. The comparison works on the text of the paths,
        // without looking at the disk.
        const auto folder = previous->parent_path().lexically_normal();
        if (folder.parent_path() == (services_.copies->root() / "native-preview").lexically_normal()) {
            removeItemQuietly(folder);
        }
    }
    Q_EMIT changed();
}

void NativeFileService::loadPreview(const std::string& url, const std::string& name)
{
    if (previewLoading_) return;
    previewLoading_ = true;
    error_.reset();
    Q_EMIT changed();
    QPointer<NativeFileService> guard(this);
    const auto session = verifySession();
    const AnyValue link(url);
    // The link is checked here, but a refusal is reported from the worker's function, so that it
    // ends through finishPreview like the others.
    const auto trusted = trustedStorageURL(&link, services_.storageHost);
    inBackground([guard, session, trusted, name, copies = services_.copies, authorities = services_.certificateAuthorities] {
        using Result = std::expected<fs::path, std::string>;
        const auto run = [&]() -> Result {
            if (!session) return std::unexpected(userMessage(errorInfo(session.error())));
            // Another host, scheme or a storage path: refused before any request.
            if (!trusted) return std::unexpected(userMessage(errorInfo(FileFailure::unavailable)));
            const auto cleaned = sanitizedFileName(name);
            if (!cleaned) return std::unexpected(userMessage(errorInfo(cleaned.error())));
            auto folder = copies->makeFolder("native-preview", QString::fromStdString(DesktopAgent::newUUIDString()).toUpper().toStdString());
            if (!folder) return std::unexpected(userMessage(errorInfo(localWriteFailure(folder.error().code))));
            // The body is written under this name and takes its real one after a complete
            // download, so a broken transfer never looks like a finished file.
            const fs::path partial = *folder / ".download";
            std::int64_t received = 0;
            bool tooLarge = false;
            {
                std::ofstream output(partial, std::ios::binary);
                DesktopCore::HttpRequest request;
                request.url = *trusted;
                // One byte more than allowed, so that the count below can pass the limit and mark
                // the file as too large; a body of exactly maxPreviewBytes is accepted.
                request.maxResponseBytes = maxPreviewBytes + 1;
                request.certificateAuthorities = authorities;
                DesktopCore::HttpClient client;
                // Stops at the first byte past the limit instead of reading the whole body first.
                auto reply = client.send(request, [&](std::string_view chunk) {
                    // Counted before writing, so the chunk that crosses the limit never reaches
                    // the disk.
                    received += static_cast<std::int64_t>(chunk.size());
                    if (received > maxPreviewBytes) {
                        tooLarge = true;
                        return false;
                    }
                    output.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                    // A failed write, for instance on a full disk, stops the transfer too.
                    return static_cast<bool>(output);
                });
                // A completed exchange is not enough: the status must lie from 200 to 299 and the
                // file must have taken all its bytes.
                if (!reply || tooLarge || reply->status < 200 || reply->status > 299 || !output) {
                    output.close();
                    removeItemQuietly(*folder);
                    // The network's own failure says so (no connection); a refused, too large or
                    // unwritable download is an unavailable file.
                    if (!reply && !tooLarge && output && reply.error().failure != DesktopCore::HttpFailure::stopped)
                        return std::unexpected(userMessage(errorInfo(reply.error())));
                    return std::unexpected(userMessage(errorInfo(FileFailure::unavailable)));
                }
            }
            std::error_code error;
            // The inner block has ended, so the stream is closed and its buffer is written out
            // before the file gets its name.
            fs::rename(partial, *folder / *cleaned, error);
            if (error) {
                // A file-system failure says what it is.
                const std::string why = error.message();
                fs::remove_all(*folder, error);
                return std::unexpected(why);
            }
            return *folder / *cleaned;
        };
        onMainThread(guard, [result = run()](NativeFileService& service) { service.finishPreview(result); });
    });
}

namespace {

// Standard alphabet only, padded to a multiple of four, "=" only at the end: what a strict decoder
// accepts (a line break or the URL alphabet is invalid).
std::optional<DesktopCore::Bytes> strictBase64(std::string_view text)
{
    // Base64 turns 3 bytes into 4 characters, so another length is cut off or malformed. "QUI="
    // has one padding character, its remaining "QUI" passes the alphabet, and it decodes to the
    // two bytes "AB".
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < text.size() && padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
    // At most two closing "=" were counted as padding, so a third one, as in "A===", is met here
    // as an invalid character.
    for (const char c : text.substr(0, text.size() - padding)) {
        const bool valid = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!valid) return std::nullopt;
    }
    // Empty text is valid and stands for an empty file, which differs from the nullopt of a
    // refusal.
    if (text.empty()) return DesktopCore::Bytes{};
    return DesktopCore::base64Decode(text);
}

// Writes the bytes under a temporary name in the folder (0600, no link followed) and renames it
// into place, so the name only ever holds the whole content. The file-system error when it fails.
std::error_code writeWhole(const fs::path& folder, const std::string& name, const DesktopCore::Bytes& bytes)
{
    const fs::path partial = folder / ".partial";
    // O_EXCL refuses a name that already exists, so the bytes never go into a file made by someone
    // else. The folder is therefore expected to be fresh.
    const int output = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (output < 0) return std::error_code(errno, std::generic_category());
    std::size_t written = 0;
    int failure = 0;
    // One call may take fewer bytes than it was given, so the loop goes on from the count reached.
    while (written < bytes.size()) {
        const auto result = ::write(output, bytes.data() + written, bytes.size() - written);
        // Interrupted by a signal before anything was written; the same bytes are offered again.
        if (result < 0 && errno == EINTR) continue;
        if (result <= 0) {
            // A result of 0 sets no errno, so it is reported as an input/output error; going on
            // instead could loop forever.
            failure = result < 0 ? errno : EIO;
            break;
        }
        written += static_cast<std::size_t>(result);
    }
    // Flushed before the rename, so the final name is not given to a file whose content has yet to
    // reach the disk. A failed flush counts as a failed write.
    if (failure == 0 && ::fsync(output) != 0) failure = errno;
    ::close(output);
    if (failure != 0) return std::error_code(failure, std::generic_category());
    std::error_code error;
    // Both names lie in the same folder, so the file is renamed in place and not copied.
    fs::rename(partial, folder / name, error);
    return error;
}

} // namespace

void NativeFileService::loadPreviewData(std::string base64, const std::string& name)
{
    if (previewLoading_) return;
    previewLoading_ = true;
    error_.reset();
    Q_EMIT changed();
    QPointer<NativeFileService> guard(this);
    const auto session = verifySession();
    // Decoding up to 16 MiB of text stays off the main thread.
    inBackground([guard, session, base64 = std::move(base64), name, copies = services_.copies] {
        struct Written {
            fs::path folder;
            fs::path file;
        };
        const auto run = [&]() -> std::expected<Written, std::string> {
            if (!session) return std::unexpected(userMessage(errorInfo(session.error())));
            const auto unavailable = std::unexpected(userMessage(errorInfo(FileFailure::unavailable)));
            // The length of the text is checked first, which turns away an oversized text before
            // memory is spent on decoding it. The decoded size has its own limit below.
            if (base64.size() > maxInlinePreviewCharacters) return unavailable;
            const auto bytes = strictBase64(base64);
            if (!bytes || bytes->size() > maxInlinePreviewBytes) return unavailable;
            auto folder = copies->makeFolder("native-preview", QString::fromStdString(DesktopAgent::newUUIDString()).toUpper().toStdString());
            if (!folder) return std::unexpected(userMessage(errorInfo(localWriteFailure(folder.error().code))));
            const auto cleaned = sanitizedFileName(name);
            std::error_code error;
            // The folder already exists at this point, so a refused name has to remove it again,
            // as the failed write below does.
            if (!cleaned) {
                fs::remove_all(*folder, error);
                return std::unexpected(userMessage(errorInfo(cleaned.error())));
            }
            if (const auto failed = writeWhole(*folder, *cleaned, *bytes)) {
                fs::remove_all(*folder, error);
                return std::unexpected(failed.message());
            }
            return Written{*folder, *folder / *cleaned};
        };
        onMainThread(guard, [result = run()](NativeFileService& service) {
            // Only the file's path goes on; finishPreview and setPreviewURL find the folder again
            // as its parent.
            service.finishPreview(result ? std::expected<fs::path, std::string>(result->file) : std::unexpected(result.error()));
        });
    });
}

} // namespace Korvane
