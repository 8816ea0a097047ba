// The file table's name column: the name cut in its middle over the processing phase or notice.

#pragma once

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QStyledItemDelegate>
#include <QTimer>

namespace Korvane {

// The name column: the file's name, cut in its middle, and under it the backend's processing
// phase beside a turning wheel on one line, or the processing notice after its symbol (red for a
// failure) on at most two lines, the row as tall as they need.
class FileNameCell : public QStyledItemDelegate {
public:
    explicit FileNameCell(QAbstractItemView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The notice's lines at `width`: those it fills, at most two, the second cut off at its end.
    static QStringList noticeLines(const QString& notice, const QFont& font, int width);

private:
    // The room the notice's words have beside their symbol in a cell `width` wide.
    int noticeWidth(const QStyleOptionViewItem& option, int width) const;

    // Turns the wheel: repaints the view while a painted row showed one, and stops once none did.
    QTimer* ticks_;
    QElapsedTimer clock_;
    mutable bool sawBusy_ = false;
};

} // namespace Korvane
