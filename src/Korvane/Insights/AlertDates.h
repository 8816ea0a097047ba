// How the alerts place shows a stored time: day, month, optionally the year, and the time in the interface locale.

#pragma once

#include "Korvane/Calendar/ISODate.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <string>

namespace Korvane {

// "2 mrt. 2026 09:15" in the interface locale, without the year for the table ("2 mrt. 09:15",
// "2 Mar 9:15 AM"); empty for an unreadable stamp.
inline QString shownDate(const std::string& iso, bool withYear = true)
{
    const auto moment = parseISODate(iso);
    if (!moment) return {};
    const auto local = QDateTime::fromMSecsSinceEpoch(moment->time_since_epoch().count() / 1000);
    const QLocale locale;
    return locale.toString(local.date(), withYear ? QStringLiteral("d MMM yyyy") : QStringLiteral("d MMM")) + QLatin1Char(' ') +
           locale.toString(local.time(), QLocale::ShortFormat);
}

} // namespace Korvane
