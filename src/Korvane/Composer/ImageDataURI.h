// Images as the data addresses and JPEG bytes a prompt sends them in.

#pragma once

#include <QByteArray>
#include <QSize>

#include <filesystem>
#include <optional>
#include <string>

class QImage;

namespace Korvane {

// "data:image/jpeg;base64,..." of an image file, its longer side at most 1568 pixels (never
// enlarged), on white, JPEG quality 82; none when the file cannot be read as an image. Blocking and
// thread-safe: callers on the main thread run it in the background.
std::optional<std::string> imageDataURI(const std::filesystem::path& file);

// The size an image of this size is sent at.
QSize dataURISize(QSize original);

// `image` drawn at `target` on white (no transparency survives) and encoded as JPEG at `quality`;
// none when it cannot be encoded.
std::optional<QByteArray> jpegOnWhite(const QImage& image, QSize target, int quality);

} // namespace Korvane
