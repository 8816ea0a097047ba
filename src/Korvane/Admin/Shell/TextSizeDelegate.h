// A table column delegate that measures each distinct text once.

#pragma once

#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>

class QStyle;

namespace Korvane::Admin {

// A column whose cells differ in their text alone (no icon, font or check box of their own), measured
// once per distinct text: a column fitted to its contents measures up to a thousand rows at every
// refill, and laying out the same few words each time costs more than the search before it. Paints
// as the standard delegate does.
class TextSizeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    mutable QHash<QString, QSize> sizes_;
    // What else the measure depends on; a change of any of them measures again.
    mutable QFont font_;
    mutable const QStyle* style_ = nullptr;
    mutable QSize rect_;
    mutable QStyleOptionViewItem::ViewItemFeatures features_;
};

} // namespace Korvane::Admin
