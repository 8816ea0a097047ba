// How central knowledge documents are loaded, edited, ordered, removed, exported and imported.

#include "Korvane/Knowledge/CentralKnowledgeAdmin.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/FileRules/FileFailure.h"
#include "Korvane/FileRules/FileNames.h"
#include "Korvane/Knowledge/KnowledgeModel.h"

#include "DesktopCore/AppFolders.h"
#include "DesktopCore/Base64.h"

#include <QPointer>
#include <QString>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <cstring>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;
namespace fs = std::filesystem;

// Carries edits of centrally managed knowledge documents to backend functions and brings the
// answers into the shared knowledge model, next to the checks and file work for bundles. Calls go
// out through request(), and received() turns each answer into a map or a message to show. A
// change holds the model's busy flag until the list has been loaded again, so a second change is
// refused meanwhile. An export is decoded and written in the background, then returns to the main
// thread, where the account is checked again before the path is handed over.
const std::string* text(const Map& map, std::string_view key)
{
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it->second.stringValue();
}

// Writing, sweeping and removing exports share this name; removeKnowledgeExport() relies on it to
// recognise a path as an export.
constexpr std::string_view exportFolder = "knowledge-export";

std::string systemError(std::string_view what, int error) { return std::string(what) + ": " + std::strerror(error); }

} // namespace

// A scope that is missing or not text counts as not tenant-wide, so the document then needs a
// school to be saved.
bool centralKnowledgeTenantScope(const Map& knowledge)
{
    const auto* scope = text(knowledge, "scope");
    return scope && *scope == "tenant";
}

bool centralKnowledgeCanSave(const ManagedKnowledgeDocument& document, std::string_view markdown, bool bundleChosen,
                             bool schoolEdition, bool loadFailed)
{
    // Every kind of white space and line break, not only the ASCII ones.
    const auto trimmed = [](std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())).trimmed(); };
    // QString counts UTF-16 units, so a character outside the basic plane, such as most emoji,
    // counts as two. Spaces around the title are free: 200 letters with a trailing space still
    // pass.
    const auto length = trimmed(document.title()).size();
    if (length == 0 || length > 200) return false;
    // A document without a readable audience counts as meant for both groups.
    bool staff = true;
    bool pupils = true;
    const auto audience = document.knowledge.find("audience");
    if (audience != document.knowledge.end())
        if (const auto* map = audience->second.mapValue()) {
            // One value that is not a boolean makes the whole map be ignored, leaving both groups
            // on. An empty map does pass this test: both flags then become false and the document
            // cannot be saved.
            const bool booleans = std::ranges::all_of(*map, [](const auto& entry) { return entry.second.boolValue().has_value(); });
            if (booleans) {
                const auto flag = [&](std::string_view key) {
                    const auto it = map->find(key);
                    return it != map->end() && it->second.boolValue() == true;
                };
                staff = flag("medewerkers");
                pupils = flag("leerlingen");
            }
        }
    // Pupils alone are enough only in the school edition. With just "leerlingen" true, staff is
    // false, so the other edition refuses.
    if (!staff && !(schoolEdition && pupils)) return false;
    // Outside the tenant scope at least one school id must be text; an empty or missing list
    // refuses the save.
    if (!centralKnowledgeTenantScope(document.knowledge)) {
        const auto schools = document.knowledge.find("schoolIds");
        const auto* list = schools == document.knowledge.end() ? nullptr : schools->second.arrayValue();
        const bool any = list && std::ranges::any_of(*list, [](const AnyValue& id) { return id.stringValue() != nullptr; });
        if (!any) return false;
    }
    // Blank text is accepted when the markdown cannot be edited or when a chosen bundle supplies
    // the content.
    if (document.markdownEditable && trimmed(markdown).isEmpty() && !bundleChosen) return false;
    return !loadFailed;
}

// Returns the whole content or a failure. System errors keep their errno and name the file;
// something that is not a regular file, or is too large, is reported as unavailable. An empty file
// gives an empty vector.
std::expected<std::vector<std::uint8_t>, ErrorInfo> readKnowledgeBundle(const fs::path& file)
{
    const auto failed = [&](int code) { return std::unexpected(ErrorInfo{"Korvane.BundleFile", code, systemError(file.filename().string(), code)}); };
    const auto unavailable = [] { return std::unexpected(errorInfo(FileFailure::unavailable)); };
    // One open, without blocking on a FIFO's writer; the checks then apply to what was opened.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return failed(errno);
    // Closes the descriptor on each of the returns below, including the early ones.
    struct FileCloser {
        int fd;
        ~FileCloser() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failed(errno);
    if (!S_ISREG(info.st_mode)) return unavailable();
    if (info.st_size > maxKnowledgeBundleBytes) return unavailable();
    // The size may change under us: read at most one byte past the limit to see it.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(maxKnowledgeBundleBytes) + 1);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const auto got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            // A signal interrupted the read before any data came; this is no failure, so it is
            // tried again.
            if (errno == EINTR) continue;
            return failed(errno);
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    // A file of exactly the limit leaves the extra byte unfilled and passes; filling that byte
    // means there is more than allowed.
    if (filled > static_cast<std::size_t>(maxKnowledgeBundleBytes)) return unavailable();
    bytes.resize(filled);
    return bytes;
}

// The result is the root, the export folder, a folder with a fresh UUID, then the file name. Two
// exports with the same file name therefore do not collide, and one can be removed by dropping its
// folder.
std::expected<fs::path, ErrorInfo> writeKnowledgeExport(const fs::path& root, const std::optional<std::string>& fileName,
                                                        const std::vector<std::uint8_t>& bytes)
{
    const auto failure = [](int code, const fs::path& where) { return ErrorInfo{"Korvane.ExportFile", code, systemError(where.filename().string(), code)}; };
    const auto name = sanitizedFileName(fileName.value_or("knowledge.okf.zip"));
    if (!name) return std::unexpected(errorInfo(FileFailure::invalidName));
    std::error_code error;
    const auto parent = root / exportFolder;
    fs::create_directories(parent, error);
    if (error) return std::unexpected(failure(error.value(), parent));
    ::chmod(parent.c_str(), 0700);
    const auto folder = parent / QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    // mkdir() fails when the folder already exists, so a success means this call created it,
    // readable by its owner only.
    if (::mkdir(folder.c_str(), 0700) != 0) return std::unexpected(failure(errno, folder));
    const auto file = folder / *name;
    // The bytes go to a hidden name first. The rename within the same folder then makes the final
    // name appear only once the content is complete.
    const auto partial = folder / ("." + *name + ".part");
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // Built before the clean-up, because remove_all() makes system calls that may change
        // errno.
        const auto refused = failure(errno, file);
        fs::remove_all(folder, error);
        return std::unexpected(refused);
    }
    std::size_t written = 0;
    // Holds the first error number. Once it is set the later steps are skipped, so the reported
    // reason is the one that stopped the write.
    int failed = 0;
    while (written < bytes.size()) {
        const auto put = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (put < 0) {
            if (errno == EINTR) continue;
            failed = errno;
            break;
        }
        written += static_cast<std::size_t>(put);
    }
    // The data is flushed to disk before the rename, so the final name is not given to content
    // that is still only in memory.
    if (!failed && ::fsync(fd) != 0) failed = errno;
    ::close(fd);
    if (!failed && ::rename(partial.c_str(), file.c_str()) != 0) failed = errno;
    // Dropping the folder also takes the partial file with it, so a failed export leaves nothing
    // at its path.
    if (failed) {
        fs::remove_all(folder, error);
        return std::unexpected(failure(failed, file));
    }
    return file;
}

void sweepKnowledgeExports(const fs::path& root)
{
    // Every running instance exports under the same root: only what an earlier run left behind goes.
    DesktopCore::AppFolders::removeLeftovers(root / exportFolder, [](const fs::directory_entry& entry) {
        // The overload with an error code does not throw; an entry whose type cannot be read gives
        // false and is not picked.
        std::error_code error;
        return entry.is_directory(error);
    });
}

// Takes the path that writeKnowledgeExport() returned and removes its UUID folder with it. The
// paths are compared as written, so the root must be spelled the same way as when the export was
// made.
void removeKnowledgeExport(const fs::path& root, const fs::path& file)
{
    const auto folder = file.parent_path();
    // Only a folder of our own exports, never a path a caller got wrong.
    if (folder.parent_path() != root / exportFolder) return;
    std::error_code error;
    fs::remove_all(folder, error);
}

CentralKnowledgeAdmin::CentralKnowledgeAdmin(CentralKnowledgeServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), model_(services_.model)
{
    // An empty model stands in when none is supplied, so the rest of the class can use model_
    // without a null check.
    if (!model_) model_ = std::make_shared<NativeKnowledgeModel>(LoginTenant{}, LoginIdentity{}, std::nullopt, NativeKnowledgeModel::Backend{});
    connect(model_.get(), &NativeKnowledgeModel::changed, this, &CentralKnowledgeAdmin::changed);
    model_->setCentralKnowledgeOperations(this);
}

// Deregisters only if this object is still the registered one; another may have taken its place,
// and that registration must stay.
CentralKnowledgeAdmin::~CentralKnowledgeAdmin()
{
    // The model may outlive the screen: its operations then send nothing.
    if (model_->centralKnowledgeOperations() == this) model_->setCentralKnowledgeOperations(nullptr);
}

std::string CentralKnowledgeAdmin::messageOf(const CloudBackend::BackendError& error) const
{
    return services_.message ? services_.message(error) : error.description();
}

// Without a text lookup the key itself is returned, so there is still something to show.
std::string CentralKnowledgeAdmin::unavailable() const
{
    return services_.text ? services_.text("FILE.UNAVAILABLE") : std::string("FILE.UNAVAILABLE");
}

// Without an account check supplied, the account counts as still present.
bool CentralKnowledgeAdmin::accountHolds() const { return !services_.sameAccount || services_.sameAccount(); }

namespace {

// Shared by a reply that reports a missing account and by the export's later check, so both show
// the same message.
CloudBackend::BackendError accountGone()
{
    return CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::unauthenticated,
                                      std::string(KnowledgeModel::accountMissing));
}

} // namespace

// The answer is dropped when this object is gone by then, so callbacks passed in from the methods
// below may then not run at all.
void CentralKnowledgeAdmin::request(const std::string& name, Map payload,
                                    std::function<void(CentralKnowledgeAdmin&, const CentralKnowledgeServices::Reply&)> then)
{
    QPointer<CentralKnowledgeAdmin> guard(this);
    const auto answer = [guard, then = std::move(then)](CentralKnowledgeServices::Reply reply) {
        if (guard) then(*guard, reply);
    };
    // Without a backend the caller still gets an answer: an unavailable failure, handed over
    // through onMainThread().
    if (!services_.call)
        return onMainThread(guard, [answer](CentralKnowledgeAdmin&) {
            answer(std::unexpected(KnowledgeCallFailure{KnowledgeCallFailure::Kind::unavailable, std::nullopt}));
        });
    services_.call(name, std::move(payload), answer);
}

// A backend failure without details falls through to the same text as an unavailable service.
std::expected<Map, std::string> CentralKnowledgeAdmin::received(const CentralKnowledgeServices::Reply& reply) const
{
    if (reply) return *reply;
    switch (reply.error().kind) {
    case KnowledgeCallFailure::Kind::accountMissing: return std::unexpected(messageOf(accountGone()));
    case KnowledgeCallFailure::Kind::unavailable: return std::unexpected(unavailable());
    case KnowledgeCallFailure::Kind::backend: break;
    }
    return std::unexpected(reply.error().error ? messageOf(*reply.error().error) : unavailable());
}

// Callers that arrive during a load join it: two calls in a row send one request, and both
// callbacks run when it ends, whether it succeeded or not. The outcome is read from the model.
void CentralKnowledgeAdmin::loadCentralKnowledge(std::function<void()> done)
{
    if (done) loadWaiters_.push_back(std::move(done));
    if (model_->adminLoading()) return;
    model_->setAdminLoading(true);
    model_->setAdminError(std::nullopt);
    request("listCentralKnowledge", {}, [](CentralKnowledgeAdmin& admin, const CentralKnowledgeServices::Reply& sent) {
            auto& model = *admin.model_;
            const auto reply = admin.received(sent);
            // These defaults are also what a failed load stores, so the model then shows no
            // rights, schools or documents rather than the earlier ones.
            bool canManage = false;
            std::vector<std::string> schoolIDs;
            std::vector<ManagedKnowledgeDocument> documents;
            if (reply) {
                const auto access = reply->find("access");
                if (access != reply->end())
                    if (const auto* rights = access->second.mapValue()) {
                        const auto tenant = rights->find("canManageTenantScope");
                        canManage = tenant != rights->end() && tenant->second.boolValue() == true;
                        const auto schools = rights->find("schoolIds");
                        if (schools != rights->end())
                            if (const auto* list = schools->second.arrayValue()) {
                                std::vector<std::string> ids;
                                // One id that is not text discards the whole list: "a" followed by
                                // the number 7 gives no schools, not just "a".
                                bool texts = true;
                                for (const auto& id : *list) {
                                    if (const auto* value = id.stringValue()) ids.push_back(*value);
                                    else texts = false;
                                }
                                if (texts) schoolIDs = std::move(ids);
                            }
                    }
                const auto files = reply->find("files");
                if (files != reply->end())
                    if (const auto* list = files->second.arrayValue())
                        for (const auto& entry : *list)
                            if (auto document = ManagedKnowledgeDocument::decode(entry)) documents.push_back(std::move(*document));
            }
            // In the order the views expect: the rights, the schools, the documents, a failure, then the end of the load.
            model.setCanManageTenantScope(canManage);
            model.setManageableSchoolIDs(std::move(schoolIDs));
            model.setManagedDocuments(std::move(documents));
            if (!reply) model.setAdminError(reply.error());
            model.setAdminLoading(false);
            // The list is emptied before the callbacks run and loading is already off, so a
            // callback may start a new load and wait for it without disturbing this loop.
            for (auto& waiter : std::exchange(admin.loadWaiters_, {})) waiter();
    });
}

// The shared path of save, delete, import and reorder. A call during another change or a load is
// refused with false and leaves the shown error as it was.
void CentralKnowledgeAdmin::change(const std::string& name, Map payload, Done done)
{
    if (model_->busy() || model_->adminLoading()) {
        if (done) done(false);
        return;
    }
    // Stays set until the reload after the change has ended, so the next change works from the
    // reloaded list.
    model_->setBusy(true);
    model_->setAdminError(std::nullopt);
    request(name, std::move(payload), [done = std::move(done)](CentralKnowledgeAdmin& model, const CentralKnowledgeServices::Reply& sent) mutable {
            const auto reply = model.received(sent);
            if (!reply) {
                model.model_->setAdminError(reply.error());
                model.model_->setBusy(false);
                if (done) done(false);
                return;
            }
            // The reload's own failure shows in the error, but the change itself succeeded.
            QPointer<CentralKnowledgeAdmin> self(&model);
            model.loadCentralKnowledge([self, done = std::move(done)] {
                if (!self) return;
                // Cleared before the callback, so the callback can start the next change at once.
                self->model_->setBusy(false);
                if (done) done(true);
            });
    });
}

// An empty id marks a new document, which is created under its file name; otherwise the existing
// one is updated by its id.
void CentralKnowledgeAdmin::saveCentralKnowledge(const ManagedKnowledgeDocument& document, std::optional<std::string> markdown, Done done)
{
    Map payload{{"knowledge", AnyValue(document.knowledge)}};
    // Absent markdown leaves the key out of the payload, whereas an empty text is sent as such.
    if (markdown) payload.emplace("markdown", AnyValue(*markdown));
    if (!document.id.empty()) {
        payload.emplace("fileId", AnyValue(document.id));
        change("updateCentralKnowledge", std::move(payload), std::move(done));
    } else {
        payload.emplace("fileName", AnyValue(document.fileName));
        change("createCentralKnowledgeMarkdown", std::move(payload), std::move(done));
    }
}

void CentralKnowledgeAdmin::deleteCentralKnowledge(const ManagedKnowledgeDocument& document, Done done)
{
    change("removeCentralKnowledge", Map{{"fileId", AnyValue(document.id)}}, std::move(done));
}

// The bytes travel as base64 text inside the payload, which takes four characters for each three
// bytes.
void CentralKnowledgeAdmin::importCentralKnowledgeBundle(std::vector<std::uint8_t> bytes, Map knowledge, Done done)
{
    change("importCentralKnowledgeBundle",
           Map{{"bundleBase64", AnyValue(DesktopCore::base64Encode(bytes))}, {"knowledge", AnyValue(std::move(knowledge))}},
           std::move(done));
}

// Swaps two documents and numbers the whole list anew from 0. For a, b, c, moving c by -1 gives a,
// c, b with orders 0, 1, 2. A larger offset also swaps rather than shifts: a by 2 gives c, b, a.
std::optional<AnyValue::Array> CentralKnowledgeAdmin::reorderedItems(const std::vector<ManagedKnowledgeDocument>& documents,
                                                                    const std::string& id, int offset)
{
    const auto found = std::ranges::find(documents, id, &ManagedKnowledgeDocument::id);
    if (found == documents.end()) return std::nullopt;
    const auto position = found - documents.begin();
    const auto target = position + offset;
    // Moving the first one up or the last one down has no target, so there is nothing to send.
    if (target < 0 || target >= static_cast<std::ptrdiff_t>(documents.size())) return std::nullopt;
    auto copy = documents;
    std::swap(copy[static_cast<std::size_t>(position)], copy[static_cast<std::size_t>(target)]);
    AnyValue::Array items;
    for (std::size_t order = 0; order < copy.size(); ++order)
        items.push_back(AnyValue(Map{{"fileId", AnyValue(copy[order].id)}, {"order", AnyValue(static_cast<std::int64_t>(order))}}));
    return items;
}

// The position comes from the model's current list and only the id from the document passed in, so
// an older copy of the document still moves correctly.
void CentralKnowledgeAdmin::moveCentralKnowledge(const ManagedKnowledgeDocument& document, int offset, Done done)
{
    auto items = reorderedItems(model_->managedDocuments(), document.id, offset);
    if (!items) {
        if (done) done(false);
        return;
    }
    change("reorderCentralKnowledge", Map{{"items", AnyValue(std::move(*items))}}, std::move(done));
}

// A read leaves the busy flag and the model's error alone; a failure goes to the callback as text.
// The callback is called without a check, so it must be set.
void CentralKnowledgeAdmin::centralKnowledgeMarkdown(const ManagedKnowledgeDocument& document,
                                     std::function<void(std::expected<std::string, std::string>)> done)
{
    request("getCentralKnowledgeMarkdown", Map{{"fileId", AnyValue(document.id)}},
            [done = std::move(done)](CentralKnowledgeAdmin& model, const CentralKnowledgeServices::Reply& sent) {
                const auto reply = model.received(sent);
                if (!reply) return done(std::unexpected(reply.error()));
                const auto* markdown = text(*reply, "markdown");
                // A reply that succeeded but holds no markdown text is reported as unavailable,
                // not as an empty document.
                if (!markdown) return done(std::unexpected(model.unavailable()));
                done(*markdown);
            });
}

// The callback receives either the path of the written file or a message to show, and must be set.
// The root and the reply are copied into the background work, which therefore does not touch this
// object's members.
void CentralKnowledgeAdmin::exportCentralKnowledgeBundle(std::function<void(std::expected<fs::path, std::string>)> done)
{
    request("exportCentralKnowledgeBundle", {}, [done = std::move(done)](CentralKnowledgeAdmin& model, const CentralKnowledgeServices::Reply& sent) mutable {
        const auto reply = model.received(sent);
        if (!reply) return done(std::unexpected(reply.error()));
        // Decoded and written off the main thread: a bundle may be several megabytes.
        inBackground([guard = QPointer<CentralKnowledgeAdmin>(&model), root = model.services_.temporaryRoot, map = *reply,
                      done = std::move(done)]() mutable {
            // Three outcomes: empty when the reply held no bundle that could be decoded, an error
            // when writing failed, or the path of the file.
            std::optional<std::expected<fs::path, ErrorInfo>> written;
            const auto* encoded = text(map, "bundleBase64");
            if (const auto bytes = encoded ? DesktopCore::base64StandardDecode(*encoded) : std::nullopt) {
                const auto* name = text(map, "fileName");
                written = writeKnowledgeExport(root, name ? std::optional(*name) : std::nullopt,
                                               std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
            }
            onMainThread(guard, [root, written = std::move(written), done = std::move(done)](CentralKnowledgeAdmin& model) {
                // A bundle written for an account that has gone since is not kept.
                if (!model.accountHolds()) {
                    // Only a write that succeeded leaves a file to remove; a failed one has
                    // cleaned up after itself.
                    if (written && *written) removeKnowledgeExport(root, **written);
                    return done(std::unexpected(model.messageOf(accountGone())));
                }
                if (!written) return done(std::unexpected(model.unavailable()));
                if (!*written) {
                    // A name that cannot be used is told by its file text; a write by the system's words.
                    const auto& failed = written->error();
                    if (failed.domain != fileFailureDomain) return done(std::unexpected(failed.description));
                    // The code can be turned back into a FileFailure only because the domain was
                    // checked just above; in the other domain it is an errno.
                    const auto key = std::string(messageKey(static_cast<FileFailure>(failed.code)));
                    return done(std::unexpected(model.services_.text ? model.services_.text(key) : key));
                }
                done(**written);
            });
        });
    });
}

} // namespace Korvane
