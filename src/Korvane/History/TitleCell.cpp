// Where the title cell's symbols stand, and whose tooltip a pointer over one of them shows.

#include "Korvane/History/TitleCell.h"

#include "Korvane/History/HistoryTableModel.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace Korvane {

namespace {

// Paints the title column as Qt's standard item, narrowed to leave room for badges, and then draws
// the badges right after the title's text. Painting and the tooltip's hit test both take their
// rectangles from badgeRects, so a pointer meets the symbols where they were drawn. That
// calculation lays the cell out with the same narrowed option the standard painting receives.
// Symbols and tips come from the table model and belong together by position.
constexpr int badgeStep = 16;

} // namespace

QStyleOptionViewItem TitleCell::textOption(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto badges = index.data(HistoryTableModel::badgesRole).toStringList();
    QStyleOptionViewItem text = option;
    // Two badges reserve 32 pixels: a cell 200 wide leaves 168 for symbol and title. The room goes
    // off the right edge, or off the left in a mirrored layout.
    const int room = static_cast<int>(badges.size()) * badgeStep;
    if (option.direction == Qt::RightToLeft) text.rect.setLeft(text.rect.left() + room);
    else text.rect.setRight(text.rect.right() - room);
    return text;
}

std::vector<QRect> TitleCell::badgeRects(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto badges = index.data(HistoryTableModel::badgesRole).toStringList();
    const int room = static_cast<int>(badges.size()) * badgeStep;
    QStyleOptionViewItem laidOut = textOption(option, index);
    // Fills in the title, font and icon; without them the style could not tell where the text
    // begins.
    initStyleOption(&laidOut, index);
    const auto* style = laidOut.widget ? laidOut.widget->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &laidOut, laidOut.widget);
    // The gap Qt's common style leaves on each side of an item's text, so the measured width
    // matches the painted one.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, laidOut.widget) + 1;
    // A title too long for its room is cut short, so it counts for no more than the rectangle it
    // gets.
    const int textWidth = std::min(laidOut.fontMetrics.horizontalAdvance(laidOut.text) + 2 * margin, textRect.width());
    // With one badge, a cell ending at 199 and text starting at 24, a title 100 wide puts the
    // badge at 128. A title filling 160 would put it at 188, so the limit of 185 applies and the
    // symbol stays inside the cell. The mirrored branch works the same way from the right.
    int x = option.direction == Qt::RightToLeft ? std::max(option.rect.left() + 2, textRect.right() - textWidth - room + 2)
                                                : std::min(option.rect.right() - room + 2, textRect.left() + textWidth + 4);
    std::vector<QRect> rects;
    // Each symbol is 12 pixels square and centred on the row; the step of 16 leaves 4 between
    // neighbours.
    for (qsizetype i = 0; i < badges.size(); ++i, x += badgeStep) rects.emplace_back(x, option.rect.center().y() - 6, 12, 12);
    return rects;
}

// Uses the narrowed layout too, since in a mirrored cell the full width could move the symbol.
QRect TitleCell::kindRect(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem laidOut = textOption(option, index);
    initStyleOption(&laidOut, index);
    const auto* style = laidOut.widget ? laidOut.widget->style() : QApplication::style();
    return style->subElementRect(QStyle::SE_ItemViewItemDecoration, &laidOut, laidOut.widget);
}

void TitleCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, textOption(option, index), index);
    const auto badges = index.data(HistoryTableModel::badgesRole).toStringList();
    // Small and secondary, as a caption beside the title; on a selected row in the selection's text colour.
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const auto colour = option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText);
    const auto rects = badgeRects(option, index);
    for (std::size_t i = 0; i < rects.size(); ++i)
        tintedSymbolIcon(badges[static_cast<qsizetype>(i)].toStdString(), colour).paint(painter, rects[i]);
}

std::optional<QString> TitleCell::tooltipAt(const QStyleOptionViewItem& option, const QModelIndex& index, QPoint point) const
{
    const auto tips = index.data(HistoryTableModel::badgeTipsRole).toStringList();
    const auto rects = badgeRects(option, index);
    // Tips and badges are read through separate roles, so both lengths bound the search.
    for (std::size_t i = 0; i < rects.size() && i < static_cast<std::size_t>(tips.size()); ++i)
        if (rects[i].contains(point)) return tips[static_cast<qsizetype>(i)];
    // The column's ordinary tooltip describes the kind, so it is given over that symbol alone.
    if (kindRect(option, index).contains(point)) return index.data(Qt::ToolTipRole).toString();
    return std::nullopt;
}

bool TitleCell::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (!event || !view || event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    // The event's position and the option's rectangle share the viewport's coordinates, so they
    // compare directly.
    if (const auto tip = tooltipAt(option, index, event->pos()); tip && !tip->isEmpty()) QToolTip::showText(event->globalPos(), *tip, view);
    else QToolTip::hideText();
    // Reports the event as handled even over the bare title; otherwise the kind's tooltip could
    // appear for the whole cell.
    return true;
}

const char* TitleCell::kindSymbol(HistoryRow::Kind kind)
{
    switch (kind) {
    case HistoryRow::Kind::assistant: return "sparkles";
    case HistoryRow::Kind::role: return "theatermasks";
    case HistoryRow::Kind::lesson: return "graduationcap";
    case HistoryRow::Kind::plain: break;
    }
    return "bubble.left.and.bubble.right";
}

} // namespace Korvane
