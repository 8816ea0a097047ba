// The row delegate that paints every sidebar row from the model's roles.

#pragma once

#include "Korvane/Widgets/RunStatusBadge.h"
#include "Korvane/Window/GroupHeader.h"

#include <QStyledItemDelegate>

#include <optional>

namespace Korvane {

// Paints every sidebar row from the model's roles: fixed and navigation rows, section and group
// headers, chats with their pin, offline mark and run badge. Mirrors itself for right-to-left.
class SidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Which of a group header's controls lies under a point of the view; none off them and on other rows.
    static std::optional<GroupHeader::Control> groupControlAt(const QStyleOptionViewItem& option,
                                                              const QModelIndex& index, const QPoint& point);

    // Over a chat's run badge: the state's name.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // Where a group header draws the symbol of its kind.
    static QRect groupSymbolArea(const QStyleOptionViewItem& option);
    // Where a chat row draws its run badge.
    static QRect runBadgeArea(const QStyleOptionViewItem& option);

    // The run badge alone, as the chat row draws it at its trailing end; a running run's spinner
    // stands at `phase` of its turn (twelve steps).
    static void paintRunBadge(QPainter* painter, const QRect& area, const QString& state, const QPalette& palette,
                              int phase = 0);
    static constexpr int spinnerSteps = runStatusSpinnerSteps;

    // Moves every spinner one step on.
    void turnSpinners() { phase_ = (phase_ + 1) % spinnerSteps; }

private:
    int phase_ = 0;
};

} // namespace Korvane
