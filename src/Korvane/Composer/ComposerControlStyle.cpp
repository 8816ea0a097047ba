// How the composer's controls and choice menus are drawn and highlighted.

#include "Korvane/Composer/ComposerControlStyle.h"
#include "Korvane/Widgets/ContinuousRoundedRect.h"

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

// The highlight behind a control: a rounded rectangle of radius 7 with continuous corners in the text colour, 16 % while
// pressed, 8 % (eased in) while hovered, else nothing.
struct ComposerHighlight {
    qreal hovering = 0;
    bool pressed = false;

    void draw(QPainter* painter, const QRectF& rect, QColor ink) const
    {
        const qreal strength = pressed ? 0.16 : 0.08 * hovering;
        if (strength <= 0) return;
        ink.setAlphaF(strength);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(ink);
        painter->drawPath(continuousRoundedRect(rect, 7));
    }
};

// One control as its style draws it: the highlight, then the label alone (no raised panel, no pressed or
// checked frame, no menu arrow unless asked for).
struct ComposerIconButton {
    const QStyleOptionToolButton& configuration;
    bool isEnabled;
    qreal hovering;

    void draw(const QProxyStyle& style, QPainter* painter, const QWidget* widget, bool iconButton) const
    {
        painter->save();
        ComposerHighlight{hovering, iconButton && isEnabled && (configuration.state & QStyle::State_Sunken)}
            .draw(painter, QRectF(configuration.rect), configuration.palette.color(QPalette::WindowText));
        QStyleOptionToolButton label = configuration;
        label.state &= ~(QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_On | QStyle::State_Raised);
        if (!widget->property(menuIndicatorProperty).toBool())
            label.features &= ~(QStyleOptionToolButton::HasMenu | QStyleOptionToolButton::MenuButtonPopup);
        if (iconButton && !isEnabled) {
            // Faded as a whole rather than drawn in the platform's disabled greys.
            painter->setOpacity(painter->opacity() * 0.45);
            label.state |= QStyle::State_Enabled;
            label.palette.setCurrentColorGroup(QPalette::Active);
        }
        style.QProxyStyle::drawComplexControl(QStyle::CC_ToolButton, &label, painter, widget);
        painter->restore();
    }
};

// A tool button drawn in the composer's look; any other control as the base style draws it.
void drawComposerControl(const QProxyStyle& style, QStyle::ComplexControl control, const QStyleOptionComplex* option,
                         QPainter* painter, const QWidget* widget, bool iconButton)
{
    const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
    if (control != QStyle::CC_ToolButton || !tool || !widget) {
        style.QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const bool enabled = tool->state & QStyle::State_Enabled;
    ComposerIconButton{*tool, enabled, enabled ? widget->property(hoverProperty).toReal() : 0.0}.draw(style, painter, widget,
                                                                                                      iconButton);
}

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

// One style of each kind for the whole application; a widget does not own the style it is given.
template <typename Style>
QStyle* sharedStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = new Style;
        style->setParent(qApp);
    }
    return style;
}

void useLook(QToolButton* control, QStyle* style)
{
    control->setAutoRaise(true);
    control->setStyle(style);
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

void ComposerIconButtonStyle::apply(QToolButton* button)
{
    if (!button) return;
    useLook(button, sharedStyle<ComposerIconButtonStyle>());
}

void ComposerIconButtonStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                                 QPainter* painter, const QWidget* widget) const
{
    drawComposerControl(*this, control, option, painter, widget, true);
}

QSize ComposerIconButtonStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                                                const QWidget* widget) const
{
    const QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
    if (type != CT_ToolButton) return size;
    // The 28-point square frame, then 2 points on each side.
    return {std::max(size.width(), 28) + 2 * 2, std::max(size.height(), 28)};
}

void ComposerHoverHighlight::apply(QToolButton* control, bool menuIndicator)
{
    if (!control) return;
    control->setProperty(menuIndicatorProperty, menuIndicator);
    useLook(control, sharedStyle<ComposerHoverHighlight>());
}

void ComposerHoverHighlight::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                                QPainter* painter, const QWidget* widget) const
{
    drawComposerControl(*this, control, option, painter, widget, false);
}

QSize ComposerHoverHighlight::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                                               const QWidget* widget) const
{
    const QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
    if (type != CT_ToolButton) return size;
    // 28 points high at least, then 4 points on each side.
    return {size.width() + 2 * 4, std::max(size.height(), 28)};
}

} // namespace Korvane
