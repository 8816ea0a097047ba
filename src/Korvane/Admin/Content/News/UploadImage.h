// A chosen picture prepared for the media library.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"

#include <QByteArray>

#include <functional>

namespace Korvane::Admin {

inline constexpr qsizetype uploadImageInputLimit = 10'485'760;
inline constexpr qsizetype uploadImageOutputLimit = 5'242'880;

// A chosen picture as the PNG the media library stores: upright, its first frame, without any
// metadata of the source, its long side at most 1600 pixels (stepping down to 512 until the PNG
// fits 5 MiB). More than 10 MiB in, bytes that are no picture, or a declared size too large to
// decode safely: `tooLarge`; a picture that does not decode: `unavailable`. Any thread.
AdminResult<QByteArray> preparedUploadImage(const QByteArray& bytes);

// What the models take for it, so that they need no QtGui.
using UploadImagePreparation = std::function<AdminResult<QByteArray>(const QByteArray&)>;

} // namespace Korvane::Admin
