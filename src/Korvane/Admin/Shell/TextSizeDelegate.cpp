// A table column delegate that measures each distinct text once.

#include "Korvane/Admin/Shell/TextSizeDelegate.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

namespace Korvane::Admin {

QSize TextSizeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* style = option.widget ? option.widget->style() : QApplication::style();
    if (style != style_ || option.font != font_ || option.rect.size() != rect_ || option.features != features_) {
        sizes_.clear();
        style_ = style;
        font_ = option.font;
        rect_ = option.rect.size();
        features_ = option.features;
    }
    // A column of free texts would only fill the table: it keeps the last few.
    if (sizes_.size() > 64) sizes_.clear();
    const auto text = index.data(Qt::DisplayRole).toString();
    if (const auto found = sizes_.constFind(text); found != sizes_.cend()) return *found;
    const auto size = QStyledItemDelegate::sizeHint(option, index);
    sizes_.insert(text, size);
    return size;
}

} // namespace Korvane::Admin
