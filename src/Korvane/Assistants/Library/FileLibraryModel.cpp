#include "Korvane/Assistants/Library/FileLibraryModel.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Assistants/Library/AssistantItem.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"

#include <QPointer>

#include <algorithm>

namespace Korvane {

using DesktopCore::AnyValue;

FileLibraryModel::FileLibraryModel(std::string uid, Kind kind, std::shared_ptr<CloudBackend::Firestore> defaultDatabase, const L10n* l10n,
                                   QObject* parent)
    : QObject(parent), uid_(std::move(uid)), kind_(kind), database_(std::move(defaultDatabase)), l10n_(l10n)
{
}

void FileLibraryModel::setChosen(std::set<std::string> chosen)
{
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
    if (const auto* hidden = at("hiddenInFileManager"); hidden && hidden->boolValue() == true) return std::nullopt;
    File out{std::string(id), *file->stringValue(), {}, std::nullopt};
    const auto* original = at("originalFileName");
    out.display = original && original->stringValue() ? *original->stringValue() : displayFileName(out.name);
    if (const auto* meta = at("_fl_meta_"); meta && meta->mapValue())
        if (const auto created = meta->mapValue()->find("createdDate"); created != meta->mapValue()->end()) out.date = AssistantItem::dates(&created->second);
    return out;
}

void FileLibraryModel::load(std::function<void()> done)
{
    loading_ = true;
    Q_EMIT changed();
    const QPointer<FileLibraryModel> guard(this);
    inBackground([guard, database = database_, uid = uid_, type = std::string(kind_ == Kind::files ? "files" : "images"), done] {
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
                model.files_.clear();
                for (const auto& document : read->documents)
                    if (auto file = fileFrom(document.id(), document.data())) model.files_.push_back(std::move(*file));
            } else {
                model.error_ = friendlyErrorMessage(read.error(), model.l10n_ ? *model.l10n_ : L10n::shared());
            }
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
        if (std::ranges::find(out, name) == out.end()) out.push_back(name);
    };
    for (const auto& name : selected) add(name);
    for (const auto& file : files_)
        if (chosen_.contains(file.id)) add(file.name);
    return out;
}

} // namespace Korvane
