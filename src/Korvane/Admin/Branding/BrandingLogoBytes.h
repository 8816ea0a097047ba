// Whether a logo's bytes hold an SVG drawing, which a tile draws instead of decoding.

#pragma once

#include <QByteArray>

namespace Korvane::Admin {

inline bool looksLikeSvg(const QByteArray& bytes)
{
    const auto head = bytes.left(4096).toLower();
    return head.contains("<svg") && !head.contains("<html");
}

} // namespace Korvane::Admin
