// How a project page's rows and its empty state are laid out and painted.

#include "Korvane/Projects/ProjectRowDelegate.h"

#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/ItemBackdrop.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/TextLines.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>

#include <algorithm>

namespace Korvane {

namespace {

// Lays out and paints list rows made of a wrapped title, a caption with an optional trailing text
// and an optional due line, plus a separate centred empty state. sizeHint and paint both get their
// lines from layout, for a text width reduced by the same button room and insets, so the height
// reserved matches what is drawn. A change to widths, fonts or line counts in one of them has to
// be made in the other. The empty state has its own pair, paintEmptyState and emptyStateSize,
// which must agree in the same way.
constexpr int defaultCaptionLines = 2;
int captionLinesOf(const QModelIndex& index)
{
    const auto lines = index.data(ProjectRowDelegate::captionLinesRole);
    return lines.isValid() ? lines.toInt() : defaultCaptionLines;
}
// The text area without the room the row's buttons take at its trailing end.
QRect beforeButtons(QRect area, const QModelIndex& index, Qt::LayoutDirection direction)
{
    // A row without the role yields 0. The clamp leaves at least one pixel for text: an area 100
    // wide with 130 asked for gives up 99.
    const int buttons =
        std::clamp(index.data(ProjectRowDelegate::trailingRole).toInt(), 0, std::max(0, area.width() - 1));
    // The trailing end is on the left in a right-to-left layout, so the left edge moves there.
    return direction == Qt::RightToLeft ? area.adjusted(buttons, 0, 0, 0) : area.adjusted(0, 0, -buttons, 0);
}
constexpr int inset = 2;
constexpr int minimumHeight = 44;
constexpr int emptySymbolSize = 40;
constexpr int emptySpacing = 8;
constexpr int emptyPadding = 24;
constexpr int dueSymbolGap = 4;

} // namespace

ProjectRowDelegate::ProjectRowDelegate(int titleLines, QObject* parent) : QStyledItemDelegate(parent), titleLines_(titleLines) {}

QStringList ProjectRowDelegate::wrapped(const QString& text, const QFont& font, int width, int lines)
{
    // The layout ends a line at a line separator only.
    QString laid = text;
    // One character replaces one character, so the positions found in the laid text keep the
    // length and order of the original.
    laid.replace(u'\n', QChar::LineSeparator);
    const auto starts = wrappedLineStarts(laid, font, width, lines);
    // A soft wrap leaves its space at the end of the line; a line break leaves itself there.
    const auto withoutTrailingSpace = [](QString line) {
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        return line;
    };
    QStringList result;
    for (qsizetype index = 0; index < starts.size(); ++index) {
        // The last permitted line takes all the remaining text, not just its own wrapped part, so
        // that elidedText sees the overflow and ends it with an ellipsis. With lines at 0 or below
        // this branch is never taken.
        if (lines > 0 && index == lines - 1) {
            auto rest = laid.mid(starts[index]);
            // The last line ends at a line break; what follows it is left out behind an ellipsis.
            if (const auto lineBreak = rest.indexOf(QChar::LineSeparator); lineBreak >= 0) {
                // Only text after the break earns an ellipsis. With one line allowed, "ab", a
                // break and "cd" gives 3 < 5 and so "ab…", while "ab" and a closing break gives 3
                // < 3, false, and plain "ab".
                const bool more = lineBreak + 1 < rest.size();
                rest = withoutTrailingSpace(rest.left(lineBreak)) + (more ? QString(QChar(0x2026)) : QString());
            }
            result << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // A line runs to the start of the next one, or to the end of the text. For "one two" with
        // starts 0 and 4 the first piece is "one " and loses its space.
        const auto end = index + 1 < starts.size() ? starts[index + 1] : laid.size();
        result << withoutTrailingSpace(laid.mid(starts[index], end - starts[index]));
    }
    return result;
}

QFont ProjectRowDelegate::emptyTitleFont(const QFont& font)
{
    auto title = font;
    // A font of 10 points gives a title of 13. Painting and measuring both call this method, so
    // their line breaks agree.
    title.setPointSizeF(font.pointSizeF() * 1.3);
    title.setBold(true);
    return title;
}

ProjectRowDelegate::Layout ProjectRowDelegate::layout(const QModelIndex& index, const QFont& font, int width) const
{
    const auto text = index.data(Qt::DisplayRole).toString();
    const auto small = captionFont(font);
    Layout result;
    // A valid caption role makes the whole display text the title. Without it the display text
    // carries both parts, divided at its first line break.
    if (const auto caption = index.data(captionRole); caption.isValid()) {
        result.title = wrapped(text, font, width, titleLines_);
        result.trail = index.data(captionTrailRole).toString();
        if (result.trail.isEmpty()) {
            result.caption = wrapped(caption.toString(), small, width, captionLinesOf(index));
        } else {
            // One line: the caption shortened so that the trail still fits after it.
            const QFontMetrics metrics(small);
            // A trail wider than the row would make the room negative, so it stops at 0.
            const int room = std::max(0, width - metrics.horizontalAdvance(result.trail) - captionGap);
            // The list gets exactly one entry even when the caption is empty, so sizeHint still
            // counts a line for the trail to stand on.
            result.caption = {metrics.elidedText(caption.toString(), Qt::ElideRight, room)};
        }
        return result;
    }
    const auto split = text.indexOf(u'\n');
    result.title = wrapped(split < 0 ? text : text.left(split), font, width, titleLines_);
    // Only the first break divides; simplified turns later breaks and runs of spaces into single
    // spaces. "Report", a break and "still  running" gives the title "Report" and the caption
    // "still running".
    if (split >= 0) result.caption = wrapped(text.mid(split + 1).simplified(), small, width, captionLinesOf(index));
    return result;
}

void ProjectRowDelegate::paintEmptyState(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto text = index.data(Qt::DisplayRole).toString();
    const auto split = text.indexOf(u'\n');
    const auto title = split < 0 ? text : text.left(split);
    const auto description = split < 0 ? QString() : text.mid(split + 1);
    const auto area = option.rect.adjusted(emptyPadding, emptyPadding, -emptyPadding, -emptyPadding);
    const auto secondary = option.palette.color(QPalette::PlaceholderText);
    painter->save();
    // The device's pixel ratio is passed along so the symbol can be rendered for the screen it is
    // painted on.
    const auto symbol = symbolPixmap(index.data(emptyStateRole).toString().toStdString(), emptySymbolSize, secondary,
                                     painter->device()->devicePixelRatioF());
    int top = area.top();
    painter->drawPixmap(QRect(area.center().x() - emptySymbolSize / 2, top, emptySymbolSize, emptySymbolSize), symbol);
    top += emptySymbolSize + emptySpacing;
    const auto titleFont = emptyTitleFont(option.font);
    painter->setFont(titleFont);
    painter->setPen(option.palette.color(QPalette::Text));
    // The 10000 is only a generous height for measuring. The flags match those of the drawing
    // call, so the text wraps at the same places and the description starts below the real last
    // title line.
    const int titleHeight = QFontMetrics(titleFont).boundingRect(QRect(area.left(), top, area.width(), 10000), Qt::AlignHCenter | Qt::TextWordWrap, title).height();
    painter->drawText(QRect(area.left(), top, area.width(), titleHeight), Qt::AlignHCenter | Qt::TextWordWrap, title);
    top += titleHeight + emptySpacing / 2;
    painter->setFont(option.font);
    painter->setPen(secondary);
    // The + 1 is there because QRect::bottom() is the last row inside: from top 60 to bottom 99
    // there are 40 rows of pixels.
    painter->drawText(QRect(area.left(), top, area.width(), area.bottom() - top + 1), Qt::AlignHCenter | Qt::TextWordWrap, description);
    painter->restore();
}

QSize ProjectRowDelegate::emptyStateSize(const QStyleOptionViewItem& option, const QModelIndex& index, int width) const
{
    const auto text = index.data(Qt::DisplayRole).toString();
    const auto split = text.indexOf(u'\n');
    // In a view narrower than the two paddings, 48 together, the text width would drop to 0 or
    // below; 1 keeps the rectangle valid.
    const int inner = std::max(1, width - 2 * emptyPadding);
    const int title = QFontMetrics(emptyTitleFont(option.font))
                          .boundingRect(QRect(0, 0, inner, 10000), Qt::AlignHCenter | Qt::TextWordWrap, split < 0 ? text : text.left(split))
                          .height();
    const int description = QFontMetrics(option.font)
                                .boundingRect(QRect(0, 0, inner, 10000), Qt::AlignHCenter | Qt::TextWordWrap, split < 0 ? QString() : text.mid(split + 1))
                                .height();
    // The terms follow the steps of paintEmptyState from top to bottom. The fixed parts make 48 +
    // 40 + 8 + 4 = 100, so a title 20 high and a description 16 high give 136.
    return {width, 2 * emptyPadding + emptySymbolSize + emptySpacing + title + emptySpacing / 2 + description};
}

void ProjectRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The empty state returns before the backdrop is drawn, so it never shows a selection or hover
    // background from it.
    if (index.data(emptyStateRole).isValid()) return paintEmptyState(painter, option, index);
    QStyleOptionViewItem plain = option;
    initStyleOption(&plain, index);
    // The backdrop comes first, as the text is painted over it; the style it returns also
    // determines where the text area lies beside the icon.
    const auto* style = drawItemBackdrop(painter, plain);
    const auto area = beforeButtons(
        style->subElementRect(QStyle::SE_ItemViewItemText, &plain, plain.widget).adjusted(inset, inset, -inset, -inset),
        index, plain.direction);
    const auto lines = layout(index, plain.font, area.width());
    const auto alignment = (plain.direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop | Qt::TextSingleLine;
    const QFontMetrics first(plain.font);
    const auto caption = captionFont(plain.font);
    const QFontMetrics small(caption);
    // A title alone stands centred, as a single line does; with a caption the stack starts at the
    // top, so a row still sized for another width keeps its title first and its caption below.
    const int height = static_cast<int>(lines.title.size()) * first.lineSpacing();
    // A due line counts as well as a caption. In an area 40 high a lone title line of 16 starts 12
    // down, and a title taller than the area starts at its top, not above it.
    const bool alone = lines.caption.isEmpty() && index.data(dueRole).toString().isEmpty();
    int top = area.top() + (alone ? std::max(0, (area.height() - height) / 2) : 0);
    painter->save();
    painter->setFont(plain.font);
    painter->setPen(plain.palette.color(QPalette::Text));
    for (const auto& line : lines.title) {
        painter->drawText(QRect(area.left(), top, area.width(), first.lineSpacing()), alignment, line);
        top += first.lineSpacing();
    }
    painter->setFont(caption);
    painter->setPen(plain.palette.color(QPalette::PlaceholderText));
    // Kept because top moves on past the caption, while the trail belongs on the caption's first
    // line.
    const int captionTop = top;
    for (const auto& line : lines.caption) {
        painter->drawText(QRect(area.left(), top, area.width(), small.lineSpacing()), alignment, line);
        top += small.lineSpacing();
    }
    if (!lines.trail.isEmpty()) {
        const auto& before = lines.caption.value(0);
        // With no caption text the trail starts at the leading edge without a gap. Otherwise it
        // follows the shortened caption, for which layout set aside the trail's width and the same
        // gap.
        const int offset = before.isEmpty() ? 0 : small.horizontalAdvance(before) + captionGap;
        const QRect rest =
            plain.direction == Qt::RightToLeft
                ? QRect(area.left(), captionTop, std::max(0, area.width() - offset), small.lineSpacing())
                : QRect(area.left() + offset, captionTop, std::max(0, area.width() - offset), small.lineSpacing());
        painter->drawText(rest, alignment, lines.trail);
    }
    if (const auto due = index.data(dueRole).toString(); !due.isEmpty()) {
        // The clock symbol, then the label, both in the accent colour, from the leading edge.
        const auto accent = plain.palette.color(QPalette::Highlight);
        const int size = small.height();
        const auto symbol = symbolPixmap("clock.badge.exclamationmark", size, accent, painter->device()->devicePixelRatioF());
        const bool mirrored = plain.direction == Qt::RightToLeft;
        // After the captions, top stands at the first free line, the one sizeHint adds for a due
        // label. The symbol is centred in that line's height, and the + 1 makes it end on the last
        // column when mirrored.
        const QRect symbolRect(mirrored ? area.right() - size + 1 : area.left(), top + (small.lineSpacing() - size) / 2, size, size);
        painter->drawPixmap(symbolRect, symbol);
        painter->setPen(accent);
        // The label gets what the symbol and its gap leave and is shortened to one line, which is
        // why sizeHint can count exactly one.
        const int room = area.width() - size - dueSymbolGap;
        const QRect label(mirrored ? area.left() : area.left() + size + dueSymbolGap, top, room, small.lineSpacing());
        painter->drawText(label, alignment, small.elidedText(due, Qt::ElideRight, room));
    }
    painter->restore();
}

QSize ProjectRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    auto size = QStyledItemDelegate::sizeHint(option, index);
    QStyleOptionViewItem plain = option;
    initStyleOption(&plain, index);
    // The row is as wide as the list's viewport, not as its text: the text wraps beside the icon.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
        // The rectangle has to be set before the style is asked for the text area, since that area
        // is computed inside it; the wrapping would otherwise follow another width than the one
        // painted.
        size.setWidth(view->viewport()->width());
        plain.rect = QRect(0, 0, size.width(), size.height());
    }
    if (index.data(emptyStateRole).isValid()) return emptyStateSize(plain, index, size.width());
    // An option without a widget falls back to the application's style.
    const auto* style = plain.widget ? plain.widget->style() : QApplication::style();
    // Button room and one inset on each side are taken off as in paint. If the two widths
    // differed, a title could wrap to more lines than the height allows for.
    const int width =
        beforeButtons(style->subElementRect(QStyle::SE_ItemViewItemText, &plain, plain.widget), index, plain.direction)
            .width() -
        2 * inset;
    const auto lines = layout(index, plain.font, width);
    const int dueLines = index.data(dueRole).toString().isEmpty() ? 0 : 1;
    // The fixed extra is 4 * 2 + 6 = 14. Two title lines of 18 and one caption line of 14 give 36
    // + 14 + 14 = 64; a single title line gives 32, so the minimum of 44 applies.
    const int height = static_cast<int>(lines.title.size()) * QFontMetrics(plain.font).lineSpacing()
                       + (static_cast<int>(lines.caption.size()) + dueLines) * QFontMetrics(captionFont(plain.font)).lineSpacing()
                       + 4 * inset + 6;
    // The base size takes part too, so a row is never lower than the standard delegate wants, for
    // instance for a tall icon.
    return {size.width(), std::max({size.height(), height, minimumHeight})};
}

} // namespace Korvane
