// How a chosen picture is made into the PNG the media library stores.

#include "Korvane/Admin/Content/News/UploadImage.h"

#include "Korvane/FileRules/FileFailure.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <array>

namespace Korvane::Admin {
namespace {

// A decoded picture this large (4 bytes a pixel) is refused before any pixel is allocated.
constexpr qint64 decodeLimitBytes = 256LL * 1024 * 1024;
constexpr std::array<int, 5> longSides = {1600, 1280, 1024, 768, 512};

AdminResult<QByteArray> failure(FileFailure kind) { return std::unexpected(errorInfo(kind)); }

} // namespace

AdminResult<QByteArray> preparedUploadImage(const QByteArray& bytes)
{
    if (bytes.size() > uploadImageInputLimit) return failure(FileFailure::tooLarge);
    QBuffer probeBuffer;
    probeBuffer.setData(bytes);
    probeBuffer.open(QIODevice::ReadOnly);
    QImageReader probe(&probeBuffer);
    const auto declared = probe.size();
    if (!probe.canRead() || !declared.isValid()) return failure(FileFailure::tooLarge);
    if (static_cast<qint64>(declared.width()) * declared.height() * 4 > decodeLimitBytes) return failure(FileFailure::tooLarge);

    for (const int side : longSides) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        // The scaled size applies before the orientation turns the picture; never enlarge.
        const int longest = std::max(declared.width(), declared.height());
        if (longest > side) reader.setScaledSize(declared.scaled(side, side, Qt::KeepAspectRatio));
        QImage image = reader.read();
        if (image.isNull()) return failure(FileFailure::unavailable);
        // A fresh image without the source's text keys.
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        for (const auto& key : image.textKeys()) image.setText(key, QString());
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        QImageWriter writer(&out, "png");
        if (writer.write(image) && png.size() <= uploadImageOutputLimit) return png;
    }
    return failure(FileFailure::tooLarge);
}

} // namespace Korvane::Admin
