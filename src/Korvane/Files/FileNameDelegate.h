// The file table's name column: the name cut in its middle over the processing phase or notice.

#pragma once

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QStyledItemDelegate>
#include <QTimer>

namespace Korvane {

// The name column: the file's name, cut in its middle, and under it the backend's processing
// phase beside a turning wheel, or the processing notice after its symbol (red for a failure).
class FileNameDelegate : public QStyledItemDelegate {
public:
    explicit FileNameDelegate(QAbstractItemView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // Turns the wheel: repaints the view while a painted row showed one, and stops once none did.
    QTimer* ticks_;
    QElapsedTimer clock_;
    mutable bool sawBusy_ = false;
};

} // namespace Korvane
