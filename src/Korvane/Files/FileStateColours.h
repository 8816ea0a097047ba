// The red a failed file shows in, which the upload rows and the file name column share.

#pragma once

#include <QColor>

namespace Korvane {

inline const QColor failureRed(0xc0, 0x39, 0x2b);

} // namespace Korvane
