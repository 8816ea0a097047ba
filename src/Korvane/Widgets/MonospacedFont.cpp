// The fixed-pitch face monospaced text is drawn in, whatever fonts the desktop has.

#include "Korvane/Widgets/MonospacedFont.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace Korvane {

namespace {

bool fixedFamily(const QString& family)
{
    return QFontDatabase::hasFamily(family) && !QFontDatabase::isPrivateFamily(family) && QFontDatabase::isFixedPitch(family);
}

QString chosenFamily()
{
    // The generic family goes through fontconfig's aliases, which may put a face first whose glyphs are not all
    // one width (a "Sans Mono" with wide marks, a fallback font for scripts); what it resolved to is checked.
    const QFontInfo system(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    if (system.fixedPitch() && fixedFamily(system.family()))
        return system.family();
    for (const char* family : {"DejaVu Sans Mono", "Liberation Mono", "Noto Mono", "Ubuntu Mono", "Source Code Pro",
                               "Cascadia Mono", "Hack", "Fira Mono", "Inconsolata", "Nimbus Mono PS", "FreeMono",
                               "Courier New"}) {
        if (fixedFamily(QString::fromLatin1(family)))
            return QString::fromLatin1(family);
    }
    const QStringList families = QFontDatabase::families();
    for (const QString& family : families) {
        if (fixedFamily(family))
            return family;
    }
    return system.family();
}

} // namespace

QString monospacedFamily()
{
    static const QString family = chosenFamily();
    return family;
}

QFont monospacedFont(QFont base)
{
    base.setFamilies(QStringList{monospacedFamily()});
    base.setStyleHint(QFont::Monospace);
    base.setFixedPitch(true);
    return base;
}

QFont monospacedFont()
{
    return monospacedFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

} // namespace Korvane
