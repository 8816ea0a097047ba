#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>

namespace TestSupport {

// The colour a symbol picture is drawn in: its most opaque pixel's (transparent for an empty picture).
inline QColor symbolInk(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage();
    QColor ink(0, 0, 0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor c = image.pixelColor(x, y); c.alpha() > ink.alpha()) ink = c;
    return ink;
}

// The pixels of `image` whose colour is not `colour`: what is drawn on a plain ground.
inline int pixelsOtherThan(const QImage& image, const QColor& colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgb() != colour.rgb()) ++count;
    return count;
}

} // namespace TestSupport
