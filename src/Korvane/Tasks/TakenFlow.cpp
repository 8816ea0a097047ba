// How the wrapping layout measures and places its items row by row.

#include "Korvane/Tasks/TakenFlow.h"

#include <QWidget>

#include <algorithm>

namespace Korvane {

// Places items side by side and wraps them onto a new row when the width runs out. One routine
// splits the items into rows, and both measuring and placing use it, so the reported height
// matches what is laid out. Rows hold indexes into the item list and are worked out afresh on each
// call.
TakenFlow::TakenFlow(int spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) { setContentsMargins(0, 0, 0, 0); }

TakenFlow::~TakenFlow()
{
    // The layout owns its items until takeAt hands one to the caller.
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

std::vector<TakenFlow::Row> TakenFlow::rows(int width) const
{
    std::vector<Row> result;
    if (items_.empty()) return result;
    Row current;
    for (int index = 0; index < count(); ++index) {
        const auto ideal = items_[static_cast<std::size_t>(index)]->sizeHint();
        const int w = std::min(width, ideal.width());
        // With width 100 and spacing 6, items of 40 and 50 fill 96, so a third of 30 wraps. The
        // emptiness test keeps an item as wide as the row from leaving an empty row before it.
        if (!current.items.empty() && current.width + spacing_ + w > width) {
            const int below = current.y + current.height + spacing_;
            result.push_back(std::move(current));
            current = Row{};
            current.y = below;
        }
        current.width += w + (current.items.empty() ? 0 : spacing_);
        current.items.push_back(index);
        current.height = std::max(current.height, ideal.height());
    }
    result.push_back(std::move(current));
    return result;
}

QSize TakenFlow::sizeFor(int width) const
{
    const auto laid = rows(width);
    if (laid.empty()) return QSize(0, 0);
    int widest = 0;
    for (const auto& row : laid) widest = std::max(widest, row.width);
    return QSize(widest, laid.back().y + laid.back().height);
}

QSize TakenFlow::sizeHint() const { return sizeFor(QWIDGETSIZE_MAX); }

QSize TakenFlow::minimumSize() const
{
    QSize size;
    // The minimum width stays 0, so the parent may narrow the layout and make it wrap.
    for (const auto* item : items_) size = size.expandedTo(QSize(0, item->sizeHint().height()));
    return size;
}

int TakenFlow::heightForWidth(int width) const { return sizeFor(width).height(); }

void TakenFlow::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    // Right to left the rows start at the right edge, as the window's other layouts mirror.
    const bool mirrored = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    for (const auto& row : rows(rect.width())) {
        int x = 0;
        for (const int index : row.items) {
            auto* item = items_[static_cast<std::size_t>(index)];
            const auto ideal = item->sizeHint();
            // Must cap the width just as rows() does, or items would overrun their row.
            const int w = std::min(rect.width(), ideal.width());
            // right() is the last pixel inside, hence the 1: in a rectangle from 0 to 99, a first
            // item of 40 starts at 60.
            const int left = mirrored ? rect.right() + 1 - x - w : rect.left() + x;
            item->setGeometry(QRect(left, rect.top() + row.y, w, ideal.height()));
            x += w + spacing_;
        }
    }
}

} // namespace Korvane
