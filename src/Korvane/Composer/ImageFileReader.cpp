#include "Korvane/Composer/ImageFileReader.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Korvane {

std::optional<std::string> ImageFileReader::jpeg(const std::string& fileLocation, int longestSide, int quality) const
{
    QImageReader reader(QString::fromStdString(fileLocation));
    // The format comes from the contents: a picture saved under another extension still reads.
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    QImage decoded;
    if (!reader.read(&decoded) || decoded.isNull() || decoded.width() < 1 || decoded.height() < 1) return std::nullopt;

    const int longer = std::max(decoded.width(), decoded.height());
    const double scale = longestSide > 0 && longer > longestSide ? static_cast<double>(longestSide) / longer : 1.0;
    const QSize target(std::max(1, static_cast<int>(std::lround(decoded.width() * scale))),
                       std::max(1, static_cast<int>(std::lround(decoded.height() * scale))));
    QImage canvas(target, QImage::Format_RGB32);
    if (canvas.isNull()) return std::nullopt;
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), target), decoded);
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(canvas)) return std::nullopt;
    return buffer.data().toStdString();
}

} // namespace Korvane
