// The application's style: Fusion, with its extension and clear buttons' pictures made when first drawn.

#include "Korvane/Widgets/ApplicationStyle.h"

#include <QApplication>
#include <QIconEngine>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace Korvane {

namespace {

// The base style's own icon, asked of it the first time the icon is drawn or measured.
class DeferredIconEngine final : public QIconEngine {
public:
    DeferredIconEngine(QStyle* style, QStyle::StandardPixmap which, Qt::LayoutDirection direction)
        : style_(style), which_(which), direction_(direction)
    {
    }

    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }
    QString key() const override { return QStringLiteral("KorvaneDeferred"); }
    // A picture made from a file has no name, and a missing one leaves the button as it is.
    QString iconName() override { return {}; }
    bool isNull() override { return resolved_ && icon_.isNull(); }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override { return icon().availableSizes(mode, state); }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // Above one device pixel a point, the icon is asked in device pixels, as the pictures are.
        if (qApp->devicePixelRatio() > 1.0) return scaledPixmap(size, mode, state, qApp->devicePixelRatio()).size();
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        if (!(scale > 1.0)) return pixmap(size, mode, state);
        // `size` is in device pixels: the icon is asked in points, which it scales back the same way.
        const QSize points(qRound(size.width() / scale), qRound(size.height() / scale));
        return icon().pixmap(points, scale, mode, state);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }

private:
    const QIcon& icon()
    {
        if (!resolved_) {
            resolved_ = true;
            // A style replaced since leaves its picture to the application's.
            const QStyle* style = style_ ? style_.data() : QApplication::style();
            QStyleOption option;
            option.direction = direction_;
            if (style) icon_ = style->standardIcon(which_, &option);
        }
        return icon_;
    }

    QPointer<QStyle> style_;
    QStyle::StandardPixmap which_;
    Qt::LayoutDirection direction_;
    bool resolved_ = false;
    QIcon icon_;
};

class ApplicationStyle final : public QProxyStyle {
public:
    ApplicationStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
        setObjectName(baseStyle()->objectName());
    }

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        if (which != SP_ToolBarHorizontalExtensionButton && which != SP_ToolBarVerticalExtensionButton &&
            which != SP_LineEditClearButton)
            return QProxyStyle::standardIcon(which, option, widget);
        // The direction of now, as the base style would have read it.
        const auto direction = option ? option->direction : QGuiApplication::layoutDirection();
        return QIcon(new DeferredIconEngine(baseStyle(), which, direction));
    }
};

} // namespace

QStyle* applicationStyle()
{
    return new ApplicationStyle;
}

} // namespace Korvane
