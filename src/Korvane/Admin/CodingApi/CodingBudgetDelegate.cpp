// How the budget cell draws its bar, amounts and renewal symbol, and how wide it asks to be.

#include "Korvane/Admin/CodingApi/CodingBudgetDelegate.h"

#include "Korvane/Admin/CodingApi/CodingApiRecords.h"
#include "Korvane/Widgets/ItemBackdrop.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QTextCharFormat>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Korvane::Admin {

namespace {

// The amounts in the callout size, their digits of one width so that amounts line up down the column. Qt
// offers no tabular figures: the digits take the fixed-pitch face, spaced to the advance of the callout
// face's widest digit, so they line up without making the amounts wider than that face's own figures.
struct AmountsLayout {
    QTextLayout layout;
    AmountsLayout(const QString& text, const QStyleOptionViewItem& option) : layout(text)
    {
        auto callout = option.font;
        callout.setPointSizeF(callout.pointSizeF() * 12.0 / 13.0);
        layout.setFont(callout);
        const QFontMetricsF calloutMetrics(callout);
        qreal widest = 0;
        for (char16_t digit = u'0'; digit <= u'9'; ++digit) widest = std::max(widest, calloutMetrics.horizontalAdvance(QChar(digit)));
        auto fixed = monospacedFont(callout);
        const QFontMetricsF fixedMetrics(fixed);
        fixed.setLetterSpacing(QFont::AbsoluteSpacing, widest - fixedMetrics.horizontalAdvance(QChar(u'0')));
        QTextCharFormat digits;
        digits.setFont(fixed);
        QList<QTextLayout::FormatRange> ranges;
        for (int at = 0; at < text.size(); ++at) {
            // Other digits (Arabic-Indic ones, say) the fixed face lacks would only fall back to another face.
            if (text[at] < u'0' || text[at] > u'9') continue;
            if (!ranges.isEmpty() && ranges.back().start + ranges.back().length == at) ++ranges.back().length;
            else ranges.append({at, 1, digits});
        }
        layout.setFormats(ranges);
        layout.beginLayout();
        auto line = layout.createLine();
        if (line.isValid()) line.setLineWidth(std::numeric_limits<int>::max() / 4);
        layout.endLayout();
    }
    QTextLine line() const { return layout.lineCount() ? layout.lineAt(0) : QTextLine(); }
    qreal width() const { return line().isValid() ? line().naturalTextWidth() : 0; }
};

} // namespace

void CodingBudgetDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    const auto* style = drawItemBackdrop(painter, base);
    if (!index.data(LiveRole).toBool()) return;
    const auto spent = index.data(SpentRole).toLongLong();
    const auto budget = index.data(BudgetRole).toLongLong();
    QStyleOptionProgressBar bar;
    bar.rect = QRect(option.rect.left() + 4, option.rect.center().y() - 5, 60, 10);
    bar.minimum = 0;
    bar.maximum = static_cast<int>(std::clamp<qlonglong>(std::max<qlonglong>(budget, 1), 1, std::numeric_limits<int>::max()));
    bar.progress = static_cast<int>(std::clamp<qlonglong>(spent, 0, bar.maximum));
    bar.state = option.state | QStyle::State_Horizontal;
    bar.palette = option.palette;
    const auto tint = budgetTint(spent, budget);
    bar.palette.setColor(QPalette::Highlight, tint == BudgetTint::red      ? QColor(0xc6, 0x28, 0x28)
                                              : tint == BudgetTint::orange ? QColor(0xef, 0x6c, 0x00)
                                                                           : option.palette.color(QPalette::Highlight));
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
    // The amounts, in the callout size, stand 6 points from the bar and from the renewal symbol, never under it.
    const bool reload = index.data(Qt::ToolTipRole).isValid();
    const auto textRect = option.rect.adjusted(4 + 60 + 6, 0, reload ? -(4 + 14 + 6) : -4, 0);
    AmountsLayout amounts(index.data(Qt::DisplayRole).toString(), option);
    painter->save();
    // Amounts too long for the cell are cut at its edge, never drawn under the renewal symbol.
    painter->setClipRect(textRect);
    painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    const auto line = amounts.line();
    if (line.isValid()) amounts.layout.draw(painter, QPointF(textRect.left(), textRect.center().y() - line.height() / 2.0 + 0.5));
    painter->restore();
    if (reload) {
        const auto icon = symbolIcon("arrow.clockwise");
        icon.paint(painter, QRect(option.rect.right() - 4 - 14, option.rect.center().y() - 7, 14, 14));
    }
}

QSize CodingBudgetDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The bar and its gaps on the left, the amounts in the callout size they are drawn in, the renewal
    // symbol (when shown) on the right, as paint() lays them out.
    auto size = QStyledItemDelegate::sizeHint(option, index);
    const bool reload = index.data(Qt::ToolTipRole).isValid();
    const int amounts =
        index.data(LiveRole).toBool() ? static_cast<int>(std::lround(AmountsLayout(index.data(Qt::DisplayRole).toString(), option).width())) + 1 : 0;
    size.setWidth(4 + 60 + 6 + amounts + (reload ? 4 + 14 + 6 : 4));
    return size;
}

} // namespace Korvane::Admin
