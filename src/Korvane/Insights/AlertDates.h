// How the alerts place shows a stored time: the table's day, month and time in the interface locale, the
// detail's abbreviated date and short time in the user's locale, each in the locale's own order.

#pragma once

#include "Korvane/Calendar/ISODate.h"
#include "Korvane/Insights/ReportPeriod.h"

#include <QLocale>
#include <QString>

#include <chrono>
#include <string>
#include <string_view>

namespace Korvane {

// A readable stamp with only the skeleton's fields, as the locale orders them; empty for an unreadable one.
inline QString shownFields(const std::string& iso, std::string_view skeleton, const QLocale& locale)
{
    const auto moment = parseISODate(iso);
    // The system clock spans 1677 to 2262; a stamp outside would wrap around to a wrong date.
    using std::chrono::system_clock;
    using std::chrono::time_point_cast;
    if (!moment || *moment < time_point_cast<std::chrono::microseconds>(system_clock::time_point::min()) ||
        *moment > time_point_cast<std::chrono::microseconds>(system_clock::time_point::max()))
        return {};
    return QString::fromStdString(localDateFields(*moment, skeleton, locale.bcp47Name().toStdString()));
}

// "Mar 2, 2026, 9:15 AM", "2 mrt 2026 09:15": the locale's abbreviated date and short time in its own
// order; empty for an unreadable stamp. The system locale is the user's; the default one follows the
// interface language.
inline QString shownMoment(const std::string& iso, const QLocale& locale = QLocale::system())
{
    return shownFields(iso, "yMMMdjmm", locale);
}

// "Mar 2, 9:15 AM", "2 mrt 09:15": the table's day, abbreviated month, hour (with the locale's AM/PM
// marker where it has one) and minute in the locale's own order, by default in the interface locale.
inline QString shownDayAndTime(const std::string& iso, const QLocale& locale = QLocale())
{
    return shownFields(iso, "dMMMjmm", locale);
}

} // namespace Korvane
