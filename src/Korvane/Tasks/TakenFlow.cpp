// How the wrapping layout measures and places its items row by row.

#include "Korvane/Tasks/TakenFlow.h"

#include <QWidget>

#include <algorithm>

namespace Korvane {

TakenFlow::TakenFlow(int spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) { setContentsMargins(0, 0, 0, 0); }

TakenFlow::~TakenFlow()
{
    for (auto* item : items_) delete item;
}

void TakenFlow::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* TakenFlow::itemAt(int index) const
{
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* TakenFlow::takeAt(int index)
{
    if (index < 0 || index >= count()) return nullptr;
    auto* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

QSize TakenFlow::sizeHint() const { return arrange(QRect(0, 0, QWIDGETSIZE_MAX, 0), false); }

QSize TakenFlow::minimumSize() const
{
    QSize size;
    for (const auto* item : items_) size = size.expandedTo(QSize(0, item->sizeHint().height()));
    return size;
}

int TakenFlow::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false).height(); }

void TakenFlow::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

QSize TakenFlow::arrange(const QRect& area, bool place) const
{
    const int width = area.width();
    int x = 0, y = 0, rowHeight = 0, widest = 0;
    bool rowHasItems = false;
    const bool mirrored = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    for (auto* item : items_) {
        const auto ideal = item->sizeHint();
        const int w = std::min(width, ideal.width());
        // Strictly wider than the row: an item that fills it exactly stays.
        if (rowHasItems && x + spacing_ + w > width) {
            y += rowHeight + spacing_;
            x = 0;
            rowHeight = 0;
            rowHasItems = false;
        }
        if (rowHasItems) x += spacing_;
        if (place) {
            const int left = mirrored ? area.right() + 1 - x - w : area.left() + x;
            item->setGeometry(QRect(left, area.top() + y, w, ideal.height()));
        }
        x += w;
        rowHasItems = true;
        rowHeight = std::max(rowHeight, ideal.height());
        widest = std::max(widest, x);
    }
    return items_.empty() ? QSize(0, 0) : QSize(widest, y + rowHeight);
}

} // namespace Korvane
