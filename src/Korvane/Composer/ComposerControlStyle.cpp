// How the composer's controls and choice menus are drawn and highlighted.

#include "Korvane/Composer/ComposerControlStyle.h"

#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionToolButton>
#include <QToolButton>
#include <QVariantAnimation>

#include <algorithm>

namespace Korvane {

namespace {

// How far the hover highlight has eased in, 0 to 1, kept on the control for the style to read.
constexpr const char* hoverProperty = "composerHover";
// Set on a menu that keeps the platform's menu arrow.
constexpr const char* menuIndicatorProperty = "composerMenuIndicator";

class ComposerControlStyle final : public QProxyStyle {
public:
    explicit ComposerControlStyle(bool iconButton) : iconButton_(iconButton) {}

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        if (control != CC_ToolButton || !tool || !widget) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const bool enabled = tool->state & State_Enabled;
        const bool pressed = iconButton_ && enabled && (tool->state & State_Sunken);
        const qreal hover = enabled ? widget->property(hoverProperty).toReal() : 0.0;
        const qreal strength = pressed ? 0.16 : 0.08 * hover;
        painter->save();
        if (strength > 0) {
            QColor fill = tool->palette.color(QPalette::WindowText);
            fill.setAlphaF(strength);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            painter->drawRoundedRect(QRectF(tool->rect), 7, 7);
        }
        // The label alone: no raised panel, no pressed or checked frame, no menu arrow.
        QStyleOptionToolButton label = *tool;
        label.state &= ~(State_MouseOver | State_Sunken | State_On | State_Raised);
        if (!widget->property(menuIndicatorProperty).toBool())
            label.features &= ~(QStyleOptionToolButton::HasMenu | QStyleOptionToolButton::MenuButtonPopup);
        if (iconButton_ && !enabled) {
            // Faded as a whole rather than drawn in the platform's disabled greys.
            painter->setOpacity(painter->opacity() * 0.45);
            label.state |= State_Enabled;
            label.palette.setCurrentColorGroup(QPalette::Active);
        }
        QProxyStyle::drawComplexControl(control, &label, painter, widget);
        painter->restore();
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override
    {
        QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
        if (type != CT_ToolButton) return size;
        // The frame (28 square for an icon, 28 high otherwise), then the space on each side.
        if (iconButton_) return {std::max(size.width(), 28) + 2 * 2, std::max(size.height(), 28)};
        return {size.width() + 2 * 4, std::max(size.height(), 28)};
    }

private:
    bool iconButton_;
};

class ChoiceMenuStyle final : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element != CE_MenuItem || !item || item->checkType == QStyleOptionMenuItem::NotCheckable) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // The mark alone: a checkmark where chosen, nothing elsewhere; the text keeps its place.
        QStyleOptionMenuItem entry = *item;
        entry.checkType = QStyleOptionMenuItem::NonExclusive;
        if (!entry.checked) {
            entry.checkType = QStyleOptionMenuItem::NotCheckable;
            entry.maxIconWidth = std::max(entry.maxIconWidth, pixelMetric(PM_IndicatorWidth, option, widget));
        }
        QProxyStyle::drawControl(element, &entry, painter, widget);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override
    {
        QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (type == CT_MenuItem && item && item->menuItemType == QStyleOptionMenuItem::Separator && !item->text.isEmpty())
            size.setWidth(std::max(size.width(), item->fontMetrics.horizontalAdvance(item->text) + 2 * 12));
        return size;
    }
};

// Eases the highlight in and out over 0.12 s as the pointer enters and leaves.
class HoverTracker final : public QObject {
public:
    explicit HoverTracker(QToolButton* control) : QObject(control), control_(control)
    {
        animation_ = new QVariantAnimation(this);
        animation_->setDuration(120);
        animation_->setEasingCurve(QEasingCurve::OutCubic);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            if (!control_) return;
            control_->setProperty(hoverProperty, value.toReal());
            control_->update();
        });
        control->setProperty(hoverProperty, 0.0);
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((event->type() == QEvent::Enter || event->type() == QEvent::Leave) && watched == control_) {
            animation_->stop();
            animation_->setStartValue(control_->property(hoverProperty).toReal());
            animation_->setEndValue(event->type() == QEvent::Enter ? 1.0 : 0.0);
            animation_->start();
        }
        return false;
    }

private:
    // A QWidget pointer: the button's own destructor still sends events through the filter, when the
    // object is no longer a QToolButton to cast to.
    QPointer<QWidget> control_;
    QVariantAnimation* animation_;
};

QStyle* sharedStyle(bool iconButton)
{
    // One of each for the whole application; a widget does not own the style it is given.
    static QPointer<QStyle> styles[2];
    auto& style = styles[iconButton ? 1 : 0];
    if (!style) {
        style = new ComposerControlStyle(iconButton);
        style->setParent(qApp);
    }
    return style;
}

void apply(QToolButton* control, bool iconButton)
{
    if (!control) return;
    control->setAutoRaise(true);
    control->setStyle(sharedStyle(iconButton));
    control->setCursor(Qt::ArrowCursor);
    control->setAttribute(Qt::WA_Hover);
    // A control moved from one look to the other keeps its one tracker.
    if (!control->property(hoverProperty).isValid()) new HoverTracker(control);
}

} // namespace

void useChoiceMenuStyle(QMenu* menu)
{
    if (!menu) return;
    static QPointer<QStyle> style;
    if (!style) {
        style = new ChoiceMenuStyle;
        style->setParent(qApp);
    }
    menu->setStyle(style);
}

void useComposerIconButtonStyle(QToolButton* button)
{
    if (!button) return;
    apply(button, true);
}

void useComposerHoverHighlight(QToolButton* control, bool menuIndicator)
{
    if (!control) return;
    control->setProperty(menuIndicatorProperty, menuIndicator);
    apply(control, false);
}

} // namespace Korvane
