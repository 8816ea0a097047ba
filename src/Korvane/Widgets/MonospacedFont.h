// The fixed-pitch face monospaced text is drawn in, whatever fonts the desktop has.

#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace Korvane {

// A family whose glyphs all take one advance: the desktop's own fixed font when it really is fixed-pitch
// (where "monospace" resolves to a proportional face, it is not), else the first of the usual fixed families
// the font database holds, else any fixed-pitch family it holds. Chosen once per process.
QString monospacedFamily();

// `base` (its size, weight and slant) in that family.
QFont monospacedFont(QFont base);

// The desktop's fixed font (its size) in that family.
QFont monospacedFont();

} // namespace Korvane
