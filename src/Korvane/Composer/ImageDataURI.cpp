// Images as the data addresses and JPEG bytes a prompt sends them in.

#include "Korvane/Composer/ImageDataURI.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QString>

#include <algorithm>

namespace Korvane {

namespace {

// Turns an image file into a base64 JPEG data address. imageDataURI asks the reader for the
// picture's size, has dataURISize reduce it to the limit below, decodes at that size and passes
// the pixels to jpegOnWhite, which flattens and encodes them. A failure at any step gives an empty
// optional.
constexpr int longestSide = 1568;
constexpr int jpegQuality = 82;

} // namespace

QSize dataURISize(QSize original)
{
    const auto longer = std::max(original.width(), original.height());
    // The cap of 1.0 keeps small pictures at their own size. A 3136 x 1000 picture gets 0.5 and
    // becomes 1568 x 500; at 4000 x 2 the height comes to 0.784, truncates to 0 and is raised to
    // 1.
    const auto scale = std::min(1.0, static_cast<double>(longestSide) / static_cast<double>(longer));
    return {std::max(1, static_cast<int>(original.width() * scale)), std::max(1, static_cast<int>(original.height() * scale))};
}

std::optional<QByteArray> jpegOnWhite(const QImage& image, QSize target, int quality)
{
    QImage canvas(target, QImage::Format_RGB32);
    if (canvas.isNull()) return std::nullopt;
    canvas.fill(Qt::white);
    {
        // The inner block ends the painter before the canvas is encoded, so the drawing is
        // finished by then.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), target), image);
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(canvas)) return std::nullopt;
    return buffer.data();
}

std::optional<std::string> imageDataURI(const std::filesystem::path& file)
{
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAutoTransform(false);
    const auto original = reader.size();
    if (!original.isValid() || original.isEmpty()) return std::nullopt;
    const auto target = dataURISize(original);
    // Decoding at the target size lets the JPEG reader skip most of a large picture's detail.
    if (target != original) reader.setScaledSize(target);
    QImage decoded;
    if (!reader.read(&decoded) || decoded.isNull()) return std::nullopt;

    const auto jpeg = jpegOnWhite(decoded, target, jpegQuality);
    if (!jpeg) return std::nullopt;
    return "data:image/jpeg;base64," + jpeg->toBase64().toStdString();
}

} // namespace Korvane
