#include "Korvane/Inspector/InspectorResizeHandle.h"

#include "Korvane/Inspector/InspectorWidth.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace Korvane {

InspectorResizeHandle::InspectorResizeHandle(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("inspectorResizeHandle"));
    // A 12-pixel hit area around a 1-pixel line.
    setFixedWidth(12);
    setCursor(Qt::SplitHCursor);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

void InspectorResizeHandle::write(double width)
{
    width_ = width;
    Q_EMIT widthChanged(width_);
}

void InspectorResizeHandle::dragTo(double translation)
{
    if (reset_) reset_->stop();
    if (!start_) start_ = InspectorWidth::dragStart(width_, maximum_);
    write(InspectorWidth::dragged(*start_, translation, maximum_));
    update();
}

void InspectorResizeHandle::endDrag()
{
    start_.reset();
    update();
}

void InspectorResizeHandle::resetWidth()
{
    if (reset_) reset_->stop();
    write(InspectorWidth::reset(maximum_));
}

void InspectorResizeHandle::animateReset()
{
    if (reset_) reset_->stop();
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(width_);
    animation->setEndValue(InspectorWidth::reset(maximum_));
    animation->setDuration(150);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { write(value.toDouble()); });
    reset_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void InspectorResizeHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool highlighted = active();
    const int line = highlighted ? 3 : 1;
    painter.fillRect(QRect((width() - line) / 2, 0, line, height()),
                     highlighted ? palette().color(QPalette::Highlight) : palette().color(QPalette::Mid));
}

void InspectorResizeHandle::enterEvent(QEnterEvent*)
{
    hovering_ = true;
    update();
}

void InspectorResizeHandle::leaveEvent(QEvent*)
{
    hovering_ = false;
    update();
}

void InspectorResizeHandle::mousePressEvent(QMouseEvent* event) { pressX_ = event->globalPosition().x(); }

void InspectorResizeHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) return;
    const double translation = event->globalPosition().x() - pressX_;
    if (!start_ && std::abs(translation) < 1) return;
    dragTo(translation);
}

void InspectorResizeHandle::mouseReleaseEvent(QMouseEvent*) { endDrag(); }

void InspectorResizeHandle::mouseDoubleClickEvent(QMouseEvent*) { animateReset(); }

} // namespace Korvane
