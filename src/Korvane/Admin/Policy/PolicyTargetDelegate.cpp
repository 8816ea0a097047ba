// How a policy target row draws its title and level, and how high it stands.

#include "Korvane/Admin/Policy/PolicyTargetDelegate.h"

#include "Korvane/Widgets/ItemBackdrop.h"

#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace Korvane::Admin {

namespace {

// A target row: its title and, below it in a smaller grey font, its level; at least 44 points high.
class PolicyTargetDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws the backdrop through the style, then both text lines by hand from the two roles that
    // targetRow() fills.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        drawItemBackdrop(painter, base);
        const auto area = option.rect.adjusted(8, 4, -8, -4);
        // visualAlignment() already turns left into right for right-to-left layouts; AlignAbsolute
        // keeps drawText() from mirroring it a second time.
        const auto align = QStyle::visualAlignment(option.direction, Qt::AlignLeft) | Qt::AlignAbsolute;
        const bool selected = option.state & QStyle::State_Selected;
        // The view uses the same painter for other rows, so pen and font are restored at the end.
        painter->save();
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(option.font);
        const QFontMetrics metrics(option.font);
        painter->drawText(QRect(area.left(), area.top(), area.width(), metrics.height()), align | Qt::AlignVCenter,
                          metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, area.width()));
        auto small = option.font;
        // The same factor as in sizeHint(); change both together, or the second line may no longer
        // fit.
        small.setPointSizeF(small.pointSizeF() * 0.9);
        painter->setFont(small);
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        painter->drawText(QRect(area.left(), area.top() + metrics.height(), area.width(), QFontMetrics(small).height()),
                          align | Qt::AlignVCenter, index.data(Qt::UserRole).toString());
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        auto small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.9);
        // The 8 is the 4 pixel margin above and below that paint() leaves. Line heights of 17 and
        // 15 give 40, raised to 44; 20 and 18 give 46, which stands.
        return {200, std::max(44, QFontMetrics(option.font).height() + QFontMetrics(small).height() + 8)};
    }
};

} // namespace

// A view does not take ownership of its delegate, so the parent given here is what deletes it.
QStyledItemDelegate* makePolicyTargetDelegate(QObject* parent) { return new PolicyTargetDelegate(parent); }

} // namespace Korvane::Admin
