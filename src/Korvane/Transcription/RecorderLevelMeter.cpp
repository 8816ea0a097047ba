// How the recorder's level meter moves to a new level and draws its bar.

#include "Korvane/Transcription/RecorderLevelMeter.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/AccessibleMeter.h"

#include <QAccessible>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace Korvane {

// Glides a bar towards each new input level and gives assistive technology the same level as a
// percentage. setLevel stores the target in level_ and starts the animation, whose ticks write
// shown_ and ask for a repaint. paintEvent reads shown_ alone, so the bar can trail the target,
// while the spoken text follows level_ at once.
LevelMeter::LevelMeter(const L10n& l10n, QWidget* parent) : QWidget(parent), l10n_(l10n)
{
    setObjectName(QStringLiteral("levelMeter"));
    // A static initialiser runs once per process, so further meters don't install the factory
    // again; the comma expression only supplies a bool to hold.
    static const bool installed = (QAccessible::installFactory(accessibleMeterFactory<LevelMeter>), true);
    (void)installed;
    setFixedHeight(6);
    setMaximumWidth(260);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QString::fromStdString(l10n.text("FEATURES.TRANSCRIPTIE.ACTIVE_RECORDING")));
    // Set directly rather than through announceValue, so building a meter sends no accessibility
    // event.
    accessibleValue_ = percentText(l10n_, 0);
    // A language chosen during a recording renames the meter and rewords its value at once, even while the
    // level holds still.
    connect(&l10n_, &L10n::changed, this, [this] {
        setAccessibleName(QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.ACTIVE_RECORDING")));
        announceValue();
    });
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(animationMilliseconds);
    animation_->setEasingCurve(QEasingCurve::Linear);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toDouble();
        update();
    });
}

double LevelMeter::barWidth(double level, double width)
{
    // clamp would pass NaN through, so non-finite levels, infinity included, become 0 first. At
    // width 260 a level of 0.5 gives 130, and 0 gives the minimum of 4.
    if (!std::isfinite(level)) level = 0;
    return std::max(4.0, std::max(0.0, width) * std::clamp(level, 0.0, 1.0));
}

QString LevelMeter::percentText(const L10n& l10n, double level)
{
    if (!std::isfinite(level)) level = 0;
    const auto percent = static_cast<long long>(std::trunc(std::clamp(level, 0.0, 1.0) * 100.0));
    // Languages place the sign differently ("42 %", "%42"), so the whole text is translated.
    return QString::fromStdString(l10n.text("%lld%%", {{"count", std::to_string(percent)}}));
}

void LevelMeter::setLevel(double level)
{
    if (level == level_) return;
    level_ = level;
    announceValue();
    // From wherever the bar is drawn now; the clamped values, so a level far out of range moves no slower.
    const auto bounded = [](double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; };
    // start() does nothing on an animation that is already running; stopping first gives each new
    // level its full run.
    animation_->stop();
    animation_->setStartValue(bounded(shown_));
    animation_->setEndValue(bounded(level));
    animation_->start();
}

void LevelMeter::announceValue()
{
    const QString value = percentText(l10n_, level_);
    // Compares texts, not levels: going from 0.421 to 0.427 stays at 42 percent and sends no
    // event.
    if (value == accessibleValue_) return;
    accessibleValue_ = value;
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(this, accessibleValue_);
        QAccessible::updateAccessibility(&changed);
    }
}

void LevelMeter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track(0, 0, width(), height());
    QColor faint = palette().color(QPalette::WindowText);
    faint.setAlphaF(0.12);
    painter.setBrush(faint);
    painter.drawRoundedRect(track, 3, 3);
    const double bar = barWidth(shown_, width());
    // Right to left, the bar grows from the right edge: 130 of 260 starts at x = 130, and the
    // gradient flips with it so green stays at the origin.
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    const QRectF filled(mirrored ? width() - bar : 0, 0, bar, height());
    QLinearGradient gradient(mirrored ? filled.topRight() : filled.topLeft(), mirrored ? filled.topLeft() : filled.topRight());
    gradient.setColorAt(0, QColor(0x26, 0xa2, 0x69));
    gradient.setColorAt(0.5, QColor(0xf5, 0xc2, 0x11));
    gradient.setColorAt(1, QColor(0xc0, 0x1c, 0x28));
    painter.setBrush(gradient);
    painter.drawRoundedRect(filled, 3, 3);
}

} // namespace Korvane
