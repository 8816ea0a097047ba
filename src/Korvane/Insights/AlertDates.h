// How the alerts place shows a stored time: the table's day, month and time in the interface locale, the
// detail's abbreviated date and short time in the user's locale.

#pragma once

#include "Korvane/Calendar/ISODate.h"
#include "Korvane/Insights/ReportPeriod.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <chrono>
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

// "Mar 2, 2026, 9:15 AM", "2 mrt 2026 09:15": the locale's abbreviated date and short time in its own
// order; empty for an unreadable stamp. The system locale is the user's; the default one follows the
// interface language.
inline QString shownMoment(const std::string& iso, const QLocale& locale = QLocale::system())
{
    const auto moment = parseISODate(iso);
    // The system clock spans 1677 to 2262; a stamp outside would wrap around to a wrong date.
    using std::chrono::system_clock;
    using std::chrono::time_point_cast;
    if (!moment || *moment < time_point_cast<std::chrono::microseconds>(system_clock::time_point::min()) ||
        *moment > time_point_cast<std::chrono::microseconds>(system_clock::time_point::max()))
        return {};
    return QString::fromStdString(localDateFields(*moment, "yMMMdjmm", locale.bcp47Name().toStdString()));
}

} // namespace Korvane
