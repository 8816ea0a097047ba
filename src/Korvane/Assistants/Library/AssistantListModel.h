#pragma once

#include "Korvane/Records/AssistantItem.h"

#include <QAbstractListModel>
#include <QString>

#include <optional>
#include <vector>

namespace Korvane {

// The rows of one library list as a list view shows them: section headers (drafts, collections)
// and items. Replaced whole on every change of the library, the tab, the filter or the search:
// an item row points into the library's lists, which live until that change, so a keystroke
// copies no record.
class AssistantListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { tagRole = Qt::UserRole + 1, headerRole, descriptionRole, badgeRole, favoriteRole, draftRole };

    struct Row {
        // A header row has a title and no item.
        QString title;
        const AssistantItem* item = nullptr;
        QString description;
        QString badge;
        bool favorite = false;
        bool draft = false;
    };

    using QAbstractListModel::QAbstractListModel;

    void setRows(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return rows_; }
    // The row of an item tag, -1 when it is not listed.
    int rowOf(const std::string& tag) const;
    int itemCount() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<Row> rows_;
};

} // namespace Korvane
