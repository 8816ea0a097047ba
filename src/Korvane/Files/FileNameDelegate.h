// The file table's name column: the name cut in its middle over the processing phase or notice.

#pragma once

#include <QStyledItemDelegate>

namespace Korvane {

// The name column: the file's name, cut in its middle, and under it the backend's processing
// phase beside a turning wheel, or the processing notice after its symbol (red for a failure).
class FileNameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace Korvane
