// The history table's title cell: the kind symbol, the title, and the pinned and offline badges,
// each symbol with its own tooltip.

#pragma once

#include "Korvane/History/HistoryModel.h"

#include <QStyledItemDelegate>

#include <optional>
#include <utility>
#include <vector>

namespace Korvane {

// Paints the title column: the badges follow the title itself, not the cell's far end.
class TitleCell : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The symbol of a row of this kind.
    static const char* kindSymbol(HistoryRow::Kind kind);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index) override;

    // Where each badge stands in the cell, in the order of the model's badges.
    std::vector<QRect> badgeRects(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // Where the kind symbol stands.
    QRect kindRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The tooltip of the symbol under `point`: the kind's text, or the badge's own; none over the title.
    std::optional<QString> tooltipAt(const QStyleOptionViewItem& option, const QModelIndex& index, QPoint point) const;

private:
    // The option for the title text, narrowed by the badges' room.
    QStyleOptionViewItem textOption(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

} // namespace Korvane
