// Image files as the agent's file tools hand them to a model.

#include "Korvane/Composer/ImageFileReader.h"

#include "Korvane/Composer/ImageDataURI.h"

#include <QImage>
#include <QImageReader>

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
    const auto jpeg = jpegOnWhite(decoded, target, quality);
    if (!jpeg) return std::nullopt;
    return jpeg->toStdString();
}

} // namespace Korvane
