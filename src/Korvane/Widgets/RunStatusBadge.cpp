// How the marker of a chat's latest agent run is drawn, as a painting and as a widget.

#include "Korvane/Widgets/RunStatusBadge.h"

#include <QPainter>
#include <QTimer>

namespace Korvane {

// Draws the marker for a state's name, directly or through a widget that passes in its own
// rectangle, palette and phase. Only a "running" widget gets a timer, whose ticks advance the
// phase and request a repaint through the same function. The timer runs from show to hide. An
// unknown name draws nothing.
void paintRunStatusBadge(QPainter& painter, const QRect& area, const QString& state, const QPalette& palette, int phase)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(area).center();
    if (state == QLatin1String("running")) {
        // An indeterminate spinner: the open arc turns while the run works.
        auto secondary = palette.color(QPalette::WindowText);
        secondary.setAlphaF(0.6f);
        painter.setPen(QPen(secondary, 2, Qt::SolidLine, Qt::RoundCap));
        // Qt's angles grow counter-clockwise from three o'clock, so subtracting turns the arc
        // clockwise, 30 degrees a step: phase 0 starts at 90, phase 3 at 0, and phase 12 is back
        // at 90.
        const int start = 90 - phase % runStatusSpinnerSteps * (360 / runStatusSpinnerSteps);
        // Angles are in sixteenths of a degree; the negative span runs clockwise and leaves a
        // quarter open.
        painter.drawArc(QRectF(c.x() - 5, c.y() - 5, 10, 10), start * 16, -270 * 16);
    } else if (state == QLatin1String("waiting")) {
        const QColor orange(255, 149, 0);
        auto ring = orange;
        ring.setAlphaF(0.35f);
        // The 3 wide pen is centred on the outline of radius 4, so the ring reaches from 2.5 to
        // 5.5.
        painter.setPen(QPen(ring, 3, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.setBrush(orange);
        painter.drawEllipse(c, 4, 4);
    } else if (state == QLatin1String("done")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.color(QPalette::Highlight));
        painter.drawEllipse(c, 3.5, 3.5);
    } else if (state == QLatin1String("error")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 59, 48));
        painter.drawEllipse(c, 6, 6);
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(c + QPointF(0, -3), c + QPointF(0, 1));
        painter.drawPoint(c + QPointF(0, 3));
    }
    painter.restore();
}

RunStatusBadge::RunStatusBadge(QString state, QWidget* parent) : QWidget(parent), state_(std::move(state))
{
    setFixedSize(sizeHint());
    if (state_ == QLatin1String("running")) {
        spinner_ = new QTimer(this);
        // Twelve steps of 80 ms make one turn in 960 ms.
        spinner_->setInterval(80);
        connect(spinner_, &QTimer::timeout, this, [this] {
            phase_ = (phase_ + 1) % runStatusSpinnerSteps;
            update();
        });
    }
}

void RunStatusBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintRunStatusBadge(painter, rect(), state_, palette(), phase_);
}

void RunStatusBadge::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (spinner_) spinner_->start();
}

void RunStatusBadge::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The phase is kept, so the spinner goes on from the same angle when shown again.
    if (spinner_) spinner_->stop();
}

} // namespace Korvane
