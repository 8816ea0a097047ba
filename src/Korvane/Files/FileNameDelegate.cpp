// How the file name column draws the name, the turning wheel of a file being processed and its notice.

#include "Korvane/Files/FileNameDelegate.h"

#include "Korvane/Files/FileStateColours.h"
#include "Korvane/Files/FileTableModel.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include <cmath>

namespace Korvane {

// Draws a name cell as one or two lines: the file's name, and under it a note beside a symbol or a
// turning wheel. paint() takes the note and its state from the roles of FileTableModel, and sets
// sawBusy_ and starts the timer when it draws a wheel. A tick clears sawBusy_ and repaints the
// viewport, so a busy row still in view sets it again; a tick that finds it unset stops the timer.
// The wheel's position comes from the clock and not from counted paints, so several busy rows stay
// in step.
FileNameDelegate::FileNameDelegate(QAbstractItemView* view) : QStyledItemDelegate(view), ticks_(new QTimer(this))
{
    clock_.start();
    ticks_->setInterval(80);
    connect(ticks_, &QTimer::timeout, this, [this, view] {
        if (!sawBusy_) return ticks_->stop();
        sawBusy_ = false;
        view->viewport()->update();
    });
}

void FileNameDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem shown(option);
    initStyleOption(&shown, index);
    const QString name = shown.text;
    const QString note = index.data(FileTableModel::noteRole).toString();
    // With its text emptied the option lets the style draw the background and selection alone;
    // otherwise the name would be drawn twice.
    shown.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &shown, painter, widget);
    // The text margin of a one-line cell, so both kinds of row line up.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect area = option.rect.adjusted(margin, 2, -margin, -2);
    const bool selected = option.state & QStyle::State_Selected;
    const QColor secondary = option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText);
    const bool faded = index.data(FileTableModel::faintRole).toBool();
    painter->save();
    painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : faded ? secondary : option.palette.color(QPalette::Text));
    const int half = area.height() / 2;
    // Without a note the name is centred in the whole area. With one, an area 37 pixels high gives
    // 18 to the name and 37 - 18 = 19 to the note, so an odd height loses no pixel.
    const QRect top = note.isEmpty() ? area : QRect(area.left(), area.top(), area.width(), half);
    painter->drawText(top, Qt::AlignVCenter | Qt::AlignLeading, option.fontMetrics.elidedText(name, Qt::ElideMiddle, area.width()));
    if (!note.isEmpty()) {
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.85);
        painter->setFont(small);
        const QFontMetrics metrics(small);
        const bool error = index.data(FileTableModel::noteIsErrorRole).toBool();
        const bool busy = index.data(FileTableModel::busyRole).toBool();
        const QColor colour = error && !selected ? failureRed : secondary;
        const int size = metrics.height();
        QRect lower(area.left(), area.top() + half, area.width(), area.height() - half);
        const bool rightToLeft = option.direction == Qt::RightToLeft;
        QRect mark(0, 0, size, size);
        // The mark stands where reading starts: at the right edge in a right-to-left layout, else
        // at the left.
        mark.moveCenter(QPoint(rightToLeft ? lower.right() - size / 2 : lower.left() + size / 2, lower.center().y()));
        if (busy) {
            // A wheel of twelve spokes, fading round, its brightest spoke one step on at every tick.
            sawBusy_ = true;
            if (!ticks_->isActive()) ticks_->start();
            const qint64 step = clock_.elapsed() / ticks_->interval();
            painter->setRenderHint(QPainter::Antialiasing);
            const QPointF centre = QRectF(mark).center();
            for (int spoke = 0; spoke < 12; ++spoke) {
                QColor tint = colour;
                // Opacity runs from 0.25 to 1.0. At step 5, spoke 6 gives (6 + 5) % 12 = 11 and is
                // fully opaque, while spoke 7 wraps to 0 and is the faintest.
                tint.setAlphaF(0.25 + 0.75 * static_cast<double>((spoke + step) % 12) / 11.0);
                painter->setPen(QPen(tint, 1.5, Qt::SolidLine, Qt::RoundCap));
                const double angle = spoke * M_PI / 6;
                painter->drawLine(centre + QPointF(std::cos(angle), std::sin(angle)) * (size * 0.22),
                                  centre + QPointF(std::cos(angle), std::sin(angle)) * (size * 0.45));
            }
        } else {
            painter->drawPixmap(mark, symbolPixmap(error ? "exclamationmark.circle" : "info.circle", size, colour, painter->device()->devicePixelRatioF()));
        }
        const int indent = size + 4;
        // The words give up the mark's width plus 4 pixels on the mark's own side, and are elided
        // to what remains.
        const QRect words = lower.adjusted(rightToLeft ? 0 : indent, 0, rightToLeft ? -indent : 0, 0);
        painter->setPen(colour);
        painter->drawText(words, Qt::AlignVCenter | Qt::AlignLeading, metrics.elidedText(note, Qt::ElideRight, words.width()));
    }
    // Undoes the pen, font and antialiasing set above, since the view goes on to other cells with
    // the same painter.
    painter->restore();
}

} // namespace Korvane
