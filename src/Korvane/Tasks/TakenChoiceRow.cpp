// How a choice row paints its dot, title and checkmark and flips its choice on a click or a key.

#include "Korvane/Tasks/TakenChoiceRow.h"

#include "Korvane/Widgets/SymbolIcon.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace Korvane {

// Gives a checkable list its look and its toggling, with the choice itself kept in the model.
// Painting reads the title, decoration and check state from the index, and a left click, Space or
// Select writes the opposite check state back through the model. The delegate holds no state of
// its own. The list is built first, then filled, and its height is fitted last, because the
// fitting counts the items and measures the first one.
QSize TakenChoiceRow::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    auto size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), 32));
    return size;
}

void TakenChoiceRow::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem row = option;
    initStyleOption(&row, index);
    const bool chosen = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    const auto* style = row.widget ? row.widget->style() : QApplication::style();
    // The ground (hover) as the list draws it, without its check box, icon or text.
    row.features &= ~(QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay);
    row.state &= ~QStyle::State_Selected;
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &row, painter, row.widget);
    const auto area = row.rect.adjusted(8, 0, -8, 0);
    // Rectangles below are worked out left to right; this mirrors them within the area when the
    // row runs right to left.
    const auto leading = [&](const QRect& inner) { return QStyle::visualRect(row.direction, area, inner); };
    int x = area.left();
    const auto decoration = index.data(Qt::DecorationRole).value<QIcon>();
    if (!decoration.isNull()) {
        const QRect dot(x, area.center().y() - 6, 12, 12);
        decoration.paint(painter, leading(dot));
        x += 12 + 8;
    }
    const int mark = 16;
    // The mark's room is kept even when unchosen, so the title does not shift on a flip. In a row
    // 200 wide at 0 the area runs from 8 to 191; after a dot x is 28, the title is 139 wide and
    // the mark starts at 176.
    const QRect title(x, area.top(), area.right() - x - mark - 8, area.height());
    const bool enabled = (index.flags() & Qt::ItemIsEnabled) && (row.state & QStyle::State_Enabled);
    painter->save();
    painter->setPen(row.palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter->setFont(row.font);
    painter->drawText(leading(title), Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
                      row.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, title.width()));
    painter->restore();
    if (chosen) {
        const QRect check(area.right() - mark + 1, area.center().y() - mark / 2, mark, mark);
        symbolIcon("checkmark", style).paint(painter, leading(check), Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
    }
}

bool TakenChoiceRow::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const auto flags = index.flags();
    if (!(flags & Qt::ItemIsEnabled) || !(flags & Qt::ItemIsUserCheckable)) return false;
    bool flip = false;
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The flip waits for the release, and a release outside the row leaves the choice alone.
        flip = mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint());
    } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        // Taken here, so that a double click flips it twice rather than also editing it.
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    } else if (event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent*>(event)->key();
        flip = key == Qt::Key_Space || key == Qt::Key_Select;
    }
    if (!flip) return false;
    const bool chosen = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // A partly checked row counts as unchosen and becomes checked. The model's answer is passed
    // on, so a refused change is not reported as handled.
    return model->setData(index, chosen ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

QListWidget* takenChoiceList(QWidget* parent)
{
    auto* list = new QListWidget(parent);
    // A view does not own its delegate, so the list is made its parent to delete it.
    list->setItemDelegate(new TakenChoiceRow(list));
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setMouseTracking(true);
    return list;
}

void takenFitChoiceList(QListWidget* list, int rows)
{
    // The first row's height stands for all rows, and an empty list keeps room for one. Five items
    // with `rows` 3, height 32 and a frame of 1 give 3 * 32 + 2 = 98. `rows` must be at least 1,
    // as clamp needs ordered bounds.
    const int row = std::max(32, list->count() > 0 ? list->sizeHintForRow(0) : 32);
    list->setFixedHeight(std::clamp(list->count(), 1, rows) * row + 2 * list->frameWidth());
}

} // namespace Korvane
