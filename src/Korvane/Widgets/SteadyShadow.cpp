// How the steady drop shadow draws, blurring again only when the shape under it changes.

#include "Korvane/Widgets/SteadyShadow.h"

#include <QPainter>
#include <QPixmap>
#include <QRgb>
#include <QTransform>

// Qt's own blur, the one its drop shadow uses (exported by QtWidgets, declared in a private header).
Q_DECL_IMPORT void qt_blurImage(QPainter* painter, QImage& blurImage, qreal radius, bool quality, bool alphaOnly,
                                int transposed = 0);

namespace Korvane {

namespace {

// Whether two premultiplied images have the same size and alpha channel. Compared here, in one
// pass: a format conversion of a box this size would go to Qt's thread pool and wake its threads.
bool sameAlpha(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.format() != b.format()) return false;
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if (qAlpha(rowA[x]) != qAlpha(rowB[x])) return false;
    }
    return true;
}

} // namespace

SteadyShadow::SteadyShadow(QColor colour, qreal blurRadius, QPointF offset, QObject* parent)
    : QGraphicsEffect(parent), colour_(colour), radius_(blurRadius), offset_(offset)
{
}

QRectF SteadyShadow::boundingRectFor(const QRectF& rect) const
{
    return rect.united(rect.translated(offset_).adjusted(-radius_, -radius_, radius_, radius_));
}

void SteadyShadow::draw(QPainter* painter)
{
    // In device coordinates, as Qt's effect draws, so the pixmap is never scaled.
    QPoint position;
    const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &position, PadToEffectiveBoundingRect);
    if (source.isNull()) return;
    QImage shape = source.toImage();
    if (shape.format() != QImage::Format_ARGB32_Premultiplied)
        shape = shape.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!sameAlpha(shape, shape_) || shadow_.devicePixelRatio() != source.devicePixelRatio()) {
        // The same steps as Qt's drop shadow filter: the source moved by the offset, its alpha
        // blurred, then filled with the colour.
        QImage moved(source.size(), QImage::Format_ARGB32_Premultiplied);
        moved.setDevicePixelRatio(source.devicePixelRatio());
        moved.fill(0);
        QPainter movedPainter(&moved);
        movedPainter.setCompositionMode(QPainter::CompositionMode_Source);
        movedPainter.drawPixmap(offset_, source);
        movedPainter.end();
        QImage blurred(moved.size(), QImage::Format_ARGB32_Premultiplied);
        blurred.setDevicePixelRatio(source.devicePixelRatio());
        blurred.fill(0);
        QPainter blurPainter(&blurred);
        qt_blurImage(&blurPainter, moved, radius_, false, true);
        blurPainter.end();
        QPainter colourPainter(&blurred);
        colourPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        colourPainter.fillRect(blurred.rect(), colour_);
        colourPainter.end();
        shadow_ = std::move(blurred);
        shape_ = shape;
    }
    const QTransform restore = painter->worldTransform();
    painter->setWorldTransform(QTransform());
    painter->drawImage(position, shadow_);
    painter->drawPixmap(position, source);
    painter->setWorldTransform(restore);
}

} // namespace Korvane
