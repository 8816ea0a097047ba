// How the interface locale's name order is made, with English standing in for the C locale.

#include "Korvane/Records/NameCollator.h"

#include <QLocale>

namespace Korvane {

QCollator nameCollator()
{
    const QLocale locale;
    QCollator collator(locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace Korvane
