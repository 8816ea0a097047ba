// An alert's severity as a coloured capsule: the detail pane's badge and the table cells' delegate.

#pragma once

#include <QLabel>
#include <QStyledItemDelegate>

namespace Korvane {

// The role of a table cell's severity key, by which the badge delegate colours the cell's capsule.
inline constexpr int severityRole = Qt::UserRole + 3;

// The coloured chip of an alert's severity.
class SeverityBadge : public QLabel {
    Q_OBJECT
public:
    SeverityBadge(const QString& severity, const QString& label, const QString& accessibleTitle, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString severity_;
};

// Draws a table cell's label as the capsule of the severity under `severityRole`.
class SeverityBadgeDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace Korvane
