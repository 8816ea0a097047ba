// How the recorder's level meter moves to a new level and draws its bar.

#include "Korvane/Transcription/RecorderLevelMeter.h"

#include "Korvane/Localisation/L10n.h"

#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace Korvane {

LevelMeter::LevelMeter(L10n& l10n, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("levelMeter"));
    setFixedHeight(6);
    setMaximumWidth(260);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QString::fromStdString(l10n.text("FEATURES.TRANSCRIPTIE.ACTIVE_RECORDING")));
    setAccessibleDescription(percentText(0));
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
    if (!std::isfinite(level)) level = 0;
    return std::max(4.0, std::max(0.0, width) * std::clamp(level, 0.0, 1.0));
}

QString LevelMeter::percentText(double level)
{
    if (!std::isfinite(level)) level = 0;
    return QLocale().toString(qlonglong(std::trunc(std::clamp(level, 0.0, 1.0) * 100.0))) + QLatin1Char('%');
}

void LevelMeter::setLevel(double level)
{
    if (level == level_) return;
    level_ = level;
    setAccessibleDescription(percentText(level));
    // From wherever the bar is drawn now; the clamped values, so a level far out of range moves no slower.
    const auto bounded = [](double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; };
    animation_->stop();
    animation_->setStartValue(bounded(shown_));
    animation_->setEndValue(bounded(level));
    animation_->start();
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
