// How a window's passing notice is placed, shown and slid away.

#include "Korvane/Widgets/NoticeBanner.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/ActivatableRows.h"
#include "Korvane/Widgets/PlainText.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVariantAnimation>

#include <cmath>

namespace Korvane {

namespace {

// The capsule's shadow: black at a third, blurred over four points, two points down.
constexpr int shadowRadius = 4;
constexpr int shadowDrop = 2;
constexpr double shadowOpacity = 0.33;
constexpr int leavingMilliseconds = 350;

} // namespace

NoticeBanner::NoticeBanner(Source source, L10n& l10n, QWidget* over) : QWidget(over), source_(std::move(source)), l10n_(l10n)
{
    setObjectName(QStringLiteral("noticeBanner"));
    setAttribute(Qt::WA_TranslucentBackground);
    exposeRole(*this, QAccessible::StaticText);
    auto* row = new QHBoxLayout(this);
    // The capsule's padding, with room around it for the shadow.
    row->setContentsMargins(14 + shadowRadius, 9 + shadowRadius, 14 + shadowRadius, 9 + shadowRadius + shadowDrop);
    row->setSpacing(10);
    text_ = plainText(new QLabel(this));
    text_->setObjectName(QStringLiteral("noticeText"));
    text_->setWordWrap(true);
    text_->setForegroundRole(QPalette::Text);
    // The callout size: a step below the body text.
    auto callout = text_->font();
    callout.setPointSizeF(callout.pointSizeF() * 12.0 / 13.0);
    text_->setFont(callout);
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("noticeClose"));
    close_->setAutoRaise(true);
    close_->setIcon(symbolIcon("xmark"));
    connect(close_, &QToolButton::clicked, this, [this] {
        if (source_.clear) source_.clear();
    });
    row->addWidget(text_, 1);
    row->addWidget(close_);
    over->installEventFilter(this);
    connect(&l10n_, &L10n::changed, this, &NoticeBanner::follow);
    follow();
}

QRect NoticeBanner::capsule() const
{
    return rect().adjusted(shadowRadius, shadowRadius, -shadowRadius, -shadowRadius - shadowDrop);
}

void NoticeBanner::animateNextRemoval() { animateRemoval_ = true; }

void NoticeBanner::follow()
{
    close_->setAccessibleName(QString::fromStdString(l10n_.text("DESKTOP_COMMAND_PALETTE.CLOSE")));
    const auto notice = source_.notice ? source_.notice() : std::nullopt;
    const bool animated = std::exchange(animateRemoval_, false);
    if (!notice && animated && isVisible() && !leaving_) return leave();
    if (notice || !leaving_) stopLeaving();
    if (leaving_) return;
    text_->setText(QString::fromStdString(notice.value_or(std::string())));
    setAccessibleName(text_->text());
    auto palette = text_->palette();
    palette.setColor(QPalette::WindowText, this->palette().color(QPalette::Text));
    text_->setPalette(palette);
    text_->setForegroundRole(QPalette::WindowText);
    update();
    setVisible(notice.has_value());
    if (notice) {
        place();
        raise();
    }
}

void NoticeBanner::leave()
{
    // Down to the area's bottom edge and out of sight, fading as it goes; the text stays as it was.
    auto* fade = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(fade);
    auto* animation = new QVariantAnimation(this);
    leaving_ = animation;
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(leavingMilliseconds);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    const QPoint from = pos();
    const int distance = parentWidget() ? std::max(0, parentWidget()->height() - y()) : height();
    connect(animation, &QVariantAnimation::valueChanged, this, [this, fade, from, distance](const QVariant& value) {
        const double progress = value.toDouble();
        move(from + QPoint(0, static_cast<int>(std::lround(progress * distance))));
        fade->setOpacity(1.0 - progress);
    });
    connect(animation, &QVariantAnimation::finished, this, [this] {
        stopLeaving();
        follow();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void NoticeBanner::stopLeaving()
{
    if (!leaving_ && !graphicsEffect()) return;
    if (leaving_) {
        leaving_->disconnect(this);
        leaving_->stop();
    }
    leaving_ = nullptr;
    setGraphicsEffect(nullptr);
}

void NoticeBanner::place()
{
    if (leaving_) return;
    const auto* area = parentWidget();
    // The capsule hugs its row; only a notice too long for the area wraps.
    const int width = std::min(area->width() - 40, sizeHint().width());
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    // The capsule stands its gap above the bottom; its shadow may fall into the gap.
    const int below = shadowRadius + shadowDrop;
    setGeometry((area->width() - width) / 2, area->height() - bottomGap - height + below, width, height);
}

bool NoticeBanner::eventFilter(QObject* watched, QEvent* event)
{
    const bool moved = event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show ||
                       event->type() == QEvent::Hide || event->type() == QEvent::ParentChange;
    if (watched == parentWidget() && moved && isVisible()) place();
    return QWidget::eventFilter(watched, event);
}

void NoticeBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = capsule();
    // Round ends, but no rounder than a line's: a wrapped notice's text would otherwise stand outside the filled shape.
    const qreal radius = std::min(shape.height() / 2, 18.0);
    painter.setPen(Qt::NoPen);
    // The blur in layers a point apart, each as faint as makes the full third where all of them lie:
    // dark under the capsule, fading out over the radius beyond its edge.
    constexpr int layers = 2 * shadowRadius;
    const double layerAlpha = 1.0 - std::pow(1.0 - shadowOpacity, 1.0 / layers);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, static_cast<float>(layerAlpha)));
    for (int spread = shadowRadius; spread > -shadowRadius; --spread) {
        const auto layer = shape.translated(0, shadowDrop).adjusted(-spread, -spread, spread, spread);
        const qreal corner = std::max<qreal>(0, radius + spread);
        painter.drawRoundedRect(layer, corner, corner);
    }
    // The material: the platform's plain content ground, lifted off the screen by the shadow.
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(shape, radius, radius);
}

} // namespace Korvane
