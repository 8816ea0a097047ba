#pragma once

#include <QSize>

#include <filesystem>
#include <optional>
#include <string>

namespace Korvane {

// "data:image/jpeg;base64,..." of an image file, its longer side at most 1568 pixels (never
// enlarged), on white, JPEG quality 82; none when the file cannot be read as an image. Blocking and
// thread-safe: callers on the main thread run it in the background.
std::optional<std::string> imageDataURI(const std::filesystem::path& file);

// The size an image of this size is sent at.
QSize dataURISize(QSize original);

} // namespace Korvane
