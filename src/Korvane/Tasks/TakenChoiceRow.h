// The choice rows of the task and board editors' lists, and the lists drawn with them.

#pragma once

#include <QStyledItemDelegate>

class QListWidget;

namespace Korvane {

// A choice in a list: its colour dot where it has one, its title, and a checkmark at the trailing
// edge while chosen; at least 32 high, and a click anywhere on it flips the choice.
class TakenChoiceRow : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index) override;
};

// A list drawn with choice rows, its height fitted to at most `rows` of them.
QListWidget* takenChoiceList(QWidget* parent);
void takenFitChoiceList(QListWidget* list, int rows);

} // namespace Korvane
