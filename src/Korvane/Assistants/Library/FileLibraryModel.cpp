// How the user's cloud file library is listed and local files are uploaded into it.

#include "Korvane/Assistants/Library/FileLibraryModel.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Records/AssistantItem.h"

#include <QPointer>

#include <algorithm>

namespace Korvane {

using DesktopCore::AnyValue;

// Lists the user's stored files from the database and uploads local ones, with an upload function
// that is passed in so the model doesn't depend on the store behind it. Loading and uploading run
// in the background on copies of what they need, then change the model's rows, choice, counters
// and error in a main-thread step that emits changed. The chosen ids are kept apart from the rows
// and are joined with them when names are merged into a selection.
LibraryFileUpload cloudFileUpload(const SignedInContext& context, std::shared_ptr<CloudBackend::Functions> functions,
                           FlamelinkStore::DatabaseProvider databases, std::shared_ptr<CloudBackend::Storage> storage)
{
    CloudFileStore::Services services;
    services.storage = std::move(storage);
    services.functions = std::move(functions);
    services.databases = std::move(databases);
    // Captures copies of the ids and services, so the function can outlive the context it was made
    // from. Each call builds its own store, so uploads running side by side share no store object.
    return [uid = context.uid, tenant = context.tenant.tenant, services](const std::filesystem::path& file)
               -> std::expected<CloudFileStore::Uploaded, std::string> {
        auto uploaded = CloudFileStore(uid, tenant, services).uploadData(file);
        if (uploaded) return std::move(*uploaded);
        return std::unexpected(localizedDescription(uploaded.error()));
    };
}

std::vector<std::filesystem::path> localFiles(const QList<QUrl>& urls)
{
    std::vector<std::filesystem::path> out;
    for (const auto& url : urls)
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) out.emplace_back(url.toLocalFile().toStdString());
    return out;
}

FileLibraryModel::FileLibraryModel(std::string uid, Kind kind, std::shared_ptr<CloudBackend::Firestore> defaultDatabase,
                                   LibraryFileUpload upload, const L10n* l10n, QObject* parent)
    : QObject(parent), uid_(std::move(uid)), kind_(kind), database_(std::move(defaultDatabase)), l10n_(l10n), upload_(std::move(upload))
{
}

void FileLibraryModel::setChosen(std::set<std::string> chosen)
{
    // An equal set emits nothing, so a view that writes its selection back on changed does not
    // loop.
    if (chosen == chosen_) return;
    chosen_ = std::move(chosen);
    Q_EMIT changed();
}

std::optional<FileLibraryModel::File> FileLibraryModel::fileFrom(std::string_view id, const AnyValue::Map& data)
{
    const auto at = [&](std::string_view key) -> const AnyValue* {
        const auto found = data.find(key);
        return found == data.end() ? nullptr : &found->second;
    };
    const auto* file = at("file");
    if (!file || !file->stringValue()) return std::nullopt;
    // Only a stored true hides the record; a missing field or false keeps the row.
    if (const auto* hidden = at("hiddenInFileManager"); hidden && hidden->boolValue() == true) return std::nullopt;
    File out{std::string(id), *file->stringValue(), {}, std::nullopt};
    const auto* original = at("originalFileName");
    // The name the file had when uploaded is preferred for display; without it one is derived from
    // the stored name.
    out.display = original && original->stringValue() ? *original->stringValue() : displayFileName(out.name);
    if (const auto* meta = at("_fl_meta_"); meta && meta->mapValue())
        if (const auto created = meta->mapValue()->find("createdDate"); created != meta->mapValue()->end()) out.date = AssistantItem::dates(&created->second);
    return out;
}

std::optional<FileLibraryModel::Kind> FileLibraryModel::kindFrom(std::string_view raw)
{
    // Compares against rawValue, so the spelling of each kind is kept in one place.
    for (const auto kind : {Kind::files, Kind::images})
        if (raw == rawValue(kind)) return kind;
    return std::nullopt;
}

void FileLibraryModel::load(std::function<void()> done)
{
    loading_ = true;
    Q_EMIT changed();
    const QPointer<FileLibraryModel> guard(this);
    // The worker gets copies of the fields and does not read the model, which belongs to the main
    // thread and may be gone before the query ends.
    inBackground([guard, database = database_, uid = uid_, type = std::string(rawValue(kind_)), done] {
        // Starts out as a failure, so a model without a database ends in the same error branch as
        // a failed query.
        std::expected<CloudBackend::QuerySnapshot, CloudBackend::BackendError> read =
            std::unexpected(CloudBackend::BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::unavailable, "no database"));
        if (database)
            read = database->collection("bestanden")
                       .where("_fl_meta_.createdBy", CloudBackend::FilterOperator::equal, AnyValue(uid))
                       .where("type", CloudBackend::FilterOperator::equal, AnyValue(type))
                       .orderBy("_fl_meta_.createdDate", true)
                       .limit(readLimit)
                       .get();
        onMainThread(guard, [read = std::move(read), done](FileLibraryModel& model) {
            if (read) {
                // Rows are replaced only after a successful read; a failure keeps the earlier
                // ones. The read limit applies before fileFrom drops records, so 200 documents
                // with 5 hidden give 195 rows.
                model.files_.clear();
                for (const auto& document : read->documents)
                    if (auto file = fileFrom(document.id(), document.data())) model.files_.push_back(std::move(*file));
            } else {
                model.error_ = friendlyErrorMessage(read.error(), model.l10n_ ? *model.l10n_ : L10n::shared());
            }
            // Cleared before the signal, so listeners and then done see the finished state.
            model.loading_ = false;
            Q_EMIT model.changed();
            if (done) done();
        });
    });
}

std::vector<std::string> FileLibraryModel::merged(const std::vector<std::string>& selected) const
{
    std::vector<std::string> out;
    const auto add = [&](const std::string& name) {
        // Compares names, not ids, so two chosen rows with the same name add it once.
        if (std::ranges::find(out, name) == out.end()) out.push_back(name);
    };
    for (const auto& name : selected) add(name);
    // Walks the rows, not the chosen ids, to keep the rows' order. With "b", "a" selected and rows
    // "a", "c" chosen, the result is "b", "a", "c".
    for (const auto& file : files_)
        if (chosen_.contains(file.id)) add(file.name);
    return out;
}

void FileLibraryModel::upload(const std::vector<std::filesystem::path>& files, std::function<void()> done)
{
    // With nothing to upload, or no upload function, done runs at once and no signal is sent.
    if (files.empty() || !upload_) {
        if (done) done();
        return;
    }
    const QPointer<FileLibraryModel> guard(this);
    // Shared by all the callbacks of this call, so overlapping calls each count their own files.
    // It is changed only in the main-thread step and needs no lock.
    auto left = std::make_shared<std::size_t>(files.size());
    for (const auto& file : files) {
        ++uploading_;
        inBackground([guard, upload = upload_, file, left, done] {
            auto uploaded = upload(file);
            onMainThread(guard, [uploaded = std::move(uploaded), file, left, done](FileLibraryModel& model) {
                --model.uploading_;
                if (uploaded) {
                    // The row shows the local file name while name holds the stored one. Its date
                    // is this machine's clock, standing in until a load reads the record. Each
                    // finished file goes on top, so the order follows completion, not the order
                    // given.
                    model.files_.insert(model.files_.begin(), File{uploaded->id, uploaded->fileName, file.filename().string(),
                                                                   DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now())});
                    // Choosing has no cap here: an eleventh chosen id makes canSave false until
                    // some are removed.
                    model.chosen_.insert(uploaded->id);
                } else {
                    model.error_ = uploaded.error();
                }
                Q_EMIT model.changed();
                // Failures count down too, so done runs once, after the last file: three files go
                // 3, 2, 1, 0.
                if (--*left == 0 && done) done();
            });
        });
    }
    // One signal announces the raised uploading count for the whole batch.
    Q_EMIT changed();
}

} // namespace Korvane

std::size_t std::hash<Korvane::FileLibraryModel::File>::operator()(const Korvane::FileLibraryModel::File& file) const noexcept
{
    const std::hash<std::string> text;
    std::size_t seed = text(file.id);
    // Each step depends on the seed so far, so the order of the fields matters and swapping name
    // and display normally gives another hash.
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(text(file.name));
    mix(text(file.display));
    // A missing date mixes in a fixed value, so two equal files without dates still hash alike. A
    // field added to File has to be mixed in here or left out knowingly, since equality picks it
    // up by itself.
    mix(file.date ? std::hash<std::int64_t>{}(file.date->seconds) ^ (std::hash<std::int32_t>{}(file.date->nanoseconds) << 1) : 0x5bd1e995ULL);
    return seed;
}
