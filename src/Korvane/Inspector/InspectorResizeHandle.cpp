// How the divider before the inspector is dragged, reset and highlighted.

#include "Korvane/Inspector/InspectorResizeHandle.h"

#include "Korvane/Inspector/InspectorWidth.h"
#include "Korvane/Widgets/ActivatableRows.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace Korvane {
namespace {

QColor blend(const QColor& from, const QColor& to, double share)
{
    const auto mix = [share](double a, double b) { return a + (b - a) * share; };
    return QColor::fromRgbF(static_cast<float>(mix(from.redF(), to.redF())), static_cast<float>(mix(from.greenF(), to.greenF())),
                            static_cast<float>(mix(from.blueF(), to.blueF())), static_cast<float>(mix(from.alphaF(), to.alphaF())));
}

} // namespace

InspectorResizeHandle::InspectorResizeHandle(QWidget* parent) : QWidget(parent)
{
    // The divider is a pointer affordance only: assistive technology skips it, and the inspector's
    // width stays reachable through the window's own sizes.
    hideFromAccessibility(*this);
    setObjectName(QStringLiteral("inspectorResizeHandle"));
    setFixedWidth(hitWidth);
    setCursor(Qt::SplitHCursor);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    look_ = new QVariantAnimation(this);
    look_->setDuration(120);
    look_->setEasingCurve(QEasingCurve::OutCubic);
    connect(look_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        highlight_ = value.toDouble();
        update();
    });
}

void InspectorResizeHandle::write(double width)
{
    width_ = width;
    Q_EMIT widthChanged(width_);
}

void InspectorResizeHandle::animateActive()
{
    const double target = active() ? 1 : 0;
    if (look_->state() == QAbstractAnimation::Running && look_->endValue().toDouble() == target) return;
    look_->stop();
    if (highlight_ == target) return;
    look_->setStartValue(highlight_);
    look_->setEndValue(target);
    look_->start();
}

void InspectorResizeHandle::setHovering(bool hovering)
{
    hovering_ = hovering;
    animateActive();
}

void InspectorResizeHandle::dragChanged(double translation)
{
    if (reset_) reset_->stop();
    if (!start_) start_ = InspectorWidth::dragStart(width_, maximum_);
    write(InspectorWidth::dragged(*start_, translation, maximum_));
    animateActive();
}

void InspectorResizeHandle::endDrag()
{
    start_.reset();
    animateActive();
}

void InspectorResizeHandle::resetWidth()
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
    // One pixel in the separator colour at rest, three in the accent colour when active, centred
    // on the pixel of layout the handle takes.
    const double line = 1 + 2 * highlight_;
    const QRectF bar(lineX + 0.5 - line / 2, 0, line, height());
    painter.fillRect(bar, blend(palette().color(QPalette::Mid), palette().color(QPalette::Highlight), highlight_));
}

void InspectorResizeHandle::enterEvent(QEnterEvent*) { setHovering(true); }

void InspectorResizeHandle::leaveEvent(QEvent*) { setHovering(false); }

void InspectorResizeHandle::mousePressEvent(QMouseEvent* event) { pressX_ = event->globalPosition().x(); }

void InspectorResizeHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) return;
    // A mirrored layout puts the inspector on the left: dragging to the right widens it there.
    const double moved = event->globalPosition().x() - pressX_;
    const double translation = layoutDirection() == Qt::RightToLeft ? -moved : moved;
    if (!start_ && std::abs(translation) < 1) return;
    dragChanged(translation);
}

void InspectorResizeHandle::mouseReleaseEvent(QMouseEvent*) { endDrag(); }

void InspectorResizeHandle::mouseDoubleClickEvent(QMouseEvent*) { resetWidth(); }

} // namespace Korvane
