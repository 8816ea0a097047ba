#include "Korvane/Assistants/Library/AssistantListModel.h"

#include <algorithm>

namespace Korvane {

void AssistantListModel::setRows(std::vector<Row> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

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

int AssistantListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }

QVariant AssistantListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return row.item ? QString::fromStdString(row.item->name()) : row.title;
    case tagRole: return row.item ? QString::fromStdString(row.item->id()) : QString();
    case headerRole: return row.item == nullptr;
    case descriptionRole: return row.description;
    case badgeRole: return row.badge;
    case favoriteRole: return row.favorite;
    case draftRole: return row.draft;
    default: return {};
    }
}

Qt::ItemFlags AssistantListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    return rows_[static_cast<std::size_t>(index.row())].item ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}

} // namespace Korvane
