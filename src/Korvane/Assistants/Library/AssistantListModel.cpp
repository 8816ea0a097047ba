// The rows of one library list: section headers and items.

#include "Korvane/Assistants/Library/AssistantListModel.h"

#include "Korvane/Assistants/Library/AssistantRow.h"

#include <QMimeData>

#include <algorithm>

namespace Korvane {

// Holds the flat rows of a library list, answers a view's queries about them by role, and turns a
// drag inside the movable section into a new order of record ids. Rows come in whole through
// setRows(). A drag carries the item's tag as text, reordered() finds that row again and computes
// the ids, and both drop methods rely on it. A drop only emits orderChanged(); rows_ itself stays
// as it was until the next setRows().
void AssistantListModel::setRows(std::vector<Row> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// Headers have no item and are skipped, so the result is an index into all rows, headers included.
int AssistantListModel::rowOf(const std::string& tag) const
{
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].item && rows_[i].item->id() == tag) return static_cast<int>(i);
    return -1;
}

int AssistantListModel::itemCount() const
{
    return static_cast<int>(std::ranges::count_if(rows_, [](const Row& row) { return row.item != nullptr; }));
}

// A valid parent has no children, which keeps the list flat.
int AssistantListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }

QVariant AssistantListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    // A row without spoken text falls through to the display text.
    case Qt::AccessibleTextRole:
        if (!row.spoken.isEmpty()) return row.spoken;
        [[fallthrough]];
    case Qt::DisplayRole: return row.item ? QString::fromStdString(row.item->name()) : row.title;
    // The empty tag of a header is what mimeData() uses to pass it over.
    case tagRole: return row.item ? QString::fromStdString(row.item->id()) : QString();
    case headerRole: return row.item == nullptr;
    case descriptionRole: return row.description;
    case badgeRole: return row.badge;
    case favoriteRole: return row.favorite;
    case draftRole: return row.draft;
    case noteRole: return row.note;
    case listHeaderRole: return row.listHeader;
    case badgesRole: return row.badges;
    case badgeColoursRole: return row.badgeColours;
    case filesRole: return row.files;
    case fileCountRole: return row.fileCount;
    case symbolRole: return row.item ? QString::fromUtf8(AssistantRow{.item = *row.item}.kindIcon()) : QString();
    case collectionRole: return row.collection ? QString::fromStdString(row.collection->id) : QString();
    default: return {};
    }
}

Qt::ItemFlags AssistantListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    if (!row.item) return Qt::ItemIsEnabled;
    // Drops onto an item are accepted only within the movable section; headers can be neither
    // selected nor dragged.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | (row.movable ? Qt::ItemIsDropEnabled : Qt::NoItemFlags);
}

QStringList AssistantListModel::mimeTypes() const { return {QStringLiteral("text/plain")}; }

QMimeData* AssistantListModel::mimeData(const QModelIndexList& indexes) const
{
    // The first row with a tag is carried, and further selected rows are ignored.
    for (const auto& index : indexes)
        if (const auto tag = data(index, tagRole).toString(); !tag.isEmpty()) {
            auto* mime = new QMimeData;
            mime->setText(tag);
            return mime;
        }
    return nullptr;
}

std::optional<std::vector<std::string>> AssistantListModel::reordered(const QMimeData* data, int destination) const
{
    if (!data || !data->hasText()) return std::nullopt;
    const int source = rowOf(data->text().toStdString());
    if (source < 0 || !rows_[static_cast<std::size_t>(source)].movable) return std::nullopt;
    if (destination >= 0 && destination < rowCount() && !rows_[static_cast<std::size_t>(destination)].movable) {
        // Only between the section's own rows, or just after its last one.
        const bool afterLast = destination > 0 && rows_[static_cast<std::size_t>(destination - 1)].movable;
        if (!afterLast) return std::nullopt;
    }
    // The dragged row is left out while counting, so insertAt fits the shortened list. With
    // movable a, b, c in rows 1 to 3, dragging a to row 3 collects b, sets insertAt to 1, adds c,
    // and gives b, a, c. A destination of -1 or rowCount() never matches, so the id goes to the
    // end.
    std::vector<std::string> ids;
    std::optional<std::size_t> insertAt;
    for (int i = 0; i < rowCount(); ++i) {
        const auto& row = rows_[static_cast<std::size_t>(i)];
        if (i == destination) insertAt = ids.size();
        if (row.movable && i != source) ids.push_back(row.item->recordID);
    }
    ids.insert(insertAt ? ids.begin() + static_cast<std::ptrdiff_t>(*insertAt) : ids.end(), rows_[static_cast<std::size_t>(source)].item->recordID);
    return ids;
}

bool AssistantListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex& parent) const
{
    // A drop onto a row arrives as a valid parent, one between rows as `row`; both mean "before
    // that row" to reordered().
    return action == Qt::MoveAction && reordered(data, parent.isValid() ? parent.row() : row).has_value();
}

bool AssistantListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex& parent)
{
    if (action != Qt::MoveAction) return false;
    auto ids = reordered(data, parent.isValid() ? parent.row() : row);
    if (!ids) return false;
    Q_EMIT orderChanged(*ids);
    // The rows come back rebuilt from the stored order; nothing is removed here.
    return false;
}

} // namespace Korvane
