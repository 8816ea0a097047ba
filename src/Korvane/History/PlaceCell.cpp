// The history table's place cell: its symbol follows whether the place is a project.

#include "Korvane/History/PlaceCell.h"

#include "Korvane/History/HistoryTableModel.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QPalette>

namespace Korvane {

const char* PlaceCell::placeSymbol(bool placeIsProject) { return placeIsProject ? "shippingbox" : "folder"; }

void PlaceCell::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const auto isProject = index.data(HistoryTableModel::placeIsProjectRole);
    if (option->text.isEmpty() || !isProject.isValid()) return;
    // Secondary, as the text beside it; made at every paint, so it follows the appearance.
    option->icon = tintedSymbolIcon(placeSymbol(isProject.toBool()), option->palette.color(QPalette::PlaceholderText));
    option->features |= QStyleOptionViewItem::HasDecoration;
}

} // namespace Korvane
