// How the file name column draws the name, the turning wheel of a file being processed and its notice,
// and how tall its row is.

#include "Korvane/Files/FileNameCell.h"

#include "Korvane/Files/FileStateColours.h"
#include "Korvane/Files/FileTableModel.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/ItemBackdrop.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QTableView>
#include <QTextLayout>

#include <cmath>

namespace Korvane {

namespace {

// The rows' least height, as the table's default.
constexpr int leastRowHeight = 40;

// Shared by paint() and noticeWidth(), so the width a notice is measured at and the width it is
// drawn at stay equal. An option without a widget takes the application's style.
int cellMargin(const QStyleOptionViewItem& option)
{
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
}

} // namespace

// Both sizeHint() and paint() break the notice here; a different wrapping in either would leave
// the row too short or too tall for its text.
QStringList FileNameCell::noticeLines(const QString& notice, const QFont& font, int width)
{
    if (notice.isEmpty() || width <= 0) return {};
    QTextLayout layout(notice, font);
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrapping);
    QStringList lines;
    layout.beginLayout();
    // A line has no text length until its width is set, so setLineWidth() comes before the text is
    // read. The loop ends when the text runs out or two lines are taken.
    for (QTextLine line = layout.createLine(); line.isValid() && lines.size() < 2; line = layout.createLine()) {
        line.setLineWidth(width);
        lines.push_back(notice.mid(line.textStart(), line.textLength()));
        if (lines.size() == 2) {
            // The second line holds the rest, cut off at its end when it does not fit.
            lines.back() = QFontMetrics(font).elidedText(notice.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
        }
    }
    layout.endLayout();
    for (auto& line : lines) line = line.trimmed();
    return lines;
}

// Mirrors the arithmetic in paint(): both margins, then the symbol, which is as wide as a caption
// line is high, and a gap of 4. With a width of 200, a margin of 3 and a caption height of 14, 176
// is left. Change the two together.
int FileNameCell::noticeWidth(const QStyleOptionViewItem& option, int width) const
{
    const int size = QFontMetrics(captionFont(option.font)).height();
    return width - 2 * cellMargin(option) - size - 4;
}

QSize FileNameCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize hint = QStyledItemDelegate::sizeHint(option, index);
    const QString note = index.data(FileTableModel::noteRole).toString();
    int lines = note.isEmpty() ? 0 : 1;
    // A busy row's phase is cut to one line in paint(), so only a notice has to be wrapped to
    // learn its height.
    if (!note.isEmpty() && !index.data(FileTableModel::busyRole).toBool()) {
        const auto* table = qobject_cast<const QTableView*>(parent());
        const int width = table ? table->columnWidth(index.column()) : option.rect.width();
        lines = std::max<int>(1, noticeLines(note, captionFont(option.font), noticeWidth(option, width)).size());
    }
    // With a name 17 high and captions 14 high, two notice lines need 4 + 17 + 28 + 4 = 53 and
    // raise the row; one line needs 39, so the least height of 40 holds.
    const int needed = 4 + option.fontMetrics.height() + lines * QFontMetrics(captionFont(option.font)).height() + 4;
    hint.setHeight(std::max({hint.height(), leastRowHeight, needed}));
    return hint;
}

// The timer is not started here: paint() starts it when it first draws a wheel, so a table without
// busy rows has no ticks.
FileNameCell::FileNameCell(QAbstractItemView* view) : QStyledItemDelegate(view), ticks_(new QTimer(this))
{
    clock_.start();
    ticks_->setInterval(80);
    connect(ticks_, &QTimer::timeout, this, [this, view] {
        // Each tick clears the flag and asks for a repaint, and a wheel drawn in that repaint sets
        // it again. Once the last wheel is gone or scrolled out of sight, the flag is still clear
        // at the next tick and the timer stops.
        if (!sawBusy_) return ticks_->stop();
        sawBusy_ = false;
        view->viewport()->update();
    });
}

void FileNameCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The model's text reaches the option only through initStyleOption(), so the name and the
    // backdrop use this filled copy.
    QStyleOptionViewItem shown(option);
    initStyleOption(&shown, index);
    const QString name = shown.text;
    const QString note = index.data(FileTableModel::noteRole).toString();
    drawItemBackdrop(painter, shown);
    // The text margin of a one-line cell, so both kinds of row line up.
    const int margin = cellMargin(option);
    const QRect area = option.rect.adjusted(margin, 2, -margin, -2);
    const bool selected = option.state & QStyle::State_Selected;
    const QColor secondary = option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText);
    const bool faded = index.data(FileTableModel::faintRole).toBool();
    painter->save();
    // Selection wins over fading, as the text must stand out from the highlight; the notice's red
    // gives way to it in the same manner below.
    painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : faded ? secondary : option.palette.color(QPalette::Text));
    const QString elidedName = option.fontMetrics.elidedText(name, Qt::ElideMiddle, area.width());
    if (note.isEmpty()) {
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeading, elidedName);
    } else {
        const QFont small = captionFont(option.font);
        painter->setFont(small);
        const QFontMetrics metrics(small);
        const bool error = index.data(FileTableModel::noteIsErrorRole).toBool();
        const bool busy = index.data(FileTableModel::busyRole).toBool();
        const QColor colour = error && !selected ? failureRed : secondary;
        const int size = metrics.height();
        const int indent = size + 4;
        // The phase beside its wheel on one line; a notice on as many as it fills, at most two.
        const int room = area.width() - indent;
        const QStringList lines = busy ? QStringList{metrics.elidedText(note, Qt::ElideRight, room)} : noticeLines(note, small, room);
        const int nameHeight = option.fontMetrics.height();
        // The name and its lines are centred as one block. In an area 36 high, a name of 17 and
        // one line of 14 make 31, so the block starts 2 down; a block taller than the area starts
        // at its top instead of above it.
        const int block = nameHeight + int(std::max<qsizetype>(1, lines.size())) * size;
        const int top = area.top() + std::max(0, (area.height() - block) / 2);
        // The painter still carries the caption font set above, while the name was cut to fit in
        // the option's font.
        painter->setFont(option.font);
        painter->drawText(QRect(area.left(), top, area.width(), nameHeight), Qt::AlignVCenter | Qt::AlignLeading, elidedName);
        painter->setFont(small);
        const QRect firstLine(area.left(), top + nameHeight, area.width(), size);
        const bool rightToLeft = option.direction == Qt::RightToLeft;
        QRect mark(0, 0, size, size);
        mark.moveCenter(QPoint(rightToLeft ? firstLine.right() - size / 2 : firstLine.left() + size / 2, firstLine.center().y()));
        if (busy) {
            // A wheel of twelve spokes, fading round, its brightest spoke one step on at every tick.
            sawBusy_ = true;
            if (!ticks_->isActive()) ticks_->start();
            // The step comes from elapsed time, not from a count of paints, so extra repaints do
            // not speed the wheel up and all the wheels in the view turn together. At 800 ms and
            // an interval of 80 it is 10.
            const qint64 step = clock_.elapsed() / ticks_->interval();
            painter->setRenderHint(QPainter::Antialiasing);
            const QPointF centre = QRectF(mark).center();
            for (int spoke = 0; spoke < 12; ++spoke) {
                QColor tint = colour;
                // The remainder runs from 0 to 11, which gives an opacity from 0.25 to 1.0, so
                // exactly one spoke is at full strength.
                tint.setAlphaF(0.25 + 0.75 * static_cast<double>((spoke + step) % 12) / 11.0);
                painter->setPen(QPen(tint, 1.5, Qt::SolidLine, Qt::RoundCap));
                const double angle = spoke * M_PI / 6;
                painter->drawLine(centre + QPointF(std::cos(angle), std::sin(angle)) * (size * 0.22),
                                  centre + QPointF(std::cos(angle), std::sin(angle)) * (size * 0.45));
            }
        } else {
            painter->drawPixmap(mark, symbolPixmap(error ? "exclamationmark.circle" : "info.circle", size, colour, painter->device()->devicePixelRatioF()));
        }
        painter->setPen(colour);
        for (int at = 0; at < lines.size(); ++at) {
            const QRect line = firstLine.translated(0, at * size);
            // Each line keeps the indent, so a second one starts under the first one's words and
            // not under the symbol. Right to left, the symbol sits at the right edge and the
            // indent is taken from that side.
            const QRect words = line.adjusted(rightToLeft ? 0 : indent, 0, rightToLeft ? -indent : 0, 0);
            painter->drawText(words, Qt::AlignVCenter | Qt::AlignLeading, lines[at]);
        }
    }
    // Gives back the pen, font and render hint changed here, as the view goes on to paint other
    // cells with the same painter.
    painter->restore();
}

} // namespace Korvane
