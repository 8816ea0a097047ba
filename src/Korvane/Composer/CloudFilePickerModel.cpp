// The state of the cloud file picker: its pages of file records, search and selection.

#include "Korvane/Composer/CloudFilePickerModel.h"

#include "Korvane/Backend/ModelThreads.h"

#include <QCollator>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QString>

#include <algorithm>

namespace Korvane {

// Keeps the picker's category, search, selection and loaded page, and emits changed() after each
// change, so a view only has to redraw. load() runs the query in the background with copies of
// what it needs, then writes the result on the main thread. files_ is the loaded page, selection_
// holds the chosen identifiers, and chosen_ keeps the records behind them, so confirm() can still
// hand back a file that a later page or category no longer contains.
CloudFilePickerModel::CloudFilePickerModel(Query query, bool documentsOnly, std::vector<CloudFileRecord> initiallySelected,
                                           QObject* parent)
    : QObject(parent), query_(std::move(query)), documentsOnly_(documentsOnly)
{
    // Kept in the result although older than the loaded page: leaving them out would silently drop
    // attachments the person never deselected.
    for (auto& record : initiallySelected) {
        // The identifier is copied here before the next line moves the record away.
        selection_.insert(record.id);
        chosen_.insert_or_assign(record.id, std::move(record));
    }
}

std::string_view CloudFilePickerModel::rawValue(Category category)
{
    switch (category) {
    case Category::documents:
        return "documents";
    case Category::generated:
        return "generated";
    case Category::uploaded:
        return "uploaded";
    }
    return "documents";
}

// Compares with rawValue, so both directions share one set of words. The match is exact:
// "Generated" with a capital gives none.
std::optional<CloudFilePickerModel::Category> CloudFilePickerModel::categoryFromRawValue(std::string_view raw)
{
    for (const auto category : categories)
        if (rawValue(category) == raw) return category;
    return std::nullopt;
}

std::string CloudFilePickerModel::loadKey() const
{
    return std::string(rawValue(category_)) + "-" + std::to_string(limit_);
}

void CloudFilePickerModel::setCategory(Category category)
{
    // Picking the current category again starts no new load, and a documents-only model ignores
    // the other two.
    if (category == category_ || (documentsOnly_ && category != Category::documents)) return;
    category_ = category;
    Q_EMIT changed();
    load();
}

void CloudFilePickerModel::setSearch(std::string search)
{
    search_ = std::move(search);
    Q_EMIT changed();
}

void CloudFilePickerModel::setSelection(std::set<std::string> selection)
{
    selection_ = std::move(selection);
    for (const auto& id : selection_) {
        // Only identifiers on the loaded page can be looked up; the others keep the record stored
        // for them earlier. Records of deselected files may stay in chosen_, since confirm() goes
        // by selection_.
        const auto record = std::ranges::find(files_, id, &CloudFileRecord::id);
        if (record != files_.end()) chosen_.insert_or_assign(id, *record);
    }
    Q_EMIT changed();
}

std::vector<CloudFileRecord> CloudFilePickerModel::records(const std::vector<Document>& documents)
{
    // Matches "transcription_ab12_part3.mp3", but not "transcription_notes.txt", which lacks the
    // part number.
    static const QRegularExpression transcriptionPart(QStringLiteral("^transcription_[^/]+_part\\d+\\."),
                                                      QRegularExpression::CaseInsensitiveOption);
    std::vector<CloudFileRecord> records;
    for (const auto& [id, data] : documents) {
        // Only a stored true hides a document; a missing field leaves it listed.
        if (const auto hidden = data.find("hiddenInFileManager"); hidden != data.end() && hidden->second.boolValue() == true)
            continue;
        const auto file = data.find("file");
        const auto* name = file == data.end() ? nullptr : file->second.stringValue();
        if (name && transcriptionPart.match(QString::fromStdString(*name)).hasMatch()) continue;
        if (auto record = CloudFileRecord::fromDocument(id, data)) records.push_back(std::move(*record));
    }
    return records;
}

void CloudFilePickerModel::load()
{
    loading_ = true;
    Q_EMIT changed();
    // The key alone cannot tell loads apart: going from documents to generated and back gives
    // "documents-60" twice. With numbers 1, 2 and 3, only the result of 3 is taken.
    const auto generation = ++generation_;
    QPointer<CloudFilePickerModel> guard(this);
    // Everything the query needs is copied in, because the model's fields belong to the main
    // thread and may change while the query runs.
    inBackground([guard, generation, key = loadKey(), query = query_, type = queryType(category_), limit = limit_] {
        std::expected<std::vector<Document>, std::string> result = std::unexpected(std::string());
        if (query) result = query(type, limit);
        onMainThread(guard, [generation, key, result = std::move(result)](CloudFilePickerModel& model) mutable {
            // Only the newest load of the current key is shown; an overtaken one changes nothing.
            if (generation != model.generation_ || key != model.loadKey()) return;
            model.loading_ = false;
            // A failure leaves the earlier files_ in place and only records the error.
            if (!result) {
                model.failed_ = std::move(result.error());
                Q_EMIT model.changed();
                return;
            }
            model.files_ = records(*result);
            // Selected files found on the new page get their fresh record; those not on it keep
            // the one they had.
            for (const auto& record : model.files_)
                if (model.selection_.contains(record.id)) model.chosen_.insert_or_assign(record.id, record);
            model.failed_.reset();
            Q_EMIT model.changed();
        });
    });
}

std::vector<CloudFileRecord> CloudFilePickerModel::visibleFiles() const
{
    // Trimmed, so a search of blanks alone filters nothing. The search looks only through the
    // records already loaded.
    const auto needle = QString::fromStdString(search_).trimmed();
    std::vector<CloudFileRecord> visible;
    for (const auto& record : files_) {
        if (!needle.isEmpty() && !QString::fromStdString(record.name).contains(needle, Qt::CaseInsensitive)) continue;
        // Generated and uploaded images come from the same stored type, so this flag is what
        // separates them.
        if (category_ == Category::generated && !record.generated) continue;
        if (category_ == Category::uploaded && record.generated) continue;
        visible.push_back(record);
    }
    return visible;
}

void CloudFilePickerModel::loadMoreIfNeeded(const std::string& id)
{
    const auto visible = visibleFiles();
    if (visible.empty() || visible.back().id != id) return;
    if (static_cast<int>(files_.size()) < limit_) return;
    // The query takes no offset: a limit of 120 fetches the first 60 again along with the next,
    // and the result replaces the page.
    limit_ += pageSize;
    load();
}

std::vector<CloudFileRecord> CloudFilePickerModel::confirm() const
{
    std::vector<CloudFileRecord> result;
    // The set yields the records in identifier order, which the stable sort below keeps for equal
    // names. An identifier without a known record is left out.
    for (const auto& id : selection_)
        if (const auto found = chosen_.find(id); found != chosen_.end()) result.push_back(found->second);
    // The C locale collates bytes, without numbers by value; file browsers compare as a language does.
    auto locale = QLocale();
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English);
    QCollator collator(locale);
    // Digits compare by value, so "scan 2.pdf" comes before "scan 10.pdf".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::ranges::stable_sort(result, [&](const CloudFileRecord& a, const CloudFileRecord& b) {
        return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
    });
    return result;
}

void CloudFilePickerModel::showPreview(const CloudFileRecord& record)
{
    if (!fetch_) return;
    QPointer<CloudFilePickerModel> guard(this);
    // The copy may arrive after the picker has closed, so the guard is checked before the signal
    // is emitted.
    fetch_(record.storagePath(), [guard](std::optional<std::filesystem::path> local) {
        if (local && guard) Q_EMIT guard->previewReady(QString::fromStdString(local->string()));
    });
}

bool CloudFilePickerModel::previewSelection()
{
    if (selection_.empty()) return false;
    const auto record = std::ranges::find(files_, *selection_.begin(), &CloudFileRecord::id);
    if (record == files_.end()) return false;
    showPreview(*record);
    return true;
}

} // namespace Korvane
