// The history table's place cell: the desktop project or local folder a chat belongs to, or nothing.

#pragma once

#include <QStyledItemDelegate>

namespace Korvane {

// Paints the place column: a project's or a folder's symbol before the place's name.
class PlaceCell : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The symbol of a place that is a project, or a folder.
    static const char* placeSymbol(bool placeIsProject);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace Korvane
