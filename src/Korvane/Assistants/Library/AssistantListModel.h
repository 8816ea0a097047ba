// The rows of one library list as a list view shows them.

#pragma once

#include "Korvane/Records/AssistantItem.h"
#include "Korvane/Records/AssistantTabs.h"

#include <QAbstractListModel>
#include <QStringList>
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
    enum Role { tagRole = Qt::UserRole + 1, headerRole, descriptionRole, badgeRole, favoriteRole, draftRole, noteRole, collectionRole, listHeaderRole, badgesRole, badgeColoursRole, filesRole, fileCountRole, symbolRole };

    struct Row {
        // A header row has a title and no item.
        QString title;
        const AssistantItem* item = nullptr;
        QString description;
        QString badge;
        bool favorite = false;
        bool draft = false;
        // The collection a header row heads (its rename and delete); none for other headers.
        std::optional<AssistantCollection> collection;
        // A header row that is only a note in the secondary style.
        bool note = false;
        // An item of the one section the user may reorder by dragging.
        bool movable = false;
        // The list's own first row: its title with the count (in `description`) beside it.
        bool listHeader = false;
        QStringList badges;
        // Each badge's colour by name ("#rrggbb"): this model lives without the GUI module.
        QStringList badgeColours;
        int files = 0;
        // `files` as the interface language writes it; empty without files.
        QString fileCount;
        // What a screen reader says for the row: its parts in one text. The name alone when empty.
        QString spoken;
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

    // A dragged row carries its tag as plain text; a drop inside the reorderable section reports
    // that section's record ids in their new order.
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction | Qt::CopyAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) override;

Q_SIGNALS:
    void orderChanged(const std::vector<std::string>& recordIDs);

private:
    // The reorderable section's ids with the dragged one placed before the row `destination`
    // (the end for -1); none when the drag cannot reorder.
    std::optional<std::vector<std::string>> reordered(const QMimeData* data, int destination) const;
    std::vector<Row> rows_;
};

} // namespace Korvane
